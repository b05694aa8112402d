// Threads sharing one analytic cell with its lists, a record extension and observers, each
// taking locks in the order callers may: the world's lock held around entity changes, entities'
// locks held around their own, observer passes whose functors lock the observed entities. No
// run may hang (a watchdog ends the program) and, under ThreadSanitizer, none may take two locks
// in opposite orders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KelBasicBody3D.h"
#include "KelBasicCamera3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicRelationship3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "KelObserverList.h"
#include "KelShuttlePlannerExt.h"
#include "KelWorldRecordExt.h"
#include "NotifyColTranspChanging.h"
#include "NotifyVisChanging.h"
#include "observer_fixture.h"

// The camera (outer) sits one metre above its target (inner); the repair puts it there.
class CameraAbove : public KelBasicRelationship3D {
  KEL_DECLARE_ENTITY(CameraAbove)

 public:
  CameraAbove() = default;
  CameraAbove(const CameraAbove& other, CopyMode mode) : KelBasicRelationship3D(other, mode) {}
  using KelBasicRelationship3D::setCameraRelationship;

 protected:
  bool checkRelationship(const Profile& variableProfile) const override {
    return variableProfile.getXform().isApprox(above(), 1e-9);
  }
  void repairRelationship() override {
    Xform X_WC = Entity3DHandle(getInnerEntity(), KelReadLock)->getBaseLocation() * above();
    const Entity3DHandle camera(getOuterEntity(), KelWriteLock);
    static_cast<void>(camera->setBaseLocation(X_WC));
  }

 private:
  static Xform above() { return Xform(KelBasicVector3D<double>(0.0, 0.0, 1.0)); }
};
KEL_DEFINE_CLASS(CameraAbove, KelBasicRelationship3D, "0d5b7c1e-2f3a-4b6c-9d8e-7f6a5b4c3d2e");

