// A motion profile: a transform followed by four motion vectors, copied whole. Where a profile
// stands for a location, its transform is the location and the vectors are zero.
#pragma once

#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelMath3D.h"

template <class T>
class KelBasicProfile3D : public KelMath3D {
 public:
  using Vector = KelBasicVector3D<T>;
  using Xform = KelBasicXform3D<T>;
  // The meaning of the four vectors, by index.
  enum VectorIndex {
    LinearVelocity = 0,
    AngularVelocity = 1,
    LinearAcceleration = 2,
    AngularAcceleration = 3
  };
  static constexpr int VectorCount = 4;

  // The identity transform and four zero vectors.
  constexpr KelBasicProfile3D() = default;
  // The transform with four zero vectors.
  explicit KelBasicProfile3D(const Xform& xform) : xform_(xform) {}

  const Xform& getXform() const { return xform_; }
  Xform& getXform() { return xform_; }
  void setXform(const Xform& xform) { xform_ = xform; }

  // Throws std::out_of_range for an index outside 0 to 3.
  const Vector& getVector(int i) const {
    checkIndex(i);
    return vectors_[i];
  }
  Vector& getVector(int i) {
    checkIndex(i);
    return vectors_[i];
  }
  void setVector(int i, const Vector& v) { getVector(i) = v; }
  void zeroVectors() {
    for (Vector& v : vectors_) v = Vector();
  }

  // Exact: the transform and the four vectors.
  friend bool operator==(const KelBasicProfile3D& a, const KelBasicProfile3D& b) {
    for (int i = 0; i < VectorCount; ++i) {
      if (a.vectors_[i] != b.vectors_[i]) return false;
    }
    return a.xform_ == b.xform_;
  }
  friend bool operator!=(const KelBasicProfile3D& a, const KelBasicProfile3D& b) {
    return !(a == b);
  }

 private:
  static void checkIndex(int i) {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(VectorCount)) {
      throwBadIndex("KelBasicProfile3D", i);
    }
  }

  Xform xform_;
  Vector vectors_[VectorCount];
};
