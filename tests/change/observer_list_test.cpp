// The observer list: lanes in order of last entry, passes lane by lane (observers made to wait
// during a pass), listing and removing, the class forms, in_list, clearing, the count of running
// passes and what a functor's exception leaves, copies and empty handles.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "KelBasicFrame3D.h"
#include "observer_fixture.h"

namespace {

using ObserverHandle = KelSharedHandle<TestObserver>;
using EntityHandle = KelSharedHandle<KelBasicEntity>;
using LifeCycle = KelBasicEntity::LifeCycle;

// Observers of their own entities, each logging its name into one log when applied.
class ObserverList : public ObserverScene {
 protected:
  // The probe sits on the heap because its functor carries the probe's raw address. Moving a
  // Watched into the map moves the pointer but not the probe, so the functor already given to the
  // observer stays valid.
  struct Watched {
    EntityHandle entity;
    ObserverHandle observer;
    std::unique_ptr<Probe> probe;
  };
  // The reference returned points into a std::map, so later calls with other names leave it valid.
  // Use a new name each time: a repeated one overwrites the entry and frees the probe that the
  // earlier observer's functor points to.
  Watched& watch(const std::string& name, LifeCycle lifecycle = KelBasicEntity::FirstLifeCycle) {
    const std::wstring wide(name.begin(), name.end());
    Watched watched{entity(wide), nullptr, std::make_unique<Probe>(name, &log)};
    watched.observer = TestObserver::on(watched.entity, lifecycle);
    watched.observer->add_functor(L"log", watched.probe->functor());
    watchedByName[name] = std::move(watched);
    return watchedByName[name];
  }
  // Hides the free feed() inside the fixture, which is why tests with an entity in hand write
  // ::feed. Going through at() makes a misspelt name throw std::out_of_range instead of adding an
  // empty entry.
  void feed(const std::string& name) { ::feed(watchedByName.at(name).entity, bitsOf({1})); }
  // Turns observers back into names, in the order of the list given. An observer that watch() did
  // not make, such as a CumulativeObserver, adds nothing to the result, so its presence has to be
  // checked with in_observerlist.
  std::vector<std::string> names(const KelSharedList<KelObserverBase>& observers) {
    std::vector<std::string> result;
    for (const auto& observer : observers) {
      for (const auto& [name, watched] : watchedByName) {
        if (watched.observer == observer) result.push_back(name);
      }
    }
    return result;
  }

  std::vector<std::string> log;
  std::map<std::string, Watched> watchedByName;
};

// A second feed of a waiting observer moves it to the end instead of listing it twice: b, a, c
// becomes a, c, b. Both feeds of b end in one call, so b is logged once.
TEST_F(ObserverList, AppliesALaneInTheOrderOfLastEntry) {
  for (const char* name : {"a", "b", "c"}) watch(name);
  for (const char* name : {"b", "a", "c"}) feed(name);
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"b", "a", "c"}));
  feed("b");
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"a", "c", "b"}));

  KelObserverList::apply_changes(list);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_TRUE(waiting().empty());
}

// One call runs first, which feeds third, then second, then third in the lane it still has to
// reach. What third feeds lands in a lane already done, so first waits for the next call.
TEST_F(ObserverList, AppliesTheLanesInTurnAndLaterLanesInTheSameCall) {
  watch("first", KelBasicEntity::FirstLifeCycle);
  watch("second", KelBasicEntity::SecondLifeCycle);
  watch("third", KelBasicEntity::ThirdLifeCycle);
  // The first lane's functor makes the third wait, the third's makes the first wait again.
  watchedByName["first"].probe->action = [&](KelEventSet&) {
    // The probe records the bits before it runs its action, so the size is 1 in the first call.
    // Without this condition the second pass would feed third again and the last expected log
    // would gain another entry.
    if (watchedByName["first"].probe->seen.size() == 1) feed("third");
  };
  watchedByName["third"].probe->action = [&](KelEventSet&) { feed("first"); };
  for (const char* name : {"second", "first"}) feed(name);

  KelObserverList::apply_changes(list);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(names(waiting(KelBasicEntity::FirstLifeCycle)), std::vector<std::string>{"first"});
  EXPECT_TRUE(waiting(KelBasicEntity::ThirdLifeCycle).empty())
      << "the third lane is applied once per call";
  KelObserverList::apply_changes(list);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third", "first"}));
}

