// An analysis of a cell of 100,000 frames on a floor body, each watched by an observer: every
// frame moves, the transactions end, the observer list is applied and the notification list
// puts every frame back (ending the transactions of what it puts back). Measured per frame and
// phase, in analytic mode (each move queues a NotifyRelativeXformChanging) and, as the baseline
// in the same binary, with analytic mode off (the frames are moved back by hand and their
// transactions ended). A second benchmark enters every observer into the observer list, against
// a plain move of every frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "KelObserverBase.h"
#include "KelObserverList.h"

namespace {

using Xform = KelBasicXform3D<double>;
using FrameHandle = KelSharedHandle<KelBasicFrame3D>;

constexpr int kFrames = 100000;

// An observer that asks for every bit of its frame.
class FrameObserver : public KelObserverBase {
  KEL_DECLARE_EXTENSION(FrameObserver, KelBasicEntity)

 public:
  FrameObserver()
      : KelObserverBase(KelSharedHandle<KelNotificationAgent>(), KelBasicEntity::FirstLifeCycle) {}
  explicit FrameObserver(const KelSharedHandle<KelNotificationAgent>& agent)
      : KelObserverBase(agent, KelBasicEntity::FirstLifeCycle) {}
  FrameObserver(const FrameObserver& other, CopyMode mode) : KelObserverBase(other, mode) {}

  KelEventSet mask(KelSharedHandle<KelNotificationAgent>) override { return ~KelEventSet(); }
};
KEL_DEFINE_CLASS(FrameObserver, KelObserverBase, "6d2f4a81-3b7c-4e95-a0d6-8c1e2f3a4b5d");

// The functor every observer runs: counts its calls.
struct Counter {
  std::uint64_t calls = 0;
  void call(KelEventSet&, KelSharedHandle<KelNotificationAgent>) { ++calls; }
};

Xform at(int i, double shift) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, 0.001 * (i % 7) + shift, KelMath3D::LocalFrame);
  t.setPosition(KelBasicVector3D<double>(0.01 * (i % 100), 0.01 * (i / 100 % 100), shift));
  return t;
}

struct Cell {
  KelSharedHandle<KelBasicWorld> world;
  KelSharedHandle<KelBasicBody3D> floor;
  KelSharedHandle<KelObserverList> observers;
  KelSharedHandle<KelNotificationList> notifications;
  std::vector<FrameHandle> frames;
  std::vector<KelSharedHandle<FrameObserver>> watchers;
  Counter counter;

  explicit Cell(bool analytic) {
    world = KelBasicWorld::create(L"Cell");
    KelBasicUniverse::getUniverse()->addEntity(world);
    observers = KelObserverList::create(world);
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
    frames.reserve(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      FrameHandle frame = KelBasicFrame3D::create(L"Frame");
      Xform location = at(i, 0.0);
      benchmark::DoNotOptimize(frame->setFrameLocation(location));
      floor->addFrame(frame);
      frame->notifySubscribers();
      KelSharedHandle<FrameObserver> observer(new FrameObserver(frame));
      observer->bindExtension(frame);
      observer->add_functor(L"count", KelObserverFunctor(&counter, &Counter::call));
      frames.push_back(frame);
      watchers.push_back(observer);
    }
    floor->notifySubscribers();
    if (analytic) notifications = KelNotificationList::create(world);
  }
  ~Cell() {
    if (notifications) KelNotificationList::destroy(notifications);
    KelObserverList::destroy(observers);
    for (auto& frame : frames) KelBasicFrame3D::destroy(frame);
    KelBasicBody3D::destroy(floor);
    KelBasicWorld::destroy(world);
  }

  void moveAll(double shift) {
    for (int i = 0; i < kFrames; ++i) {
      Xform location = at(i, shift);
      benchmark::DoNotOptimize(frames[std::size_t(i)]->setFrameLocation(location));
    }
  }
  void endAll() {
    for (const FrameHandle& frame : frames) frame->notifySubscribers();
  }
};

using Clock = std::chrono::steady_clock;

double since(Clock::time_point& start) {
  const Clock::time_point now = Clock::now();
  const double ns = std::chrono::duration<double, std::nano>(now - start).count();
  start = now;
  return ns;
}

// One analysis per iteration; the counters are ns per frame of each phase. "undo" is the
// notification list's apply_changes in analytic mode, which ends the transactions of what it
// puts back, and in the baseline the moves back with their transactions ended; the observers
// those ends enter are applied outside the phases.
void analysis(benchmark::State& state) {
  const bool analytic = state.range(0) != 0;
  Cell cell(analytic);
  double move = 0, end = 0, observe = 0, undo = 0;
  std::uint64_t calls = 0;
  double shift = 0;
  for (auto _ : state) {
    shift += 0.001;
    Clock::time_point start = Clock::now();
    const Clock::time_point first = start;
    cell.moveAll(shift);
    move += since(start);
    cell.endAll();
    end += since(start);
    const std::uint64_t callsBefore = cell.counter.calls;
    KelObserverList::apply_changes(cell.observers);
    observe += since(start);
    calls += cell.counter.calls - callsBefore;
    if (analytic) {
      KelNotificationList::apply_changes(cell.notifications);
    } else {
      cell.moveAll(0.0);
      cell.endAll();
    }
    undo += since(start);
    state.SetIterationTime(std::chrono::duration<double>(start - first).count());
    cell.endAll();
    KelObserverList::apply_changes(cell.observers);
    if (!cell.frames.back()->getRelativeLocation().isApprox(at(kFrames - 1, 0.0), 1e-12)) {
      state.SkipWithError("a frame did not return");
      break;
    }
  }
  const double perFrame = double(state.iterations()) * kFrames;
  state.counters["move_ns"] = move / perFrame;
  state.counters["end_ns"] = end / perFrame;
  state.counters["observers_ns"] = observe / perFrame;
  state.counters["undo_ns"] = undo / perFrame;
  state.counters["functor_calls"] = double(calls) / perFrame;
  state.SetLabel(analytic ? "analytic mode" : "baseline: analytic mode off");
}

// Entering every frame's observer into the observer list (under the list's lock, as an observer
// does when it collects bits), against a plain move of every frame; ns per frame.
void observerEntry(benchmark::State& state) {
  Cell cell(false);
  double move = 0, enter = 0;
  double shift = 0;
  KelSharedList<KelObserverBase> taken;
  for (auto _ : state) {
    shift += 0.001;
    Clock::time_point start = Clock::now();
    const Clock::time_point first = start;
    cell.moveAll(shift);
    move += since(start);
    {
      const KelSharedHandle<KelObserverList> locked(cell.observers, KelWriteLock);
      for (const auto& observer : cell.watchers) locked->add_to_observerlist(observer);
    }
    enter += since(start);
    state.SetIterationTime(std::chrono::duration<double>(start - first).count());
    cell.endAll();
    const KelSharedHandle<KelObserverList> locked(cell.observers, KelWriteLock);
    locked->getList(taken, KelBasicEntity::FirstLifeCycle, 1, 0);
  }
  const double perFrame = double(state.iterations()) * kFrames;
  state.counters["move_ns"] = move / perFrame;
  state.counters["enter_ns"] = enter / perFrame;
}

}  // namespace

BENCHMARK(observerEntry)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK(analysis)
    ->ArgName("analytic")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
