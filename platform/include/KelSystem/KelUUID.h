// 128-bit identifiers: class identifiers parsed from their 36-character text (at compile time when
// the text is a constant) and fresh random values that give each entity its own identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KelSystem/KelExport.h"

/// Throws KelERuntimeError "Invalid UUID text". Kept out of line so the parser stays constexpr.
/// Takes no lock.
[[noreturn]] KEL_EXPORT void KelThrowInvalidUUIDText();

/// A 128-bit identifier, held as 16 bytes in text order. A plain value: copied, compared and
/// hashed freely from any thread. Every operation is constant time (16 bytes) and takes no lock.
class KEL_EXPORT KelUUID {
 public:
  /// The number of bytes.
  static constexpr std::size_t kSize = 16;
  /// The length of the text form, dashes included.
  static constexpr std::size_t kTextLength = 36;

  /// A fresh random version-4 (RFC 4122 variant) value from a generator of the calling thread,
  /// seeded from the system's entropy source on the thread's first call; takes no lock.
  /// @throws std::system_error when that seeding finds no entropy source.
  KelUUID();

  /// Parses the 8-4-4-4-12 hexadecimal form, in either case; at compile time for a constant
  /// text.
  /// @throws KelERuntimeError "Invalid UUID text" for anything else: null, a wrong length, a
  ///   bad digit, a misplaced dash.
  constexpr explicit KelUUID(const char* text) : bytes_{} {
    if (text == nullptr) KelThrowInvalidUUIDText();
    std::size_t byte = 0;
    for (std::size_t i = 0; i < kTextLength; ++i) {
      const char c = text[i];
      if (c == '\0') KelThrowInvalidUUIDText();
      if (IsDashPosition(i)) {
        if (c != '-') KelThrowInvalidUUIDText();
        continue;
      }
      const int digit = HexDigit(c);
      if (digit < 0) KelThrowInvalidUUIDText();
      bytes_[byte / 2] =
          static_cast<std::uint8_t>(bytes_[byte / 2] | (byte % 2 == 0 ? digit << 4 : digit));
      ++byte;
    }
    if (text[kTextLength] != '\0') KelThrowInvalidUUIDText();
  }

  /// The all-zero value.
  static constexpr KelUUID Nil() { return KelUUID(NilTag{}); }

  /// The 8-4-4-4-12 text form in lower case, 36 characters.
  /// @throws std::bad_alloc when memory runs out.
  std::string toString() const;

  /// Whether every byte is zero.
  constexpr bool isNil() const {
    for (std::uint8_t b : bytes_) {
      if (b != 0) return false;
    }
    return true;
  }
  /// The byte at `index` (below kSize), in text order.
  constexpr std::uint8_t byte(std::size_t index) const { return bytes_[index]; }

  /// Whether all 16 bytes are equal.
  constexpr bool operator==(const KelUUID& other) const {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (bytes_[i] != other.bytes_[i]) return false;
    }
    return true;
  }
  /// Whether any byte differs.
  constexpr bool operator!=(const KelUUID& other) const { return !(*this == other); }
  /// Lexicographic on the 16 bytes, so values order as their texts do.
  constexpr bool operator<(const KelUUID& other) const {
    for (std::size_t i = 0; i < kSize; ++i) {
      if (bytes_[i] != other.bytes_[i]) return bytes_[i] < other.bytes_[i];
    }
    return false;
  }

 private:
  struct NilTag {};
  constexpr explicit KelUUID(NilTag) : bytes_{} {}

  static constexpr bool IsDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
  }
  static constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::uint8_t bytes_[kSize];
};

namespace std {
/// Hashes the 16 bytes, so identifiers can key unordered containers.
template <>
struct hash<KelUUID> {
  /// The hash of `uuid`.
  /// Constant time; no lock.
  size_t operator()(const KelUUID& uuid) const noexcept {
    size_t h = 0;
    for (size_t i = 0; i < KelUUID::kSize; ++i) h = h * 131 + uuid.byte(i);
    return h;
  }
};
}  // namespace std
