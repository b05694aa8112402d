// The host's unicode string: made from UTF-8 text and handed out as wide characters.
#pragma once

#include <string>

#include "KelSystem/KelExport.h"

/// A wide-character string made from UTF-8 text. A plain value; it takes no lock. Making and
/// converting one are linear in the text; its length is constant time.
class KEL_EXPORT MoxUnicodeString {
 public:
  /// The empty string.
  MoxUnicodeString() = default;
  /// Decodes `utf8` as KelFromUtf8 does (malformed sequences become U+FFFD); null gives the
  /// empty string.
  /// @throws std::bad_alloc when memory runs out.
  explicit MoxUnicodeString(const char* utf8);

  /// The number of wide characters (a character beyond U+FFFF counts two where wchar_t is 16
  /// bits wide).
  int GetLengthInChar() const;
  /// Writes at most capacity-1 characters and a terminating zero, never past `capacity`; a null
  /// buffer or a capacity below 1 writes nothing.
  void ConvertToWChar(wchar_t* buffer, int capacity) const;

 private:
  std::wstring text_;
};
