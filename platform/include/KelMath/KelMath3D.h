// The empty base of the math types: the enumerations they share and the errors they raise on a
// bad index or enumeration value, so that bad input never reads or writes out of bounds.
#pragma once

#include "KelSystem/KelExport.h"

/// The base of the math types: the enumerations they share and their out-of-line error paths.
/// It holds no data, so deriving from it costs nothing.
class KEL_EXPORT KelMath3D {
 public:
  /// The axes a delta of move, translate and rotate is expressed in. The underlying type is
  /// fixed, so any int converts to it without undefined behaviour; the operations taking a frame
  /// throw KelEInvalidArgument for a value other than these two.
  enum ReferenceFrame : int {
    /// The parent's (or the world's) axes: T becomes delta * T.
    WorldFrame = 0,
    /// The transform's own axes: T becomes T * delta.
    LocalFrame = 1
  };
  /// A coordinate axis. The operations taking an axis throw KelEInvalidArgument for a value other
  /// than these three.
  enum AxisType : int {
    /// The x axis; a rotation about it turns y towards z.
    XAxis = 0,
    /// The y axis; a rotation about it turns z towards x.
    YAxis = 1,
    /// The z axis; a rotation about it turns x towards y.
    ZAxis = 2
  };
  /// Passed to a constructor to leave the value unset, for values that are written at once.
  enum UninitializedType {
    /// The one value: leave the elements unset.
    Uninitialized
  };

 protected:
  /// Reports an index outside 0 to `size` - 1 of the type named `type`; out of line, so the
  /// inline accessors stay small.
  /// Takes no lock.
  /// @throws KelEInvalidArgument always, naming the type, the index and the number of elements.
  ///   Message: "%1: index %2 is out of range for size N" (%1 the type, %2 the index).
  [[noreturn]] static void throwBadIndex(const char* type, long long index, long long size);
  /// Reports `value` outside 0 to `last` of the enumeration named `type`.
  /// Takes no lock.
  /// @throws KelEInvalidArgument always, naming the enumeration, the value and the last valid
  ///   value (the first is 0).
  ///   Message: "KelMath3D::%1: %2 is not a valid value (0 to N)" (N the last valid value).
  [[noreturn]] static void throwBadEnum(const char* type, int value, int last);
};
