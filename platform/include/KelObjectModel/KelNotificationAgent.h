// Notification agents: a set of 64 pending event bits, hooks and subscribers run when a
// transaction ends, and notification objects posted and dispatched to receivers.
#pragma once

#include <memory>
#include <vector>

#include "KelObjectModel/KelEventSet.h"
#include "KelObjectModel/KelFunctor.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelObjectModel/KelSharedObject.h"
#include "KelSystem/KelUUID.h"

class KelNotificationAgent;

// Called with the agent and its pending bits when a transaction ends.
using KelSubscriberFunctor =
    KelFunctor2<const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&>;
// Called with the agent and each notification it dispatches.
using KelNotificationReceiver =
    KelFunctor2<const KelSharedConstPointer<KelNotificationAgent>&, const KelNotificationBase*>;

class KelNotificationAgent : public KelSharedObject {
  KEL_DECLARE_CLASS_INFO(KelNotificationAgent)

  KelNotificationAgent();
  // A copy starts with no pending bits, hooks, subscribers, receivers or notifications.
  KelNotificationAgent(const KelNotificationAgent&);
  KelNotificationAgent& operator=(const KelNotificationAgent&) = delete;

  virtual const KelUUID& getClassID() const;
  // Run when the runtime ends a transaction the agent took part in: notifySubscribers().
  virtual void onNotificationTxn();

  void postEvent(unsigned bit);
  void cancelEvent(unsigned bit);
  bool isEventPending(unsigned bit) const { return bit < 64 && pending_.test(bit); }
  const KelEventSet& getPendingEvents() const { return pending_; }

  void addNotificationHook(const KelFunctor0& hook);     // an empty hook is not kept
  void removeNotificationHook(const KelFunctor0& hook);  // an absent hook is ignored
  // Throws KelEAlreadyRegistered for an equal subscriber; priorities are kept but not used:
  // subscribers are called in the order added.
  void addSubscriber(const KelSubscriberFunctor& subscriber, const KelEventSet& mask,
                     int priority = -1);
  void removeSubscriber(const KelSubscriberFunctor& subscriber);  // KelENotFound if absent
  bool hasSubscriber(const KelSubscriberFunctor& subscriber) const;

  // Ends the agent's transaction: runs the hooks in order, then each subscriber whose mask
  // meets the pending bits, then clears the bits that were pending at entry. Bits posted during
  // the run stay for the next one. A hook or subscriber removed during the run is not called
  // afterwards; one added is called from the next run. A nested call returns at once.
  void notifySubscribers();

  // Keeps a clone of `notification` until dispatchNotifications().
  void postNotification(const KelNotificationBase& notification);
  // Hands every queued notification, in posting order, to every receiver, then deletes them.
  void dispatchNotifications();
  void addNotificationReceiver(const KelNotificationReceiver& receiver);
  void removeNotificationReceiver(const KelNotificationReceiver& receiver);  // absent: ignored

 protected:
  ~KelNotificationAgent() override;

 private:
  friend class KelTransaction;
  // Subscribers, receivers and queued notifications, made on first use: most agents have none.
  struct Extras;
  Extras& extras();
  void compactAll();

  KelEventSet pending_;
  // Removal during a run empties the hook in place; the run drops empty hooks when it ends.
  std::vector<KelFunctor0> hooks_;
  std::unique_ptr<Extras> extras_;
  bool notifying_ = false;
  bool dispatching_ = false;
  bool hasRemovedEntries_ = false;
  bool inTransaction_ = false;
};

// The runtime's end of transaction: while a scope is open on a thread, every agent that gets a
// bit posted on that thread is remembered, and when the outermost scope ends each of them, in
// posting order, ends its transaction (onNotificationTxn). Nested scopes join the outermost.
class KelTransaction {
 public:
  KelTransaction();
  ~KelTransaction();  // never throws: use end() to see a hook's exception
  KelTransaction(const KelTransaction&) = delete;
  KelTransaction& operator=(const KelTransaction&) = delete;

  // Ends the transaction now (outermost scope only); a failure of one agent goes on after the
  // others have ended theirs.
  void end();

  static void enrol(KelNotificationAgent& agent);

 private:
  bool outermost_;
  bool ended_ = false;
  std::vector<KelSharedHandle<KelNotificationAgent>> agents_;
};
