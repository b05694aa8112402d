// The highlight notification.
#include "NotifyHighlightChanging.h"

KEL_DEFINE_CLASS_INFO(NotifyHighlightChanging, AnalyticModeNotificationBase);

NotifyHighlightChanging::NotifyHighlightChanging(KelBasicVector3D<double> color, int flag)
    : highlightColor(color), highlightFlag(flag) {}

// The recorded flag alone picks the call: 0 ignores the recorded colour and runs restoreColor,
// while another value, say 2, reaches setHighlight unchanged with the colour.
void NotifyHighlightChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target);
  // An empty handle from lockedTarget ends the restore with no change.
  if (!entity) return;
  if (highlightFlag != 0) {
    entity->setHighlight(highlightColor, highlightFlag);
  } else {
    entity->restoreColor();
  }
}
