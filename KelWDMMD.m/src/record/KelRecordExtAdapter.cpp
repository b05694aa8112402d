// Record adapter: the runs of host operations per resource (starts, durations, the sequence),
// data records filed against simulated time, and the readers charts are drawn from.
#include "KelRecordExtAdapter.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "KelBasicWorld.h"
#include "KelWorldRecordExt.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelRecordExtAdapter, KelExtensionObject,
                          "127f4e8d-ee87-42e7-af62-fbc0a314cab3");

namespace {

// A new start or duration list, and a new sequence, has room for the usual handful of runs.
constexpr std::size_t kRunsReserved = 32;
const KelSimTime kNoStart(-1.0);

bool isTime(const KelSimTime& time) {
  return !std::isnan(time.seconds());
}

// The first entry of `operations` (ordered by implementation address) not before `impl`.
template <class Operations>
auto lowerBound(Operations& operations, MoxBaseUnknown* impl) {
  return std::lower_bound(operations.begin(), operations.end(), impl,
                          [](const auto& entry, MoxBaseUnknown* key) {
                            return std::less<MoxBaseUnknown*>()(entry.impl.get(), key);
                          });
}

}  // namespace

KelRecordExtAdapter::DataRec::~DataRec() = default;

KelRecordExtAdapter::KelRecordExtAdapter(const KelRecordExtAdapter& other, CopyMode)
    : KelExtensionObject(other) {}

