// Shuttles on several threads: each thread running a line of its own (planning, stepping,
// asking where its bodies are, destroying it), and threads asking where the bodies of one shared
// line are while another thread steps it, the planner locked before its shuttle.
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "KelBasicShuttle3D.h"
#include "KelShuttlePlannerExt.h"
#include "KelSystem/KelException.h"
#include "body_fixture.h"

namespace {

using ShuttleHandle = KelSharedHandle<KelBasicShuttle3D>;
using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
using PathHandle = KelSharedHandle<KelBasicPath3D>;

constexpr int kThreads = 5;
constexpr int kShuttles = 3;
constexpr int kLoads = 4;
constexpr int kSteps = 60;
constexpr double kDuration = 6.0;  // 1 m/s along a 6 m path

Xform loadPlace(int load) {
  return at(0, 0.5 * load, 0.2);
}

// A floor (the root assembly) with shuttles on straight paths along x at the origin, each
// carrying loads with one frame each, all planned from 0 s.
struct Line {
  KelSharedHandle<KelBasicWorld> world;
  BodyHandle floor;
  std::vector<ShuttleHandle> shuttles;
  std::vector<PlannerHandle> planners;
  std::vector<BodyHandle> loads;

  explicit Line(const std::wstring& name) {
    world = KelBasicWorld::create(name);
    {
      KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
      universe->addEntity(world);
    }
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    for (int s = 0; s < kShuttles; ++s) {
      const PathHandle path = KelBasicPath3D::create(L"Path");
      floor->addPath(path);
      path->createPoints(2, L"T", 0);
      EXPECT_NE(path->setTagPointRelativeLocation(1, at(kDuration, 0, 0)),
                KelBasicEntity::RequestRejected);
      path->notifySubscribers();
      const ShuttleHandle shuttle = KelBasicShuttle3D::create(L"Shuttle");
      BodyHandle(floor, KelWriteLock)->addBody(shuttle, Xform(), Xform());
      const PlannerHandle planner = KelShuttlePlannerExt::create(Entity3DHandle(shuttle));
      planner->setPath(path, KelSimTime(0.0), KelSimTime(kDuration));
      planner->setScheduledStart(KelSimTime(0.0));
      for (int l = 0; l < kLoads; ++l) {
        const BodyHandle load = KelBasicBody3D::create(L"Load");
        BodyHandle(floor, KelWriteLock)->addBody(load, loadPlace(l), Xform());
        const FrameHandle mark = KelBasicFrame3D::create(L"Mark");
        load->addFrame(mark);
        load->notifySubscribers();
        shuttle->attachBody(load);
        loads.push_back(load);
      }
      shuttle->activate();
      shuttles.push_back(shuttle);
      planners.push_back(planner);
    }
    floor->notifySubscribers();
  }
  ~Line() { KelBasicWorld::destroy(world); }

  // Every planner moves its shuttle to `t`, locked before the shuttle.
  void step(double t) {
    for (int s = 0; s < kShuttles; ++s) {
      {
        const PlannerHandle planner(planners[std::size_t(s)], KelWriteLock);
        EXPECT_NE(planner->moveBasicObject(KelSimTime(t)), KelBasicEntity::RequestRejected);
      }
      const ShuttleHandle shuttle(shuttles[std::size_t(s)], KelWriteLock);
      shuttle->notifySubscribers();
    }
  }
  // Where load `l` of a shuttle is at `t`: its place moved along the path.
  static Xform expected(int l, double t) { return at(t, 0, 0) * loadPlace(l); }
};

TEST(ShuttleThreads, EachThreadRunsALineOfItsOwn) {
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&correct, t] {
      Line line(L"Line" + std::to_wstring(t));
      bool ok = true;
      for (int i = 1; i <= kSteps; ++i) {
        const double time = kDuration * i / kSteps;
        line.step(time);
        for (std::size_t b = 0; b < line.loads.size(); ++b) {
          const int l = int(b) % kLoads;
          Xform predicted;
          ok = ok &&
               KelBasicShuttle3D::evaluateBodyPosition(line.loads[b], KelSimTime(time), predicted);
          ok = ok && predicted.isApprox(Line::expected(l, time), 1e-9) &&
               line.loads[b]->getBaseLocation().isApprox(Line::expected(l, time), 1e-9);
        }
      }
      if (ok) ++correct;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(correct.load(), kThreads);
}

TEST(ShuttleThreads, ThreadsAskAboutASharedLineWhileItIsStepped) {
  Line line(L"Shared");
  std::atomic<bool> stepping{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads; ++t) {
    askers.emplace_back([&, t] {
      for (int round = 0; stepping.load() || round < 5; ++round) {
        const std::size_t b = std::size_t(t + round) % line.loads.size();
        const double time = 0.1 * (round % 50 + 1);
        Xform position;
        Vector velocity;
        if (!KelBasicShuttle3D::evaluateBodyPosition(line.loads[b], KelSimTime(time), position) ||
            !position.isApprox(Line::expected(int(b) % kLoads, time), 1e-9) ||
            !KelBasicShuttle3D::evaluateBodyVelocity(line.loads[b], KelSimTime(time), velocity) ||
            !(std::abs(velocity.x() - 1.0) < 1e-9)) {
          ++wrong;
        }
      }
    });
  }
  for (int i = 1; i <= kSteps; ++i) line.step(kDuration * i / kSteps);
  stepping = false;
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(wrong.load(), 0);
  for (std::size_t b = 0; b < line.loads.size(); ++b) {
    EXPECT_TRUE(near(line.loads[b]->getBaseLocation(), Line::expected(int(b) % kLoads, kDuration)));
  }
}

// A load handed back and forth between two shuttles, each under its lock, while other threads
// ask where it is: an answer may find no shuttle, or find that the load left the one found, but
// any place answered is the load's place on the path.
TEST(ShuttleThreads, ThreadsAskWhileALoadChangesShuttles) {
  Line line(L"Handover");
  const BodyHandle& load = line.loads.front();
  std::atomic<bool> handing{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < kThreads - 1; ++t) {
    askers.emplace_back([&, t] {
      for (int round = 0; handing.load() || round < 5; ++round) {
        const double time = 0.1 * ((t + round) % 50 + 1);
        Xform position;
        try {
          if (KelBasicShuttle3D::evaluateBodyPosition(load, KelSimTime(time), position) &&
              !position.isApprox(Line::expected(0, time), 1e-9)) {
            ++wrong;
          }
        } catch (const KelENotFound&) {
          // The load left the shuttle between the search and the read of its place.
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    ShuttleHandle(line.shuttles[std::size_t(1 - i % 2)], KelWriteLock)->attachBody(load);
    ShuttleHandle(line.shuttles[std::size_t(i % 2)], KelWriteLock)->detachBody(load);
  }
  handing = false;
  for (auto& asker : askers) asker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(load->getMemberGroups().size(), 1u);
}

}  // namespace
