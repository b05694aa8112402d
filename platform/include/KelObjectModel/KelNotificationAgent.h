// Notification agents: a set of 64 pending event bits, hooks and subscribers run when a
// transaction ends, and notification objects posted and dispatched to receivers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KelObjectModel/KelEventSet.h"
#include "KelObjectModel/KelFunctor.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelObjectModel/KelSharedObject.h"
#include "KelSystem/KelExport.h"
#include "KelSystem/KelMessage.h"
#include "KelSystem/KelUUID.h"

class KelNotificationAgent;
class KelTransaction;

/// A subscriber bound to an object and member: called with the agent and its pending bits when a
/// transaction ends. Registered and removed by value.
using KelSubscriberFunctor =
    KelFunctor2<const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&>;
/// A subscriber of any kind (a lambda, a bound function, a callable object), with the same call
/// as KelSubscriberFunctor. Registered with a KelSubscription that names it for removal.
using KelSubscriberFunction =
    std::function<void(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&)>;
/// Called with the agent and each notification it dispatches.
using KelNotificationReceiver =
    KelFunctor2<const KelSharedConstPointer<KelNotificationAgent>&, const KelNotificationBase*>;

/// Names one callable subscriber, as addSubscriber(KelSubscriberFunction, ...) returned it. No two
/// registrations in a process get the same token, so a token names nothing on any other agent,
/// and nothing any more once its subscriber is removed. A default token names nothing.
class KelSubscription {
 public:
  constexpr KelSubscription() noexcept = default;
  /// Whether this is the default token, which never named a subscriber.
  /// Constant time; no lock.
  constexpr bool isEmpty() const noexcept { return id_ == 0; }
  /// Whether both name the same registration (or both are default tokens).
  friend constexpr bool operator==(KelSubscription a, KelSubscription b) noexcept {
    return a.id_ == b.id_;
  }
  /// Whether they name different registrations.
  friend constexpr bool operator!=(KelSubscription a, KelSubscription b) noexcept {
    return a.id_ != b.id_;
  }

 private:
  friend class KelNotificationAgent;
  constexpr explicit KelSubscription(std::uint64_t id) noexcept : id_(id) {}
  std::uint64_t id_ = 0;
};

/// An object that collects event bits while it changes and tells its hooks and subscribers about
/// them when its transaction ends.
///
/// Ending a transaction (notifySubscribers) runs the hooks in the order added, then calls each
/// subscriber whose mask meets the pending bits, in the order added (functor and callable
/// subscribers alike), with the agent and the whole pending set. It then clears the bits that
/// were pending when it began, except those posted again during the run: such a bit, posted by a
/// hook's callee or a subscriber (directly, or from another agent's run), was not seen by every
/// hook and subscriber, so it stays pending for the next end of the agent's transaction. No
/// change is lost, and the agent never loops on its own: a subscriber that changes its agent on
/// every call leaves a bit pending for the next end each time, instead of being called again in
/// the same end.
///
/// The agent is not thread-safe by itself: the caller holds the object's write lock (see
/// KelSharedObject) around every operation that changes it, and its read lock around queries.
class KEL_EXPORT KelNotificationAgent : public KelSharedObject {
  KEL_DECLARE_CLASS_INFO(KelNotificationAgent)

  /// No pending bits, hooks, subscribers, receivers or notifications; allocates nothing.
  KelNotificationAgent();
  /// A copy starts with no pending bits, hooks, subscribers, receivers or notifications.
  KelNotificationAgent(const KelNotificationAgent&);
  KelNotificationAgent& operator=(const KelNotificationAgent&) = delete;

  /// The identifier of the agent's class.
  virtual const KelUUID& getClassID() const;
  /// Run when the runtime ends a transaction the agent took part in; calls notifySubscribers().
  /// @throws whatever a hook or subscriber throws.
  virtual void onNotificationTxn();
  /// How messages about the agent name it, e.g. "The subscriber is not registered on <title>".
  /// "Notification agent" for a plain agent; subclasses name themselves.
  /// @throws std::bad_alloc when memory runs out.
  virtual KelMessage getAgentTitle() const;

