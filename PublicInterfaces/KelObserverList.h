// The register of observers that have collected event bits and wait for their functors to run:
// three lanes, one per lifecycle, each in the order its observers last entered, applied lane by
// lane by a pass. A thread filter lets the owning thread apply only what it entered itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KelBasicEntity.h"
#include "KelObserverBase.h"
#include "KelSystem/KelThread.h"
#include "KelWorldModelExport.h"

class KelBasicEntity3D;

/// An extension of a KelBasicEntity, in practice of the world: observers of the world's
/// entities find it with getExtension(KelObserverList::ClassID()) and enter it when they
/// collect bits (KelObserverBase::on_event). The static apply_changes() takes the waiting
/// observers out and applies them: the observers of lifecycle 0, then 1, then 2, each lane in
/// the order of last entry. Observers that enter while a lane is applied wait in their lane:
/// a later lane is reached in the same call, the same or an earlier lane in the next one.
///
/// Each lane records, per observer, the thread that entered it; the owner thread (the one that
/// constructed the list) may apply only the observers it entered itself (the thread-only flag),
/// leaving those entered from other threads for a pass without the filter. A lane's sequence
/// numbers restart at 0 whenever it becomes empty.
///
/// Made by create(owner), copied by clone(list, mode, newOwner) (a copy starts empty, owned by
/// the copying thread) and orphaned by destroy(list) (see KelClassFrame.h); orphaning leaves the
/// lanes as they are and the list holds its observers until it is freed.
///
/// Locks. The caller holds the list's write lock around every member operation; the static
/// operations take it themselves, and a pass holds it only while it takes a lane out, so that
/// observers may enter while functors run. The list's lock is taken under an observer's
/// (observers enter and leave that way); clear_observerlist(1) alone takes observers' locks
/// under the list's, so call it while no other thread feeds or applies the list.
class KEL_EXPORT KelObserverList : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelObserverList, KelBasicEntity)

 public:
  /// Empty lanes, sequence counters at 0, owned by the calling thread; unbound. Prefer
  /// create(owner).
  /// Constant time.
  KelObserverList();
  /// An unbound, empty list owned by the calling thread: `other`'s observers are not copied.
  /// The mode makes no difference.
  /// Constant time.
  KelObserverList(const KelObserverList& other, CopyMode mode);

  /// Enters `observer` at the end of the lane of its lifecycle; an observer already there moves
  /// to the end. Its entering thread becomes the calling thread, except that an entry by the
  /// owner thread keeps the record of an observer already in the lane (so a record made by
  /// another thread survives later entries by the owner). Nothing for an empty handle.
  /// Constant time (amortised) for an observer that waits in no other list; one waiting in two
  /// lists is searched for, linearly, in the list it entered less recently.
  /// @throws std::bad_alloc when memory runs out; the lane is as it was.
  void add_to_observerlist(const KelSharedHandle<KelObserverBase>& observer);
  /// As add_to_observerlist(handle) for a non-null pointer; null does nothing.
  /// Costs as add_to_observerlist(handle).
  /// @throws std::bad_alloc when memory runs out; the lane is as it was.
  void add_to_observerlist(KelObserverBase* observer);
  /// Takes `observer` out of the lane of its lifecycle with its entering thread; an emptied lane
  /// restarts its sequence numbers. Nothing for an empty handle or an observer not in the lane.
  /// Costs as add_to_observerlist.
  void remove_from_observerlist(const KelSharedHandle<KelObserverBase>& observer);
  /// As remove_from_observerlist(handle) for a non-null pointer; null does nothing.
  /// Logarithmic in the lane.
  void remove_from_observerlist(KelObserverBase* observer);
  /// 1 when `observer` waits in the lane of its lifecycle, else 0 (also for an empty handle).
  /// Costs as add_to_observerlist.
  unsigned char in_observerlist(const KelSharedHandle<KelObserverBase>& observer) const;
  /// As in_observerlist(handle); 0 for null.
  /// Logarithmic in the lane.
  unsigned char in_observerlist(KelObserverBase* observer) const;
  /// 0 for an empty `list`; else in_observerlist(observer) under the list's write lock.
  /// Logarithmic in the lane.
  static unsigned char in_list(const KelSharedHandle<KelObserverList>& list,
                               const KelSharedHandle<KelObserverBase>& observer);
  /// 1 when one of `entity`'s observer extensions (those of class KelObserverBase, read under
  /// the entity's write lock) waits in `list`; 0 otherwise, also for an empty list or entity.
  /// Linear in the entity's extensions.
  /// @throws std::bad_alloc when memory runs out.
  static unsigned char in_list(const KelSharedHandle<KelObserverList>& list,
                               const KelSharedHandle<KelBasicEntity3D>& entity);

  /// Replaces the content of `out` with the observers of lane `lane`, in order of entry: all of
  /// them, or with `threadOnly` non-zero only those whose entering thread is the owner thread.
  /// With `remove` non-zero each observer taken leaves the lane (with its entering
  /// thread); an empty lane restarts its sequence numbers. Linear in the lane.
  /// @throws KelEInvalidArgument for a lane other than 0, 1 and 2; nothing changes.
  ///   Message: "The lifecycle %1 names no lane of the observer list".
  /// @throws std::bad_alloc when memory runs out; the lane is as it was.
  void getList(KelSharedList<KelObserverBase>& out, KelBasicEntity::LifeCycle lane,
               unsigned char remove, unsigned char threadOnly);
  /// As getList(out, lane, remove, threadOnly), taking only observers whose class derives from
  /// `info`.
  /// Linear in the lane, times the depth of each observer's class.
  /// @throws as getList(out, lane, remove, threadOnly).
  void getList(const KelClassInfo& info, KelSharedList<KelObserverBase>& out,
               KelBasicEntity::LifeCycle lane, unsigned char remove, unsigned char threadOnly);

  /// A pass over `list`, without the thread filter: apply_changes(list, 0).
  /// Costs and locks as apply_changes(list, threadOnly).
  /// @throws as apply_changes(list, threadOnly).
  static void apply_changes(const KelSharedHandle<KelObserverList>& list);
  /// A pass over `list`; nothing for an empty handle. For lanes 0, 1 and 2 in turn: under the
  /// list's write lock the lane's observers are taken out (getList with `remove` 1 and
  /// `threadOnly`), then, with the list's lock given back, each is applied in order (its
  /// virtual apply_changes(), which takes the observer's lock only around its own state and for
  /// an orphaned observer only forgets its bits). No lock is held while a functor runs. While
  /// observers are applied, applying_changes() is non-zero on the calling thread. Costs the
  /// lanes' getList plus the observers' passes.
  /// @throws whatever an observer's apply_changes() throws. The count of running passes is
  ///   restored, and the observers taken out but not yet applied go back to the front of their
  ///   lane, in their order, ahead of those that entered meanwhile; later lanes stay waiting.
  /// @throws std::bad_alloc when memory runs out.
  static void apply_changes(const KelSharedHandle<KelObserverList>& list, unsigned char threadOnly);
  /// As apply_changes(list, info, 0).
  /// Costs and locks as apply_changes(list, threadOnly).
  /// @throws as apply_changes(list, threadOnly).
  static void apply_changes(const KelSharedHandle<KelObserverList>& list, const KelClassInfo& info);
  /// As apply_changes(list, threadOnly), taking only observers whose class derives from `info`
  /// (the others keep waiting) and skipping the orphaned ones among them.
  /// Costs as apply_changes(list, threadOnly), plus the class test of each observer of the lanes.
  /// @throws as apply_changes(list, threadOnly).
  static void apply_changes(const KelSharedHandle<KelObserverList>& list, const KelClassInfo& info,
                            unsigned char threadOnly);
  /// Non-zero while a pass on the calling thread is applying observers: the number of such
  /// passes nested on it, at most 255. Passes on other threads do not count. No lock.
  /// Constant time.
  static unsigned char applying_changes();

  /// With `flushableOnly` 0 empties every lane and restarts its sequence numbers. Otherwise
  /// takes out, in every lane, only the observers with cumulative bits (is_flushable(), read
  /// under each observer's write lock), clearing those bits; the others stay in order.
  /// Linear in the lanes.
  void clear_observerlist(unsigned char flushableOnly);

 protected:
  /// Releases the observers still waiting.
  /// Linear in the waiting observers.
  ~KelObserverList() override;

 private:
  using ObserverHandle = KelSharedHandle<KelObserverBase>;
  // An observer in a lane, with the thread that entered it. An empty handle is a slot left
  // by an observer that went.
  struct Taken {
    ObserverHandle observer;
    std::uint64_t sequence;
    KelSysThreadId thread;
  };
  // The lane's observers in the order of entry; each observer knows its slot.
  struct Lane {
    std::vector<Taken> slots;
    std::size_t live = 0;
    std::uint64_t next = 0;
  };

  void enter(KelObserverBase& observer);
  Lane& checkedLane(KelBasicEntity::LifeCycle lane);
  std::size_t findSlot(const Lane& lane, const KelObserverBase& observer) const;
  void vacate(Lane& lane, std::size_t slot);
  void settle(Lane& lane);
  std::vector<Taken> selectLane(const KelClassInfo* info, KelBasicEntity::LifeCycle lane,
                                bool threadOnly);
  void eraseTaken(KelBasicEntity::LifeCycle lane, const std::vector<Taken>& taken);
  void fillList(const KelClassInfo* info, KelSharedList<KelObserverBase>& out,
                KelBasicEntity::LifeCycle lane, unsigned char remove, unsigned char threadOnly);
  void putBack(KelBasicEntity::LifeCycle lane, const std::vector<Taken>& taken);
  static void applyPass(const KelSharedHandle<KelObserverList>& list, const KelClassInfo* info,
                        unsigned char threadOnly);

  Lane lanes_[3];
  KelSysThreadId owner_;
};
