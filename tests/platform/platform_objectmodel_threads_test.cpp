// The shared object lock across threads: re-entry never blocks its own thread, a holder
// excludes other threads, counted references survive concurrent copying, and the end of a
// transaction reads an agent's state only under its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "KelObjectModel/KelClassFrame.h"

namespace {

class Counter : public KelExtendibleObject {
 public:
  long value = 0;
};

TEST(SharedObjectLock, ReentryInAnyOrderNeverBlocksItsOwnThread) {
  KelSharedHandle<Counter> counter(new Counter());
  const KelLockMode orders[][3] = {{KelWriteLock, KelWriteLock, KelReadLock},
                                   {KelReadLock, KelWriteLock, KelReadLock},
                                   {KelReadLock, KelReadLock, KelWriteLock}};
  for (const auto& order : orders) {
    KelSharedHandle<Counter> first(counter, order[0]);
    KelSharedHandle<Counter> second(counter, order[1]);
    KelSharedHandle<Counter> third(counter, order[2]);
    EXPECT_TRUE(counter->isLockedByCurrentThread());
  }
  EXPECT_FALSE(counter->isLockedByCurrentThread());
}

TEST(SharedObjectLock, AWriteLockMakesAnotherThreadWait) {
  KelSharedHandle<Counter> counter(new Counter());
  std::atomic<bool> acquired{false};
  std::thread other;
  {
    KelSharedHandle<Counter> held(counter, KelWriteLock);
    other = std::thread([&] {
      KelSharedHandle<Counter> mine(counter, KelReadLock);
      acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired.load());
  }
  other.join();
  EXPECT_TRUE(acquired.load());
}

TEST(SharedObjectLock, ExcludesWritersAcrossManyThreads) {
  KelSharedHandle<Counter> counter(new Counter());
  constexpr int kThreads = 8, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        KelSharedHandle<Counter> locked(counter, KelWriteLock);
        KelSharedHandle<Counter> again(counter, KelReadLock);  // re-entry under contention
        ++locked->value;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter->value, long{kThreads} * kRounds);
  EXPECT_EQ(counter->getReferenceCount(), 1);
}

// One thread ends transactions that enrol the agent while another posts and cancels bits on it
// under its lock: the end reads the agent's bits and enrolment under the lock too (TSan watches).
TEST(TransactionEnd, ReadsTheAgentOnlyUnderItsLock) {
  KelSharedHandle<Counter> agent(new Counter());
  constexpr int kRounds = 2000;
  std::thread poster([&] {
    for (int i = 0; i < kRounds; ++i) {
      KelSharedHandle<Counter> locked(agent, KelWriteLock);
      locked->postEvent(2);
      locked->cancelEvent(2);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    KelTransaction scope;
    KelSharedHandle<Counter>(agent, KelWriteLock)->postEvent(1);
  }
  poster.join();
  EXPECT_FALSE(agent->isEventPending(1));
}

}  // namespace
