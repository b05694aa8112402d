// Observers: named functors and the subscription that follows them, collecting bits and the
// enable states, the pass over the functors (also when functors change the table or the
// observer), cumulative bits, handing notifications to the notification list, binding, copies
// and orphaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelNotificationList.h"
#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyVisChanging.h"
#include "observer_fixture.h"

namespace {

using ObserverHandle = KelSharedHandle<TestObserver>;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

// Builds a functor equal to the one the observer subscribes with, the same object and the same
// on_event, and asks the agent for it. The observer is not consulted, so the answer shows what the
// agent holds.
bool subscribed(const ObserverHandle& observer, const EntityHandle& agent) {
  return agent->hasSubscriber(KelSubscriberFunctor(observer.get(), &KelObserverBase::on_event));
}

class Observer : public ObserverScene {};

TEST_F(Observer, IsSubscribedExactlyWhileItHasAFunctor) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  Probe first("first"), second("second");
  EXPECT_FALSE(subscribed(observer, robot));

  observer->add_functor(L"f", first.functor());
  // A name already taken is left as it is, so f has one functor and one remove_functor empties the
  // table. That ends the subscription, and the later feed of bit 3 leaves no bits and no entry in
  // the list.
  observer->add_functor(L"f", second.functor());
  EXPECT_TRUE(subscribed(observer, robot));
  feed(robot, bitsOf({3}));
  KelObserverList::apply_changes(list);
  EXPECT_EQ(first.seen.size(), 1u);
  EXPECT_TRUE(second.seen.empty()) << "the name keeps its first functor";

  observer->remove_functor(L"f");
  EXPECT_FALSE(subscribed(observer, robot));
  feed(robot, bitsOf({3}));
  EXPECT_TRUE(observer->getEventSet().none());
  EXPECT_EQ(list->in_observerlist(observer), 0);
}

TEST_F(Observer, RemovingByFunctorTakesTheFirstEqualEntryInNameOrder) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  Probe shared("shared"), other("other");
  observer->add_functor(L"b", shared.functor());
  observer->add_functor(L"a", shared.functor());
  observer->add_functor(L"c", other.functor());

  // shared stands under two names. Added as b and then as a, it loses a first, because the search
  // follows the names and not the order of adding; the second removal finds b.
  observer->remove_functor(shared.functor());
  EXPECT_FALSE(observer->has_functor(L"a"));
  EXPECT_TRUE(observer->has_functor(L"b"));
  observer->remove_functor(shared.functor());
  observer->remove_functor(other.functor());
  EXPECT_FALSE(observer->has_functors());
  EXPECT_FALSE(subscribed(observer, robot));
  observer->remove_functor(other.functor());
  observer->remove_functors();
}

TEST_F(Observer, AppliesEnabledFunctorsInNameOrderWithTheBitsOfAllEvents) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  std::vector<std::string> log;
  Probe b("b", &log), a("a", &log), off("off", &log);
  observer->add_functor(L"b", b.functor());
  observer->add_functor(L"a", a.functor());
  // The name 0 sorts before a and b, so if the disabled functor were called, off would head the
  // log. Enabling a name that is not in the table adds no entry, so functor_enabled stays false
  // for it.
  observer->add_functor(L"0", off.functor());
  observer->enable_functor(L"0", false);
  observer->enable_functor(L"missing", true);
  EXPECT_FALSE(observer->functor_enabled(L"0"));
  EXPECT_FALSE(observer->functor_enabled(L"missing"));

  feed(robot, bitsOf({1}));
  feed(robot, bitsOf({2}));
  // Three transactions give {1}, {2} and {2, 5}. The observer keeps their union {1, 2, 5} and
  // waits once, so each enabled functor gets a single call with all three bits.
  feed(robot, bitsOf({2, 5}));
  EXPECT_EQ(observer->getEventSet(), bitsOf({1, 2, 5}));
  KelObserverList::apply_changes(list);

  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(a.seen.size(), 1u);
  EXPECT_EQ(a.seen[0], bitsOf({1, 2, 5}));
  EXPECT_EQ(a.agent, robot);
  EXPECT_TRUE(observer->getEventSet().none());
}

