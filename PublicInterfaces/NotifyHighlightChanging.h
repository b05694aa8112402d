// Posted by a 3D entity before its highlight changes (setHighlight): the highlight colour and
// flag in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT NotifyHighlightChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyHighlightChanging)

 public:
  NotifyHighlightChanging() = default;
  NotifyHighlightChanging(KelBasicVector3D<double> color, int flag);
  NotifyHighlightChanging(const NotifyHighlightChanging&) = default;
  NotifyHighlightChanging(const NotifyHighlightChanging& other, CopyMode)
      : NotifyHighlightChanging(other) {}
  NotifyHighlightChanging& operator=(const NotifyHighlightChanging&) = default;
  ~NotifyHighlightChanging() override = default;

  // Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  KelBasicVector3D<double> highlightColor{-1.0, -1.0, -1.0};
  int highlightFlag = 0;
};