  /// Posts event bit `bit`; a bit of 64 or more is ignored. Inside an open KelTransaction scope
  /// the agent is enrolled for that scope's end (see KelTransaction). Posted during the agent's
  /// own run, the bit stays pending after the run.
  /// Constant time (amortised, enrolling in an open scope). No lock: the caller holds the agent's
  /// write lock where threads share it (see the class comment).
  /// @throws std::bad_alloc when memory runs out while enrolling; the bit is not posted then.
  void postEvent(unsigned bit);
  /// Clears event bit `bit`, also one posted during the run in progress; 64 or more is ignored.
  /// Constant time. No lock: the caller holds the agent's write lock where threads share it (see
  /// the class comment).
  void cancelEvent(unsigned bit);
  /// Whether event bit `bit` is pending; false for 64 or more.
  /// Constant time; no lock.
  bool isEventPending(unsigned bit) const { return pending_.test(bit); }
  /// The pending bits. The reference stays valid for the agent's life and follows later posts.
  /// Constant time; no lock.
  const KelEventSet& getPendingEvents() const { return pending_; }

  /// Adds a hook run at every end of transaction, after the hooks added before it. An empty
  /// hook is not kept. Added during a run, it runs from the next one.
  /// Amortised constant time. No lock: the caller holds the agent's write lock where threads share
  /// it (see the class comment).
  /// @throws std::bad_alloc when memory runs out.
  void addNotificationHook(const KelFunctor0& hook);
  /// Removes the first hook equal to `hook`; an absent or empty hook is ignored. Removed during a
  /// run, it is not called in the rest of that run.
  /// Linear in the hooks. No lock: the caller holds the agent's write lock where threads share it
  /// (see the class comment).
  void removeNotificationHook(const KelFunctor0& hook);

  /// Adds a functor subscriber, called at each end of transaction whose pending bits meet
  /// `mask`. The priority is kept for the record only: subscribers are called in the order
  /// added. Added during a run, it is called from the next one.
  /// Linear in the subscribers (the check for an equal one). No lock: the caller holds the agent's
  /// write lock where threads share it (see the class comment).
  /// @throws KelEAlreadyRegistered if an equal functor is registered; nothing changes then.
  ///   Message: "The subscriber has already been registered on %1" (%1 the agent's title).
  /// @throws std::bad_alloc when memory runs out.
  void addSubscriber(const KelSubscriberFunctor& subscriber, const KelEventSet& mask,
                     int priority = -1);
  /// Adds a callable subscriber, called at each end of transaction whose pending bits meet
  /// `mask`, in the order added among all subscribers. The agent keeps the callable until it is
  /// removed or the agent is freed. Added during a run, it is called from the next one.
  /// Amortised constant time. No lock: the caller holds the agent's write lock where threads share
  /// it (see the class comment).
  /// @return the token that removes it.
  /// @throws KelEInvalidArgument if `subscriber` is empty; nothing changes then.
  ///   Message: "An empty subscriber cannot be registered on %1".
  /// @throws std::bad_alloc when memory runs out.
  KelSubscription addSubscriber(KelSubscriberFunction subscriber, const KelEventSet& mask);
  /// Removes the functor subscriber equal to `subscriber`. Removed during a run, it is not
  /// called in the rest of that run.
  /// Linear in the subscribers. No lock: the caller holds the agent's write lock where threads
  /// share it (see the class comment).
  /// @throws KelENotFound if none is registered.
  ///   Message: "The subscriber is not registered on %1".
  void removeSubscriber(const KelSubscriberFunctor& subscriber);
  /// Removes the callable subscriber `subscription` names. Removed during a run, it is not
  /// called in the rest of that run; the callable itself is destroyed once the run is over.
  /// Linear in the subscribers. No lock: the caller holds the agent's write lock where threads
  /// share it (see the class comment).
  /// @throws KelENotFound for a default token, a token of another agent or of a subscriber
  /// already removed.
  ///   Message: "The subscriber is not registered on %1".
  void removeSubscriber(KelSubscription subscription);
  /// Whether a functor subscriber equal to `subscriber` is registered. Linear in the subscribers.
  bool hasSubscriber(const KelSubscriberFunctor& subscriber) const;
  /// Whether the callable subscriber `subscription` names is registered. Linear in the
  /// subscribers.
  bool hasSubscriber(KelSubscription subscription) const;

