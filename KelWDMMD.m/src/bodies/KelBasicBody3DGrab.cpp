// Grabbing and letting go: a body takes an entity over where it stands and gives it back to
// its home, in member and static forms that lock from the top of the spatial tree down; and what
// the undo of a spatial parent change asks of bodies.
#include "KelBasicBody3D.h"

#include "KelNotifyBasicBody3DList.h"
#include "bodies/KelBodyDetail.h"
#include "spatial/KelBodyRestoreHooks.h"

namespace {
using KelInternal::bodyOrNone;
using KelInternal::relationError;
using KelInternal::titleOf;
using BodyHandle = KelBasicBody3D::BodyHandle;
using Entity3DHandle = KelBasicBody3D::Entity3DHandle;
using EntityHandle = KelSharedHandle<KelBasicEntity>;
using KelInternal::homeOf;

// The write locks of a static request form, taken from the top of the spatial tree down: `upper`
// first when `lower` lies below it, then `lower`. Released in the reverse order.
struct PartyLocks {
  Entity3DHandle upper;
  Entity3DHandle lower;
};

PartyLocks lockFromAbove(const Entity3DHandle& lower, const Entity3DHandle& upper) {
  bool below = false;
  {
    const KelSharedConstPointer<KelBasicEntity3D> locked(lower, KelReadLock);
    below = upper && locked->hasSpatialAncestor(upper);
  }
  PartyLocks locks;
  if (below) locks.upper = Entity3DHandle(upper, KelWriteLock);
  locks.lower = Entity3DHandle(lower, KelWriteLock);
  return locks;
}

// The static grab forms: read where the entity is under its lock and let go of it, lock the
// higher of the grabber and the entity's parent first, then the grabber, then the entity again
// for the grab itself.
template <class T, class Grab>
bool requestGrab(const BodyHandle& grabber, const KelSharedHandle<T>& entity, bool transient,
                 Grab grab) {
  if (!grabber || !entity) return false;
  Entity3DHandle parent;
  {
    const KelSharedHandle<T> locked(entity, KelWriteLock);
    if (BodyHandle(locked->getSpatialParent()) == grabber) {
      if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
      return true;
    }
    parent = locked->getSpatialParent();
  }
  const PartyLocks locks = lockFromAbove(grabber, parent);
  grab(KelSharedHandle<T>(entity, KelWriteLock));
  return true;
}

// The static detach forms: only a transient entity with a spatial parent, and only from that
// parent (or from any, when `anyParent` and `from` is empty); the higher of the parent and the
// entity's home is locked first, then the parent, then the entity.
template <class Detach>
bool requestDetach(const Entity3DHandle& entity, const BodyHandle& from, bool anyParent,
                   Detach detach) {
  if (!entity) return true;
  Entity3DHandle parent;
  Entity3DHandle home;
  {
    const Entity3DHandle locked(entity, KelWriteLock);
    if (!locked->getTransientState() || !locked->hasSpatialParent()) return true;
    parent = locked->getSpatialParent();
    home = locked->getAlternateSpatialParent();
  }
  if (from ? from != parent : !anyParent) return true;
  const PartyLocks locks = lockFromAbove(parent, home);
  detach(Entity3DHandle(entity, KelWriteLock));
  return true;
}
}  // namespace

void KelBasicBody3D::addSpatialChild(const Entity3DHandle& child) {
  if (const BodyHandle body = bodyOrNone(child)) {
    grabBody(body, false);
    return;
  }
  KelBasicEntity3D::addSpatialChild(child);
}

void KelBasicBody3D::grabBody(const BodyHandle& body, bool transient) {
  if (!body) return;
  const BodyHandle locked(body, KelWriteLock);
  if (locked->getSpatialParent().get() == this) {
    if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
    return;
  }
  checkCanHold(locked);
  const BodyHandle home = homeOf(*locked);
  checkFree(*locked);
  bool relativePending = false;
  bool basePending = false;
  locked->testSpatialState(relativePending, basePending);
  locked->detachBody();
  attachBodies(locked);
  // The home first: clearing it would reset the transient flag.
  locked->setInnerBodyOriginal(home);
  locked->setTransientState(transient);
  locked->cancelSpatialState(!relativePending, !basePending);
}