namespace {

using BodyHandle = KelSharedHandle<KelBasicBody3D>;
using FrameHandle = KelSharedHandle<KelBasicFrame3D>;
using WorldHandle = KelSharedHandle<KelBasicWorld>;
using Vector = KelBasicVector3D<double>;
using Xform = KelBasicXform3D<double>;

// Runs each task on a thread of its own and waits for all. A run still going after a minute is
// a hang: it is reported and the program ends, since a hung thread can never be joined.
void runConcurrently(const std::vector<std::function<void()>>& tasks) {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t finished = 0;
  std::vector<std::string> failures;
  std::vector<std::thread> threads;
  // Every thread waits until all have started, so that their rounds overlap.
  std::atomic<std::size_t> started{0};
  for (const std::function<void()>& task : tasks) {
    threads.emplace_back([&, task] {
      started.fetch_add(1);
      while (started.load() < tasks.size()) std::this_thread::yield();
      std::string failure;
      try {
        task();
      } catch (const std::exception& error) {
        failure = error.what();
      }
      const std::lock_guard<std::mutex> guard(mutex);
      if (!failure.empty()) failures.push_back(failure);
      ++finished;
      ended.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> waiting(mutex);
    if (!ended.wait_for(waiting, std::chrono::minutes(1),
                        [&] { return finished == tasks.size(); })) {
      std::fprintf(stderr, "Hang: %zu of %zu threads still running\n", tasks.size() - finished,
                   tasks.size());
      std::fflush(stderr);
      std::_Exit(EXIT_FAILURE);
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// One cell shared by every thread of a test: a world in analytic mode (its notification list),
// an observer list, a record extension keeping visibility and colour changes, and bodies on a
// floor, each with an observer that subscribes to every bit.
class SharedCell : public ::testing::Test {
 protected:
  void SetUp() override {
    world = KelBasicWorld::create(L"Shared");
    KelBasicUniverse::getUniverse()->addEntity(world);
    notifications = KelNotificationList::create(world);
    observers = KelObserverList::create(world);
    record = KelWorldRecordExt::create(world);
    record->addRecordType(NotifyVisChanging::ClassInfo(), false);
    record->addRecordType(NotifyColTranspChanging::ClassInfo(), true);
    world->setSimulationTime(KelSimTime(1.0));
    floor = KelBasicBody3D::create(L"Floor");
    world->addEntity(floor);
  }
  void TearDown() override {
    KelNotificationList::destroy(notifications);
    KelObserverList::destroy(observers);
    KelWorldRecordExt::destroy(record);
    KelBasicWorld::destroy(world);
  }

  // A body on the floor, observed, with its world known (found once, before threads share it).
  BodyHandle body(const std::wstring& name) {
    BodyHandle made = KelBasicBody3D::create(name);
    BodyHandle(floor, KelWriteLock)->addBody(made, Xform(), Xform());
    watched.push_back(TestObserver::on(made));
    watched.back()->add_functor(L"count", KelObserverFunctor(this, &SharedCell::count));
    made->getWorld();
    made->notifySubscribers();
    return made;
  }
  void count(KelEventSet&, KelSharedHandle<KelNotificationAgent> agent) {
    // A functor reads the entity it observes: it takes the entity's lock.
    const KelSharedHandle<KelBasicEntity> locked(agent, KelWriteLock);
    locked->getEntityName();
  }

  // A frame on `carrier`, its transactions ended.
  static FrameHandle frameOn(const BodyHandle& carrier, const std::wstring& name) {
    FrameHandle made = KelBasicFrame3D::create(name);
    BodyHandle(carrier, KelWriteLock)->addFrame(made);
    made->notifySubscribers();
    carrier->notifySubscribers();
    return made;
  }
  // Moves `frame` along x under its lock; the connections watching it follow.
  static void slide(const FrameHandle& frame, int round) {
    const FrameHandle locked(frame, KelWriteLock);
    Xform location(Vector(0.001 * (round % 100), 0.0, 0.0));
    static_cast<void>(locked->setFrameLocation(location));
    locked->notifySubscribers();
  }

  static void toggleVisibility(const BodyHandle& body, int round) {
    const BodyHandle locked(body, KelWriteLock);
    locked->setVisibilityMode(
        round % 2 == 0 ? KelBasicEntity3D::Hidden : KelBasicEntity3D::Transparent, false);
    locked->notifySubscribers();
  }
  static void recolour(const BodyHandle& body, int round) {
    const BodyHandle locked(body, KelWriteLock);
    locked->setColor(Vector(round % 2, 0.5, 0.0), 50, 1, 1, false);
    locked->notifySubscribers();
  }

  WorldHandle world;
  KelSharedHandle<KelNotificationList> notifications;
  KelSharedHandle<KelObserverList> observers;
  KelSharedHandle<KelWorldRecordExt> record;
  BodyHandle floor;
  std::vector<KelSharedHandle<TestObserver>> watched;
};

constexpr int kRounds = 2000;

// One thread changes an entity under the entity's lock; another holds the world's lock around a
// change of a second entity. The changes reach the notification list and the record, which
// reads the world's time: that read must not wait for the world's lock.
TEST_F(SharedCell, ChangesUnderTheWorldsLockAndUnderAnEntitysRecordWithoutWaitingForEachOther) {
  const BodyHandle first = body(L"First");
  const BodyHandle second = body(L"Second");
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) toggleVisibility(first, round);
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          const WorldHandle locked(world, KelWriteLock);
          toggleVisibility(second, round);
          recolour(second, round);
        }
      },
  });
  EXPECT_GT(record->getRecordCount(), 0u);
}

// A replay of the record changes entities while another thread changes one of them under its
// lock, which records the change: the replay holds the record only for its snapshot.
TEST_F(SharedCell, ReplayingTheRecordRunsBesideTheChangesItRecords) {
  const BodyHandle first = body(L"First");
  toggleVisibility(first, 0);
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) record->applyTime(KelSimTime(1.0));
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) toggleVisibility(first, round);
      },
  });
  EXPECT_EQ(record->getRecordCount(KelSimTime(1.0)), 1u);
}

// An observer pass calls functors that lock the observed entity, while another thread ends the
// entity's transactions (the entity's lock, then the observer's).
TEST_F(SharedCell, ObserverPassesRunBesideTheTransactionsOfTheEntitiesTheyWatch) {
  const BodyHandle first = body(L"First");
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) KelObserverList::apply_changes(observers);
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          feed(first, bitsOf({KelBasicEntity::DescriptionChanged}));
        }
      },
  });
  KelObserverList::apply_changes(observers);
}

