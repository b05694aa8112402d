// The relative location notification.
#include "NotifyRelativeXformChanging.h"

KEL_DEFINE_CLASS_INFO(NotifyRelativeXformChanging, AnalyticModeNotificationBase);

NotifyRelativeXformChanging::NotifyRelativeXformChanging(
    const KelSharedHandle<KelBasicEntity3D>& parent, const KelBasicXform3D<double>& relative)
    : AnalyticModeNotificationBase(parent), relativeLocation(relative) {}

void NotifyRelativeXformChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  if (referenceForgotten()) return;
  // No reference: the location was the world one (the entity was a spatial root). The
  // reference, the parent the entity had, is looked at before the entity is locked: a parent's
  // lock is never taken under its child's.
  if (referenceEntity && isGone(referenceEntity)) {
    if (lockedTarget(target)) forgetReference();
    return;
  }
  const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target);
  if (!entity) return;
  // Applying reports nothing: a restore the entity refuses leaves it where it is.
  static_cast<void>(entity->setBaseLocation(relativeLocation, referenceEntity));
}
