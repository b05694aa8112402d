// Paths: the ordered list of tag points, its bounds and empty-handle rules, the adoption of
// points, the watch that turns a moved point into PathPointsChanged, copies and orphaning. The
// program also runs with WDM_OLD_PROPAGATE set, so every expectation holds in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"

namespace {

using Xform = KelBasicEntity3D::Xform;
using Vector = KelBasicEntity3D::Vector;
using Profile = KelBasicEntity3D::Profile;
using PointHandle = KelSharedHandle<KelBasicTagPoint3D>;

// Drives a path through its public calls and observes two results: the ordered list, read back as
// names, and the pending PathPointsChanged bit. The usual sequence is to build points, settle the
// path so that older bits are gone, act, and compare. A point that is moved directly reaches the
// path only when the point's own transaction ends, so such tests notify the point before they look
// at the path. Being listed and being a child are separate states: a listed point may belong to
// another path, and a removed point remains a child. PathTest supplies one path per test and
// destroys it afterwards.
constexpr double kTol = 1e-12;

// The rotation comes first and the position is then set outright, so x, y and z are used as given.
Xform makeXform(double angle, double x, double y, double z) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, angle, KelMath3D::LocalFrame);
  t.setPosition(x, y, z);
  return t;
}

// Without this call a bit posted by the setup could make a positive check pass by accident or a
// negative one fail.
void settle(const KelSharedHandle<KelBasicEntity3D>& entity) {
  entity->notifySubscribers();
}

