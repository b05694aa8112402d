// Notification objects: what an agent hands to its receivers, as opposed to event bits. A
// subclass copies itself with clone() and acts with apply() on an extendible object.
#pragma once

#include "KelObjectModel/KelDynamicObject.h"
#include "KelObjectModel/KelSharedHandle.h"
#include "KelSystem/KelExport.h"

class KelExtendibleObject;

/// A notification object: plain data an agent keeps a clone of (postNotification) and hands to
/// its receivers (dispatchNotifications). Notifications are not counted and take no lock; the
/// agent deletes the clones it made once they are dispatched.
class KEL_EXPORT KelNotificationBase : public KelDynamicObject {
  KEL_DECLARE_CLASS_INFO(KelNotificationBase)

  /// Nothing to set up.
  KelNotificationBase() = default;
  /// Nothing to copy.
  KelNotificationBase(const KelNotificationBase&) = default;
  /// Nothing to copy.
  KelNotificationBase& operator=(const KelNotificationBase&) = default;
  /// Nothing to release.
  ~KelNotificationBase() override = default;

  /// A new object of the same class with every field copied; the caller owns it and deletes
  /// it. KEL_DECLARE_NOTIFICATION writes it for each class.
  /// @throws std::bad_alloc when memory runs out.
  virtual KelNotificationBase* clone() const = 0;
  /// Acts with the notification on `target`; does nothing by default.
  virtual void apply(KelSharedHandle<KelExtendibleObject> target);
};
