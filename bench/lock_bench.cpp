// The shared object lock: an uncontended acquire and release of each kind, against a plain
// std::mutex as the baseline, and readers of one body on 1, 2, 4 and 8 threads, each reading
// the body's frames under the body's read lock, without and with a writer moving the body in a
// loop. items_per_second counts frames read; at 8 threads it is the readers' joint rate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"

namespace {

using Xform = KelBasicXform3D<double>;
using BodyHandle = KelSharedHandle<KelBasicBody3D>;
using FrameHandle = KelSharedHandle<KelBasicFrame3D>;

constexpr int kFrames = 512;

class Plain : public KelExtendibleObject {};

void mutexBaseline(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::DoNotOptimize(&mutex);
    mutex.unlock();
  }
  state.SetLabel("baseline: std::mutex");
}

void readLock(benchmark::State& state) {
  KelSharedHandle<Plain> object(new Plain());
  for (auto _ : state) {
    object->acquireReadLock();
    benchmark::DoNotOptimize(object.get());
    object->releaseLock();
  }
}

void writeLock(benchmark::State& state) {
  KelSharedHandle<Plain> object(new Plain());
  for (auto _ : state) {
    object->acquireWriteLock();
    benchmark::DoNotOptimize(object.get());
    object->releaseLock();
  }
}

// A read-locked handle on an object the thread already holds for reading: re-entry.
void readReentry(benchmark::State& state) {
  KelSharedHandle<Plain> object(new Plain());
  const KelSharedHandle<Plain> outer(object, KelReadLock);
  for (auto _ : state) {
    const KelSharedHandle<Plain> inner(object, KelReadLock);
    benchmark::DoNotOptimize(inner.get());
  }
}

// A body with its frames in one world, shared by every benchmark thread.
struct Cell {
  KelSharedHandle<KelBasicWorld> world;
  BodyHandle body;
  std::vector<FrameHandle> frames;

  Cell() {
    world = KelBasicWorld::create(L"Cell");
    KelBasicUniverse::getUniverse()->addEntity(world);
    body = KelBasicBody3D::create(L"Body");
    world->addEntity(body);
    for (int i = 0; i < kFrames; ++i) {
      FrameHandle frame = KelBasicFrame3D::create(L"Frame");
      Xform location;
      location.setPosition(KelBasicVector3D<double>(0.01 * i, 0.0, 0.0));
      benchmark::DoNotOptimize(frame->setFrameLocation(location));
      body->addFrame(frame);
      frame->notifySubscribers();
      frames.push_back(frame);
    }
    body->notifySubscribers();
  }
  ~Cell() {
    for (auto& frame : frames) KelBasicFrame3D::destroy(frame);
    KelBasicBody3D::destroy(body);
    KelBasicWorld::destroy(world);
  }
};

Cell& cell() {
  static Cell* shared = new Cell();  // left alive on purpose: benchmark threads share it
  return *shared;
}

// Moves the body up and down under its write lock until told to stop.
class Writer {
 public:
  Writer() : thread_([this] { run(); }) {}
  ~Writer() {
    stop_ = true;
    thread_.join();
  }
  long moves() const { return moves_; }

 private:
  void run() {
    for (double z = 0; !stop_; z = z > 1 ? 0 : z + 0.001) {
      BodyHandle locked(cell().body, KelWriteLock);
      Xform location;
      location.setPosition(KelBasicVector3D<double>(0.0, 0.0, z));
      benchmark::DoNotOptimize(locked->setBaseLocation(location));
      locked->notifySubscribers();
      ++moves_;
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<long> moves_{0};
  std::thread thread_;
};

void readers(benchmark::State& state) {
  Cell& shared = cell();
  const bool withWriter = state.range(0) != 0;
  std::unique_ptr<Writer> writer;
  if (withWriter && state.thread_index() == 0) writer = std::make_unique<Writer>();
  double sum = 0;
  for (auto _ : state) {
    const BodyHandle locked(shared.body, KelReadLock);
    for (const FrameHandle& frame : shared.frames) sum += frame->getBaseLocation().getPosition()[2];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  if (writer) state.counters["writer_moves"] = double(writer->moves());
  state.SetLabel(withWriter ? "with a looping writer" : "readers only");
}

}  // namespace

BENCHMARK(mutexBaseline);
BENCHMARK(readLock);
BENCHMARK(writeLock);
BENCHMARK(readReentry);
BENCHMARK(readers)->ArgName("writer")->Arg(0)->Arg(1)->ThreadRange(1, 8)->UseRealTime()->MinTime(
    0.5);