TEST_F(Observer, FunctorsSeeTheBitsAnEarlierFunctorChanged) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  Probe a("a"), b("b");
  // The functor gets the set by reference, so a change by a carries over to b, which comes later
  // by name: a is called with {1}, b with {1, 40}.
  a.action = [](KelEventSet& bits) { bits.set(40); };
  observer->add_functor(L"a", a.functor());
  observer->add_functor(L"b", b.functor());
  feed(robot, bitsOf({1}));
  KelObserverList::apply_changes(list);
  ASSERT_EQ(b.seen.size(), 1u);
  EXPECT_EQ(b.seen[0], bitsOf({1, 40}));
}

TEST_F(Observer, EnableStateDecidesListingAndCalls) {
  // Among the states tried, being listed asks for one other than 0 and being called for exactly 1.
  // So 2 and -7 enter the lane but call no functor, and 0 does neither.
  struct Case {
    int state;
    bool listed;
    bool called;
  };
  for (const Case& c :
       {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}, Case{-7, true, false}}) {
    SCOPED_TRACE(c.state);
    const EntityHandle robot = entity(L"Robot");
    const ObserverHandle observer = TestObserver::on(robot);
    Probe probe("p");
    observer->add_functor(L"p", probe.functor());
    observer->set_enable_state(static_cast<KelObserverBase::EnableState>(c.state));
    EXPECT_EQ(observer->get_enable_state(), c.state);

    feed(robot, bitsOf({4}));
    EXPECT_EQ(observer->getEventSet(), bitsOf({4})) << "bits collect in every state";
    EXPECT_EQ(list->in_observerlist(observer), c.listed ? 1 : 0);
    // Applied directly and not through the list, because in state 0 the observer is not in it. The
    // pass takes the bits whether or not it calls the functor, so states 0, 2 and -7 also end with
    // an empty set.
    observer->apply_changes();
    EXPECT_EQ(probe.seen.size(), c.called ? 1u : 0u);
    EXPECT_TRUE(observer->getEventSet().none());
    list->clear_observerlist(0);
  }
}

TEST_F(Observer, BaseMaskAsksForNothing) {
  // TestObserver overrides mask to return its bits, which start as all ones. This class goes back
  // to the base version: although the functor is there to subscribe the observer, bits 1 to 3 are
  // not collected and it does not enter the list.
  struct BaseMaskObserver : TestObserver {
    using TestObserver::TestObserver;
    KelEventSet mask(KelSharedHandle<KelNotificationAgent> agent) override {
      return KelObserverBase::mask(agent);
    }
  };
  const EntityHandle robot = entity(L"Robot");
  const KelSharedHandle<BaseMaskObserver> observer(
      new BaseMaskObserver(robot, KelBasicEntity::FirstLifeCycle));
  observer->bindExtension(robot);
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1, 2, 3}));
  EXPECT_TRUE(observer->getEventSet().none());
  EXPECT_EQ(list->in_observerlist(observer), 0);
}

TEST_F(Observer, FunctorsThatChangeTheTableOrTheObserverDuringAPass) {
  // What the first functor (named "a") does; "b" runs afterwards unless it is gone or off.
  struct Case {
    const char* what;
    std::function<void(TestObserver&, Probe& late)> act;
    bool bCalled;
    bool lateCalled;
  };
  // Before each call the pass respects the table as it now stands: b is left out once removed or
  // disabled, and still called when a removes itself. A functor added meanwhile is not called in
  // the running pass, even though c sorts after b.
  const std::vector<Case> cases = {
      {"removes b", [](TestObserver& o, Probe&) { o.remove_functor(L"b"); }, false, false},
      {"disables b", [](TestObserver& o, Probe&) { o.enable_functor(L"b", false); }, false, false},
      {"removes all", [](TestObserver& o, Probe&) { o.remove_functors(); }, false, false},
      {"adds c", [](TestObserver& o, Probe& late) { o.add_functor(L"c", late.functor()); }, true,
       false},
      {"removes itself", [](TestObserver& o, Probe&) { o.remove_functor(L"a"); }, true, false},
      {"destroys the observer",
       [](TestObserver& o, Probe&) {
         // destroy empties the handle it is given, so it gets one of its own made from the
         // reference. The handle in the loop below still holds the orphaned object while the pass
         // returns through it.
         KelSharedHandle<TestObserver> self(&o);
         TestObserver::destroy(self);
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EntityHandle robot = entity(L"Robot");
    const ObserverHandle observer = TestObserver::on(robot);
    Probe a("a"), b("b"), late("c");
    a.action = [&](KelEventSet&) { c.act(*observer, late); };
    observer->add_functor(L"a", a.functor());
    observer->add_functor(L"b", b.functor());
    feed(robot, bitsOf({1}));
    KelObserverList::apply_changes(list);
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), c.bCalled ? 1u : 0u);
    EXPECT_EQ(late.seen.size(), c.lateCalled ? 1u : 0u);
  }
}

