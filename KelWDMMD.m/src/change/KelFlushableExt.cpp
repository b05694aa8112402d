// The flushable extension: gathering entities outside observer-list passes, and the flush that
// announces the top-most of them again, leaving out bodies whose observer waits.
#include "KelFlushableExt.h"

#include <iterator>
#include <utility>
#include <vector>

#include "KelBasicBody3D.h"

KEL_DEFINE_CLASS(KelFlushableExt, KelExtensionObject, "1177dbfc-f339-4722-816e-4698b2c92cae");

namespace {

// The class of the observer a body carries to keep itself up to date (defined by the host).
const KelUUID kBodyObserverClassID("be6df0ce-d500-11d3-a436-0004ac960d10");

using EntityHandle = KelSharedHandle<KelBasicEntity3D>;

// The pending entities that no other pending entity lies above in the spatial tree, in set
// order; orphaned ones have no place left and are skipped.
KelSharedList<KelBasicEntity3D> topMostOf(const KelSharedSet<KelBasicEntity3D>& pending) {
  KelSharedList<KelBasicEntity3D> topMost;
  for (const EntityHandle& entity : pending) {
    if (!entity) continue;
    const EntityHandle locked(entity, KelWriteLock);
    if (locked->isOrphaned()) continue;
    bool below = false;
    for (const EntityHandle& kept : topMost) {
      if (locked->hasSpatialAncestor(kept)) {
        below = true;
        break;
      }
    }
    if (below) continue;
    for (auto it = topMost.begin(); it != topMost.end();) {
      const EntityHandle kept(*it, KelWriteLock);
      it = kept->hasSpatialAncestor(entity) ? topMost.erase(it) : std::next(it);
    }
    topMost.push_back(entity);
  }
  return topMost;
}

// The body observer of `entity`, or an empty handle for an entity that is no body or has none.
KelSharedHandle<KelObserverBase> bodyObserverOf(const EntityHandle& entity) {
  if (!entity.isDerivedFrom(KelBasicBody3D::ClassInfo())) return KelSharedHandle<KelObserverBase>();
  const KelSharedHandle<KelBasicBody3D> body(entity, KelWriteLock);
  return KelSharedHandle<KelObserverBase>(body->getExtension(kBodyObserverClassID));
}

// Stores the entity's base location again; a refused store (a body without an inner
// connection) still announces it, so that the descendants follow as after a stored one.
void announce(const EntityHandle& entity) {
  const EntityHandle locked(entity, KelWriteLock);
  KelBasicXform3D<double> base = locked->getBaseLocation();
  if (locked->setBaseLocation(base) == KelBasicEntity::RequestRejected) {
    locked->postEvent(KelBasicEntity3D::BaseLocationChanged);
  }
}

}  // namespace

KelFlushableExt::KelFlushableExt(const KelFlushableExt& other, CopyMode)
    : KelExtensionObject(other) {}

KelFlushableExt::~KelFlushableExt() = default;

void KelFlushableExt::flushBaseLocations(KelSharedHandle<KelObserverList> observers,
                                         KelSharedList<KelBasicEntity3D>& announced) {
  std::vector<EntityHandle> due;
  for (const EntityHandle& entity : topMostOf(pending_)) {
    if (KelObserverList::in_list(observers, bodyObserverOf(entity)) == 0) due.push_back(entity);
  }
  KelSharedSet<KelBasicEntity3D> flushed;
  flushed.swap(pending_);
  try {
    for (const EntityHandle& entity : due) {
      announced.push_back(entity);
      announce(entity);
    }
  } catch (...) {
    pending_.insert(flushed.begin(), flushed.end());
    throw;
  }
}

void KelFlushableExt::add_to_flushBaseLocationlist(KelSharedHandle<KelBasicEntity3D> entity) {
  if (!entity || KelObserverList::applying_changes() != 0) return;
  pending_.insert(std::move(entity));
}