// An orphaned adapter may have recorded since: its tables are cleared all the same.
KelRecordExtAdapter::~KelRecordExtAdapter() {
  dropSubscription();
  clearOwnTables();
  if (isOrphaned()) return;
  try {
    KelExtensionObject::orphanObject();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

void KelRecordExtAdapter::orphanObject() {
  if (isOrphaned()) return;
  dropSubscription();
  {
    const auto orphaning = KelInternal::flagScope(orphaning_);
    clearMaps();
  }
  KelExtensionObject::orphanObject();
}

void KelRecordExtAdapter::bindMembers() {
  if (subscribedTo_ != nullptr && subscribedTo_ != getExtendible().get()) dropSubscription();
}

// ---- Clearing ----

void KelRecordExtAdapter::clearOwnTables() noexcept {
  sequence_.clear();
  operations_.clear();
  std::vector<Record> taken;
  taken.swap(records_);
  for (const Record& record : taken) delete record.second;
  latestTime_ = KelSimTime();
}

// The world's record of the owner, or empty (no owner, no world, no record).
KelSharedHandle<KelExtensionObject> KelRecordExtAdapter::ownersWorldRecord() const {
  const KelSharedHandle<KelExtendibleObject> owner = getExtendible();
  if (!owner) return KelSharedHandle<KelExtensionObject>();
  const KelSharedHandle<KelBasicEntity> entity(owner, KelWriteLock);
  const KelSharedHandle<KelBasicWorld> world = entity->getWorld();
  if (!world) return KelSharedHandle<KelExtensionObject>();
  const KelSharedHandle<KelBasicWorld> locked(world, KelWriteLock);
  return locked->getExtension(KelWorldRecordExt::ClassID());
}

void KelRecordExtAdapter::clearMaps() {
  if (orphaning_) {
    clearOwnTables();
    return;
  }
  const KelSharedHandle<KelExtensionObject> worldRecord = ownersWorldRecord();
  clearOwnTables();
  if (!worldRecord) return;
  const KelSharedHandle<KelWorldRecordExt> locked(worldRecord, KelWriteLock);
  locked->clearMaps();
}

// ---- Watching the owner ----

void KelRecordExtAdapter::capture(const KelSharedConstPointer<KelNotificationAgent>&, KelSimTime&) {
}

void KelRecordExtAdapter::mask(KelEventSet&) {}

KelSubscriberFunctor KelRecordExtAdapter::watcher() {
  return KelSubscriberFunctor(this, &KelRecordExtAdapter::on_event);
}

void KelRecordExtAdapter::subscribe() {
  ownersWorldRecord();  // The owner's checks, before anything changes.
  const KelSharedHandle<KelExtendibleObject> owner = getExtendible();
  if (owner) {
    const KelSharedHandle<KelNotificationAgent> locked(owner, KelWriteLock);
    const KelSubscriberFunctor subscriber = watcher();
    if (!locked->hasSubscriber(subscriber)) {
      KelEventSet bits;
      mask(bits);
      locked->addSubscriber(subscriber, bits, -1);
    }
    subscribedTo_ = locked.get();
    enableState_ = 1;
  }
  clearMaps();
}

void KelRecordExtAdapter::unsubscribe() {
  const KelSharedHandle<KelExtendibleObject> owner = getExtendible();
  if (!owner) return;
  const KelSharedHandle<KelNotificationAgent> locked(owner, KelWriteLock);
  const KelSubscriberFunctor subscriber = watcher();
  if (!locked->hasSubscriber(subscriber)) return;
  locked->removeSubscriber(subscriber);
  if (subscribedTo_ == locked.get()) subscribedTo_ = nullptr;
  enableState_ = 0;
}

// The agent subscribed to is alive: it is the owner, or was until the binding that calls this.
void KelRecordExtAdapter::dropSubscription() noexcept {
  if (subscribedTo_ == nullptr) return;
  try {
    const KelSharedHandle<KelNotificationAgent> locked(subscribedTo_, KelWriteLock);
    const KelSubscriberFunctor subscriber = watcher();
    if (locked->hasSubscriber(subscriber)) locked->removeSubscriber(subscriber);
  } catch (...) {
    // Removal of a subscriber found present does not fail; nothing to report if it did.
  }
  subscribedTo_ = nullptr;
}

void KelRecordExtAdapter::on_event(const KelSharedConstPointer<KelNotificationAgent>& agent,
                                   const KelEventSet& bits) {
  if (enableState_ == 0 || bits.none() || !agent) return;
  const KelSharedHandle<KelBasicEntity> entity(
      KelSharedHandle<KelNotificationAgent>(const_cast<KelNotificationAgent*>(agent.get())),
      KelWriteLock);
  KelSimTime time = kNoStart;
  // The time is a value the world stores atomically: no world lock under the entity's.
  if (const KelSharedHandle<KelBasicWorld> world = entity->getWorld()) {
    time = world->getSimulationTime();
  }
  if (time >= KelSimTime(0.0)) capture(agent, time);
}

// ---- Operations ----

MoxBaseUnknown* KelRecordExtAdapter::implOf(MoxBaseUnknown* operation) {
  if (operation == nullptr) return nullptr;
  return static_cast<MoxBaseUnknown*>(operation->GetImpl(0));
}

bool KelRecordExtAdapter::accepts(const KelSimTime& time, MoxBaseUnknown* impl) const {
  return enableState_ != 0 && impl != nullptr && time >= KelSimTime(0.0);
}

void KelRecordExtAdapter::raiseLatest(const KelSimTime& time) {
  if (time > latestTime_) latestTime_ = time;
}

const KelRecordExtAdapter::Operation* KelRecordExtAdapter::find(MoxBaseUnknown* impl) const {
  if (impl == nullptr) return nullptr;
  const auto found = lowerBound(operations_, impl);
  return found != operations_.end() && found->impl.get() == impl ? &*found : nullptr;
}

void KelRecordExtAdapter::setOperationStart(const KelSimTime& time,
                                            const MoxBaseUnknown_var& operation) {
  MoxBaseUnknown* impl = implOf(operation.get());
  if (!accepts(time, impl)) return;
  if (!sequence_.empty() && sequence_.back() == impl) {
    raiseLatest(time);
    return;
  }
  if (sequence_.empty()) sequence_.reserve(kRunsReserved);
  sequence_.push_back(impl);
  try {
    appendStart(impl, time);
  } catch (...) {
    sequence_.pop_back();
    throw;
  }
  raiseLatest(time);
}

void KelRecordExtAdapter::appendStart(MoxBaseUnknown* impl, const KelSimTime& time) {
  const auto found = lowerBound(operations_, impl);
  if (found != operations_.end() && found->impl.get() == impl) {
    found->starts.push_back(time);
    return;
  }
  Operation entry{MoxBaseUnknown_var(impl), {}, {}};
  entry.starts.reserve(kRunsReserved);
  entry.starts.push_back(time);
  operations_.insert(found, std::move(entry));
}

void KelRecordExtAdapter::setOperationEnd(const KelSimTime& time,
                                          const MoxBaseUnknown_var& operation) {
  MoxBaseUnknown* impl = implOf(operation.get());
  if (!accepts(time, impl)) return;
  const auto found = lowerBound(operations_, impl);
  if (found != operations_.end() && found->impl.get() == impl) {
    if (found->durations.empty()) found->durations.reserve(kRunsReserved);
    found->durations.push_back(time - found->starts.back());
  }
  raiseLatest(time);
}

void KelRecordExtAdapter::getOperations(MoxListValMoxBaseUnknown_var& out) const {
  for (MoxBaseUnknown* impl : sequence_) out.Append(MoxBaseUnknown_var(impl));
}

void KelRecordExtAdapter::getOperationStart(MoxBaseUnknown* operation, KelSimTime& start,
                                            int run) const {
  if (operation == nullptr) {
    start = KelSimTime();
    return;
  }
  const Operation* entry = find(implOf(operation));
  const bool recorded =
      entry != nullptr && run >= 0 && static_cast<std::size_t>(run) < entry->starts.size();
  start = recorded ? entry->starts[static_cast<std::size_t>(run)] : kNoStart;
}

void KelRecordExtAdapter::getOperationDuration(MoxBaseUnknown* operation, KelSimTime& duration,
                                               int run) const {
  if (operation == nullptr) {
    duration = latestTime_;
    return;
  }
  const Operation* entry = find(implOf(operation));
  if (entry != nullptr && run >= 0 && static_cast<std::size_t>(run) < entry->durations.size()) {
    duration = entry->durations[static_cast<std::size_t>(run)];
    return;
  }
  KelSimTime start;
  getOperationStart(operation, start, run);
  duration = latestTime_ - start;
}

void KelRecordExtAdapter::getOperation(const KelSimTime& time, MoxBaseUnknown_var& operation,
                                       int& run) const {
  run = 0;
  const auto record = inEffectAt(time);
  if (record == records_.end()) {
    operation = MoxBaseUnknown_var();
    return;
  }
  operation = MoxBaseUnknown_var(record->second->operation);
  const Operation* entry = find(implOf(operation.get()));
  if (entry == nullptr || entry->starts.size() < 2) return;
  for (std::size_t i = entry->starts.size() - 1; i >= 1; --i) {
    if (entry->starts[i] <= time) {
      run = static_cast<int>(i);
      return;
    }
  }
}

// ---- Data records ----

// The latest record not later than `key`, the first when all are later, end() without records.
std::vector<KelRecordExtAdapter::Record>::const_iterator KelRecordExtAdapter::inEffectAt(
    const KelSimTime& key) const {
  if (records_.empty()) return records_.end();
  const auto after = std::upper_bound(
      records_.begin(), records_.end(), key,
      [](const KelSimTime& time, const Record& record) { return time < record.first; });
  return after == records_.begin() ? after : after - 1;
}

std::vector<KelRecordExtAdapter::Record>::const_iterator KelRecordExtAdapter::firstNotBefore(
    const KelSimTime& time) const {
  return std::lower_bound(
      records_.begin(), records_.end(), time,
      [](const Record& record, const KelSimTime& key) { return record.first < key; });
}

void KelRecordExtAdapter::setData(const KelSimTime& time, DataRec* record) {
  if (record == nullptr || record->filedIn_ != nullptr) return;
  std::unique_ptr<DataRec> owned(record);
  // A negative time marks a time never set: it is never recorded.
  if (!isTime(time) || time < KelSimTime(0.0)) return;
  // Records usually come in time order: then the place is the end, without a search.
  const bool inOrder = records_.empty() || records_.back().first < time;
  const auto at =
      inOrder ? records_.end() : records_.begin() + (firstNotBefore(time) - records_.cbegin());
  if (!sequence_.empty()) owned->operation = sequence_.back();
  owned->filedIn_ = this;
  if (at != records_.end() && at->first == time) {
    std::unique_ptr<DataRec> replaced(at->second);
    at->second = owned.release();
  } else {
    records_.insert(at, Record(time, owned.get()));
    owned.release();
  }
  raiseLatest(time);
}

unsigned char KelRecordExtAdapter::getData(const KelSimTime& time, DataRec*& record,
                                           MoxBaseUnknown* operation, int run) const {
  if (records_.empty()) return 0;
  KelSimTime key = time;
  if (operation != nullptr) {
    KelSimTime start;
    getOperationStart(operation, start, run);
    key = start >= KelSimTime(0.0) ? start + time : kNoStart;
  }
  record = inEffectAt(key)->second;
  return 1;
}

void KelRecordExtAdapter::getOperationValues(MoxBaseUnknown* operation, MoxRawColldouble& out,
                                             unsigned char relative, int run) const {
  KelSimTime start;
  KelSimTime duration;
  getOperationStart(operation, start, run);
  getOperationDuration(operation, duration, run);
  const KelSimTime end = start + duration;
  const KelSimTime origin = relative != 0 ? start : KelSimTime();
  const auto first = firstNotBefore(start);
  if (first == records_.end()) return;
  if (start < first->first) out.Append((start - origin).seconds());
  const auto last = inEffectAt(end);
  for (auto it = first; it < last; ++it) out.Append((it->first - origin).seconds());
  out.Append((end - origin).seconds());
}

// ---- All recorders of an entity ----

// Every recorder of `entity` converted first (a failing conversion changes nothing), then
// `each` on each, held under its write lock, with the entity under its write lock.
template <class Each>
void KelRecordExtAdapter::forEachRecorder(const KelSharedHandle<KelBasicEntity>& entity,
                                          Each each) {
  if (!entity) return;
  const KelSharedHandle<KelBasicEntity> locked(entity, KelWriteLock);
  KelSharedList<KelExtensionObject> extensions;
  locked->getExtensions(ClassInfo(), extensions);
  std::vector<KelSharedHandle<KelRecordExtAdapter>> recorders;
  for (const auto& extension : extensions) recorders.emplace_back(extension);
  for (const auto& recorder : recorders) {
    const KelSharedHandle<KelRecordExtAdapter> held(recorder, KelWriteLock);
    each(*held);
  }
}

unsigned char KelRecordExtAdapter::getEnableState(const KelSharedHandle<KelBasicEntity>& entity) {
  unsigned char state = 0;
  forEachRecorder(entity, [&state](KelRecordExtAdapter& recorder) {
    state = static_cast<unsigned char>(state | recorder.getEnableState());
  });
  return state;
}

void KelRecordExtAdapter::setEnableState(const KelSharedHandle<KelBasicEntity>& entity,
                                         unsigned char state) {
  forEachRecorder(entity,
                  [state](KelRecordExtAdapter& recorder) { recorder.setEnableState(state); });
}

void KelRecordExtAdapter::setOperationStart(const KelSharedHandle<KelBasicEntity>& entity,
                                            const KelSimTime& time,
                                            const MoxBaseUnknown_var& operation) {
  forEachRecorder(
      entity, [&](KelRecordExtAdapter& recorder) { recorder.setOperationStart(time, operation); });
}

void KelRecordExtAdapter::setOperationEnd(const KelSharedHandle<KelBasicEntity>& entity,
                                          const KelSimTime& time,
                                          const MoxBaseUnknown_var& operation) {
  forEachRecorder(
      entity, [&](KelRecordExtAdapter& recorder) { recorder.setOperationEnd(time, operation); });
}