TEST_F(Observer, BitsArrivingWhileItsFunctorsRunWaitForTheNextPass) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  Probe probe("p");
  probe.action = [&](KelEventSet&) {
    // Feeds in the first call only; otherwise each pass would make the observer wait again and the
    // set would not run empty.
    if (probe.seen.size() == 1) feed(robot, bitsOf({7}));
  };
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));

  // The pass took {1} out of the observer before calling the functor, so bit 7 falls into an empty
  // set and the result is {7}, not {1, 7}. The observer enters the lane again, but the running
  // pass does not come back to it.
  KelObserverList::apply_changes(list);
  EXPECT_EQ(observer->getEventSet(), bitsOf({7}));
  EXPECT_EQ(list->in_observerlist(observer), 1);
  KelObserverList::apply_changes(list);
  ASSERT_EQ(probe.seen.size(), 2u);
  EXPECT_EQ(probe.seen[1], bitsOf({7}));
}

TEST_F(Observer, CumulativeBitsAreKeptOnlyByObserversThatCollectThem) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle plain = TestObserver::on(robot);
  const KelSharedHandle<CumulativeObserver> cumulative = CumulativeObserver::on(robot);
  Probe p("p"), q("q");
  plain->add_functor(L"p", p.functor());
  cumulative->add_functor(L"q", q.functor());
  feed(robot, bitsOf({2, 3}));
  KelObserverList::apply_changes(list);
  EXPECT_FALSE(plain->is_flushable());
  EXPECT_TRUE(cumulative->is_flushable());

  // The pass above cleared the ordinary bits of both observers. Only the one whose apply_event
  // accepts cumulative bits still has {2, 3} to bring back, and so enters the list again.
  plain->observe_cumulative_events();
  cumulative->observe_cumulative_events();
  EXPECT_TRUE(plain->getEventSet().none());
  EXPECT_EQ(list->in_observerlist(plain), 0);
  EXPECT_EQ(cumulative->getEventSet(), bitsOf({2, 3}));
  EXPECT_EQ(list->in_observerlist(cumulative), 1);

  cumulative->reset_cumulative_events();
  EXPECT_FALSE(cumulative->is_flushable());
}

TEST_F(Observer, BindingAnObserverThatHasFunctorsSubscribesItOnce) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer(new TestObserver(robot, KelBasicEntity::FirstLifeCycle));
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  // The constructor already names robot as the agent and the functor is there before the binding,
  // so both steps could subscribe. One remove_functors has to undo it all: with a second
  // subscription left over, subscribed() would still be true.
  EXPECT_NO_THROW(observer->bindExtension(robot));
  feed(robot, bitsOf({1}));
  EXPECT_EQ(list->in_observerlist(observer), 1);
  observer->remove_functors();
  EXPECT_FALSE(subscribed(observer, robot));
}

TEST_F(Observer, EntersTheListOfTheWorldItsEntityIsInNow) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));
  KelObserverList::apply_changes(list);

  KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  KelSharedHandle<KelObserverList> otherList = KelObserverList::create(other);
  world->removeEntity(robot);
  other->addEntity(robot);
  // The observer has already entered the list of World once, so a list remembered from then would
  // be the wrong one: this feed has to enter the list of Other.
  feed(robot, bitsOf({2}));
  EXPECT_EQ(list->in_observerlist(observer), 0);
  EXPECT_EQ(otherList->in_observerlist(observer), 1);

  // Without a world, and in a world without a list, it enters nothing and is asked again later.
  other->removeEntity(robot);
  feed(robot, bitsOf({3}));
  world->addEntity(robot);
  KelObserverList::destroy(list);
  feed(robot, bitsOf({4}));
  list = KelObserverList::create(world);
  feed(robot, bitsOf({5}));
  EXPECT_EQ(list->in_observerlist(observer), 1);
  KelBasicWorld::destroy(other);
}

