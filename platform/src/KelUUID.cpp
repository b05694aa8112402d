// Fresh random identifiers and their text form.
#include "KelSystem/KelUUID.h"

#include <random>

#include "KelSystem/KelException.h"

void KelThrowInvalidUUIDText() {
  throw KelERuntimeError(KelMessage(L"Invalid UUID text", "KelSystem/KelUUID"));
}

namespace {

// One engine per thread, so fresh values need no lock.
std::mt19937_64& Engine() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}

}  // namespace

KelUUID::KelUUID() : bytes_{} {
  std::mt19937_64& engine = Engine();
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