void KelBasicBody3D::grabEntity3D(const Entity3DHandle& entity, bool transient) {
  if (!entity) return;
  const BodyHandle self(this);
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->getSpatialParent().get() == this) {
    if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
    return;
  }
  checkCanHold(locked);
  Entity3DHandle home = locked->getAlternateSpatialParent();
  if (!home) {
    const EntityHandle logicalParent = locked->getLogicalParent();
    if (logicalParent.isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
      home = Entity3DHandle(logicalParent);
    }
  }
  if (home && home->isOrphanedOrOrphaning()) home.detach();
  const Xform X_GE = locked->getBaseLocation(self);
  const BodyHandle parent(locked->getSpatialParent());
  if (parent) {
    // Leaving its parent, the entity does not go back to its home: it comes here.
    if (locked->hasAlternateSpatialParent()) locked->setAlternateSpatialParent(Entity3DHandle());
    const BodyHandle lockedParent(parent, KelWriteLock);
    lockedParent->removeSpatialChild(locked);
  }
  addSpatialChild(locked);
  locked->setAlternateSpatialParent(Entity3DHandle(home, KelWriteLock));
  locked->setTransientState(transient);
  locked->setBaseLocation(X_GE, self);
}

bool KelBasicBody3D::grabBody(const BodyHandle& grabber, const BodyHandle& body) {
  return grabBody(grabber, body, true);
}

bool KelBasicBody3D::grabBody(const BodyHandle& grabber, const BodyHandle& body, bool transient) {
  return requestGrab(grabber, body, transient,
                     [&](const BodyHandle& locked) { grabber->grabBody(locked, transient); });
}

bool KelBasicBody3D::grabEntity3D(const BodyHandle& grabber, const Entity3DHandle& entity,
                                  bool transient) {
  if (const BodyHandle body = bodyOrNone(entity)) return grabBody(grabber, body, transient);
  return requestGrab(grabber, entity, transient, [&](const Entity3DHandle& locked) {
    grabber->grabEntity3D(locked, transient);
  });
}

bool KelBasicBody3D::detachBody(const BodyHandle& body, const BodyHandle& from) {
  return requestDetach(body, from, true,
                       [](const Entity3DHandle& locked) { BodyHandle(locked)->detachBody(); });
}

bool KelBasicBody3D::detachEntity3D(const Entity3DHandle& entity, const BodyHandle& from) {
  if (const BodyHandle body = bodyOrNone(entity)) return detachBody(body, from);
  return requestDetach(entity, from, false,
                       [&](const Entity3DHandle& locked) { from->detachEntity3D(locked); });
}

void KelBasicBody3D::grab_list_cb(const KelSharedConstPointer<KelNotificationAgent>&,
                                  const KelNotificationBase* notification) {
  const auto* list = dynamic_cast<const KelNotifyBasicBody3DList*>(notification);
  if (list == nullptr) return;
  // A copy: grabbing calls out to listeners that may change the notification's list.
  const KelSharedList<KelBasicBody3D> bodies = list->bodies;
  for (const BodyHandle& body : bodies) {
    if (!body || body.get() == this || hasSpatialAncestor(body)) continue;
    {
      const BodyHandle locked(body, KelWriteLock);
      // The handle is never empty here; testing it spares GCC 12 a false overflow alarm.
      if (!locked || locked->getTransientState() || locked->isOrphanedOrOrphaning()) continue;
    }
    // A body this one cannot hold is skipped as well: its grab is refused before any change,
    // and the bodies after it are still grabbed.
    try {
      grabBody(body, true);
    } catch (const KelERuntimeError&) {
      continue;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// What the undo of a spatial parent change asks of bodies

namespace {
bool entityIsBody(const Entity3DHandle& entity) {
  return entity.isDerivedFrom(KelBasicBody3D::ClassInfo());
}

bool entityIsAttachedBody(const Entity3DHandle& entity) {
  return entityIsBody(entity) && BodyHandle(entity)->hasInnerConnection();
}

void detachAttachedBody(const Entity3DHandle& body) {
  BodyHandle(body)->detachBody();
}

void grabForRestore(const Entity3DHandle& grabber, const Entity3DHandle& entity, bool transient) {
  KelBasicBody3D::grabEntity3D(BodyHandle(grabber), entity, transient);
}

const bool restoreHooksSet = [] {
  KelInternal::BodyRestoreHooks& hooks = KelInternal::bodyRestoreHooks();
  hooks.isBody = entityIsBody;
  hooks.isAttached = entityIsAttachedBody;
  hooks.detach = detachAttachedBody;
  hooks.grab = grabForRestore;
  return true;
}();
}  // namespace