// One thread moves the frames a connection watches (the frame, then the connection and the
// body it carries); another adds the body between the same frames again, holding the inner body.
TEST_F(SharedCell, MovingWatchedFramesAndAddingTheBodyBetweenThemAgainRunSideBySide) {
  const BodyHandle table = body(L"Table");
  const BodyHandle part = KelBasicBody3D::create(L"Part");
  const FrameHandle slot = frameOn(table, L"Slot");
  const FrameHandle foot = frameOn(part, L"Foot");
  BodyHandle(table, KelWriteLock)->addBody(part, slot, foot);
  table->notifySubscribers();
  for (const FrameHandle& frame : {slot, foot}) frame->getWorld();
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) slide(slot, round);
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) slide(foot, round);
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          const BodyHandle locked(table, KelWriteLock);
          locked->addBody(part, slot, foot);
          locked->notifySubscribers();
        }
      },
  });
  EXPECT_EQ(part->getSpatialParent(), table);
}

// One thread moves a camera that holds a relationship (its hook repairs the relationship);
// another holds the relationship and synchronises it directly (the repair locks the camera).
TEST_F(SharedCell, ACamerasRepairHookAndADirectSynchroniseRunSideBySide) {
  const BodyHandle target = body(L"Target");
  KelSharedHandle<KelBasicCamera3D> camera = KelBasicCamera3D::create(L"Camera");
  BodyHandle(floor, KelWriteLock)->addBody(camera, Xform(), Xform());
  camera->getWorld();
  KelSharedHandle<CameraAbove> aim = CameraAbove::create(L"Aim");
  world->addEntity(aim);
  aim->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  aim->setRelationship(target, camera);
  aim->setSyncMode(KelBasicRelationship3D::SyncAutomatic);
  CameraAbove::setCameraRelationship(camera, aim);
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          const KelSharedHandle<KelBasicCamera3D> locked(camera, KelWriteLock);
          Xform X_WC(Vector(0.001 * (round % 100), 0.0, 2.0));
          static_cast<void>(locked->setBaseLocation(X_WC));
          locked->notifySubscribers();
        }
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          const KelSharedHandle<CameraAbove> locked(aim, KelWriteLock);
          locked->synchronize();
        }
      },
  });
  EXPECT_TRUE(aim->verifyRelationship());
}

// Every operation that locks more than one object, each on a thread of its own, all at once on
// the one cell: frames moved under a connection, a body added between them again, grabs and
// releases of one box and one crate by two bodies (the forms that take every lock themselves),
// visibility and colour changes recorded in analytic mode
// (some under the world's lock), the world's time, observer passes, a camera moved and its
// relationship synchronised directly, and a planner stepping a cart along a path.
// An undo puts an entity back relative to the parent it had, while another thread moves that
// parent (the parent's lock, then its children's as they follow).
TEST_F(SharedCell, UndoingRunsBesideMovesOfTheParentsItRestoresUnder) {
  const BodyHandle mover = body(L"Mover");
  runConcurrently({
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          const BodyHandle locked(floor, KelWriteLock);
          Xform X_WF(Vector(0.0, 0.001 * (round % 100), 0.0));
          static_cast<void>(locked->setBaseLocation(X_WF));
          locked->notifySubscribers();
        }
      },
      [&] {
        for (int round = 0; round < kRounds; ++round) {
          {
            const BodyHandle locked(mover, KelWriteLock);
            Xform X_WM(Vector(0.001 * (round % 100), 0.0, 0.0));
            static_cast<void>(locked->setBaseLocation(X_WM));
            locked->notifySubscribers();
          }
          KelNotificationList::apply_changes(notifications);
        }
      },
  });
  KelObserverList::apply_changes(observers);
}

