// Observers: named functors and the subscription that follows them, collecting bits and entering
// the world's observer list, the pass over the functors, handing notifications on, binding and
// orphaning.
#include "KelObserverBase.h"

#include <utility>
#include <vector>

#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "KelObserverList.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelObserverBase, KelExtensionObject,
                          "f52fec22-a8e9-11d3-a438-00a0c9ac613f");

namespace {

const char* const kSource = "KelWDMMD.m/src/KelObserverBase";

KelBasicEntity::LifeCycle checkedLifeCycle(KelBasicEntity::LifeCycle lifecycle) {
  KEL_ASSERT(
      "Software",
      lifecycle >= KelBasicEntity::FirstLifeCycle && lifecycle <= KelBasicEntity::ThirdLifeCycle,
      "Invalid observer lifecycle");
  return lifecycle;
}

// The world of the observer's owner, read under the owner's write lock (the entity keeps it, so
// no walk up the logical tree); empty for an unbound observer or an owner without a world.
KelSharedHandle<KelBasicWorld> worldOf(const KelSharedHandle<KelExtendibleObject>& owner) {
  const KelSharedHandle<KelBasicEntity> locked =
      KelInternal::classCast<KelBasicEntity>(owner, KelWriteLock);
  if (!locked) return KelSharedHandle<KelBasicWorld>();
  return locked->getWorld();
}

// The world's extension of the class `id`, kept in `cache` (under the observer's lock): one kept
// from before the owner moved to another world, or orphaned since (it then has no extendible),
// is not this world's, so it is looked up again. Empty, and nothing kept, without a world.
KelSharedHandle<KelExtensionObject> cachedList(KelSharedHandle<KelExtensionObject>& cache,
                                               KelBasicWorld* world, const KelUUID& id) {
  if (world == nullptr) {
    cache.detach();
    return cache;
  }
  if (cache && !cache->isBoundTo(world)) cache.detach();
  if (!cache) cache = world->getExtension(id);
  return cache;
}
}  // namespace

KelObserverBase::KelObserverBase(const KelSharedHandle<KelNotificationAgent>& agent,
                                 KelBasicEntity::LifeCycle lifecycle)
    : agent_(agent), lifecycle_(checkedLifeCycle(lifecycle)), watchesOwner_(!agent) {}

KelObserverBase::KelObserverBase(const KelObserverBase& other, CopyMode)
    : KelExtensionObject(other),
      functors_(other.functors_),
      enableState_(other.enableState_),
      agent_(other.watchesOwner_ ? KelSharedHandle<KelNotificationAgent>() : other.agent_),
      lifecycle_(other.lifecycle_),
      observerList_(other.observerList_),
      watchesOwner_(other.watchesOwner_) {}

KelObserverBase::~KelObserverBase() {
  if (isOrphaned()) return;
  try {
    orphanMembers();
  } catch (...) {
    // A destructor lets nothing out; the subscriber and the receiver are gone by now.
  }
}

// Named functors.

void KelObserverBase::add_functor(std::wstring name, KelObserverFunctor functor) {
  addEntry(std::move(name), Entry{true, functor, KelObserverFunction()});
}

void KelObserverBase::add_functor(std::wstring name, KelObserverFunction functor) {
  if (!functor) {
    throw KelEInvalidArgument(KelMessage(L"The observer functor is empty", kSource, __LINE__));
  }
  addEntry(std::move(name), Entry{true, KelObserverFunctor(), std::move(functor)});
}

void KelObserverBase::addEntry(std::wstring name, Entry entry) {
  if (functors_.empty()) subscribe();
  try {
    functors_.try_emplace(std::move(name), std::move(entry));
  } catch (...) {
    unsubscribeIfNoFunctors();
    throw;
  }
}

void KelObserverBase::remove_functor(KelObserverFunctor functor) {
  if (functors_.empty()) return;
  for (auto it = functors_.begin(); it != functors_.end(); ++it) {
    if (!it->second.callable && it->second.functor == functor) {
      functors_.erase(it);
      break;
    }
  }
  unsubscribeIfNoFunctors();
}

