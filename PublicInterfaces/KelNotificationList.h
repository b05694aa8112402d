// The world's queue of change notifications while it is in analytic mode: per entity and class
// the oldest recorded value, so that applying the list puts every entity changed during an
// analysis back as it was. Its presence on a world is what turns analytic mode on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "KelBasicWorld.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelObjectModel/KelNotificationBase.h"
#include "KelObjectModel/KelSharedCollections.h"
#include "KelSystem/KelThread.h"
#include "KelWorldModelExport.h"

class AnalyticModeNotificationBase;
namespace KelInternal {
class AgentTable;
struct HeldNotification;
class NotificationPool;
struct PooledCopy;
}  // namespace KelInternal

/// A map of queued notifications: the agent that posted each one, ordered by the identity of the
/// agent object (as handles compare, the empty handle first), to the notification. The entries
/// of one agent keep the order in which they were inserted. The argument type of
/// KelNotificationList::getNotifMap and KelNotificationList::setNotifMap.
using KelNotificationMap =
    std::multimap<KelSharedHandle<KelNotificationAgent>, KelNotificationBase*, KelIdentityLess>;

/// The notification list of a world: an extension of a KelBasicWorld, at most one per world
/// (found with getExtension(KelNotificationList::ClassID())). Binding it to its world turns the
/// world's analytic mode on and orphaning it turns the mode off. While the mode is on, the
/// world's 3D entities post "Changing" notifications holding the value from before each change;
/// observers hand them to add_to_list, which keeps a clone of the first one per agent and class.
/// apply_changes hands every kept notification back to the entity that posted it, which puts
/// the recorded value back, and drops it. Notifications describing the state after a change
/// go to the world's KelWorldRecordExt instead.
///
/// Made by create(world), copied onto another world by clone(list, mode, world) and orphaned by
/// destroy(list) (see KelClassFrame.h). The list owns every notification held in the map it
/// works on (its own queue, or a caller's map given to setNotifMap) and deletes it when it
/// removes or clears the entry.
///
/// Locking: the caller holds the list's write lock around add_to_list, remove_from_list,
/// clear_list, getNotifMap, setNotifMap and the suspension operations (observers do);
/// apply_changes takes the lock itself and holds none while the notifications apply.
class KEL_EXPORT KelNotificationList : public KelExtensionObject {
  KEL_DECLARE_CLASS_INFO(KelNotificationList)
  KEL_DECLARE_CLASS_ID(KelNotificationList)
  KEL_DECLARE_DESTROY(KelNotificationList)
  KEL_DECLARE_CONCRETE(KelNotificationList)

 public:
  /// A new list bound to `world`, whose analytic mode it turns on; unbound (and no mode changes)
  /// for an empty world. The handle holds no lock. Takes the world's write lock for the check.
  /// Linear in the world's extensions (the check for a list).
  /// @throws KelEAlreadyRegistered "%1 already has a notification list" (%1 the world's title
  ///   with its base name, World "name") when the world has one; nothing changes.
  /// @throws std::bad_alloc when memory runs out.
  static KelSharedHandle<KelNotificationList> create(const KelSharedHandle<KelBasicWorld>& world);
  /// A copy of `source` (an empty queue, the source's suspension count; see the copy
  /// constructor) bound to `world`, whose analytic mode it turns on; unbound for an empty world.
  /// Empty for an empty source. Takes the source's read lock and the world's write lock.
  /// Linear in the world's extensions.
  /// @throws KelEAlreadyRegistered as create, when `world` has a notification list.
  /// @throws std::bad_alloc when memory runs out.
  static KelSharedHandle<KelNotificationList> clone(
      const KelSharedHandle<KelNotificationList>& source, CopyMode mode,
      const KelSharedHandle<KelBasicWorld>& world);

