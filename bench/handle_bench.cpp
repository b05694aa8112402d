// Reaching objects through handles, whose operator-> tests for an empty handle, against a plain
// baseline in the same binary: the same inline reads through the handles' raw pointers (get(),
// which tests nothing). Both walk the same 4,096 frames, reading whether each has a spatial
// parent, and report the time per access.
#include <benchmark/benchmark.h>

#include <vector>

#include "KelBasicEntity3D.h"
#include "KelBasicFrame3D.h"

namespace {

constexpr int kEntities = 4096;

using Frame = KelSharedHandle<KelBasicFrame3D>;

std::vector<Frame> makeFrames() {
  std::vector<Frame> frames;
  frames.reserve(kEntities);
  for (int i = 0; i < kEntities; ++i) frames.push_back(KelBasicFrame3D::create(L"Frame"));
  return frames;
}

void destroy(std::vector<Frame>& frames) {
  for (Frame& frame : frames) KelBasicFrame3D::destroy(frame);
}

void perAccess(benchmark::State& state) {
  const double items = double(state.iterations()) * kEntities;
  state.SetItemsProcessed(int64_t(items));
  state.counters["per_access"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ThroughHandles(benchmark::State& state) {
  std::vector<Frame> frames = makeFrames();
  for (auto _ : state) {
    int parents = 0;
    for (const Frame& frame : frames) parents += frame->hasSpatialParent() ? 1 : 0;
    benchmark::DoNotOptimize(parents);
  }
  perAccess(state);
  destroy(frames);
}
BENCHMARK(BM_ThroughHandles);

void BM_ThroughRawPointersBaseline(benchmark::State& state) {
  std::vector<Frame> frames = makeFrames();
  for (auto _ : state) {
    int parents = 0;
    for (const Frame& frame : frames) parents += frame.get()->hasSpatialParent() ? 1 : 0;
    benchmark::DoNotOptimize(parents);
  }
  perAccess(state);
  destroy(frames);
}
BENCHMARK(BM_ThroughRawPointersBaseline);

}  // namespace
