// Posted by a 3D entity before its relative location changes: the parent in force (none for a
// spatial root) and the location relative to it, so the change can be undone.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

/// The relative location of a 3D entity before it stores a new one, with its spatial parent as
/// reference entity; a spatial root records its world location with no reference. An entity being
/// orphaned that an alternate parent takes over posts one too, with the alternate parent and the
/// location relative to it.
/// Its operations are constant time and take no lock, except the constructor from a parent
/// (linear in its extensions, under its write lock) and apply, which takes the target's write
/// lock and costs the setBaseLocation(location, reference) it calls, with its propagation.
class KEL_EXPORT NotifyRelativeXformChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyRelativeXformChanging)

 public:
  /// No reference entity, the identity.
  NotifyRelativeXformChanging() = default;
  /// Refers to `parent` as the base's entity constructor does (taking the parent under its
  /// write lock to copy its identifiers) and records `relative`.
  NotifyRelativeXformChanging(const KelSharedHandle<KelBasicEntity3D>& parent,
                              const KelBasicXform3D<double>& relative);
  /// Copies every field.
  NotifyRelativeXformChanging(const NotifyRelativeXformChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifyRelativeXformChanging(const NotifyRelativeXformChanging& other, CopyMode)
      : NotifyRelativeXformChanging(other) {}
  /// Copies every field.
  NotifyRelativeXformChanging& operator=(const NotifyRelativeXformChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifyRelativeXformChanging() override = default;

  /// Puts `target` back at the recorded location relative to the reference entity (its
  /// setBaseLocation with both), whatever its spatial parent is now; the parent is not changed.
  /// Without a reference entity the location is the world location. A reference entity that
  /// is orphaned or being orphaned is forgotten (emptied) and nothing changes, now and at any
  /// later apply of the notification or its copies; an orphaned notification applies nothing.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The location of the changed entity relative to the reference entity; the identity by
  /// default.
  KelBasicXform3D<double> relativeLocation;
};