void KelObserverBase::remove_functor(std::wstring name) {
  if (functors_.empty()) return;
  functors_.erase(name);
  unsubscribeIfNoFunctors();
}

void KelObserverBase::remove_functors() {
  if (functors_.empty()) return;
  functors_.clear();
  unsubscribe();
}

void KelObserverBase::enable_functor(std::wstring name, bool enabled) {
  const auto it = functors_.find(name);
  if (it != functors_.end()) it->second.enabled = enabled;
}

bool KelObserverBase::functor_enabled(std::wstring name) const {
  const auto it = functors_.find(name);
  return it != functors_.end() && it->second.enabled;
}

bool KelObserverBase::has_functor(std::wstring name) const {
  return functors_.find(name) != functors_.end();
}

void KelObserverBase::unsubscribeIfNoFunctors() {
  if (functors_.empty()) unsubscribe();
}

// Event sets.

void KelObserverBase::observe_cumulative_events() {
  const KelEventSet cumulative = cumulative_;
  on_event(KelSharedConstPointer<KelNotificationAgent>(), cumulative);
}

// Own virtual operations.

// The functors lock the agent, which is taken before the observer: each one is looked up under
// the observer's lock and called after it is given back. The first is taken under the lock that
// takes the bits, so that an observer with one functor locks itself once and copies no name.
void KelObserverBase::apply_changes() {
  // The pass works on its own bits: those arriving while the functors run wait for the next.
  KelEventSet events;
  Call first;
  std::vector<std::wstring> later;
  {
    const KelLockGuard lock(*this);
    std::swap(events, events_);
    if (events.none() || enableState_ != Enabled || isOrphaned() || functors_.empty()) return;
    auto it = functors_.begin();
    first = callOf(it->second);
    later.reserve(functors_.size() - 1);
    for (++it; it != functors_.end(); ++it) later.push_back(it->first);
  }
  first.run(events);
  for (const std::wstring& name : later) {
    Call call;
    {
      const KelLockGuard lock(*this);
      if (isOrphaned()) return;
      const auto it = functors_.find(name);
      if (it == functors_.end()) continue;
      call = callOf(it->second);
    }
    call.run(events);
  }
}

// Copies, called with the lock given back: the callable may remove its own entry. A disabled
// entry gives a call that does nothing.
KelObserverBase::Call KelObserverBase::callOf(const Entry& entry) const {
  if (!entry.enabled) return Call();
  return Call{true, entry.functor, entry.callable, agent_};
}

void KelObserverBase::Call::run(KelEventSet& events) const {
  if (!enabled) return;
  if (callable) {
    callable(events, agent);
  } else {
    functor(events, agent);
  }
}

void KelObserverBase::on_event(const KelSharedConstPointer<KelNotificationAgent>& agent,
                               const KelEventSet& bits) {
  if (bits.none()) return;
  {
    const KelLockGuard lock(*this);
    const bool collected = apply_event(events_, bits, false);
    if (enableState_ == Disabled || !collected) return;
  }
  enterObserverList(agent);
  const KelLockGuard lock(*this);
  apply_event(cumulative_, bits, true);
}

bool KelObserverBase::apply_event(KelEventSet& target, const KelEventSet& bits, bool cumulative) {
  if (cumulative || bits.none()) return false;
  target |= bits;
  return true;
}

KelEventSet KelObserverBase::mask(KelSharedHandle<KelNotificationAgent>) {
  return KelEventSet();
}

void KelObserverBase::on_notification(const KelSharedConstPointer<KelNotificationAgent>& agent,
                                      const KelNotificationBase* notification) {
  if (notification == nullptr) return;
  KelSharedHandle<KelExtensionObject> extension;
  {
    const KelLockGuard lock(*this);
    if (enableState_ == Disabled) return;
    extension = notificationList_;
  }
  // The world's extensions are found without the world's lock, which is never taken under an
  // entity's; the list comes after the entity and its observer. The list kept is used while it
  // is bound to the owner's world.
  KelSharedHandle<KelBasicWorld> kept;
  KelBasicWorld* world = ownerWorld(agent, kept);
  if (world == nullptr || !extension || !extension->isBoundTo(world)) {
    const KelLockGuard lock(*this);
    extension = cachedList(notificationList_, world, KelNotificationList::ClassID());
  }
  if (!agent || !extension.isDerivedFrom(KelNotificationList::ClassInfo())) return;
  // The handle copied keeps the list alive while it is locked.
  auto& list = static_cast<KelNotificationList&>(*extension);
  const KelLockGuard lock(list);
  // The list keys its entries by the agent and hands them back to it when applied.
  list.queue(notification, const_cast<KelNotificationAgent&>(*agent), true);
}

