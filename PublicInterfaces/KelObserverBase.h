// Observers: extensions that watch one notification agent, gather the event bits its
// transactions end with and wait in the world's observer list until a pass runs their named
// functors. They also hand the notifications their agent dispatches to the world's notification
// list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "KelBasicEntity.h"
#include "KelWorldModelExport.h"

class KelObserverList;

/// The functor an observer runs in a pass: called with the bits collected since the last pass
/// (a functor may change them; the later functors of the pass see the change) and a handle of
/// the observed agent.
using KelObserverFunctor = KelFunctor2<KelEventSet&, KelSharedHandle<KelNotificationAgent>>;
/// An observer functor of any kind (a lambda, a bound function, a callable object), with the
/// same call as KelObserverFunctor.
using KelObserverFunction =
    std::function<void(KelEventSet&, KelSharedHandle<KelNotificationAgent>)>;

/// The base of observers: an extension of a KelBasicEntity that watches one agent: the one given
/// at construction, or, when none is given (as for one made by create(entity)), the owner it is
/// bound to. It is subscribed to the agent, with the bits of its virtual mask(), exactly while it
/// has at least one named functor. When the agent's transaction ends, the observer adds the bits
/// it receives to its event set and enters the observer list of its owner's world in the lane of
/// its lifecycle; the functors run later, in name order, when a pass of that list calls
/// apply_changes(). Every notification the agent dispatches is handed, while the observer is
/// not disabled, to the world's KelNotificationList before the dispatch returns.
///
/// The class is abstract: a concrete observer derives from it, chooses its bits by overriding
/// mask() (this class asks for none) and declares its frame with KEL_DECLARE_EXTENSION. It is
/// orphaned by destroy(observer), copied onto a new owner by clone(observer, mode, newOwner)
/// (see KelClassFrame.h), and orphaned with its owner. A subclass that overrides subscribe() or
/// unsubscribe() orphans itself in its own destructor, so that its overrides still run.
///
/// Locks. The caller holds the observer's write lock around the operations that change it and
/// at least its read lock around queries. apply_changes(), on_event() and on_notification()
/// take it themselves, only around the observer's own state: they are called on the thread that
/// ends the agent's transaction or dispatches (which holds the agent's lock) or by a pass, and
/// they call the functors, take the owner's lock and take the world's lists only once the
/// observer's lock is given back. The world's lock is never taken. So the agent and the owner
/// always come before the observer, and the world's lists after them; adding or removing
/// functors subscribes under the agent's lock, so a thread doing it holds the agent first.
class KEL_EXPORT KelObserverBase : public KelExtensionObject {
  KEL_DECLARE_ABSTRACT_EXTENSION(KelObserverBase, KelBasicEntity)

 public:
  /// Whether the observer takes part: Disabled collects bits only, Enabled runs the functors.
  /// Any other value acts like Enabled, except that apply_changes() runs no functor and drops
  /// the bits.
  enum EnableState : std::int32_t {
    /// Collects bits, but neither enters the observer list nor hands on notifications.
    Disabled = 0,
    /// Enters the observer list and runs its enabled functors in a pass; the initial state.
    Enabled = 1
  };

