// Posted by a 3D entity when its spatial parent changes (gained over a former one, lost, or an
// alternate parent set): the parent, the relative location and the entity's state flags.
#pragma once

#include "KelWorldModelExport.h"
#include "NotifyRelativeXformChanging.h"

class KEL_EXPORT NotifySpatialParentChanging : public NotifyRelativeXformChanging {
  KEL_DECLARE_NOTIFICATION(NotifySpatialParentChanging)

 public:
  NotifySpatialParentChanging() = default;
  NotifySpatialParentChanging(const KelSharedHandle<KelBasicEntity3D>& parent,
                              const KelBasicXform3D<double>& relative, unsigned char transient,
                              int attachment);
  NotifySpatialParentChanging(const NotifySpatialParentChanging&) = default;
  NotifySpatialParentChanging(const NotifySpatialParentChanging& other, CopyMode)
      : NotifySpatialParentChanging(other) {}
  NotifySpatialParentChanging& operator=(const NotifySpatialParentChanging&) = default;
  ~NotifySpatialParentChanging() override = default;

  // Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  bool transientState = false;
  int attachmentChild = 0;
  // Never set by the library; a client sets it to have only the relative location restored.
  bool locationOnly = false;
};
