// What every host interface the library declares carries besides its operations: an exported
// identifier, its name and its meta class, declared by one macro.
#pragma once

#include "KelWorldModelExport.h"
#include "Mox/MoxBase.h"
#include "Mox/MoxMetaClass.h"

/// Declares, as public members of the host interface `Interface`:
/// - `static const KelUUID& ClassId()`: its identifier, IID_<Interface>;
/// - `static const char* ClassName()`: its name, "<Interface>";
/// - `static const MoxMetaClass& MetaObject()`: its meta class, named after it, with its
///   identifier, derived from MoxBaseUnknown's, stamped with the framework "KelWorldModel" and
///   entered in the host's dictionary under "MetaObject". Made on first use (any thread), then
///   read-only; throws std::bad_alloc when memory runs out on first use. The first use locks
///   the host's dictionary to enter it; later uses are constant time and take no lock.
#define KEL_DECLARE_HOST_INTERFACE(Interface) \
 public:                                      \
  static const KelUUID& ClassId();            \
  static const char* ClassName();             \
  static const MoxMetaClass& MetaObject();
