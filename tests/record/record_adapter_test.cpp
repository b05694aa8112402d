// The record adapter: starts, ends and the operation sequence, the guards, the readers (also
// outside the recorded runs), data records and their filing rules, the values of one run,
// watching the owner, clearing (the world's record included or not), orphaning, copies and the
// operations on every recorder of an entity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KelWorldRecordExt.h"
#include "NotifyVisChanging.h"
#include "record_fixture.h"

namespace {

std::vector<double> startsOf(const TestRecorder& recorder, MoxBaseUnknown* operation, int runs) {
  std::vector<double> starts;
  for (int run = 0; run < runs; ++run) {
    KelSimTime start;
    recorder.getOperationStart(operation, start, run);
    starts.push_back(start.seconds());
  }
  return starts;
}

double durationOf(const TestRecorder& recorder, MoxBaseUnknown* operation, int run) {
  KelSimTime duration;
  recorder.getOperationDuration(operation, duration, run);
  return duration.seconds();
}

std::vector<MoxBaseUnknown*> sequenceOf(const TestRecorder& recorder) {
  MoxListValMoxBaseUnknown_var list;
  recorder.getOperations(list);
  std::vector<MoxBaseUnknown*> sequence;
  for (int i = 0; i < list.Size(); ++i) sequence.push_back(list[i].get());
  return sequence;
}

std::vector<double> valuesOf(const TestRecorder& recorder, MoxBaseUnknown* operation, bool relative,
                             int run = 0) {
  MoxRawColldouble list;
  recorder.getOperationValues(operation, list, relative ? 1 : 0, run);
  std::vector<double> values;
  for (int i = 0; i < list.Size(); ++i) values.push_back(list[i]);
  return values;
}

class RecorderTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    robot = resource(L"Robot");
    recorder = recorderOn(robot);
  }
  void TearDown() override {
    TestRecorder::destroy(recorder);
    RecordingScene::TearDown();
  }

  EntityHandle robot;
  RecorderHandle recorder;
  MoxBaseUnknown_var a = makeOperation(L"A");
  MoxBaseUnknown_var b = makeOperation(L"B");
};

TEST_F(RecorderTest, ARepeatedStartOfTheCurrentOperationRecordsNothingMore) {
  recorder->setOperationStart(at(1), a);
  recorder->setOperationStart(at(2), a);
  EXPECT_EQ(startsOf(*recorder, a.get(), 2), (std::vector<double>{1, -1}));
  EXPECT_EQ(sequenceOf(*recorder), (std::vector<MoxBaseUnknown*>{a.get()}));
  EXPECT_EQ(recorder->getLatestTime(), at(2));
}

TEST_F(RecorderTest, StartsOfAlternatingOperationsEachEnterTheSequence) {
  recorder->setOperationStart(at(1), a);
  recorder->setOperationStart(at(2), b);
  recorder->setOperationStart(at(3), a);
  EXPECT_EQ(startsOf(*recorder, a.get(), 2), (std::vector<double>{1, 3}));
  EXPECT_EQ(startsOf(*recorder, b.get(), 1), (std::vector<double>{2}));
  EXPECT_EQ(sequenceOf(*recorder), (std::vector<MoxBaseUnknown*>{a.get(), b.get(), a.get()}));
}

TEST_F(RecorderTest, AnOperationIsKnownByItsImplementationObject) {
  const MoxBaseUnknown_var facet(new TestOperationFacet(a.get()));
  recorder->setOperationStart(at(1), a);
  recorder->setOperationStart(at(2), facet);  // the same operation: a repeated start
  recorder->setOperationEnd(at(4), facet);
  EXPECT_EQ(startsOf(*recorder, facet.get(), 2), (std::vector<double>{1, -1}));
  EXPECT_EQ(durationOf(*recorder, a.get(), 0), 3.0);
  EXPECT_EQ(sequenceOf(*recorder), (std::vector<MoxBaseUnknown*>{a.get()}));
}

TEST_F(RecorderTest, DurationsAreMeasuredFromTheLastStart) {
  recorder->setOperationStart(at(1), a);
  recorder->setOperationStart(at(2), b);
  recorder->setOperationStart(at(3), a);
  recorder->setOperationEnd(at(4), a);
  EXPECT_EQ(durationOf(*recorder, a.get(), 0), 1.0);
}

