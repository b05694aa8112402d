// Reading without a lock what a writer stores under a sequence count: the count is odd while a
// store is under way, and a copy is whole when the count was even before it and unchanged after.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace KelInternal {

// What `copy` returns, taken again until no store overlapped it; yields while a writer is busy.
// Every load in `copy` must be an acquire, so that none is ordered after the second check.
template <class Copy>
auto readUnderSequence(const std::atomic<std::uint32_t>& count, Copy copy) noexcept {
  for (;;) {
    const std::uint32_t before = count.load(std::memory_order_acquire);
    if ((before & 1U) == 0) {
      const auto snapshot = copy();
      if (count.load(std::memory_order_relaxed) == before) return snapshot;
    }
    std::this_thread::yield();
  }
}

}  // namespace KelInternal
