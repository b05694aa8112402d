// Conversion between the wide strings the library keeps (names, messages) and UTF-8 text, the
// form exceptions and the host hand over. Bad input never fails: it becomes U+FFFD.
#pragma once

#include <string>

// Encodes each wide character; a value that is no Unicode scalar (a lone surrogate, a value
// beyond U+10FFFF) is written as U+FFFD.
std::string KelToUtf8(const std::wstring& text);

// Decodes UTF-8; each malformed or truncated sequence becomes one U+FFFD, and no byte past the
// end of the string is read.
std::wstring KelFromUtf8(const std::string& text);
