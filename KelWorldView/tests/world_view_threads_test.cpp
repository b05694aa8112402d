// The recorder with threads: several threads each recording a world of their own, and threads
// moving the bodies of one shared world under its write lock while one recorder follows them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelTimelineRecorder.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;
using World = KelSharedHandle<KelBasicWorld>;
using Xform = KelBasicXform3D<double>;

constexpr int kThreads = 4;
constexpr int kSteps = 50;

Xform at(double x) {
  Xform X;
  X.setPosition(KelBasicVector3D<double>(x, 0, 0));
  return X;
}

World worldWith(const std::wstring& name, int bodies, std::vector<Body>& out) {
  World world = KelBasicWorld::create(name);
  KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
      ->addEntity(world);
  Body floor = KelBasicBody3D::create(L"Floor");
  world->addEntity(floor);
  for (int i = 0; i < bodies; ++i) {
    out.push_back(KelBasicBody3D::create(L"B" + std::to_wstring(i)));
    Body(floor, KelWriteLock)->addBody(out.back(), at(i), Xform());
  }
  floor->notifySubscribers();
  return world;
}

// Steps `world` (under its write lock): each step sets the time and moves `body`.
void run(const World& world, const Body& body, int offset) {
  for (int step = 1; step <= kSteps; ++step) {
    const KelSharedHandle<KelBasicWorld> locked(world, KelWriteLock);
    locked->setSimulationTime(KelSimTime(step));
    const KelTransaction transaction;
    static_cast<void>(body->setBaseLocation(at(offset + 0.01 * step)));
  }
}

TEST(TimelineRecorderThreads, EachThreadRecordsItsOwnWorld) {
  std::size_t samples[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &samples] {
      std::vector<Body> bodies;
      World world = worldWith(L"W" + std::to_wstring(t), 3, bodies);
      {
        const KelTimelineRecorder recorder(world);
        run(world, bodies[0], 0);
        samples[t] = recorder.getSampleCount();
      }
      KelBasicWorld::destroy(world);
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t count : samples) EXPECT_EQ(count, 4u + kSteps);  // floor, 3 bodies, 50 moves
}

TEST(TimelineRecorderThreads, ThreadsMovingOneWorldAreAllRecorded) {
  std::vector<Body> bodies;
  World world = worldWith(L"Shared", kThreads, bodies);
  {
    const KelTimelineRecorder recorder(world);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back(run, std::cref(world), std::cref(bodies[std::size_t(t)]), t);
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      KelTimelineSample sample;
      ASSERT_TRUE(recorder.getSample(bodies[std::size_t(t)], KelSimTime(kSteps), sample));
      EXPECT_EQ(sample.X_WE.getPosition()[0], t + 0.01 * kSteps);
    }
    // Each body has its first sample and at most one per step (steps of other threads may set
    // the same time again, so two moves can share a time).
    EXPECT_GE(recorder.getSampleCount(), 1u + kThreads);
    EXPECT_LE(recorder.getSampleCount(), 1u + kThreads * (1u + kSteps));
  }
  KelBasicWorld::destroy(world);
}

}  // namespace
