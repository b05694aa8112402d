// Simulated time, in seconds held as a double. Comparisons are exact. A time divided by a time
// is a ratio, itself a KelSimTime, read with seconds() or used as a factor in *=.
#pragma once

#include <ostream>

/// A simulated time in seconds. A plain value: its arithmetic follows the IEEE rules of double
/// (no check, no exception) and its comparisons are exact.
/// Every operation is constant time and takes no lock.
class KelSimTime {
 public:
  /// 0 s.
  constexpr KelSimTime() = default;
  /// `seconds` seconds, taken as given (negative and non-finite values included).
  constexpr explicit KelSimTime(double seconds) : seconds_(seconds) {}

  /// The time in seconds (or the ratio, for a time divided by a time).
  /// Constant time; no lock.
  constexpr double seconds() const { return seconds_; }

  /// Adds `b`.
  KelSimTime& operator+=(const KelSimTime& b) {
    seconds_ += b.seconds_;
    return *this;
  }
  /// Subtracts `b`.
  KelSimTime& operator-=(const KelSimTime& b) {
    seconds_ -= b.seconds_;
    return *this;
  }
  /// Scales by `factor`.
  KelSimTime& operator*=(double factor) {
    seconds_ *= factor;
    return *this;
  }
  /// Scales by a ratio (a time divided by a time), read as its seconds().
  KelSimTime& operator*=(const KelSimTime& factor) { return *this *= factor.seconds_; }
  /// Divides by `divisor` (IEEE rules for zero).
  KelSimTime& operator/=(double divisor) {
    seconds_ /= divisor;
    return *this;
  }
  /// Divides by the seconds of `divisor`, leaving a ratio.
  KelSimTime& operator/=(const KelSimTime& divisor) { return *this /= divisor.seconds_; }

  /// The sum.
  friend constexpr KelSimTime operator+(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ + b.seconds_);
  }
  /// The difference a - b.
  friend constexpr KelSimTime operator-(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ - b.seconds_);
  }
  /// The time negated.
  friend constexpr KelSimTime operator-(const KelSimTime& a) { return KelSimTime(-a.seconds_); }
  /// `a` scaled by `factor`.
  friend constexpr KelSimTime operator*(const KelSimTime& a, double factor) {
    return KelSimTime(a.seconds_ * factor);
  }
  /// `a` scaled by `factor`.
  friend constexpr KelSimTime operator*(double factor, const KelSimTime& a) {
    return KelSimTime(factor * a.seconds_);
  }
  /// The product of the seconds, e.g. a time scaled by a ratio.
  friend constexpr KelSimTime operator*(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ * b.seconds_);
  }
  /// `a` divided by `divisor` (IEEE rules for zero).
  friend constexpr KelSimTime operator/(const KelSimTime& a, double divisor) {
    return KelSimTime(a.seconds_ / divisor);
  }
  /// The ratio of two times (IEEE rules for a zero divisor: an infinity or NaN, no trap).
  friend constexpr KelSimTime operator/(const KelSimTime& a, const KelSimTime& b) {
    return KelSimTime(a.seconds_ / b.seconds_);
  }

  /// Exactly equal.
  friend constexpr bool operator==(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ == b.seconds_;
  }
  /// Not exactly equal.
  friend constexpr bool operator!=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ != b.seconds_;
  }
  /// Earlier.
  friend constexpr bool operator<(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ < b.seconds_;
  }
  /// Earlier or equal.
  friend constexpr bool operator<=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ <= b.seconds_;
  }
  /// Later.
  friend constexpr bool operator>(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ > b.seconds_;
  }
  /// Later or equal.
  friend constexpr bool operator>=(const KelSimTime& a, const KelSimTime& b) {
    return a.seconds_ >= b.seconds_;
  }

  /// Writes the seconds, as the stream writes a double (its width and precision apply).
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelSimTime& t) {
    return os << t.seconds_;
  }

 private:
  double seconds_ = 0.0;
};
