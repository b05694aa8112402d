// The colour and opacity notification.
#include "NotifyColTranspChanging.h"

KEL_DEFINE_CLASS_INFO(NotifyColTranspChanging, AnalyticModeNotificationBase);

NotifyColTranspChanging::NotifyColTranspChanging(const KelBasicVector3D<double>& color, int opacity,
                                                 int colorFlag, int opacityFlag)
    : color(color), opacityValue(opacity), colorFlag(colorFlag), opacityFlag(opacityFlag) {}

namespace {
// The value of a part that no setColor stored: the state of a new entity and of resetColor.
bool isUnsetColor(const KelBasicVector3D<double>& color) {
  return color[0] < 0.0 || color[1] < 0.0 || color[2] < 0.0;
}
}  // namespace

void NotifyColTranspChanging::apply(KelSharedHandle<KelExtendibleObject> target) {
  const KelSharedHandle<KelBasicEntity3D> entity = lockedTarget(target);
  if (!entity) return;
  // setColor raises negative values to zero, so a part recorded unset comes back only through
  // resetColor, which acts only on an entity with a flag set.
  const bool colorUnset = isUnsetColor(color);
  const bool opacityUnset = opacityValue < 0;
  if (colorUnset || opacityUnset) {
    const bool flagsClear = entity->getIsColor() == 0 && entity->getIsOpacity() == 0;
    const bool valuesUnset = isUnsetColor(entity->getColor()) && entity->getOpacityValue() < 0;
    if (flagsClear && !valuesUnset) {
      entity->setColor(entity->getColor(), entity->getOpacityValue(), 1, 1, true);
    }
    entity->resetColor(true);
  }
  entity->setColor(color, opacityValue, colorUnset ? 2 : colorFlag, opacityUnset ? 2 : opacityFlag,
                   true);
}
