// A host resource that performs operations. Declared here so that host components can answer
// for it; implemented by the host.
#pragma once

#include "KelHostInterface.h"

/// The interface identifier of KelIPerformingResource, "601f447a-8c10-43ae-b990-e76586d8922b".
extern KEL_EXPORT const KelUUID IID_KelIPerformingResource;

/// A host interface of one operation, after those of MoxBaseUnknown. The host implements it; the
/// library declares the table and never calls it. It takes the host's arguments as one opaque
/// block and returns the host's result code. Its cost, the locks it takes and what it throws are
/// the host implementation's.
class KEL_EXPORT KelIPerformingResource : public MoxBaseUnknown {
  KEL_DECLARE_HOST_INTERFACE(KelIPerformingResource)

 public:
  /// Slot 1 of the table, implemented by the host.
  virtual MoxResult Operation1(void* arguments) = 0;
};

/// Holds one reference to a KelIPerformingResource.
using KelIPerformingResource_var = MoxVar<KelIPerformingResource>;
