// The notification list: analytic mode while it is bound, one list per world, the queue per agent
// and class with the unique flag, after-change notifications handed to the record, queue-time
// identifiers, poster threads, caller's maps, the apply_changes forms and what they survive, the
// suspension count, orphaning and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KelMoxModelIDs.h"
#include "KelNotificationList.h"
#include "KelWorldRecordExt.h"
#include "NotifyColTranspChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"
#include "list_feeder.h"
#include "spatial_fixture.h"

// A notification that logs its application and may run a step of the test meanwhile.
class Probe : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(Probe)

 public:
  Probe() = default;
  // `log` may be null for probes that are merely queued or counted. The vector it points to
  // belongs to the test and must outlive the entry's application.
  Probe(int id, std::vector<int>* log, std::function<void()> during = {})
      : id(id), log(log), during(std::move(during)) {}
  // The list queues a copy of what it is given, so the id, the log pointer and the callback all
  // have to travel with it. That is what lets the tests pass temporaries.
  Probe(const Probe& other, CopyMode) : Probe(other) {}
  Probe(const Probe&) = default;

  void apply(KelSharedHandle<KelExtendibleObject>) override {
    // The id is logged before the callback runs, so an application that throws or starts another
    // pass has already left its mark in the log.
    if (log != nullptr) log->push_back(id);
    if (during) during();
  }

  int id = 0;
  std::vector<int>* log = nullptr;
  std::function<void()> during;
};
KEL_DEFINE_CLASS_INFO(Probe, KelNotificationBase);

namespace {

using ListHandle = KelSharedHandle<KelNotificationList>;
using AgentHandle = KelSharedHandle<KelNotificationAgent>;
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

// Binds a notification list to the scene's world, which puts the world in analytic mode. Entries
// reach the queue in two ways: nodes made with watched() send their real notifications through the
// feeder, while add() queues a chosen notification by hand. Tests then read the queue with
// entries() or unwind it with applyAll().
class ListScene : public SpatialScene {
 protected:
  void SetUp() override {
    SpatialScene::SetUp();
    list = KelNotificationList::create(world);
    // The feeder forwards to the handle it holds, so this must be set before a node is watched.
    feeder.list = list;
  }
  void TearDown() override {
    KelNotificationList::destroy(list);
    SpatialScene::TearDown();
  }
  // A node of the world whose notifications reach the list.
  NodeHandle watched(const std::wstring& name, const Xform& base = Xform()) {
    // The node is created first and watched afterwards, so placing it at `base` queues nothing.
    const NodeHandle made = node(name, base);
    feeder.watch(made);
    return made;
  }
  // The lock lasts until the handle goes out of scope. Since add_to_list keeps its own copy, the
  // reference need not outlive the call.
  void add(const KelNotificationBase& notification, const AgentHandle& agent, bool unique) {
    const ListHandle locked(list, KelWriteLock);
    locked->add_to_list(&notification, agent, unique);
  }
  // With 0 the result holds the whole queue; with 1 it is limited to agents first queued by the
  // calling thread. The notifications in the returned map still belong to the list, so look at
  // them before the queue is applied or cleared.
  KelNotificationMap entries(unsigned char threadOnly = 0) const {
    KelNotificationMap out;
    const ListHandle locked(list, KelWriteLock);
    locked->getNotifMap(out, threadOnly);
    return out;
  }
  // The transaction stays open until the pass has ended. Tests whose probes touch no node call
  // apply_changes directly.
  void applyAll() {
    const KelTransaction transaction;
    KelNotificationList::apply_changes(list);
  }