  /// An unbound list: its own queue in use and empty, no poster threads, not suspended.
  /// Constant time.
  KelNotificationList();
  /// An unbound list with an empty own queue in use and no poster threads, and the suspension
  /// count of `other`; `other`'s queue is not touched. The mode makes no difference.
  /// Constant time.
  KelNotificationList(const KelNotificationList& other, CopyMode mode = KelCopyObject);

  /// Queues a clone of `notification` for `agent`; the caller keeps `notification`.
  /// - A null notification, an empty agent or an orphaned list: nothing.
  /// - A notification derived from AnalyticModeNotificationBase with afterChange set is not
  ///   queued: it goes, itself and not a clone, to the add_to_list of the world's
  ///   KelWorldRecordExt, and is dropped when the world has none.
  /// - With `unique` set, nothing is queued when one of the agent's queued notifications is of
  ///   the class of `notification` or of a class derived from it (a queued
  ///   NotifySpatialParentChanging blocks a NotifyRelativeXformChanging, not the reverse).
  /// - The clone of an analytic notification whose agent is an entity with a KelMoxModelIDs
  ///   extension takes the entity's three identifiers as its queue-time ones (read under the
  ///   entity's write lock).
  /// The clone goes after the agent's entries; while the own queue is in use, the calling thread
  /// becomes the agent's poster thread unless it has one. Linear in the agent's entries.
  /// @throws std::bad_alloc when memory runs out; nothing is queued then.
  /// @throws whatever the record extension throws for an after-change notification.
  void add_to_list(const KelNotificationBase* notification,
                   const KelSharedHandle<KelNotificationAgent>& agent, bool unique);
  /// Deletes the agent's first queued notification that is of exactly the class of
  /// `notification` (only its class matters; null takes the first notification of any class)
  /// and erases its entry. Removing the agent's last entry forgets its poster thread. Nothing for
  /// an empty agent, an agent without entries, or no match. Linear in the agent's entries.
  void remove_from_list(const KelNotificationBase* notification,
                        const KelSharedHandle<KelNotificationAgent>& agent);
  /// Deletes every notification of the queue in use and erases its entries (and, while the own
  /// queue is in use, forgets every poster thread). Linear in the entries.
  void clear_list();

  /// Replaces the content of `out` with the entries of the queue in use, in order: the same
  /// pointers, still owned by the list (no notification is deleted from `out`). With
  /// `threadOnly` non-zero and the own queue in use, the entries of an agent whose poster thread
  /// is another thread are left out. When `out` is the queue in use itself, nothing changes.
  /// O(n log n) in the entries: the own queue is kept in queuing order, and the map is built
  /// from it when asked.
  /// @throws std::bad_alloc when memory runs out.
  void getNotifMap(KelNotificationMap& out, unsigned char threadOnly) const;
  /// As getNotifMap(out, threadOnly), keeping only notifications whose class derives from `info`
  /// (is exactly `info` when `exact` is non-zero).
  /// Linear in the entries, times the depth of each notification's class.
  /// @throws std::bad_alloc when memory runs out.
  void getNotifMap(const KelClassInfo& info, KelNotificationMap& out, unsigned char exact,
                   unsigned char threadOnly) const;
  /// Makes `map` the queue in use (the list then owns the notifications in it, and records and
  /// consults no poster threads), or, for null, the list's own queue again. The own queue keeps
  /// its entries meanwhile. The caller keeps `map` alive while it is in use.
  /// Constant time.
  void setNotifMap(KelNotificationMap* map);