TEST_F(RecorderTest, ARunWithoutRecordedDurationIsStillRunning) {
  recorder->setOperationStart(at(1), a);
  recorder->setOperationEnd(at(3), a);
  recorder->setOperationStart(at(4), b);
  recorder->setOperationStart(at(6), a);
  recorder->setOperationStart(at(9), b);
  EXPECT_EQ(durationOf(*recorder, a.get(), 0), 2.0);
  EXPECT_EQ(durationOf(*recorder, a.get(), 1), 3.0);  // 9 - 6: running, not a stale duration
  EXPECT_EQ(durationOf(*recorder, b.get(), 0), 5.0);
}

TEST_F(RecorderTest, ReadersOutsideTheRecordedRunsReportNoStart) {
  recorder->setOperationStart(at(2), a);
  recorder->setOperationEnd(at(5), a);
  const MoxBaseUnknown_var never = makeOperation(L"never");
  struct Case {
    MoxBaseUnknown* operation;
    int run;
    double start;
    double duration;
  };
  const Case cases[] = {
      {a.get(), 0, 2, 3},      {a.get(), 1, -1, 6}, {a.get(), -1, -1, 6}, {a.get(), 1000, -1, 6},
      {never.get(), 0, -1, 6}, {nullptr, 0, 0, 5},  {nullptr, 7, 0, 5},
  };
  for (const Case& c : cases) {
    KelSimTime start;
    recorder->getOperationStart(c.operation, start, c.run);
    EXPECT_EQ(start.seconds(), c.start) << "run " << c.run;
    EXPECT_EQ(durationOf(*recorder, c.operation, c.run), c.duration) << "run " << c.run;
  }
}

TEST_F(RecorderTest, BadInputChangesNothingNotEvenTheLatestTime) {
  const MoxBaseUnknown_var empty;
  const MoxBaseUnknown_var noImpl(new TestOperationFacet(nullptr));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  recorder->setOperationStart(at(-0.5), a);
  recorder->setOperationStart(at(nan), a);
  recorder->setOperationStart(at(3), empty);
  recorder->setOperationStart(at(3), noImpl);
  recorder->setOperationEnd(at(-1), a);
  recorder->setOperationEnd(at(3), empty);
  recorder->setEnableState(0);
  recorder->setOperationStart(at(7), a);
  recorder->setOperationEnd(at(8), a);
  EXPECT_TRUE(sequenceOf(*recorder).empty());
  EXPECT_EQ(recorder->getLatestTime(), at(0));

  recorder->setEnableState(1);
  recorder->setOperationEnd(at(4), b);  // never started: no duration, but the time counts
  EXPECT_EQ(recorder->getLatestTime(), at(4));
  EXPECT_EQ(durationOf(*recorder, b.get(), 0), 5.0);
}

TEST_F(RecorderTest, FilingTagsEachRecordWithTheOperationStartedLast) {
  TestRecorder::State* before = new TestRecorder::State(1);
  EXPECT_EQ(before->operation, nullptr);
  recorder->setData(at(0), before);
  recorder->setOperationStart(at(1), a);
  recorder->setOperationEnd(at(2), a);
  recorder->file(at(3), 2);  // a has ended but was started last
  recorder->setOperationStart(at(4), b);
  recorder->file(at(5), 3);

  MoxBaseUnknown_var operation;
  int run = -1;
  const struct {
    double time;
    MoxBaseUnknown* operation;
  } cases[] = {{-2, nullptr}, {0, nullptr}, {3.5, a.get()}, {5, b.get()}, {99, b.get()}};
  for (const auto& c : cases) {
    recorder->getOperation(at(c.time), operation, run);
    EXPECT_EQ(operation.get(), c.operation) << "at " << c.time;
    EXPECT_EQ(run, 0);
  }
  EXPECT_EQ(recorder->getLatestTime(), at(5));
}

