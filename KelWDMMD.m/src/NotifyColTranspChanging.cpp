// The colour and opacity notification.
#include "NotifyColTranspChanging.h"

// Packs a colour and an opacity with a separate flag for each, stores them exactly as passed, and
// changes nothing itself when applied.
KEL_DEFINE_CLASS_INFO(NotifyColTranspChanging, AnalyticModeNotificationBase);

NotifyColTranspChanging::NotifyColTranspChanging(const KelBasicVector3D<double>& color, int opacity,
                                                 int colorFlag, int opacityFlag)
    : color(color), opacityValue(opacity), colorFlag(colorFlag), opacityFlag(opacityFlag) {}

void NotifyColTranspChanging::apply(KelSharedHandle<KelExtendibleObject>) {}
