// Event bits, hooks, subscribers and notification dispatch of notification agents, and the
// runtime's end-of-transaction scope.
#include "KelObjectModel/KelNotificationAgent.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <type_traits>
#include <utility>

#include "KelSystem/KelException.h"

// Calling a hook through a copy of it is as cheap as calling it in place.
static_assert(std::is_trivially_copyable_v<KelFunctor0>);

namespace {
constexpr const char* kSource = "KelObjectModel/KelNotificationAgent";

thread_local KelTransaction* currentTransaction = nullptr;
// Outermost scopes open on any thread: while there are none, posting a bit skips the lookup of
// the thread's scope, a call in a library loaded at run time.
std::atomic<int> openScopes{0};

// Tokens of callable subscribers; 0 is the default token and marks a functor subscriber.
std::atomic<std::uint64_t> lastSubscription{0};

// A subscriber: a functor (id 0) or a callable named by its token. The callable is held by
// pointer so that it stays in place while it runs, even when the list moves. Removal during a
// run only marks an entry; the run compacts the list when it ends.
struct Subscriber {
  KelSubscriberFunctor functor;
  std::unique_ptr<const KelSubscriberFunction> callable;
  std::uint64_t id;
  KelEventSet mask;
  bool removed;
};

struct Receiver {
  KelNotificationReceiver functor;
  bool removed;
};

template <class Entries, class Match>
auto findLive(Entries& entries, Match match) {
  return std::find_if(entries.begin(), entries.end(),
                      [&](const auto& entry) { return !entry.removed && match(entry); });
}

auto sameFunctor(const KelSubscriberFunctor& functor) {
  return [&functor](const Subscriber& entry) { return entry.id == 0 && entry.functor == functor; };
}

auto sameToken(std::uint64_t id) {
  return [id](const Subscriber& entry) { return id != 0 && entry.id == id; };
}

// Marks the live entry that `match` accepts while a run is going on, erases it otherwise; false
// when there is none.
template <class Entries, class Match>
bool removeEntry(Entries& entries, Match match, bool running) {
  auto it = findLive(entries, match);
  if (it == entries.end()) return false;
  if (running) {
    it->removed = true;
  } else {
    entries.erase(it);
  }
  return true;
}

template <class Entries>
void dropRemoved(Entries& entries) {
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const auto& entry) { return entry.removed; }),
                entries.end());
}
}  // namespace

struct KelNotificationAgent::Extras {
  // Removal during a run empties the hook in place; the run drops empty hooks when it ends.
  std::vector<KelFunctor0> hooks;
  std::vector<Subscriber> subscribers;
  std::vector<Receiver> receivers;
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

KelMessage KelNotificationAgent::getAgentTitle() const {
  return KelMessage(L"Notification agent", kSource, __LINE__);
}

void KelNotificationAgent::postEvent(unsigned bit) {
  if (bit >= pending_.size()) return;
  if (openScopes.load(std::memory_order_relaxed) != 0 && currentTransaction != nullptr &&
      enrolledIn_ != currentTransaction) {
    KelTransaction::enrol(*this);
  }
  pending_.set(bit);
  if (notifying_) postedDuringRun_.set(bit);
}

void KelNotificationAgent::cancelEvent(unsigned bit) {
  pending_.reset(bit);
  postedDuringRun_.reset(bit);
}

void KelNotificationAgent::compactAll() {
  if (!hasRemovedEntries_ || notifying_ || dispatching_) return;
  if (extras_) {
    std::vector<KelFunctor0>& hooks = extras_->hooks;
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                               [](const KelFunctor0& hook) { return hook.isEmpty(); }),
                hooks.end());
    dropRemoved(extras_->subscribers);
    dropRemoved(extras_->receivers);
  }
  hasRemovedEntries_ = false;
}

void KelNotificationAgent::addNotificationHook(const KelFunctor0& hook) {
  if (hook.isEmpty()) return;
  std::vector<KelFunctor0>& hooks = extras().hooks;
  // An agent has one to four hooks: grow one at a time up to four, then as usual.
  if (hooks.size() == hooks.capacity() && hooks.size() < 4) hooks.reserve(hooks.size() + 1);
  hooks.push_back(hook);
  onListenerAdded();
}

void KelNotificationAgent::removeNotificationHook(const KelFunctor0& hook) {
  if (hook.isEmpty()) return;  // never kept; an emptied entry must not match it
  if (!extras_) return;
  std::vector<KelFunctor0>& hooks = extras_->hooks;
  auto it = std::find(hooks.begin(), hooks.end(), hook);
  if (it == hooks.end()) return;
  if (notifying_) {
    *it = KelFunctor0();
    hasRemovedEntries_ = true;
  } else {
    hooks.erase(it);
  }
}

