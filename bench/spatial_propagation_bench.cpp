// Moving the root of a spatial tree and reading every base location back, against a flat
// baseline of transforms with parent indices in the same binary. Three shapes: a chain of depth
// 1,000, a star of 100,000 children, and a balanced tree of fan-out 4 with 100,000 nodes; the
// scene-graph peers (spatial_peers.cpp) move and read the same trees in this binary.
// Run once as it is (eager base locations) and once with WDM_OLD_PROPAGATE set (lazy).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "KelBasicEntity3D.h"
#include "KelWorldModule.h"
#include "spatial_shapes.h"

// Every allocation of the process, the library's included (the program's operator new replaces
// the one the library would call).
std::atomic<std::size_t> allocations{0};

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// The blocks come from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
#pragma GCC diagnostic pop

namespace {

using namespace spatial_bench;

// A 3D entity that stores its relative location, with the spatial tree open to the benchmark.
class BenchNode : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(BenchNode)

 public:
  BenchNode() = default;
  BenchNode(const BenchNode& other, CopyMode mode)
      : KelBasicEntity3D(other, mode), relative_(other.relative_) {}
  Xform getRelativeLocation() const override { return relative_; }
  using KelBasicEntity3D::addSpatialChild;
  using KelBasicEntity3D::destroySpatialChildren;

 protected:
  RequestStatus setRelativeLocation(Xform& location) override {
    relative_ = location;
    return RequestAccepted;
  }

 private:
  Xform relative_;
};
KEL_DEFINE_CLASS(BenchNode, KelBasicEntity3D, "3c9d8e7f-6a5b-4c4d-9e3f-2a1b0c9d8e7f");

struct Tree {
  std::vector<KelSharedHandle<BenchNode>> nodes;
  std::size_t bytesPerNode = 0;
  double allocationsPerNode = 0;

  explicit Tree(Shape shape) {
    const std::vector<int> parents = parentsOf(shape);
    nodes.reserve(parents.size());
    const std::size_t before = mallinfo2().uordblks;
    const std::size_t allocationsBefore = allocations.load();
    const std::wstring name = L"Node";
    for (std::size_t i = 0; i < parents.size(); ++i) {
      KelSharedHandle<BenchNode> node = BenchNode::create(name);
      if (parents[i] >= 0) nodes[parents[i]]->addSpatialChild(node);
      Xform relative = relativeOf(int(i));
      Xform base = parents[i] >= 0 ? nodes[parents[i]]->getBaseLocation() * relative : relative;
      benchmark::DoNotOptimize(node->setBaseLocation(base));
      // Ending each transaction as the tree grows keeps the build linear in the tree's size.
      if (parents[i] >= 0) nodes[parents[i]]->notifySubscribers();
      node->notifySubscribers();
      nodes.push_back(node);
    }
    bytesPerNode = (mallinfo2().uordblks - before) / nodes.size();
    allocationsPerNode = double(allocations.load() - allocationsBefore) / double(nodes.size());
  }
  ~Tree() {
    for (auto& node : nodes) BenchNode::destroy(node);
  }
};

