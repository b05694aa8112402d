// The world record extension: which notifications it records (exact record types, capturing,
// the world's time), at most the latest per agent, class and time, the replay of one time (also
// when the replay records anew), clearing, orphaning and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KelNotificationList.h"
#include "KelWorldRecordExt.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"
#include "list_feeder.h"
#include "spatial_fixture.h"

namespace {

using RecordHandle = KelSharedHandle<KelWorldRecordExt>;
using AgentHandle = KelSharedHandle<KelNotificationAgent>;

NotifyVisChanging shown(KelBasicEntity3D::VisibilityMode mode) {
  NotifyVisChanging after(mode);
  after.afterChange = true;
  return after;
}

void recordVis(const RecordHandle& record, const AgentHandle& agent,
               KelBasicEntity3D::VisibilityMode mode) {
  // The notification lives only for this call, so the record must keep a clone of it rather than
  // the pointer.
  const NotifyVisChanging after = shown(mode);
  record->add_to_list(agent, &after);
}

const KelBasicEntity3D::VisibilityMode Hidden = KelBasicEntity3D::Hidden;
const KelBasicEntity3D::VisibilityMode Transparent = KelBasicEntity3D::Transparent;

// Fixture with a world at 1 s and a record extension that takes visibility changes. Entries are
// filed under the world's time, so the tests move the clock to choose where an entry goes.
class RecordScene : public SpatialScene {
 protected:
  void SetUp() override {
    SpatialScene::SetUp();
    record = KelWorldRecordExt::create(world);
    record->addRecordType(NotifyVisChanging::ClassInfo(), false);
    world->setSimulationTime(KelSimTime(1.0));
  }
  void TearDown() override {
    KelWorldRecordExt::destroy(record);
    SpatialScene::TearDown();
  }
  // The visibility modes recorded at `time`, in order.
  std::vector<int> modesAt(double time) const {
    std::vector<int> modes;
    for (const KelNotificationBase* n : record->getRecorded(KelSimTime(time))) {
      // The cast is unchecked and holds only while visibility changes are the one record type, as
      // in the tests that call modesAt.
      modes.push_back(static_cast<const NotifyVisChanging*>(n)->visibilityMode);
    }
    return modes;
  }

