// Event bits, hooks, subscribers and notification dispatch of notification agents, and the
// runtime's end-of-transaction scope.
#include "KelObjectModel/KelNotificationAgent.h"

#include <algorithm>
#include <exception>
#include <type_traits>

// Calling a hook through a copy of it is as cheap as calling it in place.
static_assert(std::is_trivially_copyable_v<KelFunctor0>);

namespace {
thread_local KelTransaction* currentTransaction __attribute__((tls_model("initial-exec"))) = nullptr;

// A subscriber or a receiver. Removal during a run only marks an entry; the run compacts the
// list when it ends.
template <class Functor>
struct Entry {
  Functor functor;
  KelEventSet mask;
  bool removed;
};
template <class Functor>
using EntryList = std::vector<Entry<Functor>>;

template <class Entries, class Functor>
auto findLive(Entries& entries, const Functor& functor) {
  return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
    return !entry.removed && entry.functor == functor;
  });
}

// Marks the entry equal to `functor` while a run is going on, erases it otherwise; false when
// there is none.
template <class Functor>
bool removeEntry(EntryList<Functor>& entries, const Functor& functor, bool running) {
  auto it = findLive(entries, functor);
  if (it == entries.end()) return false;
  if (running) {
    it->removed = true;
  } else {
    entries.erase(it);
  }
  return true;
}

template <class Functor>
void dropRemoved(EntryList<Functor>& entries) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const Entry<Functor>& entry) { return entry.removed; }),
                entries.end());
}
}  // namespace

struct KelNotificationAgent::Extras {
  EntryList<KelSubscriberFunctor> subscribers;
  EntryList<KelNotificationReceiver> receivers;
  // Held by pointer: a receiver may post while a queued notification is being handed out.
  std::vector<std::unique_ptr<KelNotificationBase>> queued;
};

KelNotificationAgent::KelNotificationAgent() = default;

KelNotificationAgent::KelNotificationAgent(const KelNotificationAgent& other)
    : KelSharedObject(other) {}

KelNotificationAgent::~KelNotificationAgent() = default;

KelNotificationAgent::Extras& KelNotificationAgent::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

void KelNotificationAgent::onNotificationTxn() {
  notifySubscribers();
}

void KelNotificationAgent::postEvent(unsigned bit) {
  if (bit >= 64) return;
  pending_.set(bit);
  if (currentTransaction != nullptr && !inTransaction_) KelTransaction::enrol(*this);
}

void KelNotificationAgent::cancelEvent(unsigned bit) {
  if (bit < 64) pending_.reset(bit);
}

void KelNotificationAgent::compactAll() {
  if (!hasRemovedEntries_ || notifying_ || dispatching_) return;
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(),
                              [](const KelFunctor0& hook) { return hook.isEmpty(); }),
               hooks_.end());
  if (extras_) {
    dropRemoved(extras_->subscribers);
    dropRemoved(extras_->receivers);
  }
  hasRemovedEntries_ = false;
}

void KelNotificationAgent::addNotificationHook(const KelFunctor0& hook) {
  if (hook.isEmpty()) return;
  // An agent has one to four hooks: grow one at a time up to four, then as usual.
  if (hooks_.size() == hooks_.capacity() && hooks_.size() < 4) hooks_.reserve(hooks_.size() + 1);
  hooks_.push_back(hook);
}

void KelNotificationAgent::removeNotificationHook(const KelFunctor0& hook) {
  if (hook.isEmpty()) return;  // never kept; an emptied entry must not match it
  auto it = std::find(hooks_.begin(), hooks_.end(), hook);
  if (it == hooks_.end()) return;
  if (notifying_) {
    *it = KelFunctor0();
    hasRemovedEntries_ = true;
  } else {
    hooks_.erase(it);
  }
}

void KelNotificationAgent::addSubscriber(const KelSubscriberFunctor& subscriber,
                                         const KelEventSet& mask, int) {
  if (hasSubscriber(subscriber)) {
    throw KelEAlreadyRegistered(KelMessage(L"The subscriber has already been registered",
                                           "KelObjectModel/KelNotificationAgent", __LINE__));
  }
  extras().subscribers.push_back({subscriber, mask, false});
}

