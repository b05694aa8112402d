// The notification list's pool of notification copies.
#include "change/KelNotificationPool.h"

#include <algorithm>
#include <new>

#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"

namespace KelInternal {
namespace {

constexpr std::size_t kSlotSize = std::max(
    {sizeof(NotifyRelativeXformChanging), sizeof(NotifySpatialParentChanging),
     sizeof(NotifyColTranspChanging), sizeof(NotifyHighlightChanging), sizeof(NotifyVisChanging)});
constexpr std::size_t kSlotAlign =
    std::max({alignof(NotifyRelativeXformChanging), alignof(NotifySpatialParentChanging),
              alignof(NotifyColTranspChanging), alignof(NotifyHighlightChanging),
              alignof(NotifyVisChanging)});
static_assert(kSlotAlign <= alignof(std::max_align_t), "a slab's start aligns every slot");
constexpr std::size_t kSlotStride = (kSlotSize + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
constexpr std::size_t kSlotsPerSlab = 512;

template <class T>
KelNotificationBase* construct(void* slot, const KelNotificationBase& notification) {
  return new (slot) T(static_cast<const T&>(notification));
}

using Maker = KelNotificationBase* (*)(void*, const KelNotificationBase&);

// How a notification of the class `info` is copied into a slot; null for a class not pooled
// (a subclass included: only the exact classes fit).
Maker makerFor(const KelClassInfo* info) {
  if (info == &NotifyRelativeXformChanging::ClassInfo()) {
    return &construct<NotifyRelativeXformChanging>;
  }
  if (info == &NotifySpatialParentChanging::ClassInfo()) {
    return &construct<NotifySpatialParentChanging>;
  }
  if (info == &NotifyColTranspChanging::ClassInfo()) return &construct<NotifyColTranspChanging>;
  if (info == &NotifyHighlightChanging::ClassInfo()) return &construct<NotifyHighlightChanging>;
  if (info == &NotifyVisChanging::ClassInfo()) return &construct<NotifyVisChanging>;
  return nullptr;
}

}  // namespace

NotificationPool::~NotificationPool() = default;

PooledCopy NotificationPool::copy(const KelNotificationBase& notification) {
  const Maker make = makerFor(&notification.getClassInfo());
  if (make == nullptr) return PooledCopy{notification.clone(), false};
  // The copy constructors copy plain values and handles, and throw nothing.
  return PooledCopy{make(takeSlot(), notification), true};
}

void NotificationPool::release(const PooledCopy& copy) noexcept {
  if (copy.notification == nullptr) return;
  if (!copy.pooled) {
    delete copy.notification;
    return;
  }
  copy.notification->~KelNotificationBase();
  free_.push_back(copy.notification);
  // All free again: handed out in address order from the next take on, so that a queue filled
  // again is written front to back.
  if (free_.size() == slabs_.size() * kSlotsPerSlab) stackInOrder();
}

void* NotificationPool::takeSlot() {
  if (free_.empty()) {
    free_.reserve((slabs_.size() + 1) * kSlotsPerSlab);
    slabs_.reserve(slabs_.size() + 1);
    std::unique_ptr<unsigned char[]> slab(new unsigned char[kSlotStride * kSlotsPerSlab]);
    stackSlab(slab.get());
    slabs_.push_back(std::move(slab));
  }
  void* slot = free_.back();
  free_.pop_back();
  // The next copy's slot is most likely cold: it is fetched while the caller goes on, so that
  // the next copy does not wait for it.
  if (!free_.empty()) {
    const auto* next = static_cast<const unsigned char*>(free_.back());
    for (std::size_t line = 0; line < kSlotStride; line += 64) __builtin_prefetch(next + line, 1);
  }
  return slot;
}

// Every slot free, stacked so that they are taken in address order (slab by slab, from each
// slab's start). Within the reserved room: throws nothing.
void NotificationPool::stackInOrder() noexcept {
  free_.clear();
  for (std::size_t s = slabs_.size(); s-- > 0;) stackSlab(slabs_[s].get());
}

// Stacks the slots of `slab`, to be taken from its start.
void NotificationPool::stackSlab(unsigned char* slab) noexcept {
  for (std::size_t i = kSlotsPerSlab; i-- > 0;) free_.push_back(slab + i * kSlotStride);
}

}  // namespace KelInternal
