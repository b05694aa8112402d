// The base of the analytic-mode ("Changing") notifications a 3D entity posts while its world is
// in analytic mode: the entity the value is relative to and the host identifiers of the posting
// entity, taken when the notification is made and again when a notification list queues it.
#pragma once

#include "KelBasicEntity3D.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT AnalyticModeNotificationBase : public KelNotificationBase {
  KEL_DECLARE_CLASS_INFO(AnalyticModeNotificationBase)

 public:
  AnalyticModeNotificationBase() = default;
  // Refers to `entity` and, when it has a KelMoxModelIDs extension, copies its three
  // identifiers (taking the entity under a write lock). An empty entity leaves them null.
  explicit AnalyticModeNotificationBase(const KelSharedHandle<KelBasicEntity3D>& entity);
  AnalyticModeNotificationBase(const AnalyticModeNotificationBase&) = default;
  AnalyticModeNotificationBase(const AnalyticModeNotificationBase& other, CopyMode)
      : AnalyticModeNotificationBase(other) {}
  AnalyticModeNotificationBase& operator=(const AnalyticModeNotificationBase&) = default;
  ~AnalyticModeNotificationBase() override;

  // Empties the reference entity and nulls the six identifiers.
  void orphanObject() override;
  // Puts the recorded value back on the posting entity. Does nothing yet: the undo application
  // is added with the notification list.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  // Set by the poster on a notification that describes the state after the change.
  bool afterChange = false;
  // The entity the recorded value is relative to (for locations: the spatial parent then).
  KelSharedHandle<KelBasicEntity3D> referenceEntity;
  // The host identifiers of the reference entity when the notification was made.
  void* persistentID = nullptr;
  void* transientID = nullptr;
  void* repFatherID = nullptr;
  // The host identifiers of the posting entity when a notification list queued its copy.
  void* queuedPersistentID = nullptr;
  void* queuedTransientID = nullptr;
  void* queuedRepFatherID = nullptr;
};