  // Named functors.
  /// Adds `functor` under `name`, enabled; a name already in the table keeps its entry and
  /// `functor` is dropped. The first functor subscribes the observer to its agent (subscribe()).
  /// An empty functor is kept like any other and does nothing when called. Logarithmic in the
  /// functors.
  /// @throws whatever subscribe() throws (std::bad_alloc); nothing is added then.
  /// @throws std::bad_alloc when memory runs out; an observer left without functors is
  ///   unsubscribed again.
  void add_functor(std::wstring name, KelObserverFunctor functor);
  /// As add_functor(name, KelObserverFunctor) for a callable (a lambda, for example), which the
  /// observer keeps until its entry goes; remove it by name. Logarithmic in the functors.
  /// @throws KelEInvalidArgument "The observer functor is empty" for an empty `functor`;
  ///   nothing changes.
  /// @throws as add_functor(name, KelObserverFunctor).
  void add_functor(std::wstring name, KelObserverFunction functor);
  /// Removes the first entry, in name order, whose functor equals `functor` (same kind, object
  /// and member); nothing when there is none. Entries holding a callable never match. Removing the
  /// last entry unsubscribes the observer. Linear in the functors.
  void remove_functor(KelObserverFunctor functor);
  /// Removes the entry named `name`, if any. Removing the last entry unsubscribes the observer.
  /// Logarithmic in the functors.
  void remove_functor(std::wstring name);
  /// Removes every entry and unsubscribes the observer; nothing for an empty table.
  /// Linear in the functors; unsubscribing takes the agent's write lock.
  void remove_functors();
  /// Enables or disables the entry named `name`; a name not in the table changes nothing.
  /// Logarithmic in the functors.
  void enable_functor(std::wstring name, bool enabled);
  /// Whether the entry named `name` is enabled; false for a name not in the table.
  /// Logarithmic in the functors.
  bool functor_enabled(std::wstring name) const;
  /// Whether an entry is named `name`.
  /// Logarithmic in the functors.
  bool has_functor(std::wstring name) const;
  /// Whether the table has an entry: exactly then the observer is subscribed to its agent.
  /// Constant time; no lock.
  bool has_functors() const { return !functors_.empty(); }

  // State.
  /// The enable state; Enabled for a new observer.
  /// Constant time; no lock.
  EnableState get_enable_state() const { return enableState_; }
  /// Stores the enable state; any 32-bit value is kept (see EnableState).
  /// Constant time; no lock.
  void set_enable_state(EnableState state) { enableState_ = state; }
  /// The lane of the observer list the observer waits in, given at construction; any thread,
  /// no lock (it never changes).
  /// Constant time; no lock.
  KelBasicEntity::LifeCycle get_lifecycle() const { return lifecycle_; }

  // Event sets.
  /// A copy of the bits collected since the last pass.
  /// Constant time; no lock.
  KelEventSet getEventSet() const { return events_; }
  /// Collects the cumulative bits again as if the agent had just sent them (on_event with an
  /// empty agent handle); nothing while there are none, as for every observer of this class.
  /// Costs on_event.
  /// @throws as on_event().
  void observe_cumulative_events();
  /// Clears the cumulative bits.
  /// Constant time.
  void reset_cumulative_events() { cumulative_.reset(); }
  /// Whether cumulative bits are kept: the observer list's clear_observerlist(1) looks for such
  /// observers.
  /// Constant time.
  bool is_flushable() const { return cumulative_.any(); }

