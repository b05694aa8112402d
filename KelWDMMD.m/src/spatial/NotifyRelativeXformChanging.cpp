// The relative location notification.
#include "NotifyRelativeXformChanging.h"

KEL_DEFINE_CLASS_INFO(NotifyRelativeXformChanging, AnalyticModeNotificationBase);

NotifyRelativeXformChanging::NotifyRelativeXformChanging(
    const KelSharedHandle<KelBasicEntity3D>& parent, const KelBasicXform3D<double>& relative)
    : AnalyticModeNotificationBase(parent), relativeLocation(relative) {}

void NotifyRelativeXformChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  if (referenceForgotten()) return;
  const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target);
  if (!entity) return;
  // No reference: the location was the world one (the entity was a spatial root).
  if (referenceEntity && isGone(referenceEntity)) {
    forgetReference();
    return;
  }
  // Applying reports nothing: a restore the entity refuses leaves it where it is.
  static_cast<void>(entity->setBaseLocation(relativeLocation, referenceEntity));
}
