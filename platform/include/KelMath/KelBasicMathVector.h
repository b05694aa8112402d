// A growable vector of numbers (undo and redo data, symbol values). Indexes are checked.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "KelMath/KelMath3D.h"

/// A sequence of numbers on a std::vector, with a checked index operator. Growing it may throw
/// std::bad_alloc; iterators follow the rules of std::vector.
/// No operation takes a lock. Indexing, iterating, push_back (amortized) and clear of numbers are
/// constant time; making, copying and resizing are linear in the numbers made or copied.
template <class T>
class KelBasicMathVector : public KelMath3D {
 public:
  /// The element type.
  using value_type = T;
  /// Iterates over the values, in order.
  using iterator = typename std::vector<T>::iterator;
  /// Iterates over the values of a const vector, in order.
  using const_iterator = typename std::vector<T>::const_iterator;

  /// Empty.
  KelBasicMathVector() = default;
  /// `size` copies of `value`.
  explicit KelBasicMathVector(std::size_t size, T value = T()) : values_(size, value) {}
  /// The values in order.
  KelBasicMathVector(std::initializer_list<T> values) : values_(values) {}

  /// The number of values.
  /// Constant time; no lock.
  std::size_t size() const { return values_.size(); }
  /// True when there is no value.
  /// Constant time; no lock.
  bool empty() const { return values_.empty(); }
  /// Cuts to `size` values or fills up to it with `value`.
  void resize(std::size_t size, T value = T()) { values_.resize(size, value); }
  /// Removes every value.
  void clear() { values_.clear(); }
  /// Appends a value.
  void push_back(T value) { values_.push_back(value); }

  /// The value at index i.
  /// @throws KelEInvalidArgument for an index at or past size().
  T& operator[](std::size_t i) {
    checkIndex(i);
    return values_[i];
  }
  /// The value at index i.
  /// @throws KelEInvalidArgument for an index at or past size().
  const T& operator[](std::size_t i) const {
    checkIndex(i);
    return values_[i];
  }

  /// The first value, for iteration.
  iterator begin() { return values_.begin(); }
  /// Past the last value.
  iterator end() { return values_.end(); }
  /// The first value, for iteration.
  const_iterator begin() const { return values_.begin(); }
  /// Past the last value.
  const_iterator end() const { return values_.end(); }
  /// The values as a standard vector.
  /// Constant time; no lock.
  const std::vector<T>& values() const { return values_; }

  /// Exact: the same size and the same values.
  friend bool operator==(const KelBasicMathVector& a, const KelBasicMathVector& b) {
    return a.values_ == b.values_;
  }
  /// Not exactly equal.
  friend bool operator!=(const KelBasicMathVector& a, const KelBasicMathVector& b) {
    return !(a == b);
  }

 private:
  void checkIndex(std::size_t i) const {
    if (i >= values_.size()) {
      throwBadIndex("KelBasicMathVector", static_cast<long long>(i),
                    static_cast<long long>(values_.size()));
    }
  }

  std::vector<T> values_;
};
