// Observers and observer lists on several threads: observers fed from worker threads into one
// world's list while the owner thread applies only its own share, the entering-thread record,
// passes running on several threads at once, and the owner of a copied list.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "observer_fixture.h"

namespace {

using ObserverHandle = KelSharedHandle<TestObserver>;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

constexpr int kWorkers = 4;
// A multiple of eight: 200 feeds cycle 25 times through bits 0 to 7, so a worker that has finished
// has fed all eight. The same constant sets the number of passes per thread in the test of
// concurrent passes.
constexpr int kFeeds = 200;

class ObserverThreads : public ObserverScene {
 protected:
  // A new entity of the shared world with an observer logging into `probe`, made under the
  // world's write lock so that threads can do it at once.
  ObserverHandle watched(const std::wstring& name, Probe& probe, EntityHandle& made) {
    // Callers on different threads must pass different handles here, because this assignment
    // happens before any lock is taken.
    made = KelBasicEntity::create(name);
    {
      const KelSharedHandle<KelBasicWorld> locked(world, KelWriteLock);
      locked->addEntity(made);
    }
    {
      // The tests expect exactly the bits they feed, so events pending from creating and adding
      // the entity have to go out before the observer exists.
      const EntityHandle locked(made, KelWriteLock);
      locked->notifySubscribers();
    }
    const ObserverHandle observer = TestObserver::on(made);
    // The first functor subscribes to the entity: its lock goes before the observer's.
    const EntityHandle lockedMade(made, KelWriteLock);
    const ObserverHandle locked(observer, KelWriteLock);
    locked->add_functor(L"p", probe.functor());
    return observer;
  }
};

TEST_F(ObserverThreads, WorkersFeedOneListWhileTheOwnerAppliesOnlyItsOwnShare) {
  std::vector<std::unique_ptr<Probe>> probes;
  // Both vectors get their full size before a thread starts. Each worker then writes its own
  // element, and no growth can move the handles under another thread.
  std::vector<EntityHandle> entities(kWorkers);
  std::vector<ObserverHandle> observers(kWorkers);
  // Held by pointer, so a probe keeps its address while the vector grows; the functors refer to
  // the probe itself.
  for (int i = 0; i < kWorkers; ++i) probes.push_back(std::make_unique<Probe>("worker"));
  Probe own("owner");
  EntityHandle ownEntity;
  const ObserverHandle ownObserver = watched(L"Owner", own, ownEntity);

  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      observers[i] = watched(L"Worker", *probes[i], entities[i]);
      for (int n = 0; n < kFeeds; ++n) feed(entities[i], bitsOf({static_cast<unsigned>(n % 8)}));
      done.fetch_add(1);
    });
  }
  int passes = 0;
  // The loop may run no pass at all if the workers finish first. The later check still holds,
  // since it compares with the counted passes.
  while (done.load() < kWorkers) {
    feed(ownEntity, bitsOf({2}));
    // The 1 limits the pass to entries recorded for the owner thread. What the workers entered
    // stays in the list for the unrestricted pass after the join.
    KelObserverList::apply_changes(list, 1);
    ++passes;
  }
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(own.seen.size(), static_cast<std::size_t>(passes));
  for (const auto& probe : probes) EXPECT_TRUE(probe->seen.empty());
  KelObserverList::apply_changes(list);
  for (int i = 0; i < kWorkers; ++i) {
    // The 200 feeds of a worker merge into one entry, so the observer is called once with the
    // union of their bits.
    ASSERT_EQ(probes[i]->seen.size(), 1u);
    EXPECT_EQ(probes[i]->seen[0], bitsOf({0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(probes[i]->agent, entities[i]);
  }
  EXPECT_TRUE(waiting().empty());
}

TEST_F(ObserverThreads, AnObserverFedOnOneThreadAndAppliedOnAnotherLosesNoBits) {
  Probe probe("p");
  KelEventSet seen;
  // The feeds fall into an unpredictable number of passes, so the bits are gathered over all
  // calls. Both the passes and the final check run on this thread, so `seen` needs no lock.
  probe.action = [&](KelEventSet& bits) { seen |= bits; };
  EntityHandle robot;
  const ObserverHandle observer = watched(L"Robot", probe, robot);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    // 64 * 8 gives 512 feeds, so each of the 64 bits is fed eight times.
    for (unsigned n = 0; n < 64 * 8; ++n) feed(robot, bitsOf({n % 64}));
    done.store(true);
  });
  while (!done.load()) KelObserverList::apply_changes(list);
  feeder.join();
  // Bits fed after the last pass but before `done` was read are still waiting; without this pass
  // they would be missing from `seen`.
  KelObserverList::apply_changes(list);
  EXPECT_EQ(seen, ~KelEventSet());
}

