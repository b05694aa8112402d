// The process-wide registry of module records.
#include "Mox/MoxModule.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace {

// A record together with the texts its pointers refer to.
struct StoredModule {
  std::string name;
  std::deque<std::string> texts;  // a deque never moves its elements as it grows
  MoxModuleRecord record{nullptr, {}};
  bool current = true;

  const char* keep(const char* text) { return texts.emplace_back(text ? text : "").c_str(); }
};

struct Registry {
  std::mutex mutex;
  // Replaced records stay here too, so that pointers handed out never dangle.
  std::deque<std::unique_ptr<StoredModule>> modules;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void MoxRegisterModule(const MoxModuleRecord& record) {
  if (record.moduleName == nullptr) return;
  auto stored = std::make_unique<StoredModule>();
  stored->name = record.moduleName;
  stored->record.moduleName = stored->name.c_str();
  for (const MoxMetaObjectEntry& entry : record.metaObjects) {
    const char* name = stored->keep(entry.interfaceName);
    stored->record.metaObjects.push_back({name, stored->keep(entry.interfaceId), entry.metaObject});
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto& module : registry.modules) {
    if (module->current && module->name == stored->name) module->current = false;
  }
  registry.modules.push_back(std::move(stored));
}

const MoxModuleRecord* MoxFindModule(const char* name) {
  if (name == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto& module : registry.modules) {
    if (module->current && module->name == name) return &module->record;
  }
  return nullptr;
}
