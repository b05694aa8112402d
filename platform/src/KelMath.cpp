// The out-of-line error paths of the math types, kept out of their inline hot code.
#include <stdexcept>
#include <string>

#include "KelMath/KelMath3D.h"

void KelMath3D::throwBadIndex(const char* type, long long index) {
  throw std::out_of_range(std::string(type) + ": index " + std::to_string(index) +
                          " is out of range");
}

void KelMath3D::throwBadEnum(const char* type, int value) {
  throw std::invalid_argument(std::string("KelMath3D::") + type + ": " + std::to_string(value) +
                              " is not a valid value");
}
