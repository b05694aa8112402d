// The demo's spatial scenes: the stamping station's table is placed in space with frames, a
// fixture and a weld path on it; the table moves and everything on it follows, a floating gauge
// stays put, a robot gripper takes a blank over, and a colour is handed down.
#include <cmath>
#include <cstdio>

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "demo_support.h"

namespace {

// A frame that carries other 3D entities: the way a host's own classes open the spatial tree.
class Mount : public KelBasicFrame3D {
  KEL_DECLARE_ENTITY(Mount)

 public:
  Mount() = default;
  // Mount has no fields of its own, so forwarding the mode to the base copies everything there is.
  Mount(const Mount& other, CopyMode mode) : KelBasicFrame3D(other, mode) {}
  KelMessage getEntityTypeName() const override { return KelMessage(L"Mount"); }
  void mount(const Entity3D& entity) { addSpatialChild(entity); }
  void unmount(const Entity3D& entity) { removeSpatialChild(entity); }
};
KEL_DEFINE_CLASS(Mount, KelBasicFrame3D, "d5e8f2a1-3b4c-4d6e-9f70-8a1b2c3d4e5f");

// A 3D entity placed under `carrier` at `relative`, and a logical child of `owner`.
template <class T>
KelSharedHandle<T> place(const KelSharedHandle<Mount>& carrier, const Entity& owner,
                         const std::wstring& name, const Xform& relative) {
  // The carrier and the owner are separate links: the owner gets a logical child, the carrier a
  // spatial one. Both handles are dereferenced here, so neither may be null.
  KelSharedHandle<T> entity = T::create(name);
  owner->addLogicalChild(entity);
  carrier->mount(entity);
  // The carrier's base is read once, at this moment, so a carrier must have its own location
  // before anything is placed on it. With plain translations, a table at (2.0, 0.0, 0.8) and a
  // relative (0.5, 0.3, 0.0) give (2.5, 0.3, 0.8).
  Xform base = carrier->getBaseLocation() * relative;
  require(entity->setBaseLocation(base));
  return entity;
}

// Holds handles, so the scenes that take a const Table still move and recolour the entities it
// refers to.
struct Table {
  KelSharedHandle<Mount> table, fixture;
  KelSharedHandle<KelBasicFrame3D> cornerA, cornerB;
  KelSharedHandle<KelBasicPath3D> seam;
};

Table placeTable(const World& cell) {
  heading("Placing the stamping table in space");
  Entity station = cell->findEntity(L"Stamping");
  Table t;
  t.table = Mount::create(L"Table");
  station->addLogicalChild(t.table);
  Xform onTheFloor = at(2.0, 0.0, 0.8);
  require(t.table->setBaseLocation(onTheFloor));
  t.cornerA = place<KelBasicFrame3D>(t.table, t.table, L"Corner A", at(0.5, 0.3, 0.0));
  t.cornerB = place<KelBasicFrame3D>(t.table, t.table, L"Corner B", at(-0.5, 0.3, 0.0));
  t.fixture = place<Mount>(t.table, t.table, L"Fixture", at(0.0, -0.2, 0.05));
  // The seam sits on the fixture, not directly on the table, so two offsets add up: z is 0.8 +
  // 0.05 + 0.02 = 0.87.
  t.seam = place<KelBasicPath3D>(t.fixture, t.fixture, L"Weld seam", at(0.0, 0.0, 0.02));
  t.seam->createPoints(3, L"P", 1);
  // The bound matches the three points created above. Indexes start at 0 while the names start at
  // 1, so index 2 is P3, 0.2 along the seam's x axis.
  for (unsigned int i = 0; i < 3; ++i) {
    require(t.seam->setTagPointRelativeLocation(i, at(0.1 * i, 0.0, 0.0)));
  }
  t.table->notifySubscribers();
  printLocation("Table", t.table);
  printLocation("Corner A", t.cornerA);
  printLocation("Fixture", t.fixture);
  for (unsigned int i = 0; i < t.seam->getTagPointCount(); ++i) {
    const Entity3D point = t.seam->getTagPoint(i);
    printLocation(text(point->getEntityName()).c_str(), point);
  }
  return t;
}

void moveTable(const Table& t) {
  heading("Moving the table one metre along x");
  require(t.table->translateBase(Vector(1.0, 0.0, 0.0), KelMath3D::WorldFrame));
  std::cout << "  the table's transaction ends: everything on it follows\n";
  // Only the table was translated; the locations of what it carries are read after this call, not
  // before it.
  t.table->notifySubscribers();
  printLocation("Table", t.table);
  printLocation("Corner A", t.cornerA);
  printLocation("Fixture", t.fixture);
  printLocation("P3", t.seam->getTagPoint(2));
}

void floatingGauge(const Table& t) {
  heading("A floating gauge stays where it is");
  auto gauge = place<KelBasicFrame3D>(t.table, t.table, L"Gauge", at(0.0, 0.5, 0.1));
  // Set before the turn below, so the gauge keeps its place at (3.0, 0.5, 0.9) while corner A
  // swings round to (2.7, 0.5, 0.8).
  gauge->setFloating(true);
  t.table->notifySubscribers();
  printLocation("Gauge", gauge);
  require(t.table->rotateBase(KelMath3D::ZAxis, M_PI / 2, KelMath3D::LocalFrame));
  t.table->notifySubscribers();
  std::cout << "  the table turned 90 degrees about its own z axis\n";
  printLocation("Table", t.table);
  printLocation("Corner A", t.cornerA);
  printLocation("Gauge", gauge);
  // The gauge is still 0.5 along world y from the table, but the table's x axis now points that
  // way, so the relative position goes from (0.0, 0.5, 0.1) to (0.5, 0.0, 0.1).
  const Vector relative = gauge->getRelativeLocation().getPosition();
  std::printf("  the gauge's location relative to the table is now (%.3f, %.3f, %.3f)\n",
              clean(relative[0]), clean(relative[1]), clean(relative[2]));
}

void gripperTakesOver(const World& cell, const Table& t) {
  heading("A robot gripper takes a blank over");
  KelSharedHandle<Mount> gripper = Mount::create(L"Gripper");
  cell->addEntity(gripper);
  Xform aboveTheTable = at(3.0, 1.0, 1.5);
  require(gripper->setBaseLocation(aboveTheTable));
  auto blank = place<KelBasicFrame3D>(t.fixture, t.fixture, L"Blank", at(0.0, 0.0, 0.01));
  // Named while the fixture still carries the blank, so that the release below has a parent to
  // pass it to.
  blank->setAlternateSpatialParent(gripper);
  t.fixture->notifySubscribers();
  printLocation("Blank", blank);
  t.fixture->unmount(blank);
  std::cout << "  released by the fixture, the blank now hangs on the "
            << text(blank->getSpatialParent()->getEntityName()) << ", where it was\n";
  printLocation("Blank", blank);
  require(gripper->translateBase(Vector(0.0, 0.0, 0.5), KelMath3D::WorldFrame));
  // The gripper is notified, not the table, because the blank now hangs on it; its height goes
  // from 0.86 to 1.36.
  gripper->notifySubscribers();
  std::cout << "  the gripper lifts it half a metre\n";
  printLocation("Blank", blank);
}

void colourHandedDown(const Table& t) {
  heading("A colour handed down the table's logical children");
  t.table->setColor(Vector(0.9, 0.1, 0.1), 80, 1, 1, true);
  t.table->setVisibilityMode(KelBasicEntity3D::Visible, true);
  t.table->notifySubscribers();
  // The handles have different types, so each is converted to Entity3D to give the braced list one
  // element type.
  for (const auto& entity : {Entity3D(t.cornerA), Entity3D(t.cornerB), Entity3D(t.fixture)}) {
    const Vector c = entity->getColor();
    std::printf("  %-12s colour (%.1f, %.1f, %.1f), opacity %d\n",
                text(entity->getEntityName()).c_str(), c[0], c[1], c[2], entity->getOpacityValue());
  }
}

}  // namespace

void runSpatialScenes(const World& cell) {
  // The order matters: each scene starts from the locations the one before left behind.
  const Table table = placeTable(cell);
  moveTable(table);
  floatingGauge(table);
  gripperTakesOver(cell, table);
  colourHandedDown(table);
}
