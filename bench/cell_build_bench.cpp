// Building a wide cell: N bodies added one by one to a floor body, and N bodies made members of a
// group one by one, at two sizes, so that the time per entity shows whether building stays
// linear. The plain baseline builds the same flat tree: transforms with parent indices, each
// node's world transform worked out as it is appended.
#include <benchmark/benchmark.h>

#include <memory>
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
  state.counters["per_entity"] =
      benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A world with a floor body and `n` bodies not yet placed, destroyed with everything on it.
struct Cell {
  explicit Cell(int n) {
    world->addEntity(floor);
    for (int i = 0; i < n; ++i) bodies.push_back(KelBasicBody3D::create(L"Body"));
  }
  ~Cell() {
    bodies.clear();
    KelBasicWorld::destroy(world);
  }
  void placeBodies() {
    for (std::size_t i = 0; i < bodies.size(); ++i)
      floor->addBody(bodies[i], slot(int(i)), Xform());
  }

  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Cell");
  KelSharedHandle<KelBasicBody3D> floor = KelBasicBody3D::create(L"Floor");
  std::vector<KelSharedHandle<KelBasicBody3D>> bodies;
};

// Times `build` on a fresh cell of state.range(0) bodies per iteration; `prepare` and the
// teardown are not timed.
template <class Prepare, class Build>
void timeBuilding(benchmark::State& state, Prepare prepare, Build build) {
  for (auto _ : state) {
    state.PauseTiming();
    auto cell = std::make_unique<Cell>(int(state.range(0)));
    prepare(*cell);
    state.ResumeTiming();
    build(*cell);
    state.PauseTiming();
    cell.reset();
    state.ResumeTiming();
  }
  perEntity(state);
}

void addBodies(benchmark::State& state) {
  timeBuilding(
      state, [](Cell&) {}, [](Cell& cell) { cell.placeBodies(); });
}
BENCHMARK(addBodies)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

void addGroupMembers(benchmark::State& state) {
  KelSharedHandle<KelBasicGroup3D> group;
  timeBuilding(
      state,
      [&group](Cell& cell) {
        group = KelBasicGroup3D::create(L"Group");
        cell.floor->addBody(group, Xform(), Xform());
        cell.placeBodies();
      },
      [&group](Cell& cell) {
        for (const auto& body : cell.bodies) group->addEntity(body);
      });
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
