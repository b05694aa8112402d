// The host's manager of the world model: the table of operations through which the host drives
// the world it builds for a scene. Declared here, implemented by the host.
#pragma once

#include "KelHostInterface.h"

/// The interface identifier of KelIWDMManager, "84a04eaa-1931-4ae8-8223-ab490d867f72".
extern KEL_EXPORT const KelUUID IID_KelIWDMManager;

/// A host interface of 29 operations, in this slot order after those of MoxBaseUnknown. The host
/// implements them; the library declares the table and calls none of them. Each takes the host's
/// arguments as one opaque block and returns the host's result code. Their cost, the locks
/// they take and what they throw are the host implementation's; the table itself costs nothing.
class KEL_EXPORT KelIWDMManager : public MoxBaseUnknown {
  KEL_DECLARE_HOST_INTERFACE(KelIWDMManager)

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
  /// Slot 9 of the table, implemented by the host.
  virtual MoxResult Operation9(void* arguments) = 0;
  /// Slot 10 of the table, implemented by the host.
  virtual MoxResult Operation10(void* arguments) = 0;
  /// Slot 11 of the table, implemented by the host.
  virtual MoxResult Operation11(void* arguments) = 0;
  /// Slot 12 of the table, implemented by the host.
  virtual MoxResult Operation12(void* arguments) = 0;
  /// Slot 13 of the table, implemented by the host.
  virtual MoxResult Operation13(void* arguments) = 0;
  /// Slot 14 of the table, implemented by the host.
  virtual MoxResult Operation14(void* arguments) = 0;
  /// Slot 15 of the table, implemented by the host.
  virtual MoxResult Operation15(void* arguments) = 0;
  /// Slot 16 of the table, implemented by the host.
  virtual MoxResult Operation16(void* arguments) = 0;
  /// Slot 17 of the table, implemented by the host.
  virtual MoxResult Operation17(void* arguments) = 0;
  /// Slot 18 of the table, implemented by the host.
  virtual MoxResult Operation18(void* arguments) = 0;
  /// Slot 19 of the table, implemented by the host.
  virtual MoxResult Operation19(void* arguments) = 0;
  /// Slot 20 of the table, implemented by the host.
  virtual MoxResult Operation20(void* arguments) = 0;
  /// Slot 21 of the table, implemented by the host.
  virtual MoxResult Operation21(void* arguments) = 0;
  /// Slot 22 of the table, implemented by the host.
  virtual MoxResult Operation22(void* arguments) = 0;
  /// Slot 23 of the table, implemented by the host.
  virtual MoxResult Operation23(void* arguments) = 0;
  /// Slot 24 of the table, implemented by the host.
  virtual MoxResult Operation24(void* arguments) = 0;
  /// Slot 25 of the table, implemented by the host.
  virtual MoxResult Operation25(void* arguments) = 0;
  /// Slot 26 of the table, implemented by the host.
  virtual MoxResult Operation26(void* arguments) = 0;
  /// Slot 27 of the table, implemented by the host.
  virtual MoxResult Operation27(void* arguments) = 0;
  /// Slot 28 of the table, implemented by the host.
  virtual MoxResult Operation28(void* arguments) = 0;
  /// Slot 29 of the table, implemented by the host.
  virtual MoxResult Operation29(void* arguments) = 0;
};

/// Holds one reference to a KelIWDMManager.
using KelIWDMManager_var = MoxVar<KelIWDMManager>;
