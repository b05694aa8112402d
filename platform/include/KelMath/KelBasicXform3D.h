// A rigid transform (a rotation and a position): the location of a 3D entity. Composition is the
// hot path of location propagation, so the rotation is kept as a plain row-major 3x3 matrix and
// the product is inline, allocation-free and never renormalises.
#pragma once

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <ostream>
#include <type_traits>

#include "KelMath/KelBasicQtn3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelMath3D.h"
#include "KelMath/KelMathText.h"

/// A rigid transform: a 3x3 rotation R and a position p, acting on a point v as R v + p. Plain
/// data of twelve numbers; only move, translate and rotate check their arguments (and throw), the
/// rest neither allocates nor throws.
/// Every operation is constant time and takes no lock.
template <class T>
class KelBasicXform3D : public KelMath3D {
 public:
  /// The element type.
  using Scalar = T;
  /// The vector type of positions and axes.
  using Vector = KelBasicVector3D<T>;
  /// The quaternion type of rotations.
  using Qtn = KelBasicQtn3D<T>;
  /// The rotation as an Eigen matrix (column-major, as Eigen keeps it).
  using Matrix = Eigen::Matrix<T, 3, 3>;
  /// No rotation, position zero.
  static const KelBasicXform3D Identity;

  /// The identity.
  constexpr KelBasicXform3D()
      : r_{{T(1), T(0), T(0)}, {T(0), T(1), T(0)}, {T(0), T(0), T(1)}}, p_{T(0), T(0), T(0)} {}
  /// Leaves every element unset: write them before reading.
  explicit KelBasicXform3D(UninitializedType) {}
  /// The rotation of `q` (normalised first) at `position`.
  KelBasicXform3D(const Qtn& q, const Vector& position) {
    setQtn(q);
    setPosition(position);
  }
  /// A pure translation.
  explicit KelBasicXform3D(const Vector& position) : KelBasicXform3D() { setPosition(position); }
  /// The rotation is taken as given: pass an orthonormal matrix (or call normalize()).
  KelBasicXform3D(const Matrix& rotation, const Vector& position) {
    setRotation(rotation);
    setPosition(position);
  }

