// Shared objects: counted objects guarded by a lock that one thread may take again and again, in
// any order of read and write, without blocking itself; other threads wait.
#pragma once

#include <atomic>
#include <cstdint>

#include "KelObjectModel/KelCountedObject.h"

// A recursive exclusive lock: a read lock and a write lock are the same hold, so a thread that
// reads can always go on to write (no upgrade deadlock). Uncontended, taking it is one
// compare-and-swap and giving it back one store. Waiting threads sleep on one of a few
// process-wide condition variables picked by the lock's address, which keeps each lock at 16
// bytes: every entity has one.
class KelRecursiveLock {
 public:
  KelRecursiveLock() = default;
  KelRecursiveLock(const KelRecursiveLock&) = delete;
  KelRecursiveLock& operator=(const KelRecursiveLock&) = delete;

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

  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) wakeOne();
  }

  bool isHeldByCurrentThread() const {
    return owner_.load(std::memory_order_relaxed) == currentThreadToken();
  }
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

class KelSharedObject : public KelCountedObject {
  KEL_DECLARE_CLASS_INFO(KelSharedObject)

  KelSharedObject() = default;
  KelSharedObject(const KelSharedObject&) : KelCountedObject() {}
  KelSharedObject& operator=(const KelSharedObject&) { return *this; }

  // Reading and writing both take the one recursive hold; each acquire needs one release.
  void acquireReadLock() const { lock_.lock(); }
  void acquireWriteLock() const { lock_.lock(); }
  void releaseLock() const { lock_.unlock(); }
  bool isLockedByCurrentThread() const { return lock_.isHeldByCurrentThread(); }

  // Orphaned objects have cut their relations; they stay valid while handles to them exist.
  bool isOrphaned() const { return orphaned_; }

 protected:
  ~KelSharedObject() override = default;
  void markOrphaned() { orphaned_ = true; }

 private:
  mutable KelRecursiveLock lock_;
  bool orphaned_ = false;
};

// Holds an object's lock for a scope without touching its reference count, for callers that
// keep the object alive by other means (a member handle, the object itself).
class KelLockGuard {
 public:
  explicit KelLockGuard(const KelSharedObject& object) : object_(object) {
    object_.acquireWriteLock();
  }
  ~KelLockGuard() { object_.releaseLock(); }
  KelLockGuard(const KelLockGuard&) = delete;
  KelLockGuard& operator=(const KelLockGuard&) = delete;

 private:
  const KelSharedObject& object_;
};
