// Posted by a 3D entity before its highlight changes (setHighlight): the highlight colour and
// flag in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

/// The highlight of a 3D entity before setHighlight, made on every call in analytic mode, also
/// when the call then ignores its arguments. It has no reference entity and no identifiers.
/// Its operations are constant time and take no lock, except apply, which takes the target's
/// write lock and costs the setHighlight it calls.
class KEL_EXPORT NotifyHighlightChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyHighlightChanging)

 public:
  /// Highlight colour (-1, -1, -1), flag 0: no highlight.
  NotifyHighlightChanging() = default;
  /// The values as the entity's getHighlight() and getIsHighlight() give them.
  NotifyHighlightChanging(KelBasicVector3D<double> color, int flag);
  /// Copies every field.
  NotifyHighlightChanging(const NotifyHighlightChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifyHighlightChanging(const NotifyHighlightChanging& other, CopyMode)
      : NotifyHighlightChanging(other) {}
  /// Copies every field.
  NotifyHighlightChanging& operator=(const NotifyHighlightChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifyHighlightChanging() override = default;

  /// Gives `target` back the recorded highlight: setHighlight with the recorded colour and flag
  /// when the flag is not 0, else restoreColor().
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The highlight colour, (-1, -1, -1) when the entity is not highlighted.
  KelBasicVector3D<double> highlightColor{-1.0, -1.0, -1.0};
  /// 1 while the entity is highlighted, else 0.
  int highlightFlag = 0;
};