// A dispatch or an end of transaction changes its agent, so it runs where the agent may be
// changed (under its write lock where threads share it): when the agent is the owner, the
// owner's world is read there without taking the lock again, and without a counted reference:
// the owner holds its world while that lock is held. Otherwise `kept` holds the world read.
KelBasicWorld* KelObserverBase::ownerWorld(const KelSharedConstPointer<KelNotificationAgent>& agent,
                                           KelSharedHandle<KelBasicWorld>& kept) const {
  if (agent.isDerivedFrom(KelBasicEntity::ClassInfo())) {
    auto* entity = static_cast<KelBasicEntity*>(const_cast<KelNotificationAgent*>(agent.get()));
    if (isBoundTo(entity)) return entity->worldUncounted();
  }
  kept = worldOf(getExtendible());
  return kept.get();
}

void KelObserverBase::enterObserverList(const KelSharedConstPointer<KelNotificationAgent>& agent) {
  // The owner before the observer, the world's list after both; the world's lock is not taken.
  KelSharedHandle<KelBasicWorld> kept;
  KelBasicWorld* world = ownerWorld(agent, kept);
  KelSharedHandle<KelExtensionObject> list;
  {
    const KelLockGuard lock(*this);
    list = cachedList(observerList_, world, KelObserverList::ClassID());
  }
  if (!list.isDerivedFrom(KelObserverList::ClassInfo())) return;
  const KelSharedHandle<KelObserverList> locked(static_cast<KelObserverList*>(list.get()),
                                                KelWriteLock);
  locked->add_to_observerlist(this);
}

void KelObserverBase::subscribe() {
  if (!agent_ || subscribed_) return;
  const KelEventSet bits = mask(agent_);
  const KelSharedHandle<KelNotificationAgent> locked(agent_, KelWriteLock);
  locked->addSubscriber(subscriber(), bits, -1);
  subscribed_ = true;
}

void KelObserverBase::unsubscribe() {
  if (!agent_ || !subscribed_) return;
  subscribed_ = false;
  try {
    const KelSharedHandle<KelNotificationAgent> locked(agent_, KelWriteLock);
    locked->removeSubscriber(subscriber());
  } catch (...) {
    // Gone already: the observer is unsubscribed all the same.
  }
}

// Binding and orphaning.

void KelObserverBase::bindMembers() {
  cumulative_.reset();
  if (watchesOwner_ && !agent_) agent_ = getExtendible();
  if (!functors_.empty()) subscribe();
  subscribeNotifications();
  if (agent_ && !receiving_) {
    const KelSharedHandle<KelNotificationAgent> locked(agent_, KelWriteLock);
    locked->addNotificationReceiver(receiver());
    receiving_ = true;
  }
}

void KelObserverBase::orphanMembers() {
  notificationList_.detach();
  const KelSharedHandle<KelExtensionObject> cached = std::move(observerList_);
  if (cached.isDerivedFrom(KelObserverList::ClassInfo())) {
    const KelSharedHandle<KelObserverList> list(cached, KelWriteLock);
    list->remove_from_observerlist(KelSharedHandle<KelObserverBase>(this));
  }
  unsubscribeNotifications();
  if (receiving_) {
    receiving_ = false;
    const KelSharedHandle<KelNotificationAgent> locked(agent_, KelWriteLock);
    locked->removeNotificationReceiver(receiver());
  }
  remove_functors();
  // The owner holds the observer: a handle back to it would keep both alive.
  if (watchesOwner_) agent_.detach();
}

void KelObserverBase::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelExtensionObject::orphanObject();
}