TEST_F(RecorderTest, GetOperationFindsTheRunUnderWay) {
  recorder->setOperationStart(at(1), a);
  recorder->file(at(1), 1);
  recorder->setOperationStart(at(2), b);
  recorder->setOperationStart(at(3), a);
  recorder->file(at(3), 2);
  recorder->setOperationStart(at(5), b);
  recorder->setOperationStart(at(6), a);
  MoxBaseUnknown_var operation;
  int run = -1;
  const struct {
    double time;
    int run;
  } cases[] = {{1, 0}, {2.9, 0}, {3, 1}, {5.5, 1}, {6, 2}, {100, 2}};
  for (const auto& c : cases) {
    recorder->getOperation(at(c.time), operation, run);
    EXPECT_EQ(operation.get(), a.get()) << "at " << c.time;
    EXPECT_EQ(run, c.run) << "at " << c.time;
  }
}

TEST_F(RecorderTest, WithoutRecordsGetOperationIsEmptyAndGetDataLeavesThePointer) {
  MoxBaseUnknown_var operation = a;
  int run = 4;
  recorder->getOperation(at(1), operation, run);
  EXPECT_TRUE(operation.IsNull());
  EXPECT_EQ(run, 0);
  KelRecordExtAdapter::DataRec* record = reinterpret_cast<KelRecordExtAdapter::DataRec*>(0x10);
  EXPECT_EQ(recorder->getData(at(1), record, nullptr, 0), 0);
  EXPECT_EQ(record, reinterpret_cast<KelRecordExtAdapter::DataRec*>(0x10));
}

TEST_F(RecorderTest, FilingAtATimeTakenReplacesTheRecord) {
  recorder->file(at(2), 1);
  recorder->file(at(2), 2);
  EXPECT_EQ(recorder->getDataCount(), 1u);
  EXPECT_EQ(recorder->stateAt(at(2)), 2);
}

TEST_F(RecorderTest, ARecordAlreadyFiledIsNeverFiledTwice) {
  auto* record = new TestRecorder::State(7);
  recorder->setData(at(2), record);
  recorder->setData(at(2), record);  // kept as it is, not deleted
  recorder->setData(at(5), record);  // refused: it stays at 2 s only
  EXPECT_EQ(recorder->getDataCount(), 1u);
  EXPECT_EQ(recorder->stateAt(at(2)), 7);
  EXPECT_EQ(recorder->getLatestTime(), at(2));

  RecorderHandle other = recorderOn(robot);
  other->setData(at(2), record);  // owned by the first recorder
  EXPECT_EQ(other->getDataCount(), 0u);
  TestRecorder::destroy(recorder);  // deletes the record once
  EXPECT_EQ(other->getDataCount(), 0u);
  TestRecorder::destroy(other);
}

TEST_F(RecorderTest, NullRecordsNegativeTimesAndTimesThatAreNoNumbersAreNotFiled) {
  recorder->setData(at(1), nullptr);
  recorder->file(at(std::numeric_limits<double>::quiet_NaN()), 1);  // deleted, not leaked
  recorder->file(at(-3), 2);                                        // a time never set
  EXPECT_EQ(recorder->getDataCount(), 0u);
  EXPECT_EQ(recorder->getLatestTime(), at(0));
}

TEST_F(RecorderTest, GetDataWithAnOperationReadsFromTheStartOfItsRun) {
  recorder->file(at(0), 10);
  recorder->setOperationStart(at(4), a);
  recorder->file(at(4), 11);
  recorder->setOperationStart(at(6), b);
  recorder->file(at(7), 12);
  const struct {
    double time;
    MoxBaseUnknown* operation;
    int run;
    int state;
  } cases[] = {
      {5, nullptr, 0, 11},
      {0, a.get(), 0, 11},
      {3.5, a.get(), 0, 12},
      {0.5, b.get(), 0, 11},
      {0, a.get(), 1, 10},  // no start for run 1: the key is -1 s, before
                            // every record
      {9, b.get(), 3, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recorder->stateAt(at(c.time), c.operation, c.run), c.state) << "at " << c.time;
  }
}

struct ValuesCase {
  const char* name;
  std::vector<double> records;
  double start;
  double end;
  bool relative;
  std::vector<double> values;
};

