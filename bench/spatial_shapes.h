// The trees the spatial propagation benchmark moves, shared by our rows and the scene-graph
// peers measured in the same binary: a chain of depth 1,000, a star of 100,000 children, and a
// balanced tree of fan-out 4 with 100,000 nodes, each node at a small non-trivial offset.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelMath3D.h"

namespace spatial_bench {

using Xform = KelBasicXform3D<double>;

enum Shape { Chain, Star, Balanced };

// Parent index of each node (the root's is -1), parents before children.
inline std::vector<int> parentsOf(Shape shape) {
  const int count = shape == Chain ? 1001 : 100001;
  std::vector<int> parents(count);
  for (int i = 0; i < count; ++i) {
    if (i == 0) {
      parents[i] = -1;
    } else if (shape == Chain) {
      parents[i] = i - 1;
    } else if (shape == Star) {
      parents[i] = 0;
    } else {
      parents[i] = (i - 1) / 4;
    }
  }
  return parents;
}

// A non-trivial relative location: a small rotation and a translation.
inline Xform relativeOf(int i) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, 0.001 * (i % 7 + 1), KelMath3D::LocalFrame);
  t.rotate(KelMath3D::XAxis, 0.002 * (i % 5 + 1), KelMath3D::LocalFrame);
  t.setPosition(KelBasicVector3D<double>(0.1, 0.01 * (i % 3), 0.001));
  return t;
}

// The root's next location: a further small turn about z.
inline Xform nextRootLocation(double& angle) {
  angle += 0.001;
  Xform moved;
  moved.rotate(KelMath3D::ZAxis, angle, KelMath3D::LocalFrame);
  return moved;
}

// Reports the time per node next to the time per iteration.
inline void perNode(benchmark::State& state, std::size_t nodes) {
  const double items = double(state.iterations()) * double(nodes);
  state.SetItemsProcessed(int64_t(items));
  state.counters["per_node"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace spatial_bench
