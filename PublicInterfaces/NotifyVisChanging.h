// Posted by a 3D entity before (and, marked as after-change, after) its visibility mode changes,
// and when it is orphaned: the visibility mode in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

/// The visibility mode of a 3D entity: setVisibilityMode posts one with the mode in force
/// before the change and one with the new mode (afterChange set) after it; orphaning posts one
/// with the last mode. It has no reference entity and no identifiers.
/// Its operations are constant time and take no lock, except apply, which takes the target's
/// write lock and costs the setVisibilityMode it calls.
class KEL_EXPORT NotifyVisChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyVisChanging)

 public:
  /// The mode Visible.
  NotifyVisChanging() = default;
  /// Records `mode`.
  explicit NotifyVisChanging(KelBasicEntity3D::VisibilityMode mode);
  /// Copies every field.
  NotifyVisChanging(const NotifyVisChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifyVisChanging(const NotifyVisChanging& other, CopyMode) : NotifyVisChanging(other) {}
  /// Copies every field.
  NotifyVisChanging& operator=(const NotifyVisChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifyVisChanging() override = default;

  /// Gives `target` back the recorded visibility mode (setVisibilityMode without hand-on: the
  /// logical children are not changed).
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The visibility mode recorded.
  KelBasicEntity3D::VisibilityMode visibilityMode = KelBasicEntity3D::Visible;
};
