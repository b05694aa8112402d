// The shuttle motion planner: the schedules of the timing cases, evaluation over rising and
// falling schedules, straight and reference-frame segments, rescaling, the activity window,
// replanning on point changes, the planner without a plan, moving the owner, copies and
// orphaning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelMfgAssemblyTagPointExt.h"
#include "KelShuttlePlannerExt.h"

// Answers a class identifier of the assembly extension without being one.
class ForeignExtension : public KelExtensionObject {
  // Stays outside the unnamed namespace because the class definition at the end of the file names
  // it at global scope.
  KEL_DECLARE_EXTENSION(ForeignExtension, KelBasicTagPoint3D)

 public:
  ForeignExtension() = default;
  ForeignExtension(const ForeignExtension& other, CopyMode) : KelExtensionObject(other) {}
};

namespace {

using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;
using Qtn = KelBasicQtn3D<double>;
using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
using PathHandle = KelSharedHandle<KelBasicPath3D>;
using PointHandle = KelSharedHandle<KelBasicTagPoint3D>;
using Times = std::vector<double>;

// One absolute tolerance for schedule entries in seconds and for distances, also handed to
// `isApprox` for transforms.
constexpr double kTol = 1e-9;
const double kPi = std::acos(-1.0);

// `angleZ` is in radians. The position is set after the turn and as an absolute value, so the turn
// does not swing it about the origin: at(1, 0, 0, kPi / 2) still stands at x = 1.
Xform at(double x, double y = 0, double z = 0, double angleZ = 0) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, angleZ, KelMath3D::LocalFrame);
  t.setPosition(x, y, z);
  return t;
}

// Takes degrees, unlike `at`, and leaves the position at the origin, so a path of these points has
// turns and no length.
Xform turned(double degrees) {
  return at(0, 0, 0, degrees * kPi / 180.0);
}

Times seconds(const std::vector<KelSimTime>& times) {
  Times out;
  for (const KelSimTime& t : times) out.push_back(t.seconds());
  return out;
}

