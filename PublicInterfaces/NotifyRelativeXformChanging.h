// Posted by a 3D entity before its relative location changes while it has a spatial parent:
// the parent in force and the location relative to it, so the change can be undone.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

/// The relative location of a 3D entity before it stores a new one while it has a spatial
/// parent, with that parent as reference entity. An entity being orphaned that an alternate
/// parent takes over posts one too, with the alternate parent and the location relative to it.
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
  /// Nothing without a reference entity; an orphaned one is forgotten (emptied).
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The location of the changed entity relative to the reference entity; the identity by
  /// default.
  KelBasicXform3D<double> relativeLocation;
};
