// Where a notification list keeps its copies of notifications: those of the library's analytic
// classes in the slots of a pool, so that queueing and undoing allocate nothing once the pool
// has grown; those of other classes where their clone() puts them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "KelObjectModel/KelNotificationBase.h"

namespace KelInternal {

// A copy made by NotificationPool::copy: the notification and whether it lies in a slot.
struct PooledCopy {
  KelNotificationBase* notification = nullptr;
  bool pooled = false;
};

// Not thread-safe: its owner guards it (the notification list under its lock). Slots are kept
// for reuse until the pool goes.
class NotificationPool {
 public:
  NotificationPool() = default;
  NotificationPool(const NotificationPool&) = delete;
  NotificationPool& operator=(const NotificationPool&) = delete;
  // Every copy in a slot must have been released by then.
  ~NotificationPool();

  // A copy of `notification`: in a slot for an object of exactly one of the library's analytic
  // classes, otherwise its clone() (null when that gives none).
  // @throws std::bad_alloc when memory runs out; nothing is made then.
  PooledCopy copy(const KelNotificationBase& notification);
  // Destroys a copy that copy() made; a null one is ignored.
  void release(const PooledCopy& copy) noexcept;

 private:
  void* takeSlot();
  void stackInOrder() noexcept;
  void stackSlab(unsigned char* slab) noexcept;

  // The free slots, a stack with room for every slot (so that a release never allocates): taking
  // one reads this array, not the cold slot it names.
  std::vector<void*> free_;
  std::vector<std::unique_ptr<unsigned char[]>> slabs_;
};

}  // namespace KelInternal
