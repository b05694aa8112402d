// The record adapter against a plain model: random starts, ends, data records, clears, switches
// and reads (by run and by time), checked after every step. The seed is fixed and printed with
// every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "record_fixture.h"

namespace {

// std::mt19937 gives the same numbers for the same seed, so a failing step returns when the same
// build runs again. An extra draw in the loop shifts the draws after it.
constexpr unsigned kSeed = 20261223;
constexpr int kSteps = 4000;
constexpr int kOperations = 4;

// What the recorder should hold, in plain containers. Operations are numbered 0 to 3.
struct Model {
  struct Record {
    int value;
    int operation;  // -1: none
  };

  // Gates start() and end() but not file(), and clear() leaves it alone.
  bool enabled = true;
  double latest = 0;
  std::vector<int> sequence;
  std::map<int, std::vector<double>> starts;
  // One entry per accepted end, not per run: two ends after a single start fill indexes 0 and 1
  // although only run 0 exists.
  std::map<int, std::vector<double>> durations;
  std::map<double, Record> records;

  // Repeating the operation that is last in the sequence opens no run but still moves latest:
  // after a clear, starts of operation 1 at 3 s and 5 s leave starts[1] = {3} and latest = 5.
  void start(double time, int operation) {
    if (!enabled || time < 0) return;
    latest = std::max(latest, time);
    if (!sequence.empty() && sequence.back() == operation) return;
    starts[operation].push_back(time);
    sequence.push_back(operation);
  }
  // An end for an operation never started still raises latest. The duration counts from the last
  // start and may be negative: start 5, end 2 gives -3.
  void end(double time, int operation) {
    if (!enabled || time < 0) return;
    latest = std::max(latest, time);
    const auto found = starts.find(operation);
    if (found == starts.end()) return;
    durations[operation].push_back(time - found->second.back());
  }
  void file(double time, int value) {
    if (time < 0) return;  // a time never set is not recorded
    // Assignment overwrites an earlier record at the same time, operation included. The operation
    // is fixed here, so later starts do not change it.
    records[time] = Record{value, sequence.empty() ? -1 : sequence.back()};
    latest = std::max(latest, time);
  }
  void clear() {
    sequence.clear();
    starts.clear();
    durations.clear();
    records.clear();
    latest = 0;
  }

  double startOf(int operation, int run) const {
    const auto found = starts.find(operation);
    if (found == starts.end() || run < 0 || run >= static_cast<int>(found->second.size())) {
      return -1;
    }
    return found->second[static_cast<std::size_t>(run)];
  }
  double durationOf(int operation, int run) const {
    const auto found = durations.find(operation);
    if (found != durations.end() && run >= 0 && run < static_cast<int>(found->second.size())) {
      return found->second[static_cast<std::size_t>(run)];
    }
    // Without a recorded end the run lasts until latest. An unknown run has start -1, so with
    // latest 4 the result is 5.
    return latest - startOf(operation, run);
  }
  // The record in effect at `key`: the latest not later, else the first; null without any.
  const std::pair<const double, Record>* inEffect(double key) const {
    if (records.empty()) return nullptr;
    // With records at 2 and 5, key 3 gives 2, key 5 gives 5 and key 1 falls back to 2.
    auto after = records.upper_bound(key);
    return after == records.begin() ? &*after : &*std::prev(after);
  }
  // Lists the run's start, the record times inside it and its end. The record in effect at the end
  // is left out, since the end closes the list: start 1, duration 3.5 and records 2, 3, 5 give 1,
  // 2, 4.5, or 0, 1, 3.5 when relative.
  std::vector<double> values(int operation, int run, bool relative) const {
    const double s = startOf(operation, run);
    const double e = s + durationOf(operation, run);
    const double p = relative ? s : 0;
    std::vector<double> out;
    const auto first = records.lower_bound(s);
    if (first == records.end()) return out;
    if (s < first->first) out.push_back(s - p);
    const double lastTime = inEffect(e)->first;
    for (auto it = first; it != records.end() && it->first < lastTime; ++it) {
      out.push_back(it->first - p);
    }
    out.push_back(e - p);
    return out;
  }
};

class RecordFuzzTest : public RecordingScene {
 protected:
  void SetUp() override {
    RecordingScene::SetUp();
    robot = resource(L"Robot");
    recorder = recorderOn(robot);
    // The operations share one name, so only their addresses tell them apart.
    for (int i = 0; i < kOperations; ++i) operations.push_back(makeOperation(L"op"));
    facet = MoxBaseUnknown_var(new TestOperationFacet(operations[0].get()));
  }
  void TearDown() override {
    TestRecorder::destroy(recorder);
    RecordingScene::TearDown();
  }

  // Operation `index`, sometimes through its facet (the same operation).
  const MoxBaseUnknown_var& pick(int index, bool viaFacet) const {
    return index == 0 && viaFacet ? facet : operations[static_cast<std::size_t>(index)];
  }
  // A facet's own address gives -1, so the recorder has to hand back the operation itself even
  // when it was started through the facet.
  int indexOf(MoxBaseUnknown* impl) const {
    for (int i = 0; i < kOperations; ++i) {
      if (operations[static_cast<std::size_t>(i)].get() == impl) return i;
    }
    return -1;
  }