  /// Ends the agent's transaction, as the class comment describes: hooks, then matching
  /// subscribers, then the bits pending at the start are cleared unless posted again meanwhile.
  /// Hooks and subscribers are those registered when the run begins, less those removed during
  /// it. A call made while the agent's own run is going on returns at once. Costs one pass over
  /// the hooks and one over the subscribers, plus what they do.
  /// No lock: the caller holds the agent's write lock where threads share it (see the class
  /// comment).
  /// @throws whatever a hook or subscriber throws; the rest of the run is skipped, every bit
  /// stays pending for the next end (so no change is lost), and the agent stays usable.
  void notifySubscribers();

  /// Keeps a clone of `notification` until dispatchNotifications().
  /// Costs the notification's clone. No lock: the caller holds the agent's write lock where threads
  /// share it (see the class comment).
  /// @throws std::bad_alloc when memory runs out.
  void postNotification(const KelNotificationBase& notification);
  /// Hands every queued notification, in posting order, to every receiver, then deletes them.
  /// Notifications posted meanwhile go out in the same run; a call made during the run returns
  /// at once.
  /// Linear in the notifications times the receivers, plus what the receivers do. No lock: the
  /// caller holds the agent's write lock where threads share it (see the class comment).
  /// @throws whatever a receiver throws; the queue is emptied all the same.
  void dispatchNotifications();
  /// postNotification(notification) then dispatchNotifications(), without the clone when nothing
  /// is queued and no dispatch is running: the receivers are then handed `notification` itself
  /// (valid during their call, as a queued one is), and what they post meanwhile goes out in the
  /// same run. Costs the receivers' calls, plus a clone in the other case.
  /// No lock: the caller holds the agent's write lock where threads share it (see the class
  /// comment).
  /// @throws std::bad_alloc when memory runs out (only while the notification is queued).
  /// @throws whatever a receiver throws; the queue is emptied all the same.
  void postAndDispatch(const KelNotificationBase& notification);
  /// Adds a receiver for dispatched notifications. Added during a dispatch, it receives the
  /// queued notifications from the next one on.
  /// Amortised constant time. No lock: the caller holds the agent's write lock where threads share
  /// it (see the class comment).
  /// @throws std::bad_alloc when memory runs out.
  void addNotificationReceiver(const KelNotificationReceiver& receiver);
  /// Removes the receiver equal to `receiver`; an absent one is ignored.
  /// Linear in the receivers. No lock: the caller holds the agent's write lock where threads share
  /// it (see the class comment).
  void removeNotificationReceiver(const KelNotificationReceiver& receiver);

 protected:
  /// Frees the hooks, subscribers (the callables with them), receivers and queued notifications
  /// without calling any; only removeReference deletes the object.
  /// Linear in what it frees; takes no lock.
  ~KelNotificationAgent() override;

  /// The agent's own end-of-transaction steps, run by notifySubscribers() before the hooks that
  /// others added: a subclass's built-in steps cost a virtual call instead of a functor kept per
  /// agent. An override calls its base's first, so the steps run from the base class down.
  virtual void runOwnHooks() {}
  /// Run after a hook or a subscriber was added, so that a subclass can tell when someone
  /// starts listening to the agent. Does nothing here; an override takes no lock and throws
  /// nothing.
  virtual void onListenerAdded() noexcept {}

 private:
  friend class KelTransaction;
  // Hooks, subscribers, receivers and queued notifications, made on first use: most agents have
  // none.
  struct Extras;
  Extras& extras();
  void compactAll();
  // The own steps, the hooks and the subscribers of one run of notifySubscribers().
  void runNotifyingSteps();
  void runDispatch(const KelNotificationBase* first);
  [[noreturn]] void throwNotRegistered(int line) const;