  ListHandle list;
  ListFeeder feeder;
};

// ---------------------------------------------------------------------------------------------
// Binding, orphaning, one list per world, copies

TEST_F(ListScene, BindingTurnsAnalyticModeOnAndOrphaningDeletesEverythingAndTurnsItOff) {
  EXPECT_TRUE(world->getAnalyticMode());
  EXPECT_EQ(KelSharedHandle<KelExtensionObject>(list),
            world->getExtension(KelNotificationList::ClassID()));
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  add(Probe(1, &log), a, false);
  KelNotificationMap mine;
  // From here on new entries go into `mine`, while probe 1 stays in the list's own queue.
  // Destroying the list therefore has two maps to empty.
  list->setNotifMap(&mine);
  add(Probe(2, &log), a, false);
  ASSERT_EQ(mine.size(), 1u);

  KelNotificationList::destroy(list);
  EXPECT_FALSE(world->getAnalyticMode());
  EXPECT_TRUE(mine.empty());  // its notification was deleted (the leak check sees the rest)
  EXPECT_TRUE(world->getExtension(KelNotificationList::ClassID()).isNull());
  // Entries dropped with their list are deleted without being applied.
  EXPECT_TRUE(log.empty());
}

TEST_F(ListScene, ASecondListOnTheWorldIsRefusedAndNothingChanges) {
  // Taken beforehand to show that a refused create or clone leaves no half-bound extension behind
  // on the world.
  const std::size_t extensions = world->getExtensionCount();
  try {
    KelNotificationList::create(world);
    ADD_FAILURE() << "a second list was made";
  } catch (const KelEAlreadyRegistered& e) {
    EXPECT_STREQ(e.what(), "World \"Scene\" already has a notification list");
  }
  EXPECT_THROW(KelNotificationList::clone(list, KelCopyObject, world), KelEAlreadyRegistered);
  EXPECT_EQ(world->getExtensionCount(), extensions);
  EXPECT_EQ(KelSharedHandle<KelExtensionObject>(list),
            world->getExtension(KelNotificationList::ClassID()));
  EXPECT_TRUE(world->getAnalyticMode());
}

TEST_F(ListScene, ACopyStartsEmptyWithTheSuspensionCountAndTheSourceKeepsItsQueue) {
  const NodeHandle a = node(L"A");
  add(Probe(1, nullptr), a, false);
  list->suspendObservation();
  KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  ListHandle copy = KelNotificationList::clone(list, KelCopyObject, other);
  // The copy carries over a suspension count of 1, yet binding it still turns the other world's
  // analytic mode on. The count and the mode of a world are therefore not two views of one value.
  EXPECT_TRUE(other->getAnalyticMode());
  EXPECT_EQ(copy->isSuspended(), 1);
  KelNotificationMap copied;
  copy->getNotifMap(copied, 0);
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(entries().size(), 1u);
  list->resumeObservation();
  KelBasicWorld::destroy(other);
  // An empty source gives an empty handle even on a world that already has a list, where cloning a
  // real list is refused with an exception.
  EXPECT_TRUE(KelNotificationList::clone(ListHandle(), KelCopyObject, world).isNull());
}

TEST_F(ListScene, AListWithoutAWorldWorksAndSuspendsNothing) {
  ListHandle loose = KelNotificationList::create(KelSharedHandle<KelBasicWorld>());
  EXPECT_EQ(loose->resumeObservation(), 0);  // no suspension to end: the count stays 0
  EXPECT_EQ(loose->isSuspended(), 0);
  EXPECT_EQ(loose->suspendObservation(), 1);
  EXPECT_EQ(loose->resumeObservation(), 1);
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  const Probe probe(1, &log);
  loose->add_to_list(&probe, a, true);
  // A pass normally suspends the world's analytic mode around its work. Without a world there is
  // nothing to suspend, and the probe still has to be applied.
  KelNotificationList::apply_changes(loose);
  EXPECT_EQ(log, std::vector<int>{1});
  EXPECT_TRUE(world->getAnalyticMode());  // the scene's own list is untouched
  KelNotificationList::destroy(loose);
}

// ---------------------------------------------------------------------------------------------
// Queueing

TEST_F(ListScene, TwoColourChangesQueueTheFirstColourAndApplyingRestoresIt) {
  const NodeHandle a = watched(L"A");
  list->suspendObservation();  // coloured before the analysis
  // With observation suspended this change is made but not queued, so it becomes the state the
  // undo must return to.
  a->setColor(Vector(0.1, 0.2, 0.3), 5, 1, 1, false);
  list->resumeObservation();
  a->setColor(Vector(0.9, 0.9, 0.9), 1, 1, 1, false);
  // Its notification carries the colour 0.9, but the unique flag blocks it because a colour change
  // of the same node is already queued. The queue thus keeps the oldest values, colour (0.1, 0.2,
  // 0.3) and opacity 5, and one application jumps back over both changes.
  a->setColor(Vector(0.5, 0.5, 0.5), 2, 1, 1, false);
  a->notifySubscribers();
  EXPECT_EQ(feeder.queued(&NotifyColTranspChanging::ClassInfo()), 1u);
  applyAll();
  EXPECT_EQ(a->getColor(), Vector(0.1, 0.2, 0.3));
  EXPECT_EQ(a->getOpacityValue(), 5);
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, TheUniqueFlagBlocksOnlyAQueuedClassDerivedFromTheNewOne) {
  struct Case {
    const char* name;
    bool parentFirst;
    bool unique;
    std::size_t queued;
  };
  // A parent change is derived from a location change. When it is queued first, the new location
  // change finds an entry of its own kind and is blocked, leaving 1. The other way round, the
  // queued location change is not a parent change, so both stay, giving 2.
  for (const Case& test : {Case{"parent change blocks a location change", true, true, 1},
                           Case{"location change does not block a parent change", false, true, 2},
                           Case{"without the flag everything is queued", true, false, 2}}) {
    SCOPED_TRACE(test.name);
    const NodeHandle a = node(L"A");
    const NotifyRelativeXformChanging location;
    const NotifySpatialParentChanging parent;
    const KelNotificationBase& first =
        test.parentFirst ? static_cast<const KelNotificationBase&>(parent) : location;
    const KelNotificationBase& second =
        test.parentFirst ? static_cast<const KelNotificationBase&>(location) : parent;
    add(first, a, test.unique);
    add(second, a, test.unique);
    EXPECT_EQ(entries().size(), test.queued);
    // Empties the queue so that the next case counts its own entries and nothing else.
    list->clear_list();
  }
}

TEST_F(ListScene, AfterChangeNotificationsGoToTheRecordAndNeverToTheQueue) {
  const NodeHandle a = watched(L"A");
  a->setVisibilityMode(KelBasicEntity3D::Hidden, false);  // no record extension: dropped
  EXPECT_EQ(feeder.queued(&NotifyVisChanging::ClassInfo()), 1u);

  KelSharedHandle<KelWorldRecordExt> record = KelWorldRecordExt::create(world);
  record->addRecordType(NotifyVisChanging::ClassInfo(), false);
  world->setSimulationTime(KelSimTime(2.0));
  // This change dispatches a notification before and one after it. The first is blocked by the
  // entry from the change to Hidden, and the second goes to the record, so the queue still holds
  // one entry.
  a->setVisibilityMode(KelBasicEntity3D::Transparent, false);
  EXPECT_EQ(feeder.queued(&NotifyVisChanging::ClassInfo()), 1u);  // the oldest value only
  ASSERT_EQ(record->getRecordCount(KelSimTime(2.0)), 1u);
  // The record keeps the value after the change, Transparent, whereas the queue keeps what is
  // needed to go back.
  const auto* recorded =
      dynamic_cast<const NotifyVisChanging*>(record->getRecorded(KelSimTime(2.0))[0]);
  ASSERT_NE(recorded, nullptr);
  EXPECT_TRUE(recorded->afterChange);
  EXPECT_EQ(recorded->visibilityMode, KelBasicEntity3D::Transparent);
  for (const auto& entry : entries()) {
    const auto* analytic = dynamic_cast<const AnalyticModeNotificationBase*>(entry.second);
    EXPECT_FALSE(analytic->afterChange);
  }
  KelWorldRecordExt::destroy(record);
}

TEST_F(ListScene, TheQueuedCopyTakesTheHostIdentifiersOfTheEntityAtQueueTime) {
  // The addresses alone serve as identifiers, three distinct pointers; the integers are not read
  // and so need no values.
  int host[3];
  const NodeHandle with = node(L"With");
  const NodeHandle without = node(L"Without");
  KelMoxModelIDs::create(with, &host[0], &host[1], true)->setRepFatherID(&host[2]);
  const NotifyVisChanging change(KelBasicEntity3D::Hidden);
  add(change, with, true);
  add(change, without, true);
  EXPECT_EQ(change.queuedPersistentID, nullptr);  // the caller's notification is not touched
  for (const auto& [agent, notification] : entries()) {
    const auto* queued = static_cast<const NotifyVisChanging*>(notification);
    // The map is ordered by agent identity, so the loop tells the two entries apart by their agent
    // and not by their position. The node without identifiers must keep null in all three fields.
    const bool hasIds = agent == with;
    EXPECT_EQ(queued->queuedPersistentID, hasIds ? &host[0] : nullptr);
    EXPECT_EQ(queued->queuedTransientID, hasIds ? &host[1] : nullptr);
    EXPECT_EQ(queued->queuedRepFatherID, hasIds ? &host[2] : nullptr);
  }
}

TEST_F(ListScene, EmptyHandlesAndNullNotificationsChangeNothing) {
  const NodeHandle a = node(L"A");
  // entries() below takes the write lock again while this handle still holds it, so the lock has
  // to allow nesting within one thread. Several tests here rely on that.
  const ListHandle locked(list, KelWriteLock);
  const Probe probe(1, nullptr);
  locked->add_to_list(nullptr, a, true);
  locked->add_to_list(&probe, AgentHandle(), true);
  locked->remove_from_list(nullptr, AgentHandle());
  locked->remove_from_list(nullptr, a);
  EXPECT_TRUE(entries().empty());
  // Each of the four forms has to accept an empty list handle and return without doing anything.
  KelNotificationList::apply_changes(ListHandle());
  KelNotificationList::apply_changes(ListHandle(), 1);
  KelNotificationList::apply_changes(ListHandle(), 1, Probe::ClassInfo());
  KelNotificationList::apply_changes(ListHandle(), Probe::ClassInfo(), 1, 1);
  const KelSharedHandle<KelBasicWorld> none;
  EXPECT_FALSE(KelNotificationList::create(none)->getExtendible());
}

// ---------------------------------------------------------------------------------------------
// Removing, reading, poster threads and caller's maps

TEST_F(ListScene, RemovingMatchesByAgentAndExactClassNotByPointer) {
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  add(NotifyRelativeXformChanging(), a, false);
  add(NotifySpatialParentChanging(), a, false);
  add(Probe(3, &log), a, false);
  const ListHandle locked(list, KelWriteLock);
  // This object was not queued itself; it lends its class to the search. The match is exact, so
  // the location change queued before it stays, although a parent change derives from that class.
  const NotifySpatialParentChanging sameClass;
  locked->remove_from_list(&sameClass, a);
  KelNotificationMap left = entries();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.begin()->second->isInstanceOf(NotifyRelativeXformChanging::ClassInfo()));
  locked->remove_from_list(nullptr, a);  // the first entry of any class
  left = entries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->second->isInstanceOf(Probe::ClassInfo()));
}

