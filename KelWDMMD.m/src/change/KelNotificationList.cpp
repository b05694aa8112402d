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
#include "internal/KelTreeMechanics.h"
#include "spatial/KelUndoPass.h"

KEL_DEFINE_CLASS(KelNotificationList, KelExtensionObject, "30691fd5-174c-4486-ba07-fef15ee95163");

KelInternal::AfterChangeRecorder& KelInternal::afterChangeRecorder() {
  static AfterChangeRecorder recorder = nullptr;
  return recorder;
}

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelNotificationList";

using AgentHandle = KelSharedHandle<KelNotificationAgent>;

// An entry a pass applies: the queued notification, the clone it applies and its place in the
// queuing order.
struct Held {
  AgentHandle agent;
  KelNotificationBase* queued;
  std::unique_ptr<KelNotificationBase> copy;
  std::uint64_t sequence;
  bool applied;
};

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
        entry.copy->apply(KelInternal::classCast<KelExtendibleObject>(entry.agent));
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
void setQueueTimeIdentifiers(AnalyticModeNotificationBase& copy, const AgentHandle& agent) {
  if (!agent.isDerivedFrom(KelBasicEntity::ClassInfo())) return;
  const KelSharedHandle<KelBasicEntity> entity =
      KelInternal::classCast<KelBasicEntity>(agent, KelWriteLock);
  const KelSharedHandle<KelExtensionObject> extension =
      entity->getExtension(KelMoxModelIDs::ClassID());
  if (!extension) return;
  const KelSharedHandle<KelMoxModelIDs> ids = KelInternal::classCast<KelMoxModelIDs>(extension);
  copy.queuedTransientID = ids->getTransientID();
  copy.queuedPersistentID = ids->getPersistentID();
  copy.queuedRepFatherID = ids->getRepFatherID();
}
}  // namespace

KelNotificationList::KelNotificationList() = default;

KelNotificationList::KelNotificationList(const KelNotificationList& other, CopyMode)
    : KelExtensionObject(other), suspensions_(other.suspensions_) {}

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
  if (!ownQueueInUse_) {
    setNotifMap(nullptr);
    clear_list();
  }
  if (const KelSharedHandle<KelBasicWorld> owner = world()) owner->setAnalyticMode(false);
}

// ---------------------------------------------------------------------------------------------
// The queue

void KelNotificationList::add_to_list(const KelNotificationBase* notification,
                                      const AgentHandle& agent, bool unique) {
  if (notification == nullptr || !agent || isOrphaned()) return;
  if (isAfterChange(*notification)) {
    if (const KelInternal::AfterChangeRecorder record = KelInternal::afterChangeRecorder()) {
      record(*this, agent, notification);
    }
    return;
  }
  const auto range = queue_->equal_range(agent);
  if (unique) {
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second != nullptr && it->second->isDerivedFrom(notification->getClassInfo())) return;
    }
  }
  std::unique_ptr<KelNotificationBase> copy(notification->clone());
  if (!copy) return;
  AnalyticModeNotificationBase* analytic = asAnalytic(copy.get());
  if (analytic != nullptr) setQueueTimeIdentifiers(*analytic, agent);
  // The poster thread first, so that a failure leaves neither the entry nor a new poster.
  bool newPoster = false;
  if (ownQueueInUse_) newPoster = posterThreads_.emplace(agent.get(), KelSysGetThreadId()).second;
  try {
    // An analytic notification carries its place in the order; others have it kept here.
    if (analytic != nullptr) {
      analytic->queueSequence_ = ++lastSequence_;
    } else {
      otherSequences_.emplace(copy.get(), ++lastSequence_);
    }
    queue_->emplace_hint(range.second, agent, copy.get());
  } catch (...) {
    otherSequences_.erase(copy.get());
    if (newPoster) posterThreads_.erase(agent.get());
    throw;
  }
  copy.release();
}

void KelNotificationList::remove_from_list(const KelNotificationBase* notification,
                                           const AgentHandle& agent) {
  if (!agent) return;
  const auto range = queue_->equal_range(agent);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == nullptr) continue;
    if (notification != nullptr && !it->second->isInstanceOf(notification->getClassInfo())) {
      continue;
    }
    eraseEntry(*queue_, it);
    return;
  }
}

void KelNotificationList::eraseEntry(KelNotificationMap& map, KelNotificationMap::iterator entry) {
  const KelNotificationAgent* agent = entry->first.get();
  KelNotificationBase* notification = entry->second;
  // The agent's entries are neighbours: it has others left when one is next to the gap.
  const auto next = map.erase(entry);
  const bool others = (next != map.end() && next->first.get() == agent) ||
                      (next != map.begin() && std::prev(next)->first.get() == agent);
  if (&map == &ownQueue_ && !others) posterThreads_.erase(agent);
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
  KelNotificationMap taken;
  taken.swap(*queue_);
  if (ownQueueInUse_) posterThreads_.clear();
  for (auto& entry : taken) release(entry.second);
}

