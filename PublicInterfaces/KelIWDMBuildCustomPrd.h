// The host's builder of world entities for custom products. Declared here so that host
// components can answer for it; implemented by the host.
#pragma once

#include "KelHostInterface.h"

/// The interface identifier of KelIWDMBuildCustomPrd, "5b697ecb-ccda-4727-aed3-b75a9ca7754c".
extern KEL_EXPORT const KelUUID IID_KelIWDMBuildCustomPrd;

/// A host interface of 3 operations, in this slot order after those of MoxBaseUnknown. The host
/// implements them; the library declares the table and calls none of them. Each takes the host's
/// arguments as one opaque block and returns the host's result code. Their cost, the locks
/// they take and what they throw are the host implementation's; the table itself costs nothing.
class KEL_EXPORT KelIWDMBuildCustomPrd : public MoxBaseUnknown {
  KEL_DECLARE_HOST_INTERFACE(KelIWDMBuildCustomPrd)

 public:
  /// Slot 1 of the table, implemented by the host.
  virtual MoxResult Operation1(void* arguments) = 0;
  /// Slot 2 of the table, implemented by the host.
  virtual MoxResult Operation2(void* arguments) = 0;
  /// Slot 3 of the table, implemented by the host.
  virtual MoxResult Operation3(void* arguments) = 0;
};

/// Holds one reference to a KelIWDMBuildCustomPrd.
using KelIWDMBuildCustomPrd_var = MoxVar<KelIWDMBuildCustomPrd>;
