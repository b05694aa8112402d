// An analysis undone: in analytic mode a cell of bodies and frames is moved, coloured,
// highlighted, shown and hidden at random (and in the scripted cases re-parented and grabbed),
// every notification reaching the world's list as an observer hands it on; apply_changes then
// brings every entity back to the state it had before. Runs in both propagation modes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "KelNotificationList.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "body_fixture.h"
#include "list_feeder.h"

namespace {

using Mode = KelBasicEntity3D::VisibilityMode;

struct State {
  Entity3DHandle parent;
  Xform base;
  Xform relative;
  int visibility;
  Vector color;
  int opacity;
  int colorFlag;
  int opacityFlag;
  Vector highlight;
  int highlightFlag;
};

State stateOf(const Entity3DHandle& entity) {
  return {entity->getSpatialParent(),  entity->getBaseLocation(), entity->getRelativeLocation(),
          entity->getVisibilityMode(), entity->getColor(),        entity->getOpacityValue(),
          entity->getIsColor(),        entity->getIsOpacity(),    entity->getHighlight(),
          entity->getIsHighlight()};
}

::testing::AssertionResult sameState(const State& actual, const State& expected) {
  if (actual.parent != expected.parent) return ::testing::AssertionFailure() << "parent";
  if (!near(actual.base, expected.base)) return ::testing::AssertionFailure() << "base location";
  if (!near(actual.relative, expected.relative)) {
    return ::testing::AssertionFailure() << "relative location";
  }
  if (actual.visibility != expected.visibility) return ::testing::AssertionFailure() << "mode";
  if (!(actual.color == expected.color) || actual.opacity != expected.opacity ||
      actual.colorFlag != expected.colorFlag || actual.opacityFlag != expected.opacityFlag) {
    return ::testing::AssertionFailure() << "colour";
  }
  if (!(actual.highlight == expected.highlight) || actual.highlightFlag != expected.highlightFlag) {
    return ::testing::AssertionFailure() << "highlight";
  }
  return ::testing::AssertionSuccess();
}

class Analysis : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    feeder.list = KelNotificationList::create(world);
    build();
  }
  void TearDown() override {
    KelNotificationList::destroy(feeder.list);
    BodyScene::TearDown();
  }
  // What is made from here on is the scene before the analysis: nothing is queued.
  void build() { feeder.list->suspendObservation(); }
  void watchAll() {
    entities.clear();
    entities.push_back(floor);
    for (const auto& entity : made) {
      if (entity.isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
        entities.push_back(Entity3DHandle(entity));
      }
    }
    for (const Entity3DHandle& entity : entities) feeder.watch(entity);
  }
  void startAnalysis() {
    settle();
    before.clear();
    for (const Entity3DHandle& entity : entities) before.push_back(stateOf(entity));
    feeder.list->resumeObservation();
  }
  void undo() {
    {
      const KelTransaction transaction;
      KelNotificationList::apply_changes(feeder.list);
    }
    settle();
  }
  void expectAllRestored() {
    EXPECT_EQ(feeder.queued(), 0u);
    for (std::size_t i = 0; i < entities.size(); ++i) {
      EXPECT_TRUE(sameState(stateOf(entities[i]), before[i])) << entities[i]->getEntityName();
    }
  }

  ListFeeder feeder;
  std::vector<Entity3DHandle> entities;
  std::vector<State> before;
};

TEST_F(Analysis, RandomMovesAndGraphicChangesAreAllUndone) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto real = [&random](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    // A tree of bodies on the floor, each with a frame or two, in random looks.
    // Each seed adds its own bodies to the scene the seeds before it left as they found it.
    std::vector<BodyHandle> bodies{floor};
    for (int i = 0; i < 12; ++i) {
      const BodyHandle parent = bodies[static_cast<std::size_t>(pick(0, i))];
      const BodyHandle made_ =
          placed(L"Body" + std::to_wstring(i),
                 at(real(-2, 2), real(-2, 2), real(0, 1), real(-3, 3)), parent);
      bodies.push_back(made_);
      for (int f = pick(1, 2); f > 0; --f) {
        frame(made_, L"Frame" + std::to_wstring(f), at(real(-1, 1), 0, real(0, 1), real(-1, 1)));
      }
    }
    watchAll();
    for (const Entity3DHandle& entity : entities) {
      if (pick(0, 1) == 1)
        entity->setColor(Vector(real(0, 1), real(0, 1), real(0, 1)), pick(0, 9), 1, 1, false);
      if (pick(0, 2) == 1) entity->setVisibilityMode(Mode(pick(0, 2)), false);
    }
    startAnalysis();

    for (int step = 0; step < 150; ++step) {
      const Entity3DHandle entity =
          entities[static_cast<std::size_t>(pick(1, static_cast<int>(entities.size()) - 1))];
      switch (pick(0, 6)) {
        case 0:
        case 1:
          // A refused random move is an outcome like any other: the undo is checked after.
          static_cast<void>(entity->moveBase(at(real(-1, 1), real(-1, 1), real(-1, 1), real(-1, 1)),
                                             KelMath3D::WorldFrame));
          break;
        case 2:
          entity->setColor(Vector(real(-0.5, 1), real(0, 1), real(0, 1)), pick(-2, 9), pick(0, 2),
                           pick(0, 2), pick(0, 1) == 1);
          break;
        case 3:
          entity->resetColor(pick(0, 1) == 1);
          break;
        case 4:
          entity->setHighlight(Vector(real(-1.5, 1), real(0, 1), real(0, 1)), pick(0, 1));
          break;
        case 5:
          entity->restoreColor();
          break;
        default:
          entity->setVisibilityMode(Mode(pick(0, 2)), pick(0, 1) == 1);
          break;
      }
      settle();
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      changed += sameState(stateOf(entities[i]), before[i]) ? 0 : 1;
    }
    EXPECT_GT(changed * 2, entities.size());  // the analysis changed most of the scene
    undo();
    expectAllRestored();
    build();
  }
}

