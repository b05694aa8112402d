// Class records of the runtime's own classes, the class registry, the shared object lock and the
// handle conversion failure.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "KelObjectModel/KelClassFrame.h"

#if defined(__SANITIZE_THREAD__)
#define KEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEL_TSAN 1
#endif
#endif
#ifdef KEL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

const KelClassInfo KelDynamicObject::ClassInfo_("KelDynamicObject", sizeof(KelDynamicObject),
                                                nullptr, nullptr);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelCountedObject, KelDynamicObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelSharedObject, KelCountedObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelNotificationAgent, KelSharedObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelExtendibleObject, KelNotificationAgent);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelExtensionObject, KelNotificationAgent);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelNotificationBase, KelDynamicObject);

namespace {
const KelUUID kAgentClassID("a70cdb19-b389-49bc-9fdd-06893a1d224f");
const KelUUID kExtendibleClassID("aaadf63f-f55c-47f1-953e-83e1b0240f64");
const KelUUID kExtensionClassID("416b8b02-73f6-4195-a14b-9b00f9d1ac93");

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<const KelClassInfo*>& registryClasses() {
  static std::vector<const KelClassInfo*> classes;
  return classes;
}
}  // namespace

const KelUUID& KelNotificationAgent::getClassID() const {
  return kAgentClassID;
}
const KelUUID& KelExtendibleObject::getClassID() const {
  return kExtendibleClassID;
}
const KelUUID& KelExtensionObject::getClassID() const {
  return kExtensionClassID;
}

KelDynamicObject* KelCountedObject::duplicateObject(CopyMode mode) const {
  KelDynamicObject* copy = _duplicateObject(mode);
  if (copy != nullptr) static_cast<KelCountedObject*>(copy)->addReference();
  return copy;
}

void KelNotificationBase::apply(KelSharedHandle<KelExtendibleObject>) {}

void KelClassRegistry::registerClass(const KelClassInfo& info) {
  std::lock_guard<std::mutex> guard(registryMutex());
  auto& classes = registryClasses();
  if (std::find(classes.begin(), classes.end(), &info) == classes.end()) classes.push_back(&info);
}

std::vector<const KelClassInfo*> KelClassRegistry::getClasses() {
  std::lock_guard<std::mutex> guard(registryMutex());
  return registryClasses();
}

const KelClassInfo* KelClassRegistry::findClass(const std::string& name) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (const KelClassInfo* info : registryClasses()) {
    if (name == info->getName()) return info;
  }
  return nullptr;
}

std::mutex& KelLeafGuard(const void* object) {
  static std::mutex guards[64];
  return guards[(reinterpret_cast<std::uintptr_t>(object) >> 4) % 64];
}

namespace {
constexpr std::uint32_t kWriting = 1;
constexpr std::uint32_t kWaiting = 2;
constexpr std::uint32_t kOneReader = 4;
constexpr int kLooksBeforeSleep = 1000;

std::uint32_t readersIn(std::uint32_t state) {
  return state / kOneReader;
}

// Tells the processor that the thread is spinning, where it has a way to.
void relaxWhileSpinning() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

std::uintptr_t currentThreadToken() {
  // The thread's own descriptor: distinct for every live thread and never 0, and read without
  // a thread-local lookup (in a library loaded at run time that is a call).
  return static_cast<std::uintptr_t>(pthread_self());
}

// The locks the calling thread reads, with its number of holds on each. The latest few sit in a
// fixed array, which needs no set-up per thread; more spill into a list.
struct ReadHold {
  const KelReadWriteLock* lock;
  int holds;
};
class ReadHolds {
 public:
  ReadHold* find(const KelReadWriteLock* lock) {
    for (ReadHold* hold = recent_ + recentCount_; hold != recent_;) {
      if ((--hold)->lock == lock) return hold;
    }
    return spilled_ == 0 ? nullptr : findSpilled(lock);
  }
  // Makes room for one more hold, so that add cannot fail.
  void reserve() {
    if (recentCount_ == kRecent) reserveSpilled();
  }
  void add(const KelReadWriteLock* lock) noexcept {
    if (recentCount_ == kRecent) return addSpilled(lock);
    recent_[recentCount_++] = {lock, 1};
  }
  void forget(ReadHold* hold) noexcept {
    if (hold < recent_ || hold >= recent_ + recentCount_) return forgetSpilled(hold);
    std::copy(hold + 1, recent_ + recentCount_, hold);
    --recentCount_;
  }

