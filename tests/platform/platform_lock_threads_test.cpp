// The shared object lock as a read/write lock: re-entry in every order, readers sharing it,
// every waiting thread getting in while others loop on the lock, and readers that ask to write.
// A watchdog ends the run when a thread waits for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KelObjectModel/KelClassFrame.h"

namespace {

class Pair : public KelExtendibleObject {
 public:
  long first = 0;
  long second = 0;  // equal to first whenever no writer is between the two stores
};
using PairHandle = KelSharedHandle<Pair>;

// Fails the run when its scope does not end within a bound far beyond any honest run: a thread
// that is never let in hangs instead of failing.
class Watchdog {
 public:
  explicit Watchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, std::chrono::minutes(2), [this] { return done_; })) {
            std::fprintf(stderr, "Watchdog: %s never finished\n", what);
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// Runs `work` on another thread and waits for it.
template <class Work>
void onAnotherThread(Work work) {
  std::thread(work).join();
}

KelLockMode modeOf(char take) {
  return take == 'W' ? KelWriteLock : KelReadLock;
}

TEST(ReadWriteLock, ReentryInEveryOrderKeepsTheThreadsHoldsUntilTheLast) {
  struct Case {
    const char* takes;  // R read, W write, in the order taken
    bool reverseRelease;
  };
  const Case cases[] = {{"RR", true},  {"RW", true},   {"RW", false}, {"WR", true},
                        {"WR", false}, {"WW", true},   {"RRW", true}, {"RWR", false},
                        {"WRW", true}, {"RWRW", false}};
  const Watchdog watchdog("the re-entry table");
  PairHandle pair(new Pair());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.takes) + (c.reverseRelease ? " released last first" : " in order"));
    std::vector<PairHandle> holds;
    bool wrote = false;
    for (const char* take = c.takes; *take != '\0'; ++take) {
      holds.emplace_back(pair, modeOf(*take));
      wrote = wrote || *take == 'W';
      EXPECT_TRUE(pair->isLockedByCurrentThread());
      EXPECT_EQ(pair->isWriteLockedByCurrentThread(), wrote);
    }
    // Readers share the lock: another thread reads at once (else the watchdog fires).
    if (!wrote) onAnotherThread([&] { EXPECT_EQ(PairHandle(pair, KelReadLock)->first, 0); });
    for (std::size_t i = 0; i < holds.size(); ++i) {
      holds[c.reverseRelease ? holds.size() - 1 - i : i].unlock();
      const bool last = i + 1 == holds.size();
      EXPECT_EQ(pair->isLockedByCurrentThread(), !last);
      EXPECT_EQ(pair->isWriteLockedByCurrentThread(), wrote && !last);
    }
    onAnotherThread([&] { EXPECT_EQ(PairHandle(pair, KelWriteLock)->first, 0); });
  }
}

// More read locks at once than a thread keeps close at hand; given back first taken first, with
// re-entry and an upgrade on some of them.
TEST(ReadWriteLock, AThreadReadsManyObjectsAtOnce) {
  constexpr int kObjects = 50;
  const Watchdog watchdog("many read locks");
  std::vector<PairHandle> pairs;
  for (int i = 0; i < kObjects; ++i) pairs.emplace_back(new Pair());
  std::vector<PairHandle> holds;
  // Each upgrade comes before the next object is read: an upgrade under a later read would wait
  // for the other readers while holding that read, a lock-order inversion.
  for (int i = 0; i < kObjects; ++i) {
    holds.emplace_back(pairs[i], KelReadLock);
    if (i % 7 != 0) continue;
    holds.emplace_back(pairs[i], KelReadLock);
    holds.emplace_back(pairs[i], KelWriteLock);
  }
  onAnotherThread([&] {
    for (int i = 1; i < kObjects; i += 7) EXPECT_EQ(PairHandle(pairs[i], KelReadLock)->first, 0);
  });
  for (int i = 0; i < kObjects; ++i) {
    EXPECT_TRUE(pairs[i]->isLockedByCurrentThread());
    EXPECT_EQ(pairs[i]->isWriteLockedByCurrentThread(), i % 7 == 0);
  }
  for (PairHandle& hold : holds) hold.unlock();
  onAnotherThread([&] {
    for (const PairHandle& pair : pairs) ++PairHandle(pair, KelWriteLock)->first;
  });
  for (const PairHandle& pair : pairs) {
    EXPECT_FALSE(pair->isLockedByCurrentThread());
    EXPECT_EQ(pair->first, 1);
  }
}

TEST(ReadWriteLock, OtherThreadsHoldNothingOfTheCallersLock) {
  PairHandle pair(new Pair());
  for (KelLockMode mode : {KelReadLock, KelWriteLock}) {
    const PairHandle held(pair, mode);
    onAnotherThread([&] {
      EXPECT_FALSE(pair->isLockedByCurrentThread());
      EXPECT_FALSE(pair->isWriteLockedByCurrentThread());
    });
  }
}