  /// apply_changes(list, 0).
  /// Costs and locks as apply_changes(list, info, exact, threadOnly).
  /// @throws as apply_changes(list, info, exact, threadOnly).
  static void apply_changes(const KelSharedHandle<KelNotificationList>& list);
  /// Applies every entry of the queue in use (only those of the calling thread's agents with
  /// `threadOnly` non-zero, see getNotifMap).
  /// Costs and locks as apply_changes(list, info, exact, threadOnly).
  /// @throws as apply_changes(list, info, exact, threadOnly).
  static void apply_changes(const KelSharedHandle<KelNotificationList>& list,
                            unsigned char threadOnly);
  /// apply_changes(list, info, exact, 0).
  /// Costs and locks as apply_changes(list, info, exact, threadOnly).
  /// @throws as apply_changes(list, info, exact, threadOnly).
  static void apply_changes(const KelSharedHandle<KelNotificationList>& list, unsigned char exact,
                            const KelClassInfo& info);
  /// Applies the entries that getNotifMap(info, out, exact, threadOnly) gives and removes them:
  /// each notification's apply with its agent, which puts the recorded value back on the
  /// entity. They apply as an undo stack, the most recently queued first across all agents, so
  /// that every entity goes back into the surroundings it had when it changed (entries a caller
  /// put into its own map without add_to_list count as the oldest, in map order). An entry
  /// refused with KelEInvalidRelation (a recorded parent that lies below its entity until the
  /// entries after it have put that branch back) waits, with its agent's older entries, and is
  /// applied again once the others have been. Nothing for an empty handle.
  ///
  /// Takes the list's write lock to read the entries and again to remove them, and holds no
  /// lock on the list while they apply: other threads may queue meanwhile (those entries stay
  /// for the next pass). The world's analytic mode, when on, is suspended around the pass and
  /// resumed in every case; a mode found suspended or off is left so. The changes put back end
  /// their transactions inside the pass, in a KelTransaction scope of its own (whatever scope
  /// the caller has open), while the mode is still suspended; meanwhile a group hands neither
  /// its look nor its location on to its members, which get their own recorded values back.
  /// The pass applies clones of the queued notifications (one whose clone is null is skipped
  /// and stays queued). An entry that another pass is applying is left to it, and one removed
  /// by another thread meanwhile is applied but not freed under the pass. O(n log n) in the
  /// entries, plus the cost of each apply (an entry that waits is tried once per round).
  /// @throws KelEInvalidCast when an agent is not an extendible object, or whatever an apply
  ///   throws: the mode is resumed, the entries applied before are removed, that entry and the
  ///   ones not yet applied stay queued.
  /// @throws KelEInvalidRelation the first refusal of a round in which no waiting entry could
  ///   apply; the entries applied are removed, the waiting ones stay queued.
  /// @throws whatever a transaction's end throws, after every entry has been handled.
  /// @throws std::bad_alloc when memory runs out before the pass; nothing is applied then.
  static void apply_changes(const KelSharedHandle<KelNotificationList>& list,
                            const KelClassInfo& info, unsigned char exact,
                            unsigned char threadOnly);

  /// Suspends observation: the first of nested calls suspends the world's analytic mode (its
  /// entities then post nothing new); every call counts. The queue is not touched.
  /// Constant time.
  /// @return 1 when this call suspended the mode (the count was 0), else 0.
  unsigned char suspendObservation();
  /// Ends one suspendObservation: the last one resumes the world's analytic mode. Without a
  /// matching suspension the count stays 0 and nothing happens.
  /// Constant time.
  /// @return 1 when this call resumed the mode, else 0.
  unsigned char resumeObservation();
  /// 1 while observation is suspended (the count is not 0), else 0.
  /// Constant time.
  unsigned char isSuspended() const { return suspensions_ != 0 ? 1 : 0; }

 protected:
  /// Orphans a list that was not orphaned; lets no exception out.
  /// Linear in the entries of both queues.
  ~KelNotificationList() override;

  /// Turns the analytic mode of the world the list is bound to on.
  /// Constant time.
  void bindMembers() override;

 public:
  /// Deletes every queued notification (of a caller's map in use and of the own queue), goes
  /// back to the own queue and turns the world's analytic mode off, then unbinds the list; a
  /// second call does nothing. An orphaned list queues nothing.
  /// Linear in the queued notifications.
  void orphanObject() override;