 private:
  static constexpr int kRecent = 16;
  // The spilled holds, out of line: few threads ever read that many locks at once.
  static std::vector<ReadHold>& spill() {
    thread_local std::vector<ReadHold> more;
    return more;
  }
  [[gnu::noinline]] ReadHold* findSpilled(const KelReadWriteLock* lock) {
    for (ReadHold& hold : spill()) {
      if (hold.lock == lock) return &hold;
    }
    return nullptr;
  }
  [[gnu::noinline]] void reserveSpilled() { spill().reserve(spill().size() + 1); }
  [[gnu::noinline]] void addSpilled(const KelReadWriteLock* lock) noexcept {
    spill().push_back({lock, 1});
    ++spilled_;
  }
  [[gnu::noinline]] void forgetSpilled(ReadHold* hold) noexcept {
    std::vector<ReadHold>& more = spill();
    more.erase(more.begin() + (hold - more.data()));
    --spilled_;
  }

  ReadHold recent_[kRecent];
  int recentCount_;
  int spilled_;
};
thread_local ReadHolds tReadHolds;  // trivially constructed: no guard on each use

// The calling thread's read holds. The empty asm hides where the address comes from; otherwise
// the compiler recomputes the thread-local address (a call, in a shared library) at every use.
ReadHolds& threadReadHolds() {
  ReadHolds* holds = &tReadHolds;
  asm("" : "+r"(holds));
  return *holds;
}
}  // namespace

namespace {
// What ThreadSanitizer is told of the read/write lock, so that it orders the threads by it and
// reports lock-order inversions. Only a thread's first hold and its last release are told:
// re-entries neither wait nor order anything. An upgrade is told as the read released and the
// write taken, since it waits for the other readers like any writer. Between each pair of calls
// the lock's own atomics and queues are hidden from the tool. Other builds compile none of it.
enum class Hold { Read, Write };
#ifdef KEL_TSAN
constexpr unsigned kTsanReentrant = __tsan_mutex_write_reentrant | __tsan_mutex_read_reentrant;
unsigned tsanFlags(Hold hold) {
  return kTsanReentrant | (hold == Hold::Read ? __tsan_mutex_read_lock : 0);
}
void beforeLock(const KelReadWriteLock* lock, Hold hold) {
  __tsan_mutex_pre_lock(const_cast<KelReadWriteLock*>(lock), tsanFlags(hold));
}
void afterLock(const KelReadWriteLock* lock, Hold hold) {
  __tsan_mutex_post_lock(const_cast<KelReadWriteLock*>(lock), tsanFlags(hold), 0);
}
// The lock was not taken after all (an exception left the wait).
void afterFailedLock(const KelReadWriteLock* lock, Hold hold) {
  __tsan_mutex_post_lock(const_cast<KelReadWriteLock*>(lock),
                         tsanFlags(hold) | __tsan_mutex_try_lock_failed, 0);
}
void beforeUnlock(const KelReadWriteLock* lock, Hold hold) {
  __tsan_mutex_pre_unlock(const_cast<KelReadWriteLock*>(lock),
                          hold == Hold::Read ? __tsan_mutex_read_lock : 0);
}
void afterUnlock(const KelReadWriteLock* lock, Hold hold) {
  __tsan_mutex_post_unlock(const_cast<KelReadWriteLock*>(lock),
                           hold == Hold::Read ? __tsan_mutex_read_lock : 0);
}
#else
[[gnu::always_inline]] inline void beforeLock(const KelReadWriteLock*, Hold) {}
[[gnu::always_inline]] inline void afterLock(const KelReadWriteLock*, Hold) {}
[[gnu::always_inline]] inline void afterFailedLock(const KelReadWriteLock*, Hold) {}
[[gnu::always_inline]] inline void beforeUnlock(const KelReadWriteLock*, Hold) {}
[[gnu::always_inline]] inline void afterUnlock(const KelReadWriteLock*, Hold) {}
#endif
}  // namespace

// Where threads wait for locks: one queue per lock in arrival order, upgrades first. Locks share
// a few queues by address; each waiting thread sleeps on its own condition variable until a
// releasing thread hands it the lock.
class KelLockQueue {
 public:
  // Queues the calling thread to read `lock` and returns once it reads. Out of line, like every
  // slow path, to keep the fast ones short.
  [[gnu::noinline]] static void waitToRead(KelReadWriteLock& lock) {
    of(lock).wait(lock, Want::Read);
  }

