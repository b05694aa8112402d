// The observer list: entering and leaving the lanes, listing them in order of entry with the
// thread filter, the passes and each thread's count of its running ones, and clearing.
#include "KelObserverList.h"

#include <algorithm>
#include <string>
#include <utility>

#include "KelBasicEntity3D.h"
#include "internal/KelTreeMechanics.h"

// Holds observers waiting to be applied, in one lane per lifecycle, and runs them in passes.
// Entering puts an observer at the end of its lane; leaving empties its slot, and emptied slots
// are closed up later. A pass goes through the lanes in turn: it takes the entries out under the
// list's write lock, then calls their apply_changes with that lock given back, and puts the rest
// back if one throws. The lanes and the observers' own laneList_, laneSlot_ and waitingIn_ must
// change together. The static functions lock the list themselves; the other members leave that to
// their caller.
KEL_DEFINE_CLASS(KelObserverList, KelExtensionObject, "0178a9d8-a8ea-11d3-a438-00a0c9ac613f");

namespace {

const char* const kSourceFile = "KelWDMMD.m/src/KelObserverList";

// The largest size_t, which no index into a lane can reach.
constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

// The calling thread's passes applying observers, nested ones included.
thread_local std::uint32_t applyingCount = 0;

}  // namespace

// The constructing thread becomes the owner. The threadOnly filters compare an entry's thread with
// this one, not with the thread that asks.
KelObserverList::KelObserverList() : owner_(KelSysGetThreadId()) {}

// The lanes are not copied: the waiting observers' records name the other list, and their
// waitingIn_ counts no entry here. The copying thread owns the copy.
KelObserverList::KelObserverList(const KelObserverList& other, CopyMode)
    : KelExtensionObject(other), owner_(KelSysGetThreadId()) {}

KelObserverList::~KelObserverList() = default;

KelObserverList::Lane& KelObserverList::checkedLane(KelBasicEntity::LifeCycle lane) {
  // The value indexes lanes_ directly, so one outside the enumeration has to be stopped here. The
  // paths that index with an observer's lifecycle skip this check, since its constructor has made
  // it already.
  if (lane < KelBasicEntity::FirstLifeCycle || lane > KelBasicEntity::ThirdLifeCycle) {
    KelMessage message(L"The lifecycle %1 names no lane of the observer list", kSourceFile,
                       __LINE__);
    throw KelEInvalidArgument(message << std::to_wstring(static_cast<int>(lane)));
  }
  return lanes_[lane];
}

// Slots.

// The observer's slot in `lane`, or kNoSlot. The observer's record names it when this list is
// the one it last entered; an observer waiting in two lists is searched for in the other.
std::size_t KelObserverList::findSlot(const Lane& lane, const KelObserverBase& observer) const {
  if (observer.laneList_ == this) {
    const std::size_t slot = observer.laneSlot_;
    // The record is not cleared when the observer leaves, so it can name a slot that is gone,
    // empty or used by another observer. Range and identity are both checked before it is
    // believed.
    return slot < lane.slots.size() && lane.slots[slot].observer.get() == &observer ? slot
                                                                                    : kNoSlot;
  }
  if (observer.waitingIn_ == 0) return kNoSlot;
  for (std::size_t i = 0; i < lane.slots.size(); ++i) {
    if (lane.slots[i].observer.get() == &observer) return i;
  }
  return kNoSlot;
}

// Empties a slot; the caller holds another handle on its observer.
void KelObserverList::vacate(Lane& lane, std::size_t slot) {
  // The count is reached through the slot's handle, so it goes down before the handle is dropped.
  // The slot itself stays in the vector, which keeps the indices recorded by the other observers
  // valid.
  --lane.slots[slot].observer->waitingIn_;
  lane.slots[slot].observer.detach();
  --lane.live;
}

