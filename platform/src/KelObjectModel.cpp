// Class records of the runtime's own classes, the class registry, the lock's slow path and the
// handle conversion failure.
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "KelObjectModel/KelClassFrame.h"

const KelClassInfo KelDynamicObject::ClassInfo_("KelDynamicObject", sizeof(KelDynamicObject),
                                                nullptr, nullptr);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelCountedObject, KelDynamicObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelSharedObject, KelCountedObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelNotificationAgent, KelSharedObject);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelExtendibleObject, KelNotificationAgent);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelExtensionObject, KelNotificationAgent);
KEL_DEFINE_ABSTRACT_CLASS_INFO(KelNotificationBase, KelDynamicObject);

namespace {
const KelUUID kAgentClassID("a70cdb19-b389-49bc-9fdd-06893a1d224f");
const KelUUID kExtendibleClassID("aaadf63f-f55c-47f1-953e-83e1b0240f64");
const KelUUID kExtensionClassID("416b8b02-73f6-4195-a14b-9b00f9d1ac93");

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<const KelClassInfo*>& registryClasses() {
  static std::vector<const KelClassInfo*> classes;
  return classes;
}
}  // namespace

const KelUUID& KelNotificationAgent::getClassID() const {
  return kAgentClassID;
}
const KelUUID& KelExtendibleObject::getClassID() const {
  return kExtendibleClassID;
}
const KelUUID& KelExtensionObject::getClassID() const {
  return kExtensionClassID;
}

KelDynamicObject* KelCountedObject::duplicateObject(CopyMode mode) const {
  KelDynamicObject* copy = _duplicateObject(mode);
  if (copy != nullptr) static_cast<KelCountedObject*>(copy)->addReference();
  return copy;
}

void KelNotificationBase::apply(KelSharedHandle<KelExtendibleObject>) {}

void KelClassRegistry::registerClass(const KelClassInfo& info) {
  std::lock_guard<std::mutex> guard(registryMutex());
  auto& classes = registryClasses();
  if (std::find(classes.begin(), classes.end(), &info) == classes.end()) classes.push_back(&info);
}

std::vector<const KelClassInfo*> KelClassRegistry::getClasses() {
  std::lock_guard<std::mutex> guard(registryMutex());
  return registryClasses();
}

const KelClassInfo* KelClassRegistry::findClass(const std::string& name) {
  std::lock_guard<std::mutex> guard(registryMutex());
  for (const KelClassInfo* info : registryClasses()) {
    if (name == info->getName()) return info;
  }
  return nullptr;
}

namespace {
// Where threads wait for a lock. Locks share these by address, so a release wakes every thread
// sleeping on its slot and each one checks whether its own lock is free.
struct SleepSlot {
  std::mutex mutex;
  std::condition_variable wakeUp;
};
SleepSlot& sleepSlotOf(const void* lock) {
  static SleepSlot slots[64];
  return slots[(reinterpret_cast<std::uintptr_t>(lock) >> 4) % 64];
}
}  // namespace

std::mutex& KelLeafGuard(const void* object) {
  static std::mutex guards[64];
  return guards[(reinterpret_cast<std::uintptr_t>(object) >> 4) % 64];
}

std::uintptr_t KelRecursiveLock::currentThreadToken() {
  // The thread's own descriptor: distinct for every live thread and never 0. Reading it costs no
  // thread-local lookup, which in a library loaded at run time would be a call on every lock.
  return static_cast<std::uintptr_t>(pthread_self());
}

void KelRecursiveLock::waitFor(std::uintptr_t me) {
  SleepSlot& slot = sleepSlotOf(this);
  std::unique_lock<std::mutex> sleeping(slot.mutex);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  for (;;) {
    std::uintptr_t expected = 0;
    if (owner_.compare_exchange_strong(expected, me, std::memory_order_seq_cst)) break;
    slot.wakeUp.wait(sleeping);
  }
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
}

void KelRecursiveLock::wakeOne() {
  SleepSlot& slot = sleepSlotOf(this);
  std::lock_guard<std::mutex> sleeping(slot.mutex);
  slot.wakeUp.notify_all();
}

void KelThrowInvalidCast() {
  throw KelEInvalidCast(
      KelMessage(L"The source and target handles have incompatible referent types",
                 "KelObjectModel/KelSharedHandle", __LINE__));
}
