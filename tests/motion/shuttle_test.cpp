// Shuttles: body membership, location, the position and velocity windows of a planned move,
// carrying members and the paths of member shuttles, the shuttle that drives a body, and the
// dump.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "KelBasicShuttle3D.h"
#include "KelShuttlePlannerExt.h"
#include "KelSystem/KelException.h"
#include "body_fixture.h"

// Answers the planner's class identifier without being a planner.
class ForeignPlanner : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(ForeignPlanner, KelBasicEntity3D)

 public:
  ForeignPlanner() = default;
  ForeignPlanner(const ForeignPlanner& other, CopyMode) : KelExtensionObject(other) {}
};
KEL_DEFINE_CLASS(ForeignPlanner, KelExtensionObject, "94d3bf3e-9156-11d3-ba7c-0800690a4808");

namespace {

using ShuttleHandle = KelSharedHandle<KelBasicShuttle3D>;
using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
using PathHandle = KelSharedHandle<KelBasicPath3D>;

KelSimTime sec(double s) {
  return KelSimTime(s);
}

class ShuttleScene : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    shuttle = addShuttle(L"S");
  }
  // A shuttle on the floor (a logical child of the root assembly).
  ShuttleHandle addShuttle(const std::wstring& name) {
    const ShuttleHandle made_ = keep(KelBasicShuttle3D::create(name));
    floor->addBody(made_, Xform(), Xform());
    settle();
    return made_;
  }
  // A straight path on `carrier` from the origin to (length, 0, 0) in `points` steps, planned
  // for `owner` over [0, duration] and scheduled at `start`.
  PlannerHandle plan(const ShuttleHandle& owner, const BodyHandle& carrier, double length,
                     double duration, double start, unsigned points = 3) {
    const PathHandle path = keep(KelBasicPath3D::create(L"P"));
    carrier->addPath(path);
    path->createPoints(points, L"T", 0);
    for (unsigned i = 0; i < points; ++i) {
      EXPECT_NE(path->setTagPointRelativeLocation(i, at(length * i / (points - 1), 0, 0)),
                KelBasicEntity::RequestRejected);
    }
    settle();
    const PlannerHandle planner = KelShuttlePlannerExt::create(Entity3DHandle(owner));
    planner->setPath(path, sec(0), sec(duration));
    planner->setScheduledStart(sec(start));
    return planner;
  }
  // The planner moves its shuttle to where it is at the schedule time `time`.
  void driveTo(const PlannerHandle& planner, double time) {
    EXPECT_NE(planner->moveBasicObject(sec(time)), KelBasicEntity::RequestRejected);
    settle();
  }

  ShuttleHandle shuttle;
};

TEST_F(ShuttleScene, WithoutAPlannedMoveEveryTimeQueryIsFalse) {
  const BodyHandle load = placed(L"Load", at(1, 0, 0));
  shuttle->attachBody(load);
  const Xform untouched = at(7, 7, 7);
  Xform position = untouched;
  Vector velocity(3, 3, 3);
  EXPECT_FALSE(shuttle->getPlanner());
  EXPECT_FALSE(shuttle->evaluateShuttlePosition(sec(0), position));
  EXPECT_FALSE(shuttle->evaluateShuttleVelocity(sec(0), velocity));
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyPosition(load, sec(0), position));

  // A planner with no path has an empty schedule: still no move.
  const PlannerHandle unbound = KelShuttlePlannerExt::create(Entity3DHandle(shuttle));
  unbound->setScheduledStart(sec(0));
  EXPECT_FALSE(shuttle->evaluateShuttlePosition(sec(0), position));
  EXPECT_FALSE(shuttle->evaluateShuttleVelocity(sec(1), velocity));
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyVelocity(load, sec(0), velocity));
  EXPECT_TRUE(near(position, untouched));
  EXPECT_EQ(velocity, Vector(3, 3, 3));
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyPosition(BodyHandle(), sec(0), position));
}

TEST_F(ShuttleScene, AnotherExtensionUnderThePlannersIdIsRefused) {
  ForeignPlanner::create(Entity3DHandle(shuttle));
  Xform position;
  EXPECT_EQ(refusal<KelEInvalidCast>([&] { shuttle->evaluateShuttlePosition(sec(0), position); }),
            "The source and target handles have incompatible referent types");
}

