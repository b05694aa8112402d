// The empty base of the math types: the enumerations they share and the errors they raise on a
// bad index or enumeration value, so that bad input never reads or writes out of bounds.
#pragma once

class KelMath3D {
 public:
  /// The axes a delta of move, translate and rotate is expressed in. WorldFrame: the parent's (or
  /// world's) axes, the transform T becomes delta * T. LocalFrame: T's own axes, T becomes T *
  /// delta. The underlying type is fixed, so any int converts to it without undefined behaviour;
  /// the operations taking a frame throw KelEInvalidArgument for a value other than these two.
  enum ReferenceFrame : int { WorldFrame = 0, LocalFrame = 1 };
  /// A coordinate axis. The operations taking an axis throw KelEInvalidArgument for a value other
  /// than these three.
  enum AxisType : int { XAxis = 0, YAxis = 1, ZAxis = 2 };
  /// Passed to a constructor to leave the value unset, for values that are written at once.
  enum UninitializedType { Uninitialized };

 protected:
  // KelEInvalidArgument naming the type, the index and the number of elements.
  [[noreturn]] static void throwBadIndex(const char* type, long long index, long long size);
  // KelEInvalidArgument naming the enumeration, the value and the last valid value (the first is
  // 0).
  [[noreturn]] static void throwBadEnum(const char* type, int value, int last);
};
