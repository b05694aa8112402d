// Assembly reference frames of a tag point: both ways of setting and of reading them, following
// the tag point when it or its parent moves, the dump, copies and orphaning. The program also
// runs with WDM_OLD_PROPAGATE set, so the frames follow in both modes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "KelBasicTagPoint3D.h"
#include "KelMfgAssemblyTagPointExt.h"
#include "spatial_fixture.h"

namespace {

using AssemblyHandle = KelSharedHandle<KelMfgAssemblyTagPointExt>;
using PointHandle = KelSharedHandle<KelBasicTagPoint3D>;
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

// A tag point under a node of the scene, and two frames to set on it.
class AssemblyTagPointTest : public SpatialScene {
 protected:
  // The extension is created last, once the tag point hangs under the parent and has its place, so
  // no test begins with a pending move.
  void SetUp() override {
    SpatialScene::SetUp();
    parent = node(L"Body", rotZ(0.5, 1, 2, 3));
    point = KelBasicTagPoint3D::create(L"Tag");
    world->addEntity(point);
    parent->addSpatialChild(point);
    // Both transforms are non-trivial, so the point's base location differs from the location set
    // on it and a mix-up of the two would show.
    Xform relative = rotZ(0.25, 4, 0, 0);
    EXPECT_NE(point->setTagPointLocation(relative), KelBasicEntity::RequestRejected);
    settle();
    assembly = KelMfgAssemblyTagPointExt::create(point);
  }

  // Sends the notifications of the parent before those of its child, so a test reads the frames
  // after both have reported a move. It covers these two entities only: a test that moves another
  // tag point has to notify that one itself.
  void settle() {
    parent->notifySubscribers();
    point->notifySubscribers();
  }
  // Reads the current location at each call, so a test that needs the location from before a move
  // must save it first.
  Xform pointBase() const { return point->getBaseLocation(); }

  NodeHandle parent;
  PointHandle point;
  // This handle keeps the extension readable after its tag point has been destroyed.
  AssemblyHandle assembly;
  // F1 and F2 differ in rotation and in translation, so swapped frames or a lost part would fail
  // the comparisons.
  const Xform F1 = rotZ(1.0, 5, 6, 7);
  const Xform F2 = rotZ(-0.5, -1, 0, 2);
};

TEST_F(AssemblyTagPointTest, BeforeAnySettingThereIsNoFrameAndBothReadAsIdentities) {
  EXPECT_FALSE(assembly->hasReferenceFrame());
  // The outputs start as other values than the identity, which proves that the read overwrites
  // them even when no frame was set.
  Xform first = F1, second = F2;
  assembly->getReferenceFrame(first, second);
  EXPECT_EQ(first, Xform());
  EXPECT_EQ(second, Xform());
}

TEST_F(AssemblyTagPointTest, WorldFramesFollowTheMovedTagPoint) {
  // Without a reference entity the frames are world locations. What has to stay constant from here
  // on is the offset from the tag point, T.inverse() * F1.
  assembly->setReferenceFrame(F1, F2);
  EXPECT_TRUE(assembly->hasReferenceFrame());
  const Xform T = pointBase();
  Xform moved = rotZ(-1.0, 0, 3, 0);
  EXPECT_NE(point->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  const Xform T2 = pointBase();
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  // The offset T.inverse() * F1, applied at the new location T2, gives T2 * T.inverse() * F1. With
  // T2 equal to T this would be F1 again.
  EXPECT_TRUE(near(first, T2 * T.inverse() * F1));
  EXPECT_TRUE(near(second, T2 * T.inverse() * F2));
}

TEST_F(AssemblyTagPointTest, FramesFollowAMoveOfTheTagPointsParent) {
  assembly->setReferenceFrame(F1, F2);
  const Xform T = pointBase();
  // Only the parent is moved; the point keeps its place on it, so the extension must notice a move
  // that was not made on its own tag point.
  EXPECT_NE(parent->setBaseLocation(rotZ(2.0, -3, 1, 0)), KelBasicEntity::RequestRejected);
  settle();
  const Xform T2 = pointBase();
  // If the point had stayed put, T2 * T.inverse() would be the identity and the checks below would
  // pass for frames that never follow.
  ASSERT_FALSE(near(T2, T));
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, T2 * T.inverse() * F1));
  EXPECT_TRUE(near(second, T2 * T.inverse() * F2));
}

TEST_F(AssemblyTagPointTest, ReadingRelativeToTheTagPointGivesTheOffsets) {
  assembly->setReferenceFrame(F1, F2);
  Xform first, second;
  // With the tag point itself as the reference, the world frame is divided by the point's
  // location, which leaves the constant offset.
  assembly->getReferenceFrame(first, second, point);
  EXPECT_TRUE(near(first, pointBase().inverse() * F1));
  EXPECT_TRUE(near(second, pointBase().inverse() * F2));
}

