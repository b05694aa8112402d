// Readers sharing one world: 1, 2, 4 and 8 threads each reading every base location of a star of
// 100,000 entities (each under its read lock) while one thread keeps moving the root, against a
// plain baseline of the same threads reading a flat array of transforms with no writer. The
// figure that matters is how the throughput grows with the readers.
#include <benchmark/benchmark.h>

#include <atomic>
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

// Runs `read(reader)` on each of `readers` threads and waits for all of them.
template <class Read>
void onThreads(int readers, Read read) {
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) threads.emplace_back(read, r);
  for (auto& thread : threads) thread.join();
}

void readersWhileTheRootMoves(benchmark::State& state) {
  const int readers = int(state.range(0));
  const std::vector<int> parents = parentsOf(Star);
  std::vector<NodeHandle> nodes;
  for (std::size_t i = 0; i < parents.size(); ++i) {
    NodeHandle node = ReaderNode::create(L"Node");
    if (parents[i] >= 0) nodes[parents[i]]->addSpatialChild(node);
    Xform relative = relativeOf(int(i));
    if (parents[i] >= 0) {
      node->setBaseLocation(relative, nodes[parents[i]]);
    } else {
      node->setBaseLocation(relative);
    }
    node->notifySubscribers();
    nodes.push_back(node);
  }
  nodes.front()->notifySubscribers();

  std::atomic<bool> stop{false};
  std::thread mover([&] {
    double angle = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      KelSharedHandle<ReaderNode> root(nodes.front(), KelWriteLock);
      root->setBaseLocation(nextRootLocation(angle));
      root->notifySubscribers();
    }
  });
  for (auto _ : state) {
    onThreads(readers, [&](int) {
      double sum = 0;
      for (std::size_t i = 1; i < nodes.size(); ++i) {
        KelSharedConstPointer<ReaderNode> reading(nodes[i], KelReadLock);
        sum += reading->getBaseLocation().getPosition()[0];
      }
      benchmark::DoNotOptimize(sum);
    });
  }
  stop = true;
  mover.join();
  state.SetItemsProcessed(int64_t(state.iterations()) * readers * int64_t(nodes.size() - 1));
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
  for (auto& node : nodes) ReaderNode::destroy(node);
}

// The baseline: the same threads reading a flat array of transforms that nobody writes.
void flatReaders(benchmark::State& state) {
  const int readers = int(state.range(0));
  const std::vector<int> parents = parentsOf(Star);
  std::vector<Xform> world(parents.size());
  for (std::size_t i = 0; i < parents.size(); ++i) world[i] = relativeOf(int(i));
  for (auto _ : state) {
    onThreads(readers, [&](int) {
      double sum = 0;
      for (std::size_t i = 1; i < world.size(); ++i) sum += world[i].getPosition()[0];
      benchmark::DoNotOptimize(sum);
    });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * readers * int64_t(world.size() - 1));
}

BENCHMARK(readersWhileTheRootMoves)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flatReaders)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
