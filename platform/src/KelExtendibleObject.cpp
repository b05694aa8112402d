// Binding, lookup, copying and orphaning of extensions.
#include "KelObjectModel/KelExtensionObject.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace {
// The list's leaf guard. A handle moved out under it is released after the guard is given back:
// the release may destroy an extension, which unbinds itself under the same guard.
std::mutex& listGuardOf(const KelExtendibleObject* object) {
  return KelLeafGuard(object);
}
}  // namespace

KelExtendibleObject::KelExtendibleObject() = default;

KelExtendibleObject::KelExtendibleObject(const KelExtendibleObject& other)
    : KelNotificationAgent(other) {}

// Maintains the two-way link between an object and its extensions: the owner's list holds a
// counted handle to each extension, which points back through the plain pointer owner_. Binding
// sets both sides, and orphaning or destroying an extension takes it off the list, so the two
// sides must change together. Orphaning or destroying the owner passes on to its extensions, and
// duplicating it duplicates and binds them too.
KelExtendibleObject::~KelExtendibleObject() {
  releaseExtensions();
}

std::vector<KelSharedHandle<KelExtensionObject>> KelExtendibleObject::extensionsSnapshot() const {
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  if (!extensions_) return {};
  return *extensions_;
}

KelSharedHandle<KelExtensionObject> KelExtendibleObject::getExtension(const KelUUID& id) const {
  // A bind finished before the call has set its bit, so a clear bit reads as a lookup that
  // came before any later bind.
  if ((extensionSummary_.load(std::memory_order_acquire) & summaryBit(id)) == 0) {
    return KelSharedHandle<KelExtensionObject>();
  }
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  if (!extensions_) return KelSharedHandle<KelExtensionObject>();
  for (const auto& extension : *extensions_) {
    if (extension->getClassID() == id) return extension;
  }
  return KelSharedHandle<KelExtensionObject>();
}

void KelExtendibleObject::getExtensions(const KelClassInfo& info,
                                        KelSharedList<KelExtensionObject>& out) const {
  for (const auto& extension : extensionsSnapshot()) {
    if (extension->isDerivedFrom(info)) out.push_back(extension);
  }
}

std::size_t KelExtendibleObject::getExtensionCount() const {
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  return extensions_ ? extensions_->size() : 0;
}

void KelExtendibleObject::orphanObject() {
  if (isOrphaned()) return;
  markOrphaned();
  releaseExtensions();
}

void KelExtendibleObject::releaseExtensions() {
  // On a snapshot: orphaning an extension unbinds it from this list.
  const std::vector<KelSharedHandle<KelExtensionObject>> snapshot = extensionsSnapshot();
  for (const auto& extension : snapshot) {
    if (extension->owner_ == this) extension->orphanObject();
  }
  std::unique_ptr<std::vector<KelSharedHandle<KelExtensionObject>>> released;
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  released.swap(extensions_);
  extensionSummary_.store(0, std::memory_order_release);
}

void KelExtendibleObject::resummarise() {
  std::uint32_t summary = 0;
  for (const auto& extension : *extensions_) summary |= summaryBit(extension->getClassID());
  extensionSummary_.store(summary, std::memory_order_release);
}

KelDynamicObject* KelExtendibleObject::duplicateObject(CopyMode mode) const {
  auto* copy = static_cast<KelExtendibleObject*>(KelNotificationAgent::duplicateObject(mode));
  if (copy == nullptr) return copy;
  const std::vector<KelSharedHandle<KelExtensionObject>> extensions = extensionsSnapshot();
  if (extensions.empty()) return copy;
  const KelSharedHandle<KelExtendibleObject> owner(copy);
  const KelSharedHandle<KelNotificationAgent> agent(owner);
  for (const auto& extension : extensions) {
    auto* duplicate = static_cast<KelExtensionObject*>(extension->duplicateObject(mode, agent));
    if (duplicate == nullptr) continue;
    const KelSharedHandle<KelExtensionObject> bound(duplicate);
    duplicate->removeReference();
    bound->bindExtension(owner);
  }
  return copy;
}

void KelExtendibleObject::attachExtension(KelExtensionObject* extension) {
  const KelSharedHandle<KelExtensionObject> bound(extension);
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  if (!extensions_)
    extensions_ = std::make_unique<std::vector<KelSharedHandle<KelExtensionObject>>>();
  extensions_->push_back(bound);
  extensionSummary_.fetch_or(summaryBit(extension->getClassID()), std::memory_order_acq_rel);
}

void KelExtendibleObject::detachExtension(const KelExtensionObject* extension) {
  KelSharedHandle<KelExtensionObject> released;
  const std::lock_guard<std::mutex> guard(listGuardOf(this));
  if (!extensions_) return;
  auto it = std::find_if(extensions_->begin(), extensions_->end(),
                         [&](const auto& bound) { return bound.get() == extension; });
  if (it == extensions_->end()) return;
  released = std::move(*it);
  extensions_->erase(it);
  resummarise();
}

KelExtensionObject::~KelExtensionObject() {
  if (owner_ != nullptr) owner_->detachExtension(this);
}

void KelExtensionObject::bindExtension(const KelSharedHandle<KelExtendibleObject>& owner) {
  if (!owner || owner.get() == owner_) return;
  // When the extension moves between owners, the old owner's handle may be the last one; this one
  // keeps it alive until the new owner holds it.
  const KelSharedHandle<KelExtensionObject> self(this);
  if (owner_ != nullptr) owner_->detachExtension(this);
  owner_ = owner.get();
  owner_->attachExtension(this);
  // Runs last, when owner_ and the new owner's list are both already set.
  bindMembers();
}

KelDynamicObject* KelExtensionObject::duplicateObject(
    CopyMode mode, const KelSharedHandle<KelNotificationAgent>&) const {
  return KelNotificationAgent::duplicateObject(mode);
}

KelSharedHandle<KelExtendibleObject> KelExtensionObject::getExtendible() const {
  return KelSharedHandle<KelExtendibleObject>(owner_);
}

KelSharedHandle<KelExtensionObject> KelExtensionObject::getExtension(const KelUUID& id) const {
  if (owner_ == nullptr) return KelSharedHandle<KelExtensionObject>();
  return owner_->getExtension(id);
}

void KelExtensionObject::orphanObject() {
  if (isOrphaned()) return;
  markOrphaned();
  if (owner_ == nullptr) return;
  // The owner's handle may be the last one: keep the extension alive until it is unbound.
  const KelSharedHandle<KelExtensionObject> self(this);
  KelExtendibleObject* owner = owner_;
  // Cleared before detaching, so that if `self` turns out to be the last handle, the destructor
  // finds no owner and does not detach again.
  owner_ = nullptr;
  owner->detachExtension(this);
}
