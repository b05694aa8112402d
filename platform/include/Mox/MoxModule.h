// The module record a library hands to the host's object modeller when it loads: its name and the
// table of its interfaces. The registry keeps registration data only.
#pragma once

#include <vector>

#include "KelSystem/KelExport.h"

class MoxMetaClass;

/// A function that gives the meta object of one interface or implementation, making it on first
/// use.
using MoxMetaObjectFunction = const MoxMetaClass& (*)();

/// One interface a module offers the host.
struct MoxMetaObjectEntry {
  /// The interface's name.
  const char* interfaceName;
  /// The interface's identifier, as text.
  const char* interfaceId;
  /// The function giving its meta object, or null when the module hands out none.
  MoxMetaObjectFunction metaObject = nullptr;
};

/// What a module registers: its name and its interfaces.
struct MoxModuleRecord {
  /// The module's name; the key of the registry.
  const char* moduleName;
  /// The interfaces, in the module's order.
  std::vector<MoxMetaObjectEntry> metaObjects;
};

/// Keeps a copy of the record, texts included, in a process-wide registry safe for any thread.
/// Registering a module name again replaces its record. A record with a null name is ignored; null
/// entry texts are kept as "".
/// Linear in the record's entries and the records registered, under the registry's lock.
/// @throws std::bad_alloc when memory runs out.
KEL_EXPORT void MoxRegisterModule(const MoxModuleRecord& record);

/// The record registered under `name`, or null (also for a null name). The record stays valid for
/// the life of the process, even after the module is registered again. Linear in the records
/// ever registered.
/// Takes the registry's lock.
KEL_EXPORT const MoxModuleRecord* MoxFindModule(const char* name);