TEST_F(AssemblyTagPointTest, SetAndReadRelativeToOneEntityRoundTrips) {
  const NodeHandle reference = node(L"Reference", rotZ(-2.0, 9, 8, 7));
  assembly->setReferenceFrame(F1, F2, reference);
  Xform first, second;
  assembly->getReferenceFrame(first, second, reference);
  EXPECT_TRUE(near(first, F1));
  EXPECT_TRUE(near(second, F2));
  // The round trip alone would also pass if setting and reading both ignored the reference. The
  // world reading shows that the frames were really converted by the reference's location.
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, reference->getBaseLocation() * F1));
  EXPECT_TRUE(near(second, reference->getBaseLocation() * F2));
}

TEST_F(AssemblyTagPointTest, EmptyReferenceIsTheWorld) {
  assembly->setReferenceFrame(F1, F2, Entity3DHandle());
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, F1));
  EXPECT_TRUE(near(second, F2));
  assembly->getReferenceFrame(first, second, Entity3DHandle());
  EXPECT_TRUE(near(first, F1));
  EXPECT_TRUE(near(second, F2));
}

TEST_F(AssemblyTagPointTest, DumpWritesTheTagPointAndBothFrames) {
  assembly->setReferenceFrame(F1, F2);
  std::ostringstream expected;
  // The text is compared exactly, spaces and line breaks included. The width is set again before
  // each transform because writing the label in between resets it.
  expected << std::string(61, '-') << "\n"
           << "/Tag ( KelBasicTagPoint3D ) \n"
           << "Tag Point Base Location: " << std::setw(3) << pointBase() << "\n"
           << "has reference frame = 1\n"
           << "Reference frame base location: " << std::setw(3) << F1 << "\n"
           << "Tag Point to Reference Frame Xform: " << std::setw(3) << pointBase().inverse() * F1
           << "Reference frame base location: " << std::setw(3) << F2 << "\n"
           << "Tag Point to Reference Frame Xform: " << std::setw(3) << pointBase().inverse() * F2
           << "\n";
  std::ostringstream out;
  assembly->dump(out);
  EXPECT_EQ(out.str(), expected.str());
}

TEST_F(AssemblyTagPointTest, CopyTakesTheFramesAndFollowsItsNewTagPoint) {
  assembly->setReferenceFrame(F1, F2);
  const PointHandle other = KelBasicTagPoint3D::create(L"Other");
  world->addEntity(other);
  AssemblyHandle copy = KelMfgAssemblyTagPointExt::clone(assembly, KelCopyObject, other);
  EXPECT_TRUE(copy->hasReferenceFrame());
  Xform first, second;
  // Read before the new tag point moves, the copy still gives the frames it took over; the new
  // owner's different location does not shift them yet.
  copy->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, F1));
  // The copy keeps the offsets from the first tag point and applies them to its own.
  Xform moved = rotZ(0.75, 1, 1, 1);
  EXPECT_NE(other->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  // The fixture's settle() does not reach this tag point.
  other->notifySubscribers();
  copy->getReferenceFrame(first, second);
  // The first tag point has not moved since the frames were set, so pointBase() still gives the
  // location the offsets were taken from.
  EXPECT_TRUE(near(first, moved * pointBase().inverse() * F1));
  EXPECT_TRUE(near(second, moved * pointBase().inverse() * F2));
}

TEST_F(AssemblyTagPointTest, CopiedTagPointCarriesAFollowingCopyOfTheExtension) {
  assembly->setReferenceFrame(F1, F2);
  PointHandle copy = KelBasicTagPoint3D::clone(point, KelCopyObject);
  world->addEntity(copy);
  const AssemblyHandle copied(copy->getExtension(KelMfgAssemblyTagPointExt::ClassID()));
  ASSERT_TRUE(copied);
  // The copied tag point must own an extension of its own; sharing one would make both points
  // drive the same frames.
  ASSERT_NE(copied, assembly);
  Xform moved = rotZ(0.75, 1, 1, 1);
  EXPECT_NE(copy->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  copy->notifySubscribers();
  Xform first, second;
  copied->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, moved * pointBase().inverse() * F1));
  // Moving the copy must leave the original frames alone.
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, F1));
}

