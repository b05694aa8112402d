// A small spatial scene for the tests: a world under the universe, and nodes (a test-only 3D
// entity that stores its relative location and can be told which request status to answer)
// added to the world so that destroying the world at the end cleans everything up.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KelBasicEntity3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelWorldModule.h"

class TestNode : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(TestNode)

 public:
  TestNode() = default;
  TestNode(const TestNode& other, CopyMode mode)
      : KelBasicEntity3D(other, mode), relative_(other.relative_) {}
  ~TestNode() override = default;

  Xform getRelativeLocation() const override { return relative_; }
  KelMessage getEntityTypeName() const override { return KelMessage(L"Node"); }

  // What setRelativeLocation answers; RequestModified also moves the request by `modifyBy`.
  int answer = RequestAccepted;
  Xform modifyBy;

  using KelBasicEntity3D::addSpatialChild;
  using KelBasicEntity3D::addSpatialParent;
  using KelBasicEntity3D::destroySpatialChildren;
  using KelBasicEntity3D::removeSpatialChild;
  using KelBasicEntity3D::removeSpatialChildren;
  using KelBasicEntity3D::removeSpatialParent;
  using KelBasicEntity3D::replaceSpatialChild;
  using KelBasicEntity3D::setPropagateLocation;

 protected:
  RequestStatus setRelativeLocation(Xform& location) override {
    if (answer == RequestRejected) return RequestRejected;
    if (answer == RequestModified) location = location * modifyBy;
    if (answer == RequestModified || answer == RequestAccepted) relative_ = location;
    return RequestStatus(answer);
  }

 private:
  Xform relative_;
};

using NodeHandle = KelSharedHandle<TestNode>;
using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

// Records the bits each subscribed agent receives when its transaction ends.
struct BitRecorder {
  std::vector<KelEventSet> received;
  void onEvents(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet& bits) {
    received.push_back(bits);
  }
  void watch(const KelSharedHandle<KelNotificationAgent>& agent) {
    KelEventSet all;
    all.set();
    agent->addSubscriber(KelSubscriberFunctor(this, &BitRecorder::onEvents), all);
  }
  bool saw(unsigned bit) const {
    for (const auto& bits : received) {
      if (bits.test(bit)) return true;
    }
    return false;
  }
};

// A transform with a rotation of `angle` radians about z and the given position.
inline Xform rotZ(double angle, double x = 0, double y = 0, double z = 0) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, angle, KelMath3D::LocalFrame);
  t.setPosition(Vector(x, y, z));
  return t;
}

inline Xform shift(double x, double y, double z) {
  return Xform(Vector(x, y, z));
}

inline ::testing::AssertionResult near(const Xform& actual, const Xform& expected,
                                       double tolerance = 1e-9) {
  if (actual.isApprox(expected, tolerance)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "transforms differ";
}

class SpatialScene : public ::testing::Test {
 protected:
  void SetUp() override {
    world = KelBasicWorld::create(L"Scene");
    KelBasicUniverse::getUniverse()->addEntity(world);
  }
  void TearDown() override { KelBasicWorld::destroy(world); }

  NodeHandle node(const std::wstring& name, const Xform& relative = Xform()) {
    NodeHandle made = TestNode::create(name);
    world->addEntity(made);
    Xform base = relative;
    EXPECT_NE(made->setBaseLocation(base), KelBasicEntity::RequestRejected);
    made->notifySubscribers();
    return made;
  }
  // A child placed at `relative` under `parent`, with the transactions ended.
  NodeHandle child(const NodeHandle& parent, const std::wstring& name, const Xform& relative) {
    NodeHandle made = node(name);
    parent->addSpatialChild(made);
    Xform base = parent->getBaseLocation() * relative;
    EXPECT_NE(made->setBaseLocation(base), KelBasicEntity::RequestRejected);
    made->notifySubscribers();
    parent->notifySubscribers();
    return made;
  }

  KelSharedHandle<KelBasicWorld> world;
};

// Each test program is one source file, so the node's class statics live here.
KEL_DEFINE_CLASS(TestNode, KelBasicEntity3D, "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