TEST_F(ShuttleScene, ActivationRefusesAMemberWithAForeignPlannerBeforeAnyChange) {
  const BodyHandle load = placed(L"Load", at(1, 0, 0));
  const ShuttleHandle inner = addShuttle(L"Inner");
  shuttle->attachBody(load);
  shuttle->attachBody(inner);
  ForeignPlanner::create(Entity3DHandle(inner));
  EXPECT_NE(load->setBaseLocation(at(2, 0, 0)), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_THROW(shuttle->activate(), KelEInvalidCast);
  EXPECT_FALSE(shuttle->isActive());
  EXPECT_TRUE(near(shuttle->getRelativeLocation(load), at(1, 0, 0))) << "not frozen again";
}

TEST_F(ShuttleScene, PositionIsAnsweredFromTheScheduledStartToTheEndOfTheMove) {
  plan(shuttle, floor, 10, 10, 2);
  struct Case {
    double t;
    bool answered;
    double x;
  };
  for (const Case& c : std::vector<Case>{
           {1.99, false, 0}, {2, true, 0}, {4.5, true, 2.5}, {12, true, 10}, {12.001, false, 0}}) {
    SCOPED_TRACE(c.t);
    Xform position = at(-1, -1, -1);
    ASSERT_EQ(shuttle->evaluateShuttlePosition(sec(c.t), position), c.answered);
    EXPECT_TRUE(near(position, c.answered ? at(c.x, 0, 0) : at(-1, -1, -1)));
  }
}

// A constant speed of 1 m/s, also over the last window of the move and at its very end.
TEST_F(ShuttleScene, VelocityIsTheSpeedUpToTheLastInstantOfTheMove) {
  plan(shuttle, floor, 10, 10, 0.3);
  for (double t : {0.3, 5.0, 10.27, 10.28, 10.3}) {
    SCOPED_TRACE(t);
    Vector velocity;
    ASSERT_TRUE(shuttle->evaluateShuttleVelocity(sec(t), velocity));
    EXPECT_NEAR(velocity.x(), 1.0, 1e-9);
    EXPECT_NEAR(velocity.y(), 0.0, 1e-9);
  }
  Vector velocity(5, 5, 5);
  EXPECT_FALSE(shuttle->evaluateShuttleVelocity(sec(10.31), velocity));
  EXPECT_FALSE(shuttle->evaluateShuttleVelocity(sec(0.2), velocity));
  EXPECT_EQ(velocity, Vector(5, 5, 5));
}

// In both propagation modes an active shuttle riding on a carrier takes its members along when
// the carrier moves, as a group does.
TEST_F(ShuttleScene, AnActiveShuttleOnAMovingCarrierTakesItsMembersAlong) {
  const BodyHandle carrier = placed(L"Carrier", at(0, 0, 0));
  const ShuttleHandle riding = keep(KelBasicShuttle3D::create(L"Riding"));
  carrier->addBody(riding, at(0, 1, 0), Xform());
  const BodyHandle load = placed(L"Load", at(1, 1, 0));
  riding->attachBody(load);
  settle();
  riding->activate();
  EXPECT_NE(carrier->setBaseLocation(at(3, 0, 0)), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_TRUE(near(riding->getBaseLocation(), at(3, 1, 0)));
  EXPECT_TRUE(near(load->getBaseLocation(), at(4, 1, 0)));
}

// A move shorter than the velocity window is measured over itself: 1 m in 0.02 s is 50 m/s at
// every instant of it.
TEST_F(ShuttleScene, AMoveShorterThanTheVelocityWindowReadsItsOwnSpeed) {
  plan(shuttle, floor, 1, 0.02, 0);
  for (double t : {0.0, 0.01, 0.02}) {
    SCOPED_TRACE(t);
    Vector velocity;
    ASSERT_TRUE(shuttle->evaluateShuttleVelocity(sec(t), velocity));
    EXPECT_NEAR(velocity.x(), 50.0, 1e-9);
  }
}

TEST_F(ShuttleScene, BodyMembershipLeavesOtherMembersAlone) {
  const BodyHandle a = placed(L"A", at(1, 0, 0));
  const BodyHandle b = placed(L"B", at(2, 0, 0));
  const FrameHandle mark = frame(a, L"Mark", at(0, 0, 1));
  shuttle->attachBody(a);
  shuttle->addEntity(mark);
  shuttle->attachBody(b);
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { shuttle->attachBody(a); }),
            "Entity already exists in Group ");
  EXPECT_EQ(shuttle->getBodyCount(), 2u);
  EXPECT_TRUE(shuttle->hasBody(L"B"));
  EXPECT_FALSE(shuttle->hasBody(L"Mark"));
  EXPECT_EQ(shuttle->getBody(L"A"), a);

  KelSharedList<KelBasicBody3D> bodies{floor};
  shuttle->getBodies(bodies);
  EXPECT_EQ(std::vector<BodyHandle>(bodies.begin(), bodies.end()), (std::vector<BodyHandle>{a, b}));

  EXPECT_FALSE(shuttle->detachBody(L"Mark"));
  EXPECT_TRUE(shuttle->hasEntity(mark));
  EXPECT_TRUE(shuttle->detachBody(L"B"));
  EXPECT_FALSE(shuttle->detachBody(b));
  shuttle->detachAll();
  EXPECT_EQ(shuttle->getEntityCount(), 1u);
  EXPECT_TRUE(shuttle->hasEntity(mark));
}

