// Notification list: the analytic-mode queue of a world, its poster threads, the caller's maps,
// applying the queue with the world's mode suspended, and suspending observation.
#include "KelNotificationList.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AnalyticModeNotificationBase.h"
#include "KelMoxModelIDs.h"
#include "change/KelAfterChangeRecorder.h"
#include "change/KelAgentTable.h"
#include "change/KelNotificationPool.h"
#include "internal/KelTreeMechanics.h"
#include "spatial/KelUndoPass.h"

KEL_DEFINE_CLASS(KelNotificationList, KelExtensionObject, "30691fd5-174c-4486-ba07-fef15ee95163");

KelInternal::AfterChangeRecorder& KelInternal::afterChangeRecorder() {
  static AfterChangeRecorder recorder = nullptr;
  return recorder;
}

// An entry a pass applies: the queued notification, the copy it applies, its place in the
// queuing order and whether it came from the journal (else from a caller's map).
struct KelInternal::HeldNotification {
  KelSharedHandle<KelNotificationAgent> agent;
  KelInternal::PooledCopy queued;
  KelInternal::PooledCopy copy;
  std::uint64_t sequence;
  bool fromJournal;
  bool applied;
};

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelNotificationList";

using AgentHandle = KelSharedHandle<KelNotificationAgent>;
using KelInternal::AgentRecord;
using KelInternal::PooledCopy;

using Held = KelInternal::HeldNotification;

// Applies the entries in turn. One refused with KelEInvalidRelation (a recorded parent that lies
// below its entity until later entries have put that branch back) waits for the next round,
// with the older entries of its agent; a round that applies nothing ends the pass with its first
// refusal. Any other failure ends the pass at once.
std::exception_ptr applyInTurn(std::vector<Held>& held) {
  std::vector<std::size_t> pending(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) pending[i] = i;
  while (!pending.empty()) {
    std::vector<std::size_t> waiting;
    std::unordered_set<const KelNotificationAgent*> waitingAgents;
    std::exception_ptr refusal;
    for (const std::size_t i : pending) {
      Held& entry = held[i];
      if (waitingAgents.count(entry.agent.get()) != 0) {
        waiting.push_back(i);
        continue;
      }
      try {
        entry.copy.notification->apply(KelInternal::classCast<KelExtendibleObject>(entry.agent));
        entry.applied = true;
      } catch (const KelEInvalidRelation&) {
        if (!refusal) refusal = std::current_exception();
        waiting.push_back(i);
        waitingAgents.insert(entry.agent.get());
      } catch (...) {
        return std::current_exception();
      }
    }
    if (waiting.size() == pending.size()) return refusal;
    pending.swap(waiting);
  }
  return nullptr;
}

// `notification` as an analytic one when its class record says it is one, else null.
AnalyticModeNotificationBase* asAnalytic(KelNotificationBase* notification) {
  return notification->isDerivedFrom(AnalyticModeNotificationBase::ClassInfo())
             ? static_cast<AnalyticModeNotificationBase*>(notification)
             : nullptr;
}

bool isAfterChange(const KelNotificationBase& notification) {
  const auto* analytic = asAnalytic(const_cast<KelNotificationBase*>(&notification));
  return analytic != nullptr && analytic->afterChange;
}

// The host identifiers of the entity that posted a notification, as the queue keeps them.
void setQueueTimeIdentifiers(AnalyticModeNotificationBase& copy, KelNotificationAgent& agent) {
  if (!agent.isDerivedFrom(KelBasicEntity::ClassInfo())) return;
  auto& poster = static_cast<KelBasicEntity&>(agent);
  // Most entities carry none: finding that out needs no lock, reading the identifiers does.
  if (!poster.getExtension(KelMoxModelIDs::ClassID())) return;
  const KelSharedHandle<KelBasicEntity> entity(&poster, KelWriteLock);
  const KelSharedHandle<KelExtensionObject> extension =
      entity->getExtension(KelMoxModelIDs::ClassID());
  if (!extension) return;
  const KelSharedHandle<KelMoxModelIDs> ids = KelInternal::classCast<KelMoxModelIDs>(extension);
  copy.queuedTransientID = ids->getTransientID();
  copy.queuedPersistentID = ids->getPersistentID();
  copy.queuedRepFatherID = ids->getRepFatherID();
}
}  // namespace

