// The shared object lock across threads: re-entry never blocks its own thread, a holder
// excludes other threads, and counted references survive concurrent copying.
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

}  // namespace
