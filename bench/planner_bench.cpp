// The planner's evaluate on a plan of 1,000 tag points at random schedule times, against a plain
// baseline in the same binary: a binary search over a sorted vector of times, then a linear
// interpolation of the position and a slerp of the orientation, with Eigen.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <random>
#include <vector>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelMfgAssemblyTagPointExt.h"
#include "KelShuttlePlannerExt.h"

namespace {

using Xform = KelBasicXform3D<double>;

constexpr unsigned kPoints = 1000;
constexpr double kEnd = 1000.0;
constexpr std::size_t kTimes = 4096;  // a power of two, so the loop wraps with a mask

// Point i of a winding path: it moves and turns a little from one point to the next.
Xform pointLocation(unsigned i) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, 0.01 * i, KelMath3D::LocalFrame);
  t.rotate(KelMath3D::XAxis, 0.003 * (i % 11), KelMath3D::LocalFrame);
  t.setPosition(0.5 * i, std::sin(0.05 * i), 0.01 * (i % 7));
  return t;
}

std::vector<double> randomTimes() {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> within(0.0, kEnd);
  std::vector<double> times(kTimes);
  for (double& t : times) t = within(random);
  return times;
}

// A planner on a frame, planned over a path of kPoints points; every `framed`-th point (none for
// 0) carries a reference frame, so its segment follows a turning frame.
struct Plan {
  KelSharedHandle<KelBasicFrame3D> owner = KelBasicFrame3D::create(L"Shuttle");
  KelSharedHandle<KelBasicPath3D> path = KelBasicPath3D::create(L"Path");
  KelSharedHandle<KelShuttlePlannerExt> planner;

  explicit Plan(unsigned framed) {
    path->createPoints(kPoints, L"P", 0);
    for (unsigned i = 0; i < kPoints; ++i) {
      benchmark::DoNotOptimize(path->setTagPointRelativeLocation(i, pointLocation(i)));
      if (framed != 0 && i % framed == 0) {
        const auto assembly = KelMfgAssemblyTagPointExt::create(path->getTagPoint(i));
        Xform second = pointLocation(i);
        second.rotate(KelMath3D::ZAxis, 0.2, KelMath3D::LocalFrame);
        assembly->setReferenceFrame(pointLocation(i), second);
      }
    }
    path->notifySubscribers();
    planner = KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>(owner));
    planner->setPath(path, KelSimTime(0.0), KelSimTime(kEnd));
  }
  ~Plan() {
    KelBasicFrame3D::destroy(owner);
    KelBasicPath3D::destroy(path);
  }
};

void evaluate(benchmark::State& state, unsigned framed) {
  Plan plan(framed);
  const std::vector<double> times = randomTimes();
  Xform out;
  std::size_t i = 0;
  for (auto _ : state) {
    plan.planner->evaluate(out, KelSimTime(times[i++ & (kTimes - 1)]));
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// The baseline: the same schedule and point locations in plain arrays.
void baseline(benchmark::State& state) {
  Plan plan(0);
  std::vector<double> schedule;
  for (const KelSimTime& t : plan.planner->getSchedule()) schedule.push_back(t.seconds());
  std::vector<Eigen::Vector3d> positions;
  std::vector<Eigen::Quaterniond> orientations;
  for (unsigned i = 0; i < kPoints; ++i) {
    positions.push_back(pointLocation(i).getPosition().toEigen());
    orientations.push_back(pointLocation(i).getQtn().toEigen());
  }
  const std::vector<double> times = randomTimes();
  Eigen::Isometry3d out = Eigen::Isometry3d::Identity();
  std::size_t i = 0;
  for (auto _ : state) {
    const double t = times[i++ & (kTimes - 1)];
    const auto found = std::lower_bound(schedule.begin() + 1, schedule.end() - 1, t);
    const std::size_t j = static_cast<std::size_t>(found - schedule.begin());
    const double s = (t - schedule[j - 1]) / (schedule[j] - schedule[j - 1]);
    out.linear() = orientations[j - 1].slerp(s, orientations[j]).toRotationMatrix();
    out.translation() = (1.0 - s) * positions[j - 1] + s * positions[j];
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(evaluate, straight, 0u);
BENCHMARK_CAPTURE(evaluate, every_fourth_framed, 4u);
BENCHMARK(baseline);

}  // namespace
