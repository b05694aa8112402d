// Operation recording for the tests: named host operations (one a facet whose implementation is
// another component), a small concrete recorder that files integer states and watches the
// owner's description, and a scene with a world, resources and their recorders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KelRecordExtAdapter.h"
#include "spatial_fixture.h"

// A host operation (a process step) with a name.
class TestOperation : public MoxBaseUnknown {
 public:
  explicit TestOperation(std::wstring name_) : name(std::move(name_)) {}
  std::wstring name;
};

// Another component of an operation: its implementation object is the operation itself.
class TestOperationFacet : public MoxBaseUnknown {
 public:
  explicit TestOperationFacet(MoxBaseUnknown* impl_) : impl(impl_) {}
  void* GetImpl(int which) override { return which == 0 ? impl.get() : nullptr; }
  MoxBaseUnknown_var impl;
};

inline MoxBaseUnknown_var makeOperation(const std::wstring& name) {
  return MoxBaseUnknown_var(new TestOperation(name));
}

// A recorder that files integer states, watches DescriptionChanged and logs each capture.
class TestRecorder : public KelRecordExtAdapter {
  KEL_DECLARE_EXTENSION(TestRecorder, KelBasicEntity)

 public:
  struct State : DataRec {
    explicit State(int value_) : value(value_) {}
    int value;
  };

  TestRecorder() = default;
  TestRecorder(const TestRecorder& other, CopyMode mode) : KelRecordExtAdapter(other, mode) {}

  void mask(KelEventSet& bits) override { bits.set(KelBasicEntity::DescriptionChanged); }
  void capture(const KelSharedConstPointer<KelNotificationAgent>& agent,
               KelSimTime& time) override {
    captured.emplace_back(agent.get(), time.seconds());
    file(time, static_cast<int>(captured.size()));
  }

  // Files a new state `value` at `time`.
  void file(const KelSimTime& time, int value) { setData(time, new State(value)); }
  using KelRecordExtAdapter::getData;
  using KelRecordExtAdapter::on_event;
  using KelRecordExtAdapter::setData;

  // The state in effect at `time` (see getData); -1 without records.
  int stateAt(const KelSimTime& time, MoxBaseUnknown* operation = nullptr, int run = 0) const {
    DataRec* record = nullptr;
    if (getData(time, record, operation, run) == 0) return -1;
    return static_cast<const State*>(record)->value;
  }

  std::vector<std::pair<const KelNotificationAgent*, double>> captured;
};

KEL_DEFINE_CLASS(TestRecorder, KelRecordExtAdapter, "b3f0c2d1-7e4a-4c59-a8d6-2f1e0b9c7a35");

using RecorderHandle = KelSharedHandle<TestRecorder>;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

// The scene's world holds the resources; destroying it cleans everything up.
class RecordingScene : public SpatialScene {
 protected:
  EntityHandle resource(const std::wstring& name) {
    EntityHandle made = KelBasicEntity::create(name);
    world->addEntity(made);
    return made;
  }
  // A recorder on `owner`, recording.
  static RecorderHandle recorderOn(const EntityHandle& owner) {
    RecorderHandle made = TestRecorder::create(owner);
    made->setEnableState(1);
    return made;
  }
};

inline KelSimTime at(double seconds) {
  return KelSimTime(seconds);
}
