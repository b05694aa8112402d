// The blocks an object makes on first use for what most objects never have: a pointer that
// stays null until the first change needs the block, which is then kept until the object dies.
#pragma once

#include <atomic>
#include <memory>

namespace KelInternal {

// The block `slot` points to, made now if there is none yet. Two threads that make it at once
// are resolved by the exchange: the first block published wins and the other is freed. The
// block is published with release, so that a reader loading the slot with acquire sees null or
// the whole block.
template <class Block>
Block& blockOnFirstUse(std::atomic<Block*>& slot) {
  Block* block = slot.load(std::memory_order_acquire);
  if (block == nullptr) {
    auto made = std::make_unique<Block>();
    if (slot.compare_exchange_strong(block, made.get(), std::memory_order_acq_rel)) {
      block = made.release();
    }
  }
  return *block;
}

}  // namespace KelInternal
