// Three angles (radians), as held by symbols. Zero when default-constructed; angles by index 0
// to 2, checked.
#pragma once

#include <ostream>

#include "KelMath/KelMath3D.h"
#include "KelMath/KelMathText.h"

template <class T>
class KelBasicEuler3D : public KelMath3D {
 public:
  constexpr KelBasicEuler3D() : a_{T(0), T(0), T(0)} {}
  constexpr KelBasicEuler3D(T a0, T a1, T a2) : a_{a0, a1, a2} {}

  // Throws std::out_of_range for an index outside 0 to 2.
  T& operator[](int i) {
    checkIndex(i);
    return a_[i];
  }
  const T& operator[](int i) const {
    checkIndex(i);
    return a_[i];
  }

  friend bool operator==(const KelBasicEuler3D& a, const KelBasicEuler3D& b) {
    return a.a_[0] == b.a_[0] && a.a_[1] == b.a_[1] && a.a_[2] == b.a_[2];
  }
  friend bool operator!=(const KelBasicEuler3D& a, const KelBasicEuler3D& b) { return !(a == b); }

  // "[a0 a1 a2]", the stream's width applied to each angle.
  template <class CharT, class Traits>
  friend std::basic_ostream<CharT, Traits>& operator<<(std::basic_ostream<CharT, Traits>& os,
                                                       const KelBasicEuler3D& e) {
    KelWriteMathValues(os, e.a_, 3, 3);
    return os;
  }

 private:
  static void checkIndex(int i) {
    if (static_cast<unsigned>(i) > 2u) throwBadIndex("KelBasicEuler3D", i);
  }

  T a_[3];
};