// An emptied lane restarts; one mostly made of empty slots closes them up, in order.
void KelObserverList::settle(Lane& lane) {
  if (lane.live == 0) {
    lane.slots.clear();
    lane.next = 0;
    return;
  }
  // Closing up waits until the empty slots outnumber the live ones by at least 16, so its cost is
  // spread over many departures. With 10 live entries nothing moves below 36 slots; at 36, 26 are
  // empty and the lane shrinks to 10.
  if (lane.slots.size() < 2 * lane.live + 16) return;
  std::size_t kept = 0;
  for (Taken& slot : lane.slots) {
    if (!slot.observer) continue;
    // An observer that last entered another list keeps that list's record; here it is found by
    // searching.
    if (slot.observer->laneList_ == this) slot.observer->laneSlot_ = kept;
    lane.slots[kept++] = std::move(slot);
  }
  lane.slots.resize(kept);
}

// Entering and leaving.

// An entry counts one reference to its observer: the slot's handle.
void KelObserverList::enter(KelObserverBase& observer) {
  Lane& lane = lanes_[observer.lifecycle_];
  // Looked up before the record is overwritten below; afterwards findSlot would give the new slot
  // and the old entry would stay as a duplicate.
  const std::size_t found = findSlot(lane, observer);
  const KelSysThreadId caller = KelSysGetThreadId();
  // The new entry goes in before the old one is vacated, so the observer stays referenced and live
  // cannot fall to 0, which would make settle clear the lane. An observer waiting alone in slot 0
  // moves to slot 1: live goes 1, 2, 1 and slot 0 is left empty.
  lane.slots.push_back(Taken{ObserverHandle(&observer), lane.next, caller});
  // An entry by the owner keeps the record of an observer already waiting.
  if (found != kNoSlot && caller == owner_) lane.slots.back().thread = lane.slots[found].thread;
  ++lane.live;
  ++lane.next;
  ++observer.waitingIn_;
  observer.laneList_ = this;
  observer.laneSlot_ = lane.slots.size() - 1;
  if (found != kNoSlot) {
    vacate(lane, found);
    settle(lane);
  }
}

void KelObserverList::add_to_observerlist(const KelSharedHandle<KelObserverBase>& observer) {
  if (observer) enter(*observer);
}

void KelObserverList::add_to_observerlist(KelObserverBase* observer) {
  if (observer != nullptr) enter(*observer);
}

void KelObserverList::remove_from_observerlist(const KelSharedHandle<KelObserverBase>& observer) {
  if (!observer) return;
  Lane& lane = lanes_[observer->get_lifecycle()];
  const std::size_t found = findSlot(lane, *observer);
  if (found == kNoSlot) return;
  vacate(lane, found);
  settle(lane);
}

void KelObserverList::remove_from_observerlist(KelObserverBase* observer) {
  // The handle made here keeps the observer referenced while vacate drops the slot's own.
  if (observer != nullptr) remove_from_observerlist(KelSharedHandle<KelObserverBase>(observer));
}

unsigned char KelObserverList::in_observerlist(
    const KelSharedHandle<KelObserverBase>& observer) const {
  if (!observer) return 0;
  return findSlot(lanes_[observer->get_lifecycle()], *observer) != kNoSlot ? 1 : 0;
}

unsigned char KelObserverList::in_observerlist(KelObserverBase* observer) const {
  return observer != nullptr ? in_observerlist(KelSharedHandle<KelObserverBase>(observer)) : 0;
}

unsigned char KelObserverList::in_list(const KelSharedHandle<KelObserverList>& list,
                                       const KelSharedHandle<KelObserverBase>& observer) {
  if (!list) return 0;
  const KelSharedHandle<KelObserverList> locked(list, KelWriteLock);
  return locked->in_observerlist(observer);
}

unsigned char KelObserverList::in_list(const KelSharedHandle<KelObserverList>& list,
                                       const KelSharedHandle<KelBasicEntity3D>& entity) {
  if (!list || !entity) return 0;
  KelSharedList<KelExtensionObject> extensions;
  {
    // The entity is locked just while its extensions are collected. That lock is given back before
    // in_list locks the list, so the two are not held together here.
    const KelSharedHandle<KelBasicEntity3D> locked(entity, KelWriteLock);
    locked->getExtensions(KelObserverBase::ClassInfo(), extensions);
  }
  for (const KelSharedHandle<KelExtensionObject>& extension : extensions) {
    if (in_list(list, KelSharedHandle<KelObserverBase>(extension)) != 0) return 1;
  }
  return 0;
}