KelNotificationList::KelNotificationList()
    : agents_(std::make_unique<KelInternal::AgentTable>()),
      pool_(std::make_unique<KelInternal::NotificationPool>()) {}

KelNotificationList::KelNotificationList(const KelNotificationList& other, CopyMode)
    : KelExtensionObject(other),
      agents_(std::make_unique<KelInternal::AgentTable>()),
      pool_(std::make_unique<KelInternal::NotificationPool>()),
      suspensions_(other.suspensions_) {}

KelNotificationList::~KelNotificationList() {
  try {
    orphanMembers();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

// ---------------------------------------------------------------------------------------------
// Creation, binding and orphaning

void KelNotificationList::checkWorldIsFree(const KelSharedHandle<KelBasicWorld>& world) {
  if (world && world->getExtension(ClassID())) {
    // A world's full name shows none of its own components: its base name tells which it is.
    throw KelInternal::relationError<KelEAlreadyRegistered>(
        L"%1 already has a notification list", kSourceFile, __LINE__,
        world->getEntityTitle(KelBasicEntity::BaseName, KelBasicEntity::ExternalNameSeparator)
            .scribe());
  }
}

KelSharedHandle<KelNotificationList> KelNotificationList::create(
    const KelSharedHandle<KelBasicWorld>& world) {
  return CreateObject(world);
}

KelSharedHandle<KelNotificationList> KelNotificationList::CreateObject(
    const KelSharedHandle<KelBasicWorld>& world) {
  // The world stays locked from the check to the binding, so two lists cannot both pass.
  const KelSharedHandle<KelBasicWorld> locked(world, world ? KelWriteLock : KelNoLock);
  checkWorldIsFree(locked);
  KelSharedHandle<KelNotificationList> list(new KelNotificationList());
  list->bindExtension(KelSharedHandle<KelExtendibleObject>(locked));
  return list;
}

KelSharedHandle<KelNotificationList> KelNotificationList::clone(
    const KelSharedHandle<KelNotificationList>& source, CopyMode mode,
    const KelSharedHandle<KelBasicWorld>& world) {
  return CloneObject(source, mode, world);
}

KelSharedHandle<KelNotificationList> KelNotificationList::CloneObject(
    const KelSharedHandle<KelNotificationList>& source, CopyMode mode,
    const KelSharedHandle<KelBasicWorld>& world) {
  if (!source) return KelSharedHandle<KelNotificationList>();
  const KelSharedHandle<KelBasicWorld> locked(world, world ? KelWriteLock : KelNoLock);
  checkWorldIsFree(locked);
  return KelCloneExtension(source, mode, world);
}

KelSharedHandle<KelBasicWorld> KelNotificationList::world() const {
  const KelSharedHandle<KelExtendibleObject> owner = getExtendible();
  if (!owner.isDerivedFrom(KelBasicWorld::ClassInfo())) return KelSharedHandle<KelBasicWorld>();
  return KelSharedHandle<KelBasicWorld>(owner);
}

void KelNotificationList::bindMembers() {
  if (const KelSharedHandle<KelBasicWorld> owner = world()) owner->setAnalyticMode(true);
}

void KelNotificationList::orphanObject() {
  if (isOrphaned()) return;
  orphanMembers();
  KelExtensionObject::orphanObject();
}

void KelNotificationList::orphanMembers() {
  clear_list();
  if (callerMap_ != nullptr) {
    setNotifMap(nullptr);
    clear_list();
  }
  if (const KelSharedHandle<KelBasicWorld> owner = world()) owner->setAnalyticMode(false);
}

// ---------------------------------------------------------------------------------------------
// The queue

void KelNotificationList::add_to_list(const KelNotificationBase* notification,
                                      const AgentHandle& agent, bool unique) {
  if (agent) queue(notification, *agent, unique);
}

// add_to_list with the agent itself: a handle to it is made only where one is kept.
void KelNotificationList::queue(const KelNotificationBase* notification,
                                KelNotificationAgent& agent, bool unique) {
  if (notification == nullptr || isOrphaned()) return;
  if (isAfterChange(*notification)) {
    if (const KelInternal::AfterChangeRecorder record = KelInternal::afterChangeRecorder()) {
      record(*this, AgentHandle(&agent), notification);
    }
    return;
  }
  if (unique) {
    const KelClassInfo& info = notification->getClassInfo();
    const auto blocks = [&info](const KelNotificationBase* queued) {
      return queued != nullptr && queued->isDerivedFrom(info);
    };
    if (callerMap_ != nullptr) {
      const auto range = callerMap_->equal_range(AgentHandle(&agent));
      for (auto it = range.first; it != range.second; ++it) {
        if (blocks(it->second)) return;
      }
    } else if (visitAgentEntries(&agent, [&](std::size_t index) {
                 return blocks(journal_[index].notification);
               })) {
      return;
    }
  }
  if (callerMap_ != nullptr) {
    // A caller's map holds notifications the list deletes like those the caller put there.
    std::unique_ptr<KelNotificationBase> copy(notification->clone());
    if (!copy) return;
    AnalyticModeNotificationBase* analytic = asAnalytic(copy.get());
    if (analytic != nullptr) setQueueTimeIdentifiers(*analytic, agent);
    queueInMap(std::move(copy), analytic, AgentHandle(&agent));
    return;
  }
  const PooledCopy copy = pool_->copy(*notification);
  if (copy.notification == nullptr) return;
  try {
    // Only the analytic classes are pooled.
    AnalyticModeNotificationBase* analytic =
        copy.pooled ? static_cast<AnalyticModeNotificationBase*>(copy.notification)
                    : asAnalytic(copy.notification);
    if (analytic != nullptr) setQueueTimeIdentifiers(*analytic, agent);
    queueOwn(copy, analytic, agent);
  } catch (...) {
    pool_->release(copy);
    throw;
  }
}

// Appends the entry to the journal; the calling thread becomes the agent's poster thread unless
// it has one. A failure leaves neither the entry nor a new agent record.
// The journal owns the copy from then on.
void KelNotificationList::queueOwn(const PooledCopy& copy, AnalyticModeNotificationBase* analytic,
                                   KelNotificationAgent& agent) {
  if (erased_ * 2 > journal_.size()) compactJournal();
  const auto [record, added] =
      agents_->findOrAdd(&agent, AgentRecord{KelSysGetThreadId(), kNoEntry, 0});
  const std::uint64_t sequence = lastSequence_ + 1;
  try {
    journal_.push_back(JournalEntry{AgentHandle(&agent), copy.notification, sequence,
                                    record->newest, false, copy.pooled});
  } catch (...) {
    if (added) agents_->erase(&agent);
    throw;
  }
  lastSequence_ = sequence;
  // An analytic notification carries its place in the order, as in a caller's map.
  if (analytic != nullptr) analytic->queueSequence_ = sequence;
  record->newest = journal_.size() - 1;
  ++record->count;
}

// Inserts the entry after the agent's entries in the caller's map in use.
void KelNotificationList::queueInMap(std::unique_ptr<KelNotificationBase> copy,
                                     AnalyticModeNotificationBase* analytic,
                                     const AgentHandle& agent) {
  try {
    // An analytic notification carries its place in the order; others have it kept here.
    if (analytic != nullptr) {
      analytic->queueSequence_ = ++lastSequence_;
    } else {
      otherSequences_.emplace(copy.get(), ++lastSequence_);
    }
    callerMap_->emplace_hint(callerMap_->upper_bound(agent), agent, copy.get());
  } catch (...) {
    otherSequences_.erase(copy.get());
    throw;
  }
  copy.release();
}

// Calls `visit` with the journal index of each of the agent's live entries, the newest first,
// until it returns true; whether one did.
template <class Visit>
bool KelNotificationList::visitAgentEntries(const KelNotificationAgent* agent, Visit visit) const {
  const AgentRecord* record = agents_->find(agent);
  if (record == nullptr) return false;
  for (std::size_t index = record->newest; index != kNoEntry; index = journal_[index].previous) {
    if (journal_[index].notification != nullptr && visit(index)) return true;
  }
  return false;
}

void KelNotificationList::remove_from_list(const KelNotificationBase* notification,
                                           const AgentHandle& agent) {
  if (!agent) return;
  const auto matches = [notification](const KelNotificationBase* queued) {
    return queued != nullptr &&
           (notification == nullptr || queued->isInstanceOf(notification->getClassInfo()));
  };
  if (callerMap_ != nullptr) {
    const auto range = callerMap_->equal_range(agent);
    for (auto it = range.first; it != range.second; ++it) {
      if (!matches(it->second)) continue;
      eraseEntry(*callerMap_, it);
      return;
    }
    return;
  }
  // The agent's first match in queuing order: the last one met walking from its newest entry.
  std::size_t oldest = kNoEntry;
  visitAgentEntries(agent.get(), [&](std::size_t index) {
    if (matches(journal_[index].notification)) oldest = index;
    return false;
  });
  if (oldest != kNoEntry) eraseOwn(oldest);
}

// Removes the journal entry: its notification is deleted (left to the pass that holds it) and
// its agent let go of; the agent's last entry forgets its record (and poster thread). A journal
// left with no live entry is emptied.
void KelNotificationList::eraseOwn(std::size_t index) {
  JournalEntry& entry = journal_[index];
  const PooledCopy notification{std::exchange(entry.notification, nullptr), entry.pooled};
  const bool held = entry.held;
  AgentRecord* record = agents_->find(entry.agent.get());
  if (record != nullptr && --record->count == 0) agents_->erase(entry.agent.get());
  entry.agent.detach();
  if (++erased_ == journal_.size()) {
    journal_.clear();
    erased_ = 0;
  }
  if (!held) pool_->release(notification);
}

// Drops the removed entries, keeping the order, and links each agent's entries anew.
void KelNotificationList::compactJournal() {
  agents_->forEach([](AgentRecord& record) { record.newest = kNoEntry; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < journal_.size(); ++i) {
    if (journal_[i].notification == nullptr) continue;
    if (kept != i) journal_[kept] = std::move(journal_[i]);
    AgentRecord& record = *agents_->find(journal_[kept].agent.get());
    journal_[kept].previous = record.newest;
    record.newest = kept++;
  }
  journal_.erase(journal_.begin() + std::ptrdiff_t(kept), journal_.end());
  erased_ = 0;
}

void KelNotificationList::eraseEntry(KelNotificationMap& map, KelNotificationMap::iterator entry) {
  KelNotificationBase* notification = entry->second;
  map.erase(entry);
  release(notification);
}

void KelNotificationList::release(KelNotificationBase* notification) {
  if (!otherSequences_.empty()) otherSequences_.erase(notification);
  const auto held = inPass_.find(notification);
  if (held != inPass_.end()) {
    held->second = true;  // the pass that holds it deletes it
    return;
  }
  delete notification;
}

void KelNotificationList::clear_list() {
  if (callerMap_ != nullptr) {
    KelNotificationMap taken;
    taken.swap(*callerMap_);
    for (auto& entry : taken) release(entry.second);
    return;
  }
  std::vector<JournalEntry> taken;
  taken.swap(journal_);
  agents_->clear();
  erased_ = 0;
  for (auto& entry : taken) {
    if (!entry.held) pool_->release(PooledCopy{entry.notification, entry.pooled});
  }
}

void KelNotificationList::setNotifMap(KelNotificationMap* map) {
  callerMap_ = map;
}

void KelNotificationList::getNotifMap(KelNotificationMap& out, unsigned char threadOnly) const {
  collect(nullptr, false, threadOnly != 0, out);
}

void KelNotificationList::getNotifMap(const KelClassInfo& info, KelNotificationMap& out,
                                      unsigned char exact, unsigned char threadOnly) const {
  collect(&info, exact != 0, threadOnly != 0, out);
}

// Visits the selected entries of the queue in use with their places in the queuing order: the
// journal's in that order, a caller's map in its own.
template <class Visit>
void KelNotificationList::forEachSelected(const KelClassInfo* info, bool exact, bool threadOnly,
                                          Visit visit) const {
  const auto selected = [info, exact](const KelNotificationBase* notification) {
    if (info == nullptr) return true;
    if (notification == nullptr) return false;
    if (exact && !notification->isInstanceOf(*info)) return false;
    return notification->isDerivedFrom(*info);
  };
  if (callerMap_ != nullptr) {
    for (const auto& [agent, notification] : *callerMap_) {
      if (selected(notification)) visit(agent, notification, sequenceOf(notification), nullptr);
    }
    return;
  }
  const KelSysThreadId self = KelSysGetThreadId();
  for (const JournalEntry& entry : journal_) {
    if (entry.notification == nullptr || !selected(entry.notification)) continue;
    if (threadOnly) {
      const AgentRecord* record = agents_->find(entry.agent.get());
      if (record != nullptr && record->poster != self) continue;
    }
    visit(entry.agent, entry.notification, entry.sequence, &entry);
  }
}

void KelNotificationList::collect(const KelClassInfo* info, bool exact, bool threadOnly,
                                  KelNotificationMap& out) const {
  // The queue itself as the output would lose the entries left out.
  if (&out == callerMap_) return;
  out.clear();
  // Equal agents keep the order of insertion, which is the queuing order.
  forEachSelected(info, exact, threadOnly,
                  [&out](const AgentHandle& agent, KelNotificationBase* notification, std::uint64_t,
                         const JournalEntry*) { out.emplace(agent, notification); });
}

// ---------------------------------------------------------------------------------------------
// Applying

void KelNotificationList::apply_changes(const KelSharedHandle<KelNotificationList>& list) {
  applyPass(list, nullptr, false, false);
}

void KelNotificationList::apply_changes(const KelSharedHandle<KelNotificationList>& list,
                                        unsigned char threadOnly) {
  applyPass(list, nullptr, false, threadOnly != 0);
}

void KelNotificationList::apply_changes(const KelSharedHandle<KelNotificationList>& list,
                                        unsigned char exact, const KelClassInfo& info) {
  applyPass(list, &info, exact != 0, false);
}

void KelNotificationList::apply_changes(const KelSharedHandle<KelNotificationList>& list,
                                        const KelClassInfo& info, unsigned char exact,
                                        unsigned char threadOnly) {
  applyPass(list, &info, exact != 0, threadOnly != 0);
}

// Reads the selected entries into `held` with a copy of each, newest first, and marks them held.
// @throws std::bad_alloc when memory runs out; the copies made are left in `held` then.
void KelNotificationList::holdSelected(const KelClassInfo* info, bool exact, bool threadOnly,
                                       std::vector<Held>& held) {
  const bool inJournal = callerMap_ == nullptr;
  held.reserve(inJournal ? journal_.size() - erased_ : callerMap_->size());
  forEachSelected(
      info, exact, threadOnly,
      [this, &held](const AgentHandle& agent, KelNotificationBase* notification,
                    std::uint64_t sequence, const JournalEntry* entry) {
        if (notification == nullptr) return;
        if (entry != nullptr ? entry->held : inPass_.count(notification) != 0) return;
        const PooledCopy copy = pool_->copy(*notification);
        if (copy.notification == nullptr) return;
        // Reserved: the push throws nothing.
        held.push_back(Held{agent, PooledCopy{notification, entry != nullptr && entry->pooled},
                            copy, sequence, entry != nullptr, false});
      });
  // An undo stack: the newest change first, so that each entity goes back into the surroundings
  // it had when it changed. The journal is in queuing order; in a caller's map its own entries
  // count as the oldest.
  if (inJournal) {
    // The entries held are in the journal's order: one walk flags them.
    auto entry = journal_.begin();
    for (const Held& taken : held) {
      while (entry->sequence != taken.sequence) ++entry;
      entry->held = true;
    }
    std::reverse(held.begin(), held.end());
    return;
  }
  std::stable_sort(held.begin(), held.end(),
                   [](const Held& a, const Held& b) { return a.sequence > b.sequence; });
  inPass_.reserve(inPass_.size() + held.size());
  std::size_t marked = 0;
  try {
    for (; marked < held.size(); ++marked) inPass_.emplace(held[marked].queued.notification, false);
  } catch (...) {
    for (std::size_t i = 0; i < marked; ++i) inPass_.erase(held[i].queued.notification);
    throw;
  }
}

// The pass holds the entries it read (flagged in the journal, in inPass_ for a caller's map):
// another thread may remove them meanwhile, but their deleting waits for the pass, and no other
// pass applies them. It applies copies, made and destroyed under the list's lock in its pool, so
// the queued notifications are never changed without that lock.
void KelNotificationList::applyPass(const KelSharedHandle<KelNotificationList>& list,
                                    const KelClassInfo* info, bool exact, bool threadOnly) {
  if (!list) return;
  std::vector<Held> held;
  KelSharedHandle<KelBasicWorld> owner;
  {
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    owner = locked->world();
    try {
      locked->holdSelected(info, exact, threadOnly, held);
    } catch (...) {
      for (const Held& entry : held) locked->pool_->release(entry.copy);
      throw;
    }
  }

  std::exception_ptr failure;
  {
    // The changes put back post no analytic notifications of their own; the mode is resumed
    // whatever an apply throws.
    // A mode found suspended (or off) is left so.
    const bool suspended = owner && owner->suspendAnalyticMode(true);
    const KelInternal::ScopeExit resume([&owner, suspended] {
      if (suspended) owner->suspendAnalyticMode(false);
    });
    // The changes put back end their transactions in a scope of their own, while the mode is
    // still suspended: what their ends do records nothing, and nothing derived from them
    // overwrites a value put back.
    bool& undoing = KelInternal::undoingOnThisThread();
    const KelInternal::ScopeExit restore([&undoing, was = undoing] { undoing = was; });
    undoing = true;
    KelTransaction transaction{KelTransaction::Separate()};
    failure = applyInTurn(held);
    try {
      transaction.end();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }

  {
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    for (const Held& entry : held) locked->pool_->release(entry.copy);
    if (!locked->emptyAppliedJournal(held)) {
      // Oldest first: the journal is walked once, forwards.
      std::size_t journalAt = 0;
      for (auto entry = held.rbegin(); entry != held.rend(); ++entry) {
        locked->finishHeld(entry->agent, entry->queued, entry->sequence, entry->fromJournal,
                           entry->applied, journalAt);
      }
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// A pass that applied every entry of the journal, none of them removed or joined by others
// meanwhile, empties it at once instead of removing its entries one by one. Whether it did.
bool KelNotificationList::emptyAppliedJournal(const std::vector<Held>& held) {
  if (held.empty() || !held.front().fromJournal || journal_.size() - erased_ != held.size()) {
    return false;
  }
  // Held newest first; the journal is in queuing order.
  std::size_t at = 0;
  for (auto entry = held.rbegin(); entry != held.rend(); ++entry, ++at) {
    while (at < journal_.size() && journal_[at].notification == nullptr) ++at;
    if (!entry->applied || at == journal_.size() || journal_[at].sequence != entry->sequence ||
        journal_[at].notification != entry->queued.notification) {
      return false;
    }
  }
  // Agent by agent: clearing the whole table would sweep all of it through the cache.
  for (const JournalEntry& entry : journal_) {
    agents_->erase(entry.agent.get());
    pool_->release(PooledCopy{entry.notification, entry.pooled});
  }
  journal_.clear();
  erased_ = 0;
  return true;
}

std::uint64_t KelNotificationList::sequenceOf(KelNotificationBase* notification) const {
  if (const AnalyticModeNotificationBase* analytic = asAnalytic(notification)) {
    return analytic->queueSequence_;
  }
  const auto found = otherSequences_.find(notification);
  return found != otherSequences_.end() ? found->second : 0;
}

// Ends a pass's hold on an entry: deletes the notification if its entry went meanwhile;
// otherwise, if it was applied, removes its entry (from a caller's map only while that map is in
// use). Never throws.
void KelNotificationList::finishHeld(const AgentHandle& agent, const PooledCopy& queued,
                                     std::uint64_t sequence, bool fromJournal, bool applied,
                                     std::size_t& journalAt) {
  if (fromJournal) {
    // The journal is in queuing order, removed entries included until it is compacted; a held
    // entry is compacted away only once removed. The entries are finished in queuing order, so
    // the walk goes on from where the last one was found.
    while (journalAt < journal_.size() && journal_[journalAt].sequence < sequence) ++journalAt;
    if (journalAt == journal_.size() || journal_[journalAt].sequence != sequence ||
        journal_[journalAt].notification != queued.notification) {
      pool_->release(queued);
      return;
    }
    journal_[journalAt].held = false;
    if (applied) eraseOwn(journalAt);
    return;
  }
  const auto marked = inPass_.find(queued.notification);
  const bool released = marked != inPass_.end() && marked->second;
  if (marked != inPass_.end()) inPass_.erase(marked);
  if (released) {
    pool_->release(queued);
    return;
  }
  if (!applied || callerMap_ == nullptr) return;
  const auto range = callerMap_->equal_range(agent);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second != queued.notification) continue;
    eraseEntry(*callerMap_, it);
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// Suspending observation

unsigned char KelNotificationList::suspendObservation() {
  if (suspensions_++ != 0) return 0;
  if (const KelSharedHandle<KelBasicWorld> owner = world()) owner->suspendAnalyticMode(true);
  return 1;
}

unsigned char KelNotificationList::resumeObservation() {
  if (suspensions_ == 0) return 0;
  if (--suspensions_ != 0) return 0;
  if (const KelSharedHandle<KelBasicWorld> owner = world()) owner->suspendAnalyticMode(false);
  return 1;
}
