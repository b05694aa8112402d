// IO entities: the value slot, its used width and the change test of each data type.
#include "KelBasicIO.h"

#include <cstring>

// Keeps one value as raw bytes and lets the type code decide how many of them count and how a
// change is detected. Each access first reduces the code to a storage kind, from which the width
// and the comparison follow. A code without a kind has width 0, so nothing is copied and no event
// is posted.
KEL_DEFINE_CLASS(KelBasicIO, KelBasicEntity, "04d6643f-14a8-48a0-b583-76785aff50f8");

namespace {

// How a type's value is stored and compared.
enum class ValueKind { None, Byte, Int16, Int32, Float32, Int64, Float64 };

ValueKind kindOf(KelBasicIO::IOType type) {
  // Codes share a kind when their values are stored alike: 0x500000 and 0x1700000 both use four
  // integer bytes.
  switch (static_cast<std::uint32_t>(type)) {
    case 0x200000:
    case 0x300000:
    case 0x700000:
    case 0xB00000:
      return ValueKind::Byte;
    case 0x400000:
    case 0x800000:
    case 0xC00000:
      return ValueKind::Int16;
    case 0x500000:
    case 0x900000:
    case 0xD00000:
    case 0x1700000:
      return ValueKind::Int32;
    case 0x1100000:
      return ValueKind::Float32;
    case 0x600000:
    case 0xA00000:
    case 0xE00000:
      return ValueKind::Int64;
    case 0x1200000:
      return ValueKind::Float64;
    default:
      return ValueKind::None;
  }
}

std::size_t widthOf(ValueKind kind) {
  switch (kind) {
    case ValueKind::None:
      return 0;
    case ValueKind::Byte:
      return 1;
    case ValueKind::Int16:
      return 2;
    case ValueKind::Int32:
    case ValueKind::Float32:
      return 4;
    case ValueKind::Int64:
    case ValueKind::Float64:
      return 8;
  }
  return 0;
}

template <class V>
V load(const void* bytes) {
  V value;
  // Copying the bytes avoids any demand on the alignment of the caller's pointer.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Whether `in` differs from `stored` by the change test of `kind`; floating-point values compare
// unequal, so a NaN on either side is always a change.
bool differs(ValueKind kind, const void* in, const void* stored) {
  switch (kind) {
    case ValueKind::None:
      return false;
    case ValueKind::Byte:
      return load<std::uint8_t>(in) != load<std::uint8_t>(stored);
    case ValueKind::Int16:
      return load<std::int16_t>(in) != load<std::int16_t>(stored);
    case ValueKind::Int32:
      return load<std::int32_t>(in) != load<std::int32_t>(stored);
    case ValueKind::Float32:
      // Zeros of opposite sign compare equal, so replacing 0.0 with -0.0 is not a change; the same
      // holds for Float64.
      return load<float>(in) != load<float>(stored);
    case ValueKind::Int64:
      return load<std::int64_t>(in) != load<std::int64_t>(stored);
    case ValueKind::Float64:
      return load<double>(in) != load<double>(stored);
  }
  return false;
}

}  // namespace

// The initial type 0x100000 has no storage kind, so a new object transfers no value until its type
// changes.
KelBasicIO::KelBasicIO()
    : direction_(static_cast<IODir>(0x30000000)), type_(static_cast<IOType>(0x100000)) {}

KelBasicIO::KelBasicIO(const KelBasicIO& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      direction_(other.direction_),
      type_(other.type_),
      index_(other.index_),
      portNumber_(other.portNumber_) {
  // The whole slot is copied, not just the width in use.
  std::memcpy(value_, other.value_, sizeof value_);
}

KelBasicIO::~KelBasicIO() = default;

void KelBasicIO::getValue(void* out) const {
  const std::size_t width = widthOf(kindOf(type_));
  if (out == nullptr || width == 0) return;
  // The caller must provide room for the full width, for example 8 bytes for 0x1200000.
  std::memcpy(out, value_, width);
}

void KelBasicIO::getValue(void** out) {
  // Yields the address of the slot itself; writes through it bypass the change test and the event.
  // Without a storage kind, the caller's pointer stays as it was.
  if (out == nullptr || kindOf(type_) == ValueKind::None) return;
  *out = value_;
}

void KelBasicIO::setValue(void* in, bool post) {
  const ValueKind kind = kindOf(type_);
  // With type 0x400000 and 5 stored, passing 5 stops here, while 6 copies two bytes and may post.
  if (in == nullptr || !differs(kind, in, value_)) return;
  std::memcpy(value_, in, widthOf(kind));
  // The new value is in place before the event goes out.
  if (post) postEvent(IOValueChanged);
}
