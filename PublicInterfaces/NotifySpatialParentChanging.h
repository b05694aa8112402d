// Posted by a 3D entity when its spatial parent changes (gained over a former one, lost, or an
// alternate parent set): the parent, the relative location and the entity's state flags.
#pragma once

#include "KelWorldModelExport.h"
#include "NotifyRelativeXformChanging.h"

/// The spatial parent of a 3D entity with the relative location and state flags that go with
/// it: before the entity takes a new parent over a former one and before it loses its parent
/// (both carrying the former parent), and after setAlternateSpatialParent (afterChange set,
/// carrying the parent in force). Only an entity that has a spatial parent posts one.
class KEL_EXPORT NotifySpatialParentChanging : public NotifyRelativeXformChanging {
  KEL_DECLARE_NOTIFICATION(NotifySpatialParentChanging)

 public:
  /// No reference entity, the identity, both flags false and attachment child 0.
  NotifySpatialParentChanging() = default;
  /// As NotifyRelativeXformChanging(parent, relative), then the entity's transient state (any
  /// non-zero `transient` is true) and attachment child; locationOnly is false.
  NotifySpatialParentChanging(const KelSharedHandle<KelBasicEntity3D>& parent,
                              const KelBasicXform3D<double>& relative, unsigned char transient,
                              int attachment);
  /// Copies every field.
  NotifySpatialParentChanging(const NotifySpatialParentChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifySpatialParentChanging(const NotifySpatialParentChanging& other, CopyMode)
      : NotifySpatialParentChanging(other) {}
  /// Copies every field.
  NotifySpatialParentChanging& operator=(const NotifySpatialParentChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifySpatialParentChanging() override = default;

  /// Does nothing yet, like the base's.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The entity's getTransientState().
  bool transientState = false;
  /// The entity's getAttachmentChild().
  int attachmentChild = 0;
  /// Never set by the library; a client sets it to have only the relative location restored.
  bool locationOnly = false;
};
