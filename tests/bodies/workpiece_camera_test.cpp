// Workpieces, exchange zones and cameras: the body contract the three kinds keep (records,
// titles, copies, orphaning), the workpiece's owners, box and speed, and the camera's
// relationship with the repair its moves trigger.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KelBasicCamera3D.h"
#include "KelBasicExchangeZone3D.h"
#include "KelBasicWorkpiece3D.h"
#include "KelSystem/KelException.h"
#include "body_fixture.h"
#include "relationship_fixture.h"

namespace {

using CameraHandle = KelSharedHandle<KelBasicCamera3D>;
using WorkpieceHandle = KelSharedHandle<KelBasicWorkpiece3D>;

// Declared without a body, so adding a kind to the typed tests without giving its title and
// identifier fails to compile.
template <class T>
struct KindTraits;
template <>
struct KindTraits<KelBasicWorkpiece3D> {
  // The title is wide text because entity names are compared as wide strings; the identifier is
  // narrow because KelUUID is built from narrow text.
  static constexpr const wchar_t* title = L"Workpiece";
  static constexpr const char* id = "0199efb8-72be-458a-9006-d0bb08a2f4a5";
};
template <>
struct KindTraits<KelBasicExchangeZone3D> {
  static constexpr const wchar_t* title = L"ExchangeZone";
  static constexpr const char* id = "98d66a55-b747-401c-a513-514fe8a56e7e";
};
template <>
struct KindTraits<KelBasicCamera3D> {
  static constexpr const wchar_t* title = L"Camera";
  static constexpr const char* id = "ca16facc-b4d2-11d3-a67a-080069093759";
};

// A cell that also makes bodies of the three kinds, placed like the fixture's bodies.
class KindScene : public BodyScene {
 protected:
  template <class T>
  KelSharedHandle<T> placedKind(const std::wstring& name, const Xform& relative,
                                const BodyHandle& parent = BodyHandle()) {
    // The body is first created without a parent and then added to one, the floor if none is
    // given. Settling afterwards keeps the events of the placing out of what the test looks at.
    KelSharedHandle<T> made_ = keep(T::create(name));
    (parent ? parent : floor)->addBody(made_, relative, Xform());
    settle();
    return made_;
  }
};

// ---------------------------------------------------------------------------------------------
// The body contract of the three kinds

template <class T>
class BodyKindTest : public KindScene {};
using BodyKinds = ::testing::Types<KelBasicWorkpiece3D, KelBasicExchangeZone3D, KelBasicCamera3D>;
// The trailing comma passes an empty last argument to the variadic macro, which avoids a warning
// from compilers in pedantic mode.
TYPED_TEST_SUITE(BodyKindTest, BodyKinds, );

TYPED_TEST(BodyKindTest, CreatableBodyWithItsIdentifierAndTitle) {
  using Traits = KindTraits<TypeParam>;
  const KelClassInfo& info = TypeParam::ClassInfo();
  EXPECT_EQ(TypeParam::ClassID(), KelUUID(Traits::id));
  EXPECT_FALSE(info.isAbstract());
  EXPECT_TRUE(info.isDerivedFrom(KelBasicBody3D::ClassInfo()));
  // The record knows the class at run time only and returns a general pointer, so the cast back to
  // the tested type is needed. This object is not handed to `keep`, hence the explicit destruction
  // below.
  KelSharedHandle<TypeParam> fromRecord(static_cast<TypeParam*>(info.createObject()));
  EXPECT_TRUE(fromRecord->isInstanceOf(info));
  KelDestroyObject(fromRecord);

  KelSharedHandle<TypeParam> made = this->keep(TypeParam::create());
  EXPECT_EQ(made->getEntityName(), std::wstring(L"New ") + Traits::title);
  EXPECT_EQ(made->getEntityTypeName().scribe(), Traits::title);
  EXPECT_EQ(made->getClassName(), TypeParam::ClassName());
}

TYPED_TEST(BodyKindTest, MovesAndCopiesAsABody) {
  // The base class depends on the type parameter, so `this->` is needed to find the member and
  // `template` to read the angle bracket as a template argument list.
  KelSharedHandle<TypeParam> kind = this->template placedKind<TypeParam>(L"Kind", at(1, 0, 0));
  // The fixed flag does not stop a direct move, which is still accepted below. It is set here so
  // that the copies have a body property to carry over.
  kind->Fix();
  this->frame(kind, L"Mark", at(0, 0, 1));
  Xform to = at(2, 3, 0, 0.5);
  EXPECT_EQ(kind->setBaseLocation(to), KelBasicEntity::RequestAccepted);
  this->settle();
  EXPECT_TRUE(consistent(kind));
  EXPECT_TRUE(near(kind->getBaseLocation(), to));

  // KelCopyObject takes the body's own state, here the fixed flag, and leaves the children behind.
  // KelCopyMembers brings the frame as well, and the frame has to hang on the copy, not on the
  // original.
  KelSharedHandle<TypeParam> alone = this->keep(TypeParam::clone(kind, KelCopyObject));
  EXPECT_EQ(alone->IsFixed(), 1);
  EXPECT_EQ(alone->getLogicalChildrenCount(), 0u);
  KelSharedHandle<TypeParam> whole = this->keep(TypeParam::clone(kind, KelCopyMembers));
  EXPECT_EQ(whole->getEntityName(), L"Copy of Kind");
  ASSERT_EQ(whole->getSpatialChildrenCount(KelBasicFrame3D::ClassInfo()), 1u)
      << "the copied frame is placed on the copy";
}

TYPED_TEST(BodyKindTest, OrphaningLetsGoAsABody) {
  KelSharedHandle<TypeParam> kind = this->template placedKind<TypeParam>(L"Kind", at(1, 0, 0));
  // This body is placed on the tested one, so destroying the latter has to break connections in
  // both directions: to the floor below and to this body above.
  BodyHandle outer = this->placed(L"Outer", at(0, 1, 0), kind);
  KelDestroyObject(kind);
  EXPECT_TRUE(kind->isOrphaned());
  EXPECT_FALSE(kind->hasSpatialParent());
  EXPECT_FALSE(kind->hasInnerConnection());
  EXPECT_FALSE(this->floor->hasSpatialChild(kind));
  EXPECT_FALSE(outer->hasInnerConnection()) << "its outer bodies are let go";
  EXPECT_NE(outer->getSpatialParent(), kind);
}

// ---------------------------------------------------------------------------------------------
// Workpieces

using WorkpieceTest = KindScene;

TEST_F(WorkpieceTest, OwnersAreASetOfBodiesByIdentity) {
  WorkpieceHandle part = keep(KelBasicWorkpiece3D::create(L"Part"));
  BodyHandle robot = body(L"Robot");
  BodyHandle conveyor = body(L"Conveyor");
  BodyHandle stranger = body(L"Stranger");
  part->notifySubscribers();

  // Four calls leave two owners: the robot is offered twice but kept once, and the empty handle is
  // passed over without an exception.
  for (const BodyHandle& owner : {robot, conveyor, robot, BodyHandle()}) part->addOwner(owner);
  KelBasicWorkpiece3D::OwnerSet owners = part->getOwners();
  ASSERT_EQ(owners.size(), 2u) << "an owner is kept once; an empty handle is not kept";
  // The first and the last entry are the two owners. A strict order between them shows that the
  // set is sorted by identity and that they are different objects.
  EXPECT_TRUE(KelIdentityLess()(*owners.begin(), *owners.rbegin()));
  EXPECT_TRUE(part->hasOwner(robot));

  // Taking away a body that is not an owner is allowed and changes nothing.
  part->removeOwner(stranger);
  EXPECT_EQ(part->getOwners(), owners);
  part->removeOwner(robot);
  EXPECT_FALSE(part->hasOwner(robot));
  EXPECT_TRUE(part->hasOwner(conveyor));
  owners.clear();
  EXPECT_TRUE(part->hasOwner(conveyor)) << "getOwners hands out a copy";
  part->clearOwners();
  EXPECT_TRUE(part->getOwners().empty());
  EXPECT_TRUE(part->getPendingEvents().none()) << "the owners post nothing";
}

TEST_F(WorkpieceTest, NoOrphanAndNotItselfIsAnOwner) {
  WorkpieceHandle part = placedKind<KelBasicWorkpiece3D>(L"Part", at(1, 0, 0));
  BodyHandle robot = body(L"Robot");
  BodyHandle gone = body(L"Gone");
  KelDestroyObject(gone);
  EXPECT_THROW(part->addOwner(gone), KelEInvalidRelation);
  // The message names the workpiece by its path from the floor, which is why this test places the
  // part instead of just creating it.
  const std::string text = refusal<KelEInvalidRelation>([&] { part->addOwner(part); });
  EXPECT_EQ(text, "Workpiece \"/Floor/Part\" cannot own itself");
  EXPECT_TRUE(part->getOwners().empty());
  KelDestroyObject(part);
  // The robot is alive and would be a valid owner, so this refusal comes from the workpiece being
  // orphaned.
  EXPECT_THROW(part->addOwner(robot), KelEInvalidRelation);
  EXPECT_TRUE(part->getOwners().empty());
}

TEST_F(WorkpieceTest, BoxAndSpeedAreStoredAndPostNothing) {
  WorkpieceHandle part = keep(KelBasicWorkpiece3D::create(L"Part"));
  part->notifySubscribers();
  EXPECT_EQ(part->getBBox(), MoxMathBox());
  EXPECT_EQ(part->getSpeed(), 0.0);
  MoxMathBox box;
  box.max.x = 2;
  part->setBBox(box);
  // Writes through the returned reference straight into the stored box. The local box gets the
  // same change two lines below, so the comparison holds only if both the set value and this later
  // write were kept.
  part->getBBox().min.y = -1;
  part->setSpeed(0.25);
  box.min.y = -1;
  EXPECT_EQ(part->getBBox(), box);
  EXPECT_EQ(part->getSpeed(), 0.25);
  EXPECT_TRUE(part->getPendingEvents().none());
}

// The box and the owner are given values other than the defaults, so a copy that took them over
// would show in each of the three modes.
TEST_F(WorkpieceTest, ACopyKeepsTheSpeedOnly) {
  WorkpieceHandle part = keep(KelBasicWorkpiece3D::create(L"Part"));
  MoxMathBox box;
  box.max.z = 3;
  part->setBBox(box);
  part->setSpeed(1.5);
  part->addOwner(body(L"Robot"));
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    WorkpieceHandle copy = keep(KelBasicWorkpiece3D::clone(part, mode));
    EXPECT_EQ(copy->getSpeed(), 1.5);
    EXPECT_EQ(copy->getBBox(), MoxMathBox());
    EXPECT_TRUE(copy->getOwners().empty());
  }
}

