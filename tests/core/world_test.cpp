// The world (its entities, simulation time, analytic and feedback modes, orphaning), the single
// universe and its lookup of stored full names, and the data cache of 3D entities.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "test_entities.h"

namespace {

using Entity = KelSharedHandle<KelBasicEntity>;
using World = KelSharedHandle<KelBasicWorld>;
using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

// A world whose analytic switches the test can throw, as the notification list does.
Xform at(double x) {
  // Only the first coordinate varies, so a single number is enough to tell two locations apart in
  // the cache tests.
  return Xform(Vector(x, 0, 0));
}

// ---------------------------------------------------------------------------------------------
// World

TEST(World, ANewWorldHasNoTimeAndAnalyticModeOff) {
  World world = KelBasicWorld::create(L"Cell");
  // A world that has not been given a time reports -1, and feedback is on exactly because analytic
  // mode is off.
  EXPECT_EQ(world->getSimulationTime(), KelSimTime(-1.0));
  EXPECT_FALSE(world->getAnalyticMode());
  EXPECT_TRUE(world->getFeedbackMode());
  EXPECT_EQ(world->getEntityTypeName().scribe(), L"World");
  KelBasicWorld::destroy(world);
}

TEST(World, OnlyADifferentTimeIsStoredAndAnnounced) {
  World world = KelBasicWorld::create(L"Cell");
  // The flush clears whatever creation left pending, so the checks below see only what
  // setSimulationTime adds.
  world->flushLogicalState();
  // -1 is the time the world already has, so this call must leave no event behind.
  world->setSimulationTime(KelSimTime(-1.0));
  EXPECT_FALSE(world->isEventPending(KelBasicWorld::SimulationTimeChanged));
  world->setSimulationTime(KelSimTime(3.0));
  EXPECT_EQ(world->getSimulationTime(), KelSimTime(3.0));
  // Comparing the whole mask also fails if the change of time announces anything besides itself.
  EXPECT_EQ(world->getPendingEvents(), KelEventMask({KelBasicWorld::SimulationTimeChanged}));
  // Without this second flush the event from storing 3 would still be pending and the last check
  // would fail.
  world->flushLogicalState();
  world->setSimulationTime(KelSimTime(3.0));
  EXPECT_FALSE(world->isEventPending(KelBasicWorld::SimulationTimeChanged));
  KelBasicWorld::destroy(world);
}

TEST(World, AnalyticModeIsSuspendedAndResumedButNeverSwitchedOnBySuspending) {
  KelSharedHandle<AnalyticWorld> world(new AnalyticWorld);
  // The steps share one world and each starts from the state the one before it left, so their
  // order matters. The plain setters are wrapped to yield true, which makes "changed" meaningful
  // only for the suspendAnalyticMode rows.
  struct Step {
    std::function<bool()> action;
    bool changed;
    bool analytic;
    // Feedback is the opposite of analytic mode in every row but one: after
    // forceFeedbackMode(true) both are true.
    bool feedback;
  } steps[] = {
      {[&] { return world->suspendAnalyticMode(true); }, false, false, true},  // off stays off
      {[&] { return world->suspendAnalyticMode(false); }, false, false, true},
      {[&] { return world->setAnalyticMode(true), true; }, true, true, false},
      {[&] { return world->suspendAnalyticMode(false); }, false, true, false},  // not suspended
      {[&] { return world->suspendAnalyticMode(true); }, true, false, true},
      {[&] { return world->suspendAnalyticMode(true); }, false, false, true},
      {[&] { return world->suspendAnalyticMode(false); }, true, true, false},
      {[&] { return world->forceFeedbackMode(true), true; }, true, true, true},
      {[&] { return world->forceFeedbackMode(false), true; }, true, true, false},
      {[&] { return world->suspendAnalyticMode(true); }, true, false, true},
      {[&] { return world->setAnalyticMode(false), true; }, true, false, true},
      {[&] { return world->suspendAnalyticMode(false); }, false, false, true},
  };
  int index = 0;
  for (const Step& step : steps) {
    // The action runs inside this check, so it has to come before the two mode checks. In the last
    // two rows analytic mode is switched off while suspended; the resume that follows returns
    // false and the mode stays off, so switching off also ends the suspension.
    EXPECT_EQ(step.action(), step.changed) << "step " << index;
    EXPECT_EQ(world->getAnalyticMode(), step.analytic) << "step " << index;
    EXPECT_EQ(world->getFeedbackMode(), step.feedback) << "step " << index;
    ++index;
  }
  World plain(world);
  KelBasicWorld::destroy(plain);
}

TEST(World, ACopyTakesTheTimeAndBothModes) {
  KelSharedHandle<AnalyticWorld> world(new AnalyticWorld);
  world->setEntityName(L"Cell");
  // Time, analytic mode and forced feedback are all moved off their starting values, so a member
  // the copy missed would show up as its default.
  world->setSimulationTime(KelSimTime(4.0));
  world->setAnalyticMode(true);
  world->forceFeedbackMode(true);
  World plain(world);
  World copy = KelBasicWorld::clone(plain, KelCopyObject);
  // The name is the one thing here that is not taken over unchanged: the copy gets a prefix.
  EXPECT_EQ(copy->getEntityName(), L"Copy of Cell");
  EXPECT_EQ(copy->getSimulationTime(), KelSimTime(4.0));
  EXPECT_TRUE(copy->getAnalyticMode());
  EXPECT_TRUE(copy->getFeedbackMode());  // forced: analytic mode alone would say false
  KelBasicWorld::destroy(copy);
  KelBasicWorld::destroy(plain);
}

TEST(World, EntityOperationsWorkOnTheLogicalChildren) {
  World world = KelBasicWorld::create(L"Cell");
  // A world is an entity too. Adding one beside two plain entities gives the class filter one
  // match among three.
  World inner = KelBasicWorld::create(L"Inner");
  Entity press = KelBasicEntity::create(L"Press");
  Entity drill = KelBasicEntity::create(L"Drill");
  for (const Entity& entity : {Entity(inner), press, drill}) world->addEntity(entity);

  EXPECT_EQ(world->getEntityCount(), 3u);
  EXPECT_EQ(world->getEntityCount(KelBasicWorld::ClassInfo()), 1u);
  EXPECT_TRUE(world->hasEntity(press));
  KelSharedVector<KelBasicEntity> worlds;
  world->getEntities(KelBasicWorld::ClassInfo(), worlds);
  // This must be a fatal check, because the next line indexes the vector.
  ASSERT_EQ(worlds.size(), 1u);
  EXPECT_EQ(worlds[0], inner);

  world->removeEntity(press);
  EXPECT_FALSE(world->hasEntity(press));
  // Removing only cuts the link to the parent. Press is not orphaned and is added again further
  // down.
  EXPECT_FALSE(press->hasLogicalParent());
  try {
    world->removeEntity(press);
    // Reached only when removeEntity returns normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "nothing thrown";
  } catch (const KelENotFound& e) {
    // Neither name appears in the text: both entities are without a logical parent at this point,
    // and both show as "/".
    EXPECT_STREQ(e.what(), "Entity \"/\" is not a logical child of World \"/\"");
  }

  // Only children of the given class go. Drill is a plain entity and stays, and Press had already
  // been removed.
  world->destroyEntities(KelBasicWorld::ClassInfo());
  EXPECT_TRUE(inner->isOrphaned());
  EXPECT_FALSE(drill->isOrphaned());
  world->destroyEntity(drill);
  EXPECT_TRUE(drill->isOrphaned());
  EXPECT_EQ(world->getEntityCount(), 0u);

  world->addEntity(press);
  // In contrast to destroyEntities, this empties the world without orphaning its children, so the
  // test has to destroy Press itself.
  world->removeEntities();
  EXPECT_EQ(world->getEntityCount(), 0u);
  EXPECT_FALSE(press->isOrphaned());
  KelBasicEntity::destroy(press);
  KelBasicWorld::destroy(world);
}

TEST(World, EntitiesTornDownWithAWorldSeeItOrphaning) {
  World world = KelBasicWorld::create(L"Cell");
  Entity station = KelBasicEntity::create(L"Station");
  // Part sits two levels below the world, so the teardown must reach it through Station while the
  // world is still marked as orphaning.
  Entity part = KelBasicEntity::create(L"Part");
  world->addEntity(station);
  station->addLogicalChild(part);
  // The sum encodes both the number of calls and what they saw: 1 means one call with the world
  // orphaning, 0 no call, 2 two calls, and 100 or more a call that found the world not orphaning.
  int seen = 0;
  // The callback reads the same handle that is passed to destroy, so that handle must still refer
  // to the world while children are being orphaned.
  OrphanProbe::create(part)->onOrphan = [&] { seen += world->isOrphaning() ? 1 : 100; };
  KelBasicWorld::destroy(world);
  EXPECT_EQ(seen, 1);
  // Orphaning is a passing state that is over once the teardown returns, while being orphaned
  // lasts.
  EXPECT_FALSE(station->isOrphaning());
  EXPECT_TRUE(part->isOrphaned());
}

TEST(World, EveryLevelOfATornDownSubtreeSeesItsParentOrphaning) {
  // Each way of tearing the top down, whether it is destroyed itself or by its world.
  const std::vector<std::function<void(const World&, Entity&)>> teardowns = {
      [](const World&, Entity& top) { KelBasicEntity::destroy(top); },
      [](const World& world, Entity& top) { world->destroyEntity(top); },
  };
  // Each way of tearing down gets a fresh world and chain, as the entities are used up by the
  // round before.
  for (std::size_t way = 0; way < teardowns.size(); ++way) {
    SCOPED_TRACE(way);
    World world = KelBasicWorld::create(L"Cell");
    std::vector<Entity> chain;
    for (const wchar_t* name : {L"Line", L"Station", L"Fixture", L"Part"}) {
      chain.push_back(KelBasicEntity::create(name));
      // The size is read after the push, so 1 means Line, which goes under the world. For Fixture
      // the size is 3 and index 1 is Station, its parent.
      if (chain.size() == 1) {
        world->addEntity(chain.back());
      } else {
        chain[chain.size() - 2]->addLogicalChild(chain.back());
      }
    }
    // Starting at false makes a level whose callback never runs fail as well. Entry 0 is neither
    // set nor checked, since the parent of Line is the world.
    std::vector<bool> parentOrphaning(chain.size(), false);
    for (std::size_t level = 1; level < chain.size(); ++level) {
      // A local handle captured by value gives each callback its own parent, whatever happens to
      // the loop variables or to the handle passed to the teardown.
      const Entity parent = chain[level - 1];
      OrphanProbe::create(chain[level])->onOrphan = [&parentOrphaning, parent, level] {
        parentOrphaning[level] = parent->isOrphaning();
      };
    }
    // The teardown takes its handle by non-const reference, so it gets a separate one and the
    // entries of chain stay usable for the checks.
    Entity top = chain.front();
    teardowns[way](world, top);
    for (std::size_t level = 1; level < chain.size(); ++level) {
      EXPECT_TRUE(parentOrphaning[level]) << "level " << level;
    }
    for (const Entity& entity : chain) {
      EXPECT_TRUE(entity->isOrphaned());
      EXPECT_FALSE(entity->isOrphaning());
    }
    KelBasicWorld::destroy(world);
  }
}

// ---------------------------------------------------------------------------------------------
// Universe

TEST(Universe, IsOneEntityNamedUniverse) {
  const KelSharedHandle<KelBasicUniverse> first = KelBasicUniverse::getUniverse();
  const KelSharedHandle<KelBasicUniverse> second = KelBasicUniverse::getUniverse();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->getEntityName(), L"Universe");
  EXPECT_EQ(first->getEntityTypeName().scribe(), L"Entity");
  // The title shows the path, not the name: as the root, the universe appears as "/".
  EXPECT_EQ(first->getEntityTitle().scribe(), L"Entity \"/\"");

