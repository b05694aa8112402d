// The relative location notification.
#include "NotifyRelativeXformChanging.h"

KEL_DEFINE_CLASS_INFO(NotifyRelativeXformChanging, AnalyticModeNotificationBase);

NotifyRelativeXformChanging::NotifyRelativeXformChanging(
    const KelSharedHandle<KelBasicEntity3D>& parent, const KelBasicXform3D<double>& relative)
    : AnalyticModeNotificationBase(parent), relativeLocation(relative) {}

void NotifyRelativeXformChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  if (!referenceEntity) return;
  const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target);
  if (!entity) return;
  if (isGone(referenceEntity)) {
    referenceEntity.detach();
    return;
  }
  // Applying reports nothing: a restore the entity refuses leaves it where it is.
  static_cast<void>(entity->setBaseLocation(relativeLocation, referenceEntity));
}
