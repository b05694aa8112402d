// Shared objects: counted objects guarded by a fair read/write lock that one thread may take
// again and again, in any order of read and write, without blocking itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "KelObjectModel/KelCountedObject.h"
#include "KelSystem/KelExport.h"

template <class T>
class KelSharedHandle;

/// A fair, re-entrant read/write lock. Any number of threads hold it for reading at once; a
/// writer holds it alone.
///
/// Re-entry: a thread that holds the lock takes it again at once, in any order of read and
/// write, and gives each hold back with unlock(). A thread that takes the write lock keeps
/// writing until it has given back every hold it has on the lock, reads taken before or after
/// included.
///
/// Upgrade (a reader asking to write): the write lock comes when the other readers have left.
/// Upgrades go before every waiting thread. When no other thread is waiting to upgrade the same
/// lock, the upgrade is atomic: the thread keeps its read hold while it waits, so no writer
/// comes in between. When another thread is already waiting to upgrade, this thread gives its
/// read hold up and queues to write right behind it: two readers that both ask to write are
/// served one after the other instead of waiting for each other, and the second finds what the
/// first wrote. Either way the thread's holds are all kept.
///
/// Fairness: a thread that cannot have the lock at once queues, and the lock is handed to the
/// queue in order (a run of waiting readers together), so no thread is shut out by others that
/// release and take the lock again: a thread that arrives while others wait queues behind them.
///
/// Shared reads bring one hazard an exclusive lock has not: a reader that waits for something
/// held by a thread asking to write the same lock waits for ever, like any lock-order
/// inversion. Where a thread will write, it takes the write lock first.
///
/// Cost: uncontended, a first acquire and its release are one atomic read-modify-write each.
/// Re-entry, and a thread's reads after the first, touch only the thread's own list of read
/// holds. Waiting threads sleep on their own condition variable, queued in one of a few
/// process-wide queues picked by the lock's address, which keeps each lock at 16 bytes: every
/// entity has one.
class KEL_EXPORT KelReadWriteLock {
 public:
  /// A free lock.
  KelReadWriteLock() = default;
  KelReadWriteLock(const KelReadWriteLock&) = delete;
  KelReadWriteLock& operator=(const KelReadWriteLock&) = delete;

  /// Takes one read hold: at once when the calling thread holds the lock already or nobody
  /// writes or waits, else in turn, sleeping meanwhile.
  /// @throws std::bad_alloc when memory runs out; the hold is then not taken.
  void lockRead();
  /// Takes one write hold: at once when the calling thread writes already or the lock is free,
  /// else in turn (an upgrade as described above), sleeping meanwhile.
  /// @throws std::bad_alloc when memory runs out while the thread queues; its holds stay as
  /// they were.
  void lockWrite();
  /// Gives back one hold of the calling thread; its last hold frees the lock and hands it to
  /// the threads waiting for it. Precondition: the calling thread holds the lock.
  void unlock() noexcept;

  /// Whether the calling thread holds the lock, for reading or writing.
  bool isHeldByCurrentThread() const noexcept;
  /// Whether the calling thread holds the lock for writing.
  bool isWriteHeldByCurrentThread() const noexcept;

  /// Queues `work` to run on the calling thread once it has given back its last hold on the
  /// lock, after the lock is free of it; pieces queued on one lock run in the order queued. Work
  /// that must take locks the lock order puts before this one runs so without an inversion.
  /// Precondition: the calling thread writes the lock. `work` lets no exception out: one that
  /// escapes ends the program, since a release reports nothing.
  /// Cost: amortised constant to queue; the last release then walks the thread's queued work.
  /// @throws std::bad_alloc when memory runs out; nothing is queued then.
  void runAfterRelease(std::function<void()> work);

 private:
  friend class KelLockQueue;

  // Set in depth_ while the writer has work queued for its last release.
  static constexpr int kWorkQueued = 1 << 30;

  // Bit 0: a thread writes; bit 1: threads wait in the queue; the rest: the number of threads
  // that read.
  std::atomic<std::uint32_t> state_{0};
  int depth_ = 0;                          // the writer's holds (and kWorkQueued), its own
  std::atomic<std::uintptr_t> writer_{0};  // the writing thread's token, 0 when none
};

