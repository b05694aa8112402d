// Building a wide cell: N bodies added one by one to a floor body, and N bodies made members of a
// group one by one, at two sizes, so that the time per entity shows whether building stays
// linear. The plain baseline builds the same flat tree: transforms with parent indices, each
// node's world transform worked out as it is appended.
#include <benchmark/benchmark.h>

#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicGroup3D.h"
#include "KelBasicWorld.h"

namespace {

using Xform = KelBasicXform3D<double>;

Xform slot(int i) {
  Xform X_FB;
  X_FB.setPosition(KelBasicVector3D<double>(0.1 * (i % 100), 0.1 * (i / 100), 0.0));
  return X_FB;
}

void perEntity(benchmark::State& state) {
  state.counters["per_entity"] = benchmark::Counter(
      double(state.iterations()) * double(state.range(0)),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void addBodies(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = KelBasicWorld::create(L"Cell");
    auto floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    std::vector<KelSharedHandle<KelBasicBody3D>> bodies;
    for (int i = 0; i < n; ++i) bodies.push_back(KelBasicBody3D::create(L"Body"));
    state.ResumeTiming();
    for (int i = 0; i < n; ++i) floor->addBody(bodies[std::size_t(i)], slot(i), Xform());
    state.PauseTiming();
    bodies.clear();
    KelBasicWorld::destroy(world);
    state.ResumeTiming();
  }
  perEntity(state);
}
BENCHMARK(addBodies)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void addGroupMembers(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = KelBasicWorld::create(L"Cell");
    auto floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    auto group = KelBasicGroup3D::create(L"Group");
    floor->addBody(group, Xform(), Xform());
    std::vector<KelSharedHandle<KelBasicBody3D>> bodies;
    for (int i = 0; i < n; ++i) {
      bodies.push_back(KelBasicBody3D::create(L"Body"));
      floor->addBody(bodies.back(), slot(i), Xform());
    }
    state.ResumeTiming();
    for (const auto& body : bodies) group->addEntity(body);
    state.PauseTiming();
    bodies.clear();
    KelBasicWorld::destroy(world);
    state.ResumeTiming();
  }
  perEntity(state);
}
BENCHMARK(addGroupMembers)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void flatBaseline(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    std::vector<Xform> local, world;
    std::vector<int> parent;
    local.push_back(Xform());
    world.push_back(Xform());
    parent.push_back(-1);
    for (int i = 0; i < n; ++i) {
      local.push_back(slot(i));
      parent.push_back(0);
      world.push_back(world[0] * local.back());
    }
    benchmark::DoNotOptimize(world.data());
  }
  perEntity(state);
}
BENCHMARK(flatBaseline)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