TEST_F(RecorderTest, TheValuesOfOneRunListTheTimesTheDataChanged) {
  const ValuesCase cases[] = {
      {"record before end not listed", {0, 5}, 0, 10, true, {0, 10}},
      {"records listed up to the last", {0, 5, 7}, 0, 10, true, {0, 5, 10}},
      {"record exactly at the end", {0, 5, 10}, 0, 10, true, {0, 5, 10}},
      {"absolute times", {0, 5, 7}, 2, 12, false, {2, 5, 12}},
      {"start before the first record", {3, 4, 8}, 1, 6, true, {0, 2, 5}},
      {"last record before the first", {0, 10}, 3, 5, false, {3, 5}},
      {"no record from the start on", {0, 1}, 2, 4, false, {}},
  };
  for (const ValuesCase& c : cases) {
    RecorderHandle fresh = recorderOn(robot);
    for (double time : c.records) fresh->file(at(time), 1);
    fresh->setOperationStart(at(c.start), a);
    fresh->setOperationEnd(at(c.end), a);
    EXPECT_EQ(valuesOf(*fresh, a.get(), c.relative), c.values) << c.name;
    TestRecorder::destroy(fresh);
  }
}

TEST_F(RecorderTest, TheValuesOfARunningOrUnknownRunEndAtTheLatestTime) {
  recorder->file(at(0), 1);
  recorder->file(at(3), 2);
  recorder->setOperationStart(at(1), a);
  recorder->setOperationStart(at(8), b);
  EXPECT_EQ(valuesOf(*recorder, a.get(), true), (std::vector<double>{0, 7}));
  EXPECT_EQ(valuesOf(*recorder, nullptr, false), (std::vector<double>{0, 8}));
  // Never started: from -1 s to the latest time plus 1 s, that is to the latest time.
  EXPECT_EQ(valuesOf(*recorder, a.get(), false, 5), (std::vector<double>{-1, 0, 8}));
}

// ---- Watching the owner ----

TEST_F(RecorderTest, SubscribedRecordersCaptureChangesOfTheOwnerAtTheWorldsTime) {
  recorder->setEnableState(0);
  recorder->file(at(1), 1);
  recorder->subscribe();
  EXPECT_EQ(recorder->getEnableState(), 1);
  EXPECT_EQ(recorder->getDataCount(), 0u);  // subscribing starts from empty tables

  world->setSimulationTime(at(2.5));
  robot->setDescription(L"busy");
  robot->notifySubscribers();
  robot->setEntityName(L"Robot 2");  // a bit outside the mask
  robot->notifySubscribers();
  ASSERT_EQ(recorder->captured.size(), 1u);
  EXPECT_EQ(recorder->captured[0].first, robot.get());
  EXPECT_EQ(recorder->captured[0].second, 2.5);
  EXPECT_EQ(recorder->stateAt(at(2.5)), 1);
}

TEST_F(RecorderTest, NoCaptureWhileOffOrBeforeTheWorldsTimeIsSet) {
  recorder->subscribe();
  world->setSimulationTime(at(-1));
  robot->setDescription(L"a");
  robot->notifySubscribers();
  world->setSimulationTime(at(1));
  recorder->setEnableState(0);
  robot->setDescription(L"b");
  robot->notifySubscribers();
  recorder->on_event(KelSharedConstPointer<KelNotificationAgent>(), KelEventSet().set());
  EXPECT_TRUE(recorder->captured.empty());

  recorder->setEnableState(1);
  recorder->on_event(robot, KelEventSet());  // no bit
  EXPECT_TRUE(recorder->captured.empty());
}

TEST_F(RecorderTest, UnsubscribingStopsCapturesAndSwitchesOffOnlyWhenSubscribed) {
  recorder->unsubscribe();  // not subscribed: nothing changes
  EXPECT_EQ(recorder->getEnableState(), 1);
  recorder->subscribe();
  recorder->subscribe();  // again: still one subscription
  world->setSimulationTime(at(1));
  robot->setDescription(L"a");
  robot->notifySubscribers();
  EXPECT_EQ(recorder->captured.size(), 1u);
  recorder->unsubscribe();
  EXPECT_EQ(recorder->getEnableState(), 0);
  recorder->setEnableState(1);
  robot->setDescription(L"b");
  robot->notifySubscribers();
  EXPECT_EQ(recorder->captured.size(), 1u);
}

