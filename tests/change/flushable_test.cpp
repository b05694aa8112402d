// The flushable extension: the top-most selection, bodies whose observer waits, requests made
// during a pass or while announcing, a top body that cannot store its location, refusals before
// any announcement, empty and orphaned entities, copies; and the undo/redo base, which does
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "KelFlushableExt.h"
#include "KelNotificationList.h"
#include "KelUndoRedoBase.h"
#include "body_fixture.h"
#include "observer_fixture.h"

// The class a body carries to keep itself up to date, outside the library.
class BodyObserver : public TestObserver {
  // This binds the class to entities under one identifier, which is how the flush finds the
  // observer of a queued body.
  KEL_DECLARE_EXTENSION(BodyObserver, KelBasicEntity)

 public:
  BodyObserver() = default;
  BodyObserver(const KelSharedHandle<KelNotificationAgent>& agent, LifeCycle lifecycle)
      : TestObserver(agent, lifecycle) {}
  BodyObserver(const BodyObserver& other, CopyMode mode) : TestObserver(other, mode) {}
};
KEL_DEFINE_CLASS(BodyObserver, TestObserver, "be6df0ce-d500-11d3-a436-0004ac960d10");

// Another class under the body observer's identifier, which is no observer.
class Impostor : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(Impostor, KelBasicEntity)

 public:
  Impostor() = default;
  Impostor(const Impostor& other, CopyMode) : KelExtensionObject(other) {}
};
// The string equals the one given for BodyObserver, so a lookup by that identifier on an entity
// carrying an Impostor yields an object that cannot be cast to an observer. The refusal test needs
// the two strings to stay equal.
KEL_DEFINE_CLASS(Impostor, KelExtensionObject, "be6df0ce-d500-11d3-a436-0004ac960d10");

// A concrete undo/redo extension that keeps every operation of the base.
class PlainUndo : public KelUndoRedoBase {
  // The undo test needs a concrete class to create, because the class info of KelUndoRedoBase
  // makes no object. No operation is overridden here, so calls reach the base.
  KEL_DECLARE_EXTENSION(PlainUndo, KelBasicEntity)

 public:
  PlainUndo() = default;
  PlainUndo(const PlainUndo& other, CopyMode mode) : KelUndoRedoBase(other, mode) {}
};

KEL_DEFINE_CLASS(PlainUndo, KelUndoRedoBase, "5b7e1c92-3d4f-4a86-b2e0-c9d8f7a6e5b4");

namespace {

using FlushableHandle = KelSharedHandle<KelFlushableExt>;
using Announced = KelSharedList<KelBasicEntity3D>;

// Puts a flushable extension and an observer list on the scene's world for the tests below. They
// queue entities with add_to_flushBaseLocationlist, flush, and compare both the returned list and
// the pending event bit, because an entity can be missing from one for a different reason than
// from the other. The scene must be set up first, since both extensions are created on its world.
class Flushable : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    flushable = KelFlushableExt::create(world);
    observers = KelObserverList::create(world);
  }
  // Runs in the reverse of SetUp: both extensions are destroyed before the base fixture takes down
  // the scene they were created on.
  void TearDown() override {
    KelFlushableExt::destroy(flushable);
    KelObserverList::destroy(observers);
    BodyScene::TearDown();
  }
  // flushBaseLocations appends to the list it is given, so starting from an empty one makes the
  // result exactly what this flush announced.
  Announced flush() {
    Announced announced;
    flushable->flushBaseLocations(observers, announced);
    return announced;
  }
  // Looks at the event while it is still pending on the entity, so the tests ask before they call
  // notifySubscribers().
  static bool announcedNow(const Entity3DHandle& entity) {
    return entity->isEventPending(KelBasicEntity3D::BaseLocationChanged);
  }

  FlushableHandle flushable;
  KelSharedHandle<KelObserverList> observers;
};

