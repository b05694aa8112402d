// The host's value collections: the raw collections of plain values (doubles for charts) and
// the value lists (component references), both in the order appended and indexed from 0.
#pragma once

#include <cstddef>
#include <vector>

#include "Mox/MoxBase.h"

/// A growable array of values of type T, in the order appended and indexed from 0. Copies of
/// the values are kept: a list of component references holds one reference per entry. No
/// operation takes a lock; Append is amortized constant time, RemoveAll linear in the entries,
/// the rest constant time.
template <class T>
class MoxValueCollection {
 public:
  /// Empty; allocates nothing.
  MoxValueCollection() = default;

  /// Appends a copy of `value` at the end. Amortised constant time.
  /// @throws std::bad_alloc when memory runs out; the collection is as it was then.
  void Append(const T& value) { values_.push_back(value); }
  /// The number of entries; constant time.
  int Size() const { return static_cast<int>(values_.size()); }
  /// The entry at `index` (0 to Size() - 1).
  /// @throws KelEInvalidArgument "Index out of range" for an index outside the entries.
  const T& operator[](int index) const {
    if (index < 0 || index >= Size()) {
      throw KelEInvalidArgument(KelMessage(L"Index out of range", "Mox/MoxCollections"));
    }
    return values_[static_cast<std::size_t>(index)];
  }
  /// Removes every entry (releasing what they hold); the room already made is kept.
  void RemoveAll() { values_.clear(); }

 private:
  std::vector<T> values_;
};

/// The host's raw collection of doubles.
using MoxRawColldouble = MoxValueCollection<double>;
/// The host's list of component references.
using MoxListValMoxBaseUnknown_var = MoxValueCollection<MoxBaseUnknown_var>;
