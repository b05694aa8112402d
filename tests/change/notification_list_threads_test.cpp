// The notification list shared by threads: each thread queues notifications for its own agents
// and applies its own share (thread-only) while another clears the list now and then; no
// notification is applied twice or freed under a pass. Also lists of worlds of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KelBasicEntity.h"
#include "KelBasicWorld.h"
#include "KelNotificationList.h"
#include "NotifyVisChanging.h"

// Counts its applications in a counter of the thread that queued it.
class CountingNote : public KelNotificationBase {
  KEL_DECLARE_NOTIFICATION(CountingNote)

 public:
  CountingNote() = default;
  explicit CountingNote(int* counter) : counter(counter) {}
  // The copy mode is ignored: each copy goes through the plain copy constructor, so it points at
  // the same counter as the note it came from, and applying a copy counts for the original.
  CountingNote(const CountingNote& other, CopyMode) : CountingNote(other) {}
  CountingNote(const CountingNote&) = default;

  // The agent is not used. The increment is a plain one, so two threads applying notes of the same
  // counter would race.
  void apply(KelSharedHandle<KelExtendibleObject>) override {
    if (counter != nullptr) ++*counter;
  }

  int* counter = nullptr;
};
KEL_DEFINE_CLASS_INFO(CountingNote, KelNotificationBase);

namespace {

using ListHandle = KelSharedHandle<KelNotificationList>;

TEST(NotificationListThreads, ThreadsApplyTheirOwnShareWhileAnotherClears) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Shared");
  ListHandle list = KelNotificationList::create(world);
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<bool> done{false};
  // One counter for each thread and round, all allocated before a worker starts, so the addresses
  // handed to the notes stay valid. A worker passes out addresses of its own row only.
  std::vector<std::vector<int>> counters(kThreads, std::vector<int>(kRounds, 0));
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      KelSharedHandle<KelBasicEntity> agent = KelBasicEntity::create(L"Agent");
      for (int round = 0; round < kRounds; ++round) {
        const CountingNote note(
            &counters[static_cast<std::size_t>(t)][static_cast<std::size_t>(round)]);
        {
          // The inner block releases the write lock before apply_changes, which is given the
          // unlocked handle.
          const ListHandle locked(list, KelWriteLock);
          locked->add_to_list(&note, agent, false);
        }
        // Rounds 2, 5, 8 and so on apply, so up to three notes gather between passes and the
        // clearer has time to remove some of them first.
        if (round % 3 == 2) KelNotificationList::apply_changes(list, 1);
      }
      // Round 299 has already applied, as 299 % 3 is 2. This extra pass would raise a counter to 2
      // if an applied note were still queued.
      KelNotificationList::apply_changes(list, 1);
      KelBasicEntity::destroy(agent);
    });
  }
  std::thread clearer([&] {
    while (!done.load()) {
      const ListHandle locked(list, KelWriteLock);
      locked->clear_list();
    }
  });
  for (std::thread& worker : workers) worker.join();
  // The flag is set after the workers are joined, so clearing goes on for as long as they run, and
  // before joining the clearer, which would otherwise never leave its loop.
  done.store(true);
  clearer.join();
  for (const auto& mine : counters) {
    // The bound is one rather than exactly one, because a note cleared before its thread's next
    // pass leaves its counter at 0.
    for (const int applied : mine) EXPECT_LE(applied, 1);
  }
  EXPECT_TRUE(world->getAnalyticMode());
  KelNotificationList::destroy(list);
  KelBasicWorld::destroy(world);
}

TEST(NotificationListThreads, WorldsOfTheirOwnUndoOnEachThread) {
  std::vector<std::thread> workers;
  std::atomic<int> restored{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Own");
      ListHandle list = KelNotificationList::create(world);
      for (int round = 0; round < 100; ++round) {
        const NotifyVisChanging note(KelBasicEntity3D::Hidden);
        const KelSharedHandle<KelBasicEntity> agent = KelBasicEntity::create(L"Agent");
        {
          const ListHandle locked(list, KelWriteLock);
          locked->add_to_list(&note, agent, true);
          locked->add_to_list(&note, agent, true);
        }
        KelNotificationList::apply_changes(list);
        KelNotificationMap left;
        {
          const ListHandle locked(list, KelWriteLock);
          locked->getNotifMap(left, 0);
        }
        // A round counts only if the pass left nothing queued and the world is still in analytic
        // mode, its list being alive. The counter is atomic because four threads raise it.
        if (left.empty() && world->getAnalyticMode()) ++restored;
      }
      KelNotificationList::destroy(list);
      KelBasicWorld::destroy(world);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // 4 threads times 100 rounds.
  EXPECT_EQ(restored.load(), 400);
}

}  // namespace
