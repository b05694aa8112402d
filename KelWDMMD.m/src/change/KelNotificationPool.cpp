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
  giveSlot(copy.notification);
}

void* NotificationPool::takeSlot() {
  if (free_ == nullptr) {
    slabs_.reserve(slabs_.size() + 1);
    std::unique_ptr<unsigned char[]> slab(new unsigned char[kSlotStride * kSlotsPerSlab]);
    // Threaded in address order, so that a fresh slab is used from its start.
    for (std::size_t i = kSlotsPerSlab; i-- > 0;) giveSlot(slab.get() + i * kSlotStride);
    slabs_.push_back(std::move(slab));
  }
  FreeSlot* slot = free_;
  free_ = slot->next;
  return slot;
}

void NotificationPool::giveSlot(void* slot) noexcept {
  free_ = new (slot) FreeSlot{free_};
}

}  // namespace KelInternal
