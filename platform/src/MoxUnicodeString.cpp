// The host's unicode string.
#include "Mox/MoxUnicodeString.h"

#include <algorithm>

#include "KelSystem/KelText.h"

// Keeps text as wide characters converted from UTF-8, null giving an empty string, and copies it
// into buffers the caller supplies.
MoxUnicodeString::MoxUnicodeString(const char* utf8)
    : text_(utf8 != nullptr ? KelFromUtf8(utf8) : std::wstring()) {}

int MoxUnicodeString::GetLengthInChar() const {
  return static_cast<int>(text_.size());
}

void MoxUnicodeString::ConvertToWChar(wchar_t* buffer, int capacity) const {
  if (buffer == nullptr || capacity < 1) return;
  // One place is kept for the terminator: with capacity 4, a text of 6 is cut to 3 characters.
  const std::size_t count = std::min(text_.size(), static_cast<std::size_t>(capacity - 1));
  std::copy_n(text_.data(), count, buffer);
  buffer[count] = L'\0';
}