void moveAndRead(benchmark::State& state, Shape shape) {
  Tree tree(shape);
  const KelSharedHandle<BenchNode>& root = tree.nodes.front();
  double angle = 0;
  for (auto _ : state) {
    const Xform moved = nextRootLocation(angle);
    benchmark::DoNotOptimize(root->setBaseLocation(moved));
    root->notifySubscribers();
    double sum = 0;
    for (const auto& node : tree.nodes) sum += node->getBaseLocation().getPosition()[0];
    benchmark::DoNotOptimize(sum);
  }
  perNode(state, tree.nodes.size());
  state.counters["bytes_per_entity"] = double(tree.bytesPerNode);
  state.counters["allocs_per_entity"] = tree.allocationsPerNode;
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// The flat baseline: world[i] = world[parent[i]] * local[i] over contiguous arrays.
void flatBaseline(benchmark::State& state, Shape shape) {
  const std::vector<int> parents = parentsOf(shape);
  std::vector<Xform> local(parents.size()), world(parents.size());
  for (std::size_t i = 0; i < parents.size(); ++i) local[i] = relativeOf(int(i));
  double angle = 0;
  for (auto _ : state) {
    const Xform moved = nextRootLocation(angle);
    world[0] = moved;
    for (std::size_t i = 1; i < parents.size(); ++i) world[i] = world[parents[i]] * local[i];
    double sum = 0;
    for (const auto& w : world) sum += w.getPosition()[0];
    benchmark::DoNotOptimize(sum);
  }
  perNode(state, parents.size());
}

// Reading the base location of every leaf of a star after its root moved: in the lazy mode
// each read works the location out from the root's published location.
void readLeaves(benchmark::State& state) {
  Tree tree(Star);
  const KelSharedHandle<BenchNode>& root = tree.nodes.front();
  double angle = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Xform moved = nextRootLocation(angle);
    benchmark::DoNotOptimize(root->setBaseLocation(moved));
    root->notifySubscribers();
    state.ResumeTiming();
    double sum = 0;
    for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
      sum += tree.nodes[i]->getBaseLocation().getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  perNode(state, tree.nodes.size() - 1);
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// Moving the root and reading its last node (the deepest leaf of the chain, a leaf of the star
// and of the balanced tree): in the lazy mode the move visits nothing (no entity is listened to)
// and the read works the locations along the leaf's chain out.
void moveRootReadOneLeaf(benchmark::State& state, Shape shape) {
  Tree tree(shape);
  const KelSharedHandle<BenchNode>& root = tree.nodes.front();
  const KelSharedHandle<BenchNode>& leaf = tree.nodes.back();
  double angle = 0;
  for (auto _ : state) {
    const Xform moved = nextRootLocation(angle);
    benchmark::DoNotOptimize(root->setBaseLocation(moved));
    root->notifySubscribers();
    benchmark::DoNotOptimize(leaf->getBaseLocation().getPosition()[0]);
  }
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// The same in the flat baseline: the root stored and the products along the leaf's chain.
void flatMoveRootReadOneLeaf(benchmark::State& state, Shape shape) {
  const std::vector<int> parents = parentsOf(shape);
  std::vector<Xform> local(parents.size()), world(parents.size());
  for (std::size_t i = 0; i < parents.size(); ++i) local[i] = relativeOf(int(i));
  std::vector<int> chain;
  for (int i = int(parents.size()) - 1; i > 0; i = parents[i]) chain.push_back(i);
  double angle = 0;
  for (auto _ : state) {
    world[0] = nextRootLocation(angle);
    for (auto i = chain.rbegin(); i != chain.rend(); ++i)
      world[*i] = world[parents[*i]] * local[*i];
    benchmark::DoNotOptimize(world[chain.front()].getPosition()[0]);
  }
}

BENCHMARK_CAPTURE(moveAndRead, chain_1000, Chain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flatBaseline, chain_1000, Chain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(moveAndRead, star_100k, Star)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flatBaseline, star_100k, Star)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(moveAndRead, balanced4_100k, Balanced)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(flatBaseline, balanced4_100k, Balanced)->Unit(benchmark::kMillisecond);
BENCHMARK(readLeaves)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(moveRootReadOneLeaf, chain_1000, Chain);
BENCHMARK_CAPTURE(flatMoveRootReadOneLeaf, chain_1000, Chain);
BENCHMARK_CAPTURE(moveRootReadOneLeaf, star_100k, Star);
BENCHMARK_CAPTURE(flatMoveRootReadOneLeaf, star_100k, Star);
BENCHMARK_CAPTURE(moveRootReadOneLeaf, balanced4_100k, Balanced);
BENCHMARK_CAPTURE(flatMoveRootReadOneLeaf, balanced4_100k, Balanced);

}  // namespace
