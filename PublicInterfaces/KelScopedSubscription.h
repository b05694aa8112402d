// A callable subscriber that stays registered on its agent for as long as its scope lives: the
// subscription ends when the scope object goes, so that a subscriber capturing local state never
// outlives it.
#pragma once

#include "KelObjectModel/KelNotificationAgent.h"
#include "KelWorldModelExport.h"

/// Owns one callable subscriber on one agent (see KelNotificationAgent::addSubscriber) and
/// removes it when destroyed or reset. It keeps a counted handle of the agent, so the agent lives
/// at least as long as the subscription. Movable, not copyable; the empty scope subscribes
/// nothing.
///
/// Locks: construction and reset() take the agent's write lock (never call them from the
/// agent's own subscriber while another thread may hold that lock in the opposite order); the
/// queries take none. One thread uses a scope at a time.
class KEL_EXPORT KelScopedSubscription {
 public:
  /// The empty scope: subscribed to nothing. No cost, no lock.
  KelScopedSubscription() noexcept = default;
  /// Subscribes `subscriber` to `agent` for the bits of `mask`, under the agent's write lock;
  /// the subscriber is called at each end of the agent's transaction whose pending bits meet
  /// `mask`, in the order added among the agent's subscribers. Constant time, plus the
  /// agent's addSubscriber.
  /// @throws KelEInvalidArgument "The subscriber's agent is empty" for an empty `agent`.
  /// @throws KelEInvalidArgument when `subscriber` is empty (from addSubscriber).
  /// @throws std::bad_alloc when memory runs out. Nothing is subscribed when it throws.
  KelScopedSubscription(const KelSharedHandle<KelNotificationAgent>& agent,
                        KelSubscriberFunction subscriber, const KelEventSet& mask);
  /// Takes over the subscription of `other`, which becomes empty. No cost, no lock.
  KelScopedSubscription(KelScopedSubscription&& other) noexcept;
  /// Ends this scope's subscription (as reset()), then takes over that of `other`.
  /// Costs reset(), with its lock.
  KelScopedSubscription& operator=(KelScopedSubscription&& other) noexcept;
  KelScopedSubscription(const KelScopedSubscription&) = delete;
  KelScopedSubscription& operator=(const KelScopedSubscription&) = delete;
  /// Ends the subscription, as reset().
  /// Costs reset(), with its lock.
  ~KelScopedSubscription();

  /// Removes the subscriber from its agent under the agent's write lock and empties the scope;
  /// nothing for an empty scope. A subscriber already removed through its token is let be.
  /// Removed during the agent's run, it is not called in the rest of that run. Linear in the
  /// agent's subscribers. Lets no exception out.
  void reset() noexcept;
  /// Whether the scope holds a subscription. No lock.
  /// Constant time.
  bool isActive() const noexcept { return !token_.isEmpty(); }
  /// The token naming the subscriber on its agent; the default token for an empty scope. No
  /// lock.
  /// Constant time; no lock.
  KelSubscription getToken() const noexcept { return token_; }
  /// The agent subscribed to; empty for an empty scope. No lock.
  /// Constant time; no lock.
  const KelSharedHandle<KelNotificationAgent>& getAgent() const noexcept { return agent_; }

 private:
  KelSharedHandle<KelNotificationAgent> agent_;
  KelSubscription token_;
};