TEST_F(Flushable, AnnouncesOnlyTheTopMostWhicheverWasAddedFirst) {
  for (const bool bodyFirst : {true, false}) {
    SCOPED_TRACE(bodyFirst);
    const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
    const FrameHandle tool = frame(robot, L"Tool", at(0, 0, 1));
    BitRecorder toolBits;
    toolBits.watch(tool);
    // The tool is a child of the robot. Queuing the pair in both orders shows that the choice of
    // the top-most depends on the tree and not on which request came first.
    flushable->add_to_flushBaseLocationlist(bodyFirst ? Entity3DHandle(robot) : tool);
    flushable->add_to_flushBaseLocationlist(bodyFirst ? Entity3DHandle(tool) : robot);

    // The floor is not queued; it stands for an entry the caller already had. The flush has to
    // leave it in front and add the robot behind it, giving {floor, robot}.
    const Entity3DHandle before = floor;
    Announced announced{before};
    flushable->flushBaseLocations(observers, announced);
    EXPECT_EQ(announced, (Announced{before, robot})) << "earlier entries stay in front";
    EXPECT_TRUE(announcedNow(robot));
    EXPECT_FALSE(announcedNow(tool));
    robot->notifySubscribers();
    EXPECT_TRUE(toolBits.saw(KelBasicEntity3D::BaseLocationChanged)) << "the tool follows";
    EXPECT_TRUE(flush().empty()) << "a second flush has nothing left";
  }
}

TEST_F(Flushable, AnnouncesEntitiesOfDifferentBranchesInTheSetsOrder) {
  const BodyHandle left = placed(L"Left", at(1, 0, 0));
  const BodyHandle right = placed(L"Right", at(-1, 0, 0));
  const FrameHandle leftTool = frame(left, L"Tool", at(0, 0, 1));
  flushable->add_to_flushBaseLocationlist(right);
  flushable->add_to_flushBaseLocationlist(leftTool);
  // The second request for the same body must not announce it twice: three requests give two
  // entries.
  flushable->add_to_flushBaseLocationlist(right);
  Announced expected{right, leftTool};
  // The pending set is ordered by identity, so the expected list is sorted the same way instead of
  // relying on the order of the requests. The tool counts as top-most here because its parent, the
  // left body, was not queued.
  expected.sort(KelIdentityLess());
  EXPECT_EQ(flush(), expected);
}

TEST_F(Flushable, ATopBodyIsAnnouncedThoughItCannotStoreItsLocation) {
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  BitRecorder robotBits;
  robotBits.watch(robot);
  flushable->add_to_flushBaseLocationlist(floor);
  EXPECT_EQ(flush(), Announced{floor});
  EXPECT_TRUE(announcedNow(floor));
  floor->notifySubscribers();
  // The robot was not queued. It hears of the change through the floor's own notification, so the
  // floor has to be announced even though its location could not be stored.
  EXPECT_TRUE(robotBits.saw(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_TRUE(consistent(robot));
}

TEST_F(Flushable, SkipsABodyWhoseObserverWaitsInTheGivenList) {
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  const KelSharedHandle<BodyObserver> observer(
      new BodyObserver(robot, KelBasicEntity::FirstLifeCycle));
  observer->bindExtension(robot);
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));
  // The skip below depends on the observer really being in the list, so the test stops here if
  // feeding the bit did not put it there.
  ASSERT_EQ(observers->in_observerlist(observer), 1);

  flushable->add_to_flushBaseLocationlist(robot);
  EXPECT_TRUE(flush().empty());
  EXPECT_FALSE(announcedNow(robot));
  EXPECT_TRUE(flush().empty()) << "the skipped body is not pending any more";

  // Not waiting, or asked against no list: announced.
  flushable->add_to_flushBaseLocationlist(robot);
  Announced announced;
  // The observer is still waiting in `observers` at this point. With an empty list handle there is
  // nothing to look it up in, so the robot is announced.
  flushable->flushBaseLocations(KelSharedHandle<KelObserverList>(), announced);
  EXPECT_EQ(announced, Announced{robot});
  // The pass takes the observer out of the list, so the same request against the same list now
  // announces the robot.
  KelObserverList::apply_changes(observers);
  flushable->add_to_flushBaseLocationlist(robot);
  EXPECT_EQ(flush(), Announced{robot});
}

TEST_F(Flushable, IgnoresRequestsWhileAnObserverPassApplies) {
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  const KelSharedHandle<TestObserver> observer = TestObserver::on(robot);
  Probe probe("p");
  // Runs from inside apply_changes, through the observer's functor. The request is dropped and not
  // postponed, which is why the flush after the pass finds nothing.
  probe.action = [&](KelEventSet&) { flushable->add_to_flushBaseLocationlist(robot); };
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));
  KelObserverList::apply_changes(observers);
  // Without this check an observer that was not called at all would also leave the flush empty.
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_TRUE(flush().empty());
}

