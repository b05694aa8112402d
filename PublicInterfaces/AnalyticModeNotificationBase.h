// The base of the analytic-mode ("Changing") notifications a 3D entity posts while its world is
// in analytic mode: the entity the value is relative to with its host identifiers, taken when the
// notification is made, and those of the posting entity, taken when a notification list queues it.
#pragma once

#include <cstdint>

#include "KelBasicEntity3D.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelWorldModelExport.h"

/// A notification that records a value of a 3D entity from before (or, with afterChange, after)
/// a change, so that observers can follow the change and undo can put the value back. The 3D
/// entity makes one as a local value, posts it on its own agent (which keeps a clone) and
/// dispatches it at once. Fields are public data; copies copy every field, the handle included.
/// Abstract: its class record has no creator.
/// Its operations are constant time and take no lock, except where they say otherwise: the
/// constructor from an entity is linear in its extensions, and a subclass's apply takes the
/// target's write lock and costs the operation it calls on it.
class KEL_EXPORT AnalyticModeNotificationBase : public KelNotificationBase {
  KEL_DECLARE_CLASS_INFO(AnalyticModeNotificationBase)

 public:
  /// No reference entity, every identifier null, afterChange false.
  AnalyticModeNotificationBase() = default;
  /// Refers to `entity` and, when it has a KelMoxModelIDs extension, copies its three
  /// identifiers into the construction-time ones, taking the entity under its write lock for
  /// that. An empty entity leaves them null. The queue-time identifiers stay null.
  explicit AnalyticModeNotificationBase(const KelSharedHandle<KelBasicEntity3D>& entity);
  /// Copies every field; the copy holds its own reference to the reference entity.
  AnalyticModeNotificationBase(const AnalyticModeNotificationBase&) = default;
  /// The same copy; the mode makes no difference.
  AnalyticModeNotificationBase(const AnalyticModeNotificationBase& other, CopyMode)
      : AnalyticModeNotificationBase(other) {}
  /// Copies every field.
  AnalyticModeNotificationBase& operator=(const AnalyticModeNotificationBase&) = default;
  /// Orphans the notification, letting go of the reference entity.
  ~AnalyticModeNotificationBase() override;

  /// Empties the reference entity (forgets it, see referenceForgotten) and nulls the six
  /// identifiers; afterChange stays.
  void orphanObject() override;
  /// Puts the recorded value back on `target`, the entity that posted the notification; each
  /// subclass says how. Here: nothing. No apply acts on a target or reference entity that is
  /// empty, not a 3D entity, orphaned or being orphaned, and none reports that. The changes post
  /// their event bits on the entity, whose transaction the caller ends; while the world's
  /// analytic mode is on (apply_changes suspends it) they also announce their own notifications.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// True on a notification that describes the state after the change; false after every
  /// constructor. The poster sets it.
  bool afterChange = false;
  /// The entity the recorded value is relative to: the spatial parent in force (or the
  /// alternate parent taking over) for the location notifications; empty for the others. Held
  /// by a counted reference until the notification is orphaned or destroyed.
  KelSharedHandle<KelBasicEntity3D> referenceEntity;
  /// The persistent host identifier of the reference entity when the notification was made;
  /// null when it has no KelMoxModelIDs.
  void* persistentID = nullptr;
  /// The transient host identifier of the reference entity when the notification was made.
  void* transientID = nullptr;
  /// The rep-father host identifier of the reference entity when the notification was made.
  void* repFatherID = nullptr;
  /// The persistent host identifier of the posting entity, set by a notification list in the
  /// copy it queues; null until then.
  void* queuedPersistentID = nullptr;
  /// The transient host identifier of the posting entity, set like queuedPersistentID.
  void* queuedTransientID = nullptr;
  /// The rep-father host identifier of the posting entity, set like queuedPersistentID.
  void* queuedRepFatherID = nullptr;

 protected:
  /// `target` as a 3D entity when its class derives from KelBasicEntity3D, else empty; takes no
  /// lock.
  static KelSharedHandle<KelBasicEntity3D> targetEntity(
      const KelSharedHandle<KelExtendibleObject>& target);
  /// `target` as a 3D entity under its write lock when it is one that is neither orphaned nor
  /// being orphaned, else empty.
  static KelSharedHandle<KelBasicEntity3D> lockedTarget(
      const KelSharedHandle<KelExtendibleObject>& target);
  /// Whether `entity` is empty, orphaned or being orphaned, read under its write lock.
  static bool isGone(const KelSharedHandle<KelBasicEntity3D>& entity);
  /// Empties the reference entity and remembers that it went: an empty reference otherwise
  /// means the world frame, which a forgotten one must not turn into.
  void forgetReference();
  /// True once the reference entity was forgotten (copies keep it); a location notification
  /// then applies nothing.
  bool referenceForgotten() const { return referenceForgotten_; }

 private:
  bool referenceForgotten_ = false;
  // The place in the queuing order a notification list gives the copy it queues (0 before);
  // copies keep it.
  friend class KelNotificationList;
  std::uint64_t queueSequence_ = 0;
};