// The link goes one way: the workpiece drops its owners when it is orphaned, while the robot keeps
// its place in the tree.
TEST_F(WorkpieceTest, OrphaningEmptiesTheOwnersAndLeavesThemAlone) {
  WorkpieceHandle part = placedKind<KelBasicWorkpiece3D>(L"Part", at(1, 0, 0));
  BodyHandle robot = placed(L"Robot", at(0, 2, 0));
  part->addOwner(robot);
  KelDestroyObject(part);
  EXPECT_TRUE(part->getOwners().empty());
  EXPECT_FALSE(robot->isOrphaned());
  EXPECT_TRUE(consistent(robot));
}

// ---------------------------------------------------------------------------------------------
// Cameras

// A camera on a rig, and a target it is to look at from 2 above: the outer entity of the
// relationship is the camera.
class CameraTest : public KindScene {
 protected:
  // The target is not on the rig, so moving the rig carries the camera away and leaves the wanted
  // location where it was. That breaks the relationship without touching its inner entity.
  void SetUp() override {
    KindScene::SetUp();
    target = placed(L"Target", at(5, 0, 0, 0.3));
    rig = placed(L"Rig", at(0, 0, 0));
    camera = placedKind<KelBasicCamera3D>(L"Camera", at(1, 0, 0), rig);
    relation = keep(OffsetRelationship::create(L"LookAt"));
    relation->offset = at(0, 0, 2);
  }