// Listing.

std::vector<KelObserverList::Taken> KelObserverList::selectLane(const KelClassInfo* info,
                                                                KelBasicEntity::LifeCycle laneIndex,
                                                                bool threadOnly) {
  const Lane& lane = checkedLane(laneIndex);
  std::vector<Taken> taken;
  taken.reserve(lane.live);
  for (const Taken& slot : lane.slots) {
    if (!slot.observer) continue;
    if (info != nullptr && !slot.observer.isDerivedFrom(*info)) continue;
    // An entry counts as the owner's by its recorded thread, which enter may have carried over
    // from an earlier entry of the same observer.
    if (threadOnly && slot.thread != owner_) continue;
    taken.push_back(slot);
  }
  return taken;
}

void KelObserverList::eraseTaken(KelBasicEntity::LifeCycle laneIndex,
                                 const std::vector<Taken>& taken) {
  Lane& lane = lanes_[laneIndex];
  for (const Taken& entry : taken) {
    // The handles in taken keep each observer alive through vacate. An entry no longer in the lane
    // is passed over.
    const std::size_t found = findSlot(lane, *entry.observer);
    if (found != kNoSlot) vacate(lane, found);
  }
  settle(lane);
}

void KelObserverList::fillList(const KelClassInfo* info, KelSharedList<KelObserverBase>& out,
                               KelBasicEntity::LifeCycle lane, unsigned char remove,
                               unsigned char threadOnly) {
  const std::vector<Taken> taken = selectLane(info, lane, threadOnly != 0);
  KelSharedList<KelObserverBase> observers;
  for (const Taken& entry : taken) observers.push_back(entry.observer);
  // The result is complete before out is touched, and its former contents are replaced, not added
  // to. Without remove, the empty vector passed below leaves every entry waiting and merely lets
  // the lane settle.
  out.swap(observers);
  eraseTaken(lane, remove != 0 ? taken : std::vector<Taken>{});
}

void KelObserverList::getList(KelSharedList<KelObserverBase>& out, KelBasicEntity::LifeCycle lane,
                              unsigned char remove, unsigned char threadOnly) {
  fillList(nullptr, out, lane, remove, threadOnly);
}

void KelObserverList::getList(const KelClassInfo& info, KelSharedList<KelObserverBase>& out,
                              KelBasicEntity::LifeCycle lane, unsigned char remove,
                              unsigned char threadOnly) {
  fillList(&info, out, lane, remove, threadOnly);
}

// Passes.

void KelObserverList::putBack(KelBasicEntity::LifeCycle laneIndex,
                              const std::vector<Taken>& taken) {
  Lane& lane = lanes_[laneIndex];
  // The lane is rebuilt without empty slots. If B and C are put back while the lane holds D and B,
  // entered meanwhile, the result is B, C, D: B takes its earlier place once, and D follows.
  std::vector<Taken> slots;
  slots.reserve(taken.size() + lane.live);
  std::vector<bool> placed(lane.slots.size(), false);
  for (const Taken& entry : taken) {
    Taken back = entry;
    back.sequence = slots.size();
    const std::size_t again = findSlot(lane, *entry.observer);
    // An observer that entered again is already counted for this lane; one that did not lost its
    // count when the pass took it out.
    if (again == kNoSlot) ++entry.observer->waitingIn_;
    if (again != kNoSlot) {
      placed[again] = true;
      // An entry made meanwhile is the later one: it replaces the record unless the owner made
      // it.
      const Taken& later = lane.slots[again];
      if (later.thread != owner_) back.thread = later.thread;
    }
    slots.push_back(std::move(back));
  }
  // The observers that entered meanwhile, in their order, go behind the ones put back.
  for (std::size_t i = 0; i < lane.slots.size(); ++i) {
    if (!lane.slots[i].observer || placed[i]) continue;
    slots.push_back(lane.slots[i]);
    slots.back().sequence = slots.size() - 1;
  }
  lane.slots.swap(slots);
  lane.live = lane.slots.size();
  lane.next = lane.slots.size();
  for (std::size_t i = 0; i < lane.slots.size(); ++i) {
    // Every index may have changed, so all records are rewritten, including those of observers
    // that last entered another list; that list then finds them by searching.
    lane.slots[i].observer->laneList_ = this;
    lane.slots[i].observer->laneSlot_ = i;
  }
}

