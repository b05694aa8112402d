// A growable vector of numbers (undo and redo data, symbol values). Indexes are checked.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "KelMath/KelMath3D.h"

template <class T>
class KelBasicMathVector : public KelMath3D {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  KelBasicMathVector() = default;
  explicit KelBasicMathVector(std::size_t size, T value = T()) : values_(size, value) {}
  KelBasicMathVector(std::initializer_list<T> values) : values_(values) {}

  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  void resize(std::size_t size, T value = T()) { values_.resize(size, value); }
  void clear() { values_.clear(); }
  void push_back(T value) { values_.push_back(value); }

  // Throws std::out_of_range for an index at or past size().
  T& operator[](std::size_t i) {
    checkIndex(i);
    return values_[i];
  }
  const T& operator[](std::size_t i) const {
    checkIndex(i);
    return values_[i];
  }

  iterator begin() { return values_.begin(); }
  iterator end() { return values_.end(); }
  const_iterator begin() const { return values_.begin(); }
  const_iterator end() const { return values_.end(); }
  const std::vector<T>& values() const { return values_; }

  friend bool operator==(const KelBasicMathVector& a, const KelBasicMathVector& b) {
    return a.values_ == b.values_;
  }
  friend bool operator!=(const KelBasicMathVector& a, const KelBasicMathVector& b) {
    return !(a == b);
  }

 private:
  void checkIndex(std::size_t i) const {
    if (i >= values_.size()) throwBadIndex("KelBasicMathVector", static_cast<long long>(i));
  }

  std::vector<T> values_;
};