TEST_F(ObserverList, GetListTakesOutOnlyWhatItIsAskedFor) {
  for (const char* name : {"a", "b"}) watch(name);
  const EntityHandle robot = entity(L"Robot");
  const KelSharedHandle<CumulativeObserver> derived = CumulativeObserver::on(robot);
  Probe probe("derived", &log);
  derived->add_functor(L"p", probe.functor());
  feed("a");
  ::feed(robot, bitsOf({1}));
  feed("b");

  // The output starts with derived already in it, so a size of 1 afterwards shows that the list is
  // replaced and not appended to. The 0 after the lane leaves the observer waiting.
  KelSharedList<KelObserverBase> out{derived};
  list->getList(CumulativeObserver::ClassInfo(), out, KelBasicEntity::FirstLifeCycle, 0, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.front(), derived);
  list->getList(out, KelBasicEntity::SecondLifeCycle, 1, 0);
  EXPECT_TRUE(out.empty()) << "the output is replaced";

  // With 1 after the lane, what is listed is also taken out, but only for the class asked for:
  // derived goes, while a and b still wait.
  list->getList(CumulativeObserver::ClassInfo(), out, KelBasicEntity::FirstLifeCycle, 1, 0);
  EXPECT_EQ(list->in_observerlist(derived), 0);
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"a", "b"}));
  KelObserverList::apply_changes(list, TestObserver::ClassInfo());
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

  list->getList(out, KelBasicEntity::FirstLifeCycle, 1, 0);
  EXPECT_TRUE(out.empty());
  for (const int lane : {-1, 3}) {
    out.assign(1, derived);
    EXPECT_THROW(list->getList(out, static_cast<LifeCycle>(lane), 1, 0), KelEInvalidArgument);
    EXPECT_EQ(out.size(), 1u) << "a refused lane changes nothing";
  }
}

TEST_F(ObserverList, ClassPassesSkipOrphanedObserversOthersOnlyClearThem) {
  Watched& a = watch("a");
  Watched& b = watch("b");
  feed("a");
  feed("b");
  // An orphaned observer still in the lane: one the pass cannot reach through its owner.
  const ObserverHandle orphan = a.observer;
  // Orphaning takes the observer out of the list and off its agent. The next two steps therefore
  // enter it by hand and give it bit 1 directly, since no feed would reach it.
  orphan->orphanObject();
  list->add_to_observerlist(orphan.get());
  orphan->on_event(KelSharedConstPointer<KelNotificationAgent>(), bitsOf({1}));
  ASSERT_EQ(list->in_observerlist(orphan.get()), 1);

  KelObserverList::apply_changes(list, TestObserver::ClassInfo());
  EXPECT_EQ(log, std::vector<std::string>{"b"});
  EXPECT_EQ(orphan->getEventSet(), bitsOf({1})) << "skipped, not applied";
  EXPECT_EQ(list->in_observerlist(orphan), 0) << "but taken out";

  list->add_to_observerlist(orphan);
  // A pass without a class does reach the orphan and clears its bits. No call follows, because its
  // functors went when it was orphaned.
  KelObserverList::apply_changes(list);
  EXPECT_TRUE(orphan->getEventSet().none());
  EXPECT_EQ(log, std::vector<std::string>{"b"});
  EXPECT_EQ(b.probe->seen.size(), 1u);
}

TEST_F(ObserverList, InListAsksForAnObserverOrForAnyObserverOfAnEntity) {
  const KelSharedHandle<KelBasicFrame3D> node = KelBasicFrame3D::create(L"Node");
  world->addEntity(node);
  // quiet gets no functor and so is not subscribed: the feed below reaches busy alone. One entity
  // then has a waiting and an idle observer, which tells the two forms of in_list apart.
  const ObserverHandle quiet = TestObserver::on(node);
  const ObserverHandle busy = TestObserver::on(node);
  Probe probe("p");
  busy->add_functor(L"p", probe.functor());
  EXPECT_EQ(KelObserverList::in_list(list, node), 0);
  EXPECT_EQ(KelObserverList::in_list(list, quiet), 0);

  ::feed(node, bitsOf({1}));
  EXPECT_EQ(KelObserverList::in_list(list, node), 1);
  EXPECT_EQ(KelObserverList::in_list(list, busy), 1);
  EXPECT_EQ(KelObserverList::in_list(list, quiet), 0);
  EXPECT_EQ(KelObserverList::in_list(KelSharedHandle<KelObserverList>(), busy), 0);
  EXPECT_EQ(KelObserverList::in_list(KelSharedHandle<KelObserverList>(), node), 0);
  EXPECT_EQ(KelObserverList::in_list(list, KelSharedHandle<KelBasicEntity3D>()), 0);
  EXPECT_EQ(KelObserverList::in_list(list, ObserverHandle()), 0);

  list->remove_from_observerlist(busy.get());
  EXPECT_EQ(KelObserverList::in_list(list, node), 0);
}