  // Queues the calling thread to write `lock` and returns once it writes, with the number of
  // read holds the thread had on it (now folded into its write hold). The write is announced
  // as being taken; the caller announces it taken.
  [[gnu::noinline]] static int waitToWrite(KelReadWriteLock& lock) {
    ReadHolds& holds = threadReadHolds();
    ReadHold* hold = holds.find(&lock);
    if (hold == nullptr) {
      beforeLock(&lock, Hold::Write);
      try {
        of(lock).wait(lock, Want::Write);
      } catch (...) {
        afterFailedLock(&lock, Hold::Write);
        throw;
      }
      return 0;
    }
    const int reads = hold->holds;
    beforeUnlock(&lock, Hold::Read);
    afterUnlock(&lock, Hold::Read);
    beforeLock(&lock, Hold::Write);
    std::uint32_t alone = kOneReader;
    if (!lock.state_.compare_exchange_strong(alone, kWriting, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      try {
        of(lock).wait(lock, Want::Upgrade);
      } catch (...) {
        // The thread still reads.
        afterFailedLock(&lock, Hold::Write);
        beforeLock(&lock, Hold::Read);
        afterLock(&lock, Hold::Read);
        throw;
      }
    }
    holds.forget(hold);
    return reads;
  }

  // Hands `lock` on after the calling thread released it while others were waiting; `writer`
  // when the thread wrote (its writing bit is then still set).
  [[gnu::noinline]] static void released(KelReadWriteLock& lock, bool writer) noexcept {
    KelLockQueue& queue = of(lock);
    std::lock_guard<std::mutex> guard(queue.mutex_);
    if (writer) lock.state_.fetch_and(~kWriting, std::memory_order_acq_rel);
    queue.handOver(lock);
  }

 private:
  // Upgrade: a reader that keeps its read hold while it waits. Rejoin: a reader that asked to
  // upgrade while another one waited to, and gave its read hold up to queue behind it.
  enum class Want { Read, Write, Upgrade, Rejoin };
  struct Waiter {
    KelReadWriteLock* lock;
    Want want;
    std::atomic<bool> granted;
    std::condition_variable wakeUp;
  };

  static KelLockQueue& of(const KelReadWriteLock& lock) {
    static KelLockQueue queues[64];
    return queues[(reinterpret_cast<std::uintptr_t>(&lock) >> 4) % 64];
  }

  void wait(KelReadWriteLock& lock, Want want) {
    std::unique_lock<std::mutex> guard(mutex_);
    Waiter me{&lock, want, false, {}};
    auto position = waiters_.end();
    if (want == Want::Upgrade) {
      // Only one reader keeps its hold while it waits to write: two would wait for each other.
      for (const Waiter* other : waiters_) {
        if (other->lock == &lock && other->want == Want::Upgrade) me.want = Want::Rejoin;
      }
      position = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter* other) {
        return other->lock == &lock && (me.want == Want::Upgrade || other->want == Want::Read ||
                                        other->want == Want::Write);
      });
    }
    waiters_.insert(position, &me);
    if (me.want == Want::Rejoin) lock.state_.fetch_sub(kOneReader, std::memory_order_acq_rel);
    lock.state_.fetch_or(kWaiting, std::memory_order_acq_rel);
    // The holders may have left before the waiting bit was set, sending nobody here.
    handOver(lock);
    // A hand-off usually comes within microseconds: watch for it a while before sleeping.
    guard.unlock();
    for (int look = 0; look < kLooksBeforeSleep && !me.granted.load(std::memory_order_acquire);
         ++look) {
      relaxWhileSpinning();
    }
    guard.lock();  // also waits until the granting thread is done with `me`
    me.wakeUp.wait(guard, [&me] { return me.granted.load(std::memory_order_relaxed); });
  }

  // Hands `lock` to its waiters in order as far as it allows: a run of readers together, a
  // writer alone, an upgrade once its thread is the last reader. Clears the waiting bit once
  // nobody waits for the lock. Runs under the queue's mutex.
  void handOver(KelReadWriteLock& lock) noexcept {
    auto it = waiters_.begin();
    while (it != waiters_.end()) {
      Waiter& waiter = **it;
      if (waiter.lock != &lock) {
        ++it;
        continue;
      }
      if (!grant(lock.state_, waiter.want)) break;
      waiter.granted.store(true, std::memory_order_release);
      waiter.wakeUp.notify_one();
      it = waiters_.erase(it);
    }
    if (it == waiters_.end()) lock.state_.fetch_and(~kWaiting, std::memory_order_acq_rel);
  }

  // Takes the lock for a waiter if the state allows it. Only readers leaving can change the
  // state meanwhile: the waiting bit sends every other thread here.
  static bool grant(std::atomic<std::uint32_t>& state, Want want) {
    std::uint32_t now = state.load(std::memory_order_acquire);
    for (;;) {
      if ((now & kWriting) != 0) return false;
      std::uint32_t next = now | kWriting;
      if (want == Want::Read) {
        next = now + kOneReader;
      } else if (want == Want::Upgrade) {
        if (readersIn(now) != 1) return false;
        next = (now - kOneReader) | kWriting;
      } else if (readersIn(now) != 0) {
        return false;
      }
      if (state.compare_exchange_weak(now, next, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        return true;
      }
    }
  }

  std::mutex mutex_;
  std::vector<Waiter*> waiters_;
};