  // Calling create makes a further object even under the same name; only getUniverse returns the
  // shared one. It can therefore be destroyed without touching that one.
  KelSharedHandle<KelBasicUniverse> made = KelBasicUniverse::create(L"Universe");
  EXPECT_NE(made, first);
  KelBasicUniverse::destroy(made);
}

TEST(Universe, FindsStoredFullNamesLevelByLevel) {
  World cell = KelBasicWorld::create(L"Cell");
  World line = KelBasicWorld::create(L"Line");
  // The write lock comes with the handle and is held while the tree is built and searched.
  KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
  universe->addEntity(cell);
  universe->addEntity(line);
  Entity station = KelBasicEntity::create(L"Station");
  Entity part = KelBasicEntity::create(L"Part");
  cell->addEntity(station);
  station->addLogicalChild(part);
  // Both worlds have a child called Station, so a search by the last name alone could not tell
  // them apart.
  Entity lineStation = KelBasicEntity::create(L"Station");
  line->addEntity(lineStation);

  // A stored full name joins the names from the universe downwards with newlines.
  EXPECT_EQ(part->getStoredFullName(), L"Universe\nCell\nStation\nPart");
  // A null handle is the expected answer when a level does not match. "Universe\nCell\nPart" fails
  // because Part lies under Station and no level may be skipped, a trailing newline asks for one
  // more level, and a name must begin with the universe itself.
  struct Case {
    std::wstring fullName;
    Entity expected;
  } cases[] = {
      {part->getStoredFullName(), part},
      {L"Universe\nLine\nStation", lineStation},
      {L"Universe\nCell", cell},
      {L"Universe", universe},
      {L"Universe\nCell\nMissing", Entity()},
      {L"Universe\nCell\nStation\n", Entity()},
      {L"Universe\nCell\nPart", Entity()},
      {L"Other\nCell", Entity()},
      {L"", Entity()},
      {L"\nCell", Entity()},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(universe->findEntity(test.fullName), test.expected)
        << std::string(test.fullName.begin(), test.fullName.end());
  }
  // The lock is given up before the worlds are destroyed and the universe is fetched again.
  universe.unlock();
  KelBasicWorld::destroy(cell);
  KelBasicWorld::destroy(line);
  // The universe is shared by all tests in the process, so it must be left without children. The
  // count also shows that destroying a world unlinks it from its parent.
  EXPECT_EQ(KelBasicUniverse::getUniverse()->getLogicalChildrenCount(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Data cache

class DataCacheTest : public ::testing::Test {
 protected:
  void TearDown() override { KelBasicDataCache::destroy(cache); }
  // The test framework builds a new fixture for each test, so every test starts with an untouched
  // cache.
  KelSharedHandle<KelBasicDataCache> cache = KelBasicDataCache::create(L"Cache");
};

TEST_F(DataCacheTest, StartsWithIdentitiesAndUnsetPreviousValues) {
  EXPECT_EQ(cache->getCachedBaseLocation(), Xform::Identity);
  EXPECT_EQ(cache->getCachedRelativeLocation(), Xform::Identity);
  EXPECT_EQ(cache->getPrevVisibilityMode(), -1);
  Vector color(1, 1, 1);
  // These starting values, like the colour above, differ from the expected ones, so the checks
  // pass only if getPrevColor writes all four.
  int opacity = 0, colorFlag = 9, opacityFlag = 9;
  cache->getPrevColor(color, opacity, colorFlag, opacityFlag);
  EXPECT_EQ(color, Vector());
  EXPECT_EQ(opacity, -1);
  EXPECT_EQ(colorFlag, 0);
  EXPECT_EQ(opacityFlag, 0);
  EXPECT_EQ(cache->getEntityTypeName().scribe(), L"Entity");
}

TEST_F(DataCacheTest, KeepsTheLocationsFromBeforeTheRun) {
  cache->flushLogicalState();
  cache->setCachedBaseLocation(at(1), at(10));
  // The second call of a run moves the current locations to 2 and 20 but leaves the previous ones
  // as they were before the first call.
  cache->setCachedBaseLocation(at(2), at(20));
  EXPECT_EQ(cache->getCachedBaseLocation(), at(2));
  EXPECT_EQ(cache->getCachedRelativeLocation(), at(20));
  EXPECT_EQ(cache->getPreviousBaseLocation(), Xform::Identity);
  EXPECT_EQ(cache->getPreviousRelativeLocation(), Xform::Identity);  // ends the run

  cache->setCachedBaseLocation(at(3), at(30));
  // A new run has begun, so the value saved is 2, which was current just before 3 was set.
  EXPECT_EQ(cache->getPreviousBaseLocation(), at(2));
  // Reading the base location alone does not end a run. Without this reset the next call would
  // still belong to it, and the previous base would stay 2 instead of becoming 3.
  cache->resetPrevLocationModified();
  cache->setCachedBaseLocation(at(4), at(40));
  EXPECT_EQ(cache->getPreviousBaseLocation(), at(3));
  EXPECT_EQ(cache->getPreviousRelativeLocation(), at(30));
  EXPECT_TRUE(cache->getPendingEvents().none());  // a cache announces nothing
}

TEST_F(DataCacheTest, KeepsTheFirstColourAndVisibilityOfARun) {
  cache->setPrevColor(Vector(1, 0, 0), 50, 1, 2);
  // Ignored as a whole: colour, opacity and both flags stay together as the first call of the run
  // gave them.
  cache->setPrevColor(Vector(0, 1, 0), 80, 0, 0);
  cache->setPrevVisibilityMode(1);
  cache->setPrevVisibilityMode(2);
  Vector color;
  int opacity = 0, colorFlag = 0, opacityFlag = 0;
  cache->getPrevColor(color, opacity, colorFlag, opacityFlag);
  EXPECT_EQ(color, Vector(1, 0, 0));
  EXPECT_EQ(opacity, 50);
  EXPECT_EQ(colorFlag, 1);
  EXPECT_EQ(opacityFlag, 2);
  EXPECT_EQ(cache->getPrevVisibilityMode(), 1);

  // Colour and visibility keep separate markers, so each needs its own reset before a new value is
  // accepted.
  cache->resetPrevColorModified();
  cache->resetPrevVisibilityModified();
  cache->setPrevColor(Vector(0, 0, 1), 20, 0, 1);
  cache->setPrevVisibilityMode(2);
  cache->getPrevColor(color, opacity, colorFlag, opacityFlag);
  EXPECT_EQ(color, Vector(0, 0, 1));
  EXPECT_EQ(cache->getPrevVisibilityMode(), 2);
}

TEST_F(DataCacheTest, ACopyTakesEveryValueAndMarker) {
  cache->setCachedBaseLocation(at(1), at(10));
  // Two calls make the current location (2) differ from the previous one (identity), so the copy
  // cannot pass by confusing them.
  cache->setCachedBaseLocation(at(2), at(20));
  cache->setPrevColor(Vector(1, 0, 0), 50, 1, 2);
  cache->setPrevVisibilityMode(1);
  KelSharedHandle<KelBasicDataCache> copy = KelBasicDataCache::clone(cache, KelCopyObject);
  EXPECT_EQ(copy->getEntityName(), L"Copy of Cache");
  EXPECT_EQ(copy->getCachedBaseLocation(), at(2));
  EXPECT_EQ(copy->getCachedRelativeLocation(), at(20));
  EXPECT_EQ(copy->getPreviousBaseLocation(), Xform::Identity);
  // The markers came along: the copy keeps the first values of the run as well.
  copy->setCachedBaseLocation(at(3), at(30));
  copy->setPrevColor(Vector(0, 1, 0), 80, 0, 0);
  copy->setPrevVisibilityMode(2);
  // Had the markers been lost, the call with 3 would have begun a new run and saved 2 here.
  EXPECT_EQ(copy->getPreviousBaseLocation(), Xform::Identity);
  Vector color;
  int opacity = 0, colorFlag = 0, opacityFlag = 0;
  copy->getPrevColor(color, opacity, colorFlag, opacityFlag);
  EXPECT_EQ(color, Vector(1, 0, 0));
  EXPECT_EQ(copy->getPrevVisibilityMode(), 1);
  KelBasicDataCache::destroy(copy);
}

}  // namespace
