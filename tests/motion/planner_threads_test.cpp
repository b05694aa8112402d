// The planner on several threads: each thread planning and evaluating a path of its own, and
// threads evaluating one planner while another thread moves a point of its path, which plans
// again inside the path's end of transaction.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelShuttlePlannerExt.h"

namespace {

using Xform = KelBasicXform3D<double>;
using PlannerHandle = KelSharedHandle<KelShuttlePlannerExt>;
using PathHandle = KelSharedHandle<KelBasicPath3D>;

constexpr int kThreads = 4;
constexpr int kCycles = 200;

Xform at(double x) {
  return Xform(KelBasicVector3D<double>(x, 0, 0));
}

// A path through x = 0, `middle` and `middle` + 1, planned over 0 to 10 s.
struct Scene {
  KelSharedHandle<KelBasicFrame3D> owner = KelBasicFrame3D::create(L"Shuttle");
  PathHandle path = KelBasicPath3D::create(L"Path");
  PlannerHandle planner;

  explicit Scene(double middle) {
    path->createPoints(3, L"P", 0);
    EXPECT_NE(path->setTagPointRelativeLocation(0, at(0)), KelBasicEntity::RequestRejected);
    EXPECT_NE(path->setTagPointRelativeLocation(1, at(middle)), KelBasicEntity::RequestRejected);
    EXPECT_NE(path->setTagPointRelativeLocation(2, at(middle + 1)),
              KelBasicEntity::RequestRejected);
    endTransactions();
    planner = KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>(owner));
    planner->setPath(path, KelSimTime(0), KelSimTime(10));
  }
  ~Scene() {
    KelBasicFrame3D::destroy(owner);
    KelBasicPath3D::destroy(path);
  }
  // Moves the middle point to `x` and the last to `x` + 1; the path plans again. Takes the
  // path's lock itself.
  void moveMiddle(double x) {
    const PathHandle locked(path, KelWriteLock);
    EXPECT_NE(locked->setTagPointRelativeLocation(1, at(x)), KelBasicEntity::RequestRejected);
    EXPECT_NE(locked->setTagPointRelativeLocation(2, at(x + 1)), KelBasicEntity::RequestRejected);
    endTransactions();
  }
  void endTransactions() {
    const PathHandle locked(path, KelWriteLock);
    for (unsigned i = 0; i < locked->getTagPointCount(); ++i) {
      const KelSharedHandle<KelBasicTagPoint3D> point(locked->getTagPoint(i), KelWriteLock);
      point->notifySubscribers();
    }
    locked->notifySubscribers();
  }
  // The x position at schedule time `t`, under the planner's lock.
  double xAt(double t) {
    const PlannerHandle locked(planner, KelWriteLock);
    Xform out;
    locked->evaluate(out, KelSimTime(t));
    return out.getPosition().x();
  }
};

void planAlone(int seed, bool& correct) {
  Scene scene(1);
  bool ok = true;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const double middle = 1 + (cycle + seed) % 3;  // 1, 2 or 3 m, then 1 m to the end
    scene.moveMiddle(middle);
    // The first segment takes middle / (middle + 1) of the 10 s; its end is the middle point.
    ok = ok && std::abs(scene.xAt(10 * middle / (middle + 1)) - middle) < 1e-9;
    ok = ok && scene.planner->moveBasicObject(KelSimTime(10)) == KelBasicEntity::RequestAccepted;
    ok = ok && std::abs(scene.owner->getBaseLocation().getPosition().x() - (middle + 1)) < 1e-9;
  }
  correct = ok;
}

TEST(PlannerThreads, EachThreadPlansItsOwnPath) {
  bool correct[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(planAlone, t, std::ref(correct[t]));
  for (auto& thread : threads) thread.join();
  for (bool c : correct) EXPECT_TRUE(c);
}

TEST(PlannerThreads, EvaluationsSeeOneWholePlanWhileAnotherThreadReplans) {
  // The middle point at 1 m: 0, 5, 10 s, and x = 1 at 5 s. At 3 m: 0, 7.5, 10 s, and x = 2 at 5 s.
  Scene scene(1);
  std::thread mover([&scene] {
    for (int cycle = 0; cycle < kCycles; ++cycle) scene.moveMiddle(cycle % 2 == 0 ? 3 : 1);
  });
  bool correct[kThreads] = {};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&scene, &correct, t] {
      bool ok = true;
      for (int i = 0; i < kCycles; ++i) {
        const double x = scene.xAt(5);
        ok = ok && (std::abs(x - 1) < 1e-9 || std::abs(x - 2) < 1e-9);
      }
      correct[t] = ok;
    });
  }
  mover.join();
  for (auto& reader : readers) reader.join();
  for (bool c : correct) EXPECT_TRUE(c);
  EXPECT_NEAR(scene.xAt(5), 1, 1e-9);
}

}  // namespace
