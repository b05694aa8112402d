// Three angles (radians), as held by symbols. Zero when default-constructed; angles by index 0
// to 2, checked.
#pragma once

#include <ostream>

#include "KelMath/KelMath3D.h"
#include "KelMath/KelMathText.h"

/// Three angles a0, a1, a2 in radians, stored as given; the library gives them no convention.
/// Only the index operator checks its argument (and throws).
/// Every operation is constant time and takes no lock.
template <class T>
class KelBasicEuler3D : public KelMath3D {
 public:
  /// Three zero angles.
  constexpr KelBasicEuler3D() : a_{T(0), T(0), T(0)} {}
  /// The angles a0, a1, a2.
  constexpr KelBasicEuler3D(T a0, T a1, T a2) : a_{a0, a1, a2} {}

  /// The angle at index 0, 1 or 2.
  /// @throws KelEInvalidArgument for an index outside 0 to 2.
  T& operator[](int i) {
    checkIndex(i);
    return a_[i];
  }
  /// The angle at index 0, 1 or 2.
  /// @throws KelEInvalidArgument for an index outside 0 to 2.
  const T& operator[](int i) const {
    checkIndex(i);
    return a_[i];
  }

  /// Exact, angle by angle.
  friend bool operator==(const KelBasicEuler3D& a, const KelBasicEuler3D& b) {
    return a.a_[0] == b.a_[0] && a.a_[1] == b.a_[1] && a.a_[2] == b.a_[2];
  }
  /// Not exactly equal.
  friend bool operator!=(const KelBasicEuler3D& a, const KelBasicEuler3D& b) { return !(a == b); }

  /// Writes "[a0 a1 a2]", the stream's width applied to each angle.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelBasicEuler3D& e) {
    KelWriteMathValues(os, e.a_, 3, 3);
    return os;
  }

 private:
  static void checkIndex(int i) {
    if (static_cast<unsigned>(i) > 2u) throwBadIndex("KelBasicEuler3D", i, 3);
  }

  T a_[3];
};
