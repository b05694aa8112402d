// Simulated time, in seconds held as a double. Comparisons are exact. A time divided by a time
// is a ratio, itself a KelSimTime, read with seconds() or used as a factor in *=.
#pragma once

#include <ostream>

class KelSimTime {
 public:
  constexpr KelSimTime() = default;
  constexpr explicit KelSimTime(double seconds) : seconds_(seconds) {}

  constexpr double seconds() const { return seconds_; }

  KelSimTime& operator+=(const KelSimTime& b) {
    seconds_ += b.seconds_;
    return *this;
  }
  KelSimTime& operator-=(const KelSimTime& b) {
    seconds_ -= b.seconds_;
    return *this;
  }
  KelSimTime& operator*=(double factor) {
    seconds_ *= factor;
    return *this;
  }
  KelSimTime& operator*=(const KelSimTime& factor) { return *this *= factor.seconds_; }
  KelSimTime& operator/=(double divisor) {
    seconds_ /= divisor;
    return *this;
  }
  KelSimTime& operator/=(const KelSimTime& divisor) { return *this /= divisor.seconds_; }

  friend constexpr KelSimTime operator+(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ + b.seconds_);
  }
  friend constexpr KelSimTime operator-(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ - b.seconds_);
  }
  friend constexpr KelSimTime operator-(const KelSimTime& a) { return KelSimTime(-a.seconds_); }
  friend constexpr KelSimTime operator*(const KelSimTime& a, double factor) {
    return KelSimTime(a.seconds_ * factor);
  }
  friend constexpr KelSimTime operator*(double factor, const KelSimTime& a) {
    return KelSimTime(factor * a.seconds_);
  }
  friend constexpr KelSimTime operator*(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ * b.seconds_);
  }
  friend constexpr KelSimTime operator/(const KelSimTime& a, double divisor) {
    return KelSimTime(a.seconds_ / divisor);
  }
  // The ratio of two times (IEEE rules for a zero divisor: an infinity or NaN, no trap).
  friend constexpr KelSimTime operator/(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ / b.seconds_);
  }

  friend constexpr bool operator==(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ == b.seconds_;
  }
  friend constexpr bool operator!=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ != b.seconds_;
  }
  friend constexpr bool operator<(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ < b.seconds_;
  }
  friend constexpr bool operator<=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ <= b.seconds_;
  }
  friend constexpr bool operator>(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ > b.seconds_;
  }
  friend constexpr bool operator>=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ >= b.seconds_;
  }

  // The seconds, as the stream writes a double.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelSimTime& t) {
    return os << t.seconds_;
  }

 private:
  double seconds_ = 0.0;
};
