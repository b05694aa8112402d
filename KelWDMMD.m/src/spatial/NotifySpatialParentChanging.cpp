// The spatial parent notification, and putting an entity back under the parent it recorded.
#include "NotifySpatialParentChanging.h"

#include "internal/KelTreeMechanics.h"
#include "spatial/KelBodyRestoreHooks.h"

KEL_DEFINE_CLASS_INFO(NotifySpatialParentChanging, NotifyRelativeXformChanging);

KelInternal::BodyRestoreHooks& KelInternal::bodyRestoreHooks() {
  static BodyRestoreHooks hooks;
  return hooks;
}

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/NotifySpatialParentChanging";

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

bool isBody(const Entity3DHandle& entity) {
  const auto hook = KelInternal::bodyRestoreHooks().isBody;
  return hook != nullptr && entity && hook(entity);
}

bool isAttachedBody(const Entity3DHandle& entity) {
  const auto hook = KelInternal::bodyRestoreHooks().isAttached;
  return hook != nullptr && entity && hook(entity);
}

// The write locks on the recorded parent and the present one, the higher in the spatial tree
// first, as the bodies' request forms take them; released in the reverse order.
struct PartyLocks {
  Entity3DHandle first;
  Entity3DHandle second;
};

PartyLocks lockParties(const Entity3DHandle& recorded, const Entity3DHandle& current) {
  const bool recordedAbove = current && current->hasSpatialAncestor(recorded);
  PartyLocks locks;
  locks.first = Entity3DHandle(recordedAbove ? recorded : current, KelWriteLock);
  locks.second = Entity3DHandle(recordedAbove ? current : recorded, KelWriteLock);
  return locks;
}
}  // namespace

NotifySpatialParentChanging::NotifySpatialParentChanging(
    const KelSharedHandle<KelBasicEntity3D>& parent, const KelBasicXform3D<double>& relative,
    unsigned char transient, int attachment)
    : NotifyRelativeXformChanging(parent, relative),
      transientState(transient != 0),
      attachmentChild(attachment) {}

void NotifySpatialParentChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  if (referenceForgotten()) return;
  if (!locationOnly) {
    const Entity3DHandle entity = targetEntity(target);
    if (!entity) return;
    if (!referenceEntity) {
      leaveSpatialTree(entity);
    } else {
      Entity3DHandle current;
      Entity3DHandle home;
      {
        const Entity3DHandle locked(entity, KelWriteLock);
        if (locked->isOrphanedOrOrphaning()) return;
        current = locked->getSpatialParent();
        home = locked->getAlternateSpatialParent();
      }
      if (current != referenceEntity) {
        if (home == referenceEntity) returnHome(entity, current);
        const bool back = [&] {
          const Entity3DHandle locked(entity, KelWriteLock);
          return locked->getSpatialParent() == referenceEntity;
        }();
        if (!back && !rejoinRecordedParent(entity)) return;
      }
    }
    restoreHome(entity);
  }
  NotifyRelativeXformChanging::apply(target);
}

void NotifySpatialParentChanging::orphanObject() {
  alternateParent.detach();
  NotifyRelativeXformChanging::orphanObject();
}

// The entity gets back the home it had (none for one orphaned or being orphaned since) and the
// recorded state flags, which emptying a home clears.
void NotifySpatialParentChanging::restoreHome(const Entity3DHandle& entity) {
  if (alternateParent && isGone(alternateParent)) alternateParent.detach();
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning()) return;
  if (locked->getAlternateSpatialParent() != alternateParent) {
    locked->setAlternateSpatialParent(alternateParent);
  }
  locked->setTransientState(transientState);
  locked->setAttachmentChild(attachmentChild);
}