  // Own virtual operations, in slot order.
  /// Runs the functors with the bits collected since the last pass, and forgets the bits in every
  /// case. It takes the observer's lock to read its bits and each functor and calls the
  /// functor after giving it back (a functor may lock the agent). Only with bits
  /// collected, the enable state exactly Enabled and the observer not orphaned: each entry in
  /// name order, taken from a snapshot of the names, is called with the bits and a copy of the
  /// agent handle if, at that moment, the observer is not orphaned and the entry still exists
  /// and is enabled. So a functor may add, remove, enable or disable functors, or destroy the
  /// observer (the rest of the pass is skipped then). Bits that arrive while the functors run
  /// (a functor moves the observed entity) are kept for the next pass, for which the observer
  /// enters its lane again.
  /// Linear in the functors (logarithmic lookups each), plus what they do.
  /// @throws whatever a functor throws; the later functors of the pass are not called and the
  ///   pass's bits are forgotten.
  virtual void apply_changes();
  /// The subscriber call: nothing for empty `bits`. Otherwise, under the observer's write lock,
  /// collects `bits` into the event set (apply_event(events, bits, false)); if they were
  /// collected and the observer is not Disabled, enters the observer list of the owner's world
  /// (the owner's lock, then the list's write lock, with the observer's given back meanwhile)
  /// and collects `bits` as cumulative ones (apply_event(..., true), under the observer's lock).
  /// The world's list (its first extension of class KelObserverList) is cached; a cached list that
  /// no longer belongs to the owner's world (the owner moved to another world, or the list was
  /// orphaned) is looked up again. A world without an observer list is asked again at the next
  /// event. The agent argument is not read here.
  /// Constant time, plus the world lookup when no list is cached (O(depth) the first time) and the
  /// list's entry (constant: the observer keeps its slot).
  /// @throws KelEInvalidCast when the owner is not a KelBasicEntity; the bits are collected
  ///   already.
  /// @throws KelEInvalidCast when the owner sits directly under the universe and is no world.
  /// @throws std::bad_alloc when memory runs out in the observer list.
  virtual void on_event(const KelSharedConstPointer<KelNotificationAgent>& agent,
                        const KelEventSet& bits);
  /// Collects `bits` into `target`: this class collects into the event set only, so for
  /// `cumulative` true, and for empty `bits`, it returns false and changes nothing; otherwise
  /// `target` gets the bits added and the answer is true. A subclass that keeps cumulative bits
  /// overrides the `cumulative` true case.
  /// Constant time; no lock.
  virtual bool apply_event(KelEventSet& target, const KelEventSet& bits, bool cumulative);
  /// The bits the observer subscribes to on `agent`: none in this class, so a base observer
  /// receives nothing even when subscribed.
  /// Constant time here; no lock.
  virtual KelEventSet mask(KelSharedHandle<KelNotificationAgent> agent);
  /// Hands `notification`, dispatched on `agent`, to the notification list of the owner's world
  /// (its add_to_list with the unique flag true, under the list's write lock), so that the list
  /// keeps a copy of the first notification per agent and class. Nothing for a null
  /// notification, a Disabled observer, or an owner without a world or a world without a
  /// notification list. Reads the enable state under the observer's write lock, then takes the
  /// owner's lock and the list's, not the world's.
  /// Costs the world lookup (constant once cached), the extension lookup (linear in the world's
  /// extensions) and the list's add_to_list.
  /// @throws KelEInvalidCast when the owner is not a KelBasicEntity.
  /// @throws std::bad_alloc when memory runs out in the notification list.
  virtual void on_notification(const KelSharedConstPointer<KelNotificationAgent>& agent,
                               const KelNotificationBase* notification);

 protected:
  /// Subscribes the observer to its agent (under the agent's write lock): a subscriber that calls
  /// the virtual on_event(), with the bits of the virtual mask() and priority -1. Nothing without
  /// an agent or when the observer is subscribed already: the agent refuses a second equal
  /// subscriber, so binding an observer that has functors (bindMembers) does not subscribe twice.
  /// Costs the agent's addSubscriber (linear in its subscribers).
  /// @throws std::bad_alloc when memory runs out; the observer stays unsubscribed.
  virtual void subscribe();
  /// Removes the subscriber that subscribe() added (under the agent's write lock); nothing
  /// without an agent or when not subscribed. Lets no exception out.
  /// Linear in the agent's subscribers.
  virtual void unsubscribe();
  /// For subclasses that subscribe to further agents or notifications when bound; nothing here.
  /// Constant time here.
  virtual void subscribeNotifications() {}
  /// For subclasses, the counterpart of subscribeNotifications(), run when orphaned; nothing here.
  /// Constant time here.
  virtual void unsubscribeNotifications() {}