TEST_F(AssemblyTagPointTest, OrphanedExtensionStopsFollowing) {
  assembly->setReferenceFrame(F1, F2);
  KelMfgAssemblyTagPointExt::destroy(assembly);
  // The tag point no longer lists the destroyed extension, so a new one can be created on it.
  EXPECT_FALSE(point->getExtension(KelMfgAssemblyTagPointExt::ClassID()));
  AssemblyHandle kept = KelMfgAssemblyTagPointExt::create(point);
  kept->setReferenceFrame(F1, F2);
  // The second handle is given to destroy, while the first keeps the orphan alive to be read
  // afterwards.
  AssemblyHandle destroyed = kept;
  KelMfgAssemblyTagPointExt::destroy(destroyed);
  Xform moved = rotZ(-1.0, 0, 3, 0);
  EXPECT_NE(point->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  Xform first, second;
  kept->getReferenceFrame(first, second);
  // The orphan keeps its last frames although its former tag point has moved.
  EXPECT_TRUE(near(first, F1));
}

TEST_F(AssemblyTagPointTest, DestroyingTheTagPointOrphansTheExtension) {
  assembly->setReferenceFrame(F1, F2);
  KelBasicTagPoint3D::destroy(point);
  EXPECT_TRUE(assembly->isOrphaned());
  EXPECT_FALSE(assembly->getExtendible());
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, F1));
}

TEST_F(AssemblyTagPointTest, RebindingMovesTheSubscriptionToTheNewTagPoint) {
  PointHandle other = KelBasicTagPoint3D::create(L"Other");
  world->addEntity(other);
  assembly->bindExtension(KelSharedHandle<KelExtendibleObject>(other));
  assembly->setReferenceFrame(F1, F2);
  Xform moved = rotZ(0.5, 2, 0, 0);
  EXPECT_NE(other->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  other->notifySubscribers();
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  // The new tag point had no location set when the frames were, so the offset is F1 itself and the
  // result is moved * F1.
  EXPECT_TRUE(near(first, moved * F1));
  // Freed with its new owner, the extension is no longer called by the first tag point.
  assembly = AssemblyHandle();
  KelBasicTagPoint3D::destroy(other);
  Xform again = rotZ(-1.0, 0, 3, 0);
  // Nothing is read back after this move: the test passes if the notification does not reach the
  // freed extension.
  EXPECT_NE(point->setTagPointLocation(again), KelBasicEntity::RequestRejected);
  settle();
}

TEST_F(AssemblyTagPointTest, OwnerThatIsNotATagPointIsRefused) {
  AssemblyHandle loose = KelMfgAssemblyTagPointExt::create(PointHandle());
  EXPECT_THROW(loose->bindExtension(KelSharedHandle<KelExtendibleObject>(parent)), KelEInvalidCast);
  // The refused owner still has an effect: setting throws here, whereas an extension that was
  // never bound ignores it.
  EXPECT_THROW(loose->setReferenceFrame(F1, F2), KelEInvalidCast);
  EXPECT_FALSE(loose->hasReferenceFrame());
  std::ostringstream out;
  // The owner has to be checked before the first character is written, or the separator line would
  // already be in the stream.
  EXPECT_THROW(loose->dump(out), KelEInvalidCast);
  EXPECT_EQ(out.str(), "") << "a refused dump writes nothing";
}

// Binding moves the extension off its tag point before the new owner is checked: a refused
// owner must not leave it subscribed to the tag point it left, which no longer orphans it.
TEST_F(AssemblyTagPointTest, RefusedRebindingLeavesNoSubscriptionOnTheFormerTagPoint) {
  assembly->setReferenceFrame(F1, F2);
  EXPECT_THROW(assembly->bindExtension(KelSharedHandle<KelExtendibleObject>(parent)),
               KelEInvalidCast);
  // The binding failed, yet the extension has left its former tag point.
  EXPECT_FALSE(point->getExtension(KelMfgAssemblyTagPointExt::ClassID()));
  Xform moved = rotZ(-1.0, 0, 3, 0);
  EXPECT_NE(point->setTagPointLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  Xform first, second;
  assembly->getReferenceFrame(first, second);
  EXPECT_TRUE(near(first, F1)) << "the frames no longer follow the tag point left";
  // The former tag point goes first; orphaning the extension afterwards must not reach it.
  KelBasicTagPoint3D::destroy(point);
  // From here settle() and pointBase() must not be called, as both use this handle.
  point = PointHandle();
  KelMfgAssemblyTagPointExt::destroy(assembly);
}

TEST_F(AssemblyTagPointTest, UnboundExtensionIgnoresSetting) {
  AssemblyHandle loose = KelMfgAssemblyTagPointExt::create(PointHandle());
  // Without a tag point there is nothing to take an offset from, so the call returns without an
  // exception and stores no frame.
  loose->setReferenceFrame(F1, F2);
  EXPECT_FALSE(loose->hasReferenceFrame());
}

}  // namespace