TEST_F(Analysis, ReParentingsAndGrabsAreUndone) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const BodyHandle* e = nullptr;
  const BodyHandle* g1 = nullptr;
  const BodyHandle* g2 = nullptr;
  const std::vector<Case> cases = {
      {"a transient grab, moved with the gripper",
       [&] {
         KelBasicBody3D::grabBody(*g1, *e, true);
         EXPECT_NE((*g1)->translateBase(Vector(0, 0, 1), KelMath3D::WorldFrame),
                   KelBasicEntity::RequestRejected);
         settle();
         EXPECT_NE((*e)->rotateBase(KelMath3D::ZAxis, 0.7, KelMath3D::LocalFrame),
                   KelBasicEntity::RequestRejected);
       }},
      {"a grab that is not transient", [&] { KelBasicBody3D::grabBody(*g1, *e, false); }},
      {"taken from one gripper by another",
       [&] {
         KelBasicBody3D::grabBody(*g1, *e, true);
         settle();
         KelBasicBody3D::grabBody(*g2, *e, true);
       }},
      {"grabbed and released",
       [&] {
         KelBasicBody3D::grabBody(*g1, *e, true);
         EXPECT_NE((*g1)->translateBase(Vector(1, 0, 0), KelMath3D::WorldFrame),
                   KelBasicEntity::RequestRejected);
         settle();
         KelBasicBody3D::detachBody(*e, *g1);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const BodyHandle home = placed(L"A", at(1, 0, 0, 0.3));
    const BodyHandle held = placed(L"E", at(0, 1, 0, 0.2), home);
    frame(held, L"Tip", at(0, 0, 0.5));
    const BodyHandle first = placed(L"G1", at(0, 3, 0));
    const BodyHandle second = placed(L"G2", at(3, 0, 0, 1.0));
    e = &held;
    g1 = &first;
    g2 = &second;
    watchAll();
    startAnalysis();
    test.change();
    settle();
    ASSERT_GT(feeder.queued(), 0u);
    undo();
    expectAllRestored();
    EXPECT_TRUE(consistent(held));
    EXPECT_TRUE(home->hasSpatialChild(held));
    build();
  }
}

TEST_F(Analysis, NodesReParentedUnderOtherNodesAreUndone) {
  const auto nodeAt = [this](const std::wstring& name, const Xform& base) {
    const NodeHandle made_ = keep(TestNode::create(name));
    world->addEntity(made_);
    EXPECT_NE(made_->setBaseLocation(base, Entity3DHandle()), KelBasicEntity::RequestRejected);
    return made_;
  };
  const NodeHandle p = nodeAt(L"P", at(1, 1, 0, 0.5));
  const NodeHandle q = nodeAt(L"Q", at(-1, 0, 2));
  const NodeHandle e = nodeAt(L"E", Xform());
  p->addSpatialChild(e);
  EXPECT_NE(e->setBaseLocation(at(0, 2, 0), Entity3DHandle(p)), KelBasicEntity::RequestRejected);
  watchAll();
  startAnalysis();
  p->removeSpatialChild(e);
  q->addSpatialChild(e);
  EXPECT_NE(e->translateBase(Vector(0, 0, 3), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  q->removeSpatialChild(e);
  settle();
  undo();
  expectAllRestored();
  EXPECT_TRUE(p->hasSpatialChild(e));
  EXPECT_FALSE(q->hasSpatialChild(e));
}

// A move queued before a change of spatial parent of the same entity is applied first; the
// parent change applied after it then sets the location it recorded, the one from the time of
// the grab.
TEST_F(Analysis, AMoveQueuedBeforeAGrabIsAppliedFirst) {
  const BodyHandle a = placed(L"A", at(1, 0, 0));
  const BodyHandle e = placed(L"E", at(0, 1, 0), a);
  const BodyHandle g = placed(L"G", at(0, 4, 0));
  watchAll();
  startAnalysis();
  const Xform original = e->getRelativeLocation();
  EXPECT_NE(e->translateBase(Vector(0, 0, 2), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  const Xform atTheGrab = e->getRelativeLocation();
  KelBasicBody3D::grabBody(g, e, true);
  settle();
  KelNotificationMap queued;
  {
    const KelSharedHandle<KelNotificationList> locked(feeder.list, KelWriteLock);
    locked->getNotifMap(queued, 0);
  }
  const auto range = queued.equal_range(KelSharedHandle<KelNotificationAgent>(e));
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  EXPECT_TRUE(range.first->second->isInstanceOf(NotifyRelativeXformChanging::ClassInfo()));
  EXPECT_TRUE(
      std::next(range.first)->second->isInstanceOf(NotifySpatialParentChanging::ClassInfo()));

  undo();
  EXPECT_EQ(e->getSpatialParent(), a);
  EXPECT_TRUE(near(e->getRelativeLocation(), atTheGrab));
  EXPECT_FALSE(near(e->getRelativeLocation(), original));
  EXPECT_TRUE(consistent(e));
}

}  // namespace
