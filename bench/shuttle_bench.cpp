// A conveyor line of 200 shuttles, each carrying 20 bodies with two frames each, stepped at
// 10 ms over 60 simulated seconds: every step each planner moves its shuttle to its schedule
// time and ends the shuttle's transaction, so every carried body and frame is current. Then the
// position of every carried body at one time, found through its driving shuttle. Each against a
// plain baseline in the same binary: the same transform products into flat arrays. Run once as
// it is (eager base locations) and once with WDM_OLD_PROPAGATE set (lazy).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicShuttle3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelShuttlePlannerExt.h"
#include "KelWorldModule.h"

namespace {

using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;
using BodyHandle = KelSharedHandle<KelBasicBody3D>;
using ShuttleHandle = KelSharedHandle<KelBasicShuttle3D>;
using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
using PathHandle = KelSharedHandle<KelBasicPath3D>;
using FrameHandle = KelSharedHandle<KelBasicFrame3D>;

constexpr int kShuttles = 200;
constexpr int kBodiesPerShuttle = 20;
constexpr int kFramesPerBody = 2;
constexpr double kDuration = 60.0;
constexpr double kStep = 0.01;
constexpr int kStepsPerRun = 6000;  // 60 s at 10 ms
constexpr double kLineLength = 60.0;
// Entities moved per step: the shuttles, their bodies and the bodies' frames.
constexpr int kMovedPerStep = kShuttles * (1 + kBodiesPerShuttle * (1 + kFramesPerBody));

Xform at(double x, double y, double z) {
  return Xform(Vector(x, y, z));
}
Xform bodyOffset(int b) {
  return at(0.1 * (b % 5), 0.2 * (b / 5), 0.5);
}
Xform frameOffset(int f) {
  Xform t = at(0.0, 0.0, 0.05 * (f + 1));
  t.rotate(KelMath3D::ZAxis, 0.3 * (f + 1), KelMath3D::LocalFrame);
  return t;
}
Xform lanePlace(int s) {
  return at(0.0, 3.0 * s, 0.0);
}
KelSimTime stepTime(long step) {
  return KelSimTime(kStep * double(step % kStepsPerRun));
}

// The line: a floor (the root assembly) carrying the shuttles and their paths, and a carrier
// body beside them under which the loads stand (so the root assembly lists shuttles, not loads).
struct Line {
  KelSharedHandle<KelBasicWorld> world;
  BodyHandle floor;
  BodyHandle store;
  std::vector<ShuttleHandle> shuttles;
  std::vector<PlannerHandle> planners;
  std::vector<BodyHandle> loads;

  Line() {
    world = KelBasicWorld::create(L"Line");
    KelBasicUniverse::getUniverse()->addEntity(world);
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    store = KelBasicBody3D::create(L"Store");
    floor->addBody(store, Xform(), Xform());
    for (int s = 0; s < kShuttles; ++s) addShuttle(s);
    floor->notifySubscribers();
  }
  ~Line() { KelBasicWorld::destroy(world); }