TEST_F(ShuttleScene, ShuttleLocationIsSeenFromTheSpatialParent) {
  const BodyHandle table = placed(L"Table", at(0, 0, 1));
  const ShuttleHandle cart = keep(KelBasicShuttle3D::create(L"Cart"));
  table->addBody(cart, Xform(), Xform());
  settle();
  Xform location = at(2, 0, 0);
  EXPECT_EQ(cart->setShuttleLocation(location), KelBasicEntity::RequestAccepted);
  settle();
  EXPECT_TRUE(near(cart->getShuttleLocation(), at(2, 0, 0)));
  EXPECT_TRUE(near(cart->getBaseLocation(), at(2, 0, 1)));
}

TEST_F(ShuttleScene, AnActiveShuttleCarriesItsMembersAlongThePath) {
  const PlannerHandle planner = plan(shuttle, floor, 10, 10, 0);
  const BodyHandle load = placed(L"Load", at(0, 1, 0));
  const FrameHandle grip = frame(load, L"Grip", at(0, 0, 1));
  shuttle->attachBody(load);
  shuttle->activate();
  driveTo(planner, 4);
  EXPECT_TRUE(near(shuttle->getBaseLocation(), at(4, 0, 0)));
  EXPECT_TRUE(near(load->getBaseLocation(), at(4, 1, 0)));
  EXPECT_TRUE(near(grip->getBaseLocation(), at(4, 1, 1)));

  shuttle->deactivate();
  driveTo(planner, 6);
  EXPECT_TRUE(near(load->getBaseLocation(), at(4, 1, 0)));
}

// An inner shuttle's path rides on the outer shuttle, where it stood relative to it at activation.
TEST_F(ShuttleScene, AMemberShuttlesPathFollowsTheOuterShuttle) {
  const PlannerHandle outer = plan(shuttle, floor, 10, 10, 0);
  const ShuttleHandle inner = addShuttle(L"Inner");
  const BodyHandle rail = placed(L"Rail", at(0, 2, 0));
  const PlannerHandle innerPlanner = plan(inner, rail, 1, 1, 0);
  const PathHandle innerPath = innerPlanner->getPath();
  shuttle->attachBody(inner);
  shuttle->activate();
  EXPECT_TRUE(near(innerPlanner->getShuttlePathXform(), at(0, 2, 0)));

  driveTo(outer, 3);
  EXPECT_TRUE(near(innerPath->getBaseLocation(), at(3, 2, 0)));
  EXPECT_TRUE(near(inner->getBaseLocation(), at(3, 0, 0)));
  driveTo(innerPlanner, 1);
  EXPECT_TRUE(near(inner->getBaseLocation(), at(4, 2, 0)));
}

