// The empty base of the math types: the enumerations they share and the errors they raise on a
// bad index or enumeration value, so that bad input never reads or writes out of bounds.
#pragma once

class KelMath3D {
 public:
  // The axes a delta of move, translate and rotate is expressed in. WorldFrame: the parent's (or
  // world's) axes, the transform T becomes delta * T. LocalFrame: T's own axes, T becomes T *
  // delta.
  enum ReferenceFrame { WorldFrame = 0, LocalFrame = 1 };
  enum AxisType { XAxis = 0, YAxis = 1, ZAxis = 2 };
  // Passed to a constructor to leave the value unset, for values that are written at once.
  enum UninitializedType { Uninitialized };

 protected:
  // std::out_of_range naming the type and the index.
  [[noreturn]] static void throwBadIndex(const char* type, long long index);
  // std::invalid_argument naming the enumeration and the value.
  [[noreturn]] static void throwBadEnum(const char* type, int value);
};