::testing::AssertionResult sameTimes(const Times& actual, const Times& expected) {
  // The sizes are compared first because the loop indexes `expected` with the positions of
  // `actual`.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " entries, not " << expected.size();
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // Written as a negated `<=` so that a NaN entry fails: each comparison with NaN is false, and
    // a plain `> kTol` would let it through.
    if (!(std::abs(actual[i] - expected[i]) <= kTol)) {
      return ::testing::AssertionFailure()
             << "entry " << i << " is " << actual[i] << ", not " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameXform(const Xform& actual, const Xform& expected) {
  if (actual.isApprox(expected, kTol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

KelSimTime sec(double s) {
  return KelSimTime(s);
}

// A planner on a frame, and a path whose points the test places.
class PlannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = KelBasicFrame3D::create(L"Shuttle");
    path = KelBasicPath3D::create(L"Path");
    // The planner starts with an owner but no path. Tests call `setPath` themselves, after placing
    // points, since a path without points is refused.
    planner = KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>(owner));
  }
  void TearDown() override {
    KelBasicFrame3D::destroy(owner);
    KelBasicPath3D::destroy(path);
  }

  // Appends points at `locations`; the path's transaction is ended.
  void addPoints(const std::vector<Xform>& locations) {
    // The old point count is the offset for both the names and the indices, so a second call
    // appends. With one point on the path, two new locations go to points 1 and 2.
    const unsigned first = path->getTagPointCount();
    path->createPoints(static_cast<unsigned>(locations.size()), L"P",
                       static_cast<unsigned short>(first));
    for (std::size_t i = 0; i < locations.size(); ++i) {
      EXPECT_NE(path->setTagPointRelativeLocation(first + static_cast<unsigned>(i), locations[i]),
                KelBasicEntity::RequestRejected);
    }
    settle();
  }
  // Ends the transactions of the points, then that of the path. A subscribed planner plans again
  // inside this call, so a schedule reflects a moved point only after it, and an exception from
  // replanning comes out here.
  void settle() {
    for (unsigned i = 0; i < path->getTagPointCount(); ++i)
      path->getTagPoint(i)->notifySubscribers();
    path->notifySubscribers();
  }
  PointHandle point(unsigned index) { return path->getTagPoint(index); }
  // The duration belongs to the segment that starts at point `index`. It has an effect when a
  // schedule is next built with the custom flag set, not at the moment it is stored.
  void setDuration(unsigned index, double duration) {
    KelSimTime t(duration);
    point(index)->setDuration(t);
  }
  Times schedule() const { return seconds(planner->getSchedule()); }
  // Evaluating also updates the planner's current distance, so tests read `getCurrentDistance`
  // right after this call. `out` starts as a default transform, which is what an unbound planner
  // is expected to give.
  Xform evaluate(double time) {
    Xform out;
    planner->evaluate(out, sec(time));
    return out;
  }

  KelSharedHandle<KelBasicFrame3D> owner;
  PathHandle path;
  PlannerHandle planner;
};

// Timing: the schedule of each case.
struct TimingCase {
  const char* name;
  std::vector<Xform> points;
  std::vector<double> durations;  // of the first points, with the custom flag set
  // `start` may be later than `end`, which gives a falling schedule. With one point the schedule
  // holds just `start`.
  double start, end;
  Times expected;
};

TEST_F(PlannerTest, ScheduleFollowsTheTimingCases) {
  // Entries share the window by distance: 1 m of 3 m over 9 s gives 3, and from 9 down to 0 it
  // gives 9 - 3 = 6. Without any movement the segments get equal parts, four over 10 s taking 2.5
  // each, even when durations of 7 are set. For the custom durations {2, 3} the first segment ends
  // at 2, while the last one ends at the window's end, so the 3 has no effect.
  const std::vector<TimingCase> cases = {
      {"one point", {at(4)}, {}, 2, 9, {2}},
      {"translation only", {at(0), at(1), at(3)}, {}, 0, 9, {0, 3, 9}},
      {"nothing moves", {at(1), at(1), at(1), at(1), at(1)}, {}, 0, 10, {0, 2.5, 5, 7.5, 10}},
      {"nothing moves, custom flag not consulted",
       {at(1), at(1), at(1)},
       {7, 7},
       0,
       10,
       {0, 5, 10}},
      {"rotation only", {turned(0), turned(30), turned(90)}, {}, 0, 9, {0, 3, 9}},
      {"a turn counts as distance", {at(0), at(1), at(1, 0, 0, kPi / 2)}, {}, 0, 10, {0, 5, 10}},
      {"custom durations", {at(0), at(1), at(3)}, {2, 3}, 0, 10, {0, 2, 10}},
      {"falling window", {at(0), at(1), at(3)}, {}, 9, 0, {9, 6, 0}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathHandle casePath = KelBasicPath3D::create(L"Case");
    casePath->createPoints(static_cast<unsigned>(c.points.size()), L"P", 0);
    for (unsigned i = 0; i < c.points.size(); ++i) {
      EXPECT_NE(casePath->setTagPointRelativeLocation(i, c.points[i]),
                KelBasicEntity::RequestRejected);
    }
    for (unsigned i = 0; i < c.durations.size(); ++i) {
      KelSimTime d(c.durations[i]);
      casePath->getTagPoint(i)->setDuration(d);
    }
    PlannerHandle casePlanner =
        KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>(owner));
    // Set before `setPath`, which builds the schedule and reads the flag while doing so.
    casePlanner->setCustomFlag(!c.durations.empty());
    casePlanner->setPath(casePath, sec(c.start), sec(c.end));
    EXPECT_TRUE(sameTimes(seconds(casePlanner->getSchedule()), c.expected));
    KelShuttlePlannerExt::destroy(casePlanner);
    KelBasicPath3D::destroy(casePath);
  }
}

TEST_F(PlannerTest, OnePointAlwaysEvaluatesToThatPoint) {
  addPoints({at(4, 5, 6, 0.3)});
  planner->setPath(path, sec(0), sec(10));
  for (double t : {-1.0, 0.0, 5.0, 20.0}) {
    EXPECT_TRUE(sameXform(evaluate(t), at(4, 5, 6, 0.3)));
    EXPECT_EQ(planner->getCurrentDistance(), 0.0);
  }
}

TEST_F(PlannerTest, EvaluateInterpolatesPositionOrientationAndDistance) {
  // The first segment both moves and turns, yet gets the same time as the second. Adding the turn
  // to the metre would weigh it 2 to 1 and put the middle entry at 6 instead of 4.5.
  addPoints({at(0), at(1, 0, 0, kPi / 2), at(2, 0, 0, kPi / 2)});
  planner->setPath(path, sec(0), sec(9));
  // 1 m with a quarter turn, then 1 m without: the turn counts as 1 m at r = 2/pi.
  EXPECT_TRUE(sameTimes(schedule(), {0, 4.5, 9}));
  EXPECT_TRUE(sameXform(evaluate(2.25), at(0.5, 0, 0, kPi / 4)));
  EXPECT_NEAR(planner->getCurrentDistance(), 0.5, kTol);
  // 6.75 is halfway through the second segment, 4.5 to 9, so x is 1.5. The distance includes the
  // whole first metre, as it is counted from the start of the path.
  EXPECT_TRUE(sameXform(evaluate(6.75), at(1.5, 0, 0, kPi / 2)));
  EXPECT_NEAR(planner->getCurrentDistance(), 1.5, kTol);
  EXPECT_TRUE(sameXform(evaluate(4.5), at(1, 0, 0, kPi / 2)));
  EXPECT_NEAR(planner->getCurrentDistance(), 1.0, kTol);
}

TEST_F(PlannerTest, EvaluateOutsideTheScheduleGivesTheEndPoints) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  EXPECT_TRUE(sameXform(evaluate(-2), at(0)));
  EXPECT_EQ(planner->getCurrentDistance(), 0.0);
  EXPECT_TRUE(sameXform(evaluate(9), at(3)));
  EXPECT_NEAR(planner->getCurrentDistance(), 3.0, kTol);
  // NaN is neither before nor after any entry. The expected answer is the first point with
  // distance 0, not a NaN transform.
  EXPECT_TRUE(sameXform(evaluate(std::numeric_limits<double>::quiet_NaN()), at(0)));
  EXPECT_EQ(planner->getCurrentDistance(), 0.0);
}

TEST_F(PlannerTest, FallingScheduleEvaluatesBackwardsInTime) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(9), sec(0));
  // On a falling schedule a time above the first entry lies before the move, hence the first
  // point. The schedule is {9, 6, 0}: 7.5 is halfway through the first segment, and 3 halfway
  // through the second, at 1 + 2 / 2 = 2.
  EXPECT_TRUE(sameXform(evaluate(9.5), at(0)));
  EXPECT_TRUE(sameXform(evaluate(7.5), at(0.5)));
  EXPECT_TRUE(sameXform(evaluate(3), at(2)));
  EXPECT_NEAR(planner->getCurrentDistance(), 2.0, kTol);
  EXPECT_TRUE(sameXform(evaluate(0), at(3)));
  EXPECT_NEAR(planner->getCurrentDistance(), 3.0, kTol);
}

