// The observer list: entering and leaving the lanes, listing them in order of entry with the
// thread filter, the passes and the process-wide count of running ones, and clearing.
#include "KelObserverList.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "KelBasicEntity3D.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_CLASS(KelObserverList, KelExtensionObject, "0178a9d8-a8ea-11d3-a438-00a0c9ac613f");

namespace {

const char* const kSourceFile = "KelWDMMD.m/src/KelObserverList";

// The passes applying observers, nested or on any thread.
std::atomic<std::uint32_t> applyingCount{0};

}  // namespace

KelObserverList::KelObserverList() : owner_(KelSysGetThreadId()) {}

KelObserverList::KelObserverList(const KelObserverList& other, CopyMode)
    : KelExtensionObject(other), owner_(KelSysGetThreadId()) {}

KelObserverList::~KelObserverList() = default;

KelObserverList::Lane& KelObserverList::checkedLane(KelBasicEntity::LifeCycle lane) {
  if (lane < KelBasicEntity::FirstLifeCycle || lane > KelBasicEntity::ThirdLifeCycle) {
    KelMessage message(L"The lifecycle %1 names no lane of the observer list", kSourceFile,
                       __LINE__);
    throw KelEInvalidArgument(message << std::to_wstring(static_cast<int>(lane)));
  }
  return lanes_[lane];
}

// Entering and leaving.

void KelObserverList::add_to_observerlist(const KelSharedHandle<KelObserverBase>& observer) {
  if (!observer) return;
  Lane& lane = lanes_[observer->get_lifecycle()];
  const KelSysThreadId caller = KelSysGetThreadId();
  auto thread = lane.threads.find(observer);
  const bool recorded = thread != lane.threads.end();
  if (!recorded) thread = lane.threads.emplace(observer, caller).first;
  try {
    lane.entries[observer] = lane.next;
  } catch (...) {
    if (!recorded) lane.threads.erase(thread);
    throw;
  }
  ++lane.next;
  if (recorded && caller != owner_) thread->second = caller;
}

void KelObserverList::add_to_observerlist(KelObserverBase* observer) {
  if (observer != nullptr) add_to_observerlist(KelSharedHandle<KelObserverBase>(observer));
}

void KelObserverList::remove_from_observerlist(const KelSharedHandle<KelObserverBase>& observer) {
  if (!observer) return;
  Lane& lane = lanes_[observer->get_lifecycle()];
  if (lane.entries.erase(observer) == 0) return;
  lane.threads.erase(observer);
  if (lane.entries.empty()) lane.next = 0;
}

void KelObserverList::remove_from_observerlist(KelObserverBase* observer) {
  if (observer != nullptr) remove_from_observerlist(KelSharedHandle<KelObserverBase>(observer));
}

unsigned char KelObserverList::in_observerlist(
    const KelSharedHandle<KelObserverBase>& observer) const {
  if (!observer) return 0;
  const Lane& lane = lanes_[observer->get_lifecycle()];
  return lane.entries.count(observer) != 0 ? 1 : 0;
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
  for (const auto& [observer, sequence] : lane.entries) {
    if (info != nullptr && !observer.isDerivedFrom(*info)) continue;
    const auto thread = lane.threads.find(observer);
    const bool hasThread = thread != lane.threads.end();
    if (threadOnly && hasThread && thread->second != owner_) continue;
    taken.push_back(
        Taken{observer, sequence, hasThread, hasThread ? thread->second : KelSysThreadId()});
  }
  std::sort(taken.begin(), taken.end(),
            [](const Taken& a, const Taken& b) { return a.sequence < b.sequence; });
  return taken;
}

void KelObserverList::eraseTaken(KelBasicEntity::LifeCycle laneIndex,
                                 const std::vector<Taken>& taken) {
  Lane& lane = lanes_[laneIndex];
  for (const Taken& entry : taken) {
    lane.entries.erase(entry.observer);
    lane.threads.erase(entry.observer);
  }
  if (lane.entries.empty()) lane.next = 0;
}

void KelObserverList::fillList(const KelClassInfo* info, KelSharedList<KelObserverBase>& out,
                               KelBasicEntity::LifeCycle lane, unsigned char remove,
                               unsigned char threadOnly) {
  const std::vector<Taken> taken = selectLane(info, lane, threadOnly != 0);
  KelSharedList<KelObserverBase> observers;
  for (const Taken& entry : taken) observers.push_back(entry.observer);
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
  // The observers that entered meanwhile, in their order, go behind the ones put back.
  std::vector<std::pair<ObserverHandle, std::uint32_t>> entered(lane.entries.begin(),
                                                                lane.entries.end());
  std::sort(entered.begin(), entered.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  std::map<ObserverHandle, std::uint32_t, KelIdentityLess> entries;
  std::map<ObserverHandle, KelSysThreadId, KelIdentityLess> threads;
  std::uint32_t next = 0;
  for (const Taken& entry : taken) {
    entries.emplace(entry.observer, next++);
    const auto again = lane.threads.find(entry.observer);
    // An entry made meanwhile is the later one: it replaces the record unless the owner made it.
    if (again != lane.threads.end() && (again->second != owner_ || !entry.hasThread)) {
      threads.emplace(entry.observer, again->second);
    } else if (entry.hasThread) {
      threads.emplace(entry.observer, entry.thread);
    }
  }
  for (const auto& [observer, sequence] : entered) {
    if (!entries.emplace(observer, next).second) continue;
    ++next;
    const auto thread = lane.threads.find(observer);
    if (thread != lane.threads.end()) threads.emplace(observer, thread->second);
  }
  lane.entries.swap(entries);
  lane.threads.swap(threads);
  lane.next = next;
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
      taken = locked->selectLane(info, lane, threadOnly != 0);
      locked->eraseTaken(lane, taken);
    }
    applyingCount.fetch_add(1);
    const KelInternal::ScopeExit passEnds([] { applyingCount.fetch_sub(1); });
    std::size_t applied = 0;
    try {
      for (; applied < taken.size(); ++applied) {
        // No observer lock around the pass: its functors lock their agents, which come first.
        const KelSharedHandle<KelObserverBase>& observer = taken[applied].observer;
        if (info != nullptr &&
            KelSharedHandle<KelObserverBase>(observer, KelReadLock)->isOrphaned()) {
          continue;
        }
        observer->apply_changes();
      }
    } catch (...) {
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
  return static_cast<unsigned char>(std::min<std::uint32_t>(applyingCount.load(), 255));
}

// Clearing.

void KelObserverList::clear_observerlist(unsigned char flushableOnly) {
  for (Lane& lane : lanes_) {
    if (flushableOnly == 0) {
      // Released after the lane is empty: a released observer may come back to leave it.
      const auto entries = std::move(lane.entries);
      const auto threads = std::move(lane.threads);
      lane.entries.clear();
      lane.threads.clear();
      lane.next = 0;
      continue;
    }
    for (auto it = lane.entries.begin(); it != lane.entries.end();) {
      const KelSharedHandle<KelObserverBase> observer(it->first, KelWriteLock);
      if (!observer->is_flushable()) {
        ++it;
        continue;
      }
      observer->reset_cumulative_events();
      lane.threads.erase(observer);
      it = lane.entries.erase(it);
    }
    if (lane.entries.empty()) lane.next = 0;
  }
}
