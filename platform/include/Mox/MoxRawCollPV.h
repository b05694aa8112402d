// The host's raw collection of untyped pointers: a growable array that the host hands to a call
// to be filled, and reads back by index.
#pragma once

#include <cstddef>
#include <vector>

/// A collection of untyped pointers in order of appending; null pointers are kept like any other.
/// A plain value; it takes no lock. Append is amortized constant time, RemoveAll linear in the
/// entries, the rest constant time.
class MoxRawCollPV {
 public:
  /// Appends `pointer`; amortised constant time.
  /// @throws std::bad_alloc when memory runs out.
  void Append(void* pointer) { items_.push_back(pointer); }
  /// The number of pointers held.
  int Size() const { return static_cast<int>(items_.size()); }
  /// The pointer at `index` (0 first), or null when `index` is out of range.
  void* operator[](int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
  }
  /// Forgets every pointer.
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<void*> items_;
};
