// An input or output signal of a device in the simulated world (a sensor, an actuator, a
// controller port): its direction, data type, index, port number and current value, kept in an
// eight-byte slot whose used width follows the type.
#pragma once

#include <cstdint>
#include <string>

#include "KelBasicEntity.h"

/// One IO signal, an entity with type title "Entity". The value lives in an eight-byte slot of
/// which the type says how many bytes are used (1, 2, 4 or 8) and how a change is told:
/// - 0x200000, 0x300000, 0x700000, 0xB00000: one byte;
/// - 0x400000, 0x800000, 0xC00000: a 16-bit integer;
/// - 0x500000, 0x900000, 0xD00000, 0x1700000: a 32-bit integer;
/// - 0x1100000: a 32-bit floating-point value (a NaN is always a change);
/// - 0x600000, 0xA00000, 0xE00000: a 64-bit integer;
/// - 0x1200000: a 64-bit floating-point value (a NaN is always a change).
/// Every other type (the default 0x100000 among them) has no value: reads and writes of the value
/// do nothing. Direction and type values other than the defaults are the callers'.
///
/// The caller holds the IO's write lock around every operation that changes it and at least its
/// read lock around queries; the IO takes no lock itself. Every operation is constant time.
class KEL_EXPORT KelBasicIO : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicIO)

 public:
  /// The direction of a signal, 32 bits; 0x30000000 by default, the other values the callers'.
  enum IODir : std::uint32_t {};
  /// The data type of a signal, 32 bits; 0x100000 (no value) by default. See the class comment
  /// for the types that carry a value.
  enum IOType : std::uint32_t {};

  /// Event bits posted on the IO's own agent, numbered after those of KelBasicEntity.
  enum IOEvent {
    /// setValue(in, true) stored a changed value.
    IOValueChanged = 9,
  };
  static_assert(IOValueChanged == KelBasicEntity::LastEntityEvent + 1,
                "KelBasicIO's event bits start after the last of KelBasicEntity");
  /// The last bit of IOEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr IOEvent LastIOEvent = IOValueChanged;
  static_assert(LastIOEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// Marks the absence of an index (all 32 bits set).
  static constexpr int IOIndexInvalid = -1;

  /// An IO named DefaultBaseName with the direction 0x30000000, the type 0x100000, the index 0,
  /// an empty port number and a value slot of zeros. Prefer create(), which names it and hands
  /// it out in a handle.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicIO();
  /// A copy of `other` as KelBasicEntity copies it, with its direction, type, index, port number
  /// and value slot; `mode` makes no difference to them.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicIO(const KelBasicIO& other, CopyMode mode);
  /// Orphans an IO that was not orphaned, as an entity; lets no exception out.
  ~KelBasicIO() override;

  /// The IO's own name: getEntityName(BaseName, '/').
  /// @throws std::bad_alloc when memory runs out.
  std::wstring getName() const { return getEntityName(BaseName, L'/'); }

  /// The direction. Stored.
  IODir getDirection() const { return direction_; }
  /// Stores the direction, unchecked; posts no event.
  /// Constant time; no lock.
  void setDirection(IODir direction) { direction_ = direction; }
  /// The data type. Stored.
  IOType getType() const { return type_; }
  /// Stores the data type, unchecked; posts no event. The value slot is kept as it is.
  /// Constant time; no lock.
  void setType(IOType type) { type_ = type; }
  /// The index. Stored.
  unsigned int getIndex() const { return index_; }
  /// Stores the index, unchecked; posts no event.
  /// Constant time; no lock.
  void setIndex(unsigned int index) { index_ = index; }
  /// The port number. Stored.
  /// @throws std::bad_alloc when memory runs out.
  std::wstring getPortNumber() const { return portNumber_; }
  /// Stores the port number, unchecked; posts no event.
  /// Constant time; no lock.
  /// @throws std::bad_alloc when memory runs out.
  void setPortNumber(const std::wstring& portNumber) { portNumber_ = portNumber; }

  /// Copies the used width of the value slot (1, 2, 4 or 8 bytes) to `out`; nothing for a type
  /// without value or a null `out`. `out` must have room for that width.
  void getValue(void* out) const;
  /// Sets `*out` to the address of the value slot, through which the caller reads or writes
  /// the value in place, without event; leaves `*out` unchanged for a null `out` or a type
  /// without value. The address is valid while the IO lives.
  void getValue(void** out);
  /// Compares the used width of `in` with the stored value by the change test of the type and,
  /// when they differ, copies that width into the slot (the bytes beyond it stay as they are).
  /// With `post` true, a stored value posts IOValueChanged; an unchanged one posts nothing. A
  /// null `in` or a type without value does nothing.
  /// @throws std::bad_alloc when posting the bit inside an open KelTransaction scope runs out
  ///   of memory; the value is stored, the bit is not posted.
  void setValue(void* in, bool post);

 private:
  IODir direction_;
  IOType type_;
  unsigned int index_ = 0;
  std::wstring portNumber_;
  unsigned char value_[8] = {};
};
