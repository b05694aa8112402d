// Posted by a 3D entity before (and, marked as after-change, after) its visibility mode changes,
// and when it is orphaned: the visibility mode in force.
#pragma once

#include "AnalyticModeNotificationBase.h"
#include "KelWorldModelExport.h"

class KEL_EXPORT NotifyVisChanging : public AnalyticModeNotificationBase {
  KEL_DECLARE_NOTIFICATION(NotifyVisChanging)

 public:
  NotifyVisChanging() = default;
  explicit NotifyVisChanging(KelBasicEntity3D::VisibilityMode mode);
  NotifyVisChanging(const NotifyVisChanging&) = default;
  NotifyVisChanging(const NotifyVisChanging& other, CopyMode) : NotifyVisChanging(other) {}
  NotifyVisChanging& operator=(const NotifyVisChanging&) = default;
  ~NotifyVisChanging() override = default;

  // Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  KelBasicEntity3D::VisibilityMode visibilityMode = KelBasicEntity3D::Visible;
};