TEST_F(Observer, ALifecycleOutsideTheLanesIsRefused) {
  const EntityHandle robot = entity(L"Robot");
  for (const int lifecycle : {-1, 3}) {
    try {
      // The constructor is expected to throw, so the failure after it is reached only if the lane
      // was accepted. EXPECT_THROW would not do here, because the category and text of the
      // exception are checked too.
      TestObserver refused(robot, static_cast<KelBasicEntity::LifeCycle>(lifecycle));
      ADD_FAILURE() << "an observer was made in lane " << lifecycle;
    } catch (const KelEAssertion& e) {
      EXPECT_EQ(e.getCategory(), "Software");
      EXPECT_EQ(e.getText(), "Invalid observer lifecycle");
    }
  }
  for (const auto lifecycle : {KelBasicEntity::FirstLifeCycle, KelBasicEntity::ThirdLifeCycle}) {
    EXPECT_EQ(TestObserver::on(robot, lifecycle)->get_lifecycle(), lifecycle);
  }
}

TEST_F(Observer, OrphaningLeavesTheListAndTheAgent) {
  const EntityHandle robot = entity(L"Robot");
  ObserverHandle observer = TestObserver::on(robot);
  // A second handle to the same object: destroy empties the one it is given, and the checks on the
  // orphan go through this one.
  const ObserverHandle kept = observer;
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));
  ASSERT_EQ(list->in_observerlist(kept), 1);

  TestObserver::destroy(observer);
  EXPECT_TRUE(observer.isNull());
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_EQ(list->in_observerlist(kept), 0);
  EXPECT_FALSE(kept->has_functors());
  EXPECT_FALSE(subscribed(kept, robot));
  EXPECT_TRUE(kept->getExtendible().isNull());
  kept->observe_cumulative_events();
  kept->apply_changes();
  EXPECT_TRUE(probe.seen.empty());

  // Destroying the entity orphans its observers.
  const ObserverHandle second = TestObserver::on(robot);
  second->add_functor(L"p", probe.functor());
  feed(robot, bitsOf({1}));
  world->destroyEntity(robot);
  EXPECT_TRUE(second->isOrphaned());
  EXPECT_EQ(list->in_observerlist(second), 0);
}

TEST_F(Observer, AnObserverOfNoAgentOrOfNoEntityCollectsButEntersNothing) {
  const ObserverHandle unbound(new TestObserver());
  Probe probe("p");
  unbound->add_functor(L"p", probe.functor());
  // Called directly, as there is no agent to deliver the bits. With no owner there is no world and
  // no list to enter; the bits stay in the observer until apply_changes is called on it.
  unbound->on_event(KelSharedConstPointer<KelNotificationAgent>(), bitsOf({3}));
  EXPECT_EQ(unbound->getEventSet(), bitsOf({3}));
  unbound->apply_changes();
  EXPECT_EQ(probe.seen.size(), 1u);
  unbound->on_notification(KelSharedConstPointer<KelNotificationAgent>(), nullptr);

  // An owner that is not an entity: the bits are collected, then the world cannot be found.
  struct PlainOwner : KelExtendibleObject {};
  const KelSharedHandle<KelExtendibleObject> owner(new PlainOwner());
  ObserverHandle foreign(new TestObserver(owner, KelBasicEntity::FirstLifeCycle));
  foreign->bindExtension(owner);
  foreign->add_functor(L"p", probe.functor());
  owner->postEvent(1);
  // Delivery first stores bit 1 and then looks for the world through the owner, where the cast to
  // an entity fails. The exception passes through notifySubscribers to the caller, and the stored
  // bit stays.
  EXPECT_THROW(owner->notifySubscribers(), KelEInvalidCast);
  EXPECT_EQ(foreign->getEventSet(), bitsOf({1}));
  TestObserver::destroy(foreign);
}

TEST_F(Observer, ACopyKeepsTheFunctorsAndStateButNoBits) {
  const EntityHandle robot = entity(L"Robot");
  const EntityHandle twin = entity(L"Twin");
  const ObserverHandle observer = TestObserver::on(robot, KelBasicEntity::SecondLifeCycle);
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  observer->enable_functor(L"p", false);
  observer->set_enable_state(static_cast<KelObserverBase::EnableState>(2));
  feed(robot, bitsOf({1}));

  // The observer was given robot as its agent when it was made, so the copy keeps robot even
  // though it is bound to twin. Functors, their enabled flags, the state 2 and the lane are
  // copied; the collected bit 1 is not.
  const ObserverHandle copy = TestObserver::clone(observer, KelCopyObject, twin);
  EXPECT_EQ(copy->getExtendible(), twin);
  EXPECT_TRUE(copy->has_functor(L"p"));
  EXPECT_FALSE(copy->functor_enabled(L"p"));
  EXPECT_EQ(copy->get_enable_state(), 2);
  EXPECT_EQ(copy->get_lifecycle(), KelBasicEntity::SecondLifeCycle);
  EXPECT_TRUE(copy->getEventSet().none());
  feed(robot, bitsOf({6}));
  EXPECT_EQ(copy->getEventSet(), bitsOf({6})) << "the copy watches the same agent";
}

