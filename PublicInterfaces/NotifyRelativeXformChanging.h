// Posted by a 3D entity before its relative location changes while it has a spatial parent:
// the parent in force and the location relative to it, so the change can be undone.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT NotifyRelativeXformChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyRelativeXformChanging)

 public:
  NotifyRelativeXformChanging() = default;
  NotifyRelativeXformChanging(const KelSharedHandle<KelBasicEntity3D>& parent,
                              const KelBasicXform3D<double>& relative);
  NotifyRelativeXformChanging(const NotifyRelativeXformChanging&) = default;
  NotifyRelativeXformChanging(const NotifyRelativeXformChanging& other, CopyMode)
      : NotifyRelativeXformChanging(other) {}
  NotifyRelativeXformChanging& operator=(const NotifyRelativeXformChanging&) = default;
  ~NotifyRelativeXformChanging() override = default;

  // Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  // The location of the changed entity relative to the reference entity.
  KelBasicXform3D<double> relativeLocation;
};
