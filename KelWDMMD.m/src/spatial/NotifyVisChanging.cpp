// The visibility notification.
#include "NotifyVisChanging.h"

// Holds a visibility mode from construction until apply, which sets it on the target only if
// lockedTarget yields a non-empty entity handle.
KEL_DEFINE_CLASS_INFO(NotifyVisChanging, AnalyticModeNotificationBase);

NotifyVisChanging::NotifyVisChanging(KelBasicEntity3D::VisibilityMode mode)
    : visibilityMode(mode) {}

void NotifyVisChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  if (const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target)) {
    entity->setVisibilityMode(visibilityMode, false);
  }
}