TEST_F(Observer, OneMadeByCreateWatchesItsOwnerAndACopyItsNewOwner) {
  const EntityHandle robot = entity(L"Robot");
  const EntityHandle twin = entity(L"Twin");
  // create is given an owner only, so the observer follows what it is bound to. Unlike the copy of
  // an observer made with an explicit agent, the copy below subscribes to twin and not to robot.
  ObserverHandle observer = TestObserver::create(robot);
  Probe probe("p");
  observer->add_functor(L"p", probe.functor());
  EXPECT_TRUE(subscribed(observer, robot));
  feed(robot, bitsOf({3}));
  KelObserverList::apply_changes(list);
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_EQ(probe.agent, robot);

  ObserverHandle copy = TestObserver::clone(observer, KelCopyObject, twin);
  EXPECT_TRUE(subscribed(copy, twin));
  EXPECT_FALSE(subscribed(copy, robot));
  feed(twin, bitsOf({4}));
  EXPECT_EQ(copy->getEventSet(), bitsOf({4}));
  EXPECT_TRUE(observer->getEventSet().none());

  // Orphaned, it unsubscribes and lets its owner go (the leak checker sees a cycle left
  // behind).
  KelObserverBase* const orphan = observer.get();
  TestObserver::destroy(observer);
  // destroy has emptied the handle, so the address saved before it builds the functor to look for.
  // Use that pointer for comparison only, since the object may be gone by now.
  EXPECT_FALSE(robot->hasSubscriber(KelSubscriberFunctor(orphan, &KelObserverBase::on_event)));
  TestObserver::destroy(copy);
}

TEST_F(Observer, TakesLambdasAsFunctorsRemovedByName) {
  const EntityHandle robot = entity(L"Robot");
  const ObserverHandle observer = TestObserver::on(robot);
  std::vector<std::string> log;
  observer->add_functor(L"b", [&log](KelEventSet& bits, KelSharedHandle<KelNotificationAgent>) {
    log.push_back("lambda " + std::to_string(bits.count()));
  });
  Probe probe("probe", &log);
  observer->add_functor(L"a", probe.functor());
  feed(robot, bitsOf({3, 4}));
  KelObserverList::apply_changes(list);
  EXPECT_EQ(log, (std::vector<std::string>{"probe", "lambda 2"}));

  // Removing by functor never takes a callable's entry, even for the empty functor.
  observer->remove_functor(KelObserverFunctor());
  EXPECT_TRUE(observer->has_functor(L"b"));
  EXPECT_THROW(observer->add_functor(L"c", KelObserverFunction()), KelEInvalidArgument);
  EXPECT_FALSE(observer->has_functor(L"c"));
  observer->remove_functor(L"a");
  // A callable counts for the subscription like an ordinary functor: the subscription ends once b,
  // the last entry, is gone.
  observer->remove_functor(L"b");
  EXPECT_FALSE(subscribed(observer, robot));
}

// Notifications dispatched on the observed entity reach the world's notification list.
class ObserverForwarding : public ObserverScene {
 protected:
  // The base scene has to come first, because the notification list is made for its world. The
  // observer gets no functor: notifications are handed on without one, unlike events, which need a
  // functor for the subscription.
  void SetUp() override {
    ObserverScene::SetUp();
    notifications = KelNotificationList::create(world);
    robot = entity(L"Robot");
    observer = TestObserver::on(robot);
  }
  void TearDown() override {
    KelNotificationList::destroy(notifications);
    ObserverScene::TearDown();
  }
  void dispatch(const KelNotificationBase& notification) {
    const EntityHandle locked(robot, KelWriteLock);
    locked->postNotification(notification);
    locked->dispatchNotifications();
  }
  std::vector<std::string> queued() {
    KelNotificationMap map;
    notifications->getNotifMap(map, 0);
    std::vector<std::string> classes;
    for (const auto& entry : map) {
      EXPECT_EQ(entry.first, robot);
      classes.push_back(entry.second->getClassName());
    }
    return classes;
  }

