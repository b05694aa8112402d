// Extensions: agents bound to one extendible owner. The owner holds the extension by a counted
// handle; the extension points back without a count, so the pair never keeps itself alive.
#pragma once

#include "KelObjectModel/KelExtendibleObject.h"
#include "KelSystem/KelExport.h"

/// An agent bound to at most one extendible owner, which holds it by a counted handle. The
/// extension's pointer back to its owner counts nothing, so it is valid only while the owner
/// lives; an owner orphans its extensions when it is orphaned or freed. Binding takes no lock:
/// the caller holds the owner's write lock where threads share it.
class KEL_EXPORT KelExtensionObject : public KelNotificationAgent {
  KEL_DECLARE_CLASS_INFO(KelExtensionObject)

  /// Unbound.
  KelExtensionObject() = default;
  /// A copy is unbound; its creator binds it to the new owner.
  KelExtensionObject(const KelExtensionObject& other) : KelNotificationAgent(other) {}
  KelExtensionObject& operator=(const KelExtensionObject&) = delete;

  /// The identifier of the class, for classes that declare none of their own.
  const KelUUID& getClassID() const override;

  /// Binds the extension to `owner`, last in its list, leaving a previous owner's list first,
  /// then calls bindMembers(). Binding to the current owner or to an empty handle changes
  /// nothing (an empty owner does not unbind). Precondition: the extension is fully built (not
  /// bound from one of its constructors): the owner files it under its getClassID() as it is then.
  /// @throws std::bad_alloc when memory runs out while the owner's list grows.
  /// @throws whatever bindMembers() throws; the extension stays bound then.
  void bindExtension(const KelSharedHandle<KelExtendibleObject>& owner);
  /// Called after each new binding, for subclasses that link members to the owner; does nothing
  /// by default.
  virtual void bindMembers() {}
  /// A copy in `mode` holding one reference, not yet bound, or null for a class that declares no
  /// copies. `newOwner` is the agent the copy is meant for; the default ignores it.
  /// @throws whatever the class's copy constructor throws.
  virtual KelDynamicObject* duplicateObject(
      CopyMode mode, const KelSharedHandle<KelNotificationAgent>& newOwner) const;
  using KelNotificationAgent::duplicateObject;

  /// The owner, or an empty handle when unbound; counts a reference, takes no lock.
  KelSharedHandle<KelExtendibleObject> getExtendible() const;
  /// Whether `owner` is the owner (null: whether unbound); constant time, counts no reference,
  /// takes no lock.
  bool isBoundTo(const KelExtendibleObject* owner) const { return owner_ == owner; }
  /// The owner, as getExtendible().
  KelSharedHandle<KelExtendibleObject> getBasicObject() const { return getExtendible(); }
  /// The owner's getExtension(id); empty when unbound.
  KelSharedHandle<KelExtensionObject> getExtension(const KelUUID& id) const;

  /// Marks the extension orphaned and unbinds it from its owner, whose handle to it goes (the
  /// extension stays alive until the call returns); a second call does nothing.
  void orphanObject() override;

 protected:
  /// Leaves the owner's list if still bound; only removeReference deletes the extension.
  /// Linear in the owner's extensions; takes the owner's extension list guard (KelLeafGuard).
  ~KelExtensionObject() override;

 private:
  friend class KelExtendibleObject;
  KelExtendibleObject* owner_ = nullptr;
};
