// The host's unicode string: made from UTF-8 text and handed out as wide characters.
#pragma once

#include <string>

class MoxUnicodeString {
 public:
  MoxUnicodeString() = default;
  // Null gives the empty string; malformed UTF-8 becomes U+FFFD.
  explicit MoxUnicodeString(const char* utf8);

  // The number of wide characters.
  int GetLengthInChar() const;
  // Writes at most capacity-1 characters and a terminating zero, never past `capacity`; a null
  // buffer or a capacity below 1 writes nothing.
  void ConvertToWChar(wchar_t* buffer, int capacity) const;

 private:
  std::wstring text_;
};