TEST_F(ObserverList, ClearingAllOrOnlyObserversWithCumulativeBits) {
  watch("plain");
  const EntityHandle robot = entity(L"Robot");
  const KelSharedHandle<CumulativeObserver> cumulative = CumulativeObserver::on(robot);
  Probe probe("cumulative", &log);
  cumulative->add_functor(L"p", probe.functor());
  feed("plain");
  ::feed(robot, bitsOf({1}));

  // With 1, observers that hold cumulative bits leave the lane and lose those bits, while plain
  // stays. With 0, further down, both leave but the cumulative bits survive.
  list->clear_observerlist(1);
  EXPECT_EQ(list->in_observerlist(cumulative), 0);
  EXPECT_FALSE(cumulative->is_flushable());
  EXPECT_EQ(names(waiting()), std::vector<std::string>{"plain"});

  ::feed(robot, bitsOf({1}));
  list->clear_observerlist(0);
  EXPECT_TRUE(waiting().empty());
  EXPECT_TRUE(cumulative->is_flushable()) << "a full clear leaves the cumulative bits";
  KelObserverList::apply_changes(list);
  EXPECT_TRUE(log.empty());
}

TEST_F(ObserverList, ApplyingChangesIsNonZeroOnlyWhileAPassApplies) {
  Watched& a = watch("a");
  unsigned char inside = 0;
  a.probe->action = [&](KelEventSet&) { inside = KelObserverList::applying_changes(); };
  feed("a");
  EXPECT_EQ(KelObserverList::applying_changes(), 0);
  KelObserverList::apply_changes(list);
  EXPECT_NE(inside, 0);
  EXPECT_EQ(KelObserverList::applying_changes(), 0);
}

TEST_F(ObserverList, ApplyingChangesStaysNonZeroHundredsOfPassesDeep) {
  // Each call enters the observer again and runs a nested pass, 300 passes deep.
  Watched& a = watch("a");
  std::vector<unsigned char> depths;
  a.probe->action = [&](KelEventSet&) {
    depths.push_back(KelObserverList::applying_changes());
    // 300 is more than the 255 an unsigned char can hold: a count of passes simply cut to that
    // type would read 0 at depth 256, as if no pass ran. The innermost call returns here without
    // feeding, which ends the recursion.
    if (depths.size() == 300) return;
    feed("a");
    KelObserverList::apply_changes(list);
  };
  feed("a");
  KelObserverList::apply_changes(list);
  ASSERT_EQ(depths.size(), 300u);
  for (const unsigned char depth : depths) EXPECT_NE(depth, 0);
  EXPECT_EQ(KelObserverList::applying_changes(), 0);
}

TEST_F(ObserverList, AFailingFunctorPutsTheObserversNotYetAppliedBack) {
  for (const char* name : {"a", "failing", "b", "c", "later"}) watch(name);
  watch("second", KelBasicEntity::SecondLifeCycle);
  watchedByName["failing"].probe->action = [&](KelEventSet&) {
    feed("later");
    feed("c");
    throw std::runtime_error("functor failed");
  };
  for (const char* name : {"a", "failing", "b", "c", "second"}) feed(name);

  EXPECT_THROW(KelObserverList::apply_changes(list), std::runtime_error);
  EXPECT_EQ(KelObserverList::applying_changes(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "failing"}));
  // Observers not yet reached go back ahead of those that entered during the pass. The functor fed
  // later and then c, but c was still pending, so it is listed once, at its earlier place: b, c,
  // then later. The failing observer had its call and does not return.
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"b", "c", "later"}));
  EXPECT_EQ(names(waiting(KelBasicEntity::SecondLifeCycle)), std::vector<std::string>{"second"});

  watchedByName["failing"].probe->action = nullptr;
  KelObserverList::apply_changes(list);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "failing", "b", "c", "later", "second"}));
}