void KelNotificationAgent::addSubscriber(const KelSubscriberFunctor& subscriber,
                                         const KelEventSet& mask, int) {
  if (hasSubscriber(subscriber)) {
    throw KelEAlreadyRegistered(
        KelMessage(L"The subscriber has already been registered on %1", kSource, __LINE__)
        << getAgentTitle());
  }
  extras().subscribers.push_back({subscriber, nullptr, 0, mask, false});
  onListenerAdded();
}

KelSubscription KelNotificationAgent::addSubscriber(KelSubscriberFunction subscriber,
                                                    const KelEventSet& mask) {
  if (!subscriber) {
    throw KelEInvalidArgument(
        KelMessage(L"An empty subscriber cannot be registered on %1", kSource, __LINE__)
        << getAgentTitle());
  }
  auto callable = std::make_unique<const KelSubscriberFunction>(std::move(subscriber));
  std::vector<Subscriber>& subscribers = extras().subscribers;
  subscribers.reserve(subscribers.size() + 1);
  const std::uint64_t id = ++lastSubscription;
  subscribers.push_back({KelSubscriberFunctor(), std::move(callable), id, mask, false});
  onListenerAdded();
  return KelSubscription(id);
}

void KelNotificationAgent::throwNotRegistered(int line) const {
  throw KelENotFound(KelMessage(L"The subscriber is not registered on %1", kSource, line)
                     << getAgentTitle());
}

void KelNotificationAgent::removeSubscriber(const KelSubscriberFunctor& subscriber) {
  if (!extras_ || !removeEntry(extras_->subscribers, sameFunctor(subscriber), notifying_)) {
    throwNotRegistered(__LINE__);
  }
  if (notifying_) hasRemovedEntries_ = true;
}

void KelNotificationAgent::removeSubscriber(KelSubscription subscription) {
  if (!extras_ || !removeEntry(extras_->subscribers, sameToken(subscription.id_), notifying_)) {
    throwNotRegistered(__LINE__);
  }
  if (notifying_) hasRemovedEntries_ = true;
}

bool KelNotificationAgent::hasSubscriber(const KelSubscriberFunctor& subscriber) const {
  return extras_ &&
         findLive(extras_->subscribers, sameFunctor(subscriber)) != extras_->subscribers.end();
}

bool KelNotificationAgent::hasSubscriber(KelSubscription subscription) const {
  return extras_ &&
         findLive(extras_->subscribers, sameToken(subscription.id_)) != extras_->subscribers.end();
}

// Inlined into its one caller: a propagation nests a run per level, and every frame less is a
// return less to mispredict once the nesting is deeper than the return stack.
[[gnu::always_inline]] inline void KelNotificationAgent::runNotifyingSteps() {
  runOwnHooks();
  // Entries added during the run lie past these counts and wait for the next run. Each call goes
  // through a copy, since the callee may add entries and so move the list.
  if (!extras_) return;
  const std::size_t hookCount = extras_->hooks.size();
  for (std::size_t i = 0; i < hookCount; ++i) {
    const KelFunctor0 hook = extras_->hooks[i];
    hook();
  }
  const std::size_t subscriberCount = extras_->subscribers.size();
  if (subscriberCount == 0) return;
  const KelSharedConstPointer<KelNotificationAgent> self(this);
  for (std::size_t i = 0; i < subscriberCount; ++i) {
    const Subscriber& entry = extras_->subscribers[i];
    if (entry.removed || (entry.mask & pending_).none()) continue;
    if (const KelSubscriberFunction* callable = entry.callable.get()) {
      (*callable)(self, pending_);
    } else {
      const KelSubscriberFunctor subscriber = entry.functor;
      subscriber(self, pending_);
    }
  }
}

void KelNotificationAgent::notifySubscribers() {
  if (notifying_) return;
  struct Finish {
    KelNotificationAgent& agent;
    const KelEventSet atEntry;
    bool whole = false;  // set once the run is done; an exception leaves it unset
    ~Finish() {
      agent.notifying_ = false;
      // A run cut short by an exception keeps every bit: the hooks and subscribers it skipped
      // (a propagation's later children among them) see the change at the next end. A bit
      // posted again during a whole run may have been missed by one already called: it stays
      // too.
      if (whole) agent.pending_ &= ~atEntry | agent.postedDuringRun_;
      agent.postedDuringRun_.reset();
      if (agent.hasRemovedEntries_) agent.compactAll();
    }
  } finish{*this, pending_};
  notifying_ = true;
  runNotifyingSteps();
  finish.whole = true;
}

