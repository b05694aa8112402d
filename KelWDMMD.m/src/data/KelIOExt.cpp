// The IO extension: the IOs of a device by name, the values written through it and the two
// lists of IOs written or changed.
#include "KelIOExt.h"

// Keeps a map from name to IO and subscribes to each IO it adds. Writes made through the extension
// and value events from the IOs both end in noteChanged, which feeds two independent change lists.
// Teardown has to cut the subscriptions while the map still says which IOs are held.
KEL_DEFINE_CLASS(KelIOExt, KelExtensionObject, "353be9fa-0352-4a6b-89c5-a658223c6dc7");

// The copy takes over the IO handles only; both change lists start empty.
KelIOExt::KelIOExt(const KelIOExt& other, CopyMode) : KelExtensionObject(other), ios_(other.ios_) {}

KelIOExt::~KelIOExt() {
  try {
    orphanMembers();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

void KelIOExt::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelExtensionObject::orphanObject();
}

void KelIOExt::addIO(const KelSharedHandle<KelBasicIO>& io, void* initialValue) {
  if (!io || isOrphaned()) return;
  const KelSharedHandle<KelBasicIO> locked(io, KelWriteLock);
  std::wstring name = locked->getName();
  // A name already taken keeps its first IO, and the new initial value is dropped along with the
  // new IO.
  if (name.empty() || ios_.count(name) != 0) return;
  const KelSubscriberFunctor subscriber = watcher();
  // Remembered so that the rollback below removes only a subscription made by this call.
  const bool subscribe = !locked->hasSubscriber(subscriber);
  if (subscribe) locked->addSubscriber(subscriber, KelEventMask({KelBasicIO::IOValueChanged}), -1);
  try {
    ios_.emplace(std::move(name), io);
  } catch (...) {
    if (subscribe) locked->removeSubscriber(subscriber);
    throw;
  }
  if (initialValue == nullptr) return;
  locked->setValue(initialValue, false);
  noteChanged(io);
}

KelSharedHandle<KelBasicIO> KelIOExt::getIO(const std::wstring& name) const {
  const auto found = ios_.find(name);
  return found == ios_.end() ? KelSharedHandle<KelBasicIO>() : found->second;
}

void KelIOExt::getIOs(KelSharedList<KelBasicIO>& out) const {
  out.clear();
  for (const auto& entry : ios_) out.push_back(entry.second);
}

void KelIOExt::setValue(const std::wstring& name, void* value) {
  if (value == nullptr || name.empty()) return;
  const auto found = ios_.find(name);
  if (found == ios_.end()) return;
  const KelSharedHandle<KelBasicIO> locked(found->second, KelWriteLock);
  locked->setValue(value, false);
  noteChanged(found->second);
}

void KelIOExt::setValue(KelBasicIO::IODir direction, KelBasicIO::IOType type, unsigned int index,
                        void* value) {
  // The invalid index is refused up front, so IOs that carry it cannot be written in bulk this
  // way.
  if (value == nullptr || index == static_cast<unsigned int>(KelBasicIO::IOIndexInvalid)) return;
  for (const auto& entry : ios_) {
    const KelSharedHandle<KelBasicIO> locked(entry.second, KelWriteLock);
    if (locked->getDirection() != direction || locked->getType() != type ||
        locked->getIndex() != index) {
      continue;
    }
    // No break follows: every IO with this direction, type and index gets the value.
    locked->setValue(value, false);
    noteChanged(entry.second);
  }
}

void KelIOExt::getChangedIOs(KelSharedList<KelBasicIO>& out) const {
  out = changed_;
}

void KelIOExt::resetChangedIOs() {
  changed_.clear();
}

// Resetting here leaves the other list alone, so two readers can consume changes at their own
// pace.
void KelIOExt::getAlternateChangedIOs(KelSharedList<KelBasicIO>& out, bool reset) {
  out = alternateChanged_;
  if (reset) alternateChanged_.clear();
}

void KelIOExt::destroyWDMIOs() {
  while (!ios_.empty()) {
    const auto first = ios_.begin();
    // This handle keeps the IO alive and locked after its map entry is erased. Taking begin()
    // afresh each round keeps the loop valid even if orphaning an IO alters the map.
    KelSharedHandle<KelBasicIO> locked(first->second, KelWriteLock);
    stopWatching(locked);
    ios_.erase(first);
    locked->orphanObject();
    locked.detach();
  }
  changed_.clear();
  alternateChanged_.clear();
}

void KelIOExt::onEvent(KelSharedConstPointer<KelBasicIO> io, const KelEventSet& bits) {
  if (!bits.test(KelBasicIO::IOValueChanged) || !io) return;
  noteChanged(KelSharedHandle<KelBasicIO>(const_cast<KelBasicIO*>(io.get())));
}

// Builds a new functor on each call, so finding or removing a subscription relies on functors for
// the same object and method comparing equal.
KelSubscriberFunctor KelIOExt::watcher() {
  return KelSubscriberFunctor(this, &KelIOExt::onEvent);
}

// Only a subscription this extension made is removed: a copy holds IOs it never subscribed to,
// and the agent refuses to remove an absent subscriber.
void KelIOExt::stopWatching(const KelSharedHandle<KelBasicIO>& io) {
  const KelSharedHandle<KelBasicIO> locked(io, KelWriteLock);
  const KelSubscriberFunctor subscriber = watcher();
  if (locked->hasSubscriber(subscriber)) locked->removeSubscriber(subscriber);
}

// Duplicates are kept: an IO noted twice stands twice in each list.
void KelIOExt::noteChanged(const KelSharedHandle<KelBasicIO>& io) {
  changed_.push_back(io);
  alternateChanged_.push_back(io);
}

void KelIOExt::orphanMembers() {
  // The functor holds a plain pointer to this extension, so a subscription left behind would call
  // into a dead object. Unlike destroyWDMIOs, the IOs themselves are not orphaned.
  for (const auto& entry : ios_) stopWatching(entry.second);
  ios_.clear();
  changed_.clear();
  alternateChanged_.clear();
}
