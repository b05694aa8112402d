// Counted references to shared objects, optionally holding the object's lock while they live.
// KelSharedHandle<T> gives write access, KelSharedConstPointer<T> (a handle of const T) read
// access. Up-casts are free; down- and cross-casts are checked and throw KelEInvalidCast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "KelObjectModel/KelSharedObject.h"
#include "KelSystem/KelException.h"

/// The lock a handle holds on its object while it lives (see KelReadWriteLock).
enum KelLockMode : int {
  /// No lock: the handle only counts a reference.
  KelNoLock = 0,
  /// The object's read lock, shared with other readers.
  KelReadLock = 1,
  /// The object's write lock, held alone.
  KelWriteLock = 2,
};

/// Throws KelEInvalidCast "The source and target handles have incompatible referent types".
/// Takes no lock.
[[noreturn]] KEL_EXPORT void KelThrowInvalidCast();
/// Throws KelERuntimeError "An empty handle of %1 was dereferenced", %1 the name of `referent`
/// (the handle's referent type, e.g. KelBasicBody3D).
/// Takes no lock.
[[noreturn]] KEL_EXPORT void KelThrowEmptyHandle(const std::type_info& referent);

/// A counted reference to a shared object of class T (or one derived from it), empty or
/// holding one reference, and, when made with a lock mode, the object's lock until it is
/// emptied, unlocked or destroyed. A handle is not itself thread-safe: each thread uses its own
/// handles. Copies share the reference but never the lock. Every operation is constant time
/// besides the wait for a lock it takes, except that giving back the last reference costs the
/// object's destructors, a checked cast costs its dynamic_cast and isDerivedFrom is linear in
/// the depth of the class.
template <class T>
class KelSharedHandle {
  template <class U>
  friend class KelSharedHandle;
  using Object = std::remove_const_t<T>;

 public:
  /// The referent type.
  using element_type = T;

  /// An empty handle.
  KelSharedHandle() noexcept = default;
  /// An empty handle.
  KelSharedHandle(std::nullptr_t) noexcept {}
  /// Counts a reference to `object` (null gives an empty handle) and takes its lock when `mode`
  /// asks for one, waiting while other threads hold it against that mode. An object made with new
  /// starts with no reference, so the first handle owns it.
  explicit KelSharedHandle(T* object, KelLockMode mode = KelNoLock) { acquire(object, mode); }

  /// Shares the reference, without a lock.
  KelSharedHandle(const KelSharedHandle& other) { acquire(other.get(), KelNoLock); }
  /// Shares the reference and takes the object's lock as `mode` asks.
  KelSharedHandle(const KelSharedHandle& other, KelLockMode mode) { acquire(other.get(), mode); }
  /// Takes the reference and the lock along, leaving `other` empty.
  KelSharedHandle(KelSharedHandle&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}

  /// Up-cast: implicit and free; shares the reference and takes the lock as `mode` asks.
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  KelSharedHandle(const KelSharedHandle<U>& other, KelLockMode mode = KelNoLock) {
    acquire(other.get(), mode);
  }
  /// Down- or cross-cast, checked with dynamic_cast; shares the reference and takes the lock as
  /// `mode` asks. An empty source gives an empty handle.
  /// @throws KelEInvalidCast when the object is not a T; `other` is left as it was.
  template <class U, std::enable_if_t<!std::is_convertible_v<U*, T*>, int> = 0>
  explicit KelSharedHandle(const KelSharedHandle<U>& other, KelLockMode mode = KelNoLock) {
    if (other.get() == nullptr) return;
    T* converted = dynamic_cast<T*>(other.get());
    if (converted == nullptr) KelThrowInvalidCast();
    acquire(converted, mode);
  }

  /// Gives back the lock, then the reference (which may free the object).
  ~KelSharedHandle() { release(); }