void KelNotificationAgent::postNotification(const KelNotificationBase& notification) {
  std::unique_ptr<KelNotificationBase> copy(notification.clone());
  extras().queued.push_back(std::move(copy));
}

void KelNotificationAgent::addNotificationReceiver(const KelNotificationReceiver& receiver) {
  extras().receivers.push_back({receiver, false});
}

void KelNotificationAgent::removeNotificationReceiver(const KelNotificationReceiver& receiver) {
  const auto sameReceiver = [&receiver](const Receiver& entry) {
    return entry.functor == receiver;
  };
  if (extras_ && removeEntry(extras_->receivers, sameReceiver, dispatching_) && dispatching_) {
    hasRemovedEntries_ = true;
  }
}

void KelNotificationAgent::dispatchNotifications() {
  // The run in progress delivers what is posted meanwhile.
  if (dispatching_ || !extras_ || extras_->queued.empty()) return;
  runDispatch(nullptr);
}

void KelNotificationAgent::postAndDispatch(const KelNotificationBase& notification) {
  if (dispatching_ || (extras_ && !extras_->queued.empty())) {
    postNotification(notification);
    dispatchNotifications();
    return;
  }
  // Without receivers a queued clone would only be deleted again.
  if (!extras_ || extras_->receivers.empty()) return;
  runDispatch(&notification);
}

// Hands `first` (when not null) and then every queued notification to every receiver.
void KelNotificationAgent::runDispatch(const KelNotificationBase* first) {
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
  const auto deliver = [&extras, &self](const KelNotificationBase* notification) {
    const std::size_t receiverCount = extras.receivers.size();
    for (std::size_t i = 0; i < receiverCount; ++i) {
      const Receiver& entry = extras.receivers[i];
      if (entry.removed) continue;
      const KelNotificationReceiver receiver = entry.functor;
      receiver(self, notification);
    }
  };
  if (first != nullptr) deliver(first);
  for (std::size_t n = 0; n < extras.queued.size(); ++n) deliver(extras.queued[n].get());
}

KelTransaction::KelTransaction() : outermost_(currentTransaction == nullptr) {
  if (!outermost_) return;
  currentTransaction = this;
  openScopes.fetch_add(1, std::memory_order_relaxed);
}

KelTransaction::KelTransaction(Separate) : outermost_(true), enclosing_(currentTransaction) {
  currentTransaction = this;
  openScopes.fetch_add(1, std::memory_order_relaxed);
}

KelTransaction::~KelTransaction() {
  try {
    end();
  } catch (...) {
    // A destructor lets no exception out; call end() to see it.
  }
}

void KelTransaction::enrol(KelNotificationAgent& agent) {
  KelTransaction* transaction = currentTransaction;
  if (transaction == nullptr || agent.enrolledIn_ == transaction) return;
  if (transaction->ending_ != kNoCause && transaction->causedBy(agent, transaction->ending_)) {
    return;
  }
  transaction->agents_.push_back(
      {KelSharedHandle<KelNotificationAgent>(&agent), transaction->ending_});
  agent.enrolledIn_ = transaction;
}

bool KelTransaction::causedBy(const KelNotificationAgent& agent, std::size_t enrolment) const {
  for (std::size_t i = enrolment; i != kNoCause; i = agents_[i].cause) {
    if (agents_[i].agent.get() == &agent) return true;
  }
  return false;
}

void KelTransaction::end() {
  if (!outermost_ || ended_) return;
  ended_ = true;
  std::exception_ptr failure;
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    // A copy: enrolling during the end may move the list.
    KelSharedHandle<KelNotificationAgent> agent = agents_[i].agent;
    ending_ = i;
    try {
      // The flag and the bits are the agent's state: read and written under its lock only.
      KelSharedHandle<KelNotificationAgent> locked(agent, KelWriteLock);
      if (locked->enrolledIn_ == this) locked->enrolledIn_ = nullptr;
      if (locked->getPendingEvents().none()) continue;
      locked->onNotificationTxn();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  ending_ = kNoCause;
  currentTransaction = enclosing_;
  openScopes.fetch_sub(1, std::memory_order_relaxed);
  agents_.clear();
  if (failure) std::rethrow_exception(failure);
}