void KelNotificationAgent::removeSubscriber(const KelSubscriberFunctor& subscriber) {
  if (!extras_ || !removeEntry(extras_->subscribers, subscriber, notifying_)) {
    throw KelENotFound(KelMessage(L"The subscriber is not registered",
                                  "KelObjectModel/KelNotificationAgent", __LINE__));
  }
  if (notifying_) hasRemovedEntries_ = true;
}

bool KelNotificationAgent::hasSubscriber(const KelSubscriberFunctor& subscriber) const {
  return extras_ && findLive(extras_->subscribers, subscriber) != extras_->subscribers.end();
}

void KelNotificationAgent::notifySubscribers() {
  if (notifying_) return;
  struct Finish {
    KelNotificationAgent& agent;
    const KelEventSet atEntry;
    ~Finish() {
      agent.notifying_ = false;
      agent.pending_ &= ~atEntry;
      if (agent.hasRemovedEntries_) agent.compactAll();
    }
  } finish{*this, pending_};
  notifying_ = true;
  // Entries added during the run lie past these counts and wait for the next run. Each call goes
  // through a copy, since the callee may add entries and so move the list.
  const std::size_t hookCount = hooks_.size();
  for (std::size_t i = 0; i < hookCount; ++i) {
    const KelFunctor0 hook = hooks_[i];
    hook();
  }
  if (!extras_) return;
  const std::size_t subscriberCount = extras_->subscribers.size();
  if (subscriberCount == 0) return;
  const KelSharedConstPointer<KelNotificationAgent> self(this);
  for (std::size_t i = 0; i < subscriberCount; ++i) {
    const Entry<KelSubscriberFunctor>& entry = extras_->subscribers[i];
    if (entry.removed || (entry.mask & pending_).none()) continue;
    const KelSubscriberFunctor subscriber = entry.functor;
    subscriber(self, pending_);
  }
}

void KelNotificationAgent::postNotification(const KelNotificationBase& notification) {
  std::unique_ptr<KelNotificationBase> copy(notification.clone());
  extras().queued.push_back(std::move(copy));
}

void KelNotificationAgent::addNotificationReceiver(const KelNotificationReceiver& receiver) {
  extras().receivers.push_back({receiver, KelEventSet(), false});
}

void KelNotificationAgent::removeNotificationReceiver(const KelNotificationReceiver& receiver) {
  if (extras_ && removeEntry(extras_->receivers, receiver, dispatching_) && dispatching_) {
    hasRemovedEntries_ = true;
  }
}

void KelNotificationAgent::dispatchNotifications() {
  // The run in progress delivers what is posted meanwhile.
  if (dispatching_ || !extras_ || extras_->queued.empty()) return;
  const KelSharedConstPointer<KelNotificationAgent> self(this);
  struct Finish {
    KelNotificationAgent& agent;
    ~Finish() {
      agent.dispatching_ = false;
      agent.extras_->queued.clear();
      agent.compactAll();
    }
  } finish{*this};
  dispatching_ = true;
  Extras& extras = *extras_;
  for (std::size_t n = 0; n < extras.queued.size(); ++n) {
    const std::size_t receiverCount = extras.receivers.size();
    for (std::size_t i = 0; i < receiverCount; ++i) {
      const Entry<KelNotificationReceiver>& entry = extras.receivers[i];
      if (entry.removed) continue;
      const KelNotificationReceiver receiver = entry.functor;
      receiver(self, extras.queued[n].get());
    }
  }
}

KelTransaction::KelTransaction() : outermost_(currentTransaction == nullptr) {
  if (outermost_) currentTransaction = this;
}

KelTransaction::~KelTransaction() {
  try {
    end();
  } catch (...) {
    // A destructor lets no exception out; call end() to see it.
  }
}

void KelTransaction::enrol(KelNotificationAgent& agent) {
  agent.inTransaction_ = true;
  currentTransaction->agents_.emplace_back(&agent);
}

void KelTransaction::end() {
  if (!outermost_ || ended_) return;
  ended_ = true;
  // Agents that get bits while others end their transactions are ended in the same pass.
  std::exception_ptr failure;
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    KelSharedHandle<KelNotificationAgent> agent = agents_[i];
    agent->inTransaction_ = false;
    if (agent->getPendingEvents().none()) continue;
    try {
      KelSharedHandle<KelNotificationAgent> locked(agent, KelWriteLock);
      locked->onNotificationTxn();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  currentTransaction = nullptr;
  agents_.clear();
  if (failure) std::rethrow_exception(failure);
}
