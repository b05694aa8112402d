// Analytic-mode notification base: the reference entity and the host identifiers.
#include "AnalyticModeNotificationBase.h"

#include "KelMoxModelIDs.h"

// Captures the persistent, transient and father identifiers of an entity when the notification is
// built, so they can be read later without locking the entity again. The base apply does nothing;
// orphanObject, which the destructor also runs, drops the entity and the identifiers.
KEL_DEFINE_ABSTRACT_CLASS_INFO(AnalyticModeNotificationBase, KelNotificationBase);

AnalyticModeNotificationBase::AnalyticModeNotificationBase(
    const KelSharedHandle<KelBasicEntity3D>& entity)
    : referenceEntity(entity) {
  // Without an entity, or without its identifier extension, construction still succeeds and the
  // identifiers keep their initial values.
  if (!entity) return;
  const KelSharedHandle<KelBasicEntity3D> locked(entity, KelWriteLock);
  const KelSharedHandle<KelMoxModelIDs> ids(locked->getExtension(KelMoxModelIDs::ClassID()));
  if (!ids) return;
  persistentID = ids->getPersistentID();
  transientID = ids->getTransientID();
  repFatherID = ids->getRepFatherID();
}

AnalyticModeNotificationBase::~AnalyticModeNotificationBase() {
  AnalyticModeNotificationBase::orphanObject();
}

void AnalyticModeNotificationBase::orphanObject() {
  referenceEntity.detach();
  persistentID = nullptr;
  transientID = nullptr;
  repFatherID = nullptr;
  queuedPersistentID = nullptr;
  queuedTransientID = nullptr;
  queuedRepFatherID = nullptr;
  KelNotificationBase::orphanObject();
}

void AnalyticModeNotificationBase::apply(KelSharedHandle<KelExtendibleObject>) {}