  // Sets the relationship between the target and the camera and hands it to the camera.
  void bind(KelBasicRelationship3D::SyncMode mode = KelBasicRelationship3D::SyncAutomatic) {
    relation->setSyncMode(mode);
    relation->setRelationship(target, camera);
    OffsetRelationship::setCameraRelationship(camera, relation);
    settle();
  }
  void moveRig(const Xform& to) {
    // A local copy that can be changed is passed on, because the parameter is const.
    Xform location = to;
    ASSERT_EQ(rig->setBaseLocation(location), KelBasicEntity::RequestAccepted);
  }
  // X_WT · offset, the location of the camera when the relationship holds: with the target at (5,
  // 0, 0) and the offset 2 up, that is (5, 0, 2).
  Xform wanted() const { return target->getBaseLocation() * relation->offset; }

  BodyHandle target;
  BodyHandle rig;
  CameraHandle camera;
  OffsetHandle relation;
};

TEST_F(CameraTest, ARelationshipIsHandedInOnceAndTakenBackUntouched) {
  EXPECT_FALSE(camera->hasRelationship());
  EXPECT_TRUE(camera->getRelationship().isNull());
  OffsetRelationship::setCameraRelationship(camera, OffsetHandle());
  EXPECT_FALSE(camera->hasRelationship()) << "an empty relationship is not kept";

  bind();
  EXPECT_TRUE(camera->hasRelationship());
  EXPECT_EQ(camera->getRelationship(), relation);
  // A fresh relationship without a pair, so the refusal below can only come from the camera
  // already holding one. The first stays in place.
  OffsetHandle second = keep(OffsetRelationship::create(L"Second"));
  const std::string text = refusal<KelEAlreadyRegistered>(
      [&] { OffsetRelationship::setCameraRelationship(camera, second); });
  EXPECT_NE(text.find("The specified relation is already is use"), std::string::npos) << text;
  EXPECT_EQ(camera->getRelationship(), relation);

  OffsetRelationship::clearCameraRelationship(camera);
  EXPECT_FALSE(camera->hasRelationship());
  EXPECT_TRUE(relation->isRelationshipSet()) << "taking it back leaves the relationship as it is";
}

