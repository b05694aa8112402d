// Objects with an intrusive, atomic reference count, freed when the last reference goes.
#pragma once

#include <atomic>
#include <climits>

#include "KelObjectModel/KelDynamicObject.h"
#include "KelSystem/KelExport.h"

/// An object that counts its references (KelSharedHandle holds one each) and deletes itself when
/// the last one goes. Counting is atomic: handles to one object may be copied and dropped on any
/// threads at once. Every operation is constant time and takes no lock, but the last
/// removeReference costs the destructors and duplicateObject the class's copy constructor.
class KEL_EXPORT KelCountedObject : public KelDynamicObject {
 public:
  KEL_DECLARE_CLASS_INFO(KelCountedObject)

  /// An object starts with no reference: the first handle made from it takes the first.
  KelCountedObject() = default;
  /// A copy is a new object: it starts with no reference either.
  KelCountedObject(const KelCountedObject&) : KelDynamicObject() {}
  /// Leaves the count as it is.
  KelCountedObject& operator=(const KelCountedObject&) { return *this; }

  /// Counts one more reference.
  void addReference() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  /// Counts one reference less and deletes the object when it was the last. The count is
  /// pinned high while the destructors run, so handles made to the dying object (orphaning
  /// does that) cannot free it a second time. Each call pairs with an earlier addReference.
  void removeReference() const noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      count_.store(kPinnedCount, std::memory_order_relaxed);
      delete this;
    }
  }
  /// The number of references at the moment of the call (a relaxed read, for tests and
  /// diagnostics); a very large number while the object is being destroyed.
  long getReferenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }
  /// Whether the last reference has gone and the destructors are running.
  bool isBeingDestroyed() const noexcept {
    return count_.load(std::memory_order_relaxed) >= kPinnedCount / 2;
  }

  /// A copy in `mode`, or null for a class that declares no copies. The copy holds one
  /// reference, which the caller wraps in a handle and then removes (see KelCloneObject).
  /// @throws whatever the class's copy constructor throws.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

 protected:
  /// Only removeReference deletes a counted object.
  ~KelCountedObject() override = default;

 private:
  static constexpr long kPinnedCount = LONG_MAX / 2;
  mutable std::atomic<long> count_{0};
};
