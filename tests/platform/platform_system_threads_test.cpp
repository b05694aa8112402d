// The system pieces shared between threads: fresh UUIDs, thread identifiers, the atomic counter,
// the module registry and counted components.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KelSystem/KelAtomicCounter.h"
#include "KelSystem/KelThread.h"
#include "KelSystem/KelUUID.h"
#include "Mox/MoxBase.h"
#include "Mox/MoxModule.h"

namespace {

constexpr int kThreads = 8;

template <class Body>
void RunThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
}

TEST(SystemThreadsTest, FreshUUIDsFromSeveralThreadsAreDistinct) {
  constexpr int kPerThread = 2000;
  std::vector<std::vector<KelUUID>> made(kThreads);
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) made[t].emplace_back();
  });
  std::set<KelUUID> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(SystemThreadsTest, ThreadIdsAreStableAndDistinctWhileAlive) {
  std::vector<KelSysThreadId> ids(kThreads);
  std::atomic<int> arrived{0};
  std::atomic<bool> stable{true};
  RunThreads([&](int t) {
    ids[t] = KelSysGetThreadId();
    arrived.fetch_add(1);
    while (arrived.load() < kThreads) std::this_thread::yield();  // all alive at once
    if (KelSysGetThreadId() != ids[t]) stable = false;
  });
  EXPECT_TRUE(stable);
  std::set<KelSysThreadId> distinct(ids.begin(), ids.end());
  distinct.insert(KelSysGetThreadId());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads + 1));
}

TEST(SystemThreadsTest, CounterOperationsFromSeveralThreadsAddUp) {
  constexpr int kPerThread = 20000;
  KelAtomicCounter counter;
  KelAtomicCounter swapped(0);
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      counter.increment();
      if (t % 2 == 0) counter.decrement();
      long seen = swapped.get();
      while (!swapped.compareAndSwap(seen, seen + 2)) seen = swapped.get();
    }
  });
  EXPECT_EQ(counter.get(), static_cast<long>(kThreads / 2 * kPerThread));
  EXPECT_EQ(swapped.get(), static_cast<long>(2 * kThreads * kPerThread));
}

TEST(SystemThreadsTest, ModuleRegistryServesSeveralThreads) {
  RunThreads([](int t) {
    const std::string name = "ThreadModule" + std::to_string(t);
    for (int i = 0; i < 50; ++i) {
      MoxRegisterModule({name.c_str(), {{"KelIWDMExt", "id"}}});
      const MoxModuleRecord* found = MoxFindModule(name.c_str());
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->moduleName, name);
    }
  });
}

class Component : public MoxBaseUnknown {
 public:
  explicit Component(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Component() override { destroyed_->fetch_add(1); }

 private:
  std::atomic<int>* destroyed_;
};

TEST(SystemThreadsTest, SharedComponentIsDeletedOnceByTheLastThread) {
  std::atomic<int> destroyed{0};
  {
    MoxVar<Component> shared(new Component(&destroyed));
    RunThreads([shared](int) {
      for (int i = 0; i < 1000; ++i) MoxVar<Component> copy = shared;
    });
  }
  EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