  /// Gives back this handle's lock and reference, then shares the reference of `other`,
  /// without a lock.
  KelSharedHandle& operator=(const KelSharedHandle& other) {
    if (this != &other) {
      T* object = other.get();
      if (object) object->addReference();
      release();
      bits_ = reinterpret_cast<std::uintptr_t>(object);
    }
    return *this;
  }
  /// Gives back this handle's lock and reference, then takes those of `other`, leaving it empty.
  KelSharedHandle& operator=(KelSharedHandle&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  /// Empties the handle, as detach() does.
  KelSharedHandle& operator=(std::nullptr_t) noexcept {
    release();
    return *this;
  }

  /// Empties the handle, giving back its lock and then its reference (which may free the
  /// object).
  void detach() noexcept { release(); }
  /// Gives back the lock early; the reference stays. Does nothing without a lock.
  void unlock() noexcept {
    if (getLockMode() != KelNoLock) get()->releaseLock();
    bits_ &= ~kModeBits;
  }
  /// The lock the handle holds now: KelNoLock once unlocked, emptied or copied into.
  KelLockMode getLockMode() const noexcept { return KelLockMode(bits_ & kModeBits); }

  /// The object. Costs one well-predicted test.
  /// @throws KelERuntimeError "An empty handle of %1 was dereferenced" (%1 the referent type,
  ///   e.g. KelBasicBody3D) for an empty handle.
  T* operator->() const {
    T* object = get();
    if (__builtin_expect(object == nullptr, 0)) KelThrowEmptyHandle(typeid(T));
    return object;
  }
  /// The object, as operator->.
  /// @throws KelERuntimeError as operator-> for an empty handle.
  T& operator*() const { return *operator->(); }
  /// The object, or null for an empty handle; no reference is counted for the pointer.
  T* get() const noexcept { return reinterpret_cast<T*>(bits_ & ~kModeBits); }
  /// Whether the handle refers to an object.
  explicit operator bool() const noexcept { return bits_ != 0; }
  /// Whether the handle is empty.
  bool isNull() const noexcept { return bits_ == 0; }

  /// Whether the handle refers to an object whose class derives from `info` (false when empty).
  bool isDerivedFrom(const KelClassInfo& info) const {
    return bits_ != 0 && get()->isDerivedFrom(info);
  }

  /// The identity of the complete object (null when empty): equal for handles of any type to
  /// the same object, since every class derives singly from KelDynamicObject.
  const KelDynamicObject* identity() const noexcept { return get(); }

 private:
  // The lock mode lives in the low bits of the object's address, which its alignment keeps
  // clear, so a handle is one word.
  static constexpr std::uintptr_t kModeBits = 3;

  void acquire(T* object, KelLockMode mode) {
    static_assert(alignof(Object) > kModeBits, "the lock mode needs two clear address bits");
    if (object == nullptr) return;
    object->addReference();
    if (mode == KelReadLock) {
      object->acquireReadLock();
    } else if (mode != KelNoLock) {
      object->acquireWriteLock();
    }
    bits_ = reinterpret_cast<std::uintptr_t>(object) | std::uintptr_t(mode);
  }
  void release() noexcept {
    const std::uintptr_t bits = std::exchange(bits_, 0);
    if (bits == 0) return;
    T* object = reinterpret_cast<T*>(bits & ~kModeBits);
    if ((bits & kModeBits) != 0) object->releaseLock();
    object->removeReference();
  }

  // The object's address with the lock mode in its low bits; 0 when empty.
  std::uintptr_t bits_ = 0;
};

/// A handle that gives read access only (a handle of const T); convertible from a
/// KelSharedHandle<T> as an up-cast.
template <class T>
using KelSharedConstPointer = KelSharedHandle<const T>;

/// Whether both handles refer to the same object (or both are empty), whatever their types.
template <class T, class U>
bool operator==(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return a.identity() == b.identity();
}
/// Whether the handles refer to different objects.
template <class T, class U>
bool operator!=(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return a.identity() != b.identity();
}
/// A strict total order of handles by object identity, the empty handle first.
template <class T, class U>
bool operator<(const KelSharedHandle<T>& a, const KelSharedHandle<U>& b) noexcept {
  return std::less<const KelDynamicObject*>()(a.identity(), b.identity());
}
/// Whether the handle is empty.
template <class T>
bool operator==(const KelSharedHandle<T>& a, std::nullptr_t) noexcept {
  return a.isNull();
}
/// Whether the handle refers to an object.
template <class T>
bool operator!=(const KelSharedHandle<T>& a, std::nullptr_t) noexcept {
  return !a.isNull();
}
