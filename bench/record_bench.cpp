// Recording the operations of a cell: 1,000 resources, each with its recorder, over simulated
// steps; every step files one state record per resource, and runs of a handful of operations
// start and end every few steps. Against a plain baseline in the same binary: (time, pointer)
// pairs appended to pre-reserved vectors. Both report the time per record (start, end or data
// record). A second pair counts the allocations of starts and ends of the handful of runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelRecordExtAdapter.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Counting replacements of the global allocation functions. Kept out of line, so that the
// compiler never pairs an inlined free with a new expression it sees.
[[gnu::noinline]] void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace {

constexpr int kResources = 1000;
constexpr int kOperations = 4;
// A run lasts this many steps: it starts on the first and ends on the last.
constexpr int kRunSteps = 4;

// A recorder that files the resource's state as an integer.
class StateRecorder : public KelRecordExtAdapter {
  KEL_DECLARE_EXTENSION(StateRecorder, KelBasicEntity)

 public:
  struct State : DataRec {
    explicit State(int value_) : value(value_) {}
    int value;
  };
  StateRecorder() = default;
  StateRecorder(const StateRecorder& other, CopyMode mode) : KelRecordExtAdapter(other, mode) {}
  void file(const KelSimTime& time, int value) { setData(time, new State(value)); }
};

}  // namespace

KEL_DEFINE_CLASS(StateRecorder, KelRecordExtAdapter, "5d2e8a61-3f4b-4c7d-9e0a-b1c2d3e4f5a6");

namespace {

struct Cell {
  Cell() {
    world = KelBasicWorld::create(L"Cell");
    KelBasicUniverse::getUniverse()->addEntity(world);
    for (int i = 0; i < kOperations; ++i) operations.emplace_back(new MoxBaseUnknown());
    for (int i = 0; i < kResources; ++i) {
      KelSharedHandle<KelBasicEntity> resource = KelBasicEntity::create(L"Resource");
      world->addEntity(resource);
      recorders.push_back(StateRecorder::create(resource));
      recorders.back()->setEnableState(1);
    }
  }
  ~Cell() { KelBasicWorld::destroy(world); }

  KelSharedHandle<KelBasicWorld> world;
  std::vector<MoxBaseUnknown_var> operations;
  std::vector<KelSharedHandle<StateRecorder>> recorders;
};

// The operation resource `r` runs at step `step`; resources are out of phase.
int operationAt(int r, int step) {
  return (step / kRunSteps + r) % kOperations;
}

// Starts, ends and state records of `steps` steps; each counts as one record.
int64_t recordsOf(int steps) {
  const int64_t runs = steps / kRunSteps;
  return int64_t(kResources) * (steps + 2 * runs);
}

void perRecord(benchmark::State& state, int steps) {
  const double records = double(state.iterations()) * double(recordsOf(steps));
  state.SetItemsProcessed(int64_t(records));
  state.counters["per_record"] =
      benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RecordCell(benchmark::State& state) {
  const int steps = int(state.range(0));
  Cell cell;
  for (auto _ : state) {
    for (int step = 0; step < steps; ++step) {
      const KelSimTime time(step * 0.5);
      for (int r = 0; r < kResources; ++r) {
        StateRecorder& recorder = *cell.recorders[std::size_t(r)];
        const MoxBaseUnknown_var& operation = cell.operations[std::size_t(operationAt(r, step))];
        if (step % kRunSteps == 0) recorder.setOperationStart(time, operation);
        recorder.file(time, step);
        if (step % kRunSteps == kRunSteps - 1) recorder.setOperationEnd(time, operation);
      }
    }
    state.PauseTiming();
    for (const auto& recorder : cell.recorders) recorder->clearMaps();
    state.ResumeTiming();
  }
  perRecord(state, steps);
}
BENCHMARK(BM_RecordCell)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RecordCellBaseline(benchmark::State& state) {
  const int steps = int(state.range(0));
  std::vector<MoxBaseUnknown_var> operations;
  for (int i = 0; i < kOperations; ++i) operations.emplace_back(new MoxBaseUnknown());
  using Entry = std::pair<double, void*>;
  struct Resource {
    std::vector<Entry> starts, ends, data;
  };
  std::vector<Resource> resources(kResources);
  const std::size_t runs = std::size_t(steps / kRunSteps + 1);
  for (Resource& resource : resources) {
    resource.starts.reserve(runs);
    resource.ends.reserve(runs);
    resource.data.reserve(std::size_t(steps));
  }
  for (auto _ : state) {
    for (int step = 0; step < steps; ++step) {
      const double time = step * 0.5;
      for (int r = 0; r < kResources; ++r) {
        Resource& resource = resources[std::size_t(r)];
        MoxBaseUnknown* operation = operations[std::size_t(operationAt(r, step))].get();
        if (step % kRunSteps == 0) resource.starts.emplace_back(time, operation);
        resource.data.emplace_back(time, new int(step));
        if (step % kRunSteps == kRunSteps - 1) resource.ends.emplace_back(time, operation);
      }
    }
    state.PauseTiming();
    for (Resource& resource : resources) {
      for (const Entry& entry : resource.data) delete static_cast<int*>(entry.second);
      resource.starts.clear();
      resource.ends.clear();
      resource.data.clear();
    }
    state.ResumeTiming();
  }
  perRecord(state, steps);
}
BENCHMARK(BM_RecordCellBaseline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The handful of runs: each of the operations started (after its first start) and ended up to
// 8 times on one recorder; the allocations of those starts and ends are counted per call.
void BM_HandfulOfRuns(benchmark::State& state) {
  Cell cell;
  StateRecorder& recorder = *cell.recorders.front();
  constexpr int kRuns = 8;
  long counted = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    double time = 0;
    for (const MoxBaseUnknown_var& operation : cell.operations) {
      recorder.setOperationStart(KelSimTime(time), operation);
      recorder.setOperationEnd(KelSimTime(time += 1), operation);
    }
    const long before = allocations.load(std::memory_order_relaxed);
    for (int run = 1; run < kRuns; ++run) {
      for (const MoxBaseUnknown_var& operation : cell.operations) {
        recorder.setOperationStart(KelSimTime(time), operation);
        recorder.setOperationEnd(KelSimTime(time += 1), operation);
      }
    }
    counted += allocations.load(std::memory_order_relaxed) - before;
    calls += 2 * (kRuns - 1) * kOperations;
    state.PauseTiming();
    recorder.clearMaps();
    state.ResumeTiming();
  }
  state.counters["allocs_per_call"] = benchmark::Counter(double(counted) / double(calls));
  state.counters["per_call"] =
      benchmark::Counter(double(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HandfulOfRuns);

}  // namespace
