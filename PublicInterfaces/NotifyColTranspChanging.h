// Posted by a 3D entity before its colour or opacity changes (setColor, resetColor, orphaning):
// the colour, the opacity value and the two flags in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT NotifyColTranspChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyColTranspChanging)

 public:
  NotifyColTranspChanging() = default;
  NotifyColTranspChanging(const KelBasicVector3D<double>& color, int opacity, int colorFlag,
                          int opacityFlag);
  NotifyColTranspChanging(const NotifyColTranspChanging&) = default;
  NotifyColTranspChanging(const NotifyColTranspChanging& other, CopyMode)
      : NotifyColTranspChanging(other) {}
  NotifyColTranspChanging& operator=(const NotifyColTranspChanging&) = default;
  ~NotifyColTranspChanging() override = default;

  // Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  KelBasicVector3D<double> color;
  int opacityValue = 0;
  int colorFlag = 0;
  int opacityFlag = 0;
};
