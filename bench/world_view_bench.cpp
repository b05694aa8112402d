// Recording and exporting a view of a large cell: 10,000 bodies (100 stations of 99 parts on a
// floor) over 1,000 simulated steps in which 1% of the parts move. The baseline is the same
// simulation without a recorder; the recording runs it with a KelTimelineRecorder made for the
// run (its 10,000 subscriptions included), and once more with the recorder made and ended outside
// the time, for the cost of the steps alone; another run has a subscriber that does nothing on
// every part, the cost of being told of changes at all. The export writes the recording as a page;
// its baseline copies the recorded samples into a string, and its counters give the page's size
// beyond a page of no entities (three.js and the page's own script). With KEL_VIEW_BENCH_PAGE
// set, the page is also written to that file, for the browser's frame rate (make bench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelTimelineRecorder.h"
#include "KelViewExporter.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;
using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

constexpr int kStations = 100;
constexpr int kPartsPerStation = 99;
constexpr int kSteps = 1000;
constexpr int kMovedPerStep = 100;  // 1% of the 10,000 bodies

Xform at(double x, double y, double z) {
  Xform X;
  X.setPosition(Vector(x, y, z));
  return X;
}

struct BigCell {
  KelSharedHandle<KelBasicWorld> world;
  Body floor;
  std::vector<Body> parts;
  std::vector<Vector> home;

  BigCell() {
    world = KelBasicWorld::create(L"Big cell");
    KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
        ->addEntity(world);
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    for (int s = 0; s < kStations; ++s) {
      Body station = KelBasicBody3D::create(L"S" + std::to_wstring(s));
      floor->addBody(station, at(2.0 * (s % 10), 2.0 * (s / 10), 0), Xform());
      for (int p = 0; p < kPartsPerStation; ++p) {
        Body part = KelBasicBody3D::create(L"P" + std::to_wstring(p));
        const Vector offset(0.15 * (p % 10), 0.15 * (p / 10), 0.1);
        station->addBody(part, at(offset[0], offset[1], offset[2]), Xform());
        parts.push_back(part);
      }
    }
    floor->notifySubscribers();
    for (const Body& part : parts) home.push_back(part->getBaseLocation().getPosition());
  }
  ~BigCell() { KelBasicWorld::destroy(world); }

  // One run of the simulation: each step sets the time and moves 1% of the parts, a different
  // 1% each step, a little away from home.
  void simulate() {
    const std::size_t n = parts.size();
    for (int step = 0; step < kSteps; ++step) {
      world->setSimulationTime(KelSimTime(0.01 * step));
      const KelTransaction transaction;
      for (int k = 0; k < kMovedPerStep; ++k) {
        const std::size_t i = (std::size_t(step) * 7919 + std::size_t(k) * 101) % n;
        const double phase = 0.001 * ((step + k) % 200);
        benchmark::DoNotOptimize(
            parts[i]->setBaseLocation(at(home[i][0] + phase, home[i][1], home[i][2] + phase)));
      }
    }
  }
};

BigCell& cell() {
  static BigCell big;
  return big;
}

void BM_Simulation(benchmark::State& state) {
  BigCell& big = cell();
  for (auto _ : state) big.simulate();
  state.counters["steps"] = kSteps;
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMillisecond);

void BM_SimulationRecorded(benchmark::State& state) {
  BigCell& big = cell();
  std::size_t samples = 0;
  for (auto _ : state) {
    const KelTimelineRecorder recorder(big.world);
    big.simulate();
    state.PauseTiming();  // counting merges every entity's samples: not part of recording
    samples = recorder.getSampleCount();
    state.ResumeTiming();
  }
  state.counters["samples"] = double(samples);
}
BENCHMARK(BM_SimulationRecorded)->Unit(benchmark::kMillisecond);

// The steps alone under a recorder: making and ending it are left out of the time.
void BM_SimulationRecordedSteps(benchmark::State& state) {
  BigCell& big = cell();
  for (auto _ : state) {
    state.PauseTiming();
    auto recorder = std::make_unique<KelTimelineRecorder>(big.world);
    state.ResumeTiming();
    big.simulate();
    state.PauseTiming();
    recorder.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SimulationRecordedSteps)->Unit(benchmark::kMillisecond);

// The floor any recorder of changes stands on: the same simulation with a subscriber that does
// nothing on every part, so that ending a moved part's transaction calls one.
void BM_SimulationSubscribed(benchmark::State& state) {
  BigCell& big = cell();
  std::vector<KelSubscription> subscriptions;
  for (const Body& part : big.parts) {
    subscriptions.push_back(part->addSubscriber(
        [](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {},
        KelEventMask({KelBasicEntity3D::BaseLocationChanged})));
  }
  for (auto _ : state) big.simulate();
  for (std::size_t i = 0; i < subscriptions.size(); ++i) {
    big.parts[i]->removeSubscriber(subscriptions[i]);
  }
}
BENCHMARK(BM_SimulationSubscribed)->Unit(benchmark::kMillisecond);

// Making and ending a recorder alone: the subtree walk, the subscriptions and the first samples.
void BM_RecorderStart(benchmark::State& state) {
  BigCell& big = cell();
  for (auto _ : state) {
    const KelTimelineRecorder recorder(big.world);
    benchmark::DoNotOptimize(recorder.getEntityCount());
  }
}
BENCHMARK(BM_RecorderStart)->Unit(benchmark::kMillisecond);

// One recording of the whole simulation, shared by the export benchmarks.
const KelTimeline& recording() {
  static const KelTimeline timeline = [] {
    const KelTimelineRecorder recorder(cell().world);
    cell().simulate();
    return recorder.getTimeline();
  }();
  return timeline;
}

void BM_ExportBaseline(benchmark::State& state) {
  const KelTimeline& timeline = recording();
  for (auto _ : state) {
    std::string bytes;
    for (const KelTimeline::Track& track : timeline.tracks) {
      bytes.append(reinterpret_cast<const char*>(track.samples.data()),
                   track.samples.size() * sizeof(KelTimelineSample));
    }
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_ExportBaseline)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state) {
  const KelTimeline& timeline = recording();
  std::size_t size = 0;
  for (auto _ : state) {
    std::ostringstream page;
    KelWriteViewHtml(page, timeline);
    size = page.str().size();
  }
  std::ostringstream empty;
  KelWriteViewHtml(empty, KelTimeline());
  state.counters["page_MB"] = double(size) / 1e6;
  state.counters["beyond_runtime_MB"] = double(size - empty.str().size()) / 1e6;
  if (const char* path = std::getenv("KEL_VIEW_BENCH_PAGE")) KelWriteViewHtml(path, timeline);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

}  // namespace
