// A cell of 1,000 robots on a floor body: each robot a chain of seven bodies (a base and six
// links) joined by attachments, each link carrying two frames and a path of ten tag points.
// Measured: moving every base and reading every base location back (against the same tree built
// of frames only and against a flat baseline of transforms with parent indices), a pick-and-place
// cycle per robot, and the bytes a body costs with its connection and data cache. Run once as it
// is (eager base locations) and once with WDM_OLD_PROPAGATE set (lazy leaves).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelWorldModule.h"

namespace {

using Xform = KelBasicXform3D<double>;
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
using BodyHandle = KelSharedHandle<KelBasicBody3D>;

constexpr int kRobots = 1000;
constexpr int kLinks = 6;
constexpr int kFramesPerLink = 2;
constexpr int kPointsPerPath = 10;

Xform at(double x, double y, double z, double yaw = 0.0) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, yaw, KelMath3D::LocalFrame);
  t.rotate(KelMath3D::XAxis, 0.01 * yaw, KelMath3D::LocalFrame);
  t.setPosition(KelBasicVector3D<double>(x, y, z));
  return t;
}

// Where each link sits on the one before, and its features on it.
Xform linkOffset(int link) {
  return at(0.1, 0.0, 0.3, 0.2 * (link + 1));
}
Xform featureOffset(int feature) {
  return at(0.05 * feature, 0.02, 0.01, 0.1 * feature);
}

// A frame that carries other 3D entities: the frames-only tree stands in bodies by these.
class CarrierFrame : public KelBasicFrame3D {
  KEL_DECLARE_ENTITY(CarrierFrame)

 public:
  CarrierFrame() = default;
  CarrierFrame(const CarrierFrame& other, CopyMode mode) : KelBasicFrame3D(other, mode) {}
  void carry(const Entity3DHandle& child) { addSpatialChild(child); }
};
KEL_DEFINE_CLASS(CarrierFrame, KelBasicFrame3D, "5b6c7d8e-9fa0-4b1c-8d2e-3f405162738a");

// Every 3D entity of a tree, parents before children, and the robots' bases.
struct Cell {
  std::vector<Entity3DHandle> entities;
  std::vector<Entity3DHandle> bases;
  std::vector<BodyHandle> grippers;
  std::size_t bytesPerEntity = 0;

  ~Cell() {
    for (auto& entity : entities) KelDestroyObject(entity);
  }

  template <class Attach>
  void addFeatures(const Entity3DHandle& link, Attach attach) {
    for (int f = 0; f < kFramesPerLink; ++f) {
      KelSharedHandle<KelBasicFrame3D> frame = KelBasicFrame3D::create(L"Frame");
      Xform location = featureOffset(f);
      benchmark::DoNotOptimize(frame->setFrameLocation(location));
      attach(Entity3DHandle(frame));
      entities.push_back(frame);
    }
    KelSharedHandle<KelBasicPath3D> path = KelBasicPath3D::create(L"Path");
    attach(Entity3DHandle(path));
    path->createPoints(kPointsPerPath, L"P", 1);
    entities.push_back(path);
    for (unsigned i = 0; i < kPointsPerPath; ++i) {
      benchmark::DoNotOptimize(path->setTagPointRelativeLocation(i, featureOffset(int(i))));
      entities.push_back(path->getTagPoint(i));
    }
    link->notifySubscribers();
  }
};

// The cell built of bodies: the bases are added to the floor, each link to the one before.
struct BodyCell : Cell {
  BodyCell() {
    const std::size_t before = mallinfo2().uordblks;
    BodyHandle floor = KelBasicBody3D::create(L"Floor");
    entities.push_back(floor);
    for (int r = 0; r < kRobots; ++r) {
      BodyHandle link = KelBasicBody3D::create(L"Base");
      floor->addBody(link, at(2.0 * (r % 40), 2.0 * (r / 40), 0.0), Xform());
      entities.push_back(link);
      bases.push_back(link);
      for (int l = 0; l < kLinks; ++l) {
        BodyHandle next = KelBasicBody3D::create(L"Link");
        link->addBody(next, linkOffset(l), Xform());
        entities.push_back(next);
        addFeatures(next, [&](const Entity3DHandle& feature) {
          if (feature->isDerivedFrom(KelBasicPath3D::ClassInfo())) {
            next->addPath(KelSharedHandle<KelBasicPath3D>(feature));
          } else {
            next->addFrame(KelSharedHandle<KelBasicFrame3D>(feature));
          }
        });
        link = next;
      }
      grippers.push_back(link);
      floor->notifySubscribers();
    }
    bytesPerEntity = (mallinfo2().uordblks - before) / entities.size();
  }
};

