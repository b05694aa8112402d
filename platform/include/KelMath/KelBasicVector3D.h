// A 3D vector of three components (positions, offsets, axes, velocities, colours). Zero when
// default-constructed; components by index 0 to 2, checked.
#pragma once

#include <Eigen/Core>
#include <cmath>
#include <ostream>

#include "KelMath/KelMath3D.h"
#include "KelMath/KelMathText.h"

/// Three components x, y, z. A plain value: only the index operator checks its argument (and
/// throws); the arithmetic follows the IEEE rules of T.
/// Every operation is constant time and takes no lock.
template <class T>
class KelBasicVector3D : public KelMath3D {
 public:
  /// The component type.
  using Scalar = T;
  /// (0, 0, 0).
  static const KelBasicVector3D Zero;

  /// (0, 0, 0).
  constexpr KelBasicVector3D() : v_{T(0), T(0), T(0)} {}
  /// Leaves the components unset: write them before reading.
  explicit KelBasicVector3D(UninitializedType) {}
  /// (x, y, z).
  constexpr KelBasicVector3D(T x, T y, T z) : v_{x, y, z} {}
  /// The components of an Eigen vector.
  explicit KelBasicVector3D(const Eigen::Matrix<T, 3, 1>& v) : v_{v[0], v[1], v[2]} {}

  /// The components as an Eigen vector.
  Eigen::Matrix<T, 3, 1> toEigen() const { return Eigen::Matrix<T, 3, 1>(v_[0], v_[1], v_[2]); }

  /// The component at index 0 (x), 1 (y) or 2 (z).
  /// @throws KelEInvalidArgument for an index outside 0 to 2.
  T& operator[](int i) {
    checkIndex(i);
    return v_[i];
  }
  /// The component at index 0 (x), 1 (y) or 2 (z).
  /// @throws KelEInvalidArgument for an index outside 0 to 2.
  const T& operator[](int i) const {
    checkIndex(i);
    return v_[i];
  }
  /// The x component.
  constexpr T x() const { return v_[0]; }
  /// The y component.
  constexpr T y() const { return v_[1]; }
  /// The z component.
  constexpr T z() const { return v_[2]; }
  /// Sets all three components.
  void set(T x, T y, T z) {
    v_[0] = x;
    v_[1] = y;
    v_[2] = z;
  }

  /// The scalar product.
  T dot(const KelBasicVector3D& b) const {
    return v_[0] * b.v_[0] + v_[1] * b.v_[1] + v_[2] * b.v_[2];
  }
  /// The vector product this x b.
  KelBasicVector3D cross(const KelBasicVector3D& b) const {
    return {v_[1] * b.v_[2] - v_[2] * b.v_[1], v_[2] * b.v_[0] - v_[0] * b.v_[2],
            v_[0] * b.v_[1] - v_[1] * b.v_[0]};
  }

  /// Adds b component by component.
  KelBasicVector3D& operator+=(const KelBasicVector3D& b) {
    for (int i = 0; i < 3; ++i) v_[i] += b.v_[i];
    return *this;
  }
  /// Subtracts b component by component.
  KelBasicVector3D& operator-=(const KelBasicVector3D& b) {
    for (int i = 0; i < 3; ++i) v_[i] -= b.v_[i];
    return *this;
  }
  /// Scales every component by s.
  KelBasicVector3D& operator*=(T s) {
    for (int i = 0; i < 3; ++i) v_[i] *= s;
    return *this;
  }
  /// Divides every component by s (IEEE rules for a zero divisor).
  KelBasicVector3D& operator/=(T s) {
    for (int i = 0; i < 3; ++i) v_[i] /= s;
    return *this;
  }

  /// The sum.
  friend KelBasicVector3D operator+(KelBasicVector3D a, const KelBasicVector3D& b) {
    return a += b;
  }
  /// The difference a - b.
  friend KelBasicVector3D operator-(KelBasicVector3D a, const KelBasicVector3D& b) {
    return a -= b;
  }
  /// Every component negated.
  friend KelBasicVector3D operator-(const KelBasicVector3D& a) {
    return {-a.v_[0], -a.v_[1], -a.v_[2]};
  }
  /// a scaled by s.
  friend KelBasicVector3D operator*(KelBasicVector3D a, T s) { return a *= s; }
  /// a scaled by s.
  friend KelBasicVector3D operator*(T s, KelBasicVector3D a) { return a *= s; }
  /// a divided by s.
  friend KelBasicVector3D operator/(KelBasicVector3D a, T s) { return a /= s; }

  /// Exact, component by component.
  friend bool operator==(const KelBasicVector3D& a, const KelBasicVector3D& b) {
    return a.v_[0] == b.v_[0] && a.v_[1] == b.v_[1] && a.v_[2] == b.v_[2];
  }
  /// Not exactly equal.
  friend bool operator!=(const KelBasicVector3D& a, const KelBasicVector3D& b) { return !(a == b); }

  /// True when no component differs by more than tol (a NaN component never matches).
  bool isApprox(const KelBasicVector3D& b, T tol) const {
    for (int i = 0; i < 3; ++i) {
      if (!(std::abs(v_[i] - b.v_[i]) <= tol)) return false;
    }
    return true;
  }

  /// Writes "[x y z]", the stream's width applied to each component.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelBasicVector3D& v) {
    KelWriteMathValues(os, v.v_, 3, 3);
    return os;
  }

 private:
  static void checkIndex(int i) {
    if (static_cast<unsigned>(i) > 2u) throwBadIndex("KelBasicVector3D", i, 3);
  }

  T v_[3];
};

template <class T>
const KelBasicVector3D<T> KelBasicVector3D<T>::Zero{};

/// The Euclidean length.
template <class T>
T KelL2Norm(const KelBasicVector3D<T>& v) {
  return std::sqrt(v.dot(v));
}

/// out := (1 - t) a + t b: exactly a at t = 0 and exactly b at t = 1. out may be a or b.
template <class T>
void lerp(KelBasicVector3D<T>& out, typename KelBasicVector3D<T>::Scalar t,
          const KelBasicVector3D<T>& a, const KelBasicVector3D<T>& b) {
  for (int i = 0; i < 3; ++i) out[i] = (T(1) - t) * a[i] + t * b[i];
}
