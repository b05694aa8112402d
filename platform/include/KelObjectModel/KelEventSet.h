// The fixed 64-bit event set that notification agents post, subscribers filter and observers
// collect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <type_traits>

/// A set of numbered bits 0 to N-1 (N at most 64) held in one word, with the operations of
/// std::bitset that event handling needs. Unlike std::bitset, no number converts to a set on its
/// own: an event enumerator or an int passed where a set is expected does not compile. Build a
/// set from bit numbers with KelEventMask, or from a raw word with the explicit constructor.
/// A bit number of N or more is ignored by set() and reset() and tests false. No operation
/// throws or allocates.
/// Every operation is constant time and takes no lock.
template <std::size_t N>
class scl_bitset {
  static_assert(N > 0 && N <= 64, "an event set holds at most 64 bits");
  static constexpr std::uint64_t kAll = N == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << N) - 1;

  template <class Raw>
  static constexpr bool isRawWord = std::is_integral_v<Raw>&& std::is_unsigned_v<Raw> &&
                                    sizeof(Raw) == sizeof(std::uint64_t);

 public:
  /// The empty set.
  constexpr scl_bitset() noexcept = default;
  /// The set whose bit i is bit i of `raw`, bits N and up dropped: the inverse of to_ullong().
  /// Only an unsigned 64-bit integer is taken, so that no enumerator or int is ever read as a
  /// raw word.
  template <class Raw, std::enable_if_t<isRawWord<Raw>, int> = 0>
  constexpr explicit scl_bitset(Raw raw) noexcept : word_(raw & kAll) {}

  /// Sets every bit.
  constexpr scl_bitset& set() noexcept {
    word_ = kAll;
    return *this;
  }
  /// Sets bit `bit` to `value`.
  constexpr scl_bitset& set(std::size_t bit, bool value = true) noexcept {
    if (bit < N) word_ = value ? word_ | maskOf(bit) : word_ & ~maskOf(bit);
    return *this;
  }
  /// Clears every bit.
  constexpr scl_bitset& reset() noexcept {
    word_ = 0;
    return *this;
  }
  /// Clears bit `bit`.
  constexpr scl_bitset& reset(std::size_t bit) noexcept { return set(bit, false); }

  /// Whether bit `bit` is set.
  constexpr bool test(std::size_t bit) const noexcept {
    return bit < N && (word_ & maskOf(bit)) != 0;
  }
  /// Whether any bit is set.
  /// Constant time; no lock.
  constexpr bool any() const noexcept { return word_ != 0; }
  /// Whether no bit is set.
  /// Constant time; no lock.
  constexpr bool none() const noexcept { return word_ == 0; }
  /// The number of bits set.
  constexpr std::size_t count() const noexcept {
    std::size_t bits = 0;
    for (std::uint64_t rest = word_; rest != 0; rest &= rest - 1) ++bits;
    return bits;
  }
  /// N, the number of bits the set holds.
  static constexpr std::size_t size() noexcept { return N; }
  /// The bits as a word, bit i at value 2^i.
  /// Constant time; no lock.
  constexpr unsigned long long to_ullong() const noexcept { return word_; }

  /// Keeps only the bits also set in `other`.
  constexpr scl_bitset& operator&=(const scl_bitset& other) noexcept {
    word_ &= other.word_;
    return *this;
  }
  /// Adds the bits set in `other`.
  constexpr scl_bitset& operator|=(const scl_bitset& other) noexcept {
    word_ |= other.word_;
    return *this;
  }
  /// The complement within the N bits.
  constexpr scl_bitset operator~() const noexcept { return fromWord(~word_ & kAll); }

  /// The bits set in both.
  friend constexpr scl_bitset operator&(const scl_bitset& a, const scl_bitset& b) noexcept {
    return fromWord(a.word_ & b.word_);
  }
  /// The bits set in either.
  friend constexpr scl_bitset operator|(const scl_bitset& a, const scl_bitset& b) noexcept {
    return fromWord(a.word_ | b.word_);
  }
  /// The same bits set.
  friend constexpr bool operator==(const scl_bitset& a, const scl_bitset& b) noexcept {
    return a.word_ == b.word_;
  }
  /// Some bit set in one and not in the other.
  friend constexpr bool operator!=(const scl_bitset& a, const scl_bitset& b) noexcept {
    return a.word_ != b.word_;
  }
  /// Writes the numbers of the bits set, e.g. "{3, 11}".
  friend std::ostream& operator<<(std::ostream& out, const scl_bitset& bits) {
    out << '{';
    const char* separator = "";
    for (std::size_t bit = 0; bit < N; ++bit) {
      if (!bits.test(bit)) continue;
      out << separator << bit;
      separator = ", ";
    }
    return out << '}';
  }

 private:
  static constexpr std::uint64_t maskOf(std::size_t bit) noexcept {
    return std::uint64_t{1} << bit;
  }
  static constexpr scl_bitset fromWord(std::uint64_t word) noexcept {
    scl_bitset bits;
    bits.word_ = word;
    return bits;
  }

  std::uint64_t word_ = 0;
};

/// The event set of notification agents: bits 0 to 63.
using KelEventSet = scl_bitset<64>;

/// One bit number for KelEventMask: a number, or an enumerator of any unscoped enumeration.
/// Constant time; no lock.
class KelEventBit {
 public:
  /// Bit number `bit`, taken as given (a number of 64 or more is ignored by KelEventMask).
  constexpr KelEventBit(unsigned bit) noexcept : bit_(bit) {}
  /// The bit numbered by the value of an enumerator of an unscoped enumeration, such as
  /// KelBasicEntity::FullNameChanged; scoped enumerations do not convert.
  template <class Event,
            std::enable_if_t<
                std::is_enum_v<Event> && std::is_convertible_v<Event, unsigned long long>, int> = 0>
  constexpr KelEventBit(Event event) noexcept : bit_(static_cast<unsigned>(event)) {}
  /// The bit number.
  /// Constant time; no lock.
  constexpr unsigned number() const noexcept { return bit_; }

 private:
  unsigned bit_;
};

/// The event set holding the given bits; numbers and the event enumerators of any class mix
/// freely, e.g. KelEventMask({KelBasicEntity3D::BaseLocationChanged,
/// KelBasicEntity::FullNameChanged}) or KelEventMask({3, 4}). A number of 64 or more is ignored.
/// Linear in the bits given; no lock.
constexpr KelEventSet KelEventMask(std::initializer_list<KelEventBit> bits) noexcept {
  KelEventSet mask;
  for (KelEventBit bit : bits) mask.set(bit.number());
  return mask;
}