TEST_F(RecorderTest, WithoutAnOwnerSubscribingOnlyClears) {
  KelSharedHandle<TestRecorder> loose =
      TestRecorder::clone(recorder, KelCopyObject, EntityHandle());
  loose->setEnableState(1);
  loose->file(at(1), 1);
  loose->subscribe();
  loose->unsubscribe();
  EXPECT_EQ(loose->getDataCount(), 0u);
  EXPECT_EQ(loose->getEnableState(), 1);
  TestRecorder::destroy(loose);
}

// An owner that is extendible but no entity.
class PlainOwner : public KelExtendibleObject {};

TEST_F(RecorderTest, AnOwnerThatIsNoEntityFailsTheCastBeforeAnythingChanges) {
  const KelSharedHandle<KelExtendibleObject> plain(new PlainOwner());
  recorder->bindExtension(plain);
  recorder->setEnableState(0);
  recorder->file(at(1), 1);
  EXPECT_THROW(recorder->subscribe(), KelEInvalidCast);
  EXPECT_THROW(recorder->clearMaps(), KelEInvalidCast);
  EXPECT_EQ(recorder->getEnableState(), 0);
  EXPECT_EQ(recorder->getDataCount(), 1u);
  recorder->unsubscribe();          // nothing to remove
  TestRecorder::destroy(recorder);  // orphaning clears the recorder's own tables only
  EXPECT_EQ(plain->getExtensionCount(), 0u);
}

// ---- Clearing, orphaning, copies ----

class WorldRecordTest : public RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    worldRecord = KelWorldRecordExt::create(world);
    worldRecord->addRecordType(NotifyVisChanging::ClassInfo(), false);
    world->setSimulationTime(at(1));
    recordOne();
  }
  void TearDown() override {
    KelWorldRecordExt::destroy(worldRecord);
    RecorderTest::TearDown();
  }
  void recordOne() {
    NotifyVisChanging after(KelBasicEntity3D::Hidden);
    after.afterChange = true;
    worldRecord->add_to_list(robot, &after);
  }

  KelSharedHandle<KelWorldRecordExt> worldRecord;
};

TEST_F(WorldRecordTest, SubscribingAndExplicitClearingAlsoClearTheWorldsRecord) {
  ASSERT_EQ(worldRecord->getRecordCount(), 1u);
  recorder->subscribe();
  EXPECT_EQ(worldRecord->getRecordCount(), 0u);
  recordOne();  // the record types went too
  EXPECT_EQ(worldRecord->getRecordCount(), 0u);

  worldRecord->addRecordType(NotifyVisChanging::ClassInfo(), false);
  recordOne();
  recorder->setOperationStart(at(1), a);
  recorder->clearMaps();
  EXPECT_EQ(worldRecord->getRecordCount(), 0u);
  EXPECT_TRUE(sequenceOf(*recorder).empty());
  EXPECT_EQ(startsOf(*recorder, a.get(), 1), (std::vector<double>{-1}));
  EXPECT_EQ(recorder->getLatestTime(), at(0));
}

TEST_F(WorldRecordTest, DestroyingOneRecorderLeavesTheWorldsRecordAndTheOthers) {
  RecorderHandle other = recorderOn(robot);
  other->setOperationStart(at(1), a);
  recorder->subscribe();
  worldRecord->addRecordType(NotifyVisChanging::ClassInfo(), false);
  recordOne();
  TestRecorder::destroy(recorder);
  EXPECT_EQ(worldRecord->getRecordCount(), 1u);
  EXPECT_EQ(sequenceOf(*other), (std::vector<MoxBaseUnknown*>{a.get()}));

  // The owner's next transaction does not reach the destroyed recorder.
  robot->setDescription(L"after");
  robot->notifySubscribers();
  TestRecorder::destroy(other);
}

TEST_F(RecorderTest, OrphaningUnsubscribesAndReleasesEverything) {
  recorder->subscribe();
  recorder->setOperationStart(at(1), a);
  recorder->file(at(1), 1);
  const EntityHandle owner = robot;
  TestRecorder::destroy(recorder);  // the last handle: the recorder is freed
  EXPECT_EQ(owner->getExtensionCount(), 0u);
  owner->setDescription(L"after");
  owner->notifySubscribers();  // would call the freed recorder if it were still subscribed
  EXPECT_EQ(a->AddRef(), 2u);  // only `a` and this call: the tables let go
  a->Release();
}

