// A callable subscriber registered for the life of a scope object.
#include "KelScopedSubscription.h"

#include <utility>

namespace {

const char* const kSource = "KelWDMMD.m/src/KelScopedSubscription";

}  // namespace

KelScopedSubscription::KelScopedSubscription(const KelSharedHandle<KelNotificationAgent>& agent,
                                             KelSubscriberFunction subscriber,
                                             const KelEventSet& mask) {
  if (!agent) {
    throw KelEInvalidArgument(KelMessage(L"The subscriber's agent is empty", kSource, __LINE__));
  }
  const KelSharedHandle<KelNotificationAgent> locked(agent, KelWriteLock);
  token_ = locked->addSubscriber(std::move(subscriber), mask);
  agent_ = agent;
}

KelScopedSubscription::KelScopedSubscription(KelScopedSubscription&& other) noexcept
    : agent_(std::move(other.agent_)), token_(std::exchange(other.token_, KelSubscription())) {}

KelScopedSubscription& KelScopedSubscription::operator=(KelScopedSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    agent_ = std::move(other.agent_);
    token_ = std::exchange(other.token_, KelSubscription());
  }
  return *this;
}

KelScopedSubscription::~KelScopedSubscription() {
  reset();
}

void KelScopedSubscription::reset() noexcept {
  const KelSubscription token = std::exchange(token_, KelSubscription());
  const KelSharedHandle<KelNotificationAgent> agent = std::move(agent_);
  if (token.isEmpty()) return;
  // Removing a subscriber that is registered cannot fail.
  const KelSharedHandle<KelNotificationAgent> locked(agent, KelWriteLock);
  if (locked->hasSubscriber(token)) locked->removeSubscriber(token);
}
