// Grabbing and letting go: a body takes an entity over where it stands and gives it back to
// its home, in member and static forms that lock from the top of the spatial tree down; and what
// the undo of a spatial parent change asks of bodies.
#include "KelBasicBody3D.h"

#include <algorithm>
#include <vector>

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

// The write locks of a static request form's parties (the grabber, the entity's parent and its
// home), taken from the top of the spatial tree down, and parties of which neither lies below
// the other in the order of their addresses: two requests over the same parties, on any
// threads, take them in one order. Each party's ancestry is read under its own lock alone,
// before any party is held.
class PartyLocks {
 public:
  explicit PartyLocks(std::vector<Entity3DHandle> parties) {
    parties.erase(std::remove_if(parties.begin(), parties.end(),
                                 [](const Entity3DHandle& party) { return !party; }),
                  parties.end());
    std::sort(parties.begin(), parties.end(), KelIdentityLess());
    parties.erase(std::unique(parties.begin(), parties.end()), parties.end());
    const std::size_t n = parties.size();
    std::vector<bool> below(n * n, false);  // below[i * n + j]: party i lies below party j
    for (std::size_t i = 0; i < n; ++i) {
      const KelSharedConstPointer<KelBasicEntity3D> reading(parties[i], KelReadLock);
      for (std::size_t j = 0; j < n; ++j) {
        below[i * n + j] = i != j && reading->hasSpatialAncestor(parties[j]);
      }
    }
    // The first party left that lies below none of the others left (the lowest address first).
    std::vector<bool> taken(n, false);
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t next = n;
      for (std::size_t i = 0; i < n && next == n; ++i) {
        if (taken[i]) continue;
        bool under = false;
        for (std::size_t j = 0; j < n; ++j) under = under || (!taken[j] && below[i * n + j]);
        if (!under) next = i;
      }
      if (next == n)
        next =
            static_cast<std::size_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
      taken[next] = true;
      held_.emplace_back(parties[next], KelWriteLock);
    }
  }
  ~PartyLocks() {
    while (!held_.empty()) held_.pop_back();
  }
  PartyLocks(const PartyLocks&) = delete;
  PartyLocks& operator=(const PartyLocks&) = delete;

 private:
  std::vector<Entity3DHandle> held_;
};

// Whether `entity`, held, still has the parent and the home its parties were read with: another
// request may have moved it before they were locked, and then the parties are read again.
template <class T>
bool partiesStand(const KelSharedHandle<T>& entity, const Entity3DHandle& parent,
                  const Entity3DHandle& home) {
  return entity->getSpatialParent() == parent && entity->getAlternateSpatialParent() == home;
}

// The static grab forms: read where the entity is under its lock and let go of it, lock the
// grabber, the entity's parent and its home in the parties' order, then the entity again for
// the grab itself.
template <class T, class Grab>
bool requestGrab(const BodyHandle& grabber, const KelSharedHandle<T>& entity, bool transient,
                 Grab grab) {
  if (!grabber || !entity) return false;
  for (;;) {
    Entity3DHandle parent;
    Entity3DHandle home;
    {
      const KelSharedHandle<T> locked(entity, KelWriteLock);
      if (BodyHandle(locked->getSpatialParent()) == grabber) {
        if (locked->hasAlternateSpatialParent()) locked->setTransientState(transient);
        return true;
      }
      parent = locked->getSpatialParent();
      home = locked->getAlternateSpatialParent();
    }
    const PartyLocks locks({grabber, parent, home});
    const KelSharedHandle<T> locked(entity, KelWriteLock);
    if (!partiesStand(locked, parent, home)) continue;
    grab(locked);
    return true;
  }
}

// The static detach forms: only a transient entity with a spatial parent, and only from that
// parent (or from any, when `anyParent` and `from` is empty); the parent and the entity's home
// are locked in the parties' order, then the entity.
template <class Detach>
bool requestDetach(const Entity3DHandle& entity, const BodyHandle& from, bool anyParent,
                   Detach detach) {
  if (!entity) return true;
  for (;;) {
    Entity3DHandle parent;
    Entity3DHandle home;
    {
      const Entity3DHandle locked(entity, KelWriteLock);
      if (!locked->getTransientState() || !locked->hasSpatialParent()) return true;
      parent = locked->getSpatialParent();
      home = locked->getAlternateSpatialParent();
    }
    if (from ? from != parent : !anyParent) return true;
    const PartyLocks locks({parent, home});
    const Entity3DHandle locked(entity, KelWriteLock);
    if (!partiesStand(locked, parent, home)) continue;
    detach(locked);
    return true;
  }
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
  // Where the entity already is: a location made of stored ones, which nothing refuses.
  static_cast<void>(locked->setBaseLocation(X_GE, self));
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
      const KelLockGuard lock(*body);
      if (body->getTransientState() || body->isOrphanedOrOrphaning()) continue;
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