TEST_F(ListScene, RemovalsBetweenQueueingsKeepTheOrderTheUniqueFlagAndTheUndo) {
  // Most entries removed, then more queued: what is left keeps each agent's order of queuing,
  // blocks a unique notification of its class, and applies newest first.
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  std::vector<int> log;
  // Even ids go to A and odd ones to B: A holds 0, 2, 4, 6 and B holds 1, 3, 5, 7.
  for (int i = 0; i < 8; ++i) add(Probe(i, &log), i % 2 == 0 ? a : b, false);
  {
    const ListHandle locked(list, KelWriteLock);
    // Three removals for each agent, oldest entry first, leave 6 with A and 7 with B.
    for (int i = 0; i < 6; ++i) locked->remove_from_list(nullptr, i % 2 == 0 ? a : b);
  }
  add(Probe(8, &log), b, false);
  add(Probe(9, &log), a, false);
  add(Probe(10, &log), a, true);  // blocked by a's queued probes
  const auto idsOf = [this](const NodeHandle& agent) {
    std::vector<int> ids;
    const KelNotificationMap queued = entries();
    // Entries of one agent share a key and keep the order in which they were queued, so the range
    // reads oldest to newest.
    const auto range = queued.equal_range(AgentHandle(agent));
    for (auto it = range.first; it != range.second; ++it) {
      ids.push_back(static_cast<const Probe*>(it->second)->id);
    }
    return ids;
  };
  EXPECT_EQ(idsOf(a), (std::vector<int>{6, 9}));
  EXPECT_EQ(idsOf(b), (std::vector<int>{7, 8}));
  applyAll();
  // Newest first holds across agents, not agent by agent: the map groups {6, 9} and {7, 8}, yet
  // the application order is 9, 8, 7, 6.
  EXPECT_EQ(log, (std::vector<int>{9, 8, 7, 6}));
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, AnUndoAfterARemovalLeavesNoTraceOfAnyAgent) {
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  std::vector<int> log;
  add(Probe(1, &log), a, false);
  add(Probe(2, &log), a, false);
  add(Probe(3, &log), b, false);
  // The unnamed handle holds the lock for this one statement, so it is released before the pass
  // starts.
  ListHandle(list, KelWriteLock)->remove_from_list(nullptr, a);  // probe 1
  applyAll();
  EXPECT_EQ(log, (std::vector<int>{3, 2}));
  EXPECT_TRUE(entries().empty());
  // B queued again by another thread is that thread's, with only its new entry.
  std::thread([&] { add(Probe(4, &log), b, false); }).join();
  // B's earlier entry came from this thread. If the undo had left that poster on record, B's new
  // entry would be taken for this thread's and show up here.
  EXPECT_TRUE(entries(1).empty());
  ASSERT_EQ(entries(0).size(), 1u);
  ListHandle(list, KelWriteLock)->clear_list();
}

