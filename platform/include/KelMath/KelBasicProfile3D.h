// A motion profile: a transform followed by four motion vectors, copied whole. Where a profile
// stands for a location, its transform is the location and the vectors are zero.
#pragma once

#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelMath3D.h"

/// A transform and four motion vectors (see VectorIndex). Plain data; only the vector accessors
/// check their index (and throw).
/// Every operation is constant time and takes no lock.
template <class T>
class KelBasicProfile3D : public KelMath3D {
 public:
  /// The type of the four vectors.
  using Vector = KelBasicVector3D<T>;
  /// The type of the transform.
  using Xform = KelBasicXform3D<T>;
  /// The meaning of the four vectors, by index. The underlying type is fixed, so any int converts
  /// to it without undefined behaviour; getVector and setVector check the range.
  enum VectorIndex : int {
    /// The linear velocity.
    LinearVelocity = 0,
    /// The angular velocity.
    AngularVelocity = 1,
    /// The linear acceleration.
    LinearAcceleration = 2,
    /// The angular acceleration.
    AngularAcceleration = 3
  };
  /// The number of vectors.
  static constexpr int VectorCount = 4;

  /// The identity transform and four zero vectors.
  constexpr KelBasicProfile3D() = default;
  /// The transform with four zero vectors.
  explicit KelBasicProfile3D(const Xform& xform) : xform_(xform) {}

  /// The transform.
  /// Constant time; no lock.
  const Xform& getXform() const { return xform_; }
  /// The transform, to change in place.
  /// Constant time; no lock.
  Xform& getXform() { return xform_; }
  /// Replaces the transform; the vectors stay.
  /// Constant time; no lock.
  void setXform(const Xform& xform) { xform_ = xform; }

  /// The vector at index i (a VectorIndex).
  /// @throws KelEInvalidArgument for an index outside 0 to 3.
  const Vector& getVector(int i) const {
    checkIndex(i);
    return vectors_[i];
  }
  /// The vector at index i (a VectorIndex), to change in place.
  /// @throws KelEInvalidArgument for an index outside 0 to 3.
  Vector& getVector(int i) {
    checkIndex(i);
    return vectors_[i];
  }
  /// Replaces the vector at index i (a VectorIndex).
  /// @throws KelEInvalidArgument for an index outside 0 to 3; nothing changes.
  void setVector(int i, const Vector& v) { getVector(i) = v; }
  /// Sets the four vectors to zero; the transform stays.
  void zeroVectors() {
    for (Vector& v : vectors_) v = Vector();
  }

  /// Exact: the transform and the four vectors.
  friend bool operator==(const KelBasicProfile3D& a, const KelBasicProfile3D& b) {
    for (int i = 0; i < VectorCount; ++i) {
      if (a.vectors_[i] != b.vectors_[i]) return false;
    }
    return a.xform_ == b.xform_;
  }
  /// Not exactly equal.
  friend bool operator!=(const KelBasicProfile3D& a, const KelBasicProfile3D& b) {
    return !(a == b);
  }

 private:
  static void checkIndex(int i) {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(VectorCount)) {
      throwBadIndex("KelBasicProfile3D", i, VectorCount);
    }
  }

  Xform xform_;
  Vector vectors_[VectorCount];
};
