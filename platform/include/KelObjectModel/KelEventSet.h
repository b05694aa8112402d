// The fixed 64-bit event set that notification agents post, subscribers filter and observers
// collect.
#pragma once

#include <bitset>
#include <cstddef>

template <std::size_t N>
using scl_bitset = std::bitset<N>;

using KelEventSet = scl_bitset<64>;

// An event set holding the given bits, e.g. KelEventMask({22}).
inline KelEventSet KelEventMask(std::initializer_list<unsigned> bits) {
  KelEventSet mask;
  for (unsigned bit : bits) mask.set(bit);
  return mask;
}
