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
#include "KelSystem/KelUUID.h"

// The class identifier part.
#define KEL_DECLARE_CLASS_ID(T)                \
 public:                                       \
  static const KelUUID ClassID_;               \
  static const KelUUID& ClassID() {            \
    return ClassID_;                           \
  }                                            \
  const KelUUID& getClassID() const override { \
    return ClassID_;                           \
  }

#define KEL_DEFINE_CLASS(T, Base, uuid) \
  const KelUUID T::ClassID_(uuid);      \
  KEL_DEFINE_CLASS_INFO(T, Base)
#define KEL_DEFINE_ABSTRACT_CLASS(T, Base, uuid) \
  const KelUUID T::ClassID_(uuid);               \
  KEL_DEFINE_ABSTRACT_CLASS_INFO(T, Base)

// Copies through the object's virtual duplicateObject, under a read lock on the source. The copy
// arrives holding one reference, which the new handle takes over.
template <class T>
KelSharedHandle<T> KelCloneObject(const KelSharedHandle<T>& source, CopyMode mode) {
  if (!source) return KelSharedHandle<T>();
  KelSharedHandle<T> locked(source, KelReadLock);
  auto* copy = static_cast<T*>(locked->duplicateObject(mode));
  KelSharedHandle<T> result(copy);
  copy->removeReference();
  return result;
}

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

// Orphans the object under a write lock; an empty handle does nothing.
template <class T>
void KelDestroyObject(const KelSharedHandle<T>& object) {
  if (!object) return;
  KelSharedHandle<T> locked(object, KelWriteLock);
  locked->orphanObject();
}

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

// Entities: create(name) makes a default object and names it (an empty name makes one up).
#define KEL_DECLARE_ABSTRACT_ENTITY(T) \
  KEL_DECLARE_CLASS_INFO(T)            \
  KEL_DECLARE_CLASS_ID(T)              \
  KEL_DECLARE_ENTITY_CLONE(T)          \
  KEL_DECLARE_DESTROY(T)

#define KEL_DECLARE_ENTITY(T)                                                   \
  KEL_DECLARE_ABSTRACT_ENTITY(T)                                                \
  KEL_DECLARE_CONCRETE(T)                                                       \
  static KelSharedHandle<T> create(const std::wstring& name = std::wstring()) { \
    return CreateObject(name);                                                  \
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

// Extensions: create(owner) makes a default extension bound to the owner; clone binds the copy
// to a new owner.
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

// Notification classes: a record and the two copies, no identifier and no factory.
#define KEL_DECLARE_NOTIFICATION(T)             \
  KEL_DECLARE_CLASS_INFO(T)                     \
  KEL_DECLARE_CONCRETE(T)                       \
  KelNotificationBase* clone() const override { \
    return new T(*this);                        \
  }