  KelEventSet pending_;
  // The bits posted during the run in progress.
  KelEventSet postedDuringRun_;
  std::unique_ptr<Extras> extras_;
  bool notifying_ = false;
  bool dispatching_ = false;
  bool hasRemovedEntries_ = false;
  // KelExtendibleObject's summary of its bound extensions' class identifiers, held here in
  // what would otherwise be padding, so that extendible objects keep their size.
  friend class KelExtendibleObject;
  std::atomic<std::uint32_t> extensionSummary_{0};
  // The transaction scope the agent is enrolled in, null when none.
  KelTransaction* enrolledIn_ = nullptr;
};

/// The runtime's end of transaction. While a scope is open on a thread, every agent that gets a
/// bit posted on that thread is enrolled, once until its end; when the outermost scope ends,
/// each enrolled agent that still has pending bits ends its transaction (onNotificationTxn), in
/// the order enrolled. Nested scopes join the outermost.
///
/// Agents that get bits while others end their transactions are enrolled in the same pass and
/// ended after them, except an agent whose bit was caused by its own end in this pass: posted
/// while it ended, or while an agent enrolled by its end (directly or down such a chain) ended.
/// That agent keeps the bit pending and is not ended again in this pass, so changes that feed
/// back on themselves (a subscriber that always moves its entity, two subscribers that move
/// each other's entity) cannot keep the pass going. Its next end carries the bit: an explicit
/// notifySubscribers(), or the end of the next scope in which it gets a bit.
///
/// A scope opened with Separate stands on its own inside the scopes around it: it enrols the
/// agents that get bits while it is open (those enrolled around it included) and ends them at
/// its end; the scope around it then goes on.
///
/// A scope belongs to the thread that opened it and must end on that thread, innermost first.
class KEL_EXPORT KelTransaction {
 public:
  /// The tag of a scope of its own.
  struct Separate {};

  /// Opens a scope; the first on the thread is the outermost, the others join it. Never throws.
  /// Constant time; no lock.
  KelTransaction();
  /// Opens a scope of its own, outermost whatever is open around it. Never throws.
  /// Constant time; no lock.
  explicit KelTransaction(Separate);
  /// Ends the transaction if end() has not; never throws: call end() to see a failure.
  /// Costs and locks as end() when it has not run; constant time otherwise.
  ~KelTransaction();
  KelTransaction(const KelTransaction&) = delete;
  KelTransaction& operator=(const KelTransaction&) = delete;

  /// Ends the transaction now (the outermost scope, once; otherwise does nothing). Each enrolled
  /// agent that still has pending bits is ended under its write lock, taken here; every one is
  /// ended even if one fails. Costs one end of transaction per enrolled agent, plus, for each
  /// agent enrolled while the pass runs, a walk up the chain of ends that led to it.
  /// @throws the first exception a hook or subscriber threw, after all agents have been ended.
  void end();

  /// Enrols `agent` in the outermost scope open on this thread, as postEvent does; does nothing
  /// when no scope is open, the agent is enrolled already, or its own end in the pass caused
  /// the call (see above).
  /// Amortized constant time, plus during the pass a walk up the chain of ends that led to the
  /// call; takes no lock (the caller holds the agent's).
  /// @throws std::bad_alloc when memory runs out.
  static void enrol(KelNotificationAgent& agent);

 private:
  static constexpr std::size_t kNoCause = static_cast<std::size_t>(-1);
  struct Enrolment {
    KelSharedHandle<KelNotificationAgent> agent;
    // The enrolment whose end was going on when this one was made, or kNoCause.
    std::size_t cause;
  };
  bool causedBy(const KelNotificationAgent& agent, std::size_t enrolment) const;

  bool outermost_;
  bool ended_ = false;
  // The scope that was current when this one opened (a separate scope's enclosing one).
  KelTransaction* enclosing_ = nullptr;
  // The enrolment the pass is ending, or kNoCause outside the pass.
  std::size_t ending_ = kNoCause;
  std::vector<Enrolment> agents_;
};