  RecordHandle record;
};

TEST_F(RecordScene, OnlyExactRecordTypesAreRecordedAndTheTypesCanBeReplaced) {
  const NodeHandle a = node(L"A");
  recordVis(record, a, Hidden);
  NotifySpatialParentChanging parent;
  record->addRecordType(NotifyRelativeXformChanging::ClassInfo(), true);
  record->add_to_list(a, &parent);  // a subclass of a record type
  EXPECT_EQ(record->getRecordCount(), 1u);

  record->addRecordType(NotifySpatialParentChanging::ClassInfo(), false);
  recordVis(record, a, Transparent);
  record->add_to_list(a, &parent);
  // A already has a visibility entry at 1 s, so the second visibility change cannot raise the
  // count; the parent change makes it 2, now that its own class is a record type.
  EXPECT_EQ(record->getRecordCount(), 2u);

  // Drops the record types along with the entries.
  record->clearMaps();
  record->add_to_list(a, &parent);  // no record types any more
  EXPECT_EQ(record->getRecordCount(), 0u);
}

TEST_F(RecordScene, TheLatestPerAgentClassAndTimeIsKeptAfterTheEntriesAtThatTime) {
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  const NotifyVisChanging first = shown(Hidden);
  record->add_to_list(a, &first);
  recordVis(record, b, Transparent);
  recordVis(record, a, Transparent);
  // A's Transparent replaces its Hidden at 1 s, which leaves one entry for each of the two agents.
  EXPECT_EQ(modesAt(1.0), (std::vector<int>{Transparent, Transparent}));
  EXPECT_NE(record->getRecorded(KelSimTime(1.0))[1], &first);  // a clone

  world->setSimulationTime(KelSimTime(2.0));
  recordVis(record, a, Hidden);
  // Two entries at 1 s plus one at 2 s: the new time does not displace A's earlier entry.
  EXPECT_EQ(record->getRecordCount(), 3u);
  EXPECT_EQ(modesAt(2.0), std::vector<int>{Hidden});
}

TEST_F(RecordScene, ApplyTimeAppliesOnlyThatTimeAndRemovesNothing) {
  const NodeHandle a = node(L"A");
  recordVis(record, a, Hidden);
  world->setSimulationTime(KelSimTime(2.0));
  recordVis(record, a, Transparent);

  record->applyTime(KelSimTime(1.0));
  EXPECT_EQ(a->getVisibilityMode(), Hidden);
  record->applyTime(KelSimTime(2.0));
  EXPECT_EQ(a->getVisibilityMode(), Transparent);
  // No entry lies at 1.5 s, and the replay does not fall back to the one at 1 s, which would hide
  // A. NaN equals no time, itself included, so it matches nothing either.
  record->applyTime(KelSimTime(1.5));
  record->applyTime(KelSimTime(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(a->getVisibilityMode(), Transparent);
  EXPECT_EQ(record->getRecordCount(), 2u);
}

TEST_F(RecordScene, NothingIsRecordedWithoutCaptureATimeOrAnInput) {
  const NodeHandle a = node(L"A");
  record->set_capture_state(false);
  recordVis(record, a, Hidden);
  EXPECT_EQ(record->getRecordCount(), 0u);
  record->set_capture_state(true);
  recordVis(record, a, Hidden);
  EXPECT_EQ(record->getRecordCount(), 1u);

  recordVis(record, AgentHandle(), Hidden);
  record->add_to_list(a, nullptr);
  // -0.5 shows that the refusal covers other negative times than -1. NaN fails every ordered
  // comparison, so a plain test for time < 0 would let it through.
  for (const double time : {-1.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    world->setSimulationTime(KelSimTime(time));
    recordVis(record, a, Transparent);
  }
  EXPECT_EQ(record->getRecordCount(), 1u);
  EXPECT_EQ(record->getRecordCount(KelSimTime(std::numeric_limits<double>::quiet_NaN())), 0u);
}

TEST_F(RecordScene, AReplayThatRecordsAnewWorksOnItsOwnSnapshot) {
  // The world in analytic mode: each applied visibility change posts its after-change
  // notification, which the list hands back here at the same time and which replaces the
  // entry being replayed.
  ListFeeder feeder;
  feeder.list = KelNotificationList::create(world);
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  feeder.watch(a);
  feeder.watch(b);
  a->setVisibilityMode(Hidden, false);
  b->setVisibilityMode(Transparent, false);
  ASSERT_EQ(modesAt(1.0), (std::vector<int>{Hidden, Transparent}));
  // Both nodes are made Visible at 2 s so that the replay has real changes to apply. The clock
  // then returns to 1 s, because the notifications posted during the replay are filed under the
  // world's time, not under the time being replayed.
  world->setSimulationTime(KelSimTime(2.0));
  a->setVisibilityMode(KelBasicEntity3D::Visible, false);
  b->setVisibilityMode(KelBasicEntity3D::Visible, false);
  world->setSimulationTime(KelSimTime(1.0));

  record->applyTime(KelSimTime(1.0));
  EXPECT_EQ(a->getVisibilityMode(), Hidden);
  EXPECT_EQ(b->getVisibilityMode(), Transparent);
  EXPECT_EQ(modesAt(1.0), (std::vector<int>{Hidden, Transparent}));
  KelNotificationList::destroy(feeder.list);
}

TEST_F(RecordScene, AnAgentThatIsNotExtendibleEndsTheReplay) {
  const NodeHandle a = node(L"A");
  const NodeHandle b = node(L"B");
  const AgentHandle plain(new KelNotificationAgent());
  recordVis(record, a, Hidden);
  recordVis(record, plain, Hidden);
  recordVis(record, b, Hidden);
  // The entries replay in the order A, plain, B. Recording accepts the plain agent; the cast fails
  // only on replay, after A was changed and before B.
  EXPECT_THROW(record->applyTime(KelSimTime(1.0)), KelEInvalidCast);
  EXPECT_EQ(a->getVisibilityMode(), Hidden);
  EXPECT_EQ(b->getVisibilityMode(), KelBasicEntity3D::Visible);
}

TEST_F(RecordScene, AnOwnerThatIsNotAWorldFailsTheCastAndAnUnboundOneRecordsAtZero) {
  // Without a world there is no clock to read, and the entry goes to time 0.
  RecordHandle loose = KelWorldRecordExt::create(KelSharedHandle<KelBasicWorld>());
  loose->addRecordType(NotifyVisChanging::ClassInfo(), true);
  const NodeHandle a = node(L"A");
  recordVis(loose, a, Hidden);
  EXPECT_EQ(loose->getRecordCount(KelSimTime(0.0)), 1u);

  loose->bindExtension(KelSharedHandle<KelExtendibleObject>(a));
  // The node now owns the extension, so reading the world's time fails in the cast before anything
  // is filed, and the count stays 1.
  EXPECT_THROW(recordVis(loose, a, Transparent), KelEInvalidCast);
  EXPECT_EQ(loose->getRecordCount(), 1u);
  KelWorldRecordExt::destroy(loose);
}

TEST_F(RecordScene, OrphaningClearsAndRecordsNothingMoreAndACopyStartsEmptyAndCapturing) {
  const NodeHandle a = node(L"A");
  recordVis(record, a, Hidden);
  // Capturing is off in the source, so the entry the copy records later proves that this state is
  // not taken over.
  record->set_capture_state(false);
  KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  other->setSimulationTime(KelSimTime(3.0));
  RecordHandle copy = KelWorldRecordExt::clone(record, KelCopyObject, other);
  EXPECT_EQ(copy->getRecordCount(), 0u);
  recordVis(copy, a, Hidden);  // no record types yet
  copy->addRecordType(NotifyVisChanging::ClassInfo(), true);
  recordVis(copy, a, Hidden);
  EXPECT_EQ(copy->getRecordCount(KelSimTime(3.0)), 1u);
  EXPECT_EQ(record->getRecordCount(), 1u);

  RecordHandle kept = copy;
  KelBasicWorld::destroy(other);  // orphans its extensions
  EXPECT_EQ(kept->getRecordCount(), 0u);
  // The type is added again so that the count of 0 below cannot come from an empty type list.
  kept->addRecordType(NotifyVisChanging::ClassInfo(), true);
  recordVis(kept, a, Hidden);
  EXPECT_EQ(kept->getRecordCount(), 0u);
}

}  // namespace
