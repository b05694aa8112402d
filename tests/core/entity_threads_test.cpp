// The entity core under several threads: the first creation of the single universe, threads
// building, renaming and destroying their own worlds under it, threads sharing one world through
// its lock, and concurrent suspends and resumes of analytic mode.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "test_entities.h"

namespace {

using Entity = KelSharedHandle<KelBasicEntity>;
using World = KelSharedHandle<KelBasicWorld>;

constexpr int kThreads = 8;

// Runs `work(index)` on kThreads threads released together.
void runTogether(const std::function<void(int)>& work) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      work(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// First in the file, so that in a whole-program run it still sees the universe's first use.
TEST(EntityThreads, TheFirstUseFromManyThreadsMakesOneUniverse) {
  std::vector<const KelBasicUniverse*> seen(kThreads, nullptr);
  runTogether([&](int i) { seen[i] = KelBasicUniverse::getUniverse().get(); });
  for (const KelBasicUniverse* universe : seen) EXPECT_EQ(universe, seen[0]);
  EXPECT_EQ(KelBasicUniverse::getUniverse()->getEntityName(), L"Universe");
}

// Builds a world with stations and parts, renames, looks up, copies and destroys it; returns
// the number of checks that failed.
int buildAndDestroyWorld(const std::wstring& name) {
  int failures = 0;
  World world = KelBasicWorld::create(name);
  KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
      ->addEntity(world);
  for (int s = 0; s < 3; ++s) {
    Entity station = KelBasicEntity::create(L"Station " + std::to_wstring(s));
    world->addEntity(station);
    for (int p = 0; p < 3; ++p) station->addLogicalChild(KelBasicEntity::create(L"Part"));
  }
  Entity station = world->findEntity(L"Station 1");
  station->setEntityName(L"Press");
  world->setEntityName(name + L" renamed");
  world->flushLogicalState();
  station->flushLogicalState();
  Entity part = station->findEntity(L"Part");
  if (part->getStoredFullName() != L"Universe\n" + name + L" renamed\nPress\nPart") ++failures;
  if (part->findEntity(L"/" + name + L" renamed/Press/Part") != part) ++failures;
  if (part->getWorld() != world) ++failures;
  world->addEntity(KelBasicEntity::clone(station, KelCopyMembers));
  if (world->getEntityCount() != 4) ++failures;
  KelBasicWorld::destroy(world);
  if (!part->isOrphaned()) ++failures;
  return failures;
}

TEST(EntityThreads, ThreadsBuildRenameAndDestroyTheirOwnWorldsUnderTheUniverse) {
  std::atomic<int> failures{0};
  runTogether([&](int i) {
    for (int round = 0; round < 20; ++round) {
      failures +=
          buildAndDestroyWorld(L"World " + std::to_wstring(i) + L"." + std::to_wstring(round));
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(KelBasicUniverse::getUniverse()->getLogicalChildrenCount(), 0u);
}

TEST(EntityThreads, ThreadsShareOneWorldThroughItsLock) {
  World world = KelBasicWorld::create(L"Shared");
  std::atomic<int> failures{0};
  runTogether([&](int i) {
    const std::wstring name = L"Robot " + std::to_wstring(i);
    for (int round = 0; round < 50; ++round) {
      Entity robot = KelBasicEntity::create(name);
      robot->addLogicalChild(KelBasicEntity::create(L"Gripper"));
      World locked(world, KelWriteLock);
      locked->addEntity(robot);
      robot->setEntityName(name + L" busy");
      robot->flushLogicalState();
      if (locked->findEntity(name + L" busy/Gripper").isNull()) ++failures;
      locked->destroyEntity(robot);
    }
  });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(world->getEntityCount(), 0u);
  KelBasicWorld::destroy(world);
}

TEST(EntityThreads, ConcurrentSuspendsAndResumesLoseNoTransition) {
  KelSharedHandle<AnalyticWorld> world(new AnalyticWorld);
  world->setAnalyticMode(true);
  constexpr int kRounds = 500;
  std::atomic<int> suspended{0};
  std::atomic<int> violations{0};
  runTogether([&](int) {
    for (int round = 0; round < kRounds; ++round) {
      while (!world->suspendAnalyticMode(true)) std::this_thread::yield();
      // Only the thread that made the 1 -> 2 transition may be here.
      if (suspended.fetch_add(1) != 0) violations.fetch_add(1);
      suspended.fetch_sub(1);
      if (!world->suspendAnalyticMode(false)) violations.fetch_add(1);
    }
  });
  EXPECT_EQ(violations.load(), 0);
  EXPECT_TRUE(world->getAnalyticMode());
  World plain(world);
  KelBasicWorld::destroy(plain);
}

}  // namespace