TEST_F(PlannerTest, ReferenceFrameSegmentFollowsTheTurningFrame) {
  addPoints({at(1), at(0, 1)});
  // The end point's frame turns a quarter about the path's z axis through the origin, so the
  // segment is a quarter circle of radius 1.
  const auto assembly = KelMfgAssemblyTagPointExt::create(point(1));
  assembly->setReferenceFrame(Xform(), turned(90), KelSharedHandle<KelBasicEntity3D>(path));
  planner->setPath(path, sec(0), sec(10));
  // Half the time is half the turn, 45 degrees on the circle. Neither path point is turned, so the
  // expected orientation stays unturned although the frame turns.
  EXPECT_TRUE(sameXform(evaluate(5), at(std::sqrt(0.5), std::sqrt(0.5))));
  EXPECT_TRUE(sameXform(evaluate(2.5), at(std::cos(kPi / 8), std::sin(kPi / 8))));
  // The distance is measured along ten chords, not the arc. Each spans 9 degrees and is 2 sin(pi /
  // 40) long, together about 1.5692 against an arc of 1.5708, a difference far above the
  // tolerance. Within the segment it grows linearly with time, so 2.5 s of 10 give a quarter of
  // it.
  const double tenChords = 20.0 * std::sin(kPi / 40.0);
  EXPECT_NEAR(planner->getCurrentDistance(), tenChords / 4, kTol);
  EXPECT_TRUE(sameXform(evaluate(10), at(0, 1)));
  EXPECT_NEAR(planner->getCurrentDistance(), tenChords, kTol);
  // Just after the start the frame has turned by about 1.6e-13 radians, so the curve has to join
  // the first point without a jump.
  EXPECT_TRUE(sameXform(evaluate(1e-12), at(1)));
}