  /// a * b: b expressed in a's frame, then placed by a (a child's base location is its parent's
  /// base location times its relative location).
  friend KelBasicXform3D operator*(const KelBasicXform3D& a, const KelBasicXform3D& b) {
    KelBasicXform3D c(Uninitialized);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        c.r_[i][j] = a.r_[i][0] * b.r_[0][j] + a.r_[i][1] * b.r_[1][j] + a.r_[i][2] * b.r_[2][j];
      }
      c.p_[i] = a.r_[i][0] * b.p_[0] + a.r_[i][1] * b.p_[1] + a.r_[i][2] * b.p_[2] + a.p_[i];
    }
    return c;
  }
  /// Applies the transform to a point: rotation times v, plus the position.
  friend Vector operator*(const KelBasicXform3D& a, const Vector& v) {
    const T x = v.x(), y = v.y(), z = v.z();
    return Vector(a.r_[0][0] * x + a.r_[0][1] * y + a.r_[0][2] * z + a.p_[0],
                  a.r_[1][0] * x + a.r_[1][1] * y + a.r_[1][2] * z + a.p_[1],
                  a.r_[2][0] * x + a.r_[2][1] * y + a.r_[2][2] * z + a.p_[2]);
  }
  /// a *= b makes a into a * b; b may be a itself.
  KelBasicXform3D& operator*=(const KelBasicXform3D& b) { return *this = *this * b; }
  /// a /= b makes a into a times the inverse of b; b may be a itself.
  KelBasicXform3D& operator/=(const KelBasicXform3D& b) { return *this = *this * b.inverse(); }
  /// Makes the transform into this * b.
  void postMultiply(const KelBasicXform3D& b) { *this = *this * b; }
  /// Makes the transform into b * this.
  void preMultiply(const KelBasicXform3D& b) { *this = b * *this; }

  /// The inverse of a rigid transform: the transposed rotation and the position turned back.
  /// Precondition: the rotation is orthonormal.
  KelBasicXform3D inverse() const {
    KelBasicXform3D t(Uninitialized);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) t.r_[i][j] = r_[j][i];
    }
    for (int i = 0; i < 3; ++i) {
      t.p_[i] = -(t.r_[i][0] * p_[0] + t.r_[i][1] * p_[1] + t.r_[i][2] * p_[2]);
    }
    return t;
  }
  /// Inverts in place (see inverse()) and returns the transform.
  KelBasicXform3D& invert() { return *this = inverse(); }

  /// Replaces the rotation by the nearest rotation matrix (orthonormal, determinant +1), undoing
  /// the drift of long products. A rotation with a non-finite element is left as it is.
  void normalize() {
    Matrix m = getRotation();
    if (!m.allFinite()) return;
    // The usual case is a rotation with rounding drift: a few Newton-Schulz steps
    // R := R (3I - R^T R) / 2 reach the nearest rotation at a fraction of the cost of an SVD.
    // A matrix far from orthonormal takes the SVD below.
    const Matrix identity = Matrix::Identity();
    for (int step = 0; step < 4; ++step) {
      const Matrix error = m.transpose() * m - identity;
      const T size = error.norm();
      if (!(size < T(0.1))) break;
      if (size < T(8) * std::numeric_limits<T>::epsilon()) {
        if (m.determinant() > T(0)) {
          setRotation(m);
          return;
        }
        break;
      }
      m = m * (T(1.5) * identity - T(0.5) * (m.transpose() * m));
    }
    m = getRotation();
    const Eigen::JacobiSVD<Matrix> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Matrix u = svd.matrixU();
    const Matrix& v = svd.matrixV();
    // Singular values come largest first: flipping the last column turns a reflection into the
    // nearest proper rotation.
    if ((u * v.transpose()).determinant() < T(0)) u.col(2) = -u.col(2);
    setRotation(u * v.transpose());
  }

  /// The position (the translation part).
  Vector getPosition() const { return Vector(p_[0], p_[1], p_[2]); }
  /// Sets the position; the rotation stays.
  void setPosition(const Vector& p) { setPosition(p.x(), p.y(), p.z()); }
  /// Sets the position from its components; the rotation stays.
  void setPosition(T x, T y, T z) {
    p_[0] = x;
    p_[1] = y;
    p_[2] = z;
  }

  /// The rotation as a unit quaternion. Precondition: the rotation is orthonormal.
  Qtn getQtn() const {
    const Eigen::Map<const Eigen::Matrix<T, 3, 3, Eigen::RowMajor>> rotation(&r_[0][0]);
    const Eigen::Quaternion<T> q(rotation);
    return Qtn(q.w(), q.x(), q.y(), q.z());
  }
  /// Sets the rotation of the quaternion (normalised first; the zero quaternion gives no
  /// rotation); the position stays.
  void setQtn(const Qtn& q) {
    const T n2 = q.w() * q.w() + q.x() * q.x() + q.y() * q.y() + q.z() * q.z();
    const T s = n2 > T(0) ? T(2) / n2 : T(0);
    const T xx = s * q.x() * q.x(), yy = s * q.y() * q.y(), zz = s * q.z() * q.z();
    const T xy = s * q.x() * q.y(), xz = s * q.x() * q.z(), yz = s * q.y() * q.z();
    const T wx = s * q.w() * q.x(), wy = s * q.w() * q.y(), wz = s * q.w() * q.z();
    r_[0][0] = T(1) - (yy + zz);
    r_[0][1] = xy - wz;
    r_[0][2] = xz + wy;
    r_[1][0] = xy + wz;
    r_[1][1] = T(1) - (xx + zz);
    r_[1][2] = yz - wx;
    r_[2][0] = xz - wy;
    r_[2][1] = yz + wx;
    r_[2][2] = T(1) - (xx + yy);
  }

  /// The rotation matrix.
  Matrix getRotation() const {
    Matrix m;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m(i, j) = r_[i][j];
    }
    return m;
  }
  /// Sets the rotation matrix as given (see normalize()); the position stays.
  void setRotation(const Matrix& m) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) r_[i][j] = m(i, j);
    }
  }

  /// Roll, pitch and yaw in radians with R = Rz(yaw) * Ry(pitch) * Rx(roll): roll about x, then
  /// pitch about y, then yaw about z, all in the fixed axes. Roll and yaw lie in [-pi, pi], pitch
  /// in [-pi/2, pi/2]; at pitch +-pi/2 (gimbal lock) roll is 0 and yaw carries the whole turn.
  void getRPY(T& roll, T& pitch, T& yaw) const {
    const T cosPitch = std::hypot(r_[0][0], r_[1][0]);
    pitch = std::atan2(-r_[2][0], cosPitch);
    if (cosPitch > T(64) * std::numeric_limits<T>::epsilon()) {
      roll = std::atan2(r_[2][1], r_[2][2]);
      yaw = std::atan2(r_[1][0], r_[0][0]);
    } else {
      roll = T(0);
      yaw = std::atan2(-r_[0][1], r_[1][1]);
    }
  }
  /// Sets the rotation from roll, pitch and yaw (the convention of getRPY); the position stays.
  void setRPY(T roll, T pitch, T yaw) {
    const T cr = std::cos(roll), sr = std::sin(roll);
    const T cp = std::cos(pitch), sp = std::sin(pitch);
    const T cy = std::cos(yaw), sy = std::sin(yaw);
    r_[0][0] = cy * cp;
    r_[0][1] = cy * sp * sr - sy * cr;
    r_[0][2] = cy * sp * cr + sy * sr;
    r_[1][0] = sy * cp;
    r_[1][1] = sy * sp * sr + cy * cr;
    r_[1][2] = sy * sp * cr - cy * sr;
    r_[2][0] = -sp;
    r_[2][1] = cp * sr;
    r_[2][2] = cp * cr;
  }

  /// Changes the transform by `delta`: LocalFrame gives T * delta, WorldFrame delta * T.
  /// Rotations in WorldFrame turn the position about the world origin too.
  /// @throws KelEInvalidArgument for a frame other than WorldFrame and LocalFrame; the transform
  /// is left unchanged.
  KelBasicXform3D& move(const KelBasicXform3D& delta, ReferenceFrame frame) {
    checkFrame(frame);
    *this = frame == LocalFrame ? *this * delta : delta * *this;
    return *this;
  }
  /// Moves by the pure translation `delta` (see move).
  /// @throws KelEInvalidArgument for an invalid frame; the transform is left unchanged.
  KelBasicXform3D& translate(const Vector& delta, ReferenceFrame frame) {
    return move(KelBasicXform3D(delta), frame);
  }
  /// Moves by the rotation of `angle` radians about a coordinate axis (see move); the rotation
  /// about axis k turns axis k+1 towards axis k+2.
  /// @throws KelEInvalidArgument for an axis other than XAxis, YAxis and ZAxis or an invalid
  /// frame; the transform is left unchanged.
  KelBasicXform3D& rotate(AxisType axis, T angle, ReferenceFrame frame) {
    return move(axisRotation(axis, angle), frame);
  }
  /// Moves by the rotation of `angle` radians about `axis`, which need not be of unit length (see
  /// move). A zero axis is no rotation.
  /// @throws KelEInvalidArgument for an invalid frame; the transform is left unchanged.
  KelBasicXform3D& rotate(const Vector& axis, T angle, ReferenceFrame frame) {
    return move(KelBasicXform3D(Qtn(axis, angle), Vector::Zero), frame);
  }

  /// Exact, element by element.
  friend bool operator==(const KelBasicXform3D& a, const KelBasicXform3D& b) {
    for (int i = 0; i < 3; ++i) {
      if (a.p_[i] != b.p_[i]) return false;
      for (int j = 0; j < 3; ++j) {
        if (a.r_[i][j] != b.r_[i][j]) return false;
      }
    }
    return true;
  }
  /// Not exactly equal.
  friend bool operator!=(const KelBasicXform3D& a, const KelBasicXform3D& b) { return !(a == b); }

  /// True when no rotation element and no position component differs by more than tol (a NaN
  /// element never matches).
  bool isApprox(const KelBasicXform3D& b, T tol) const {
    for (int i = 0; i < 3; ++i) {
      if (!(std::abs(p_[i] - b.p_[i]) <= tol)) return false;
      for (int j = 0; j < 3; ++j) {
        if (!(std::abs(r_[i][j] - b.r_[i][j]) <= tol)) return false;
      }
    }
    return true;
  }

  /// Writes the 3x4 matrix [R | p] by rows: "[r00 r01 r02 px; r10 r11 r12 py; r20 r21 r22 pz]",
  /// the stream's width applied to each number.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelBasicXform3D& t) {
    T values[12];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) values[4 * i + j] = t.r_[i][j];
      values[4 * i + 3] = t.p_[i];
    }
    KelWriteMathValues(os, values, 12, 4);
    return os;
  }

 private:
  static void checkFrame(ReferenceFrame frame) {
    if (frame != WorldFrame && frame != LocalFrame) throwBadEnum("ReferenceFrame", frame, 1);
  }

  // The rotation by `angle` about a coordinate axis k: it turns axis k+1 towards axis k+2.
  static KelBasicXform3D axisRotation(AxisType axis, T angle) {
    if (axis < XAxis || axis > ZAxis) throwBadEnum("AxisType", axis, ZAxis);
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const T c = std::cos(angle), s = std::sin(angle);
    KelBasicXform3D t;
    t.r_[i][i] = c;
    t.r_[i][j] = -s;
    t.r_[j][i] = s;
    t.r_[j][j] = c;
    return t;
  }

  T r_[3][3];  // rotation, row-major
  T p_[3];     // position
};

template <class T>
const KelBasicXform3D<T> KelBasicXform3D<T>::Identity{};

static_assert(std::is_trivially_copyable<KelBasicXform3D<double>>::value &&
                  sizeof(KelBasicXform3D<double>) == 12 * sizeof(double),
              "the transform is plain data: copied with memcpy, no hidden members");
