// Extendible objects carry extensions: agents of their own, bound to one owner, kept in binding
// order, found by class identifier or class record, copied and orphaned with their owner.
#pragma once

#include <vector>

#include "KelObjectModel/KelNotificationAgent.h"
#include "KelObjectModel/KelSharedCollections.h"

class KelExtensionObject;

class KelExtendibleObject : public KelNotificationAgent {
  KEL_DECLARE_CLASS_INFO(KelExtendibleObject)

  KelExtendibleObject() = default;
  // A copy starts without extensions; duplicateObject() copies them onto it.
  KelExtendibleObject(const KelExtendibleObject& other) : KelNotificationAgent(other) {}
  KelExtendibleObject& operator=(const KelExtendibleObject&) = delete;

  const KelUUID& getClassID() const override;

  // The first bound extension whose class identifier is `id`, or an empty handle.
  KelSharedHandle<KelExtensionObject> getExtension(const KelUUID& id) const;
  // Every bound extension whose class derives from `info`, in binding order (appended).
  void getExtensions(const KelClassInfo& info, KelSharedList<KelExtensionObject>& out) const;
  std::size_t getExtensionCount() const { return extensions_.size(); }

  // Orphans each extension, then marks the object orphaned; a second call does nothing.
  void orphanObject() override;
  // The copy (holding one reference) gets copies of the extensions, bound to it.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

 protected:
  ~KelExtendibleObject() override;

 private:
  friend class KelExtensionObject;
  void attachExtension(KelExtensionObject* extension);
  void detachExtension(const KelExtensionObject* extension);
  void releaseExtensions();

  std::vector<KelSharedHandle<KelExtensionObject>> extensions_;
};
