// The world: the scene's entities as logical children, the simulation time and the analytic and
// feedback switches.
#include "KelBasicWorld.h"

// Forwards the adding, removing, destroying, listing and counting of entities to the logical-child
// operations of KelBasicEntity. Removing detaches a child, while destroying orphans it. The
// simulation time is stored with release order and loaded with acquire order when a world is
// copied, and the analytic mode changes by compare-and-swap.
KEL_DEFINE_CLASS(KelBasicWorld, KelBasicEntity, "8b77a442-5b1d-11d2-9942-00207814a88a");

namespace {
const char* const kSource = "KelWDMMD.m/src/KelBasicWorld";
}  // namespace

KelBasicWorld::KelBasicWorld() = default;

// The copy takes over the current mode values, so a world copied while its analytic mode is 2 also
// starts at 2.
KelBasicWorld::KelBasicWorld(const KelBasicWorld& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      simulationTime_(other.simulationTime_.load(std::memory_order_acquire)),
      analyticMode_(other.analyticMode_),
      feedbackMode_(other.feedbackMode_) {}

KelBasicWorld::~KelBasicWorld() {
  setOrphaning();
}

KelMessage KelBasicWorld::getEntityTypeName() const {
  return KelMessage(L"World", kSource, __LINE__);
}

void KelBasicWorld::orphanObject() {
  if (isOrphaned()) return;
  // The mark is set before the base class begins its work, and the check above turns a call on an
  // already orphaned world into a no-op.
  setOrphaning();
  KelBasicEntity::orphanObject();
}

void KelBasicWorld::addEntity(const KelSharedHandle<KelBasicEntity>& entity) {
  addLogicalChild(entity);
}

void KelBasicWorld::removeEntity(const KelSharedHandle<KelBasicEntity>& entity) {
  removeLogicalChild(entity);
}

void KelBasicWorld::removeEntities() {
  removeLogicalChildren();
}

void KelBasicWorld::removeEntities(const KelClassInfo& info) {
  removeLogicalChildren(info);
}

void KelBasicWorld::destroyEntity(const KelSharedHandle<KelBasicEntity>& entity) {
  orphanLogicalChild(entity);
}

void KelBasicWorld::destroyEntities() {
  orphanLogicalChildren();
}

void KelBasicWorld::destroyEntities(const KelClassInfo& info) {
  orphanLogicalChildren(info);
}

void KelBasicWorld::getEntities(KelSharedList<KelBasicEntity>& out) const {
  getLogicalChildren(out);
}

void KelBasicWorld::getEntities(KelSharedVector<KelBasicEntity>& out) const {
  getLogicalChildren(out);
}

void KelBasicWorld::getEntities(const KelClassInfo& info,
                                KelSharedList<KelBasicEntity>& out) const {
  getLogicalChildren(info, out);
}

void KelBasicWorld::getEntities(const KelClassInfo& info,
                                KelSharedVector<KelBasicEntity>& out) const {
  getLogicalChildren(info, out);
}

std::size_t KelBasicWorld::getEntityCount(const KelClassInfo& info) const {
  return getLogicalChildrenCount(info);
}

bool KelBasicWorld::hasEntity(const KelSharedHandle<KelBasicEntity>& entity) const {
  return hasLogicalChild(entity);
}

void KelBasicWorld::setSimulationTime(const KelSimTime& time) {
  // Setting the time it already has stores nothing and posts no event.
  if (time == getSimulationTime()) return;
  simulationTime_.store(time.seconds(), std::memory_order_release);
  // Posted after the store, so a handler that reads the time finds the new value.
  postEvent(SimulationTimeChanged);
}

bool KelBasicWorld::suspendAnalyticMode(bool suspend) {
  // Suspending moves 1 to 2 and resuming moves 2 back to 1; a mode of 0 matches neither swap and
  // stays 0.
  return suspend ? analyticMode_.compareAndSwap(1, 2) : analyticMode_.compareAndSwap(2, 1);
}
