// Objects with an intrusive, atomic reference count, freed when the last reference goes.
#pragma once

#include <atomic>
#include <climits>

#include "KelObjectModel/KelDynamicObject.h"

class KelCountedObject : public KelDynamicObject {
 public:
  KEL_DECLARE_CLASS_INFO(KelCountedObject)

  // An object starts with no reference.
  KelCountedObject() = default;
  // A copy is a new object: it starts with no reference either.
  KelCountedObject(const KelCountedObject&) : KelDynamicObject() {}
  KelCountedObject& operator=(const KelCountedObject&) { return *this; }

  void addReference() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  // Frees the object at zero. The count is pinned high while the destructors run, so handles
  // made to the dying object (orphaning does that) cannot free it a second time.
  void removeReference() const noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      count_.store(kPinnedCount, std::memory_order_relaxed);
      delete this;
    }
  }
  long getReferenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }
  bool isBeingDestroyed() const noexcept {
    return count_.load(std::memory_order_relaxed) >= kPinnedCount / 2;
  }

  // The copy holds one reference, which the caller wraps in a handle and then removes.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

 protected:
  ~KelCountedObject() override = default;

 private:
  static constexpr long kPinnedCount = LONG_MAX / 2;
  mutable std::atomic<long> count_{0};
};