// The same tree with carrier frames in place of the bodies.
struct FrameCell : Cell {
  FrameCell() {
    const std::size_t before = mallinfo2().uordblks;
    KelSharedHandle<CarrierFrame> floor = CarrierFrame::create(L"Floor");
    entities.push_back(floor);
    for (int r = 0; r < kRobots; ++r) {
      KelSharedHandle<CarrierFrame> link = CarrierFrame::create(L"Base");
      floor->carry(link);
      benchmark::DoNotOptimize(link->setBaseLocation(at(2.0 * (r % 40), 2.0 * (r / 40), 0.0)));
      entities.push_back(link);
      bases.push_back(link);
      for (int l = 0; l < kLinks; ++l) {
        KelSharedHandle<CarrierFrame> next = CarrierFrame::create(L"Link");
        link->carry(next);
        benchmark::DoNotOptimize(next->setBaseLocation(link->getBaseLocation() * linkOffset(l)));
        link->notifySubscribers();
        entities.push_back(next);
        addFeatures(next, [&](const Entity3DHandle& feature) { next->carry(feature); });
        link = next;
      }
      floor->notifySubscribers();
    }
    bytesPerEntity = (mallinfo2().uordblks - before) / entities.size();
  }
};

void perEntity(benchmark::State& state, std::size_t entities) {
  const double items = double(state.iterations()) * double(entities);
  state.SetItemsProcessed(int64_t(items));
  state.counters["per_entity"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// Moves every robot's base a little, ends each base's transaction (its robot follows) and reads
// every base location back.
void moveAndRead(benchmark::State& state, Cell& cell) {
  double angle = 0.0;
  for (auto _ : state) {
    angle += 0.001;
    for (std::size_t r = 0; r < cell.bases.size(); ++r) {
      const Entity3DHandle& base = cell.bases[r];
      benchmark::DoNotOptimize(
          base->setBaseLocation(at(2.0 * double(r % 40), 2.0 * double(r / 40), 0.0, angle)));
      base->notifySubscribers();
    }
    double sum = 0.0;
    for (const Entity3DHandle& entity : cell.entities) {
      sum += entity->getBaseLocation().getPosition()[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  perEntity(state, cell.entities.size());
  state.counters["bytes_per_entity"] = double(cell.bytesPerEntity);
}

void bodyCellMoveAndRead(benchmark::State& state) {
  BodyCell cell;
  moveAndRead(state, cell);
}

void frameCellMoveAndRead(benchmark::State& state) {
  FrameCell cell;
  moveAndRead(state, cell);
}

// The flat baseline: world[i] = world[parent[i]] * local[i] over contiguous arrays of the same
// tree.
void flatBaseline(benchmark::State& state) {
  std::vector<int> parents{-1};
  std::vector<Xform> local{Xform()};
  std::vector<int> bases;
  const int perRobot = 1 + kLinks * (1 + kFramesPerLink + 1 + kPointsPerPath);
  for (int r = 0; r < kRobots; ++r) {
    int link = int(parents.size());
    bases.push_back(link);
    parents.push_back(0);
    local.push_back(at(2.0 * (r % 40), 2.0 * (r / 40), 0.0));
    for (int l = 0; l < kLinks; ++l) {
      const int next = int(parents.size());
      parents.push_back(link);
      local.push_back(linkOffset(l));
      for (int f = 0; f < kFramesPerLink; ++f) {
        parents.push_back(next);
        local.push_back(featureOffset(f));
      }
      const int path = int(parents.size());
      parents.push_back(next);
      local.push_back(Xform());
      for (int p = 0; p < kPointsPerPath; ++p) {
        parents.push_back(path);
        local.push_back(featureOffset(p));
      }
      link = next;
    }
  }
  std::vector<Xform> world(parents.size());
  double angle = 0.0;
  for (auto _ : state) {
    angle += 0.001;
    for (std::size_t r = 0; r < bases.size(); ++r) {
      local[std::size_t(bases[r])] = at(2.0 * double(r % 40), 2.0 * double(r / 40), 0.0, angle);
    }
    world[0] = local[0];
    for (std::size_t i = 1; i < parents.size(); ++i) {
      world[i] = world[std::size_t(parents[i])] * local[i];
    }
    double sum = 0.0;
    for (const Xform& w : world) sum += w.getPosition()[0];
    benchmark::DoNotOptimize(sum);
  }
  perEntity(state, parents.size());
  state.counters["entities_per_robot"] = perRobot;
}

// One cycle per robot: its gripper grabs the part from the conveyor, the robot turns, and the
// gripper lets the part go onto the fixture (a detach that hands it back to its home, then to
// its take-back body). The next cycle carries it back from the fixture to the conveyor.
void pickAndPlace(benchmark::State& state) {
  BodyCell cell;
  BodyHandle floor(cell.entities.front());
  std::vector<BodyHandle> conveyors, fixtures, parts;
  for (int r = 0; r < kRobots; ++r) {
    const Xform robotAt = cell.bases[std::size_t(r)]->getBaseLocation();
    BodyHandle conveyor = KelBasicBody3D::create(L"Conveyor");
    BodyHandle fixture = KelBasicBody3D::create(L"Fixture");
    BodyHandle part = KelBasicBody3D::create(L"Part");
    floor->addBody(conveyor, robotAt * at(1.0, 0.0, 0.0), Xform());
    floor->addBody(fixture, robotAt * at(0.0, 1.0, 0.0), Xform());
    conveyor->addBody(part, at(0.0, 0.0, 0.1), Xform());
    for (const BodyHandle& body : {conveyor, fixture, part}) cell.entities.push_back(body);
    conveyors.push_back(conveyor);
    fixtures.push_back(fixture);
    parts.push_back(part);
  }
  floor->notifySubscribers();
  double turn = 0.5;
  std::size_t cycles = 0;
  for (auto _ : state) {
    turn = -turn;
    for (std::size_t r = 0; r < parts.size(); ++r) {
      const BodyHandle& part = parts[r];
      const BodyHandle& gripper = cell.grippers[r];
      const Entity3DHandle& base = cell.bases[r];
      const bool toFixture = turn < 0;
      gripper->grabBody(part, true);
      benchmark::DoNotOptimize(base->rotateBase(KelMath3D::ZAxis, turn, KelMath3D::LocalFrame));
      base->notifySubscribers();
      part->setNoxAttachBody(toFixture ? fixtures[r] : conveyors[r]);
      part->detachBody();
      part->notifySubscribers();
    }
    cycles += parts.size();
  }
  state.counters["per_cycle"] =
      benchmark::Counter(double(cycles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(KelOldPropagation() ? "lazy" : "eager");
}

// The bytes one body costs when it is added: the body, its attachment and its data cache.
void bodyBytes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BodyHandle floor = KelBasicBody3D::create(L"Floor");
    std::vector<BodyHandle> bodies;
    bodies.reserve(kRobots);
    state.ResumeTiming();
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kRobots; ++i) {
      BodyHandle body = KelBasicBody3D::create(L"Body");
      floor->addBody(body, at(0.001 * i, 0.0, 0.0), Xform());
      // The data cache is made when it is first asked for.
      body->getBaseLocationCache();
      bodies.push_back(body);
    }
    state.counters["bytes_per_body"] = double(mallinfo2().uordblks - before) / kRobots;
    state.PauseTiming();
    KelDestroyObject(floor);
    for (auto& body : bodies) KelDestroyObject(body);
    state.ResumeTiming();
  }
}

BENCHMARK(bodyCellMoveAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(frameCellMoveAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(flatBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(pickAndPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(bodyBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
