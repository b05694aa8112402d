// A counter that threads share without a lock; every operation is sequentially consistent.
#pragma once

#include <atomic>

/// A long that any thread reads and changes without a lock. Each operation is one atomic step;
/// a sequence of them is not (use compareAndSwap for a change that depends on the value).
/// Every operation is constant time.
class KelAtomicCounter {
 public:
  /// Starts at `initial`.
  explicit KelAtomicCounter(long initial = 0) : value_(initial) {}
  /// Copying takes the current value; the copies then count on their own.
  KelAtomicCounter(const KelAtomicCounter& other) : value_(other.get()) {}
  /// Takes the current value of `other`.
  KelAtomicCounter& operator=(const KelAtomicCounter& other) {
    set(other.get());
    return *this;
  }

  /// The current value.
  long get() const { return value_.load(); }
  /// Stores `value`.
  void set(long value) { value_.store(value); }
  /// Adds one and returns the new value.
  long increment() { return value_.fetch_add(1) + 1; }
  /// Subtracts one and returns the new value.
  long decrement() { return value_.fetch_sub(1) - 1; }
  /// Stores `desired` and returns true when the value was `expected`; else changes nothing and
  /// returns false.
  bool compareAndSwap(long expected, long desired) {
    return value_.compare_exchange_strong(expected, desired);
  }

 private:
  std::atomic<long> value_;
};