void KelReadWriteLock::lockRead() {
  if (isWriteHeldByCurrentThread()) {
    ++depth_;
    return;
  }
  ReadHolds& holds = threadReadHolds();
  if (ReadHold* hold = holds.find(this)) {
    ++hold->holds;
    return;
  }
  holds.reserve();
  beforeLock(this, Hold::Read);
  // The atomic goes first: pending stores would make it wait.
  std::uint32_t now = state_.load(std::memory_order_relaxed);
  while ((now & (kWriting | kWaiting)) == 0) {
    if (state_.compare_exchange_weak(now, now + kOneReader, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
      holds.add(this);
      afterLock(this, Hold::Read);
      return;
    }
  }
  try {
    KelLockQueue::waitToRead(*this);
  } catch (...) {
    afterFailedLock(this, Hold::Read);
    throw;
  }
  holds.add(this);
  afterLock(this, Hold::Read);
}

void KelReadWriteLock::lockWrite() {
  int reads = 0;
  std::uint32_t free = 0;
  if (state_.compare_exchange_strong(free, kWriting, std::memory_order_acquire,
                                     std::memory_order_relaxed)) {
    beforeLock(this, Hold::Write);
  } else {
    if (isWriteHeldByCurrentThread()) {
      ++depth_;
      return;
    }
    reads = KelLockQueue::waitToWrite(*this);
  }
  writer_.store(currentThreadToken(), std::memory_order_relaxed);
  depth_ = reads + 1;
  afterLock(this, Hold::Write);
}

namespace {
struct QueuedWork {
  const KelReadWriteLock* lock;
  std::function<void()> work;
};
std::vector<QueuedWork>& threadQueuedWork() {
  thread_local std::vector<QueuedWork> queued;
  return queued;
}

// Runs the calling thread's work queued on `lock`, in order, taking each piece out before it
// runs; nothing is allocated here, so a release cannot fail. A piece may take and give back other
// locks, which runs and removes their own work: the search starts afresh after each piece.
[[gnu::noinline]] void runQueuedWork(const KelReadWriteLock* lock) noexcept {
  std::vector<QueuedWork>& queued = threadQueuedWork();
  for (;;) {
    const auto next = std::find_if(queued.begin(), queued.end(),
                                   [lock](const QueuedWork& entry) { return entry.lock == lock; });
    if (next == queued.end()) return;
    const std::function<void()> work = std::move(next->work);
    queued.erase(next);
    work();
  }
}
}  // namespace

void KelReadWriteLock::runAfterRelease(std::function<void()> work) {
  threadQueuedWork().push_back({this, std::move(work)});
  depth_ |= kWorkQueued;
}

void KelReadWriteLock::unlock() noexcept {
  // A thread holding the lock sees a writer only when it is the writer itself.
  if (writer_.load(std::memory_order_relaxed) != 0) {
    if ((--depth_ & ~kWorkQueued) > 0) return;
    const bool workQueued = depth_ != 0;
    depth_ = 0;
    beforeUnlock(this, Hold::Write);
    writer_.store(0, std::memory_order_relaxed);
    std::uint32_t writing = kWriting;
    if (!state_.compare_exchange_strong(writing, 0, std::memory_order_release,
                                        std::memory_order_relaxed)) {
      KelLockQueue::released(*this, true);
    }
    afterUnlock(this, Hold::Write);
    if (workQueued) runQueuedWork(this);
    return;
  }
  ReadHolds& holds = threadReadHolds();
  ReadHold* hold = holds.find(this);
  if (hold == nullptr) return;
  if (hold->holds > 1) {
    --hold->holds;
    return;
  }
  beforeUnlock(this, Hold::Read);
  const std::uint32_t before = state_.fetch_sub(kOneReader, std::memory_order_release);
  holds.forget(hold);
  if ((before & kWaiting) != 0) KelLockQueue::released(*this, false);
  afterUnlock(this, Hold::Read);
}

bool KelReadWriteLock::isHeldByCurrentThread() const noexcept {
  return isWriteHeldByCurrentThread() || threadReadHolds().find(this) != nullptr;
}

bool KelReadWriteLock::isWriteHeldByCurrentThread() const noexcept {
  // Only the writer stores its own token here, so a match is the calling thread's own hold.
  const std::uintptr_t writer = writer_.load(std::memory_order_relaxed);
  return writer != 0 && writer == currentThreadToken();
}

void KelThrowInvalidCast() {
  throw KelEInvalidCast(
      KelMessage(L"The source and target handles have incompatible referent types",
                 "KelObjectModel/KelSharedHandle", __LINE__));
}