 private:
  // The statics of create and clone, which check the world first.
  static KelSharedHandle<KelNotificationList> CreateObject(
      const KelSharedHandle<KelBasicWorld>& world);
  static KelSharedHandle<KelNotificationList> CloneObject(
      const KelSharedHandle<KelNotificationList>& source, CopyMode mode,
      const KelSharedHandle<KelBasicWorld>& world);
  static void checkWorldIsFree(const KelSharedHandle<KelBasicWorld>& world);

  static void applyPass(const KelSharedHandle<KelNotificationList>& list, const KelClassInfo* info,
                        bool exact, bool threadOnly);

  // An entry of the own queue: the agent, the notification (null once removed, until the
  // journal is compacted), its place in the queuing order, the index of the agent's previous
  // entry (kNoEntry for its first), whether an apply_changes pass holds it and whether the
  // notification lies in the pool.
  struct JournalEntry {
    KelSharedHandle<KelNotificationAgent> agent;
    KelNotificationBase* notification;
    std::uint64_t sequence;
    std::size_t previous;
    bool held;
    bool pooled;
  };
  static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

  void orphanMembers();
  KelSharedHandle<KelBasicWorld> world() const;
  void collect(const KelClassInfo* info, bool exact, bool threadOnly,
               KelNotificationMap& out) const;
  // Observers queue through it without a handle of their own to the agent.
  friend class KelObserverBase;
  void queue(const KelNotificationBase* notification, KelNotificationAgent& agent, bool unique);
  void queueOwn(const KelInternal::PooledCopy& copy, AnalyticModeNotificationBase* analytic,
                KelNotificationAgent& agent);
  void queueInMap(std::unique_ptr<KelNotificationBase> copy, AnalyticModeNotificationBase* analytic,
                  const KelSharedHandle<KelNotificationAgent>& agent);
  template <class Visit>
  bool visitAgentEntries(const KelNotificationAgent* agent, Visit visit) const;
  void eraseOwn(std::size_t index);
  void compactJournal();
  void eraseEntry(KelNotificationMap& map, KelNotificationMap::iterator entry);
  void release(KelNotificationBase* notification);
  std::uint64_t sequenceOf(KelNotificationBase* notification) const;
  template <class Visit>
  void forEachSelected(const KelClassInfo* info, bool exact, bool threadOnly, Visit visit) const;
  void holdSelected(const KelClassInfo* info, bool exact, bool threadOnly,
                    std::vector<KelInternal::HeldNotification>& held);
  bool emptyAppliedJournal(const std::vector<KelInternal::HeldNotification>& held);
  void finishHeld(const KelSharedHandle<KelNotificationAgent>& agent,
                  const KelInternal::PooledCopy& queued, std::uint64_t sequence, bool fromJournal,
                  bool applied, std::size_t& journalAt);

  // The own queue, a journal in queuing order: entries are appended, removed ones are nulled
  // and the journal is compacted once they are the greater part.
  std::vector<JournalEntry> journal_;
  std::size_t erased_ = 0;
  // The agents with entries in the journal (whose entries hold them).
  std::unique_ptr<KelInternal::AgentTable> agents_;
  // The journal's notifications and the copies a pass applies, under the list's lock.
  std::unique_ptr<KelInternal::NotificationPool> pool_;
  // A caller's map in use in place of the journal (see setNotifMap), or null.
  KelNotificationMap* callerMap_ = nullptr;
  std::uint32_t suspensions_ = 0;
  // The notifications of a caller's map a running apply_changes pass holds: removing one of them
  // meanwhile erases its entry but leaves the deleting to the pass, so no pass works on a freed
  // notification. The mapped flag tells that the notification's entry went meanwhile.
  std::unordered_map<const KelNotificationBase*, bool> inPass_;
  // The queuing order of a caller's map, for the undo's order (the newest change is applied
  // first): an analytic notification carries its place; those of other classes the list queued
  // in the map have it kept here.
  std::unordered_map<const KelNotificationBase*, std::uint64_t> otherSequences_;
  std::uint64_t lastSequence_ = 0;
};
