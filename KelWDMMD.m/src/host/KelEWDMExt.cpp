// The bridge extension on host objects: which world entity stands for the object, inline for one
// context and in a map ordered by implementation object for several.
#include "KelEWDMExt.h"

#include <new>

#include "host/KelHostInterfaces.h"

namespace {

// The host type the extension is made for, then the further host types it is declared on.
constexpr const char* kProductOccurrenceType = "ProductOccurrence";
constexpr const char* kFurtherHostTypes[] = {
    "Workpiece",    "DefaultWorkpiece",      "WorkpieceManager",   "ExchangeZone",
    "Product",      "ConnectorExchangeZone", "TransientAnchor",    "TransientAnchorSet",
    "ProcessTool",  "ProcessToolVisu",       "ProcessToolGunVisu", "TagVisu",
    "TagGroupVisu", "TagPathVisu",           "CableLoomSphere"};

class ExtensionMeta : public MoxMetaClass {
 public:
  ExtensionMeta()
      : MoxMetaClass("KelEWDMExt", KelIWDMExt::ClassId(), &MoxBaseUnknown::MetaObject(),
                     MoxMetaKind::DataExtension) {
    AddImplementedInterface(KelIWDMExt::MetaObject());
    DeclareExtensionOf(kProductOccurrenceType);
    for (const char* type : kFurtherHostTypes) DeclareExtensionOf(type);
    KelEnterHostMetaObject(*this);
    MoxRegisterCreateFunction("KelEWDMExt", IID_KelIWDMExt, &CreateBOAKelIWDMExtKelEWDMExt);
  }
};

}  // namespace

const char* KelEWDMExt::ClassName() {
  return "KelEWDMExt";
}

const MoxMetaClass& KelEWDMExt::MetaObject() {
  static const ExtensionMeta meta;
  return meta;
}

KelEWDMExt::~KelEWDMExt() {
  clearBindings();
}

MoxResult KelEWDMExt::QueryInterface(const KelUUID& iid, void** out) {
  if (out == nullptr || iid != IID_KelIWDMExt) return MoxBaseUnknown::QueryInterface(iid, out);
  *out = static_cast<KelIWDMExt*>(this);
  AddRef();
  return MOX_S_OK;
}

MoxResult KelEWDMExt::ChangeComponentState(int state) {
  if (state == DeletedState) clearBindings();
  return MoxBaseUnknown::ChangeComponentState(state);
}

const char* KelEWDMExt::IsA() const {
  return ClassName();
}

bool KelEWDMExt::IsAKindOf(const char* name) const {
  return MetaObject().IsAKindOf(name);
}

const MoxMetaClass& KelEWDMExt::GetMetaObject() const {
  return MetaObject();
}

KelSharedHandle<KelBasicEntity> KelEWDMExt::GetWDMEntity(MoxBaseUnknown* context) {
  const void* key = keyOf(context);
  if (contexts_.empty()) {
    if (key != nullptr && key != singleKey_) return {};
    return currentEntity_;
  }
  if (key == nullptr) return currentEntity_;
  const auto found = contexts_.find(key);
  if (found == contexts_.end()) return {};
  currentEntity_ = found->second.entity;
  return currentEntity_;
}

void KelEWDMExt::SetWDMEntity(const KelSharedHandle<KelBasicEntity>& entity,
                              MoxBaseUnknown* context) {
  const void* key = keyOf(context);
  if (key == nullptr) return;
  if (contexts_.empty() && (singleKey_ == nullptr || singleKey_ == key)) {
    currentEntity_ = entity;
    singleContext_ = entity ? context : nullptr;
    singleKey_ = entity ? key : nullptr;
    return;
  }
  if (!entity) {
    // Inline, a context that is not bound has nothing to remove; in the map, unbinding any
    // context leaves no current entity.
    if (!contexts_.empty()) removeBinding(key);
    return;
  }
  if (singleKey_ != nullptr) {
    // The second context: the inline binding moves into the map with the new one.
    ContextMap bindings;
    bindings.emplace(singleKey_, Binding{singleContext_, currentEntity_});
    bindings.emplace(key, Binding{context, entity});
    contexts_.swap(bindings);
  } else {
    // A context already in the map keeps its binding; the entity only becomes current.
    contexts_.emplace(key, Binding{context, entity});
  }
  currentEntity_ = entity;
  singleContext_ = nullptr;
  singleKey_ = nullptr;
}

bool KelEWDMExt::HasWDMEntity(MoxBaseUnknown* context) {
  const void* key = keyOf(context);
  if (contexts_.empty()) {
    if (key != nullptr && key != singleKey_) return false;
    return static_cast<bool>(currentEntity_);
  }
  return key == nullptr || contexts_.count(key) != 0;
}

void KelEWDMExt::GetWDMEntities(KelSharedList<KelBasicEntity>& entities, MoxRawCollPV& contexts) {
  if (contexts_.empty()) {
    contexts.Append(singleContext_);
    entities.push_back(currentEntity_);
    return;
  }
  for (const auto& [key, binding] : contexts_) {
    contexts.Append(binding.context);
    entities.push_back(binding.entity);
  }
}

const void* KelEWDMExt::keyOf(MoxBaseUnknown* context) {
  return context != nullptr ? context->GetImpl(0) : nullptr;
}

void KelEWDMExt::clearBindings() {
  currentEntity_.detach();
  singleContext_ = nullptr;
  singleKey_ = nullptr;
  contexts_.clear();
}

void KelEWDMExt::removeBinding(const void* key) {
  contexts_.erase(key);
  currentEntity_.detach();
  if (contexts_.size() != 1) return;
  auto last = contexts_.begin();
  singleContext_ = last->second.context;
  singleKey_ = last->first;
  currentEntity_ = last->second.entity;
  contexts_.clear();
}

MoxBaseUnknown* CreateBOAKelIWDMExtKelEWDMExt() {
  auto* extension = new (std::nothrow) KelEWDMExt;
  if (extension == nullptr) return nullptr;
  KelIWDMExt* asInterface = extension;
  asInterface->AddRef();
  return asInterface;
}