  KelSharedHandle<KelNotificationList> notifications;
  EntityHandle robot;
  ObserverHandle observer;
};

TEST_F(ObserverForwarding, KeepsTheFirstNotificationPerClassBeforeTheDispatchReturns) {
  NotifyVisChanging hidden(KelBasicEntity3D::Hidden);
  dispatch(hidden);
  dispatch(NotifyVisChanging(KelBasicEntity3D::Transparent));
  // Another class gets an entry of its own. The argument is a temporary destroyed at the end of
  // the statement, so the entry that queued() reads afterwards must not depend on the caller's
  // object.
  dispatch(NotifyColTranspChanging());
  EXPECT_EQ(queued(), (std::vector<std::string>{"NotifyVisChanging", "NotifyColTranspChanging"}));
  KelNotificationMap map;
  notifications->getNotifMap(NotifyVisChanging::ClassInfo(), map, 1, 0);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(static_cast<NotifyVisChanging*>(map.begin()->second)->visibilityMode,
            KelBasicEntity3D::Hidden);
}

TEST_F(ObserverForwarding, HandsNothingOnWhileDisabledOrWithoutAList) {
  observer->set_enable_state(KelObserverBase::Disabled);
  dispatch(NotifyVisChanging());
  EXPECT_TRUE(queued().empty());
  observer->set_enable_state(KelObserverBase::Enabled);
  observer->on_notification(robot, nullptr);
  EXPECT_TRUE(queued().empty());
  const NotifyVisChanging shown;
  observer->on_notification(KelSharedConstPointer<KelNotificationAgent>(), &shown);
  EXPECT_TRUE(queued().empty()) << "no agent, nothing to key an entry by";

  // With no list in the world the dispatch queues nothing and does not throw. The new list then
  // goes into the same handle, which queued() and TearDown use.
  KelNotificationList::destroy(notifications);
  EXPECT_NO_THROW(dispatch(NotifyVisChanging()));
  notifications = KelNotificationList::create(world);
  TestObserver::destroy(observer);
  dispatch(NotifyVisChanging());
  EXPECT_TRUE(queued().empty()) << "an orphaned observer receives nothing";
}

TEST_F(ObserverForwarding, HandsOnToTheListOfTheWorldItsEntityIsInNow) {
  dispatch(NotifyVisChanging());
  KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  KelSharedHandle<KelNotificationList> otherList = KelNotificationList::create(other);
  world->removeEntity(robot);
  other->addEntity(robot);
  // The list is found by the entity's present world: this notification lands in otherList alone,
  // while the earlier one stays queued in the first list and does not move along.
  dispatch(NotifyColTranspChanging());
  KelNotificationMap map;
  otherList->getNotifMap(map, 0);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->second->getClassName(), "NotifyColTranspChanging");
  EXPECT_EQ(queued(), std::vector<std::string>{"NotifyVisChanging"});

  // Back home, where the list was replaced meanwhile: the new one gets it.
  other->removeEntity(robot);
  world->addEntity(robot);
  KelNotificationList::destroy(notifications);
  notifications = KelNotificationList::create(world);
  dispatch(NotifyHighlightChanging());
  EXPECT_EQ(queued(), std::vector<std::string>{"NotifyHighlightChanging"});
  KelNotificationList::destroy(otherList);
  KelBasicWorld::destroy(other);
}

TEST_F(ObserverForwarding, AnObserverOfAnotherAgentHandsOnToItsOwnersWorld) {
  const EntityHandle watched = entity(L"Watched");
  const EntityHandle owner = entity(L"Owner");
  ObserverHandle watcher(new TestObserver(watched, KelBasicEntity::FirstLifeCycle));
  watcher->bindExtension(owner);
  const EntityHandle locked(watched, KelWriteLock);
  locked->postAndDispatch(NotifyVisChanging());
  KelNotificationMap map;
  notifications->getNotifMap(map, 0);
  ASSERT_EQ(map.size(), 1u);
  // The entry is keyed by the agent that sent the notification, not by the owner the observer is
  // bound to. The fixture's own observer watches robot and adds nothing, so the size of 1 counts
  // the watcher alone.
  EXPECT_EQ(map.begin()->first, watched);
  TestObserver::destroy(watcher);
}

}  // namespace
