// Readers sharing one world: 1, 2, 4 and 8 threads each reading every base location of a star of
// 100,000 entities while one thread keeps moving the root, each under the entity's read lock or
// with no lock (readBaseLocation), against a plain baseline of the same threads reading a flat
// array of transforms with no writer. The figure that matters is how the throughput grows with
// the readers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "KelBasicEntity3D.h"
#include "KelWorldModule.h"
#include "spatial_shapes.h"

namespace {

using namespace spatial_bench;

class ReaderNode : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(ReaderNode)

 public:
  ReaderNode() = default;
  ReaderNode(const ReaderNode& other, CopyMode mode)
      : KelBasicEntity3D(other, mode), relative_(other.relative_) {}
  Xform getRelativeLocation() const override { return relative_; }
  using KelBasicEntity3D::addSpatialChild;

 protected:
  RequestStatus setRelativeLocation(Xform& location) override {
    relative_ = location;
    return RequestAccepted;
  }

 private:
  Xform relative_;
};
KEL_DEFINE_CLASS(ReaderNode, KelBasicEntity3D, "7d2e4f60-1a3b-4c5d-8e9f-0a1b2c3d4e5f");

using NodeHandle = KelSharedHandle<ReaderNode>;

// The shared world: built by the first thread before the timed loop (whose start every thread
// waits for) and torn down by it after the loop (whose end every thread waits for).
struct SharedStar {
  std::vector<NodeHandle> nodes;
  std::atomic<bool> stop{false};
  std::thread mover;

  SharedStar() {
    const std::vector<int> parents = parentsOf(Star);
    for (std::size_t i = 0; i < parents.size(); ++i) {
      NodeHandle node = ReaderNode::create(L"Node");
      Xform relative = relativeOf(int(i));
      if (parents[i] >= 0) {
        nodes[parents[i]]->addSpatialChild(node);
        benchmark::DoNotOptimize(node->setBaseLocation(relative, nodes[parents[i]]));
      } else {
        benchmark::DoNotOptimize(node->setBaseLocation(relative));
      }
      node->notifySubscribers();
      nodes.push_back(node);
    }
    nodes.front()->notifySubscribers();
    mover = std::thread([this] {
      double angle = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        KelSharedHandle<ReaderNode> root(nodes.front(), KelWriteLock);
        benchmark::DoNotOptimize(root->setBaseLocation(nextRootLocation(angle)));
        root->notifySubscribers();
      }
    });
  }
  ~SharedStar() {
    stop = true;
    mover.join();
    for (auto& node : nodes) ReaderNode::destroy(node);
  }
};
std::unique_ptr<SharedStar> star;

void readersWhileTheRootMoves(benchmark::State& state) {
  if (state.thread_index() == 0) star = std::make_unique<SharedStar>();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 1; i < star->nodes.size(); ++i) {
      KelSharedConstPointer<ReaderNode> reading(star->nodes[i], KelReadLock);
      sum += reading->getBaseLocation().getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(parentsOf(Star).size() - 1));
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
  if (state.thread_index() == 0) star.reset();
}

void readersWithoutLocksWhileTheRootMoves(benchmark::State& state) {
  if (state.thread_index() == 0) star = std::make_unique<SharedStar>();
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 1; i < star->nodes.size(); ++i) {
      sum += star->nodes[i]->readBaseLocation().getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(parentsOf(Star).size() - 1));
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
  if (state.thread_index() == 0) star.reset();
}

// The baseline: the same threads reading a flat array of transforms that nobody writes.
std::vector<Xform> flatWorld;

void flatReaders(benchmark::State& state) {
  if (state.thread_index() == 0) {
    const std::vector<int> parents = parentsOf(Star);
    flatWorld.resize(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) flatWorld[i] = relativeOf(int(i));
  }
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 1; i < flatWorld.size(); ++i) sum += flatWorld[i].getPosition()[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(flatWorld.size() - 1));
}

BENCHMARK(readersWhileTheRootMoves)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readersWithoutLocksWhileTheRootMoves)
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flatReaders)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