TEST_F(ObserverThreads, AnEntryByAnotherThreadOutlivesLaterEntriesByTheOwner) {
  Probe probe("p");
  EntityHandle robot;
  const ObserverHandle observer = watched(L"Robot", probe, robot);
  // Joining at once fixes the order: the foreign entry is in place before the owner feeds.
  std::thread([&] { feed(robot, bitsOf({1})); }).join();
  feed(robot, bitsOf({2}));

  KelObserverList::apply_changes(list, 1);
  EXPECT_TRUE(probe.seen.empty());
  EXPECT_EQ(list->in_observerlist(observer), 1);
  KelObserverList::apply_changes(list);
  ASSERT_EQ(probe.seen.size(), 1u);
  EXPECT_EQ(probe.seen[0], bitsOf({1, 2}));

  // Entered by the owner first and by another thread afterwards: the other thread's record.
  feed(robot, bitsOf({3}));
  std::thread([&] { feed(robot, bitsOf({4})); }).join();
  KelObserverList::apply_changes(list, 1);
  // Still the one call from the unrestricted pass above, so the pass over the owner's share has
  // left bit 4 waiting.
  EXPECT_EQ(probe.seen.size(), 1u);
}

TEST_F(ObserverThreads, PassesOnSeveralThreadsCountThemselvesInAndOut) {
  std::atomic<int> zeroInside{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) {
    threads.emplace_back([&] {
      KelSharedHandle<KelBasicWorld> ownWorld = KelBasicWorld::create(L"Own");
      KelSharedHandle<KelObserverList> ownList = KelObserverList::create(ownWorld);
      const EntityHandle robot = KelBasicEntity::create(L"Robot");
      ownWorld->addEntity(robot);
      Probe probe("p");
      probe.action = [&](KelEventSet&) {
        // Runs inside a pass of its own thread, where the count has to be at least one. A counter
        // shared without care between threads could show zero here.
        if (KelObserverList::applying_changes() == 0) zeroInside.fetch_add(1);
      };
      TestObserver::on(robot)->add_functor(L"p", probe.functor());
      for (int n = 0; n < kFeeds; ++n) {
        feed(robot, bitsOf({1}));
        KelObserverList::apply_changes(ownList);
      }
      EXPECT_EQ(probe.seen.size(), static_cast<std::size_t>(kFeeds));
      KelBasicWorld::destroy(ownWorld);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(zeroInside.load(), 0);
  EXPECT_EQ(KelObserverList::applying_changes(), 0);
}

// The count is the calling thread's: a thread outside any pass sees none while another applies.
TEST_F(ObserverThreads, APassOnOneThreadIsNotCountedOnAnother) {
  Probe probe("p");
  EntityHandle robot;
  const ObserverHandle observer = watched(L"Robot", probe, robot);
  std::atomic<bool> inside{false}, release{false};
  int insideCount = 0;
  probe.action = [&](KelEventSet&) {
    // A plain int is enough: it is written before `inside` is set and read after the join.
    insideCount = KelObserverList::applying_changes();
    inside.store(true);
    while (!release.load()) std::this_thread::yield();
  };
  feed(robot, bitsOf({1}));
  std::thread applier([&] { KelObserverList::apply_changes(list); });
  while (!inside.load()) std::this_thread::yield();
  const int outside = KelObserverList::applying_changes();
  // Must come before the join, because the applying thread stays in its callback until this flag
  // is set.
  release.store(true);
  applier.join();
  EXPECT_EQ(insideCount, 1);
  EXPECT_EQ(outside, 0);
}

TEST_F(ObserverThreads, ACopiedListBelongsToTheThreadThatCopiedIt) {
  Probe mine("mine"), theirs("theirs");
  EntityHandle mineEntity, theirsEntity;
  const ObserverHandle mineObserver = watched(L"Mine", mine, mineEntity);
  const ObserverHandle theirsObserver = watched(L"Theirs", theirs, theirsEntity);
  const EntityHandle holder = entity(L"Holder");
  KelSharedHandle<KelObserverList> copy;
  std::thread([&] {
    copy = KelObserverList::clone(list, KelCopyObject, holder);
    copy->add_to_observerlist(theirsObserver);
  }).join();
  copy->add_to_observerlist(mineObserver);

  KelSharedList<KelObserverBase> out;
  // This call comes from the main thread, yet the 1 selects the entry of the thread that made the
  // copy. The filter goes by the list's owner, not by the caller.
  copy->getList(out, KelBasicEntity::FirstLifeCycle, 0, 1);
  EXPECT_EQ(out, KelSharedList<KelObserverBase>{theirsObserver});
}

}  // namespace
