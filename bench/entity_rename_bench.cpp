// Renaming the root of a balanced logical tree (fan-out 10, 100,000 descendants) and ending its
// transaction, so that every descendant's stored full name is rebuilt, against a plain baseline
// in the same binary: a vector of full names rebuilt from parent indices. Both report the time
// per descendant.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KelBasicEntity.h"

namespace {

constexpr int kDescendants = 100000;
constexpr int kFanOut = 10;

// Node 0 is the root; node i > 0 hangs below (i - 1) / kFanOut, so parents come first.
int parentOf(int i) {
  return (i - 1) / kFanOut;
}

std::wstring nameOf(int i) {
  return L"Node " + std::to_wstring(i);
}

const wchar_t* rootName(int64_t round) {
  return round % 2 == 0 ? L"Root A" : L"Root B";
}

void perDescendant(benchmark::State& state) {
  const double items = double(state.iterations()) * kDescendants;
  state.SetItemsProcessed(int64_t(items));
  state.counters["per_descendant"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RenameLogicalRoot(benchmark::State& state) {
  std::vector<KelSharedHandle<KelBasicEntity>> nodes;
  nodes.reserve(kDescendants + 1);
  nodes.push_back(KelBasicEntity::create(L"Root"));
  for (int i = 1; i <= kDescendants; ++i) {
    nodes.push_back(KelBasicEntity::create(nameOf(i)));
    nodes[parentOf(i)]->addLogicalChild(nodes.back());
  }
  KelSharedHandle<KelBasicEntity>& root = nodes.front();
  root->flushLogicalState();
  int64_t round = 0;
  for (auto _ : state) {
    root->setEntityName(rootName(round++));
    root->notifySubscribers();
  }
  benchmark::DoNotOptimize(nodes.back()->getStoredFullName().size());
  perDescendant(state);
  KelBasicEntity::destroy(root);
}
BENCHMARK(BM_RenameLogicalRoot)->Unit(benchmark::kMillisecond);

void BM_RenameBaseline(benchmark::State& state) {
  std::vector<int> parents(kDescendants + 1, -1);
  std::vector<std::wstring> names(kDescendants + 1);
  std::vector<std::wstring> fullNames(kDescendants + 1);
  names[0] = L"Root";
  for (int i = 1; i <= kDescendants; ++i) {
    parents[i] = parentOf(i);
    names[i] = nameOf(i);
  }
  int64_t round = 0;
  for (auto _ : state) {
    names[0] = rootName(round++);
    fullNames[0] = names[0];
    for (int i = 1; i <= kDescendants; ++i) {
      fullNames[i].assign(fullNames[parents[i]]).append(1, L'\n').append(names[i]);
    }
    benchmark::DoNotOptimize(fullNames.back().data());
  }
  perDescendant(state);
}
BENCHMARK(BM_RenameBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
