// World record extension: after-change notifications recorded per simulated time, the latest
// per agent and class, and their replay.
#include "KelWorldRecordExt.h"

#include <cmath>
#include <memory>

#include "KelNotificationList.h"
#include "change/KelAfterChangeRecorder.h"

KEL_DEFINE_CLASS(KelWorldRecordExt, KelExtensionObject, "15449663-8edd-4000-bc0f-b571d883484c");

namespace {
// A notification list's after-change notifications go to the record extension of its world.
void recordAfterChange(KelNotificationList& list,
                       const KelSharedHandle<KelNotificationAgent>& agent,
                       const KelNotificationBase* notification) {
  const KelSharedHandle<KelExtensionObject> extension =
      list.getExtension(KelWorldRecordExt::ClassID());
  if (!extension) return;
  const KelSharedHandle<KelWorldRecordExt> record(extension, KelWriteLock);
  record->add_to_list(agent, notification);
}

const bool recorderSet = (KelInternal::afterChangeRecorder() = recordAfterChange, true);
}  // namespace

KelWorldRecordExt::KelWorldRecordExt(const KelWorldRecordExt& other, CopyMode)
    : KelExtensionObject(other) {}

KelWorldRecordExt::~KelWorldRecordExt() {
  deleteRecord();
}

void KelWorldRecordExt::orphanObject() {
  if (isOrphaned()) return;
  clearMaps();
  KelExtensionObject::orphanObject();
}

void KelWorldRecordExt::addRecordType(const KelClassInfo& info, bool keep) {
  if (!keep) {
    recordTypes_.assign(1, &info);
    return;
  }
  recordTypes_.push_back(&info);
}

bool KelWorldRecordExt::isRecordType(const KelNotificationBase& notification) const {
  for (const KelClassInfo* info : recordTypes_) {
    if (notification.isInstanceOf(*info)) return true;
  }
  return false;
}

KelSimTime KelWorldRecordExt::worldTime() const {
  const KelSharedHandle<KelExtendibleObject> owner = getExtendible();
  if (!owner) return KelSimTime();
  // Read without the world's lock: the recorder runs under entities' locks.
  return KelSharedHandle<KelBasicWorld>(owner)->getSimulationTime();
}

// A time that is not a number matches no entry (and would break the record's order).
KelWorldRecordExt::Range KelWorldRecordExt::recordedAt(const KelSimTime& time) const {
  if (std::isnan(time.seconds())) return Range(record_.end(), record_.end());
  return record_.equal_range(time);
}

void KelWorldRecordExt::add_to_list(const KelSharedHandle<KelNotificationAgent>& agent,
                                    const KelNotificationBase* notification) {
  if (!capture_ || notification == nullptr || !agent || isOrphaned()) return;
  if (!isRecordType(*notification)) return;
  const KelSimTime time = worldTime();
  if (std::isnan(time.seconds()) || time < KelSimTime(0.0)) return;
  std::unique_ptr<KelNotificationBase> copy(notification->clone());
  if (!copy) return;
  const auto range = record_.equal_range(time);
  auto replaced = range.second;
  for (auto it = range.first; it != range.second; ++it) {
    const Entry& entry = it->second;
    if (entry.agent == agent && entry.notification != nullptr &&
        entry.notification->isInstanceOf(notification->getClassInfo())) {
      replaced = it;
      break;
    }
  }
  // The latest goes after the entries at that time; the one it replaces goes only once nothing
  // can fail any more.
  record_.emplace_hint(range.second, time, Entry{agent, copy.get()});
  copy.release();
  if (replaced != range.second) {
    delete replaced->second.notification;
    record_.erase(replaced);
  }
}

void KelWorldRecordExt::applyTime(const KelSimTime& time) {
  // A snapshot of clones: an apply that records anew (an after-change notification at the same
  // time) replaces an entry of the record, never one the replay is working on.
  struct Replay {
    KelSharedHandle<KelNotificationAgent> agent;
    std::unique_ptr<KelNotificationBase> notification;
  };
  std::vector<Replay> replay;
  {
    const KelLockGuard lock(*this);
    const auto range = recordedAt(time);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.notification == nullptr) continue;
      std::unique_ptr<KelNotificationBase> copy(it->second.notification->clone());
      if (copy) replay.push_back(Replay{it->second.agent, std::move(copy)});
    }
  }
  for (const Replay& step : replay) {
    const KelSharedHandle<KelExtendibleObject> target(step.agent);
    step.notification->apply(target);
  }
}

void KelWorldRecordExt::deleteRecord() {
  Record taken;
  taken.swap(record_);
  for (auto& [time, entry] : taken) delete entry.notification;
}

void KelWorldRecordExt::clearMaps() {
  deleteRecord();
  recordTypes_.clear();
}

std::size_t KelWorldRecordExt::getRecordCount(const KelSimTime& time) const {
  const auto range = recordedAt(time);
  return static_cast<std::size_t>(std::distance(range.first, range.second));
}

std::vector<const KelNotificationBase*> KelWorldRecordExt::getRecorded(
    const KelSimTime& time) const {
  std::vector<const KelNotificationBase*> out;
  const auto range = recordedAt(time);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second.notification);
  return out;
}