TEST_F(ListScene, ManyAgentsKeepTheirOwnEntriesThroughRemovalsAndRequeueing) {
  // Enough agents that their records crowd each other: every third loses its entries, then all
  // queue again; each keeps exactly its own, in order, and the undo unwinds them all.
  constexpr int kAgents = 300;
  std::vector<NodeHandle> agents;
  for (int i = 0; i < kAgents; ++i) agents.push_back(node(L"N" + std::to_wstring(i)));
  std::vector<int> log;
  for (int i = 0; i < kAgents; ++i) add(Probe(i, &log), agents[std::size_t(i)], false);
  {
    const ListHandle locked(list, KelWriteLock);
    // Agents 0, 3, up to 297 lose their first entry, 100 in all.
    for (int i = 0; i < kAgents; i += 3) locked->remove_from_list(nullptr, agents[std::size_t(i)]);
  }
  for (int i = 0; i < kAgents; ++i) add(Probe(kAgents + i, &log), agents[std::size_t(i)], false);
  const KelNotificationMap queued = entries(1);  // every agent's poster is this thread
  for (int i = 0; i < kAgents; ++i) {
    std::vector<int> ids;
    const auto range = queued.equal_range(AgentHandle(agents[std::size_t(i)]));
    for (auto it = range.first; it != range.second; ++it) {
      ids.push_back(static_cast<const Probe*>(it->second)->id);
    }
    // Agent 3 lost its first probe and holds {303}; agent 4 kept it and holds {4, 304}.
    const std::vector<int> expected =
        i % 3 == 0 ? std::vector<int>{kAgents + i} : std::vector<int>{i, kAgents + i};
    EXPECT_EQ(ids, expected) << "agent " << i;
  }
  applyAll();
  // 600 probes were queued and 100 removed, so 500 are applied. The newest, 599, comes first, and
  // the last is 1 because probe 0 was among those removed.
  ASSERT_EQ(log.size(), std::size_t(kAgents * 2 - kAgents / 3));
  EXPECT_EQ(log.front(), 2 * kAgents - 1);
  EXPECT_EQ(log.back(), 1);
  // Read backwards the log must ascend, which checks newest first over the whole queue and not
  // just at its ends.
  EXPECT_TRUE(std::is_sorted(log.rbegin(), log.rend()));
  EXPECT_TRUE(entries().empty());

  // Emptied, the list knows no agent's poster any more: another thread's first entry is its own.
  std::thread([&] { add(Probe(0, nullptr), agents[1], false); }).join();
  add(Probe(0, nullptr), agents[2], false);
  const KelNotificationMap mine = entries(1);
  ASSERT_EQ(mine.size(), 1u);
  // This thread had queued for agent 1 as well before the undo. Only agent 2 may appear, which
  // shows that the earlier poster was forgotten.
  EXPECT_EQ(mine.begin()->first, agents[2]);
  ListHandle(list, KelWriteLock)->clear_list();
}

