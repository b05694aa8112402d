// The frame every class of the library shares, written once: class identifier and record,
// creator and copies, and the static create / clone / destroy operations of entities and
// extensions. Use in a class body, e.g.
//   KEL_DECLARE_ENTITY(KelBasicWorld)            concrete entity
//   KEL_DECLARE_ABSTRACT_ENTITY(KelBasicEntity3D)
//   KEL_DECLARE_EXTENSION(KelMoxModelIDs, KelBasicEntity)   concrete extension and its owner type
// and define the statics in the source with KEL_DEFINE_CLASS(T, Base, "uuid text") or
// KEL_DEFINE_ABSTRACT_CLASS(T, Base, "uuid text").
#pragma once

#include <string>

#include "KelObjectModel/KelExtensionObject.h"
#include "KelSystem/KelText.h"
#include "KelSystem/KelUUID.h"

/// The class identifier part of a class's frame: the static ClassID_, ClassID() and the
/// override of the agent's virtual getClassID(), all giving T's own identifier. Leaves the body
/// at public access.
#define KEL_DECLARE_CLASS_ID(T)                \
 public:                                       \
  static const KelUUID ClassID_;               \
  static const KelUUID& ClassID() {            \
    return ClassID_;                           \
  }                                            \
  const KelUUID& getClassID() const override { \
    return ClassID_;                           \
  }

/// Defines, in T's source, T's identifier parsed from `uuid` (the 36-character text) and the
/// record of a concrete class T derived from Base (see KEL_DEFINE_CLASS_INFO). A malformed text
/// makes loading fail: the parse throws KelERuntimeError during static initialisation.
#define KEL_DEFINE_CLASS(T, Base, uuid) \
  const KelUUID T::ClassID_(uuid);      \
  KEL_DEFINE_CLASS_INFO(T, Base)
/// As KEL_DEFINE_CLASS, for an abstract class: its record has no creator.
#define KEL_DEFINE_ABSTRACT_CLASS(T, Base, uuid) \
  const KelUUID T::ClassID_(uuid);               \
  KEL_DEFINE_ABSTRACT_CLASS_INFO(T, Base)

/// A copy of the object of `source` in `mode`, made by its virtual duplicateObject while the
/// source is held under a read lock; empty for an empty source. The copy arrives holding one
/// reference, which the new handle takes over; the handle holds no lock. The object's class
/// declares its copies (KEL_DECLARE_CONCRETE).
/// @throws whatever duplicateObject throws (std::bad_alloc, the failures of copying members).
template <class T>
KelSharedHandle<T> KelCloneObject(const KelSharedHandle<T>& source, CopyMode mode) {
  if (!source) return KelSharedHandle<T>();
  KelSharedHandle<T> locked(source, KelReadLock);
  auto* copy = static_cast<T*>(locked->duplicateObject(mode));
  KelSharedHandle<T> result(copy);
  copy->removeReference();
  return result;
}

/// A copy of the extension of `source` in `mode`, made by its duplicateObject(mode, newOwner)
/// under a read lock on the source and bound to `newOwner` (left unbound when `newOwner` is
/// empty); empty for an empty source. The handle holds no lock. The extension's class declares
/// its copies.
/// @throws whatever duplicateObject or the binding throws.
template <class T, class Owner>
KelSharedHandle<T> KelCloneExtension(const KelSharedHandle<T>& source, CopyMode mode,
                                     const KelSharedHandle<Owner>& newOwner) {
  if (!source) return KelSharedHandle<T>();
  KelSharedHandle<T> locked(source, KelReadLock);
  KelSharedHandle<KelNotificationAgent> agent(newOwner);
  auto* copy = static_cast<T*>(locked->duplicateObject(mode, agent));
  KelSharedHandle<T> result(copy);
  copy->removeReference();
  result->bindExtension(KelSharedHandle<KelExtendibleObject>(newOwner));
  return result;
}

/// Orphans the object of `object` (its virtual orphanObject) under a write lock, taken after the
/// write lock of the parent it leaves (getOrphaningParent, read under a read lock given back
/// first); prepareOrphaning runs before either lock is taken. An empty handle does nothing. The
/// object is freed when its last handle goes.
/// @throws whatever prepareOrphaning or orphanObject throws.
template <class T>
void KelDestroyObject(const KelSharedHandle<T>& object) {
  if (!object) return;
  object->prepareOrphaning();
  KelSharedHandle<KelSharedObject> parent;
  KelSharedHandle<T>(object, KelReadLock)->getOrphaningParent(parent);
  // Should the object move meanwhile, it takes its new parent itself, under its own lock.
  const KelSharedHandle<KelSharedObject> lockedParent(parent, KelWriteLock);
  KelSharedHandle<T> locked(object, KelWriteLock);
  locked->orphanObject();
}

/// The destruction part of a class's frame: static destroy(handle), which orphans the object
/// (KelDestroyObject) and then empties the caller's handle (kept when orphaning throws), and
/// protected DestroyObject(handle), which orphans without emptying. Leaves the body at public
/// access.
#define KEL_DECLARE_DESTROY(T)                                  \
 public:                                                        \
  static void destroy(KelSharedHandle<T>& object) {             \
    DestroyObject(object);                                      \
    object.detach();                                            \
  }                                                             \
                                                                \
 protected:                                                     \
  static void DestroyObject(const KelSharedHandle<T>& object) { \
    KelDestroyObject(object);                                   \
  }                                                             \
                                                                \
 public:

/// The copy part of an entity's frame: static clone(source, mode) and protected
/// CloneObject(source, mode), both KelCloneObject. Leaves the body at public access.
#define KEL_DECLARE_ENTITY_CLONE(T)                                                        \
 public:                                                                                   \
  static KelSharedHandle<T> clone(const KelSharedHandle<T>& source, CopyMode mode) {       \
    return CloneObject(source, mode);                                                      \
  }                                                                                        \
                                                                                           \
 protected:                                                                                \
  static KelSharedHandle<T> CloneObject(const KelSharedHandle<T>& source, CopyMode mode) { \
    return KelCloneObject(source, mode);                                                   \
  }                                                                                        \
                                                                                           \
 public:

/// The frame of an abstract entity class: its record and identity questions, its identifier,
/// clone and destroy. Use it first in the class body; it leaves the body at public access.
#define KEL_DECLARE_ABSTRACT_ENTITY(T) \
  KEL_DECLARE_CLASS_INFO(T)            \
  KEL_DECLARE_CLASS_ID(T)              \
  KEL_DECLARE_ENTITY_CLONE(T)          \
  KEL_DECLARE_DESTROY(T)

/// The frame of a concrete entity class: that of an abstract one, the creator and copies of
/// KEL_DECLARE_CONCRETE, and static create(name) (through protected CreateObject(name)): a new
/// default object named `name` (an empty name makes up "New " and the type title), in a handle
/// that holds its one reference and no lock; create(utf8Name) takes the name in UTF-8. create
/// throws std::bad_alloc when memory runs out.
#define KEL_DECLARE_ENTITY(T)                                                   \
  KEL_DECLARE_ABSTRACT_ENTITY(T)                                                \
  KEL_DECLARE_CONCRETE(T)                                                       \
  static KelSharedHandle<T> create(const std::wstring& name = std::wstring()) { \
    return CreateObject(name);                                                  \
  }                                                                             \
  static KelSharedHandle<T> create(const std::string& utf8Name) {               \
    return CreateObject(KelFromUtf8(utf8Name));                                 \
  }                                                                             \
                                                                                \
 protected:                                                                     \
  static KelSharedHandle<T> CreateObject(const std::wstring& name) {            \
    KelSharedHandle<T> object(new T());                                         \
    object->setEntityName(name);                                                \
    return object;                                                              \
  }                                                                             \
                                                                                \
 public:

/// The frame of an abstract extension class whose owners are of class Owner: its record and
/// identity questions, its identifier, destroy, and static clone(source, mode, newOwner)
/// (through protected CloneObject), which is KelCloneExtension. Leaves the body at public
/// access.
#define KEL_DECLARE_ABSTRACT_EXTENSION(T, Owner)                                         \
  KEL_DECLARE_CLASS_INFO(T)                                                              \
  KEL_DECLARE_CLASS_ID(T)                                                                \
  KEL_DECLARE_DESTROY(T)                                                                 \
  static KelSharedHandle<T> clone(const KelSharedHandle<T>& source, CopyMode mode,       \
                                  const KelSharedHandle<Owner>& newOwner) {              \
    return CloneObject(source, mode, newOwner);                                          \
  }                                                                                      \
                                                                                         \
 protected:                                                                              \
  static KelSharedHandle<T> CloneObject(const KelSharedHandle<T>& source, CopyMode mode, \
                                        const KelSharedHandle<Owner>& newOwner) {        \
    return KelCloneExtension(source, mode, newOwner);                                    \
  }                                                                                      \
                                                                                         \
 public:

/// The frame of a concrete extension class: that of an abstract one, the creator and copies of
/// KEL_DECLARE_CONCRETE, and static create(owner) (through protected CreateObject(owner)): a
/// new default extension bound to `owner` (unbound when `owner` is empty), in a handle that
/// holds no lock. The caller holds the owner's write lock where threads share it; create
/// throws std::bad_alloc when memory runs out.
#define KEL_DECLARE_EXTENSION(T, Owner)                                         \
  KEL_DECLARE_ABSTRACT_EXTENSION(T, Owner)                                      \
  KEL_DECLARE_CONCRETE(T)                                                       \
  static KelSharedHandle<T> create(const KelSharedHandle<Owner>& owner) {       \
    return CreateObject(owner);                                                 \
  }                                                                             \
                                                                                \
 protected:                                                                     \
  static KelSharedHandle<T> CreateObject(const KelSharedHandle<Owner>& owner) { \
    KelSharedHandle<T> extension(new T());                                      \
    extension->bindExtension(KelSharedHandle<KelExtendibleObject>(owner));      \
    return extension;                                                           \
  }                                                                             \
                                                                                \
 public:

/// The frame of a notification class: its record and identity questions, the creator and
/// copies of KEL_DECLARE_CONCRETE and the override of clone() (new T(*this)); no identifier and
/// no factory. Leaves the body at public access.
#define KEL_DECLARE_NOTIFICATION(T)             \
  KEL_DECLARE_CLASS_INFO(T)                     \
  KEL_DECLARE_CONCRETE(T)                       \
  KelNotificationBase* clone() const override { \
    return new T(*this);                        \
  }
