// Fresh random identifiers and their text form.
#include "KelSystem/KelUUID.h"

#include <random>

#include "KelSystem/KelException.h"

void KelThrowInvalidUUIDText() {
  throw KelERuntimeError(KelMessage(L"Invalid UUID text", "KelSystem/KelUUID"));
}

namespace {

// xoshiro256**: 32 bytes of state per thread, so fresh values need no lock and the library's
// thread-local block stays small enough to be loaded at run time. Zero-initialised state is
// trivially destructible: a thread that made identifiers leaves nothing to tear down.
struct Engine {
  std::uint64_t state[4];
  bool seeded;

  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  void seed() {
    std::random_device device;
    for (std::uint64_t& word : state) {
      word = (std::uint64_t{device()} << 32) | device();
    }
    // From the all-zero state the generator would give zeros for ever.
    if ((state[0] | state[1] | state[2] | state[3]) == 0) state[0] = 1;
    seeded = true;
  }

  std::uint64_t operator()() {
    if (!seeded) seed();
    const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
    const std::uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = rotl(state[3], 45);
    return result;
  }
};

thread_local Engine engine{};

}  // namespace

KelUUID::KelUUID() : bytes_{} {
  for (std::size_t i = 0; i < kSize; i += 8) {
    std::uint64_t bits = engine();
    for (std::size_t k = 0; k < 8; ++k, bits >>= 8) bytes_[i + k] = static_cast<std::uint8_t>(bits);
  }
  bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
  bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string KelUUID::toString() const {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < kSize; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes_[i] >> 4];
    text += kDigits[bytes_[i] & 0x0F];
  }
  return text;
}
