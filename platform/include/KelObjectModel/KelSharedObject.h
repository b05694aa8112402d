// Shared objects: counted objects guarded by a lock that one thread may take again and again, in
// any order of read and write, without blocking itself; other threads wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "KelObjectModel/KelCountedObject.h"
#include "KelSystem/KelExport.h"

/// A recursive exclusive lock: a read lock and a write lock are the same hold, so a thread that
/// reads can always go on to write (no upgrade deadlock). Uncontended, taking it is one
/// compare-and-swap and giving it back one store. Waiting threads sleep on one of a few
/// process-wide condition variables picked by the lock's address, which keeps each lock at 16
/// bytes: every entity has one.
class KEL_EXPORT KelRecursiveLock {
 public:
  /// A free lock.
  KelRecursiveLock() = default;
  KelRecursiveLock(const KelRecursiveLock&) = delete;
  KelRecursiveLock& operator=(const KelRecursiveLock&) = delete;

  /// Takes one hold: at once when the calling thread holds the lock already, else as soon as
  /// the lock is free, sleeping meanwhile.
  void lock() {
    const std::uintptr_t me = currentThreadToken();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    std::uintptr_t expected = 0;
    if (!owner_.compare_exchange_strong(expected, me, std::memory_order_acquire)) waitFor(me);
    depth_ = 1;
  }

  /// Gives back one hold; the thread's last hold frees the lock and wakes the threads waiting
  /// for it. Precondition: the calling thread holds the lock.
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) wakeOne();
  }

  /// Whether the calling thread holds the lock.
  bool isHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == currentThreadToken();
  }
  /// Whether any thread holds the lock at the moment of the call.
  bool isHeld() const { return owner_.load(std::memory_order_relaxed) != 0; }

 private:
  // Out of line on purpose: a header-inline thread-local would exist once per shared object,
  // and a thread would not recognise its own hold across the library boundary.
  static std::uintptr_t currentThreadToken();
  void waitFor(std::uintptr_t me);
  void wakeOne();

  std::atomic<std::uintptr_t> owner_{0};
  int depth_ = 0;  // touched only by the owning thread
  std::atomic<int> waiters_{0};
};

/// A counted object guarded by a KelRecursiveLock. Threads that share the object take its lock
/// around every use, usually through a locked KelSharedHandle or a KelLockGuard; the lock is
/// available on a const object too.
class KEL_EXPORT KelSharedObject : public KelCountedObject {
  KEL_DECLARE_CLASS_INFO(KelSharedObject)

  /// A free lock, not orphaned.
  KelSharedObject() = default;
  /// A new object with a free lock of its own, not orphaned.
  KelSharedObject(const KelSharedObject&) : KelCountedObject() {}
  /// Leaves the lock and the orphaned mark as they are.
  KelSharedObject& operator=(const KelSharedObject&) { return *this; }

  /// Takes the one recursive hold, as acquireWriteLock does: readers exclude each other too.
  /// Each acquire needs one releaseLock on the same thread.
  void acquireReadLock() const { lock_.lock(); }
  /// Takes the one recursive hold: at once when this thread holds it already, else when it is
  /// free.
  void acquireWriteLock() const { lock_.lock(); }
  /// Gives back one hold this thread took.
  void releaseLock() const { lock_.unlock(); }
  /// Whether the calling thread holds the object's lock.
  bool isLockedByCurrentThread() const { return lock_.isHeldByCurrentThread(); }

  /// Whether the object has been orphaned: it has cut its relations and stays valid while
  /// handles to it exist. Read it under the object's lock.
  bool isOrphaned() const { return orphaned_; }

 protected:
  /// Only removeReference deletes a shared object.
  ~KelSharedObject() override = default;
  /// Sets the orphaned mark, for the subclasses' orphanObject; it is never cleared.
  void markOrphaned() { orphaned_ = true; }

 private:
  mutable KelRecursiveLock lock_;
  bool orphaned_ = false;
};

/// Holds an object's lock for a scope without touching its reference count, for callers that
/// keep the object alive by other means (a member handle, the object itself).
class KelLockGuard {
 public:
  /// Takes the object's lock (acquireWriteLock); `object` outlives the guard.
  explicit KelLockGuard(const KelSharedObject& object) : object_(object) {
    object_.acquireWriteLock();
  }
  /// Gives the lock back.
  ~KelLockGuard() { object_.releaseLock(); }
  KelLockGuard(const KelLockGuard&) = delete;
  KelLockGuard& operator=(const KelLockGuard&) = delete;

 private:
  const KelSharedObject& object_;
};
