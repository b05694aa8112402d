// Text form shared by the math types: rows of numbers in brackets, "[a b c; d e f]". The width
// set on the stream (std::setw) applies to every number, not only to the first one.
#pragma once

#include <ios>
#include <ostream>

/// Writes `count` values as "[a b c; d e f]", a semicolon after every `rowLength` values; the
/// width set on the stream applies to each value, and none is left set afterwards.
template <class CharT, class Traits, class T>
void KelWriteMathValues(std::basic_ostream<CharT, Traits>& os, const T* values, int count,
                        int rowLength) {
  const std::streamsize width = os.width(0);
  os.put(os.widen('['));
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (i % rowLength == 0) os.put(os.widen(';'));
      os.put(os.widen(' '));
    }
    os.width(width);
    os << values[i];
  }
  os.put(os.widen(']'));
}
