// A counter that threads share without a lock; every operation is sequentially consistent.
#pragma once

#include <atomic>

class KelAtomicCounter {
 public:
  explicit KelAtomicCounter(long initial = 0) : value_(initial) {}
  // Copying takes the current value; the copies then count on their own.
  KelAtomicCounter(const KelAtomicCounter& other) : value_(other.get()) {}
  KelAtomicCounter& operator=(const KelAtomicCounter& other) {
    set(other.get());
    return *this;
  }

  long get() const { return value_.load(); }
  void set(long value) { value_.store(value); }
  // Both return the new value.
  long increment() { return value_.fetch_add(1) + 1; }
  long decrement() { return value_.fetch_sub(1) - 1; }
  // Stores `desired` and returns true when the value was `expected`; else changes nothing.
  bool compareAndSwap(long expected, long desired) {
    return value_.compare_exchange_strong(expected, desired);
  }

 private:
  std::atomic<long> value_;
};