// Runs in both propagation modes: with WDM_OLD_PROPAGATE set, a leaf camera would be skipped by
// its parent's propagation unless holding a relationship makes it eager.
TEST_F(CameraTest, MovingTheParentRepairsAnAutomaticRelationship) {
  bind();
  EXPECT_TRUE(near(camera->getBaseLocation(), wanted())) << "set repairs at once";
  // Setting the pair has already repaired once, so the moves are counted from here.
  const int repairs = relation->repairs;
  for (const Xform& to : {at(0, 3, 0), at(-2, 1, 1, 1.2)}) {
    moveRig(to);
    settle();
    EXPECT_TRUE(near(camera->getBaseLocation(), wanted()));
    EXPECT_TRUE(consistent(camera));
  }
  // Each repair moves the camera again, but the relationship then holds, so that second move adds
  // no repair of its own.
  EXPECT_EQ(relation->repairs, repairs + 2) << "once per move";
}

TEST_F(CameraTest, ARepairThatMovesTheCameraNeitherLoopsNorIsLost) {
  // A child of the camera, to show that the location set by the repair is passed on below the
  // camera as well.
  FrameHandle lens = frame(camera, L"Lens", at(0, 0, 0.1));
  bind();
  // Watching starts after the set-up has settled, so the recorder sees the notifications of this
  // one move alone.
  BitRecorder recorder;
  recorder.watch(camera);
  const int repairs = relation->repairs;
  moveRig(at(0, 3, 0));
  rig->notifySubscribers();  // the rig's move reaches the camera, whose end repairs
  EXPECT_EQ(relation->repairs, repairs + 1);
  EXPECT_TRUE(near(camera->getBaseLocation(), wanted()));
  EXPECT_TRUE(camera->isEventPending(KelBasicEntity3D::BaseLocationChanged))
      << "the repair's own move waits for the camera's next end";

  // The repair's own move is delivered here. The camera checks the relationship again, finds that
  // it holds and stops, which ends the cycle after one repair.
  camera->notifySubscribers();
  EXPECT_EQ(relation->repairs, repairs + 1) << "a relationship that holds is not repaired again";
  EXPECT_FALSE(camera->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_TRUE(near(lens->getBaseLocation(), camera->getBaseLocation() * at(0, 0, 0.1)))
      << "the repaired location reaches the camera's children";
  // One notification for the move that came from the rig and one for the move made by the repair.
  // With nothing pending, the further call below adds none.
  ASSERT_EQ(recorder.received.size(), 2u);
  EXPECT_TRUE(recorder.received[1].test(KelBasicEntity3D::BaseLocationChanged));
  camera->notifySubscribers();
  EXPECT_EQ(recorder.received.size(), 2u);
  // The recorder is a local object, so its subscription has to end before it goes out of scope
  // while the camera still exists.
  camera->removeSubscriber(KelSubscriberFunctor(&recorder, &BitRecorder::onEvents));
}

TEST_F(CameraTest, AnOnRequestRelationshipIsNotRepairedWhenTheCameraMoves) {
  bind(KelBasicRelationship3D::SyncOnRequest);
  // The counter is read after the set-up, since binding may check by itself; what matters is that
  // the move adds nothing.
  const int checks = relation->checks;
  moveRig(at(0, 3, 0));
  settle();
  EXPECT_EQ(relation->checks, checks);
  EXPECT_EQ(relation->repairs, 0);
  // The camera is simply carried along: (1, 0, 0) on the rig at (0, 3, 0) gives (1, 3, 0). A
  // repair would have put it at the wanted location.
  EXPECT_TRUE(near(camera->getBaseLocation(), at(1, 3, 0)));
}

TEST_F(CameraTest, OrphaningReleasesTheRelationshipAndLeavesItAlive) {
  bind(KelBasicRelationship3D::SyncOnRequest);
  // Clears the event of the set, so that the pending release found below stems from the
  // destruction of the camera.
  relation->notifySubscribers();
  const Xform X_WT = target->getBaseLocation();
  KelDestroyObject(camera);
  EXPECT_FALSE(camera->hasRelationship());
  EXPECT_FALSE(relation->isOrphaned());
  EXPECT_FALSE(relation->isRelationshipSet());
  EXPECT_EQ(relation->cleanups, 1);
  EXPECT_EQ(relation->getSyncMode(), KelBasicRelationship3D::SyncAutomatic);
  EXPECT_TRUE(relation->isEventPending(KelBasicRelationship3D::RelationshipReleased));
  EXPECT_TRUE(near(target->getBaseLocation(), X_WT));
  EXPECT_THROW(OffsetRelationship::setCameraRelationship(camera, relation), KelEInvalidRelation)
      << "an orphaned camera takes no relationship";
  EXPECT_FALSE(camera->hasRelationship());
}

TEST_F(CameraTest, AFailedReleaseLeavesTheCameraAsItWas) {
  bind();
  // Makes the cleanup throw, so that the destruction of the camera is broken off in the middle of
  // releasing the relationship.
  relation->failCleanup = true;
  EXPECT_THROW(KelDestroyObject(camera), KelERuntimeError);
  // Switched off again at once, so that the relationship can still be released when the scene is
  // taken down.
  relation->failCleanup = false;
  EXPECT_FALSE(camera->isOrphanedOrOrphaning());
  EXPECT_EQ(camera->getRelationship(), relation);
  EXPECT_TRUE(relation->isRelationshipSet());
  // Looking at the handles is not enough here: the move proves that the camera still reacts to its
  // parent and still repairs after the failed destruction.
  moveRig(at(0, 3, 0));
  settle();
  EXPECT_TRUE(near(camera->getBaseLocation(), wanted())) << "the camera still repairs";
}

// The relationship comes before the camera in the lock order: a camera destroyed alone or in
// its parent's teardown releases the relationship while the camera is not locked.
TEST_F(CameraTest, DestroyingACameraReleasesItsRelationshipBeforeLockingTheCamera) {
  bind();
  KelDestroyObject(camera);
  EXPECT_EQ(relation->cleanups, 1);
  // Recorded while the cleanup runs. A locked camera at that point would mean the two locks were
  // taken against their order, which can deadlock with a thread that takes them the right way
  // round.
  EXPECT_FALSE(relation->outerLockedAtCleanup);

  // The second round reuses the relationship, which the first destruction left unset and
  // automatic. This time the parent is destroyed, so the camera goes down as part of a larger
  // teardown; the cleanup count rises from 1 to 2.
  const BodyHandle mount = placed(L"Mount", at(0, 4, 0));
  const CameraHandle mounted = placedKind<KelBasicCamera3D>(L"Mounted", at(1, 0, 0), mount);
  relation->setRelationship(target, mounted);
  OffsetRelationship::setCameraRelationship(mounted, relation);
  settle();
  KelDestroyObject(mount);
  EXPECT_TRUE(mounted->isOrphaned());
  EXPECT_EQ(relation->cleanups, 2);
  EXPECT_FALSE(relation->outerLockedAtCleanup);
  EXPECT_FALSE(relation->isRelationshipSet());
}

TEST_F(CameraTest, ARelationshipReleasedElsewhereLeavesTheCameraFree) {
  bind();
  // The release goes through the relationship and the camera keeps its handle to it, as the last
  // check shows. A move of the camera therefore has to cope with a relationship that has no pair.
  relation->releaseRelationship();
  const int checks = relation->checks;
  moveRig(at(0, 3, 0));
  settle();
  EXPECT_EQ(relation->checks, checks) << "an unset relationship has nothing to check";
  EXPECT_TRUE(consistent(camera));
  EXPECT_TRUE(camera->hasRelationship());
}

TEST_F(CameraTest, ACopyHasNoRelationship) {
  bind();
  // A relationship names one outer entity, the original camera, so a copy that kept the handle
  // would trigger repairs of another camera. It stays empty even when members are copied.
  for (CopyMode mode : {KelCopyObject, KelCopyMembers}) {
    CameraHandle copy = keep(KelBasicCamera3D::clone(camera, mode));
    EXPECT_FALSE(copy->hasRelationship());
  }
}

}  // namespace