TEST_F(RecorderTest, WhatAnOrphanedRecorderRecordsGoesWithIt) {
  RecorderHandle kept = recorder;
  TestRecorder::destroy(recorder);
  kept->setOperationStart(at(1), a);
  kept->file(at(1), 1);
  EXPECT_EQ(kept->getDataCount(), 1u);
  kept.detach();  // frees the recorder, its record and its reference to `a`
  EXPECT_EQ(a->AddRef(), 2u);
  a->Release();
}

TEST_F(RecorderTest, ARecorderBoundElsewhereLeavesItsFormerOwnersSubscribers) {
  const EntityHandle cart = resource(L"Cart");
  recorder->subscribe();
  recorder->bindExtension(cart);
  world->setSimulationTime(at(1));
  robot->setDescription(L"moved on");
  robot->notifySubscribers();
  EXPECT_TRUE(recorder->captured.empty());
  recorder->subscribe();
  cart->setDescription(L"loaded");
  cart->notifySubscribers();
  ASSERT_EQ(recorder->captured.size(), 1u);
  EXPECT_EQ(recorder->captured[0].first, cart.get());
}

TEST_F(RecorderTest, ACopyStartsEmptyOffAndUnsubscribed) {
  recorder->subscribe();
  recorder->setOperationStart(at(1), a);
  recorder->file(at(1), 1);
  const EntityHandle cart = resource(L"Cart");
  RecorderHandle copy = TestRecorder::clone(recorder, KelCopyAllMembers, cart);
  EXPECT_EQ(copy->getEnableState(), 0);
  EXPECT_EQ(copy->getDataCount(), 0u);
  EXPECT_EQ(copy->getLatestTime(), at(0));
  EXPECT_TRUE(sequenceOf(*copy).empty());
  world->setSimulationTime(at(1));
  copy->setEnableState(1);
  cart->setDescription(L"loaded");
  cart->notifySubscribers();
  EXPECT_TRUE(copy->captured.empty());
  TestRecorder::destroy(copy);
}

// ---- Every recorder of an entity ----

TEST_F(RecorderTest, StaticOperationsReachEveryRecorderOfTheEntity) {
  RecorderHandle other = recorderOn(robot);
  other->setEnableState(4);
  recorder->setEnableState(2);
  EXPECT_EQ(KelRecordExtAdapter::getEnableState(robot), 6);
  KelRecordExtAdapter::setEnableState(robot, 1);
  EXPECT_EQ(other->getEnableState(), 1);
  KelRecordExtAdapter::setOperationStart(robot, at(2), a);
  KelRecordExtAdapter::setOperationEnd(robot, at(5), a);
  for (const RecorderHandle& each : {recorder, other}) {
    EXPECT_EQ(durationOf(*each, a.get(), 0), 3.0);
  }

  const EntityHandle bare = resource(L"Bare");
  EXPECT_EQ(KelRecordExtAdapter::getEnableState(bare), 0);
  EXPECT_EQ(KelRecordExtAdapter::getEnableState(EntityHandle()), 0);
  KelRecordExtAdapter::setEnableState(EntityHandle(), 1);
  KelRecordExtAdapter::setOperationStart(EntityHandle(), at(1), a);
  KelRecordExtAdapter::setOperationEnd(EntityHandle(), at(1), a);
  TestRecorder::destroy(other);
}

TEST(RecordAdapterClassTest, TheClassIsAbstractAndItsRecordHasNoCreator) {
  EXPECT_EQ(KelRecordExtAdapter::ClassInfo().getName(), std::string("KelRecordExtAdapter"));
  EXPECT_TRUE(TestRecorder::ClassInfo().isDerivedFrom(KelRecordExtAdapter::ClassInfo()));
  EXPECT_EQ(KelRecordExtAdapter::ClassInfo().createObject(), nullptr);
  EXPECT_EQ(KelRecordExtAdapter::ClassID(), KelUUID("127f4e8d-ee87-42e7-af62-fbc0a314cab3"));
}

}  // namespace