TEST_F(PlannerTest, AssemblyPointWithoutFrameTakesNoTimeUnlessLast) {
  addPoints({at(0), at(0, 1), at(1, 1)});
  auto withoutFrame = KelMfgAssemblyTagPointExt::create(point(1));
  planner->setPath(path, sec(0), sec(10));
  EXPECT_TRUE(sameTimes(schedule(), {0, 0, 10}));
  // The segment keeps its straight data: halfway through the window lies halfway along the second.
  EXPECT_TRUE(sameXform(evaluate(5), at(0.5, 1)));
  // A bound planner refuses another `setPath`, even for the same path, so it is released before
  // planning again.
  planner->clearPath();

  KelMfgAssemblyTagPointExt::destroy(withoutFrame);
  KelMfgAssemblyTagPointExt::create(point(2));
  planner->setPath(path, sec(0), sec(10));
  // With the extension now on the last point, the first segment takes the whole window and the
  // second has no span. Equal shares for the two 1 m segments would give {0, 5, 10}.
  EXPECT_TRUE(sameTimes(schedule(), {0, 10, 10}));
}

TEST_F(PlannerTest, CustomDurationsNeverPassTheEnd) {
  addPoints({at(0), at(1), at(2), at(3)});
  planner->setCustomFlag(true);
  setDuration(0, 8);
  setDuration(1, 8);
  planner->setPath(path, sec(0), sec(10));
  // The second duration would end at 8 + 8 = 16 and is cut to the window's end at 10, which leaves
  // the last segment no time. At 10, where two entries coincide, the last point is the answer, not
  // point 2.
  EXPECT_TRUE(sameTimes(schedule(), {0, 8, 10, 10}));
  EXPECT_TRUE(sameXform(evaluate(9), at(1.5)));
  EXPECT_TRUE(sameXform(evaluate(10), at(3)));
  planner->clearPath();

  // A negative duration counts as none: entry 1 stays at 0, and the next segment runs from there
  // to 0 + 4 = 4.
  setDuration(0, -3);
  setDuration(1, 4);
  planner->setPath(path, sec(0), sec(10));
  EXPECT_TRUE(sameTimes(schedule(), {0, 0, 4, 10}));
  planner->clearPath();

  setDuration(0, 3);
  planner->setPath(path, sec(10), sec(0));
  // On a falling window the positive durations 3 and 4 take no time, so the last segment gets all
  // of it. Time 5 is then halfway from x = 2 to x = 3.
  EXPECT_TRUE(sameTimes(schedule(), {10, 10, 10, 0}));
  EXPECT_TRUE(sameXform(evaluate(5), at(2.5)));
}

TEST_F(PlannerTest, ChangeMoveTimeScalesOrRebuilds) {
  addPoints({at(0), at(2), at(6), at(10)});
  setDuration(0, 2);
  setDuration(1, 3);
  planner->setPath(path, sec(0), sec(10));
  // The flag is off, so the stored durations are ignored and the distances 2, 4 and 4 m decide.
  // With the durations the third entry would be 5.
  ASSERT_TRUE(sameTimes(schedule(), {0, 2, 6, 10}));
  planner->changeMoveTime(sec(0), sec(5));
  EXPECT_TRUE(sameTimes(schedule(), {0, 1, 3, 5}));
  KelSimTime first, last;
  planner->getMoveTime(first, last);
  EXPECT_EQ(first, sec(0));
  EXPECT_EQ(last, sec(5));
  planner->changeMoveTime(sec(10), sec(0));
  // Scaling maps the old window 0 to 5 onto 10 to 0, an old time t becoming 10 - 2t, so 1 and 3
  // become 8 and 4.
  EXPECT_TRUE(sameTimes(schedule(), {10, 8, 4, 0}));
  EXPECT_TRUE(sameXform(evaluate(6), at(4)));

  planner->setCustomFlag(true);
  planner->changeMoveTime(sec(1), sec(11));
  // With the flag set the schedule is rebuilt from the durations: 1, 1 + 2 = 3, 3 + 3 = 6, then
  // the end. Scaling the old entries would give 7 for the third.
  EXPECT_TRUE(sameTimes(schedule(), {1, 3, 6, 11}));
}