/// A counted object guarded by a KelReadWriteLock. Threads that share the object take its lock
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

  /// Takes a read hold, shared with other readers (see KelReadWriteLock). Each acquire needs
  /// one releaseLock on the same thread. Cost: one atomic operation uncontended.
  /// @throws std::bad_alloc when memory runs out; the hold is then not taken.
  void acquireReadLock() const { lock_.lockRead(); }
  /// Takes a write hold: at once when this thread writes already or the lock is free, else when
  /// the other holders have left; a reader's upgrade as KelReadWriteLock describes. Cost: one
  /// atomic operation uncontended.
  /// @throws std::bad_alloc when memory runs out while the thread queues.
  void acquireWriteLock() const { lock_.lockWrite(); }
  /// Gives back one hold this thread took. Cost: one atomic operation for the thread's last
  /// hold, uncontended.
  void releaseLock() const noexcept { lock_.unlock(); }
  /// Whether the calling thread holds the object's lock, for reading or writing.
  bool isLockedByCurrentThread() const noexcept { return lock_.isHeldByCurrentThread(); }
  /// Whether the calling thread holds the object's lock for writing.
  bool isWriteLockedByCurrentThread() const noexcept { return lock_.isWriteHeldByCurrentThread(); }
  /// Runs `work` once the calling thread has given back its last hold on the object's lock (see
  /// KelReadWriteLock::runAfterRelease). Precondition: the calling thread holds the write lock.
  /// @throws std::bad_alloc when memory runs out; nothing is queued then.
  void runAfterLockReleased(std::function<void()> work) const {
    lock_.runAfterRelease(std::move(work));
  }

  /// Whether the object has been orphaned: it has cut its relations and stays valid while
  /// handles to it exist. Read it under the object's lock.
  bool isOrphaned() const { return orphaned_; }

  /// The object that orphaning this one changes before it (the parent it leaves), so that
  /// KelDestroyObject takes that object's lock first, as a tree's lock order wants; empty when
  /// there is none, as here. Precondition: the calling thread holds the object's lock.
  /// Cost: constant. Locks: none.
  virtual void getOrphaningParent(KelSharedHandle<KelSharedObject>& parent) const {
    static_cast<void>(parent);
  }
  /// Run by KelDestroyObject before it takes any lock, so that an object can first let go of
  /// what comes before it in the lock order (a camera its relationship); does nothing here.
  /// Precondition: the calling thread holds none of the object's locks unless it holds them
  /// already around the destruction. Locks: whatever the override takes.
  /// @throws whatever the override throws; the object is not orphaned then.
  virtual void prepareOrphaning() {}

 protected:
  /// Only removeReference deletes a shared object.
  /// Constant time; no lock.
  ~KelSharedObject() override = default;
  /// Sets the orphaned mark, for the subclasses' orphanObject; it is never cleared.
  /// Constant time; no lock.
  void markOrphaned() { orphaned_ = true; }

 private:
  mutable KelReadWriteLock lock_;
  bool orphaned_ = false;
};

/// A leaf guard for a few fields of `object` that threads read without the object's lock (an
/// extension list, a relationship's pair). Guards are shared by address, so an object carries
/// none of its own; a holder copies or moves values and calls nothing, so a guard is always the
/// last lock taken and never waits for another. Handles moved out under it are released after.
/// Constant time; takes no lock itself.
std::mutex& KelLeafGuard(const void* object);

/// Holds an object's lock for a scope without touching its reference count, for callers that
/// keep the object alive by other means (a member handle, the object itself).
class KelLockGuard {
 public:
  /// Takes the object's lock (acquireWriteLock); `object` outlives the guard.
  /// Costs acquireWriteLock.
  explicit KelLockGuard(const KelSharedObject& object) : object_(object) {
    object_.acquireWriteLock();
  }
  /// Gives the lock back.
  /// Costs releaseLock.
  ~KelLockGuard() { object_.releaseLock(); }
  KelLockGuard(const KelLockGuard&) = delete;
  KelLockGuard& operator=(const KelLockGuard&) = delete;

 private:
  const KelSharedObject& object_;
};
