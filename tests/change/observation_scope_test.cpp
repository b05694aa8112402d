// The scopes hosts observe through: an analysis that records the changes of the entities it
// watches and undoes or keeps them, and a subscription that ends with its scope. The analyses
// run in both propagation modes.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "KelAnalysis.h"
#include "KelScopedSubscription.h"
#include "body_fixture.h"

namespace {

// What an analysis restores of an entity: where it is, under whom, and its colour.
struct Look {
  Entity3DHandle parent;
  Xform base;
  Vector color;
  int isColor;
};

// Reads the entity as it stands, so callers settle first when changes may still be waiting.
Look lookOf(const Entity3DHandle& entity) {
  return {entity->getSpatialParent(), entity->getBaseLocation(), entity->getColor(),
          entity->getIsColor()};
}

::testing::AssertionResult sameLook(const Look& actual, const Look& expected) {
  if (actual.parent != expected.parent) return ::testing::AssertionFailure() << "parent";
  // Locations are compared within a tolerance, as they come out of floating-point transforms; the
  // colour below is only copied and must match exactly.
  if (!actual.base.isApprox(expected.base, 1e-9)) {
    return ::testing::AssertionFailure() << "base location " << actual.base;
  }
  if (!(actual.color == expected.color) || actual.isColor != expected.isColor) {
    return ::testing::AssertionFailure() << "colour";
  }
  return ::testing::AssertionSuccess();
}

// A cell of a floor carrying a robot (with a tool frame) and a table, a cart on the table; no
// observer anywhere.
class AnalysisScope : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    robot = placed(L"Robot", at(1, 0, 0));
    tool = frame(robot, L"Tool", at(0, 0, 1));
    table = placed(L"Table", at(-2, 0, 0, 0.5));
    cart = placed(L"Cart", at(0, 0, 0.8), table);
    // The order matters: moving() drops the first entry, the floor, tests use index 1 for the
    // robot, and the watched flags of the scope cases follow the remaining four.
    everything = {floor, robot, tool, table, cart};
  }

  std::vector<Look> looks() {
    settle();
    std::vector<Look> out;
    for (const Entity3DHandle& entity : everything) out.push_back(lookOf(entity));
    return out;
  }
  // Paints every entity, moves the robot, its tool and the table (the floor stays where it is)
  // and lets the robot grab the cart off the table.
  void changeEverything() {
    for (const Entity3DHandle& entity : everything) {
      entity->setColor(Vector(1, 0, 0), 0, 1, 0, false);
    }
    for (const Entity3DHandle& entity : moving()) {
      // The cart is not translated, so its change comes from the table moving under it and from
      // the grab below, which gives it a new parent.
      if (entity == cart) continue;
      EXPECT_NE(entity->translateBase(Vector(0.5, -0.25, 0.125)), KelBasicEntity::RequestRejected);
    }
    robot->grabBody(cart, false);
    settle();
  }
  // Every entity but the floor.
  std::vector<Entity3DHandle> moving() const {
    // Returns a fresh vector, whose index i is index i + 1 of everything.
    return std::vector<Entity3DHandle>(everything.begin() + 1, everything.end());
  }

  BodyHandle robot, table, cart;
  FrameHandle tool;
  std::vector<Entity3DHandle> everything;
};

TEST_F(AnalysisScope, UndoPutsBackEveryEntityOfTheWorldThatNoObserverWatches) {
  const std::vector<Look> before = looks();
  KelAnalysis analysis(world);
  EXPECT_TRUE(world->getAnalyticMode());
  EXPECT_EQ(analysis.getWatchedCount(), everything.size());
  changeEverything();
  // Without recorded changes the comparison after the undo could pass for the wrong reason.
  EXPECT_GT(analysis.getRecordedCount(), 0u);

  analysis.undo();
  settle();
  EXPECT_FALSE(analysis.isOpen());
  EXPECT_FALSE(world->getAnalyticMode());
  for (std::size_t i = 0; i < everything.size(); ++i) {
    EXPECT_TRUE(sameLook(lookOf(everything[i]), before[i])) << everything[i]->getEntityName();
  }
  // Ended: a second undo, a commit and changes afterwards touch nothing.
  analysis.undo();
  analysis.commit();
  EXPECT_EQ(analysis.getRecordedCount(), 0u);
  EXPECT_FALSE(analysis.getNotificationList());
}