TEST_F(PlannerTest, ChangeMoveTimeRebuildsAScheduleWithoutSpan) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(4), sec(4));
  ASSERT_TRUE(sameTimes(schedule(), {4, 4, 4}));
  // With all entries equal, times before, at and after them give the last point and the full
  // distance.
  for (double t : {0.0, 4.0, 9.0}) {
    EXPECT_TRUE(sameXform(evaluate(t), at(3)));
    EXPECT_NEAR(planner->getCurrentDistance(), 3.0, kTol);
  }
  // A window of zero length has no ratio to scale by, so the entries come from the distances
  // again: 1 m of 3 m over 9 s is 3.
  planner->changeMoveTime(sec(0), sec(9));
  EXPECT_TRUE(sameTimes(schedule(), {0, 3, 9}));
}

TEST_F(PlannerTest, RefusesTimesThatAreNotFinite) {
  addPoints({at(0), at(1)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(planner->setPath(path, sec(nan), sec(1)), KelEInvalidArgument);
  EXPECT_FALSE(planner->isBound());
  planner->setPath(path, sec(0), sec(1));
  EXPECT_THROW(planner->changeMoveTime(sec(0), sec(std::numeric_limits<double>::infinity())),
               KelEInvalidArgument);
  // The times are refused before the plan is touched, so the old schedule is still whole.
  EXPECT_TRUE(sameTimes(schedule(), {0, 1}));
}

struct ActivityCase {
  double start;
  double time;
  bool active;
};

TEST_F(PlannerTest, IsActiveInsideTheScheduledWindow) {
  addPoints({at(0), at(10)});
  planner->setPath(path, sec(0), sec(10));
  EXPECT_FALSE(planner->isActive(sec(0))) << "never scheduled";
  EXPECT_FALSE(planner->isActive(sec(5))) << "never scheduled";
  // The end, start + 10, counts as active for each start: 10, 11 and 8. The start instant counts
  // for start 0 but not for 1 or -2, where activity begins just after it.
  const std::vector<ActivityCase> cases = {
      {0, 0, true},  {0, 5, true},        {0, 10, true}, {0, 10.001, false}, {0, -1, false},
      {1, 1, false}, {1, 1 + 1e-9, true}, {1, 11, true}, {1, 11.5, false},   {1, 0, false},
      {-2, 0, true}, {-2, -2, false},     {-2, 8, true}, {-2, 8.5, false},
  };
  for (const ActivityCase& c : cases) {
    planner->setScheduledStart(sec(c.start));
    EXPECT_EQ(planner->isActive(sec(c.time)), c.active) << "start " << c.start << ", t " << c.time;
  }
}

TEST_F(PlannerTest, SetPathTwiceIsRefusedAndChangesNothing) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  PathHandle other = KelBasicPath3D::create(L"Other");
  // The other path has points, so the refusal can come from the planner being in use and not from
  // an empty path.
  other->createPoints(2, L"Q", 0);
  try {
    planner->setPath(other, sec(0), sec(1));
    ADD_FAILURE() << "no exception";
  } catch (const KelEAlreadyRegistered& e) {
    EXPECT_STREQ(e.what(), "Motion planner already in use");
  }
  EXPECT_EQ(planner->getPath(), path);
  EXPECT_TRUE(sameTimes(schedule(), {0, 3, 9}));
  KelBasicPath3D::destroy(other);
}

TEST_F(PlannerTest, PathWithoutPointsIsRefused) {
  EXPECT_THROW(planner->setPath(path, sec(0), sec(1)), KelEInvalidArgument);
  EXPECT_THROW(planner->setPath(PathHandle(), sec(0), sec(1)), KelEInvalidArgument);
  EXPECT_FALSE(planner->isBound());
  // Not subscribed: points added later plan nothing.
  addPoints({at(0), at(1)});
  EXPECT_TRUE(planner->getSchedule().empty());
  planner->setPath(path, sec(0), sec(1));
  EXPECT_TRUE(sameTimes(schedule(), {0, 1}));
}

TEST_F(PlannerTest, ForeignExtensionUnderTheAssemblyIdIsRefusedBeforeAnyChange) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  ForeignExtension::create(point(2));
  // The replanning of the move fails: the plan stays as it was.
  EXPECT_NE(path->setTagPointRelativeLocation(1, at(2)), KelBasicEntity::RequestRejected);
  EXPECT_THROW(settle(), KelEInvalidCast);
  EXPECT_TRUE(sameTimes(schedule(), {0, 3, 9}));
  planner->clearPath();
  EXPECT_THROW(planner->setPath(path, sec(0), sec(9)), KelEInvalidCast);
  EXPECT_FALSE(planner->isBound());
}

