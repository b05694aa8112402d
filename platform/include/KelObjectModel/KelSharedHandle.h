// Counted references to shared objects, optionally holding the object's lock while they live.
// KelSharedHandle<T> gives write access, KelSharedConstPointer<T> (a handle of const T) read
// access. Up-casts are free; down- and cross-casts are checked and throw KelEInvalidCast.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

#include "KelObjectModel/KelSharedObject.h"
#include "KelSystem/KelException.h"

// The lock a handle holds while it lives.
enum KelLockMode : int { KelNoLock = 0, KelReadLock = 1, KelWriteLock = 2 };

[[noreturn]] void KelThrowInvalidCast();

template <class T>
class KelSharedHandle {
  template <class U>
  friend class KelSharedHandle;
  using Object = std::remove_const_t<T>;

 public:
  using element_type = T;

  KelSharedHandle() noexcept = default;
  KelSharedHandle(std::nullptr_t) noexcept {}
  explicit KelSharedHandle(T* object, KelLockMode mode = KelNoLock) { acquire(object, mode); }

  // A copy shares the reference but not the lock.
  KelSharedHandle(const KelSharedHandle& other) { acquire(other.object_, KelNoLock); }
  KelSharedHandle(const KelSharedHandle& other, KelLockMode mode) { acquire(other.object_, mode); }
  // A move takes the reference and the lock along.
  KelSharedHandle(KelSharedHandle&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)),
        mode_(std::exchange(other.mode_, KelNoLock)) {}

  // Up-cast: implicit and free.
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  KelSharedHandle(const KelSharedHandle<U>& other, KelLockMode mode = KelNoLock) {
    acquire(other.object_, mode);
  }
  // Down- or cross-cast: checked. An empty source gives an empty handle; a source that does not
  // convert throws and is left as it was.
  template <class U, std::enable_if_t<!std::is_convertible_v<U*, T*>, int> = 0>
  explicit KelSharedHandle(const KelSharedHandle<U>& other, KelLockMode mode = KelNoLock) {
    if (other.object_ == nullptr) return;
    T* converted = dynamic_cast<T*>(other.object_);
    if (converted == nullptr) KelThrowInvalidCast();
    acquire(converted, mode);
  }

  ~KelSharedHandle() { release(); }

  KelSharedHandle& operator=(const KelSharedHandle& other) {
    if (this != &other) {
      T* object = other.object_;
      if (object) object->addReference();
      release();
      object_ = object;
    }
    return *this;
  }
  KelSharedHandle& operator=(KelSharedHandle&& other) noexcept {
    if (this != &other) {
      release();
      object_ = std::exchange(other.object_, nullptr);
      mode_ = std::exchange(other.mode_, KelNoLock);
    }
    return *this;
  }
  KelSharedHandle& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }

  // Empties the handle (giving back its lock and reference).
  void detach() noexcept { release(); }
  // Gives back the lock early; the reference stays.
  void unlock() noexcept {
    if (object_ && mode_ != KelNoLock) object_->releaseLock();
    mode_ = KelNoLock;
  }
  KelLockMode getLockMode() const noexcept { return mode_; }

  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  bool isNull() const noexcept { return object_ == nullptr; }

  bool isDerivedFrom(const KelClassInfo& info) const {
    return object_ != nullptr && object_->isDerivedFrom(info);
  }

  // The identity of the complete object: equal for handles of any type to the same object.
  const KelDynamicObject* identity() const noexcept { return object_; }

 private:
  void acquire(T* object, KelLockMode mode) {
    if (object == nullptr) return;
    object->addReference();
    if (mode != KelNoLock) object->acquireWriteLock();
    object_ = object;
    mode_ = mode;
  }
  void release() noexcept {
    T* object = std::exchange(object_, nullptr);
    if (object == nullptr) return;
    if (mode_ != KelNoLock) object->releaseLock();
    mode_ = KelNoLock;
    object->removeReference();
  }

  T* object_ = nullptr;
  KelLockMode mode_ = KelNoLock;
};

template <class T>
using KelSharedConstPointer = KelSharedHandle<const T>;

// Handles compare and order by object identity, the empty handle first.
template <class T, class U>
bool operator==(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return a.identity() == b.identity();
}
template <class T, class U>
bool operator!=(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return a.identity() != b.identity();
}
template <class T, class U>
bool operator<(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return std::less<const KelDynamicObject*>()(a.identity(), b.identity());
}
template <class T>
bool operator==(const KelSharedHandle<T>& a, std::nullptr_t) noexcept {
  return a.isNull();
}
template <class T>
bool operator!=(const KelSharedHandle<T>& a, std::nullptr_t) noexcept {
  return !a.isNull();
}