// The entity leaves `current` and its home, the recorded parent, takes it over where it stands
// (the spatial model's hand-back on removal); a body undoes its attachment as it does.
void NotifySpatialParentChanging::returnHome(const Entity3DHandle& entity,
                                             const Entity3DHandle& current) const {
  if (!current) return;
  const PartyLocks locks = lockParties(referenceEntity, current);
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning() || locked->getSpatialParent() != current) return;
  if (isAttachedBody(locked)) {
    KelInternal::bodyRestoreHooks().detach(locked);
  } else {
    locked->removeSpatialParent();
  }
}

// No recorded parent: the entity was a spatial root. It leaves its present parent (a body
// undoing its attachment) and whatever home it was given, and keeps its world location.
void NotifySpatialParentChanging::leaveSpatialTree(const Entity3DHandle& entity) const {
  const Entity3DHandle current = [&entity] {
    const Entity3DHandle locked(entity, KelWriteLock);
    return locked->isOrphanedOrOrphaning() ? Entity3DHandle() : locked->getSpatialParent();
  }();
  if (!current) return;
  const Entity3DHandle lockedParent(current, KelWriteLock);
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning() || locked->getSpatialParent() != current) return;
  if (locked->getAlternateSpatialParent()) locked->setAlternateSpatialParent(Entity3DHandle());
  if (isAttachedBody(locked)) KelInternal::bodyRestoreHooks().detach(locked);
  locked->removeSpatialParent();
  locked->setTransientState(transientState);
  locked->setAttachmentChild(attachmentChild);
}

// False, with the recorded parent forgotten, when it is orphaned or being orphaned.
bool NotifySpatialParentChanging::rejoinRecordedParent(const Entity3DHandle& entity) {
  if (isGone(referenceEntity)) {
    forgetReference();
    return false;
  }
  Entity3DHandle current;
  {
    const Entity3DHandle locked(entity, KelWriteLock);
    current = locked->getSpatialParent();
  }
  if (isBody(referenceEntity) && (!current || isBody(current))) {
    KelInternal::bodyRestoreHooks().grab(referenceEntity, entity, transientState);
  } else {
    becomeRecordedChild(entity, current);
  }
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning()) return true;
  locked->setAttachmentChild(attachmentChild);
  // Applying reports nothing: a restore the entity refuses leaves it where it is.
  static_cast<void>(locked->setBaseLocation(relativeLocation, referenceEntity));
  if (const KelSharedHandle<KelBasicDataCache> cache = locked->getBaseLocationCache()) {
    const KelSharedHandle<KelBasicDataCache> lockedCache(cache, KelWriteLock);
    lockedCache->resetPrevLocationModified();
  }
  return true;
}

// Where the bodies' grab does not apply (a parent that is not a body on either side): the
// entity leaves `current` without going to its home and becomes the recorded parent's spatial
// child, keeping that home. A body held by an inner connection undoes its attachment first, and
// stays where that leaves it if it is still held by one.
void NotifySpatialParentChanging::becomeRecordedChild(const Entity3DHandle& entity,
                                                      const Entity3DHandle& current) const {
  const PartyLocks locks = lockParties(referenceEntity, current);
  const Entity3DHandle locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning()) return;
  if (referenceEntity == locked || referenceEntity->hasSpatialAncestor(locked)) {
    throw KelInternal::relationError<KelEInvalidRelation>(
        L"%1 cannot be a spatial child of itself or of its descendant %2", kSourceFile, __LINE__,
        KelInternal::titleOf(locked), KelInternal::titleOf(referenceEntity));
  }
  if (isAttachedBody(locked)) {
    KelInternal::bodyRestoreHooks().detach(locked);
    if (isAttachedBody(locked)) return;
  }
  const Entity3DHandle home = locked->getAlternateSpatialParent();
  if (locked->hasSpatialParent()) {
    if (home) locked->setAlternateSpatialParent(Entity3DHandle());
    locked->removeSpatialParent();
  }
  const Entity3DHandle recorded(referenceEntity, KelWriteLock);
  recorded->addSpatialChild(locked);
  if (home && home != referenceEntity && !home->isOrphanedOrOrphaning()) {
    locked->setAlternateSpatialParent(home);
  }
  locked->setTransientState(transientState);
}