void KelNotificationList::setNotifMap(KelNotificationMap* map) {
  queue_ = map != nullptr ? map : &ownQueue_;
  ownQueueInUse_ = map == nullptr;
}

void KelNotificationList::getNotifMap(KelNotificationMap& out, unsigned char threadOnly) const {
  collect(nullptr, false, threadOnly != 0, out);
}

void KelNotificationList::getNotifMap(const KelClassInfo& info, KelNotificationMap& out,
                                      unsigned char exact, unsigned char threadOnly) const {
  collect(&info, exact != 0, threadOnly != 0, out);
}

template <class Visit>
void KelNotificationList::forEachSelected(const KelClassInfo* info, bool exact, bool threadOnly,
                                          Visit visit) const {
  const KelSysThreadId self = KelSysGetThreadId();
  for (const auto& [agent, notification] : *queue_) {
    if (info != nullptr) {
      if (notification == nullptr) continue;
      if (exact && !notification->isInstanceOf(*info)) continue;
      if (!notification->isDerivedFrom(*info)) continue;
    }
    if (threadOnly && ownQueueInUse_) {
      const auto poster = posterThreads_.find(agent.get());
      if (poster != posterThreads_.end() && poster->second != self) continue;
    }
    visit(agent, notification);
  }
}

void KelNotificationList::collect(const KelClassInfo* info, bool exact, bool threadOnly,
                                  KelNotificationMap& out) const {
  // The queue itself as the output would lose the entries left out.
  if (&out == queue_) return;
  out.clear();
  forEachSelected(info, exact, threadOnly,
                  [&out](const AgentHandle& agent, KelNotificationBase* notification) {
                    out.emplace_hint(out.end(), agent, notification);
                  });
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

// The pass holds the entries it read (inPass_): another thread may remove them meanwhile, but
// their deleting waits for the pass, and no other pass applies them. It applies clones, so the
// queued notifications are never changed without the list's lock.
void KelNotificationList::applyPass(const KelSharedHandle<KelNotificationList>& list,
                                    const KelClassInfo* info, bool exact, bool threadOnly) {
  if (!list) return;
  std::vector<Held> held;
  KelSharedHandle<KelBasicWorld> owner;
  {
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    held.reserve(locked->queue_->size());
    locked->forEachSelected(
        info, exact, threadOnly,
        [&held, &locked](const AgentHandle& agent, KelNotificationBase* notification) {
          if (notification == nullptr || locked->inPass_.count(notification) != 0) return;
          std::unique_ptr<KelNotificationBase> copy(notification->clone());
          if (copy) {
            held.push_back(Held{agent, notification, std::move(copy),
                                locked->sequenceOf(notification), false});
          }
        });
    locked->inPass_.reserve(locked->inPass_.size() + held.size());
    // An undo stack: the newest change first, so that each entity goes back into the
    // surroundings it had when it changed. A caller's own entries count as the oldest.
    std::stable_sort(held.begin(), held.end(),
                     [](const Held& a, const Held& b) { return a.sequence > b.sequence; });
    std::size_t marked = 0;
    try {
      for (; marked < held.size(); ++marked) locked->inPass_.emplace(held[marked].queued, false);
    } catch (...) {
      for (std::size_t i = 0; i < marked; ++i) locked->inPass_.erase(held[i].queued);
      throw;
    }
    owner = locked->world();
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
    for (std::size_t i = 0; i < held.size(); ++i) {
      locked->finishHeld(held[i].agent, held[i].queued, held[i].applied);
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::uint64_t KelNotificationList::sequenceOf(KelNotificationBase* notification) const {
  if (const AnalyticModeNotificationBase* analytic = asAnalytic(notification)) {
    return analytic->queueSequence_;
  }
  const auto found = otherSequences_.find(notification);
  return found != otherSequences_.end() ? found->second : 0;
}

// Ends a pass's hold on `queued`: deletes it if its entry went meanwhile; otherwise, if it was
// applied, erases its entry from the queue in use or the own queue (a caller's map the list no
// longer works on is left alone). Never throws.
void KelNotificationList::finishHeld(const AgentHandle& agent, KelNotificationBase* queued,
                                     bool applied) {
  const auto held = inPass_.find(queued);
  const bool released = held != inPass_.end() && held->second;
  if (held != inPass_.end()) inPass_.erase(held);
  if (released) {
    delete queued;
    return;
  }
  if (!applied) return;
  for (KelNotificationMap* map : {queue_, &ownQueue_}) {
    const auto range = map->equal_range(agent);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second != queued) continue;
      eraseEntry(*map, it);
      return;
    }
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
