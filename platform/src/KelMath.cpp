// The out-of-line error paths of the math types, kept out of their inline hot code.
#include <string>

#include "KelMath/KelMath3D.h"
#include "KelSystem/KelException.h"
#include "KelSystem/KelText.h"

namespace {

constexpr const char* kSource = "platform/src/KelMath";

}  // namespace

void KelMath3D::throwBadIndex(const char* type, long long index, long long size) {
  KelMessage message(L"%1: index %2 is out of range for size " + std::to_wstring(size), kSource,
                     __LINE__);
  throw KelEInvalidArgument(message << KelFromUtf8(type) << std::to_wstring(index));
}

void KelMath3D::throwBadEnum(const char* type, int value, int last) {
  KelMessage message(
      L"KelMath3D::%1: %2 is not a valid value (0 to " + std::to_wstring(last) + L")", kSource,
      __LINE__);
  throw KelEInvalidArgument(message << KelFromUtf8(type) << std::to_wstring(value));
}
