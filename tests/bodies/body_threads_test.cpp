// Bodies on several threads: each thread building a cell of its own, picking and placing in it
// and destroying it, and threads sharing one conveyor through the static request forms, which
// take every lock themselves.
#include <atomic>
#include <thread>

#include "body_fixture.h"

namespace {

// Threads in each test. The shared test also makes this many grippers and parts, so thread t works
// on pair t alone and the threads meet only at the conveyor.
constexpr int kThreads = 6;
// Even on purpose of the final check: the last cycle, 39, is odd and brings the part back to the
// conveyor.
constexpr int kCycles = 40;

KelSharedHandle<KelBasicWorld> sharedWorld(const std::wstring& name) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(name);
  // Several threads come here at once, so the universe they share is held under a write lock while
  // the world is added.
  KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
  universe->addEntity(world);
  return world;
}

BodyHandle addTo(const BodyHandle& inner, const std::wstring& name, const Xform& relative) {
  BodyHandle body = KelBasicBody3D::create(name);
  KelSharedHandle<KelBasicBody3D> lockedInner(inner, KelWriteLock);
  lockedInner->addBody(body, relative, Xform());
  return body;
}

// A robot picks a part from a conveyor, turns, and releases it onto a fixture, over and over.
void pickAndPlaceAlone(int seed, bool& correct) {
  KelSharedHandle<KelBasicWorld> world = sharedWorld(L"Cell" + std::to_wstring(seed));
  BodyHandle floor = KelBasicBody3D::create(L"Floor");
  world->addEntity(floor);
  BodyHandle conveyor = addTo(floor, L"Conveyor", at(1, 0, 0));
  BodyHandle fixture = addTo(floor, L"Fixture", at(0, 1, 0));
  BodyHandle robot = addTo(floor, L"Robot", Xform());
  BodyHandle gripper = addTo(robot, L"Gripper", at(1, 0, 0.5));
  // The part starts at (1, 0, 0.4), just below the gripper at (1, 0, 0.5). A quarter turn about Z
  // takes it to (0, 1, 0.4), which is above the fixture at (0, 1, 0).
  BodyHandle part = addTo(conveyor, L"Part", at(0, 0, 0.4));
  floor->notifySubscribers();
  bool ok = true;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const bool toFixture = cycle % 2 == 0;
    gripper->grabBody(part, true);
    EXPECT_NE(robot->rotateBase(KelMath3D::ZAxis, toFixture ? M_PI / 2 : -M_PI / 2,
                                KelMath3D::LocalFrame),
              KelBasicEntity::RequestRejected);
    robot->notifySubscribers();
    // The release target alternates, so a detach that ignored it would fail the parent check
    // below.
    part->setNoxAttachBody(toFixture ? fixture : conveyor);
    part->detachBody();
    // Once false, ok stays false, so one bad cycle fails the whole run.
    ok = ok && part->getSpatialParent() == (toFixture ? fixture : conveyor) && consistent(part);
  }
  correct = ok && near(part->getBaseLocation(), at(1, 0, 0.4));
  KelBasicWorld::destroy(world);
}

TEST(BodyThreads, EachThreadPicksAndPlacesInItsOwnCell) {
  bool correct[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own array element and the test reads them after the joins, so the
    // flags need no lock.
    threads.emplace_back(pickAndPlaceAlone, t, std::ref(correct[t]));
  }
  for (auto& thread : threads) thread.join();
  for (bool c : correct) EXPECT_TRUE(c);
}

TEST(BodyThreads, GrippersShareOneConveyorThroughTheStaticForms) {
  KelSharedHandle<KelBasicWorld> world = sharedWorld(L"Shared");
  BodyHandle floor = KelBasicBody3D::create(L"Floor");
  world->addEntity(floor);
  BodyHandle conveyor = addTo(floor, L"Conveyor", Xform());
  std::vector<BodyHandle> grippers, parts;
  for (int t = 0; t < kThreads; ++t) {
    grippers.push_back(addTo(floor, L"Gripper", at(t, 1, 1)));
    parts.push_back(addTo(conveyor, L"Part", at(t, 0, 0.5)));
  }
  floor->notifySubscribers();

  std::atomic<int> consistentCycles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The vectors are captured by
    // reference and are complete before the first thread starts.
    threads.emplace_back([&, t] {
      const BodyHandle& gripper = grippers[std::size_t(t)];
      const BodyHandle& part = parts[std::size_t(t)];
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        KelBasicBody3D::grabBody(gripper, part, true);
        KelBasicBody3D::detachBody(part, gripper);
        // Taken after both static calls have returned and released at the end of the cycle, so
        // this thread holds no lock of its own when it makes the next request.
        KelSharedHandle<KelBasicBody3D> locked(part, KelWriteLock);
        if (locked->getSpatialParent() == conveyor && !locked->getTransientState()) {
          ++consistentCycles;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(consistentCycles.load(), kThreads * kCycles);
  for (const BodyHandle& part : parts) {
    EXPECT_TRUE(consistent(part));
    EXPECT_EQ(part->getSpatialParent(), conveyor);
  }
  // A part lost or registered twice by racing requests would change this count.
  EXPECT_EQ(conveyor->getOuterBodyCount(), std::size_t(kThreads));
  KelBasicWorld::destroy(world);
}

}  // namespace
