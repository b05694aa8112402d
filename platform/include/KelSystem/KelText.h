// Conversion between the wide strings the library keeps (names, messages) and UTF-8 text, the
// form exceptions and the host hand over. Bad input never fails: it becomes U+FFFD.
#pragma once

#include <string>

#include "KelSystem/KelExport.h"

/// The UTF-8 form of `text`. Each wide character is encoded (a surrogate pair as one code point
/// where wchar_t is 16 bits wide); a value that is no Unicode scalar (a lone surrogate, a value
/// beyond U+10FFFF) is written as U+FFFD. A NUL stays a NUL byte.
/// Linear in the text; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT std::string KelToUtf8(const std::wstring& text);

/// The wide form of UTF-8 `text`. Each malformed or truncated sequence (an overlong form, an
/// encoded surrogate, a value beyond U+10FFFF, a stray byte) becomes one U+FFFD, and decoding
/// goes on after its longest valid beginning (at least one byte); no byte past the end is read.
/// Linear in the text; no lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT std::wstring KelFromUtf8(const std::string& text);
