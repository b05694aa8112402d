// Conversions between the math library's values and the host's.
#include "KelMath/KelAssign.h"

#include "KelSystem/KelText.h"

// Copies values in both directions between the host's plain transformation and the math library's,
// and between UTF-8 and wide text. The target is the first argument, and matrix elements keep
// their (i, j) indices, so nothing is transposed on the way.
void KelAssign(KelBasicXform3D<double>& out, const MoxMathTransformation& in) {
  KelBasicXform3D<double>::Matrix rotation;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rotation(i, j) = in.rotation.m[i][j];
  }
  out.setRotation(rotation);
  out.setPosition(in.translation.x, in.translation.y, in.translation.z);
}

void KelAssign(MoxMathTransformation& out, const KelBasicXform3D<double>& in) {
  const KelBasicXform3D<double>::Matrix rotation = in.getRotation();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.rotation.m[i][j] = rotation(i, j);
  }
  const KelBasicVector3D<double> position = in.getPosition();
  out.translation = MoxMathPoint{position.x(), position.y(), position.z()};
}

void KelAssign(std::wstring& out, const char* in) {
  // A null pointer gives the empty string and never reaches KelFromUtf8.
  if (in == nullptr) {
    out.clear();
    return;
  }
  out = KelFromUtf8(in);
}

void KelAssign(std::wstring& out, const std::string& in) {
  out = KelFromUtf8(in);
}

void KelAssign(std::string& out, const std::wstring& in) {
  out = KelToUtf8(in);
}
