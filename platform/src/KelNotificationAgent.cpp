// Event bits, hooks, subscribers and notification dispatch of notification agents, and the
// runtime's end-of-transaction scope.
#include "KelObjectModel/KelNotificationAgent.h"

#include <algorithm>
#include <exception>

namespace {
// Resets a flag when the run ends, also by an exception.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

thread_local KelTransaction* currentTransaction = nullptr;

template <class EntryList, class Functor>
auto findLive(EntryList& entries, const Functor& functor) {
  return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
    return !entry->removed && entry->functor == functor;
  });
}
}  // namespace

KelNotificationAgent::KelNotificationAgent() = default;

KelNotificationAgent::KelNotificationAgent(const KelNotificationAgent& other)
    : KelSharedObject(other) {}

KelNotificationAgent::~KelNotificationAgent() = default;

void KelNotificationAgent::onNotificationTxn() { notifySubscribers(); }

void KelNotificationAgent::postEvent(unsigned bit) {
  if (bit >= 64) return;
  pending_.set(bit);
  if (currentTransaction != nullptr && !inTransaction_) KelTransaction::enrol(*this);
}

void KelNotificationAgent::cancelEvent(unsigned bit) {
  if (bit < 64) pending_.reset(bit);
}

template <class Functor>
void KelNotificationAgent::add(EntryList<Functor>& entries, const Functor& functor,
                               const KelEventSet& mask) {
  entries.push_back(std::make_unique<Entry<Functor>>(Entry<Functor>{functor, mask, false}));
}

template <class Functor>
bool KelNotificationAgent::remove(EntryList<Functor>& entries, const Functor& functor,
                                  bool running) {
  auto it = findLive(entries, functor);
  if (it == entries.end()) return false;
  if (running) {
    (*it)->removed = true;
    hasRemovedEntries_ = true;
  } else {
    entries.erase(it);
  }
  return true;
}

void KelNotificationAgent::compactAll() {
  if (!hasRemovedEntries_ || notifying_ || dispatching_) return;
  auto removed = [](const auto& entry) { return entry->removed; };
  hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), removed), hooks_.end());
  subscribers_.erase(std::remove_if(subscribers_.begin(), subscribers_.end(), removed),
                     subscribers_.end());
  receivers_.erase(std::remove_if(receivers_.begin(), receivers_.end(), removed),
                   receivers_.end());
  hasRemovedEntries_ = false;
}

void KelNotificationAgent::addNotificationHook(const KelFunctor0& hook) {
  add(hooks_, hook, KelEventSet());
}

void KelNotificationAgent::removeNotificationHook(const KelFunctor0& hook) {
  remove(hooks_, hook, notifying_);
}

void KelNotificationAgent::addSubscriber(const KelSubscriberFunctor& subscriber,
                                         const KelEventSet& mask, int) {
  if (hasSubscriber(subscriber)) {
    throw KelEAlreadyRegistered(KelMessage(L"The subscriber has already been registered",
                                           "KelObjectModel/KelNotificationAgent", __LINE__));
  }
  add(subscribers_, subscriber, mask);
}

void KelNotificationAgent::removeSubscriber(const KelSubscriberFunctor& subscriber) {
  if (!remove(subscribers_, subscriber, notifying_)) {
    throw KelENotFound(KelMessage(L"The subscriber is not registered",
                                  "KelObjectModel/KelNotificationAgent", __LINE__));
  }
}

bool KelNotificationAgent::hasSubscriber(const KelSubscriberFunctor& subscriber) const {
  return std::any_of(subscribers_.begin(), subscribers_.end(), [&](const auto& entry) {
    return !entry->removed && entry->functor == subscriber;
  });
}

void KelNotificationAgent::notifySubscribers() {
  if (notifying_) return;
  struct Finish {
    KelNotificationAgent& agent;
    const KelEventSet atEntry;
    ~Finish() {
      agent.notifying_ = false;
      agent.pending_ &= ~atEntry;
      agent.compactAll();
    }
  } finish{*this, pending_};
  notifying_ = true;
  // Entries added during the run lie past these counts and wait for the next run.
  const std::size_t hookCount = hooks_.size();
  for (std::size_t i = 0; i < hookCount; ++i) {
    const Entry<KelFunctor0>& hook = *hooks_[i];
    if (!hook.removed) hook.functor();
  }
  const std::size_t subscriberCount = subscribers_.size();
  if (subscriberCount == 0) return;
  const KelSharedConstPointer<KelNotificationAgent> self(this);
  for (std::size_t i = 0; i < subscriberCount; ++i) {
    const Entry<KelSubscriberFunctor>& subscriber = *subscribers_[i];
    if (subscriber.removed || (subscriber.mask & pending_).none()) continue;
    subscriber.functor(self, pending_);
  }
}

void KelNotificationAgent::postNotification(const KelNotificationBase& notification) {
  queued_.emplace_back(notification.clone());
}

void KelNotificationAgent::addNotificationReceiver(const KelNotificationReceiver& receiver) {
  add(receivers_, receiver, KelEventSet());
}

void KelNotificationAgent::removeNotificationReceiver(const KelNotificationReceiver& receiver) {
  remove(receivers_, receiver, dispatching_);
}

void KelNotificationAgent::dispatchNotifications() {
  if (dispatching_) return;  // the run in progress delivers what is posted meanwhile
  const KelSharedConstPointer<KelNotificationAgent> self(this);
  struct Finish {
    KelNotificationAgent& agent;
    ~Finish() {
      agent.dispatching_ = false;
      agent.queued_.clear();
      agent.compactAll();
    }
  } finish{*this};
  dispatching_ = true;
  for (std::size_t n = 0; n < queued_.size(); ++n) {
    const std::size_t receiverCount = receivers_.size();
    for (std::size_t i = 0; i < receiverCount; ++i) {
      const Entry<KelNotificationReceiver>& receiver = *receivers_[i];
      if (!receiver.removed) receiver.functor(self, queued_[n].get());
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
