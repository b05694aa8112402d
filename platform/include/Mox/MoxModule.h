// The module record a library hands to the host's object modeller when it loads: its name and the
// table of its interfaces. The registry keeps registration data only.
#pragma once

#include <vector>

struct MoxMetaObjectEntry {
  const char* interfaceName;
  const char* interfaceId;
};

struct MoxModuleRecord {
  const char* moduleName;
  std::vector<MoxMetaObjectEntry> metaObjects;
};

// Keeps a copy of the record, texts included, in a process-wide registry safe for any thread.
// Registering a module name again replaces its record. A record with a null name is ignored; null
// entry texts are kept as "".
void MoxRegisterModule(const MoxModuleRecord& record);

// The record registered under `name`, or null (also for a null name). The record stays valid for
// the life of the process, even after the module is registered again.
const MoxModuleRecord* MoxFindModule(const char* name);
