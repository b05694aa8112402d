// Conversions between the math library's values and the host's: transforms to and from the
// host transformation, and narrow (UTF-8) text to and from wide strings.
#pragma once

#include <string>

#include "KelMath/KelBasicXform3D.h"
#include "KelSystem/KelExport.h"
#include "Mox/MoxMath.h"

/// Copies the host transformation into `out`, element by element, without renormalising: the
/// round trip with the other overload is exact. Never throws.
/// Constant time; no lock.
KEL_EXPORT void KelAssign(KelBasicXform3D<double>& out, const MoxMathTransformation& in);
/// Copies the transform into the host transformation `out`, element by element, without
/// renormalising. Never throws.
/// Constant time; no lock.
KEL_EXPORT void KelAssign(MoxMathTransformation& out, const KelBasicXform3D<double>& in);

/// Replaces `out` by the UTF-8 text `in` decoded; each malformed or truncated sequence becomes
/// U+FFFD and nothing past the terminating NUL is read. A null pointer gives the empty string.
/// Linear in the text; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void KelAssign(std::wstring& out, const char* in);
/// Replaces `out` by the UTF-8 text `in` decoded, as the overload for a C string does; an
/// embedded NUL is decoded as a character.
/// Linear in the text; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void KelAssign(std::wstring& out, const std::string& in);
/// Replaces `out` by `in` encoded in UTF-8; a wide character that is no Unicode scalar value
/// becomes U+FFFD.
/// Linear in the text; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void KelAssign(std::string& out, const std::wstring& in);