TEST_F(PlannerTest, MovingAPointReplansOverTheSameWindow) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(2), sec(11));
  EXPECT_NE(path->setTagPointRelativeLocation(1, at(2)), KelBasicEntity::RequestRejected);
  settle();
  // Segments of 2 m and 1 m share the 9 s window: 2 + 6 = 8. After the change to 0 to 6 the
  // segments are 2 m each, and the middle entry of 3 shows that replanning uses the new window.
  EXPECT_TRUE(sameTimes(schedule(), {2, 8, 11}));
  planner->changeMoveTime(sec(0), sec(6));
  Xform moved = at(4);
  EXPECT_NE(point(2)->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_TRUE(sameTimes(schedule(), {0, 3, 6}));
}

TEST_F(PlannerTest, OneEntryScheduleReplansOverTheRequestedWindow) {
  addPoints({at(0)});
  planner->setPath(path, sec(0), sec(10));
  planner->changeMoveTime(sec(4), sec(8));
  // The one entry holds the start alone, so the requested end, 8, has to be remembered apart from
  // the schedule. Once there are points at 1 and 4, the first segment takes a quarter of the 4 s
  // and ends at 5.
  EXPECT_TRUE(sameTimes(schedule(), {4}));
  addPoints({at(1), at(4)});
  EXPECT_TRUE(sameTimes(schedule(), {4, 5, 8}));
}

TEST_F(PlannerTest, PathThatLosesItsPointsAnswersAsUnboundUntilItHasPointsAgain) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  planner->setScheduledStart(sec(0));
  path->removeTagPoints();
  settle();
  EXPECT_TRUE(planner->getSchedule().empty());
  EXPECT_FALSE(planner->isActive(sec(1)));
  EXPECT_EQ(planner->moveBasicObject(sec(1)), KelBasicEntity::RequestRejected);
  addPoints({at(0), at(2)});
  // Losing the points ends neither the subscription nor the window: the new points are planned
  // over the old 0 to 9.
  EXPECT_TRUE(sameTimes(schedule(), {0, 9}));
}

TEST_F(PlannerTest, UnboundPlannerAnswersWithoutAPlan) {
  // Values no plan would supply, to show that `getMoveTime` leaves its arguments alone when there
  // is no plan.
  KelSimTime first(7), last(8);
  planner->getMoveTime(first, last);
  EXPECT_EQ(first, sec(7));
  EXPECT_EQ(last, sec(8));
  planner->changeMoveTime(sec(0), sec(5));
  EXPECT_TRUE(planner->getSchedule().empty());
  EXPECT_FALSE(planner->isActive(sec(0)));
  EXPECT_TRUE(sameXform(evaluate(1), Xform()));
  EXPECT_EQ(planner->moveBasicObject(sec(1)), KelBasicEntity::RequestRejected);
  EXPECT_EQ(planner->getScheduledStart(), sec(4294967295.0));
}