// A reader that takes the lock again while a writer is queued behind it is not queued behind
// the writer: that would wait for itself.
TEST(ReadWriteLock, AReadersReentryDoesNotQueueBehindAWaitingWriter) {
  const Watchdog watchdog("re-entry past a waiting writer");
  PairHandle pair(new Pair());
  std::thread writer;
  {
    const PairHandle outer(pair, KelReadLock);
    writer = std::thread([&] { ++PairHandle(pair, KelWriteLock)->first; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the writer queue
    const PairHandle inner(pair, KelReadLock);
    const PairHandle upgraded(pair, KelWriteLock);
    EXPECT_EQ(upgraded->first, 0);
  }
  writer.join();
  EXPECT_EQ(pair->first, 1);
}

// Readers and writers loop on one lock, releasing and taking it again at once, until every one
// of them has been let in often enough: neither side is shut out, and readers never see a
// writer's half-made change.
TEST(ReadWriteLock, EveryThreadGetsInWhileOthersLoopOnTheLock) {
  struct Case {
    int readers;
    int writers;
  };
  const Case cases[] = {{8, 1}, {1, 4}, {4, 4}};
  constexpr int kEntries = 200;
  const Watchdog watchdog("a thread waiting for its turn");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.readers) + " readers, " + std::to_string(c.writers) + " writers");
    PairHandle pair(new Pair());
    const int total = c.readers + c.writers;
    std::atomic<int> satisfied{0};
    std::atomic<int> tornReads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < total; ++t) {
      const bool writes = t < c.writers;
      threads.emplace_back([&, writes] {
        for (int entries = 1; satisfied.load() < total; ++entries) {
          if (writes) {
            const PairHandle locked(pair, KelWriteLock);
            locked->second = ++locked->first;
          } else {
            const PairHandle locked(pair, KelReadLock);
            if (locked->first != locked->second) ++tornReads;
          }
          if (entries == kEntries) ++satisfied;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_GE(pair->first, long{kEntries} * c.writers);
  }
}

// Every thread reads, then asks to write while still reading: many readers ask at once. None
// deadlocks and no increment is lost.
TEST(ReadWriteLock, ReadersThatAllAskToWriteAreServedOneAfterAnother) {
  constexpr int kThreads = 8, kRounds = 300;
  const Watchdog watchdog("readers asking to write");
  PairHandle pair(new Pair());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const PairHandle reading(pair, KelReadLock);
        const PairHandle writing(pair, KelWriteLock);
        writing->second = ++writing->first;
        EXPECT_TRUE(pair->isWriteLockedByCurrentThread());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(pair->first, long{kThreads} * kRounds);
  EXPECT_EQ(pair->second, pair->first);
}

// A reader alone in asking to write keeps its read hold while it waits: nobody writes between
// what it read and its own write, however many writers are queued.
TEST(ReadWriteLock, ALoneUpgradeSeesNoWriteBetweenItsReadAndItsWrite) {
  constexpr int kWriters = 4, kRounds = 500;
  const Watchdog watchdog("an upgrade among writers");
  PairHandle pair(new Pair());
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&] {
      while (!stop) ++PairHandle(pair, KelWriteLock)->first;
    });
  }
  int changedUnderfoot = 0;
  for (int i = 0; i < kRounds; ++i) {
    const PairHandle reading(pair, KelReadLock);
    const long seen = reading->first;
    const PairHandle writing(pair, KelWriteLock);
    if (writing->first != seen) ++changedUnderfoot;
    ++writing->first;
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(changedUnderfoot, 0);
}

// Two readers both ask to write while both read: they are served one after the other, and the
// second finds what the first wrote.
TEST(ReadWriteLock, TwoReadersAskingToWriteDoNotWaitForEachOther) {
  constexpr int kRounds = 300;
  const Watchdog watchdog("two readers asking to write");
  PairHandle pair(new Pair());
  std::mutex mutex;
  std::condition_variable bothRead;
  int reading = 0;
  auto upgrade = [&](int round) {
    const PairHandle read(pair, KelReadLock);
    {
      std::unique_lock<std::mutex> lock(mutex);
      ++reading;
      bothRead.notify_all();
      bothRead.wait(lock, [&] { return reading >= 2 * (round + 1); });
    }
    ++PairHandle(pair, KelWriteLock)->first;
  };
  std::thread other([&] {
    for (int round = 0; round < kRounds; ++round) upgrade(round);
  });
  for (int round = 0; round < kRounds; ++round) upgrade(round);
  other.join();
  EXPECT_EQ(pair->first, 2L * kRounds);
}

}  // namespace
