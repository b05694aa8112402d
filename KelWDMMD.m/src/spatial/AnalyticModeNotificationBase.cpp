// Analytic-mode notification base: the reference entity and the host identifiers.
#include "AnalyticModeNotificationBase.h"

#include "KelMoxModelIDs.h"
#include "internal/KelTreeMechanics.h"
#include "spatial/KelUndoPass.h"

KEL_DEFINE_ABSTRACT_CLASS_INFO(AnalyticModeNotificationBase, KelNotificationBase);

bool& KelInternal::undoingOnThisThread() {
  thread_local bool undoing = false;
  return undoing;
}

AnalyticModeNotificationBase::AnalyticModeNotificationBase(
    const KelSharedHandle<KelBasicEntity3D>& entity)
    : referenceEntity(entity) {
  if (!entity) return;
  // The reference is often the poster's spatial parent: its extensions are found without its
  // lock, which a thread holding the poster must never wait for.
  // Most references carry no identifiers: no locked handle is made for none.
  const KelSharedHandle<KelExtensionObject> extension =
      entity->getExtension(KelMoxModelIDs::ClassID());
  if (!extension) return;
  const KelSharedHandle<KelMoxModelIDs> ids(extension, KelReadLock);
  if (!ids) return;
  persistentID = ids->getPersistentID();
  transientID = ids->getTransientID();
  repFatherID = ids->getRepFatherID();
}

AnalyticModeNotificationBase::~AnalyticModeNotificationBase() {
  AnalyticModeNotificationBase::orphanObject();
}

void AnalyticModeNotificationBase::orphanObject() {
  forgetReference();
  persistentID = nullptr;
  transientID = nullptr;
  repFatherID = nullptr;
  queuedPersistentID = nullptr;
  queuedTransientID = nullptr;
  queuedRepFatherID = nullptr;
  KelNotificationBase::orphanObject();
}

void AnalyticModeNotificationBase::apply(KelSharedHandle<KelExtendibleObject>) {}

void AnalyticModeNotificationBase::forgetReference() {
  referenceEntity.detach();
  referenceForgotten_ = true;
}

KelSharedHandle<KelBasicEntity3D> AnalyticModeNotificationBase::targetEntity(
    const KelSharedHandle<KelExtendibleObject>& target) {
  if (!target.isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
    return KelSharedHandle<KelBasicEntity3D>();
  }
  return KelInternal::classCast<KelBasicEntity3D>(target);
}

KelSharedHandle<KelBasicEntity3D> AnalyticModeNotificationBase::lockedTarget(
    const KelSharedHandle<KelExtendibleObject>& target) {
  const KelSharedHandle<KelBasicEntity3D> entity = targetEntity(target);
  if (!entity) return entity;
  KelSharedHandle<KelBasicEntity3D> locked(entity, KelWriteLock);
  if (locked->isOrphanedOrOrphaning()) return KelSharedHandle<KelBasicEntity3D>();
  return locked;
}

bool AnalyticModeNotificationBase::isGone(const KelSharedHandle<KelBasicEntity3D>& entity) {
  if (!entity) return true;
  const KelSharedHandle<KelBasicEntity3D> locked(entity, KelWriteLock);
  return locked->isOrphanedOrOrphaning();
}
