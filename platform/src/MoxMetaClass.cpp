// Meta classes and the process-wide dictionary of meta objects and creation functions.
#include "Mox/MoxMetaClass.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {

std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

// One mutex guards both maps. They hold plain pointers and free nothing, so a registered meta
// object must outlive its lookups. The class name is the first half of each key, so one class can
// have several entries.
struct Dictionary {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, const MoxMetaClass*> metaObjects;
  std::map<std::pair<std::string, KelUUID>, MoxCreateFunction> creators;
};

// Built on first use, so a registration made during static initialisation finds it ready; the
// language makes that first construction thread-safe.
Dictionary& TheDictionary() {
  static Dictionary dictionary;
  return dictionary;
}

}  // namespace

// The base is kept as a bare pointer and followed by later queries, so it must outlive this
// object. A null name becomes empty text.
MoxMetaClass::MoxMetaClass(const char* name, const KelUUID& id, const MoxMetaClass* base,
                           MoxMetaKind kind)
    : name_(TextOrEmpty(name)), id_(id), base_(base), kind_(kind) {}

void MoxMetaClass::SetFramework(const char* framework) {
  framework_ = TextOrEmpty(framework);
}

void MoxMetaClass::AddImplementedInterface(const MoxMetaClass& interfaceMeta) {
  // Compared by address: the same meta object is kept once, but two objects with equal names would
  // both be kept.
  if (std::find(interfaces_.begin(), interfaces_.end(), &interfaceMeta) != interfaces_.end()) {
    return;
  }
  interfaces_.push_back(&interfaceMeta);
}

void MoxMetaClass::DeclareExtensionOf(const char* hostType) {
  if (hostType == nullptr || IsExtensionOf(hostType)) return;
  extendedTypes_.emplace_back(hostType);
}

// Climbs the base chain and, at each level, searches the interfaces added there by the same walk,
// so an interface's own bases count too. If C derives from B and B implements I, C answers true
// for C, B and I. The links must form no cycle, or a search without a match would not end.
bool MoxMetaClass::IsAKindOf(const char* name) const {
  if (name == nullptr) return false;
  for (const MoxMetaClass* meta = this; meta != nullptr; meta = meta->base_) {
    if (meta->name_ == name) return true;
    for (const MoxMetaClass* implemented : meta->interfaces_) {
      if (implemented->IsAKindOf(name)) return true;
    }
  }
  return false;
}

// The same walk as IsAKindOf, matching identifiers instead of names.
bool MoxMetaClass::Implements(const KelUUID& id) const {
  for (const MoxMetaClass* meta = this; meta != nullptr; meta = meta->base_) {
    if (meta->id_ == id) return true;
    for (const MoxMetaClass* implemented : meta->interfaces_) {
      if (implemented->Implements(id)) return true;
    }
  }
  return false;
}

// Looks only at types declared on this very meta class; unlike IsAKindOf, it does not climb to the
// base.
bool MoxMetaClass::IsExtensionOf(const char* hostType) const {
  if (hostType == nullptr) return false;
  return std::find(extendedTypes_.begin(), extendedTypes_.end(), hostType) != extendedTypes_.end();
}

void MoxDictionaryAdd(const char* className, const char* entryName, const MoxMetaClass* meta) {
  if (className == nullptr || entryName == nullptr || meta == nullptr) return;
  auto key = std::make_pair(std::string(className), std::string(entryName));
  Dictionary& dictionary = TheDictionary();
  std::lock_guard<std::mutex> lock(dictionary.mutex);
  // Replaces an entry already under this key, so the last registration wins.
  dictionary.metaObjects[std::move(key)] = meta;
}

const MoxMetaClass* MoxDictionaryFind(const char* className, const char* entryName) {
  if (className == nullptr || entryName == nullptr) return nullptr;
  const auto key = std::make_pair(std::string(className), std::string(entryName));
  Dictionary& dictionary = TheDictionary();
  std::lock_guard<std::mutex> lock(dictionary.mutex);
  const auto found = dictionary.metaObjects.find(key);
  return found != dictionary.metaObjects.end() ? found->second : nullptr;
}

void MoxRegisterCreateFunction(const char* className, const KelUUID& iid,
                               MoxCreateFunction create) {
  if (className == nullptr || create == nullptr) return;
  auto key = std::make_pair(std::string(className), iid);
  Dictionary& dictionary = TheDictionary();
  std::lock_guard<std::mutex> lock(dictionary.mutex);
  dictionary.creators[std::move(key)] = create;
}

MoxCreateFunction MoxFindCreateFunction(const char* className, const KelUUID& iid) {
  if (className == nullptr) return nullptr;
  const auto key = std::make_pair(std::string(className), iid);
  Dictionary& dictionary = TheDictionary();
  std::lock_guard<std::mutex> lock(dictionary.mutex);
  const auto found = dictionary.creators.find(key);
  return found != dictionary.creators.end() ? found->second : nullptr;
}