  /// An observer of `agent` waiting in the lane `lifecycle`: no functors, Enabled, no bits, no
  /// list cached. With an empty `agent` the observer watches the owner it is bound to, from its
  /// binding until it is orphaned (a copy bound to another owner watches that one); unbound, it
  /// watches nothing.
  /// Constant time.
  /// @throws KelEAssertion ("Software", "Invalid observer lifecycle") for a lifecycle other than
  ///   0, 1 and 2; no observer is made.
  KelObserverBase(const KelSharedHandle<KelNotificationAgent>& agent,
                  KelBasicEntity::LifeCycle lifecycle);
  /// An unbound copy of `other` with its functors, enable state, agent, lifecycle and cached
  /// list; both event sets empty, not subscribed. The mode makes no difference.
  /// Linear in the functors.
  /// @throws std::bad_alloc when memory runs out.
  KelObserverBase(const KelObserverBase& other, CopyMode mode);
  /// Orphans an observer that was not orphaned, with this class's operations (see the class
  /// comment); lets no exception out.
  /// Costs orphanObject when the observer was not orphaned.
  ~KelObserverBase() override;

  /// Leaves the cached observer list, forgets it, unsubscribeNotifications(), stops receiving
  /// the agent's notifications and removes every functor (which unsubscribes); an observer that
  /// watches its owner then lets the owner go.
  /// Linear in the functors, plus leaving the list (logarithmic in its lane) under the list's write
  /// lock and the agent's receiver and subscriber removal under the agent's write lock.
  void orphanMembers();

 public:
  /// Orphans the observer once (a second call does nothing): orphanMembers(), then unbinds it
  /// from its owner.
  /// Costs orphanMembers().
  void orphanObject() override;
  /// Run when bound to an owner: forgets the cumulative bits, takes the owner as its agent when
  /// it was made without one, subscribes when there are functors, subscribeNotifications(), and
  /// starts receiving the agent's notifications (once, under the agent's write lock).
  /// Costs subscribe() and adding the receiver (amortised constant) under the agent's write lock.
  /// @throws std::bad_alloc when memory runs out.
  void bindMembers() override;

 private:
  struct Entry {
    bool enabled;
    KelObserverFunctor functor;
    // Set instead of the functor for an entry added as a callable.
    KelObserverFunction callable;
  };
  // An entry copied for a pass, called once the observer's lock is given back; a disabled one
  // does nothing.
  struct Call {
    bool enabled = false;
    KelObserverFunctor functor;
    KelObserverFunction callable;
    KelSharedHandle<KelNotificationAgent> agent;
    void run(KelEventSet& events) const;
  };
  Call callOf(const Entry& entry) const;

  KelSubscriberFunctor subscriber() {
    return KelSubscriberFunctor(this, &KelObserverBase::on_event);
  }
  KelNotificationReceiver receiver() {
    return KelNotificationReceiver(this, &KelObserverBase::on_notification);
  }
  void addEntry(std::wstring name, Entry entry);
  void enterObserverList(const KelSharedConstPointer<KelNotificationAgent>& agent);
  KelBasicWorld* ownerWorld(const KelSharedConstPointer<KelNotificationAgent>& agent,
                            KelSharedHandle<KelBasicWorld>& kept) const;
  void unsubscribeIfNoFunctors();

  std::map<std::wstring, Entry> functors_;
  EnableState enableState_ = Enabled;
  KelEventSet events_;
  KelEventSet cumulative_;
  KelSharedHandle<KelNotificationAgent> agent_;
  const KelBasicEntity::LifeCycle lifecycle_;
  // Where the observer stands in the lane of the list it last entered, and the number of lists
  // it waits in (read and written under a list's lock): a list finds it without a search. They
  // sit beside the lifecycle, so that an entry reads and writes one line of the observer.
  friend class KelObserverList;
  const KelObserverList* laneList_ = nullptr;
  std::size_t laneSlot_ = 0;
  std::size_t waitingIn_ = 0;
  KelSharedHandle<KelExtensionObject> observerList_;
  // The world's notification list, kept as the observer list is (see enterObserverList).
  KelSharedHandle<KelExtensionObject> notificationList_;
  bool subscribed_ = false;
  bool receiving_ = false;
  // Made without an agent: the owner is the agent while the observer is bound.
  const bool watchesOwner_;
};
