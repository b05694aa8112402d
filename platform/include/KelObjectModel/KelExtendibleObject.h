// Extendible objects carry extensions: agents of their own, bound to one owner, kept in binding
// order, found by class identifier or class record, copied and orphaned with their owner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KelObjectModel/KelNotificationAgent.h"
#include "KelObjectModel/KelSharedCollections.h"
#include "KelSystem/KelExport.h"

class KelExtensionObject;

/// An agent that carries extensions. It holds each bound extension by a counted handle, in
/// binding order; the list changes only by binding (KelExtensionObject::bindExtension) and
/// orphaning. The list has a guard of its own, held only while a handle is copied in or out
/// and never while anything is called: the queries need no lock of the object, so a thread
/// holding an entity can find its world's extensions without taking the world's lock.
/// Binding and orphaning still want the object's write lock where threads share it.
class KEL_EXPORT KelExtendibleObject : public KelNotificationAgent {
  KEL_DECLARE_CLASS_INFO(KelExtendibleObject)

  // Out of line, as the destructor: the list of extensions needs the complete extension class,
  // which includes this header.
  /// No extensions.
  KelExtendibleObject();
  /// A copy starts without extensions; duplicateObject() copies them onto it.
  KelExtendibleObject(const KelExtendibleObject& other);
  KelExtendibleObject& operator=(const KelExtendibleObject&) = delete;

  /// The identifier of the class, for classes that declare none of their own.
  const KelUUID& getClassID() const override;

  /// The first bound extension whose class identifier (getClassID()) is `id`, or an empty
  /// handle. Linear in the extensions; takes only the list's guard, and not even that when no
  /// bound extension's identifier shares a summary bit with `id` (the usual answer for a class
  /// that is not bound, in constant time).
  KelSharedHandle<KelExtensionObject> getExtension(const KelUUID& id) const;
  /// Appends to `out` every bound extension whose class derives from `info`, in binding order;
  /// `out` is not emptied first. Linear in the extensions; takes only the list's guard.
  /// @throws std::bad_alloc when memory runs out.
  void getExtensions(const KelClassInfo& info, KelSharedList<KelExtensionObject>& out) const;
  /// The number of bound extensions; constant time; takes only the list's guard.
  std::size_t getExtensionCount() const;

  /// Marks the object orphaned, then orphans each bound extension (on a snapshot of the list)
  /// and empties the list; a second call does nothing.
  void orphanObject() override;
  /// A copy in `mode` holding one reference, with a copy of each extension (made by the
  /// extension's duplicateObject(mode, copy)) bound to it in the same order; an extension whose
  /// class declares no copies is left out. Null for a class that declares no copies.
  /// @throws whatever a copy constructor throws.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

 protected:
  /// Orphans the extensions still bound; only removeReference deletes the object.
  /// Linear in the extensions plus their orphaning; takes the extension list's leaf guard
  /// (KelLeafGuard).
  ~KelExtendibleObject() override;

 private:
  friend class KelExtensionObject;
  void attachExtension(KelExtensionObject* extension);
  void detachExtension(const KelExtensionObject* extension);
  void releaseExtensions();
  // A copy of the list, taken under its guard.
  std::vector<KelSharedHandle<KelExtensionObject>> extensionsSnapshot() const;

  // One bit per bound class identifier, from a byte of the identifier: a clear bit answers
  // "none bound" without the guard. Written under the guard whenever the list changes, into
  // the agent's extensionSummary_.
  static std::uint32_t summaryBit(const KelUUID& id) {
    return std::uint32_t(1) << (id.byte(15) % 32);
  }
  void resummarise();

  // Made by the first bind, under the guard: most objects carry no extension.
  std::unique_ptr<std::vector<KelSharedHandle<KelExtensionObject>>> extensions_;
};
