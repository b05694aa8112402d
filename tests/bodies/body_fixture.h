// A small cell for the body tests: a world under the universe with a floor body, helpers that
// make bodies placed on the floor and frames on bodies, end every transaction, and check the
// rules of the attachment tree. Everything a test makes is destroyed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KelBasicAttachment3D.h"
#include "KelBasicBody3D.h"
#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "spatial_fixture.h"

using BodyHandle = KelSharedHandle<KelBasicBody3D>;
using FrameHandle = KelSharedHandle<KelBasicFrame3D>;
using ConnectionHandle = KelSharedHandle<KelBasicConnection3D>;
using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;

inline Xform at(double x, double y, double z, double yaw = 0.0) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, yaw, KelMath3D::LocalFrame);
  t.setPosition(Vector(x, y, z));
  return t;
}

// The text of the exception `call` throws as E, or a failure when it throws nothing.
template <class E, class Call>
std::string refusal(Call call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "nothing was thrown";
  return std::string();
}

// Whether `body`'s relations obey the rules of the attachment tree: its spatial parent lists it,
// its inner connection is connected, names it as outer body and its spatial parent as inner
// body, and its base location is its parent's times its relative location.
inline ::testing::AssertionResult consistent(const BodyHandle& body) {
  const Entity3DHandle parent = body->getSpatialParent();
  if (parent && !parent->hasSpatialChild(body)) {
    return ::testing::AssertionFailure() << "the spatial parent does not list the body";
  }
  const ConnectionHandle connection = body->getInnerConnection();
  if (connection) {
    if (!connection->isConnected()) return ::testing::AssertionFailure() << "not connected";
    if (connection->getOuterBody() != body) {
      return ::testing::AssertionFailure() << "the connection names another outer body";
    }
    if (connection->getInnerBody() != parent) {
      return ::testing::AssertionFailure() << "the connection's inner body is not the parent";
    }
  } else if (parent && parent->isDerivedFrom(KelBasicBody3D::ClassInfo())) {
    return ::testing::AssertionFailure() << "held by a body without a connection";
  }
  if (parent) {
    const Xform expected = parent->getBaseLocation() * body->getRelativeLocation();
    if (!body->getBaseLocation().isApprox(expected, 1e-9)) {
      return ::testing::AssertionFailure() << "base is not parent base times relative";
    }
  }
  return ::testing::AssertionSuccess();
}

class BodyScene : public ::testing::Test {
 protected:
  void SetUp() override {
    world = makeWorld();
    KelBasicUniverse::getUniverse()->addEntity(world);
    floor = body(L"Floor");
    world->addEntity(floor);
  }
  void TearDown() override {
    for (const auto& entity : made) KelDestroyObject(entity);
    KelBasicWorld::destroy(world);
  }

  // The cell's world; a fixture may make one in analytic mode.
  virtual KelSharedHandle<KelBasicWorld> makeWorld() { return KelBasicWorld::create(L"Cell"); }
  // A free body, destroyed when the test ends.
  BodyHandle body(const std::wstring& name) {
    BodyHandle made_ = KelBasicBody3D::create(name);
    made.push_back(made_);
    return made_;
  }
  // A body added to `parent` (the floor by default) at `relative`, with the transactions ended.
  BodyHandle placed(const std::wstring& name, const Xform& relative,
                    const BodyHandle& parent = BodyHandle()) {
    BodyHandle placed_ = body(name);
    (parent ? parent : floor)->addBody(placed_, relative, Xform());
    settle();
    return placed_;
  }
  // A frame at `relative` on `carrier`.
  FrameHandle frame(const BodyHandle& carrier, const std::wstring& name, const Xform& relative) {
    FrameHandle made_ = KelBasicFrame3D::create(name);
    made.push_back(made_);
    Xform location = relative;
    EXPECT_NE(made_->setFrameLocation(location), KelBasicEntity::RequestRejected);
    carrier->addFrame(made_);
    settle();
    return made_;
  }
  template <class T>
  KelSharedHandle<T> keep(const KelSharedHandle<T>& entity) {
    made.push_back(entity);
    return entity;
  }
  // Ends every pending transaction: the floor's subtree is pushed down, depth first.
  void settle() {
    floor->notifySubscribers();
    for (const auto& entity : made) entity->notifySubscribers();
  }

  KelSharedHandle<KelBasicWorld> world;
  BodyHandle floor;
  std::vector<KelSharedHandle<KelBasicEntity>> made;
};