void KelObserverList::applyPass(const KelSharedHandle<KelObserverList>& list,
                                const KelClassInfo* info, unsigned char threadOnly) {
  if (!list) return;
  for (const KelBasicEntity::LifeCycle lane :
       {KelBasicEntity::FirstLifeCycle, KelBasicEntity::SecondLifeCycle,
        KelBasicEntity::ThirdLifeCycle}) {
    std::vector<Taken> taken;
    {
      const KelSharedHandle<KelObserverList> locked(list, KelWriteLock);
      // Each lane is taken when its turn comes. A functor run from the first lane that enters an
      // observer in the second has it applied in this pass; one entered in the first lane waits
      // for the next.
      taken = locked->selectLane(info, lane, threadOnly != 0);
      locked->eraseTaken(lane, taken);
    }
    ++applyingCount;
    const KelInternal::ScopeExit passEnds([] { --applyingCount; });
    std::size_t applied = 0;
    try {
      for (; applied < taken.size(); ++applied) {
        // No observer lock around the pass: its functors lock their agents, which come first.
        const KelSharedHandle<KelObserverBase>& observer = taken[applied].observer;
        // The read lock belongs to a temporary that ends with this condition, so it is not held
        // during apply_changes.
        if (info != nullptr &&
            KelSharedHandle<KelObserverBase>(observer, KelReadLock)->isOrphaned()) {
          continue;
        }
        observer->apply_changes();
      }
    } catch (...) {
      // The entries already done and the one that threw are dropped; the rest return to the lane.
      // If the third of five throws, applied is 2, three are erased and two go back. Later lanes
      // have not been taken yet and keep their entries.
      taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(applied) + 1);
      const KelSharedHandle<KelObserverList> locked(list, KelWriteLock);
      locked->putBack(lane, taken);
      throw;
    }
  }
}

void KelObserverList::apply_changes(const KelSharedHandle<KelObserverList>& list) {
  applyPass(list, nullptr, 0);
}

void KelObserverList::apply_changes(const KelSharedHandle<KelObserverList>& list,
                                    unsigned char threadOnly) {
  applyPass(list, nullptr, threadOnly);
}

void KelObserverList::apply_changes(const KelSharedHandle<KelObserverList>& list,
                                    const KelClassInfo& info) {
  applyPass(list, &info, 0);
}

void KelObserverList::apply_changes(const KelSharedHandle<KelObserverList>& list,
                                    const KelClassInfo& info, unsigned char threadOnly) {
  applyPass(list, &info, threadOnly);
}

unsigned char KelObserverList::applying_changes() {
  // Capped because the narrower type would wrap: 256 nested passes would read as 0, as if none
  // were running.
  return static_cast<unsigned char>(std::min<std::uint32_t>(applyingCount, 255));
}

// Clearing.

void KelObserverList::clear_observerlist(unsigned char flushableOnly) {
  for (Lane& lane : lanes_) {
    if (flushableOnly == 0) {
      // Released after the lane is empty: a released observer may come back to leave it.
      const std::vector<Taken> slots = std::move(lane.slots);
      lane.slots.clear();
      for (const Taken& slot : slots) {
        // Counted down while the handles still hold the observers. An observer that comes back to
        // leave during the release finds its recorded slot out of range in the empty lane, so
        // nothing is counted twice.
        if (slot.observer) --slot.observer->waitingIn_;
      }
      lane.live = 0;
      lane.next = 0;
      continue;
    }
    for (std::size_t i = 0; i < lane.slots.size(); ++i) {
      if (!lane.slots[i].observer) continue;
      // This handle keeps the observer alive and locked past vacate. Observers that are not
      // flushable stay in place, and settle waits until the loop ends because it would shift the
      // slots under i.
      const KelSharedHandle<KelObserverBase> observer(lane.slots[i].observer, KelWriteLock);
      if (!observer->is_flushable()) continue;
      observer->reset_cumulative_events();
      vacate(lane, i);
    }
    settle(lane);
  }
}