TEST_F(ObserverList, ACopyStartsEmptyAndTheSourceKeepsItsObservers) {
  watch("a");
  feed("a");
  const EntityHandle other = entity(L"Other");
  const KelSharedHandle<KelObserverList> copy = KelObserverList::clone(list, KelCopyMembers, other);
  KelSharedList<KelObserverBase> out;
  copy->getList(out, KelBasicEntity::FirstLifeCycle, 0, 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(copy->getExtendible(), other);
  EXPECT_EQ(names(waiting()), std::vector<std::string>{"a"});
}

// An observer waiting in two lists at once is found in each, whichever it entered last.
TEST_F(ObserverList, AnObserverWaitingInTwoListsIsFoundInEach) {
  const ObserverHandle a = watch("a").observer;
  const ObserverHandle b = watch("b").observer;
  const KelSharedHandle<KelObserverList> copy =
      KelObserverList::clone(list, KelCopyObject, entity(L"Other"));
  // After these five entries both lists hold b, a: entering one list again moves the observer
  // there and leaves its place in the other alone.
  list->add_to_observerlist(a);
  copy->add_to_observerlist(b);
  copy->add_to_observerlist(a);
  list->add_to_observerlist(b);
  list->add_to_observerlist(a);  // moves to the end; found in the list it entered earlier too
  EXPECT_EQ(names(waiting()), (std::vector<std::string>{"b", "a"}));
  copy->remove_from_observerlist(a);
  EXPECT_EQ(copy->in_observerlist(a), 0);
  EXPECT_EQ(list->in_observerlist(a), 1);
  EXPECT_EQ(copy->in_observerlist(b), 1);
  list->remove_from_observerlist(b);
  EXPECT_EQ(copy->in_observerlist(b), 1);
  KelSharedList<KelObserverBase> out;
  copy->getList(out, KelBasicEntity::FirstLifeCycle, 1, 0);
  EXPECT_EQ(names(out), std::vector<std::string>{"b"});
  EXPECT_EQ(names(waiting()), std::vector<std::string>{"a"});
}

// Many entries and departures leave the lane in the order of last entry.
TEST_F(ObserverList, ALaneEnteredAndLeftManyTimesKeepsItsOrder) {
  std::vector<ObserverHandle> observers;
  for (int i = 0; i < 40; ++i) observers.push_back(watch("o" + std::to_string(i)).observer);
  for (int round = 0; round < 5; ++round) {
    for (const ObserverHandle& observer : observers) list->add_to_observerlist(observer);
  }
  for (std::size_t i = 0; i < observers.size(); i += 2)
    list->remove_from_observerlist(observers[i]);
  // The rounds above end with o0 to o39 in order, and removing the even ones leaves o1, o3 up to
  // o39. Entering o1 to o9 again moves those five behind the rest, so 20 names are expected: the
  // odd ones from o11 to o39, then o1 to o9.
  for (std::size_t i = 1; i < 10; i += 2) list->add_to_observerlist(observers[i]);
  std::vector<std::string> expected;
  for (std::size_t i = 11; i < observers.size(); i += 2)
    expected.push_back("o" + std::to_string(i));
  for (std::size_t i = 1; i < 10; i += 2) expected.push_back("o" + std::to_string(i));
  EXPECT_EQ(names(waiting()), expected);
}

TEST_F(ObserverList, EmptyHandlesAndNullPointersDoNothing) {
  const KelSharedHandle<KelObserverList> none;
  EXPECT_NO_THROW(KelObserverList::apply_changes(none));
  EXPECT_NO_THROW(KelObserverList::apply_changes(none, 1));
  EXPECT_NO_THROW(KelObserverList::apply_changes(none, TestObserver::ClassInfo()));
  EXPECT_NO_THROW(KelObserverList::apply_changes(none, TestObserver::ClassInfo(), 1));
  list->add_to_observerlist(ObserverHandle());
  // The cast picks the overload for a plain pointer; a bare nullptr would also convert to a
  // handle.
  list->add_to_observerlist(static_cast<KelObserverBase*>(nullptr));
  list->remove_from_observerlist(ObserverHandle());
  list->remove_from_observerlist(static_cast<KelObserverBase*>(nullptr));
  EXPECT_EQ(list->in_observerlist(static_cast<KelObserverBase*>(nullptr)), 0);
  EXPECT_TRUE(waiting().empty());
}

}  // namespace
