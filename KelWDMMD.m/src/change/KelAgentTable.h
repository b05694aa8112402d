// The notification list's records of the agents that have entries in its journal, in a flat
// open-addressing table keyed by the agent's address: finding, adding and removing a record
// allocates nothing once the table has grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "KelSystem/KelThread.h"

namespace KelInternal {

// An agent with entries in the journal: its poster thread, its newest entry and how many it has.
struct AgentRecord {
  KelSysThreadId poster;
  std::size_t newest;
  std::size_t count;
};

// Linear probing; a removal shifts the entries after it back, so that no tombstone is left.
// Not thread-safe: its owner guards it. A record's address holds until the next add.
class AgentTable {
 public:
  // The record of `agent`, or null.
  AgentRecord* find(const void* agent) {
    if (size_ == 0 || agent == nullptr) return nullptr;
    for (std::size_t i = home(agent);; i = (i + 1) & mask()) {
      if (slots_[i].key == agent) return &slots_[i].record;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }

  // The record of `agent` (not null), added as `fresh` when it has none; whether it was added.
  // @throws std::bad_alloc when the table must grow and memory runs out; nothing changes then.
  std::pair<AgentRecord*, bool> findOrAdd(const void* agent, const AgentRecord& fresh) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(agent);
    for (; slots_[i].key != nullptr; i = (i + 1) & mask()) {
      if (slots_[i].key == agent) return {&slots_[i].record, false};
    }
    slots_[i] = Slot{agent, fresh};
    ++size_;
    return {&slots_[i].record, true};
  }

  // Removes the record of `agent`, if any.
  void erase(const void* agent) {
    if (size_ == 0 || agent == nullptr) return;
    std::size_t hole = home(agent);
    while (slots_[hole].key != agent) {
      if (slots_[hole].key == nullptr) return;
      hole = (hole + 1) & mask();
    }
    // Each later entry of the run moves into the hole unless its home lies after the hole.
    for (std::size_t next = (hole + 1) & mask(); slots_[next].key != nullptr;
         next = (next + 1) & mask()) {
      const std::size_t from = home(slots_[next].key);
      const bool reachable =
          hole <= next ? (from <= hole || from > next) : (from <= hole && from > next);
      if (!reachable) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole].key = nullptr;
    --size_;
  }

  void clear() {
    for (Slot& slot : slots_) slot.key = nullptr;
    size_ = 0;
  }

  // Calls `visit` with every record.
  template <class Visit>
  void forEach(Visit visit) {
    for (Slot& slot : slots_) {
      if (slot.key != nullptr) visit(slot.record);
    }
  }

 private:
  struct Slot {
    const void* key;
    AgentRecord record;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing of the address, whose low bits are the same for every object.
  std::size_t home(const void* agent) const {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(agent));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  void grow() {
    const std::size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<Slot> old(capacity, Slot{nullptr, AgentRecord{}});
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      std::size_t i = home(slot.key);
      while (slots_[i].key != nullptr) i = (i + 1) & mask();
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace KelInternal
