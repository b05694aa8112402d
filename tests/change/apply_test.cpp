// Applying the analytic-mode notifications: each class puts its recorded value back on the entity
// that posted it; the spatial-parent notification brings the entity back under the recorded
// parent (home, grab or, for parents that are not bodies, the spatial tree itself), and nothing
// happens for an empty, foreign or orphaned target or reference.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KelNotificationList.h"
#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"
#include "body_fixture.h"
#include "list_feeder.h"

namespace {

using Target = KelSharedHandle<KelExtendibleObject>;

class ApplyScene : public BodyScene {
 protected:
  // Makes a spatial root directly in the world and settles it, so that a test starts from a
  // finished location.
  NodeHandle node(const std::wstring& name, const Xform& base = Xform()) {
    NodeHandle made_ = keep(TestNode::create(name));
    world->addEntity(made_);
    Xform location = base;
    EXPECT_NE(made_->setBaseLocation(location), KelBasicEntity::RequestRejected);
    settle();
    return made_;
  }
  // `entity`'s location relative to `parent`'s base location.
  static Xform relativeTo(const Entity3DHandle& parent, const Entity3DHandle& entity) {
    return parent->getBaseLocation().inverse() * entity->getBaseLocation();
  }
  // What `entity` posts when it leaves its spatial parent now.
  static NotifySpatialParentChanging leaving(const Entity3DHandle& entity) {
    // Reads the entity as it is now, so it has to be called before the grab or removal that the
    // notification is meant to undo.
    return NotifySpatialParentChanging(entity->getSpatialParent(), entity->getRelativeLocation(),
                                       entity->getTransientState(), entity->getAttachmentChild());
  }
  // The notification is taken by non-const reference because apply() can change it: a reference
  // that has become an orphan is cleared, and tests look at that afterwards.
  void applyTo(KelNotificationBase& notification, const Entity3DHandle& entity) {
    notification.apply(Target(entity));
    settle();
  }
};

// ---------------------------------------------------------------------------------------------
// Graphic state

struct ColorState {
  Vector color;
  int opacity;
  int colorFlag;
  int opacityFlag;
};

ColorState colorOf(const Entity3DHandle& entity) {
  // Filled by position: the three ints have to stay in the order opacity, colour flag, opacity
  // flag.
  return {entity->getColor(), entity->getOpacityValue(), entity->getIsColor(),
          entity->getIsOpacity()};
}

void expectColor(const Entity3DHandle& entity, const ColorState& expected) {
  EXPECT_EQ(entity->getColor(), expected.color);
  EXPECT_EQ(entity->getOpacityValue(), expected.opacity);
  EXPECT_EQ(entity->getIsColor(), expected.colorFlag);
  EXPECT_EQ(entity->getIsOpacity(), expected.opacityFlag);
}

TEST_F(ApplyScene, ColourComesBackExactlyAlsoToAnEntityThatWasNeverColoured) {
  // Each start state is recorded as the entity posts it, changed, and applied back.
  const std::vector<std::function<void(const Entity3DHandle&)>> starts = {
      [](const Entity3DHandle&) {},  // never coloured
      [](const Entity3DHandle& e) { e->setColor(Vector(0.1, 0.2, 0.3), 5, 1, 1, false); },
      [](const Entity3DHandle& e) { e->setColor(Vector(0.1, 0.2, 0.3), 5, 0, 0, false); },
      [](const Entity3DHandle& e) { e->setColor(Vector(0.4, 0.5, 0.6), 7, 2, 1, false); },
      [](const Entity3DHandle& e) { e->setColor(Vector(0.4, 0.5, 0.6), 7, 1, 2, false); },
  };
  // Five starts and four changes give 20 pairs. The changes cover flag values 1 and 2 as well as a
  // reset, so a start state has to come back from each of them.
  const std::vector<std::function<void(const Entity3DHandle&)>> changes = {
      [](const Entity3DHandle& e) { e->setColor(Vector(0.9, 0.8, 0.7), 3, 1, 1, true); },
      [](const Entity3DHandle& e) { e->setColor(Vector(0.9, 0.8, 0.7), 3, 2, 1, true); },
      [](const Entity3DHandle& e) { e->setColor(Vector(0.9, 0.8, 0.7), 3, 1, 2, true); },
      [](const Entity3DHandle& e) { e->resetColor(true); },
  };
  for (std::size_t s = 0; s < starts.size(); ++s) {
    for (std::size_t c = 0; c < changes.size(); ++c) {
      SCOPED_TRACE(testing::Message() << "start " << s << ", change " << c);
      // A new entity for each pair, because after one round the entity has been coloured and the
      // start "never coloured" would no longer hold.
      const NodeHandle entity = node(L"Painted");
      starts[s](entity);
      const ColorState before = colorOf(entity);
      // Built from the state read before the change, as the entity's own notification would be.
      NotifyColTranspChanging recorded(before.color, before.opacity, before.colorFlag,
                                       before.opacityFlag);
      changes[c](entity);
      applyTo(recorded, entity);
      expectColor(entity, before);
    }
  }
}

TEST_F(ApplyScene, ColourIsHandedOnAndVisibilityIsNot) {
  const BodyHandle body = placed(L"Body", Xform());
  BitRecorder bits;
  // The recorder is attached after the body is placed and before the first apply, so the bits it
  // is asked about come from applied notifications.
  bits.watch(body);
  NotifyColTranspChanging color(Vector(0.5, 0.5, 0.5), 2, 1, 1);
  applyTo(color, body);
  EXPECT_TRUE(bits.saw(KelBasicEntity3D::ColorChangedForChildren));
  EXPECT_FALSE(bits.saw(KelBasicEntity3D::ColorChanged));

  // The frame is made while the body is still visible. Hiding the body through the notification
  // must not reach it, which the last check confirms.
  const FrameHandle tool = frame(body, L"Tool", Xform());
  NotifyVisChanging visibility(KelBasicEntity3D::Hidden);
  applyTo(visibility, body);
  EXPECT_EQ(body->getVisibilityMode(), KelBasicEntity3D::Hidden);
  EXPECT_TRUE(bits.saw(KelBasicEntity3D::VisibilityChanged));
  EXPECT_FALSE(bits.saw(KelBasicEntity3D::VisibilityChangedForChildren));
  EXPECT_EQ(tool->getVisibilityMode(), KelBasicEntity3D::Visible);
}

TEST_F(ApplyScene, HighlightFlagZeroRemovesTheHighlightAndOneSetsTheRecordedColour) {
  const NodeHandle entity = node(L"Lit");
  entity->setHighlight(Vector(1, 0, 0), 1);
  // With flag 0 the entity ends with the recorded colour (-1, -1, -1) and no trace of the red set
  // before.
  NotifyHighlightChanging none(Vector(-1, -1, -1), 0);
  applyTo(none, entity);
  EXPECT_EQ(entity->getIsHighlight(), 0);
  EXPECT_EQ(entity->getHighlight(), Vector(-1, -1, -1));

  NotifyHighlightChanging green(Vector(0, 1, 0), 1);
  applyTo(green, entity);
  EXPECT_EQ(entity->getIsHighlight(), 1);
  EXPECT_EQ(entity->getHighlight(), Vector(0, 1, 0));
}

// ---------------------------------------------------------------------------------------------
// Locations

TEST_F(ApplyScene, RelativeLocationComesBackRelativeToTheRecordedParentWhateverTheParentIsNow) {
  const NodeHandle a = node(L"A", at(1, 0, 0, 0.3));
  const NodeHandle b = node(L"B", at(0, 5, 0));
  const NodeHandle e = node(L"E");
  a->addSpatialChild(e);
  // The empty reference makes this a location in the world. It equals A's location times (0, 1,
  // 0), so E's relative location under A is (0, 1, 0), and that is what gets recorded.
  EXPECT_NE(e->setBaseLocation(a->getBaseLocation() * at(0, 1, 0), Entity3DHandle()),
            KelBasicEntity::RequestRejected);
  settle();
  NotifyRelativeXformChanging recorded(a, e->getRelativeLocation());

  EXPECT_NE(e->translateBase(Vector(3, 3, 3), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  applyTo(recorded, e);
  EXPECT_EQ(e->getSpatialParent(), a);
  EXPECT_TRUE(near(e->getBaseLocation(), a->getBaseLocation() * at(0, 1, 0)));

  a->removeSpatialChild(e);
  b->addSpatialChild(e);
  settle();
  // The same notification is applied a second time, now with E under B. The recorded A serves only
  // as the frame for computing the location; it does not become the parent again, so B keeps E.
  applyTo(recorded, e);
  EXPECT_EQ(e->getSpatialParent(), b);
  EXPECT_TRUE(near(e->getBaseLocation(), a->getBaseLocation() * at(0, 1, 0)));
}

TEST_F(ApplyScene, LocationOnlyRestoresTheLocationUnderThePresentParent) {
  const BodyHandle a = placed(L"A", at(1, 0, 0));
  const BodyHandle g = placed(L"Gripper", at(0, 4, 0));
  const BodyHandle e = placed(L"E", at(0, 1, 0), a);
  NotifySpatialParentChanging recorded = leaving(e);
  // With this flag the notification leaves the parent alone. E stays with the gripper but returns
  // to where it was under A, at (1, 1, 0) in the world.
  recorded.locationOnly = true;
  KelBasicBody3D::grabBody(g, e, true);
  settle();
  applyTo(recorded, e);
  EXPECT_EQ(e->getSpatialParent(), g);
  EXPECT_TRUE(near(e->getBaseLocation(), a->getBaseLocation() * at(0, 1, 0)));
  EXPECT_TRUE(consistent(e));
}

// ---------------------------------------------------------------------------------------------
// Spatial parents of bodies

TEST_F(ApplyScene, GrabbedAwayFromItsHomeComesBackToTheRecordedParentTransientOrNot) {
  for (const bool transient : {true, false}) {
    SCOPED_TRACE(transient ? "transient grab" : "grab that is not transient");
    const BodyHandle a = placed(L"A", at(1, 0, 0, 0.2));
    const BodyHandle g = placed(L"Gripper", at(0, 4, 0));
    const BodyHandle e = placed(L"E", at(0, 1, 0), a);
    // Set before leaving() is called, so that the notification carries a value other than one left
    // by default.
    e->setAttachmentChild(2);
    const Xform relative = e->getRelativeLocation();
    NotifySpatialParentChanging recorded = leaving(e);
    KelBasicBody3D::grabBody(g, e, transient);
    // Moved after the grab, so that E has to be put back under A at its old relative location;
    // handing it over where it stands would not do.
    EXPECT_NE(e->translateBase(Vector(0, 0, 2), KelMath3D::WorldFrame),
              KelBasicEntity::RequestRejected);
    settle();
    // The case under test needs the recorded parent to be E's home; the next test covers a
    // recorded parent that is not.
    ASSERT_EQ(e->getAlternateSpatialParent(), a);

    applyTo(recorded, e);
    EXPECT_EQ(e->getSpatialParent(), a);
    EXPECT_FALSE(g->hasSpatialChild(e));
    EXPECT_TRUE(near(e->getRelativeLocation(), relative));
    EXPECT_TRUE(near(e->getBaseLocation(), a->getBaseLocation() * relative));
    EXPECT_TRUE(consistent(e));
  }
}

TEST_F(ApplyScene, HeldByAThirdBodyTheRecordedParentGrabsItWithTheRecordedState) {
  const BodyHandle b = placed(L"B", at(2, 0, 0));
  const BodyHandle g = placed(L"Gripper", at(0, 4, 0, 1.0));
  const BodyHandle e = placed(L"E", at(0, 0, 1));
  // E was placed on the floor, so the floor is its home and B merely holds it. When G takes over,
  // the recorded parent B is neither the home nor the present parent.
  KelBasicBody3D::grabBody(b, e, true);
  EXPECT_NE(e->translateBase(Vector(0.5, 0, 0), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  e->setAttachmentChild(3);
  settle();
  const Xform underB = e->getRelativeLocation();
  NotifySpatialParentChanging recorded = leaving(e);
  // Not transient, unlike B's grab, so the transient state checked at the end has to come from the
  // notification and not from this grab.
  KelBasicBody3D::grabBody(g, e, false);
  EXPECT_NE(e->translateBase(Vector(0, 7, 0), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  ASSERT_EQ(e->getAlternateSpatialParent(), floor);  // the home is not the recorded parent

  applyTo(recorded, e);
  EXPECT_EQ(e->getSpatialParent(), b);
  EXPECT_TRUE(e->getTransientState());
  EXPECT_EQ(e->getAttachmentChild(), 3);
  EXPECT_TRUE(near(e->getBaseLocation(), b->getBaseLocation() * underB));
  EXPECT_TRUE(consistent(e));
  // The previous-location marker was reset: the run starts at the restored location.
  const KelSharedHandle<KelBasicDataCache> cache = e->getBaseLocationCache();
  // A previous location left over from the time under G would differ from the restored base
  // location.
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), e->getBaseLocation()));
}

TEST_F(ApplyScene, AnOrphanedRecordedParentIsForgottenAndNothingChanges) {
  BodyHandle b = body(L"B");
  world->addEntity(b);
  const BodyHandle g = placed(L"Gripper", at(0, 4, 0));
  const BodyHandle e = placed(L"E", at(0, 0, 1));
  KelBasicBody3D::grabBody(b, e, true);
  settle();
  NotifySpatialParentChanging recorded = leaving(e);
  KelBasicBody3D::grabBody(g, e, false);
  settle();
  // Taken before B is destroyed; E is held by G at that point and has to stay exactly here.
  const Xform where = e->getBaseLocation();
  KelBasicBody3D::destroy(b);

  applyTo(recorded, e);
  EXPECT_TRUE(recorded.referenceEntity.isNull());
  EXPECT_EQ(e->getSpatialParent(), g);
  EXPECT_TRUE(near(e->getBaseLocation(), where));
  // The reference is empty now, and a notification recorded without a reference means no parent.
  // This one has lost its reference instead, so a second apply still has to leave E with G.
  applyTo(recorded, e);
  EXPECT_EQ(e->getSpatialParent(), g);
}

// ---------------------------------------------------------------------------------------------
// Spatial parents that are not bodies

TEST_F(ApplyScene, ParentsThatAreNotBodiesAreRestoredThroughTheSpatialTree) {
  struct Case {
    const char* name;
    // The two flags choose body or plain node for the recorded and the present parent. The pair
    // body and body is left out, as the tests above deal with it.
    bool recordedIsBody;
    bool presentIsBody;
  };
  for (const Case& test : {Case{"node to node", false, false}, Case{"node to body", false, true},
                           Case{"body to node", true, false}}) {
    SCOPED_TRACE(test.name);
    // Both branches are wrapped in Entity3DHandle because the conditional operator needs a common
    // type.
    const Entity3DHandle recordedParent = test.recordedIsBody
                                              ? Entity3DHandle(placed(L"R", at(1, 2, 0, 0.4)))
                                              : Entity3DHandle(node(L"R", at(1, 2, 0, 0.4)));
    const NodeHandle e = node(L"E");
    // A body takes the entity through grabEntity3D(), a plain node through addSpatialChild(); the
    // same split is made below for the present parent.
    if (test.recordedIsBody) {
      BodyHandle(recordedParent)->grabEntity3D(e, false);
    } else {
      NodeHandle(recordedParent)->addSpatialChild(e);
    }
    EXPECT_NE(
        e->setBaseLocation(recordedParent->getBaseLocation() * at(0, 1, 0, 0.1), Entity3DHandle()),
        KelBasicEntity::RequestRejected);
    settle();
    const Xform relative = e->getRelativeLocation();
    NotifySpatialParentChanging recorded = leaving(e);

    Entity3DHandle present;
    if (test.presentIsBody) {
      const BodyHandle g = placed(L"Gripper", at(0, 6, 0));
      // E leaves the recorded parent before the new one takes it, so the notification has to be
      // prepared earlier, while the old link still exists.
      e->removeSpatialParent();
      g->grabEntity3D(e, false);
      present = g;
    } else {
      const NodeHandle q = node(L"Q", at(0, 0, 3));
      e->removeSpatialParent();
      q->addSpatialChild(e);
      present = q;
    }
    // A further move makes the present location differ from the recorded one, so a restored parent
    // without a restored location would fail.
    EXPECT_NE(e->translateBase(Vector(0, 0, 1), KelMath3D::WorldFrame),
              KelBasicEntity::RequestRejected);
    settle();
    ASSERT_EQ(e->getSpatialParent(), present);

    applyTo(recorded, e);
    EXPECT_EQ(e->getSpatialParent(), recordedParent);
    // The link is checked from both parents' sides: the recorded one has E again and the present
    // one has let go of it.
    EXPECT_TRUE(recordedParent->hasSpatialChild(e));
    EXPECT_FALSE(present->hasSpatialChild(e));
    EXPECT_TRUE(near(e->getRelativeLocation(), relative));
    EXPECT_TRUE(near(e->getBaseLocation(), recordedParent->getBaseLocation() * relative));
  }
}

// ---------------------------------------------------------------------------------------------
// Targets and references that are empty, foreign or orphaned

TEST_F(ApplyScene, NothingHappensForAnEmptyForeignOrOrphanedTarget) {
  const NodeHandle parent = node(L"Parent", at(1, 1, 1));
  const NodeHandle orphan = node(L"Orphan", at(0, 3, 0));
  // The handle still allows the getters to be read after the object is destroyed, which the checks
  // in the loop rely on.
  KelDestroyObject(orphan);
  std::vector<std::unique_ptr<AnalyticModeNotificationBase>> notifications;
  notifications.emplace_back(new NotifyVisChanging(KelBasicEntity3D::Hidden));
  notifications.emplace_back(new NotifyColTranspChanging(Vector(1, 1, 1), 4, 1, 1));
  notifications.emplace_back(new NotifyHighlightChanging(Vector(1, 0, 0), 1));
  // The parent given here and in the next entry is alive, so that the target alone is the reason
  // why nothing happens.
  notifications.emplace_back(new NotifyRelativeXformChanging(parent, at(5, 5, 5)));
  notifications.emplace_back(new NotifySpatialParentChanging(parent, at(5, 5, 5), 1, 4));
  const KelSharedHandle<KelBasicEntity> plain = keep(KelBasicEntity::create(L"Plain"));
  for (const auto& notification : notifications) {
    SCOPED_TRACE(notification->getClassName());
    // In turn: an empty handle, an object that is no entity, an entity that is not a 3D one, and a
    // destroyed 3D entity.
    notification->apply(Target());
    notification->apply(Target(world));
    notification->apply(Target(plain));
    notification->apply(Target(orphan));
    // The recorded values differ from these, so a notification that wrote to the orphan would be
    // noticed.
    EXPECT_EQ(orphan->getVisibilityMode(), KelBasicEntity3D::Visible);
    EXPECT_EQ(orphan->getIsColor(), 0);
    EXPECT_EQ(orphan->getIsHighlight(), 0);
    EXPECT_FALSE(orphan->hasSpatialParent());
    EXPECT_TRUE(near(orphan->getBaseLocation(), at(0, 3, 0)));
  }
}

// A spatial root records its location without a reference: the world frame, and no parent.
TEST_F(ApplyScene, LocationNotificationsWithoutAReferenceMeanTheWorldFrame) {
  const NodeHandle e = node(L"E", at(0, 2, 0));
  NotifyRelativeXformChanging relative(Entity3DHandle(), at(9, 9, 9));
  applyTo(relative, e);
  EXPECT_TRUE(near(e->getBaseLocation(), at(9, 9, 9)));
  const NodeHandle a = node(L"A", at(1, 0, 0));
  a->addSpatialChild(e);
  // E hangs below A when this is applied. The empty reference takes it away from A and puts it at
  // (0, 2, 0) in the world.
  NotifySpatialParentChanging parent(Entity3DHandle(), at(0, 2, 0), 1, 1);
  applyTo(parent, e);
  EXPECT_FALSE(e->hasSpatialParent());
  EXPECT_FALSE(a->hasSpatialChild(e));
  EXPECT_TRUE(near(e->getBaseLocation(), at(0, 2, 0)));

  // An orphaned notification has lost its reference: it applies nothing.
  NotifySpatialParentChanging orphaned(a, at(9, 9, 9), 0, 0);
  // If the lost reference were read as the world frame, E would jump to (9, 9, 9); it has to stay
  // at (0, 2, 0).
  orphaned.orphanObject();
  applyTo(orphaned, e);
  EXPECT_FALSE(e->hasSpatialParent());
  EXPECT_TRUE(near(e->getBaseLocation(), at(0, 2, 0)));
}

TEST_F(ApplyScene, AnOrphanedReferenceOfARelativeLocationIsForgotten) {
  const NodeHandle a = node(L"A", at(1, 0, 0));
  const NodeHandle e = node(L"E", at(0, 2, 0));
  NotifyRelativeXformChanging recorded(a, at(9, 9, 9));
  // A is destroyed after it was recorded, so apply() finds an orphan. It clears the reference and
  // must not take (9, 9, 9) as a location in the world.
  KelDestroyObject(a);
  applyTo(recorded, e);
  EXPECT_TRUE(recorded.referenceEntity.isNull());
  EXPECT_TRUE(near(e->getBaseLocation(), at(0, 2, 0)));
}

}  // namespace
