// Notification objects: what an agent hands to its receivers, as opposed to event bits. A
// subclass copies itself with clone() and acts with apply() on an extendible object.
#pragma once

#include "KelObjectModel/KelDynamicObject.h"
#include "KelObjectModel/KelSharedHandle.h"

class KelExtendibleObject;

class KelNotificationBase : public KelDynamicObject {
  KEL_DECLARE_CLASS_INFO(KelNotificationBase)

  KelNotificationBase() = default;
  KelNotificationBase(const KelNotificationBase&) = default;
  KelNotificationBase& operator=(const KelNotificationBase&) = default;
  ~KelNotificationBase() override = default;

  // A new object of the same class with every field copied; the caller owns it.
  virtual KelNotificationBase* clone() const = 0;
  // Acts with the notification on `target`; does nothing by default.
  virtual void apply(KelSharedHandle<KelExtendibleObject> target);
};