// The topmost driven ancestor wins; a body below a member is driven through it.
TEST_F(ShuttleScene, TheDriverOfABodyIsTheShuttleOfItsTopmostDrivenAncestor) {
  plan(shuttle, floor, 10, 10, 0);
  const ShuttleHandle second = addShuttle(L"Second");
  plan(second, floor, 20, 10, 0);
  const BodyHandle pallet = placed(L"Pallet", at(0, 1, 0));
  const BodyHandle box = placed(L"Box", at(0, 0, 1), pallet);
  shuttle->attachBody(pallet);
  second->attachBody(box);

  Xform position;
  ASSERT_TRUE(KelBasicShuttle3D::evaluateBodyPosition(box, sec(5), position));
  EXPECT_TRUE(near(position, at(5, 1, 1)));  // on the first shuttle, through the pallet
  Vector velocity;
  ASSERT_TRUE(KelBasicShuttle3D::evaluateBodyVelocity(box, sec(5), velocity));
  EXPECT_NEAR(velocity.x(), 1.0, 1e-9);

  // Out of the move, nothing drives the body.
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyPosition(box, sec(11), position));
}

// The speed of the shuttle driving `load` at 5 s (each planned shuttle below has its own), or 0
// when nothing drives it.
double driverSpeed(const BodyHandle& load) {
  Vector velocity;
  if (!KelBasicShuttle3D::evaluateBodyVelocity(load, sec(5), velocity)) return 0;
  return velocity.x();
}

// Two shuttles hold the box, the later child of the root took it first: the earlier child
// drives it while it moves, the next one once it does not.
TEST_F(ShuttleScene, TheFirstMovingChildOfTheRootHoldingABodyDrivesIt) {
  const PlannerHandle first = plan(shuttle, floor, 10, 10, 0);
  const ShuttleHandle second = addShuttle(L"Second");
  plan(second, floor, 20, 10, 0);
  const ShuttleHandle third = addShuttle(L"Third");
  plan(third, floor, 30, 10, 0);
  const BodyHandle box = placed(L"Box", at(0, 1, 0));
  third->attachBody(box);
  second->attachBody(box);
  shuttle->attachBody(box);
  EXPECT_NEAR(driverSpeed(box), 1.0, 1e-9);
  first->setScheduledStart(sec(100));
  EXPECT_NEAR(driverSpeed(box), 2.0, 1e-9);
  second->detachBody(box);
  EXPECT_NEAR(driverSpeed(box), 3.0, 1e-9);
}

// The ancestor's shuttle wins even when it is a later child of the root; an ancestor whose
// shuttle is not moving leaves the body to its own.
TEST_F(ShuttleScene, AMovingAncestorBeatsTheBodyWhateverTheChildOrder) {
  plan(shuttle, floor, 10, 10, 0);
  const ShuttleHandle second = addShuttle(L"Second");
  const PlannerHandle secondPlanner = plan(second, floor, 20, 10, 0);
  const BodyHandle pallet = placed(L"Pallet", at(0, 1, 0));
  const BodyHandle box = placed(L"Box", at(0, 0, 1), pallet);
  shuttle->attachBody(box);
  second->attachBody(pallet);
  EXPECT_NEAR(driverSpeed(box), 2.0, 1e-9);
  Xform position;
  ASSERT_TRUE(KelBasicShuttle3D::evaluateBodyPosition(box, sec(5), position));
  EXPECT_TRUE(near(position, at(10, 1, 1)));  // the pallet's place on the second shuttle
  secondPlanner->setScheduledStart(sec(100));
  EXPECT_NEAR(driverSpeed(box), 1.0, 1e-9);
  ASSERT_TRUE(KelBasicShuttle3D::evaluateBodyPosition(box, sec(5), position));
  EXPECT_TRUE(near(position, at(5, 1, 1)));
}

// Neither a moving shuttle below another body nor a group on the root drives anything.
TEST_F(ShuttleScene, OnlyShuttlesThatAreChildrenOfTheRootDrive) {
  const BodyHandle pallet = placed(L"Pallet", at(0, 1, 0));
  const ShuttleHandle nested = keep(KelBasicShuttle3D::create(L"Nested"));
  pallet->addBody(nested, Xform(), Xform());
  settle();
  plan(nested, floor, 30, 10, 0);
  const KelSharedHandle<KelBasicGroup3D> group = keep(KelBasicGroup3D::create(L"Group"));
  floor->addBody(group, Xform(), Xform());
  settle();
  const BodyHandle box = placed(L"Box", at(0, 0, 1));
  nested->attachBody(box);
  group->addEntity(box);
  EXPECT_NEAR(driverSpeed(box), 0.0, 1e-9);
  plan(shuttle, floor, 10, 10, 0);
  shuttle->attachBody(box);
  EXPECT_NEAR(driverSpeed(box), 1.0, 1e-9);
}