TEST_F(AnalysisScope, CommitKeepsTheChangesAndTheDestructorUndoes) {
  const std::vector<Look> before = looks();
  {
    KelAnalysis analysis(world);
    changeEverything();
    analysis.commit();
    EXPECT_FALSE(world->getAnalyticMode());
  }
  // Taken after the committed analysis has gone out of scope, so a destructor that undid a
  // committed analysis would show here. These looks are also the baseline for the second half.
  const std::vector<Look> changed = looks();
  // Index 1 is the robot, which was moved and painted, so equal looks would mean the commit lost
  // the changes.
  EXPECT_FALSE(sameLook(changed[1], before[1]));
  {
    // Neither undo nor commit is called, so the end of this block has to undo.
    KelAnalysis analysis(world);
    changeEverything();
  }
  settle();
  for (std::size_t i = 0; i < everything.size(); ++i) {
    // Compared with the committed looks, not the first ones: the destructor may take back only
    // what its own analysis saw.
    EXPECT_TRUE(sameLook(lookOf(everything[i]), changed[i])) << everything[i]->getEntityName();
  }
  EXPECT_FALSE(world->getAnalyticMode());
}

// Which entities each kind of scope watches: those get their relative locations back, the others
// keep theirs changed.
TEST_F(AnalysisScope, AScopeRestoresWhatItWatchesAndNothingElse) {
  // Opening is deferred to a function so that each analysis starts inside the loop, after the
  // locations to compare with have been read.
  struct Case {
    const char* scope;
    std::function<KelAnalysis()> open;
    std::size_t count;          // entities watched
    // In the order of moving(), so watched[i] belongs to moving()[i].
    std::vector<bool> watched;  // robot, tool, table, cart
  };
  const std::vector<Case> cases = {
      {"the robot's subtree",
       [&] { return KelAnalysis(world, Entity3DHandle(robot)); },
       2,
       {true, true, false, false}},
      {"the table's subtree",
       [&] { return KelAnalysis(world, Entity3DHandle(table)); },
       2,
       {false, false, true, true}},
      {"a list with the tool twice",
       [&] {
         // The tool is listed twice but counts once, hence 2 watched entities for three entries.
         return KelAnalysis(world, KelSharedVector<KelBasicEntity3D>{tool, cart, tool});
       },
       2,
       {false, true, false, true}},
      {"the floor's subtree",
       [&] { return KelAnalysis(world, Entity3DHandle(floor)); },
       5,
       {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    settle();
    std::vector<Xform> before;
    // Read anew for each case, because entities outside an earlier scope keep their shift.
    // Relative locations are used since a restored tool still rides on a robot that stays moved,
    // which would change its base location.
    for (const Entity3DHandle& entity : moving()) before.push_back(entity->getRelativeLocation());
    KelAnalysis analysis = c.open();
    EXPECT_EQ(analysis.getWatchedCount(), c.count);
    for (const Entity3DHandle& entity : moving()) {
      EXPECT_NE(entity->translateBase(Vector(0, 0.5, 0)), KelBasicEntity::RequestRejected);
    }
    analysis.undo();
    settle();
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Checks both directions: a watched entity must be back where it was, and an unwatched one
      // must not be. For the robot's subtree, the robot and tool match while the table and cart
      // differ.
      EXPECT_EQ(moving()[i]->getRelativeLocation().isApprox(before[i], 1e-9), c.watched[i])
          << moving()[i]->getEntityName();
    }
  }
}

TEST_F(AnalysisScope, RefusalsChangeNothing) {
  const KelSharedHandle<KelBasicWorld> other = KelBasicWorld::create(L"Other");
  KelBasicUniverse::getUniverse()->addEntity(other);
  // The stranger belongs to the other world and the loose body below to none; both must be
  // refused, each by name.
  const BodyHandle stranger = KelBasicBody3D::create(L"Stranger");
  other->addEntity(stranger);
  const BodyHandle loose = KelBasicBody3D::create(L"Loose");
  struct Case {
    const char* what;
    std::function<void()> open;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no world", [] { KelAnalysis(KelSharedHandle<KelBasicWorld>()); },
       "The analysis has no world"},
      {"an empty root", [&] { KelAnalysis(world, Entity3DHandle()); },
       "An entity of the analysis is empty"},
      {"an empty entry",
       [&] {
         // A valid entity comes first, so the refusal happens with one entry already acceptable,
         // and the world must still be out of analytic mode afterwards.
         KelAnalysis(world, KelSharedVector<KelBasicEntity3D>{robot, Entity3DHandle()});
       },
       "An entity of the analysis is empty"},
      {"a root of another world", [&] { KelAnalysis(world, Entity3DHandle(stranger)); },
       "Stranger is not in the world of the analysis"},
      {"an entity of no world",
       [&] {
         KelAnalysis(world, KelSharedVector<KelBasicEntity3D>{robot, loose});
       },
       "Loose is not in the world of the analysis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal<KelEInvalidArgument>(c.open), c.message);
    EXPECT_FALSE(world->getAnalyticMode());
  }
  {
    KelAnalysis first(world);
    // The refused second analysis must not end the mode that the first one still holds, which the
    // next two checks confirm.
    EXPECT_THROW(KelAnalysis second(world), KelEAlreadyRegistered);
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(world->getAnalyticMode());
  }
  // The first analysis ended with its block, and the mode with it.
  EXPECT_FALSE(world->getAnalyticMode());
  KelBasicBody3D::destroy(const_cast<BodyHandle&>(loose));
  KelBasicWorld::destroy(const_cast<KelSharedHandle<KelBasicWorld>&>(other));
}

TEST_F(AnalysisScope, AMovedAnalysisIsUndoneByItsNewOwnerOnce) {
  // The comma operator calls looks() only for the settling it does and drops its result; the
  // robot's look is then read from the settled scene.
  const Look before = (looks(), lookOf(robot));
  KelAnalysis first(world);
  EXPECT_NE(robot->translateBase(Vector(3, 0, 0)), KelBasicEntity::RequestRejected);
  KelAnalysis second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  // The moved-from analysis no longer owns the recording, so this undo does nothing and the world
  // stays in analytic mode until the new owner's undo.
  first.undo();
  EXPECT_TRUE(world->getAnalyticMode());
  second.undo();
  settle();
  EXPECT_TRUE(sameLook(lookOf(robot), before));
}

TEST_F(AnalysisScope, AnAnalysisOutlivingItsWorldOrEntitiesEndsQuietly) {
  KelAnalysis analysis(world);
  EXPECT_NE(cart->translateBase(Vector(1, 0, 0)), KelBasicEntity::RequestRejected);
  // The recorded cart stands on the table, and the world goes next, so the undo below runs after
  // both have been destroyed and must still close the analysis.
  table->destroyAll();
  KelBasicWorld::destroy(world);
  analysis.undo();
  EXPECT_FALSE(analysis.isOpen());
}

TEST(ScopedSubscription, SubscribesForTheLifeOfItsScope) {
  KelSharedHandle<KelBasicEntity> entity = KelBasicEntity::create(L"Watched");
  std::vector<KelEventSet> seen;
  // Posts one bit and ends the transaction at once, so the subscriber has been called, or not, by
  // the time this returns.
  const auto post = [&entity](unsigned bit) {
    entity->postEvent(bit);
    entity->notifySubscribers();
  };
  {
    const KelScopedSubscription scope(
        entity,
        [&seen](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet& bits) {
          seen.push_back(bits);
        },
        KelEventMask({3}));
    EXPECT_TRUE(scope.isActive());
    EXPECT_TRUE(entity->hasSubscriber(scope.getToken()));
    post(3);
    post(4);  // outside the mask
  }
  post(3);
  // Of three posts only the first counts: bit 4 is outside the mask and the last one comes after
  // the scope. This is an ASSERT because the next line reads seen[0].
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].test(3));

  // Moved, reset, removed behind its back: it removes what is still there, once.
  KelScopedSubscription first(
      entity, [](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {},
      KelEventMask({3}));
  // Kept before the move, to show that the new owner holds the same subscription and to remove it
  // directly from the entity.
  const KelSubscription token = first.getToken();
  KelScopedSubscription second(std::move(first));
  EXPECT_FALSE(first.isActive());
  EXPECT_EQ(second.getToken(), token);
  entity->removeSubscriber(token);
  // The subscriber is already gone from the entity, so reset has nothing to remove but must still
  // let go of the agent.
  second.reset();
  EXPECT_FALSE(second.isActive());
  EXPECT_FALSE(second.getAgent());

  EXPECT_THROW(KelScopedSubscription(
                   KelSharedHandle<KelNotificationAgent>(),
                   [](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {},
                   KelEventMask({3})),
               KelEInvalidArgument);
  // An empty function is refused just like the missing agent above, even though the entity is
  // valid.
  EXPECT_THROW(KelScopedSubscription(entity, KelSubscriberFunction(), KelEventMask({3})),
               KelEInvalidArgument);
  KelBasicEntity::destroy(entity);
}

}  // namespace
