// A notification that carries a list of bodies, made by clients: a body registered as its
// receiver (KelBasicBody3D::grab_list_cb) grabs the bodies listed.
#pragma once

#include "KelBasicBody3D.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelWorldModelExport.h"

/// A list of bodies handed to notification receivers. Plain data: copies and assignment copy
/// the list (the handles, not the bodies); it takes no lock.
/// Making one is constant time; copying, assigning, orphaning and destroying it are linear in
/// the list.
class KEL_EXPORT KelNotifyBasicBody3DList : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(KelNotifyBasicBody3DList)

 public:
  /// An empty list.
  KelNotifyBasicBody3DList() = default;
  /// A copy of the list.
  KelNotifyBasicBody3DList(const KelNotifyBasicBody3DList&) = default;
  /// A copy of the list; `mode` makes no difference.
  KelNotifyBasicBody3DList(const KelNotifyBasicBody3DList& other, CopyMode)
      : KelNotifyBasicBody3DList(other) {}
  /// Copies the list.
  KelNotifyBasicBody3DList& operator=(const KelNotifyBasicBody3DList&) = default;
  /// Empties the list.
  ~KelNotifyBasicBody3DList() override;

  /// Empties the list, letting go of the bodies.
  void orphanObject() override;

  /// The bodies, in the order a receiver reads them.
  KelSharedList<KelBasicBody3D> bodies;
};