TEST_F(Flushable, RequestsMadeWhileAnnouncingWaitForTheNextFlush) {
  // In analytic mode storing a location dispatches a notification; its receiver asks again.
  KelSharedHandle<KelNotificationList> notifications = KelNotificationList::create(world);
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  const BodyHandle other = placed(L"Other", at(-1, 0, 0));
  struct Requester {
    void receive(const KelSharedConstPointer<KelNotificationAgent>&, const KelNotificationBase*) {
      flushable->add_to_flushBaseLocationlist(entity);
    }
    KelFlushableExt* flushable;
    Entity3DHandle entity;
  } requester{flushable.get(), other};
  // The receiver holds the address of a local object, so it has to be removed again before
  // `requester` goes out of scope.
  robot->addNotificationReceiver(KelNotificationReceiver(&requester, &Requester::receive));

  flushable->add_to_flushBaseLocationlist(robot);
  // The request for `other` arrives in the middle of this call. It must neither join the set being
  // worked on nor get lost: the first flush gives {robot}, the second {other}.
  EXPECT_EQ(flush(), Announced{robot});
  EXPECT_EQ(flush(), Announced{other});
  robot->removeNotificationReceiver(KelNotificationReceiver(&requester, &Requester::receive));
  KelNotificationList::destroy(notifications);
}

TEST_F(Flushable, AnExtensionThatIsNoObserverIsRefusedBeforeAnythingIsAnnounced) {
  const BodyHandle good = placed(L"Good", at(1, 0, 0));
  const BodyHandle odd = placed(L"Odd", at(-1, 0, 0));
  KelSharedHandle<Impostor> impostor = Impostor::create(odd);
  flushable->add_to_flushBaseLocationlist(good);
  flushable->add_to_flushBaseLocationlist(odd);

  Announced announced;
  // The cast fails for `odd`, yet `good` is not announced either, whichever of them comes first in
  // the set. So the observers of all queued bodies are checked before the first announcement.
  EXPECT_THROW(flushable->flushBaseLocations(observers, announced), KelEInvalidCast);
  EXPECT_TRUE(announced.empty());
  EXPECT_FALSE(announcedNow(good));
  EXPECT_FALSE(announcedNow(odd));

  // With the impostor gone the lookup no longer fails, and the same two requests go through
  // without being made again.
  Impostor::destroy(impostor);
  Announced expected{good, odd};
  expected.sort(KelIdentityLess());
  EXPECT_EQ(flush(), expected) << "both stayed pending";
}

TEST_F(Flushable, EmptyAndOrphanedEntitiesAreNotAnnounced) {
  flushable->add_to_flushBaseLocationlist(Entity3DHandle());
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  flushable->add_to_flushBaseLocationlist(robot);
  // Destroying the floor orphans the robot while its request is still pending, so the flush has to
  // test for orphans itself and not trust the state at queuing time.
  world->destroyEntity(floor);
  EXPECT_TRUE(robot->isOrphaned());
  EXPECT_TRUE(flush().empty());
}

TEST_F(Flushable, ACopyStartsWithNothingPending) {
  const BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  flushable->add_to_flushBaseLocationlist(robot);
  KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  FlushableHandle copy = KelFlushableExt::clone(flushable, KelCopyObject, other);
  Announced announced;
  copy->flushBaseLocations(observers, announced);
  EXPECT_TRUE(announced.empty());
  // Flushing the copy leaves the source's request in place, so the two do not share their pending
  // set.
  EXPECT_EQ(flush(), Announced{robot});
  KelBasicWorld::destroy(other);
}

TEST(UndoRedoBase, EveryOperationLeavesItsArgumentsAsTheyWere) {
  KelSharedHandle<KelBasicEntity> owner = KelBasicEntity::create(L"Owner");
  const KelSharedHandle<KelUndoRedoBase> undo = PlainUndo::create(owner);
  const KelBasicMathVector<double> values{1.0, 2.0, 3.0};
  KelBasicMathVector<double> data = values;
  KelBasicXform3D<double> location(KelBasicVector3D<double>(1.0, 2.0, 3.0));
  const KelBasicXform3D<double> where = location;
  undo->applyData(data);
  undo->applyData(location);
  undo->cacheUndoData(data);
  undo->getRedoData(data);
  undo->getUndoData(data);
  undo->resetCacheModified();
  EXPECT_TRUE(std::equal(data.begin(), data.end(), values.begin(), values.end()));
  EXPECT_EQ(location, where);
  // Both bases are abstract: their class info answers with null instead of an object.
  EXPECT_EQ(KelUndoRedoBase::ClassInfo().createObject(), nullptr);
  EXPECT_EQ(KelObserverBase::ClassInfo().createObject(), nullptr);
  KelBasicEntity::destroy(owner);
}

}  // namespace