// A host's notification derived from a library class: queued and applied as itself.
class HostShift : public NotifyRelativeXformChanging {
  KEL_DECLARE_NOTIFICATION(HostShift)

 public:
  HostShift() = default;
  // Passes on the tag, the log pointer and the inherited location, so the queued copy is a
  // complete HostShift.
  HostShift(const HostShift& other, CopyMode) : HostShift(other) {}
  HostShift(const HostShift&) = default;
  // Does not call the base's apply, so the location this notification carries is not written to
  // the node.
  void apply(KelSharedHandle<KelExtendibleObject>) override {
    if (log != nullptr) log->push_back(tag);
  }
  int tag = 0;
  std::vector<int>* log = nullptr;
};
KEL_DEFINE_CLASS_INFO(HostShift, NotifyRelativeXformChanging);

TEST_F(ListScene, ASubclassOfALibraryNotificationIsQueuedAndAppliedAsItself) {
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  HostShift posted;
  posted.tag = 7;
  posted.log = &log;
  posted.relativeLocation = shift(1, 2, 3);
  add(posted, a, false);
  // The newer entry, so it is applied first and moves the node to (4, 0, 0). The HostShift applied
  // after it just logs its tag, which is why its own (1, 2, 3) does not show in the final
  // location.
  add(NotifyRelativeXformChanging(Entity3DHandle(), shift(4, 0, 0)), a, false);
  const KelNotificationMap queued = entries();
  ASSERT_EQ(queued.size(), 2u);
  const KelNotificationBase* first = queued.begin()->second;
  // Comparing the addresses of the class infos demands the exact class; a queue that copied the
  // entry as its library base would fail here.
  ASSERT_EQ(&first->getClassInfo(), &HostShift::ClassInfo());
  EXPECT_EQ(static_cast<const HostShift*>(first)->tag, 7);
  EXPECT_TRUE(near(static_cast<const HostShift*>(first)->relativeLocation, shift(1, 2, 3)));
  EXPECT_EQ(&std::next(queued.begin())->second->getClassInfo(),
            &NotifyRelativeXformChanging::ClassInfo());
  applyAll();
  EXPECT_EQ(log, std::vector<int>{7});
  EXPECT_TRUE(near(a->getBaseLocation(), shift(4, 0, 0)));
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, ThreadOnlyReadsLeaveOutAgentsFirstQueuedByAnotherThread) {
  const NodeHandle mine = node(L"Mine");
  const NodeHandle theirs = node(L"Theirs");
  add(Probe(1, nullptr), mine, false);
  KelNotificationMap seenThere;
  // Joined at once, so the two threads do not compete. What matters is that the queuing and the
  // reading in the lambda happen on the same foreign thread.
  std::thread([&] {
    add(Probe(2, nullptr), theirs, false);
    const ListHandle locked(list, KelWriteLock);
    locked->getNotifMap(seenThere, 1);
  }).join();
  ASSERT_EQ(seenThere.size(), 1u);
  EXPECT_EQ(seenThere.begin()->first, theirs);
  add(Probe(3, nullptr), theirs, false);  // queued here later: the first poster stays
  EXPECT_EQ(entries(1).size(), 1u);
  EXPECT_EQ(entries(0).size(), 3u);

  // Removing an agent's last entry forgets its poster thread.
  {
    const ListHandle locked(list, KelWriteLock);
    // Two removals, because probes 2 and 3 are both queued for this agent. The poster is forgotten
    // when the last one goes.
    locked->remove_from_list(nullptr, theirs);
    locked->remove_from_list(nullptr, theirs);
  }
  add(Probe(4, nullptr), theirs, false);
  EXPECT_EQ(entries(1).size(), 2u);

  // While a caller's map is in use, poster threads are neither recorded nor consulted.
  KelNotificationMap callers;
  list->setNotifMap(&callers);
  std::thread([&] { add(Probe(5, nullptr), theirs, false); }).join();
  // The entry was posted by the other thread, yet a thread-only read returns it, since no posters
  // are kept for a caller's map.
  EXPECT_EQ(entries(1).size(), 1u);
  list->setNotifMap(nullptr);
  EXPECT_EQ(entries(0).size(), 2u);  // the own queue kept its entries
  // clear_list works on whichever map is in use, so the caller's map is set once more to have its
  // entry deleted before the map goes out of scope.
  list->setNotifMap(&callers);
  list->clear_list();
  list->setNotifMap(nullptr);
}