// The search follows the groups a body is in as they change, and finds nothing of a shuttle or
// world that is gone.
TEST_F(ShuttleScene, TheSearchFollowsMembershipAndOutlivesShuttlesAndWorlds) {
  plan(shuttle, floor, 10, 10, 0);
  const ShuttleHandle second = addShuttle(L"Second");
  plan(second, floor, 20, 10, 0);
  const BodyHandle box = placed(L"Box", at(0, 1, 0));
  const BodyHandle crate = placed(L"Crate", at(0, 2, 0));
  {
    ShuttleHandle gone = KelBasicShuttle3D::create(L"Gone");
    floor->addBody(gone, Xform(), Xform());
    plan(gone, floor, 30, 10, 0);
    gone->attachBody(box);
    EXPECT_NEAR(driverSpeed(box), 3.0, 1e-9);
    KelBasicShuttle3D::destroy(gone);
  }
  EXPECT_NEAR(driverSpeed(box), 0.0, 1e-9);

  shuttle->attachBody(box);
  EXPECT_NEAR(driverSpeed(box), 1.0, 1e-9);
  shuttle->detachBody(box);
  second->attachBody(box);
  EXPECT_NEAR(driverSpeed(box), 2.0, 1e-9);
  second->replaceEntity(box, crate);
  EXPECT_NEAR(driverSpeed(box), 0.0, 1e-9);
  EXPECT_NEAR(driverSpeed(crate), 2.0, 1e-9);

  BodyHandle load;
  {
    KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
    KelBasicUniverse::getUniverse()->addEntity(other);
    const BodyHandle otherFloor = KelBasicBody3D::create(L"Floor");
    other->addEntity(otherFloor);
    const ShuttleHandle carrier = KelBasicShuttle3D::create(L"Carrier");
    otherFloor->addBody(carrier, Xform(), Xform());
    load = KelBasicBody3D::create(L"Load");
    otherFloor->addBody(load, Xform(), Xform());
    plan(carrier, otherFloor, 10, 10, 0);
    carrier->attachBody(load);
    otherFloor->notifySubscribers();
    EXPECT_NEAR(driverSpeed(load), 1.0, 1e-9);
    KelBasicWorld::destroy(other);
  }
  EXPECT_NEAR(driverSpeed(load), 0.0, 1e-9);
  EXPECT_TRUE(load->getMemberGroups().empty());
}

TEST_F(ShuttleScene, ABodyWithoutAWorldOrRootAssemblyIsDrivenByNothing) {
  const BodyHandle loose = body(L"Loose");
  Xform position = at(1, 2, 3);
  Vector velocity;
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyPosition(loose, sec(0), position));
  EXPECT_FALSE(KelBasicShuttle3D::evaluateBodyVelocity(loose, sec(0), velocity));
  EXPECT_TRUE(near(position, at(1, 2, 3)));
}

TEST_F(ShuttleScene, DumpListsTheMembersAndCountsTheBodies) {
  const BodyHandle a = placed(L"A", at(1, 0, 0));
  const FrameHandle mark = frame(a, L"Mark", at(0, 0, 1));
  shuttle->attachBody(a);
  shuttle->addEntity(mark);
  std::ostringstream out;
  shuttle->dump(out);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], std::string(61, '-'));
  // The transforms at width 3, as the dump writes them.
  const auto shown = [](const Xform& location) {
    std::ostringstream text;
    text << std::setw(3) << location;
    return text.str();
  };
  EXPECT_EQ(lines[1], "/Floor/S ( KelBasicShuttle3D ) ");
  EXPECT_EQ(lines[2], "Base Location: " + shown(shuttle->getBaseLocation()));
  EXPECT_EQ(lines[3], "Body count = 1");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Entities in shuttle: ");
  EXPECT_EQ(lines[6], "Entity name = /Floor/A");
  EXPECT_EQ(lines[7], "Location rel. to Shuttle =  " + shown(shuttle->getRelativeLocation(a)));
  EXPECT_EQ(lines[8], "Base Location = " + shown(a->getBaseLocation()));
  EXPECT_EQ(lines[9], "Entity name = /Floor/A/Mark");
  EXPECT_EQ(lines[11], "Base Location = " + shown(mark->getBaseLocation()));
  EXPECT_EQ(shuttle->getEntityTypeName().scribe(), L"Shuttle");
}

}  // namespace
