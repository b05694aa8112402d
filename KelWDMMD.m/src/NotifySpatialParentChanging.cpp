// The spatial parent notification.
#include "NotifySpatialParentChanging.h"

// Hands the parent and relative transform to its base, adds a transient state and an attachment
// value, and does nothing when applied.
KEL_DEFINE_CLASS_INFO(NotifySpatialParentChanging, NotifyRelativeXformChanging);

// Any nonzero transient becomes true, so 1 and 2 store the same state.
NotifySpatialParentChanging::NotifySpatialParentChanging(
    const KelSharedHandle<KelBasicEntity3D>& parent, const KelBasicXform3D<double>& relative,
    unsigned char transient, int attachment)
    : NotifyRelativeXformChanging(parent, relative),
      transientState(transient != 0),
      attachmentChild(attachment) {}

void NotifySpatialParentChanging::apply(KelSharedHandle<KelExtendibleObject>) {}
