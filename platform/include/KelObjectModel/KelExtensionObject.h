// Extensions: agents bound to one extendible owner. The owner holds the extension by a counted
// handle; the extension points back without a count, so the pair never keeps itself alive.
#pragma once

#include "KelObjectModel/KelExtendibleObject.h"

class KelExtensionObject : public KelNotificationAgent {
  KEL_DECLARE_CLASS_INFO(KelExtensionObject)

  KelExtensionObject() = default;
  // A copy is unbound; its creator binds it to the new owner.
  KelExtensionObject(const KelExtensionObject& other) : KelNotificationAgent(other) {}
  KelExtensionObject& operator=(const KelExtensionObject&) = delete;

  const KelUUID& getClassID() const override;

  // Binds the extension to `owner` (leaving a previous owner), then calls bindMembers().
  // An empty owner leaves the extension unbound.
  void bindExtension(const KelSharedHandle<KelExtendibleObject>& owner);
  virtual void bindMembers() {}
  // A copy holding one reference, not yet bound; `newOwner` is the agent it is meant for.
  virtual KelDynamicObject* duplicateObject(
      CopyMode mode, const KelSharedHandle<KelNotificationAgent>& newOwner) const;
  using KelNotificationAgent::duplicateObject;

  // The owner, or an empty handle when unbound.
  KelSharedHandle<KelExtendibleObject> getExtendible() const;
  KelSharedHandle<KelExtendibleObject> getBasicObject() const { return getExtendible(); }
  // Asks the owner; empty when unbound.
  KelSharedHandle<KelExtensionObject> getExtension(const KelUUID& id) const;

  // Unbinds from the owner and marks the extension orphaned; a second call does nothing.
  void orphanObject() override;

 protected:
  ~KelExtensionObject() override;

 private:
  friend class KelExtendibleObject;
  KelExtendibleObject* owner_ = nullptr;
};