TEST_F(SharedCell, EveryOperationLockingSeveralObjectsRunsBesideEveryOther) {
  constexpr int kStressRounds = 300;
  const BodyHandle table = body(L"Table");
  const BodyHandle part = KelBasicBody3D::create(L"Part");
  const FrameHandle slot = frameOn(table, L"Slot");
  const FrameHandle foot = frameOn(part, L"Foot");
  BodyHandle(table, KelWriteLock)->addBody(part, slot, foot);
  const BodyHandle conveyor = body(L"Conveyor");
  const BodyHandle gripper = body(L"Gripper");
  const BodyHandle box = KelBasicBody3D::create(L"Box");
  BodyHandle(conveyor, KelWriteLock)->addBody(box, Xform(), Xform());
  const BodyHandle crate = body(L"Crate");
  const BodyHandle target = body(L"Target");
  KelSharedHandle<KelBasicCamera3D> camera = KelBasicCamera3D::create(L"Camera");
  BodyHandle(floor, KelWriteLock)->addBody(camera, Xform(), Xform());
  KelSharedHandle<CameraAbove> aim = CameraAbove::create(L"Aim");
  world->addEntity(aim);
  aim->setRelationship(target, camera);
  CameraAbove::setCameraRelationship(camera, aim);
  const BodyHandle cart = body(L"Cart");
  KelSharedHandle<KelBasicPath3D> path = KelBasicPath3D::create(L"Track");
  world->addEntity(path);
  path->createPoints(2, L"P", 0);
  static_cast<void>(path->setTagPointRelativeLocation(1, Xform(Vector(2.0, 0.0, 0.0))));
  KelSharedHandle<KelShuttlePlannerExt> planner =
      KelShuttlePlannerExt::create(KelSharedHandle<KelBasicEntity3D>(cart));
  planner->setPath(path, KelSimTime(0), KelSimTime(10));
  for (const KelSharedHandle<KelBasicEntity>& entity :
       {KelSharedHandle<KelBasicEntity>(part), KelSharedHandle<KelBasicEntity>(box),
        KelSharedHandle<KelBasicEntity>(slot), KelSharedHandle<KelBasicEntity>(foot),
        KelSharedHandle<KelBasicEntity>(path)}) {
    entity->getWorld();
  }
  floor->notifySubscribers();

  const auto rounds = [](const std::function<void(int)>& step) {
    return [step] {
      for (int round = 0; round < kStressRounds; ++round) step(round);
    };
  };
  runConcurrently({
      rounds([&](int round) { slide(slot, round); }),
      rounds([&](int round) { slide(foot, round); }),
      rounds([&](int) {
        const BodyHandle locked(table, KelWriteLock);
        locked->addBody(part, slot, foot);
        locked->notifySubscribers();
      }),
      rounds([&](int round) {
        KelBasicBody3D::grabBody(gripper, box, true);
        KelBasicBody3D::detachBody(box, gripper);
        if (round % 2 == 0) KelBasicBody3D::grabBody(gripper, crate, true);
        KelBasicBody3D::detachBody(crate, gripper);
      }),
      rounds([&](int) {
        KelBasicBody3D::grabBody(conveyor, crate, true);
        KelBasicBody3D::detachBody(crate, conveyor);
      }),
      rounds([&](int round) {
        toggleVisibility(box, round);
        recolour(gripper, round);
      }),
      rounds([&](int round) {
        const WorldHandle locked(world, KelWriteLock);
        locked->setSimulationTime(KelSimTime(1.0 + round % 4));
        toggleVisibility(target, round);
        recolour(conveyor, round);
      }),
      rounds([&](int) { KelObserverList::apply_changes(observers); }),
      rounds([&](int round) {
        const KelSharedHandle<KelBasicCamera3D> locked(camera, KelWriteLock);
        Xform X_WC(Vector(0.001 * (round % 100), 0.0, 2.0));
        static_cast<void>(locked->setBaseLocation(X_WC));
        locked->notifySubscribers();
      }),
      rounds([&](int) {
        const KelSharedHandle<CameraAbove> locked(aim, KelWriteLock);
        locked->synchronize();
      }),
      rounds([&](int round) {
        const KelSharedHandle<KelShuttlePlannerExt> locked(planner, KelWriteLock);
        static_cast<void>(locked->moveBasicObject(KelSimTime(0.1 * (round % 100))));
      }),
  });
  KelObserverList::apply_changes(observers);
  EXPECT_EQ(part->getSpatialParent(), table);
  EXPECT_TRUE(aim->verifyRelationship());
  KelShuttlePlannerExt::destroy(planner);
}

}  // namespace