TEST_F(ListScene, ReadingTheQueueIntoItselfLosesNothing) {
  KelNotificationMap callers;
  list->setNotifMap(&callers);
  add(Probe(1, nullptr), node(L"A"), false);
  // Source and target are the same map here. No entry matches the class asked for, so a read that
  // emptied its target first would lose the probe.
  list->getNotifMap(NotifyVisChanging::ClassInfo(), callers, 0, 0);
  EXPECT_EQ(callers.size(), 1u);
  list->setNotifMap(nullptr);
  list->setNotifMap(&callers);
  list->clear_list();
  list->setNotifMap(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Applying

TEST_F(ListScene, EntriesApplyNewestFirstAndTheClassFormsFilter) {
  const NodeHandle a = watched(L"A", shift(1, 0, 0));
  const NodeHandle b = watched(L"B", shift(0, 1, 0));
  const NodeHandle p = node(L"P");
  p->addSpatialChild(a);
  p->addSpatialChild(b);
  p->notifySubscribers();
  ListHandle(list, KelWriteLock)->clear_list();  // the roots taking a parent
  // Without the flag both location changes of A are queued, so there are four entries: three
  // location changes and one visibility change.
  feeder.unique = false;
  EXPECT_NE(a->setBaseLocation(shift(2, 0, 0), Entity3DHandle()), KelBasicEntity::RequestRejected);
  EXPECT_NE(a->setBaseLocation(shift(3, 0, 0), Entity3DHandle()), KelBasicEntity::RequestRejected);
  a->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  EXPECT_NE(b->setBaseLocation(shift(0, 2, 0), Entity3DHandle()), KelBasicEntity::RequestRejected);
  p->notifySubscribers();
  ASSERT_EQ(entries().size(), 4u);

  // The exact class form leaves the visibility change queued.
  {
    const KelTransaction transaction;
    KelNotificationList::apply_changes(list, 1, NotifyRelativeXformChanging::ClassInfo());
  }
  EXPECT_EQ(entries().size(), 1u);
  // The newest entry is applied first, the oldest last: with the flag off the queue unwinds.
  EXPECT_TRUE(near(a->getBaseLocation(), shift(1, 0, 0)));
  EXPECT_TRUE(near(b->getBaseLocation(), shift(0, 1, 0)));
  EXPECT_EQ(a->getVisibilityMode(), KelBasicEntity3D::Hidden);
  {
    const KelTransaction transaction;
    // Asked for by the common base class, so the visibility change matches as a derived class,
    // unlike in the exact form above.
    KelNotificationList::apply_changes(list, AnalyticModeNotificationBase::ClassInfo(), 0, 0);
  }
  EXPECT_EQ(a->getVisibilityMode(), KelBasicEntity3D::Visible);
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, ApplyingSuspendsTheModeSoTheChangesPutBackQueueNothing) {
  const NodeHandle a = watched(L"A");
  bool analyticDuringApply = true;
  a->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  // Queued last and so applied first: it samples the mode while the visibility change is still
  // waiting to be undone.
  add(Probe(1, nullptr, [&] { analyticDuringApply = world->getAnalyticMode(); }), a, false);
  applyAll();
  EXPECT_FALSE(analyticDuringApply);
  EXPECT_TRUE(world->getAnalyticMode());
  EXPECT_EQ(a->getVisibilityMode(), KelBasicEntity3D::Visible);
  // Putting the visibility back is itself a change of a watched node. Had the mode stayed on, the
  // undo would have queued a new entry.
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, AnApplyThatThrowsResumesTheModeAndLeavesTheRestQueued) {
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  bool refuse = true;
  add(Probe(1, &log), a, false);
  // The callback refers to `refuse` by reference, so the copy already in the queue can be made to
  // succeed later.
  add(Probe(2, &log,
            [&refuse] {
              if (refuse) throw KelERuntimeError(KelMessage(L"refused"));
            }),
      a, false);
  add(Probe(3, &log), a, false);
  EXPECT_THROW(KelNotificationList::apply_changes(list), KelERuntimeError);
  EXPECT_TRUE(world->getAnalyticMode());
  EXPECT_EQ(log, (std::vector<int>{3, 2}));
  // Probe 3 was applied and has left the queue. Probe 2 threw and stays, as does probe 1, which
  // was not reached.
  ASSERT_EQ(entries().size(), 2u);
  refuse = false;
  KelNotificationList::apply_changes(list);
  // The second pass starts again with the probe that failed, so 2 appears in the log twice.
  EXPECT_EQ(log, (std::vector<int>{3, 2, 2, 1}));
  EXPECT_TRUE(entries().empty());
}

TEST_F(ListScene, AnAgentThatIsNotExtendibleStopsThePassWithTheCastFailure) {
  const AgentHandle plain(new KelNotificationAgent());
  const NodeHandle a = node(L"A");
  std::vector<int> log;
  add(Probe(1, &log), plain, false);
  add(Probe(2, &log), a, false);
  // The plain agent or the node may come first: they are ordered by identity.
  EXPECT_THROW(KelNotificationList::apply_changes(list), KelEInvalidCast);
  EXPECT_TRUE(world->getAnalyticMode());
  // An applied entry leaves the queue and the one that fails the cast does not: if the node's
  // probe ran, one entry is left, otherwise both are.
  EXPECT_EQ(entries().size(), 2u - log.size());
  list->clear_list();
}

TEST_F(ListScene, EntriesRemovedOrAppliedElsewhereDuringThePassAreNeverFreedUnderItOrAppliedTwice) {
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  std::vector<int> log;
  // What another thread's clear_list or a nested pass would do while the entries apply.
  const auto clear = [this] {
    const ListHandle locked(list, KelWriteLock);
    locked->clear_list();
  };
  const auto nested = [this] { KelNotificationList::apply_changes(list); };
  // Probe 1 is the oldest, so its callback runs while it is itself being applied. Clearing the
  // list must not delete it at that moment, and a nested pass must not take it up again, which
  // would recurse without end.
  for (const std::function<void()>& during :
       {std::function<void()>(clear), std::function<void()>(nested)}) {
    log.clear();
    add(Probe(1, &log, during), a, false);
    add(Probe(2, &log), a, false);
    add(Probe(3, &log), b, false);
    KelNotificationList::apply_changes(list);
    // Sorting drops the order and leaves the question of which probes ran; one applied twice would
    // make the log longer than three.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(ListScene, ApplyingWhileSuspendedLeavesTheSuspensionAndTheCountAsItWas) {
  // Both calls return 1 when they change the state and 0 when they just move the count. The first
  // suspension returns 1, the second 0, and the resume from 2 to 1 returns 0 as well.
  EXPECT_EQ(list->suspendObservation(), 1);
  EXPECT_EQ(list->suspendObservation(), 0);
  EXPECT_FALSE(world->getAnalyticMode());
  EXPECT_EQ(list->resumeObservation(), 0);
  EXPECT_EQ(list->isSuspended(), 1);
  // The pass suspends and resumes on its own account. Its resume must not end the caller's
  // suspension, so the mode stays off and the count stays 1.
  KelNotificationList::apply_changes(list);
  EXPECT_FALSE(world->getAnalyticMode());
  EXPECT_EQ(list->isSuspended(), 1);
  EXPECT_EQ(list->resumeObservation(), 1);
  EXPECT_EQ(list->isSuspended(), 0);
  EXPECT_TRUE(world->getAnalyticMode());
  // A resume with nothing to end must not take the count below 0. At -1 the next suspension would
  // merely reach 0 and leave the mode on.
  EXPECT_EQ(list->resumeObservation(), 0);
  EXPECT_EQ(list->suspendObservation(), 1);
  EXPECT_FALSE(world->getAnalyticMode());
  list->resumeObservation();
  EXPECT_TRUE(world->getAnalyticMode());
}

}  // namespace
