// Conversions between the math library's values and the host's: transforms to and from the
// host transformation, and narrow (UTF-8) text to and from wide strings.
#pragma once

#include <string>

#include "KelMath/KelBasicXform3D.h"
#include "Mox/MoxMath.h"

// Element by element, without renormalising: the round trip is exact.
void KelAssign(KelBasicXform3D<double>& out, const MoxMathTransformation& in);
void KelAssign(MoxMathTransformation& out, const KelBasicXform3D<double>& in);

// Decodes UTF-8; each malformed or truncated sequence becomes U+FFFD and nothing past the end is
// read. A null pointer gives the empty string.
void KelAssign(std::wstring& out, const char* in);
void KelAssign(std::wstring& out, const std::string& in);
// Encodes UTF-8; a wide character that is no Unicode scalar value becomes U+FFFD.
void KelAssign(std::string& out, const std::wstring& in);