  void addShuttle(int s) {
    const std::wstring tag = std::to_wstring(s);
    const PathHandle path = KelBasicPath3D::create(L"Path" + tag);
    floor->addPath(path);
    benchmark::DoNotOptimize(path->setBaseLocation(lanePlace(s)));
    path->createPoints(2, L"T", 0);
    benchmark::DoNotOptimize(path->setTagPointRelativeLocation(1, at(kLineLength, 0, 0)));
    path->notifySubscribers();
    const ShuttleHandle shuttle = KelBasicShuttle3D::create(L"Shuttle" + tag);
    floor->addBody(shuttle, lanePlace(s), Xform());
    const PlannerHandle planner = KelShuttlePlannerExt::create(shuttle);
    planner->setPath(path, KelSimTime(0.0), KelSimTime(kDuration));
    planner->setScheduledStart(KelSimTime(0.0));
    for (int b = 0; b < kBodiesPerShuttle; ++b) {
      const BodyHandle load = KelBasicBody3D::create(L"Load" + tag + L"_" + std::to_wstring(b));
      store->addBody(load, lanePlace(s) * bodyOffset(b), Xform());
      for (int f = 0; f < kFramesPerBody; ++f) {
        const FrameHandle frame = KelBasicFrame3D::create(L"F" + std::to_wstring(f));
        Xform offset = frameOffset(f);
        benchmark::DoNotOptimize(frame->setFrameLocation(offset));
        load->addFrame(frame);
      }
      load->notifySubscribers();
      shuttle->attachBody(load);
      loads.push_back(load);
    }
    shuttle->activate();
    shuttle->notifySubscribers();
    shuttles.push_back(shuttle);
    planners.push_back(planner);
  }
};

// Seconds per unit of `count` over the run, shown with an SI prefix (n, u, m).
benchmark::Counter timePer(double count) {
  return benchmark::Counter(count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void perMovedEntity(benchmark::State& state) {
  state.counters["per_step"] = timePer(double(state.iterations()));
  state.counters["per_entity"] = timePer(double(state.iterations()) * kMovedPerStep);
}

// One iteration is one simulated step of the whole line.
void conveyorStep(benchmark::State& state) {
  Line line;
  long step = 0;
  for (auto _ : state) {
    const KelSimTime t = stepTime(step++);
    for (int s = 0; s < kShuttles; ++s) {
      benchmark::DoNotOptimize(line.planners[std::size_t(s)]->moveBasicObject(t));
      line.shuttles[std::size_t(s)]->notifySubscribers();
    }
    benchmark::DoNotOptimize(line.loads.back()->getBaseLocation().getPosition()[0]);
  }
  perMovedEntity(state);
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// The flat baseline of a step: each shuttle's location interpolated along its straight path,
// then each body and frame as its carrier's location times its offset.
void flatConveyorStep(benchmark::State& state) {
  std::vector<Xform> X_WP(kShuttles), X_WS(kShuttles);
  std::vector<Xform> X_SB(std::size_t(kShuttles) * kBodiesPerShuttle), X_BF(kFramesPerBody);
  std::vector<Xform> X_WB(X_SB.size()), X_WF(X_SB.size() * kFramesPerBody);
  for (int s = 0; s < kShuttles; ++s) {
    X_WP[std::size_t(s)] = lanePlace(s);
    for (int b = 0; b < kBodiesPerShuttle; ++b) {
      X_SB[std::size_t(s * kBodiesPerShuttle + b)] = bodyOffset(b);
    }
  }
  for (int f = 0; f < kFramesPerBody; ++f) X_BF[std::size_t(f)] = frameOffset(f);
  long step = 0;
  for (auto _ : state) {
    const double ratio = stepTime(step++).seconds() / kDuration;
    std::size_t body = 0, frame = 0;
    for (std::size_t s = 0; s < X_WS.size(); ++s) {
      X_WS[s] = X_WP[s] * at(ratio * kLineLength, 0, 0);
      for (int b = 0; b < kBodiesPerShuttle; ++b, ++body) {
        X_WB[body] = X_WS[s] * X_SB[body];
        for (int f = 0; f < kFramesPerBody; ++f) X_WF[frame++] = X_WB[body] * X_BF[std::size_t(f)];
      }
    }
    benchmark::DoNotOptimize(X_WF.back().getPosition()[0]);
  }
  perMovedEntity(state);
}

// The position of every carried body at one time: an iteration asks for all 4,000.
void bodyPositions(benchmark::State& state) {
  Line line;
  const KelSimTime t(kDuration / 3);
  for (auto _ : state) {
    double sum = 0;
    for (const BodyHandle& load : line.loads) {
      Xform X_PB;
      KelBasicShuttle3D::evaluateBodyPosition(load, t, X_PB);
      sum += X_PB.getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_body"] = timePer(double(state.iterations()) * double(line.loads.size()));
}

// Its baseline: per body, its shuttle's location on the path times its offset.
void flatBodyPositions(benchmark::State& state) {
  std::vector<Xform> X_SB(std::size_t(kShuttles) * kBodiesPerShuttle);
  for (std::size_t i = 0; i < X_SB.size(); ++i) X_SB[i] = bodyOffset(int(i) % kBodiesPerShuttle);
  const double ratio = 1.0 / 3.0;
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < X_SB.size(); ++i) {
      const Xform X_PS = at(ratio * kLineLength, 0, 0);
      sum += (X_PS * X_SB[i]).getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_body"] = timePer(double(state.iterations()) * double(X_SB.size()));
}

BENCHMARK(conveyorStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(flatConveyorStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(bodyPositions)->Unit(benchmark::kMicrosecond);
BENCHMARK(flatBodyPositions)->Unit(benchmark::kMicrosecond);

}  // namespace