  void checkTables(const Model& model) const {
    // Exact comparison of doubles works because the times are multiples of 0.5, which binary
    // fractions hold without rounding.
    EXPECT_EQ(recorder->getLatestTime().seconds(), model.latest);
    EXPECT_EQ(recorder->getDataCount(), model.records.size());
    MoxListValMoxBaseUnknown_var list;
    recorder->getOperations(list);
    std::vector<int> sequence;
    for (int i = 0; i < list.Size(); ++i) sequence.push_back(indexOf(list[i].get()));
    EXPECT_EQ(sequence, model.sequence);
    for (int op = 0; op < kOperations; ++op) {
      // Run -1 and runs not yet started are asked for too, so both sides must agree on the
      // fallbacks.
      for (int run = -1; run <= 3; ++run) {
        KelSimTime start;
        KelSimTime duration;
        recorder->getOperationStart(operations[static_cast<std::size_t>(op)].get(), start, run);
        recorder->getOperationDuration(operations[static_cast<std::size_t>(op)].get(), duration,
                                       run);
        EXPECT_EQ(start.seconds(), model.startOf(op, run)) << "op " << op << " run " << run;
        EXPECT_EQ(duration.seconds(), model.durationOf(op, run)) << "op " << op << " run " << run;
      }
    }
  }

  void checkReadsAt(const Model& model, double time, int op, int run, bool relative) const {
    MoxBaseUnknown_var found;
    int foundRun = -1;
    recorder->getOperation(KelSimTime(time), found, foundRun);
    const auto* record = model.inEffect(time);
    const int expectedOp = record == nullptr ? -1 : record->second.operation;
    EXPECT_EQ(found.IsNull() ? -1 : indexOf(found.get()), expectedOp) << "at " << time;
    EXPECT_EQ(foundRun, expectedRun(model, expectedOp, time)) << "at " << time;

    // A run's start shifts the read: start 3 and time 2 look up 5. An unknown run uses -1, for
    // which inEffect gives the first record.
    const double key = model.startOf(op, run) >= 0 ? model.startOf(op, run) + time : -1;
    const auto* keyed = model.inEffect(key);
    EXPECT_EQ(
        recorder->stateAt(KelSimTime(time), operations[static_cast<std::size_t>(op)].get(), run),
        keyed == nullptr ? -1 : keyed->second.value);

    MoxRawColldouble list;
    recorder->getOperationValues(operations[static_cast<std::size_t>(op)].get(), list,
                                 relative ? 1 : 0, run);
    std::vector<double> values;
    for (int i = 0; i < list.Size(); ++i) values.push_back(list[i]);
    EXPECT_EQ(values, model.values(op, run, relative)) << "op " << op << " run " << run;
  }

  // Searches from the last run down to 1 and falls back to 0. Starts need not ascend: with {2, 6,
  // 4}, time 5 gives run 2 and time 3 gives run 0.
  static int expectedRun(const Model& model, int op, double time) {
    const auto found = model.starts.find(op);
    if (found == model.starts.end()) return 0;
    for (std::size_t i = found->second.size(); i-- > 1;) {
      if (found->second[i] <= time) return static_cast<int>(i);
    }
    return 0;
  }

  EntityHandle robot;
  RecorderHandle recorder;
  std::vector<MoxBaseUnknown_var> operations;
  MoxBaseUnknown_var facet;
};

TEST_F(RecordFuzzTest, RandomRecordingMatchesThePlainModel) {
  std::mt19937 random(kSeed);
  const auto below = [&random](int n) { return static_cast<int>(random() % unsigned(n)); };
  // Times on a half-second grid from -1 s to 20 s, so that times meet often.
  const auto time = [&below] { return below(43) * 0.5 - 1.0; };
  Model model;
  for (int step = 0; step < kSteps && !HasFailure(); ++step) {
    SCOPED_TRACE(testing::Message() << "seed " << kSeed << ", step " << step);
    const int action = below(100);
    const int op = below(kOperations);
    const double t = time();
    // Of 100 possible draws, 30 start, 20 end, 25 file, 2 clear, 3 switch and the last 20 only
    // read.
    if (action < 30) {
      recorder->setOperationStart(KelSimTime(t), pick(op, below(2) == 0));
      model.start(t, op);
    } else if (action < 50) {
      recorder->setOperationEnd(KelSimTime(t), pick(op, below(2) == 0));
      model.end(t, op);
    } else if (action < 75) {
      // The step number makes each filed value unique, so a stale record shows.
      const int value = step;
      recorder->file(KelSimTime(t), value);
      model.file(t, value);
    } else if (action < 77) {
      recorder->clearMaps();
      model.clear();
    } else if (action < 80) {
      model.enabled = !model.enabled;
      recorder->setEnableState(model.enabled ? 1 : 0);
    }
    checkTables(model);
    checkReadsAt(model, time(), op, below(5) - 1, below(2) == 0);
  }
}

}  // namespace
