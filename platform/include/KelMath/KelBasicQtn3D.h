// A unit quaternion: an orientation, or a rotation that acts on vectors and composes with other
// rotations. Converts to and from an axis and an angle (radians). Identity by default.
#pragma once

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <ostream>

#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelMath3D.h"
#include "KelMath/KelMathText.h"

/// A rotation as a quaternion w + xi + yj + zk, of unit length unless built Uninitialized and
/// written otherwise. A plain value; its arithmetic neither allocates nor throws.
/// Every operation is constant time and takes no lock.
template <class T>
class KelBasicQtn3D : public KelMath3D {
 public:
  /// The component type.
  using Scalar = T;
  /// The vector type it rotates.
  using Vector = KelBasicVector3D<T>;
  /// No rotation: (1, 0, 0, 0).
  static const KelBasicQtn3D Identity;

  /// No rotation: (1, 0, 0, 0).
  constexpr KelBasicQtn3D() : w_(T(1)), x_(T(0)), y_(T(0)), z_(T(0)) {}
  /// Leaves the components unset: write them before reading.
  explicit KelBasicQtn3D(UninitializedType) {}
  /// (w, x, y, z) normalised; the zero quaternion gives the identity.
  KelBasicQtn3D(T w, T x, T y, T z) : w_(w), x_(x), y_(y), z_(z) { normalize(); }
  /// The rotation by `angle` radians about `axis` (see setEAA).
  KelBasicQtn3D(const Vector& axis, T angle) { setEAA(axis, angle); }
  /// The rotation of an Eigen quaternion, normalised.
  explicit KelBasicQtn3D(const Eigen::Quaternion<T>& q)
      : KelBasicQtn3D(q.w(), q.x(), q.y(), q.z()) {}

  /// The same components as an Eigen quaternion.
  Eigen::Quaternion<T> toEigen() const { return Eigen::Quaternion<T>(w_, x_, y_, z_); }
  /// The scalar part.
  /// Constant time; no lock.
  T w() const { return w_; }
  /// The i component.
  /// Constant time; no lock.
  T x() const { return x_; }
  /// The j component.
  /// Constant time; no lock.
  T y() const { return y_; }
  /// The k component.
  /// Constant time; no lock.
  T z() const { return z_; }

  /// Scales back to unit length; the zero quaternion becomes the identity.
  void normalize() {
    const T n = std::sqrt(w_ * w_ + x_ * x_ + y_ * y_ + z_ * z_);
    if (n == T(0)) {
      *this = KelBasicQtn3D();
      return;
    }
    w_ /= n;
    x_ /= n;
    y_ /= n;
    z_ /= n;
  }

  /// The rotation of `b` followed by the rotation of `a` (Hamilton product), not renormalised.
  friend KelBasicQtn3D operator*(const KelBasicQtn3D& a, const KelBasicQtn3D& b) {
    KelBasicQtn3D q(Uninitialized);
    q.w_ = a.w_ * b.w_ - a.x_ * b.x_ - a.y_ * b.y_ - a.z_ * b.z_;
    q.x_ = a.w_ * b.x_ + a.x_ * b.w_ + a.y_ * b.z_ - a.z_ * b.y_;
    q.y_ = a.w_ * b.y_ - a.x_ * b.z_ + a.y_ * b.w_ + a.z_ * b.x_;
    q.z_ = a.w_ * b.z_ + a.x_ * b.y_ - a.y_ * b.x_ + a.z_ * b.w_;
    return q;
  }
  /// `v` turned by the rotation of `q`; `q` is taken to be of unit length.
  friend Vector operator*(const KelBasicQtn3D& q, const Vector& v) {
    const Vector u(q.x_, q.y_, q.z_);
    const Vector t = T(2) * u.cross(v);
    return v + q.w_ * t + u.cross(t);
  }
  /// Makes the quaternion into this * b: the rotation of `b` first, then this one.
  KelBasicQtn3D& operator*=(const KelBasicQtn3D& b) { return *this = *this * b; }
  /// Makes the quaternion into this * b, as *= does.
  void postMultiply(const KelBasicQtn3D& b) { *this = *this * b; }

  /// Inverts in place (the conjugate, the inverse of a unit quaternion) and returns a copy of the
  /// result.
  KelBasicQtn3D invert() {
    x_ = -x_;
    y_ = -y_;
    z_ = -z_;
    return *this;
  }
  /// The conjugate, the inverse rotation of a unit quaternion; this one stays.
  KelBasicQtn3D inverse() const {
    KelBasicQtn3D q(*this);
    return q.invert();
  }

  /// Becomes the rotation by `angle` (radians) about `axis`, which need not be of unit length. A
  /// zero axis (or one with a NaN length) describes no rotation: the result is the identity.
  void setEAA(const Vector& axis, T angle) {
    const T n = KelL2Norm(axis);
    if (!(n > T(0))) {
      *this = KelBasicQtn3D();
      return;
    }
    const T s = std::sin(angle / T(2)) / n;
    w_ = std::cos(angle / T(2));
    x_ = axis.x() * s;
    y_ = axis.y() * s;
    z_ = axis.z() * s;
  }
  /// The rotation as an angle in [0, pi] radians about a unit axis; for no rotation (or one too
  /// small to give an axis), angle 0 about (1, 0, 0). Never NaN for a finite quaternion.
  void getEAA(Vector& axis, T& angle) const {
    const T s = std::sqrt(x_ * x_ + y_ * y_ + z_ * z_);
    if (s <= std::numeric_limits<T>::min()) {
      axis = Vector(T(1), T(0), T(0));
      angle = T(0);
      return;
    }
    // q and -q are the same rotation; take the one with w >= 0 so that the angle is at most pi.
    const T sign = w_ < T(0) ? T(-1) : T(1);
    angle = T(2) * std::atan2(s, std::abs(w_));
    axis = Vector(x_, y_, z_) * (sign / s);
  }

  /// Exact, component by component (q and -q, the same rotation, compare unequal).
  friend bool operator==(const KelBasicQtn3D& a, const KelBasicQtn3D& b) {
    return a.w_ == b.w_ && a.x_ == b.x_ && a.y_ == b.y_ && a.z_ == b.z_;
  }
  /// Not exactly equal, component by component.
  friend bool operator!=(const KelBasicQtn3D& a, const KelBasicQtn3D& b) { return !(a == b); }

  /// True when both describe the same rotation within `tol` per component (q and -q alike); a
  /// NaN component never matches.
  bool isApprox(const KelBasicQtn3D& b, T tol) const {
    const auto near = [tol](T u, T v) { return std::abs(u - v) <= tol; };
    return (near(w_, b.w_) && near(x_, b.x_) && near(y_, b.y_) && near(z_, b.z_)) ||
           (near(w_, -b.w_) && near(x_, -b.x_) && near(y_, -b.y_) && near(z_, -b.z_));
  }

  /// Writes "[w x y z]", the stream's width applied to each component.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelBasicQtn3D& q) {
    const T values[4] = {q.w_, q.x_, q.y_, q.z_};
    KelWriteMathValues(os, values, 4, 4);
    return os;
  }

 private:
  T w_, x_, y_, z_;
};

template <class T>
const KelBasicQtn3D<T> KelBasicQtn3D<T>::Identity{};