// Moves the point and ends its transaction, as a host step does.
void movePoint(const PointHandle& point) {
  // Each call adds one unit along world Z, so repeated calls are real moves. The point must be
  // unlocked, since a locked one rejects the translation.
  EXPECT_NE(point->translateBase(Vector(0.0, 0.0, 1.0), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  point->notifySubscribers();
}

// The bit stays pending until the path is settled, so a test that looks for a second change has to
// settle in between.
bool pointsChanged(const KelSharedHandle<KelBasicPath3D>& path) {
  return path->isEventPending(KelBasicPath3D::PathPointsChanged);
}

// Lists are compared by entity name, so points that a test wants to tell apart need different
// names.
std::vector<std::wstring> names(const KelSharedHandle<KelBasicPath3D>& path) {
  KelSharedVector<KelBasicTagPoint3D> points;
  path->getTagPoints(points);
  std::vector<std::wstring> result;
  for (const auto& point : points) result.push_back(point->getEntityName());
  return result;
}

using Names = std::vector<std::wstring>;

class PathTest : public ::testing::Test {
 protected:
  void SetUp() override { path = KelBasicPath3D::create(L"Path"); }
  // Some tests get here with the path already orphaned, and one with a null handle because it
  // destroyed the path itself. The fixture relies on destroy accepting both.
  void TearDown() override { KelBasicPath3D::destroy(path); }

  // Adoption sets both parents, so a point that has only one of them does not count as a child
  // here.
  bool isChildOfPath(const PointHandle& point) const {
    return point->getLogicalParent() == path && point->getSpatialParent() == path;
  }

  KelSharedHandle<KelBasicPath3D> path;
};

TEST_F(PathTest, NewPathIsAnEmptyTagPath) {
  // The fixture's path was given a name, so the default name needs a path created without one.
  auto unnamed = KelBasicPath3D::create();
  EXPECT_EQ(unnamed->getEntityName(), L"New Tag Path");
  EXPECT_EQ(unnamed->getEntityTypeName().scribe(), L"Tag Path");
  EXPECT_EQ(unnamed->getTagPointCount(), 0u);
  EXPECT_EQ(unnamed->getRelativeLocation(), Xform());
  KelBasicPath3D::destroy(unnamed);
}

TEST_F(PathTest, CreatePointsNamesThemFromTheFirstNumberAndAdoptsThem) {
  settle(path);
  path->createPoints(3, L"P", 7);
  // Three points counted up from 7 give P7, P8 and P9.
  EXPECT_EQ(names(path), (Names{L"P7", L"P8", L"P9"}));
  EXPECT_TRUE(pointsChanged(path));
  for (unsigned int i = 0; i < 3; ++i) EXPECT_TRUE(isChildOfPath(path->getTagPoint(i)));

  settle(path);
  // A count of zero adds nothing and must not post a change either.
  path->createPoints(0, L"Q", 1);
  EXPECT_EQ(path->getTagPointCount(), 3u);
  EXPECT_FALSE(pointsChanged(path));
}

TEST_F(PathTest, CreatePointsCountsPastSixteenBits) {
  // The second number is 65535 + 1 = 65536. A 16-bit counter would wrap to 0 and name the point
  // P0.
  path->createPoints(2, L"P", 65535);
  EXPECT_EQ(names(path), (Names{L"P65535", L"P65536"}));
}

TEST_F(PathTest, EmptyHandlesAndIndexesOutOfRangeChangeNothing) {
  path->createPoints(3, L"P", 0);
  auto stranger = KelBasicTagPoint3D::create(L"Stranger");
  // The path holds indexes 0 to 2, so 3 is the first one out of range. Settling now means that a
  // bit seen at the end could only come from one of the refused calls.
  settle(path);

  EXPECT_FALSE(path->addTagPoint(PointHandle()));
  EXPECT_FALSE(path->insertTagPoint(0, PointHandle()));
  EXPECT_FALSE(path->removeTagPoint(PointHandle()));
  EXPECT_EQ(path->getIndex(PointHandle()), -1);
  EXPECT_FALSE(path->insertTagPoint(3, stranger));  // at the count: appending is addTagPoint's
  // The unsigned literal selects the overload that takes an index; the next call passes a handle.
  EXPECT_FALSE(path->removeTagPoint(3u));
  EXPECT_FALSE(path->removeTagPoint(stranger));
  EXPECT_FALSE(path->swap(0, 3));
  EXPECT_FALSE(path->swap(3, 0));
  EXPECT_TRUE(path->getTagPoint(3).isNull());
  EXPECT_EQ(path->getIndex(stranger), -1);
  EXPECT_EQ(path->setTagPointRelativeLocation(3, makeXform(0.0, 1.0, 0.0, 0.0)),
            KelBasicEntity::RequestRejected);

  EXPECT_EQ(names(path), (Names{L"P0", L"P1", L"P2"}));
  EXPECT_FALSE(pointsChanged(path));
  // A refused point must not be adopted on the way, so its parents are checked as well as the
  // list.
  EXPECT_FALSE(stranger->hasLogicalParent());
  EXPECT_FALSE(stranger->hasSpatialParent());
  KelBasicTagPoint3D::destroy(stranger);
}

TEST_F(PathTest, InsertPlacesTheNewPointBeforeTheIndex) {
  path->createPoints(3, L"P", 0);
  auto x = KelBasicTagPoint3D::create(L"X");
  auto y = KelBasicTagPoint3D::create(L"Y");
  settle(path);
  EXPECT_TRUE(path->insertTagPoint(0, x));
  EXPECT_TRUE(pointsChanged(path));
  // Index 2 refers to the list after the first insertion: X, P0, P1, P2 becomes X, P0, Y, P1, P2.
  EXPECT_TRUE(path->insertTagPoint(2, y));
  EXPECT_EQ(names(path), (Names{L"X", L"P0", L"Y", L"P1", L"P2"}));
  EXPECT_EQ(path->getIndex(y), 2);
  EXPECT_TRUE(isChildOfPath(x));
  EXPECT_TRUE(isChildOfPath(y));
}

TEST_F(PathTest, SwapExchangesTwoPlacesAndEqualIndexesStillCountAsAChange) {
  path->createPoints(3, L"P", 0);
  settle(path);
  EXPECT_TRUE(path->swap(0, 2));
  EXPECT_EQ(names(path), (Names{L"P2", L"P1", L"P0"}));
  EXPECT_TRUE(pointsChanged(path));
  // Clears the bit of the first swap, so that the next check sees only the swap of equal indexes.
  settle(path);
  EXPECT_TRUE(path->swap(2, 2));
  EXPECT_EQ(names(path), (Names{L"P2", L"P1", L"P0"}));
  EXPECT_TRUE(pointsChanged(path));
}

TEST_F(PathTest, MovedListedPointPostsPathPointsChangedWhenItsTransactionEnds) {
  path->createPoints(2, L"P", 0);
  const PointHandle point = path->getTagPoint(1);
  settle(path);
  // The point is settled too, so that its next notification carries the translation alone and
  // nothing left from its creation.
  settle(point);

  EXPECT_NE(point->translateBase(Vector(1.0, 0.0, 0.0), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  // The move alone does not mark the path; the notification that follows does.
  EXPECT_FALSE(pointsChanged(path));
  point->notifySubscribers();
  EXPECT_TRUE(pointsChanged(path));

  settle(path);
  point->setEntityName(L"Renamed");  // not a move
  point->notifySubscribers();
  EXPECT_FALSE(pointsChanged(path));

  // A profile is a second way to move the point, and the watch has to notice it like a
  // translation.
  Profile profile(makeXform(0.2, 0.0, 1.0, 0.0));
  EXPECT_NE(point->setRelativeProfile(profile), KelBasicEntity::RequestRejected);
  point->notifySubscribers();
  EXPECT_TRUE(pointsChanged(path));
}

TEST_F(PathTest, RemovedPointStaysAChildButIsNoLongerWatched) {
  path->createPoints(3, L"P", 0);
  // The handles are taken before anything is removed, because removal shifts the later indexes:
  // once P1 is gone, P2 sits at index 1.
  const PointHandle p0 = path->getTagPoint(0);
  const PointHandle p1 = path->getTagPoint(1);
  settle(path);

  EXPECT_TRUE(path->removeTagPoint(1u));
  EXPECT_EQ(names(path), (Names{L"P0", L"P2"}));
  EXPECT_TRUE(pointsChanged(path));
  EXPECT_TRUE(isChildOfPath(p1));
  settle(path);
  movePoint(p1);
  EXPECT_FALSE(pointsChanged(path));

  EXPECT_TRUE(path->removeTagPoint(p0));
  // The point is still a child but no longer listed, and the list is what decides the result.
  EXPECT_FALSE(path->removeTagPoint(p0));
  EXPECT_EQ(names(path), (Names{L"P2"}));

  const PointHandle p2 = path->getTagPoint(0);
  settle(path);
  path->removeTagPoints();
  EXPECT_EQ(path->getTagPointCount(), 0u);
  EXPECT_TRUE(pointsChanged(path));
  // All three points have left the list, yet the path still has them as children.
  EXPECT_EQ(path->getLogicalChildrenCount(), 3u);
  EXPECT_EQ(path->getSpatialChildrenCount(), 3u);
  settle(path);
  movePoint(p2);
  EXPECT_FALSE(pointsChanged(path));
}

TEST_F(PathTest, PointListedTwiceStaysWatchedUntilItsLastListingGoes) {
  auto point = KelBasicTagPoint3D::create(L"Twice");
  EXPECT_TRUE(path->addTagPoint(point));
  EXPECT_TRUE(path->addTagPoint(point));
  EXPECT_EQ(path->getTagPointCount(), 2u);
  // With the same point at 0 and 1, the lookup reports the first listing.
  EXPECT_EQ(path->getIndex(point), 0);

  // One listing remains, so the watch must survive; dropping it at the first removal would lose
  // the move below.
  EXPECT_TRUE(path->removeTagPoint(0u));
  settle(path);
  movePoint(point);
  EXPECT_TRUE(pointsChanged(path));

  EXPECT_TRUE(path->removeTagPoint(point));
  settle(path);
  movePoint(point);
  EXPECT_FALSE(pointsChanged(path));
}

TEST_F(PathTest, SetTagPointsReplacesTheListAndSkipsEmptyHandles) {
  path->createPoints(2, L"Old", 0);
  const PointHandle old = path->getTagPoint(0);
  auto a = KelBasicTagPoint3D::create(L"A");
  auto b = KelBasicTagPoint3D::create(L"B");
  settle(path);

  // The empty handle is skipped and not stored as a gap, so three handles give two entries.
  path->setTagPoints(KelSharedVector<KelBasicTagPoint3D>{a, PointHandle(), b});
  EXPECT_EQ(names(path), (Names{L"A", L"B"}));
  EXPECT_TRUE(pointsChanged(path));
  EXPECT_TRUE(isChildOfPath(a));
  // The two old points remain children after leaving the list: two old ones plus A and B make
  // four.
  EXPECT_EQ(path->getLogicalChildrenCount(), 4u);

  // The list overload gets the same points in reverse. Both are dropped and listed again in one
  // call, and the move of A below shows that it is still watched.
  path->setTagPoints(KelSharedList<KelBasicTagPoint3D>{b, a});
  EXPECT_EQ(names(path), (Names{L"B", L"A"}));

  settle(path);
  movePoint(old);
  EXPECT_FALSE(pointsChanged(path));
  movePoint(a);
  EXPECT_TRUE(pointsChanged(path));
}

TEST_F(PathTest, PointsSharedByTwoPathsAreWatchedByEachUntilRemoved) {
  path->createPoints(2, L"P", 0);
  auto other = KelBasicPath3D::create(L"Other");
  KelSharedList<KelBasicTagPoint3D> points;
  path->getTagPoints(points);
  // Listing a point that already has a parent leaves that parent in place, so the second path
  // watches these points without owning them.
  other->setTagPoints(points);
  EXPECT_EQ(names(other), (Names{L"P0", L"P1"}));
  for (const auto& point : points) EXPECT_TRUE(isChildOfPath(point));  // not taken over

  const PointHandle p1 = path->getTagPoint(1);
  settle(path);
  settle(other);
  movePoint(p1);
  EXPECT_TRUE(pointsChanged(path));
  EXPECT_TRUE(pointsChanged(other));

  // Ends only the second path's watch; the first path keeps its list, its children and its
  // notifications.
  other->removeTagPoints();
  EXPECT_EQ(other->getTagPointCount(), 0u);
  EXPECT_EQ(path->getTagPointCount(), 2u);
  settle(path);
  settle(other);
  movePoint(p1);
  EXPECT_TRUE(pointsChanged(path));
  EXPECT_FALSE(pointsChanged(other));
  EXPECT_TRUE(isChildOfPath(p1));
  KelBasicPath3D::destroy(other);
}

TEST_F(PathTest, PointThatIsAnAncestorOfThePathIsRefused) {
  auto holder = KelBasicTagPoint3D::create(L"Holder");
  holder->addLogicalChild(path);
  settle(path);
  // Adopting the holder would make it a child of its own descendant and close a loop in the tree.
  // The call must refuse before either parent is set.
  EXPECT_FALSE(path->addTagPoint(holder));
  EXPECT_EQ(path->getTagPointCount(), 0u);
  EXPECT_FALSE(pointsChanged(path));
  EXPECT_FALSE(holder->hasLogicalParent());
  EXPECT_FALSE(holder->hasSpatialParent());
  KelBasicTagPoint3D::destroy(holder);  // orphans the path with it
  EXPECT_TRUE(path->isOrphaned());
}

TEST_F(PathTest, AnAncestorPointIsRefusedWhileATransactionIsOpen) {
  auto holder = KelBasicTagPoint3D::create(L"Holder");
  {
    KelTransaction transaction;
    holder->addLogicalChild(path);
    // The path became the holder's child inside this same transaction, so the ancestor check has
    // to see the new link before the transaction ends.
    EXPECT_FALSE(path->addTagPoint(holder));
  }
  EXPECT_EQ(path->getTagPointCount(), 0u);
  EXPECT_FALSE(holder->hasLogicalParent());
  EXPECT_FALSE(holder->hasSpatialParent());
  KelBasicTagPoint3D::destroy(holder);
}

TEST_F(PathTest, AnOrphanedPathTakesNoPoint) {
  auto orphaned = KelBasicPath3D::create(L"Orphaned");
  auto point = KelBasicTagPoint3D::create(L"Point");
  // Destroy nulls the handle it is given, so it gets a second one and the first can still reach
  // the orphaned path.
  auto destroyed = orphaned;
  KelBasicPath3D::destroy(destroyed);
  EXPECT_FALSE(orphaned->addTagPoint(point));
  EXPECT_FALSE(orphaned->insertTagPoint(0, point));
  // This call and the next return nothing, so their refusal shows in the list and child counts
  // below.
  orphaned->setTagPoints(KelSharedVector<KelBasicTagPoint3D>{point});
  orphaned->createPoints(2, L"P", 1);
  EXPECT_EQ(orphaned->getTagPointCount(), 0u);
  EXPECT_EQ(orphaned->getLogicalChildrenCount(), 0u);
  EXPECT_FALSE(point->hasLogicalParent());
  KelBasicTagPoint3D::destroy(point);
}

TEST_F(PathTest, PointsFollowTheMovedPath) {
  path->createPoints(2, L"P", 0);
  const Xform local[] = {makeXform(0.3, 1.0, 0.0, 0.0), makeXform(-0.4, 0.0, 2.0, 1.0)};
  for (unsigned int i = 0; i < 2; ++i) {
    EXPECT_EQ(path->setTagPointRelativeLocation(i, local[i]), KelBasicEntity::RequestAccepted);
  }
  // The second base replaces the first. A point that added up the moves, instead of using its
  // stored relative location, would pass the first round and fail the second.
  for (const Xform& base : {makeXform(0.5, 3.0, -1.0, 2.0), makeXform(1.2, 0.0, 4.0, 0.0)}) {
    // The setter takes a reference it may change, so it gets a copy and base stays intact for the
    // comparison.
    Xform request = base;
    ASSERT_EQ(path->setBaseLocation(request), KelBasicEntity::RequestAccepted);
    EXPECT_TRUE(path->isEventPending(KelBasicPath3D::PathLocationChanged));
    settle(path);
    for (unsigned int i = 0; i < 2; ++i) {
      const PointHandle point = path->getTagPoint(i);
      EXPECT_EQ(point->getPointLocation(), local[i]);
      // For the second point in the first round the angles give 0.5 - 0.4 = 0.1 and the heights 2
      // + 1 = 3.
      EXPECT_TRUE(point->getBaseLocation().isApprox(base * local[i], kTol)) << i;
    }
  }
}

TEST_F(PathTest, SetTagPointRelativeLocationMovesThePointUnderTheMovedPath) {
  path->createPoints(2, L"P", 0);
  Xform base = makeXform(0.8, 1.0, 1.0, 0.0);
  EXPECT_NE(path->setBaseLocation(base), KelBasicEntity::RequestRejected);
  settle(path);

  const Xform local = makeXform(0.1, 0.0, 0.5, 0.0);
  EXPECT_EQ(path->setTagPointRelativeLocation(1, local), KelBasicEntity::RequestAccepted);
  // The point was not notified here, so the bit must come from the path's own call.
  EXPECT_TRUE(pointsChanged(path));
  const PointHandle point = path->getTagPoint(1);
  EXPECT_EQ(point->getPointLocation(), local);
  // The product has angle 0.9 and lies near (0.64, 1.35, 0): the offset of 0.5 along y is turned
  // by the path's 0.8 before it is added to (1, 1, 0).
  EXPECT_TRUE(point->getBaseLocation().isApprox(base * local, kTol));

  const PointHandle locked = path->getTagPoint(0);
  locked->lockRelativeLocation();
  EXPECT_EQ(path->setTagPointRelativeLocation(0, local), KelBasicEntity::RequestRejected);
  EXPECT_EQ(locked->getPointLocation(), Xform());
  // The refused point keeps its identity relative location, so its base location is that of the
  // path.
  EXPECT_TRUE(locked->getBaseLocation().isApprox(base, kTol));
}

TEST_F(PathTest, RelativeProfileIsStoredWithZeroVectors) {
  settle(path);
  Profile profile(makeXform(0.6, 1.0, 2.0, 3.0));
  profile.setVector(Profile::LinearAcceleration, Vector(1.0, 1.0, 1.0));
  // The status is RequestAccepted although the acceleration is cleared in the caller's profile; a
  // frame answers RequestModified.
  EXPECT_EQ(path->setRelativeProfile(profile), KelBasicEntity::RequestAccepted);
  EXPECT_EQ(profile.getVector(Profile::LinearAcceleration), Vector());
  EXPECT_EQ(path->getRelativeProfile(), Profile(profile.getXform()));
  EXPECT_TRUE(path->isEventPending(KelBasicPath3D::PathLocationChanged));
}

TEST_F(PathTest, CopyTakesTheLocationButNotThePoints) {
  path->createPoints(2, L"P", 0);
  Xform base = makeXform(0.4, 2.0, 0.0, 1.0);
  EXPECT_NE(path->setBaseLocation(base), KelBasicEntity::RequestRejected);
  auto copy = KelBasicPath3D::clone(path, KelCopyObject);
  EXPECT_EQ(copy->getEntityName(), L"Copy of Path");
  EXPECT_EQ(copy->getTagPointCount(), 0u);
  // The path has no parent, so its relative location equals the base location it was given.
  EXPECT_EQ(copy->getRelativeLocation(), base);
  EXPECT_EQ(copy->getBaseLocation(), base);
  EXPECT_EQ(path->getTagPointCount(), 2u);
  KelBasicPath3D::destroy(copy);
}

TEST_F(PathTest, OrphaningOrphansTheAdoptedPointsAndStopsWatchingTheOthers) {
  path->createPoints(2, L"P", 0);
  auto owner = KelBasicPath3D::create(L"Owner");
  auto foreign = KelBasicTagPoint3D::create(L"Foreign");
  // The order matters: the owner adds the point first and becomes its parent, so the path under
  // test only lists it.
  owner->addTagPoint(foreign);
  path->addTagPoint(foreign);
  const PointHandle p0 = path->getTagPoint(0);
  // Destroying the path nulls the fixture's handle; this one keeps the orphaned object available
  // for the checks.
  const KelSharedHandle<KelBasicPath3D> kept = path;

  KelBasicPath3D::destroy(path);
  EXPECT_TRUE(path.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_EQ(kept->getTagPointCount(), 0u);
  EXPECT_TRUE(p0->isOrphaned());
  EXPECT_FALSE(p0->hasSpatialParent());
  EXPECT_FALSE(foreign->isOrphaned());
  EXPECT_EQ(foreign->getLogicalParent(), owner);
  EXPECT_EQ(foreign->getSpatialParent(), owner);

  // Clears anything the orphaning left pending, so a bit seen after the move would mean that the
  // point is still watched.
  kept->notifySubscribers();
  movePoint(foreign);
  EXPECT_FALSE(pointsChanged(kept));
  EXPECT_TRUE(pointsChanged(owner));
  KelBasicPath3D::destroy(owner);
}

}  // namespace
