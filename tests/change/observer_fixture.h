// Observers for the tests: a concrete observer that asks for the bits it is told, one that also
// keeps cumulative bits, a probe whose functor logs its calls, and a scene of a world with an
// observer list and entities whose observers are made, fed and applied. Each test program is one
// source file, so the class statics live here.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelBasicWorld.h"
#include "KelObserverBase.h"
#include "KelObserverList.h"

// An observer of `agent` in the lane `lifecycle` that subscribes to `bits`.
class TestObserver : public KelObserverBase {
  KEL_DECLARE_EXTENSION(TestObserver, KelBasicEntity)

 public:
  using LifeCycle = KelBasicEntity::LifeCycle;

  TestObserver()
      : TestObserver(KelSharedHandle<KelNotificationAgent>(), KelBasicEntity::FirstLifeCycle) {}
  TestObserver(const KelSharedHandle<KelNotificationAgent>& agent, LifeCycle lifecycle)
      : KelObserverBase(agent, lifecycle) {}
  TestObserver(const TestObserver& other, CopyMode mode)
      : KelObserverBase(other, mode), bits(other.bits) {}

  // An observer of `owner` bound to it.
  static KelSharedHandle<TestObserver> on(const KelSharedHandle<KelBasicEntity>& owner,
                                          LifeCycle lifecycle = KelBasicEntity::FirstLifeCycle) {
    KelSharedHandle<TestObserver> observer(new TestObserver(owner, lifecycle));
    observer->bindExtension(owner);
    return observer;
  }

  KelEventSet mask(KelSharedHandle<KelNotificationAgent>) override { return bits; }

  KelEventSet bits = ~KelEventSet();
};
KEL_DEFINE_CLASS(TestObserver, KelObserverBase, "3c1d9e70-52a4-4b8e-9f61-0a7d2b4c8e15");

// A TestObserver that also keeps every bit it receives as a cumulative one.
class CumulativeObserver : public TestObserver {
  KEL_DECLARE_EXTENSION(CumulativeObserver, KelBasicEntity)

 public:
  CumulativeObserver() = default;
  CumulativeObserver(const KelSharedHandle<KelNotificationAgent>& agent, LifeCycle lifecycle)
      : TestObserver(agent, lifecycle) {}
  CumulativeObserver(const CumulativeObserver& other, CopyMode mode) : TestObserver(other, mode) {}

  static KelSharedHandle<CumulativeObserver> on(const KelSharedHandle<KelBasicEntity>& owner) {
    KelSharedHandle<CumulativeObserver> observer(
        new CumulativeObserver(owner, KelBasicEntity::FirstLifeCycle));
    observer->bindExtension(owner);
    return observer;
  }

  bool apply_event(KelEventSet& target, const KelEventSet& bits, bool cumulative) override {
    if (!cumulative) return TestObserver::apply_event(target, bits, false);
    target |= bits;
    return true;
  }
};
KEL_DEFINE_CLASS(CumulativeObserver, TestObserver, "8e4b2f17-9c3a-4d6e-b0f5-71a2c3d4e5f6");

// A functor target: logs its name and the bits it is called with, then runs `action`.
struct Probe {
  explicit Probe(std::string name_, std::vector<std::string>* log_ = nullptr)
      : name(std::move(name_)), log(log_) {}
  void call(KelEventSet& bits, KelSharedHandle<KelNotificationAgent> agent_) {
    if (log != nullptr) log->push_back(name);
    seen.push_back(bits);
    agent = agent_;
    if (action) action(bits);
  }
  KelObserverFunctor functor() { return KelObserverFunctor(this, &Probe::call); }

  std::string name;
  std::vector<std::string>* log;
  std::vector<KelEventSet> seen;
  KelSharedHandle<KelNotificationAgent> agent;
  std::function<void(KelEventSet&)> action;
};

inline KelEventSet bitsOf(std::initializer_list<KelEventBit> bits) {
  return KelEventMask(bits);
}

// Posts `bits` on `entity` and ends its transaction, under its write lock.
inline void feed(const KelSharedHandle<KelBasicEntity>& entity, const KelEventSet& bits) {
  const KelSharedHandle<KelBasicEntity> locked(entity, KelWriteLock);
  for (unsigned bit = 0; bit < 64; ++bit) {
    if (bits.test(bit)) locked->postEvent(bit);
  }
  locked->notifySubscribers();
}

// A world with an observer list; entities made by entity() are top-level entities of it, their
// transactions ended, and everything goes when the test ends.
class ObserverScene : public ::testing::Test {
 protected:
  void SetUp() override {
    world = KelBasicWorld::create(L"World");
    list = KelObserverList::create(world);
  }
  void TearDown() override {
    KelObserverList::destroy(list);
    KelBasicWorld::destroy(world);
  }

  KelSharedHandle<KelBasicEntity> entity(const std::wstring& name) {
    KelSharedHandle<KelBasicEntity> made = KelBasicEntity::create(name);
    const KelSharedHandle<KelBasicWorld> locked(world, KelWriteLock);
    locked->addEntity(made);
    made->notifySubscribers();
    return made;
  }
  // An observer of a new entity of the world, in lane `lifecycle`.
  KelSharedHandle<TestObserver> observer(
      const std::wstring& name,
      KelBasicEntity::LifeCycle lifecycle = KelBasicEntity::FirstLifeCycle) {
    return TestObserver::on(entity(name), lifecycle);
  }
  // The observers waiting in lane `lane`, in order, left in the lane.
  KelSharedList<KelObserverBase> waiting(
      KelBasicEntity::LifeCycle lane = KelBasicEntity::FirstLifeCycle) {
    KelSharedList<KelObserverBase> out;
    const KelSharedHandle<KelObserverList> locked(list, KelWriteLock);
    locked->getList(out, lane, 0, 0);
    return out;
  }

  KelSharedHandle<KelBasicWorld> world;
  KelSharedHandle<KelObserverList> list;
};
