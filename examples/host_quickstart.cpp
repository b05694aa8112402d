// The program the README's "Writing a host" section walks through: a world in the universe, a
// welding table with a corner frame and a seam path placed in space, a lambda and a functor
// subscriber, moves inside a transaction, a rename, an analysis undone, refused requests, and
// the world destroyed at the end.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

#include "KelAnalysis.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"

namespace {

using Xform = KelBasicEntity3D::Xform;
using Vector = KelBasicEntity3D::Vector;

// A frame that carries other 3D entities. The library's classes keep addSpatialChild protected;
// a host opens it in a class of its own.
class Fixture : public KelBasicFrame3D {
  KEL_DECLARE_ENTITY(Fixture)

 public:
  Fixture() = default;
  Fixture(const Fixture& other, CopyMode mode) : KelBasicFrame3D(other, mode) {}
  KelMessage getEntityTypeName() const override { return KelMessage(L"Fixture"); }
  using KelBasicEntity3D::addSpatialChild;
};
KEL_DEFINE_CLASS(Fixture, KelBasicFrame3D, "8a6a7d5d-4bdd-4ed1-ad68-0448262de71d");

// Keeps where the table was when its transaction last ended with a move.
struct TableWatcher {
  Vector seenAt;
  void onMoved(KelSharedConstPointer<Fixture> table, const KelEventSet&) {
    seenAt = table->getBaseLocation().getPosition();
  }
};

// A location request answers whether it was taken (accepted, modified or rejected); a rejected
// one changed nothing. This program's are all meant to be taken.
void require(KelBasicEntity::RequestStatus status) {
  if (status == KelBasicEntity::RequestRejected) throw std::runtime_error("a request was refused");
}

// Rounding noise below the printed precision is shown as zero, not as "-0.000".
double clean(double value) {
  return std::abs(value) < 5e-4 ? 0.0 : value;
}

void printBase(const char* label, const KelSharedHandle<KelBasicEntity3D>& entity) {
  const Vector p = entity->getBaseLocation().getPosition();
  std::printf("  %-8s at (%.3f, %.3f, %.3f)\n", label, clean(p[0]), clean(p[1]), clean(p[2]));
}

}  // namespace

int main() {
  std::cout << "Building the cell\n";
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Cell");
  KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
      ->addEntity(world);
  KelSharedHandle<KelBasicEntity> station = KelBasicEntity::create(L"Station");
  world->addEntity(station);

  KelSharedHandle<Fixture> table = Fixture::create(L"Table");
  station->addLogicalChild(table);
  require(table->setBaseLocation(Xform(Vector(2.0, 0.0, 0.8))));

  KelSharedHandle<KelBasicFrame3D> corner = KelBasicFrame3D::create(L"Corner");
  table->addLogicalChild(corner);
  table->addSpatialChild(corner);
  Xform cornerPlace(Vector(0.5, 0.3, 0.0));
  require(corner->setFrameLocation(cornerPlace));

  KelSharedHandle<KelBasicPath3D> seam = KelBasicPath3D::create(L"Seam");
  table->addLogicalChild(seam);
  table->addSpatialChild(seam);
  require(seam->setBaseLocation(Xform(Vector(0.0, -0.2, 0.02)), table));
  seam->createPoints(3, L"P", 1);  // P1 to P3, adopted by the seam
  for (unsigned int i = 0; i < 3; ++i) {
    require(seam->setTagPointRelativeLocation(i, Xform(Vector(0.1 * i, 0.0, 0.0))));
  }
  table->notifySubscribers();
  printBase("Table", table);
  printBase("Corner", corner);
  printBase("P3", seam->getTagPoint(2));
  std::cout << "  analytic mode: " << (world->getAnalyticMode() ? "on" : "off") << "\n";

  std::cout << "Moving the table inside a transaction\n";
  int cornerMoves = 0;
  const KelSubscription cornerWatch =
      corner->addSubscriber([&cornerMoves](const KelSharedConstPointer<KelNotificationAgent>&,
                                           const KelEventSet&) { ++cornerMoves; },
                            KelEventMask({KelBasicEntity3D::BaseLocationChanged}));
  {
    KelSharedHandle<Fixture> held(table, KelWriteLock);
    KelTransaction transaction;
    require(held->translateBase(Vector(1.0, 0.0, 0.0), KelMath3D::WorldFrame));
    printBase("Corner", corner);  // not moved yet
  }
  printBase("Corner", corner);  // moved with the table
  std::cout << "  the corner's subscriber ran " << cornerMoves << " time(s)\n";
  corner->removeSubscriber(cornerWatch);

  std::cout << "Moving the table and placing the corner on it\n";
  TableWatcher watcher;
  const KelSubscriberFunctor tableWatch(&watcher, &TableWatcher::onMoved);
  table->addSubscriber(tableWatch, KelEventMask({KelBasicEntity3D::BaseLocationChanged}));
  {
    KelTransaction transaction;
    require(table->translateBase(Vector(0.0, 1.0, 0.0), KelMath3D::WorldFrame));
    Xform besideTheSeam(Vector(0.5, -0.3, 0.0));
    require(corner->setFrameLocation(besideTheSeam));  // relative: right inside the scope too
  }
  printBase("Corner", corner);
  Xform overTheTable(Vector(3.0, 1.5, 0.9));
  require(corner->setBaseLocation(overTheTable));  // base: right once the table's end is over
  corner->notifySubscribers();
  printBase("Corner", corner);
  std::printf("  the table's subscriber saw it at (%.3f, %.3f, %.3f)\n", clean(watcher.seenAt[0]),
              clean(watcher.seenAt[1]), clean(watcher.seenAt[2]));
  table->removeSubscriber(tableWatch);

  std::cout << "Renaming the station\n";
  station->setEntityName(L"Welding");
  std::cout << "  before its transaction ends: "
            << corner->getEntityNameUtf8(KelBasicEntity::FullName) << "\n";
  station->flushLogicalState();
  std::cout << "  after:                       "
            << corner->getEntityNameUtf8(KelBasicEntity::FullName) << "\n";

  std::cout << "An analysis, undone\n";
  {
    KelAnalysis analysis(world);  // analytic mode on, every 3D entity watched
    require(corner->translateBase(Vector(0.5, 0.0, 0.0), KelMath3D::WorldFrame));
    seam->setColor(Vector(1.0, 0.0, 0.0), 0, 1, 1, false);
    printBase("Corner", corner);
    analysis.undo();  // both back as they were; analytic mode off
  }
  corner->notifySubscribers();
  printBase("Corner", corner);
  std::cout << "  the seam is " << (seam->getIsColor() ? "" : "un") << "coloured\n";

  std::cout << "Refused requests\n";
  try {
    corner->addLogicalChild(station);
  } catch (const KelException& failure) {
    std::cout << "  " << failure.what() << "\n";
  }
  Xform nowhere(Vector(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0));
  const bool rejected = corner->setFrameLocation(nowhere) == KelBasicEntity::RequestRejected;
  std::cout << "  a NaN location is " << (rejected ? "rejected" : "accepted") << "\n";

  KelBasicWorld::destroy(world);
  std::cout << "Destroyed the cell: the table is " << (table->isOrphaned() ? "" : "not ")
            << "orphaned\n";
  return 0;
}
