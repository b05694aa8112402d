// The host's builder of world entities from its product objects. Declared here so that host
// components can answer for it; implemented by the host.
#pragma once

#include "KelHostInterface.h"

/// The interface identifier of KelIWDMBuild, "14c29ab3-59cd-46a2-9fd4-03be71756122".
extern KEL_EXPORT const KelUUID IID_KelIWDMBuild;

/// A host interface of 8 operations, in this slot order after those of MoxBaseUnknown. The host
/// implements them; the library declares the table and calls none of them. Each takes the host's
/// arguments as one opaque block and returns the host's result code. Their cost, the locks
/// they take and what they throw are the host implementation's; the table itself costs nothing.
class KEL_EXPORT KelIWDMBuild : public MoxBaseUnknown {
  KEL_DECLARE_HOST_INTERFACE(KelIWDMBuild)

 public:
  /// Slot 1 of the table, implemented by the host.
  virtual MoxResult Operation1(void* arguments) = 0;
  /// Slot 2 of the table, implemented by the host.
  virtual MoxResult Operation2(void* arguments) = 0;
  /// Slot 3 of the table, implemented by the host.
  virtual MoxResult Operation3(void* arguments) = 0;
  /// Slot 4 of the table, implemented by the host.
  virtual MoxResult Operation4(void* arguments) = 0;
  /// Slot 5 of the table, implemented by the host.
  virtual MoxResult Operation5(void* arguments) = 0;
  /// Slot 6 of the table, implemented by the host.
  virtual MoxResult Operation6(void* arguments) = 0;
  /// Slot 7 of the table, implemented by the host.
  virtual MoxResult Operation7(void* arguments) = 0;
  /// Slot 8 of the table, implemented by the host.
  virtual MoxResult Operation8(void* arguments) = 0;
};

/// Holds one reference to a KelIWDMBuild.
using KelIWDMBuild_var = MoxVar<KelIWDMBuild>;