TEST_F(PlannerTest, ClearPathUnsubscribesAndKeepsTheEndPoints) {
  addPoints({at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  planner->setScheduledStart(sec(2));
  planner->clearPath();
  EXPECT_FALSE(planner->isBound());
  EXPECT_TRUE(planner->getSchedule().empty());
  EXPECT_TRUE(sameXform(evaluate(5), at(1)));
  EXPECT_EQ(planner->getScheduledStart(), sec(2));
  addPoints({at(5)});
  EXPECT_TRUE(planner->getSchedule().empty());
  planner->setPath(path, sec(0), sec(1));
  // Two points from before and the one added while the planner was not subscribed.
  EXPECT_EQ(planner->getSchedule().size(), 3u);
}

TEST_F(PlannerTest, MoveBasicObjectPlacesTheOwnerOnThePath) {
  addPoints({at(0), at(2, 0, 0, kPi / 2)});
  EXPECT_NE(path->setBaseLocation(at(10, 20, 0, kPi)), KelBasicEntity::RequestRejected);
  settle();
  planner->setPath(path, sec(0), sec(4));
  EXPECT_EQ(planner->moveBasicObject(sec(2)), KelBasicEntity::RequestAccepted);
  // The point on the path is relative to the path's base, so the base is the left factor. Halfway,
  // x = 1 on a path turned by half a turn puts the owner at x = 10 - 1 = 9, y = 20.
  EXPECT_TRUE(sameXform(owner->getBaseLocation(), at(10, 20, 0, kPi) * at(1, 0, 0, kPi / 4)));
  EXPECT_NEAR(planner->getCurrentDistance(), 1.0, kTol);
}

TEST_F(PlannerTest, MoveBasicObjectRefusesAnOwnerThatIsNotA3DEntity) {
  addPoints({at(0), at(2)});
  KelSharedHandle<KelBasicEntity> entity = KelBasicEntity::create(L"Plain");
  // `create` takes a 3D entity handle, so a plain entity can be attached only by creating the
  // planner without an owner and binding it afterwards.
  const PlannerHandle loose = KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>());
  loose->bindExtension(KelSharedHandle<KelExtendibleObject>(entity));
  loose->setPath(path, sec(0), sec(2));
  EXPECT_THROW(static_cast<void>(loose->moveBasicObject(sec(1))), KelEInvalidCast);
  // The owner is refused before the path is evaluated; otherwise the distance would be 1 here.
  EXPECT_EQ(loose->getCurrentDistance(), 0.0);
  KelBasicEntity::destroy(entity);
}

TEST_F(PlannerTest, CopySharesThePathButIsNeverScheduledNorSubscribed) {
  addPoints({at(0), at(1), at(3)});
  planner->setPath(path, sec(0), sec(9));
  planner->setScheduledStart(sec(0));
  planner->setShuttlePathXform(at(5));
  auto other = KelBasicFrame3D::create(L"Other");
  PlannerHandle copy =
      KelShuttlePlannerExt::clone(planner, KelCopyObject, KelSharedHandle<KelBasicEntity3D>(other));
  EXPECT_EQ(copy->getPath(), path);
  EXPECT_TRUE(sameTimes(seconds(copy->getSchedule()), {0, 3, 9}));
  // The scheduled start is not copied: the original has 0, the copy has the value of a planner
  // that was never scheduled.
  EXPECT_EQ(copy->getScheduledStart(), sec(4294967295.0));
  EXPECT_FALSE(copy->isActive(sec(0)));
  EXPECT_TRUE(sameXform(copy->getShuttlePathXform(), at(5)));

  EXPECT_NE(path->setTagPointRelativeLocation(1, at(2)), KelBasicEntity::RequestRejected);
  settle();
  // The original replans, 2 m of 3 m over 9 s giving 6, while the copy keeps the entries it was
  // cloned with.
  EXPECT_TRUE(sameTimes(schedule(), {0, 6, 9}));
  EXPECT_TRUE(sameTimes(seconds(copy->getSchedule()), {0, 3, 9}));
  // Orphaning the copy leaves the original's subscription.
  KelShuttlePlannerExt::destroy(copy);
  EXPECT_NE(path->setTagPointRelativeLocation(1, at(1)), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_TRUE(sameTimes(schedule(), {0, 3, 9}));
  KelBasicFrame3D::destroy(other);
}

TEST_F(PlannerTest, OrphanedPlannerNoLongerWatchesThePath) {
  addPoints({at(0), at(1)});
  planner->setPath(path, sec(0), sec(1));
  KelBasicFrame3D::destroy(owner);
  EXPECT_FALSE(planner->isBound());
  // With the last handle gone the planner is freed: a replanning call would touch freed memory.
  planner = PlannerHandle();
  EXPECT_NE(path->setTagPointRelativeLocation(1, at(2)), KelBasicEntity::RequestRejected);
  settle();
}

}  // namespace

// The identifier has to be the one the planner asks a tag point for when it looks for the assembly
// extension. With another one this class would not be found and the refusal test would see no
// KelEInvalidCast.
KEL_DEFINE_CLASS(ForeignExtension, KelExtensionObject, "b3a3508f-5be2-11d3-a3e2-00902731855e");
