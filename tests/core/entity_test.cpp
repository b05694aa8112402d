// Names and full names, titles, the logical tree and its deferred propagation, lookup by path,
// the world of an entity, symbols, copies, orphaning and the class records of the entity core.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicEntity.h"
#include "KelBasicEntity3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "Mox/MoxMetaClass.h"
#include "Mox/MoxModule.h"
#include "test_entities.h"

namespace {

using Entity = KelSharedHandle<KelBasicEntity>;
using World = KelSharedHandle<KelBasicWorld>;

// The first two components, normally universe and world, are dropped and the rest are each
// preceded by the separator: "Universe\nCell\nA\nB" becomes "/A/B". With two components or fewer
// nothing is left but the separator, so a loose entity shows as "/".
std::wstring shown(const Entity& entity, wchar_t separator = L'/') {
  return entity->getEntityName(KelBasicEntity::FullName, separator);
}

std::wstring title(const Entity& entity) {
  return entity->getEntityTitle().scribe();
}

// Joins the names with commas in list order, so one comparison checks both content and order. An
// empty list gives an empty string.
std::wstring namesOf(const KelSharedList<KelBasicEntity>& entities) {
  std::wstring names;
  for (const Entity& entity : entities)
    names += (names.empty() ? L"" : L",") + entity->getEntityName();
  return names;
}

// Gives direct children only, in the order they were added.
std::wstring childNames(const Entity& parent) {
  KelSharedList<KelBasicEntity> children;
  parent->getLogicalChildren(children);
  return namesOf(children);
}

// The outermost ancestor comes first and the entity itself is not included.
std::wstring ancestorNames(const Entity& entity) {
  KelSharedList<KelBasicEntity> ancestors;
  entity->getLogicalAncestors(ancestors);
  return namesOf(ancestors);
}

// The text of the exception of type E that `action` throws, or a note saying what happened.
template <class E>
std::string thrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    // An exception of another type comes back as marked text, so the comparison in the test fails
    // and shows what was really thrown.
    return std::string("other exception: ") + e.what();
  }
  return "nothing thrown";
}

// An entity that counts its state resets and lets tests replace its identifier.
class ResetCounter : public KelBasicEntity {
 public:
  using KelBasicEntity::setEntityID;
  // Replaces the reset hook by a counter, so a test can tell whether the hook ran, apart from
  // whether the event bit was posted.
  void onEntityStateReset() override { ++resets; }
  int resets = 0;
};

// A world "Cell" under the single universe: Cell / A / B / C and Cell / D.
class CellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cell = KelBasicWorld::create(L"Cell");
    // The universe is shared by all tests, so it is changed under a write lock. The locking handle
    // is a temporary and goes at the end of the statement.
    KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
        ->addEntity(cell);
    // Built from the top down, so each entity gets its complete full name at the moment it is
    // added. Attaching a finished subtree would leave its descendants with old names until a
    // flush.
    a = add(cell, L"A");
    b = add(a, L"B");
    c = add(b, L"C");
    d = add(cell, L"D");
  }
  void TearDown() override {
    // Takes the entities still below the cell with it. Whatever a test has removed from the cell
    // must therefore be in `loose` or be destroyed by the test.
    KelBasicWorld::destroy(cell);
    // Iterates by reference because destroy empties the handle it is given.
    for (Entity& entity : loose) KelBasicEntity::destroy(entity);
  }

  static Entity add(const Entity& parent, const std::wstring& name) {
    Entity entity = KelBasicEntity::create(name);
    parent->addLogicalChild(entity);
    return entity;
  }
  // An entity outside the cell, destroyed at the end.
  Entity keep(const Entity& entity) {
    loose.push_back(entity);
    return entity;
  }

  World cell;
  Entity a, b, c, d;
  std::vector<Entity> loose;
};

// ---------------------------------------------------------------------------------------------
// Names

TEST(EntityNames, ConstantsHaveTheirValues) {
  EXPECT_EQ(KelBasicEntity::DefaultBaseName, L"New Entity");
  EXPECT_EQ(KelBasicEntity::DefaultFullName, L"/New Entity");
  EXPECT_EQ(KelBasicEntity::DefaultCreateName, L"New ");
  EXPECT_EQ(KelBasicEntity::DefaultCloneName, L"Copy of ");
  EXPECT_EQ(KelBasicEntity::DefaultDescription, L"Description not available");
  EXPECT_EQ(KelBasicEntity::EmptyName, L"");
  // The stored separator differs from the displayed one, so a name may contain a slash without
  // being split in the stored full name.
  EXPECT_EQ(KelBasicEntity::NameSeparator, L'\n');
  EXPECT_EQ(KelBasicEntity::ExternalNameSeparator, L'/');
}

TEST(EntityNames, DefaultObjectAndCreatedEntity) {
  // Made through the class record, which takes no name, so the default values show. The record
  // returns a more general pointer, hence the cast.
  Entity fresh(static_cast<KelBasicEntity*>(KelBasicEntity::ClassInfo().createObject()));
  EXPECT_EQ(fresh->getEntityName(), L"New Entity");
  // The default full name is a ready-made constant with a literal slash, not a name joined with
  // the stored line feed.
  EXPECT_EQ(fresh->getStoredFullName(), L"/New Entity");
  EXPECT_EQ(fresh->getDescription(), L"Description not available");
  EXPECT_FALSE(fresh->getHistoryStatus());

  Entity named = KelBasicEntity::create(L"A");
  EXPECT_EQ(named->getStoredFullName(), L"A");
  EXPECT_EQ(shown(named), L"/");
  EXPECT_NE(named->getEntityID(), fresh->getEntityID());
  KelBasicEntity::destroy(fresh);
  KelBasicEntity::destroy(named);
}

TEST(EntityNames, EmptyNameIsMadeUpFromTheTypeTitle) {
  Entity entity = KelBasicEntity::create(L"A");
  // An empty name is not kept: "New " and the title of the object's own class take its place,
  // which is why the world below becomes "New World".
  entity->setEntityName(L"");
  EXPECT_EQ(entity->getEntityName(), L"New Entity");
  World world = KelBasicWorld::create();
  EXPECT_EQ(world->getEntityName(), L"New World");
  KelBasicEntity::destroy(entity);
  KelBasicWorld::destroy(world);
}

TEST_F(CellTest, FullNamesAreStoredWithLineFeedsAndShownWithTheSeparator) {
  EXPECT_EQ(c->getStoredFullName(), L"Universe\nCell\nA\nB\nC");
  struct Case {
    Entity entity;
    KelBasicEntity::EntityNameMode mode;
    wchar_t separator;
    std::wstring expected;
  } cases[] = {
      {c, KelBasicEntity::FullName, L'/', L"/A/B/C"},
      {c, KelBasicEntity::FullName, L'.', L".A.B.C"},
      {c, KelBasicEntity::BaseName, L'/', L"C"},
      {c, KelBasicEntity::EntityNameMode(7), L'/', L"/A/B/C"},
      {a, KelBasicEntity::FullName, L'/', L"/A"},
      {cell, KelBasicEntity::FullName, L'/', L"/"},
      {KelBasicUniverse::getUniverse(), KelBasicEntity::FullName, L'/', L"/"},
  };
  // Without universe and world, the stored name of C leaves A, B and C, giving "/A/B/C". World and
  // universe have nothing left and show the bare separator. The value 7 is no named mode and is
  // answered like FullName.
  for (const Case& test : cases) {
    EXPECT_EQ(test.entity->getEntityName(test.mode, test.separator), test.expected);
  }
}

TEST_F(CellTest, TitlesNameTheTypeAndTheExternalFullName) {
  EXPECT_EQ(title(b), L"Entity \"/A/B\"");
  EXPECT_EQ(title(cell), L"World \"/\"");
  EXPECT_EQ(b->getEntityTitle(KelBasicEntity::BaseName).scribe(), L"Entity \"B\"");
}

TEST_F(CellTest, AddingAndRemovingSetTheFullName) {
  Entity entity = keep(KelBasicEntity::create(L"E"));
  EXPECT_EQ(entity->getStoredFullName(), L"E");
  a->addLogicalChild(entity);
  // The entity's own full name changes during the call, with no flush in between.
  EXPECT_EQ(entity->getStoredFullName(), L"Universe\nCell\nA\nE");
  cell->removeEntity(a);
  // Removal leaves an empty parent part in front, so the name is "\nA" and not the plain "A" of an
  // entity that never had a parent.
  EXPECT_EQ(a->getStoredFullName(), L"\nA");
  EXPECT_EQ(shown(a), L"/");
  // The cell no longer reaches A, so the teardown would miss it without this.
  keep(a);
}

TEST_F(CellTest, RenamingPostsBothBitsAndReplacesTheLastComponent) {
  // Ends what SetUp left pending, so the bits checked below can come only from the rename.
  a->flushLogicalState();
  a->setEntityName(L"Press");
  EXPECT_EQ(a->getStoredFullName(), L"Universe\nCell\nPress");
  EXPECT_TRUE(a->isEventPending(KelBasicEntity::EntityNameChanged));
  EXPECT_TRUE(a->isEventPending(KelBasicEntity::FullNameChanged));
}

TEST_F(CellTest, ANameWithALineFeedLeavesNothingBehindAtTheNextRename) {
  a->setEntityName(L"X\nY");
  EXPECT_EQ(a->getStoredFullName(), L"Universe\nCell\nX\nY");
  // The old name has to be taken off by its whole length. Cutting at the last line feed would
  // remove just "Y" and give "Universe\nCell\nX\nZ".
  a->setEntityName(L"Z");
  EXPECT_EQ(a->getStoredFullName(), L"Universe\nCell\nZ");

  // The same without a parent, where the old name is the entire stored full name.
  Entity root = keep(KelBasicEntity::create(L"X\nY"));
  root->setEntityName(L"Z");
  EXPECT_EQ(root->getStoredFullName(), L"Z");
}

TEST(EntityState, EachChangePostsItsBit) {
  KelSharedHandle<ResetCounter> entity(new ResetCounter);
  // The mask is compared as a whole below, so nothing may be pending from construction.
  entity->flushLogicalState();
  struct Case {
    std::function<void()> change;
    unsigned bit;
  } cases[] = {
      {[&] { entity->setEntityID(KelUUID()); }, KelBasicEntity::EntityIDChanged},
      {[&] { entity->setDescription(L"Press line"); }, KelBasicEntity::DescriptionChanged},
      {[&] { entity->setHistoryStatus(true); }, KelBasicEntity::HistoryStatusChanged},
      {[&] { entity->clearHistory(); }, KelBasicEntity::HistoryCleared},
      {[&] { entity->resetEntityState(false); }, KelBasicEntity::EntityStateReset},
  };
  // The cases share one entity and run in order. Cancelling the bit after each check lets the next
  // case start with an empty mask, and the exact comparison also catches a change that posts more
  // than its own bit.
  for (const Case& test : cases) {
    test.change();
    EXPECT_EQ(entity->getPendingEvents(), KelEventMask({test.bit}));
    entity->cancelEvent(test.bit);
  }
  EXPECT_EQ(entity->getDescription(), L"Press line");
  EXPECT_TRUE(entity->getHistoryStatus());
  // Passing false to resetEntityState posted the bit without running the hook.
  EXPECT_EQ(entity->resets, 0);
  // destroy is given a handle of the base type, so a converted copy is made for it to empty.
  Entity plain(entity);
  KelBasicEntity::destroy(plain);
}

TEST(EntityState, TheHookRunsTheResetOnlyWhenNoNameChangeIsPending) {
  KelSharedHandle<ResetCounter> entity(new ResetCounter);
  entity->flushLogicalState();
  // With true, the hook has run and the bit is gone by the time the call returns.
  entity->resetEntityState(true);
  EXPECT_EQ(entity->resets, 1);
  EXPECT_FALSE(entity->isEventPending(KelBasicEntity::EntityStateReset));

  entity->setEntityName(L"Renamed");
  // The rename just above is still pending, so this reset does not reach the hook and the count
  // stays at 1.
  entity->resetEntityState(true);
  EXPECT_EQ(entity->resets, 1);
  Entity plain(entity);
  KelBasicEntity::destroy(plain);
}

// ---------------------------------------------------------------------------------------------
// Logical tree

TEST_F(CellTest, TheTreeKeepsParentsChildrenAndAncestors) {
  EXPECT_EQ(b->getLogicalParent(), a);
  EXPECT_EQ(cell->getLogicalParent(), KelBasicUniverse::getUniverse());
  EXPECT_EQ(childNames(cell), L"A,D");
  EXPECT_EQ(ancestorNames(c), L"Universe,Cell,A,B");
  // Universe, Cell, A and B: the entity itself does not count.
  EXPECT_EQ(c->getLogicalAncestorsCount(), 4u);
  EXPECT_TRUE(c->hasLogicalAncestor(a));
  EXPECT_FALSE(a->hasLogicalAncestor(c));
  EXPECT_TRUE(cell->hasLogicalChild(a));
  // B is a grandchild, and the child queries look one level down only.
  EXPECT_FALSE(cell->hasLogicalChild(b));
  EXPECT_TRUE(cell->hasLogicalChild(L"D"));
  // Names are compared with regard to case.
  EXPECT_FALSE(cell->hasLogicalChild(L"d"));
  EXPECT_EQ(cell->getLogicalChild(L"A"), a);
  EXPECT_TRUE(cell->getLogicalChild(L"B").isNull());

  // Starts with an entry to show that the query replaces the contents: two children follow, not
  // three elements. The second query on the same vector shows it again with four ancestors.
  KelSharedVector<KelBasicEntity> vector{c};
  cell->getLogicalChildren(vector);
  ASSERT_EQ(vector.size(), 2u);
  EXPECT_EQ(vector[1], d);
  c->getLogicalAncestors(vector);
  EXPECT_EQ(vector.size(), 4u);
}

TEST_F(CellTest, TheFirstChildOfAnEqualNameIsFound) {
  Entity second = add(cell, L"A");
  EXPECT_EQ(cell->getLogicalChild(L"A"), a);
  // The path goes through the first A, which has a B. The second A has no children, so choosing it
  // would find nothing.
  EXPECT_EQ(cell->findEntity(L"A/B"), b);
  EXPECT_EQ(second->getLogicalParent(), cell);
}

TEST_F(CellTest, ChildrenAndAncestorsOfAClass) {
  World inner = KelBasicWorld::create(L"Inner");
  cell->addEntity(inner);
  Entity deep = add(inner, L"Deep");
  EXPECT_EQ(cell->getLogicalChildrenCount(KelBasicWorld::ClassInfo()), 1u);
  // Derived classes count as well: A, D and the inner world make three, while the class
  // KelBasicWorld above matches one.
  EXPECT_EQ(cell->getEntityCount(KelBasicEntity::ClassInfo()), 3u);

  KelSharedList<KelBasicEntity> worlds{d};
  cell->getLogicalChildren(KelBasicWorld::ClassInfo(), worlds);
  EXPECT_EQ(namesOf(worlds), L"Inner");
  // Counting from the root, the outermost world comes first.
  EXPECT_EQ(deep->getLogicalAncestor(KelBasicWorld::ClassInfo()), cell);
  EXPECT_TRUE(deep->getLogicalAncestor(KelBasicDataCache::ClassInfo()).isNull());

  // Removing by class detaches the matching children without destroying them. The inner world is
  // therefore still usable and has to be destroyed here.
  cell->removeEntities(KelBasicWorld::ClassInfo());
  EXPECT_EQ(childNames(cell), L"A,D");
  EXPECT_FALSE(inner->hasLogicalParent());
  KelBasicWorld::destroy(inner);
}

TEST_F(CellTest, RefusedRelationsThrowWithTitlesAndChangeNothing) {
  World other = KelBasicWorld::create(L"Other");
  struct Case {
    std::function<std::string()> attempt;
    std::string expected;
  } cases[] = {
      {[&] { return thrownText<KelEAlreadyRegistered>([&] { other->addEntity(b); }); },
       "Entity \"/A/B\" has already been assigned a logical parent"},
      {[&] { return thrownText<KelEInvalidRelation>([&] { a->addLogicalChild(a); }); },
       "Entity \"/A\" cannot be a logical child of itself or of its descendant Entity \"/A\""},
      {[&] { return thrownText<KelEInvalidRelation>([&] { c->addLogicalChild(a); }); },
       "Entity \"/A\" cannot be a logical child of itself or of its descendant Entity \"/A/B/C\""},
      {[&] { return thrownText<KelEInvalidRelation>([&] { c->addLogicalChild(cell); }); },
       "World \"/\" cannot be a logical child of itself or of its descendant Entity \"/A/B/C\""},
      {[&] { return thrownText<KelENotFound>([&] { cell->removeEntity(b); }); },
       "Entity \"/A/B\" is not a logical child of World \"/\""},
      {[&] { return thrownText<KelENotFound>([&] { cell->destroyEntity(c); }); },
       "Entity \"/A/B/C\" is not a logical child of World \"/\""},
      {[&] { return thrownText<KelEInvalidRelation>([&] { cell->addEntity(Entity()); }); },
       " cannot be a logical child of itself or of its descendant World \"/\""},
      {[&] { return thrownText<KelENotFound>([&] { cell->removeEntity(Entity()); }); },
       " is not a logical child of World \"/\""},
      {[&] { return thrownText<KelENotFound>([&] { cell->destroyEntity(Entity()); }); },
       " is not a logical child of World \"/\""},
  };
  // The whole tree is checked after every refusal, so a call that throws after a partial change is
  // caught at its own case. An empty handle has no title, which is why some expected texts begin
  // with a blank.
  for (const Case& test : cases) {
    EXPECT_EQ(test.attempt(), test.expected);
    EXPECT_EQ(childNames(cell), L"A,D");
    EXPECT_EQ(childNames(a), L"B");
    EXPECT_EQ(childNames(c), L"");
    EXPECT_EQ(other->getEntityCount(), 0u);
    EXPECT_EQ(ancestorNames(c), L"Universe,Cell,A,B");
    EXPECT_EQ(c->getStoredFullName(), L"Universe\nCell\nA\nB\nC");
    // Guards the refused destroyEntity: the relation has to be checked before anything is
    // orphaned.
    EXPECT_FALSE(c->isOrphaned());
  }
  KelBasicWorld::destroy(other);
}

TEST_F(CellTest, EmptyHandlesAreAnsweredWithoutHarm) {
  EXPECT_FALSE(cell->hasEntity(Entity()));
  EXPECT_FALSE(a->hasLogicalAncestor(Entity()));
  Entity empty;
  // Destroying through an empty handle is a harmless no-op, and cloning one gives an empty handle
  // back.
  KelBasicEntity::destroy(empty);
  EXPECT_TRUE(KelBasicEntity::clone(Entity(), KelCopyMembers).isNull());
}

// A miss of findEntity used without a test: a clear error naming the handle's type, not a crash.
TEST_F(CellTest, UsingAnEmptyHandleThrowsNamingItsReferentType) {
  const Entity missing = cell->findEntity(L"Nowhere");
  const KelSharedHandle<KelBasicEntity3D> missing3D;
  const KelSharedConstPointer<KelBasicWorld> noWorld;
  const std::vector<std::pair<std::function<void()>, std::string>> uses = {
      {[&] { missing->getEntityName(); }, "KelBasicEntity"},
      {[&] { (*missing).getEntityName(); }, "KelBasicEntity"},
      {[&] { missing3D->getBaseLocation(); }, "KelBasicEntity3D"},
      {[&] { noWorld->getAnalyticMode(); }, "KelBasicWorld"},
  };
  // Covers the arrow and the star of a handle, a handle of a derived type and a const pointer.
  // ADD_FAILURE does not leave the test, so the remaining uses still run after a miss.
  for (const auto& [use, type] : uses) {
    try {
      use();
      ADD_FAILURE() << "nothing thrown for " << type;
    } catch (const KelException& failure) {
      // There is no object to ask, so the name comes from the type the handle was declared with: a
      // missing 3D entity is reported as KelBasicEntity3D.
      EXPECT_EQ(std::string(failure.what()), "An empty handle of " + type + " was dereferenced");
    }
  }
}

TEST_F(CellTest, RemovedChildrenLeaveWithTheirSubtree) {
  cell->removeEntity(a);
  keep(a);
  EXPECT_EQ(childNames(cell), L"D");
  EXPECT_FALSE(a->hasLogicalParent());
  EXPECT_EQ(a->getLogicalAncestorsCount(), 0u);
  // The removal changed A at once, but B and C learn of it only when A's pending events are
  // delivered.
  a->flushLogicalState();
  EXPECT_EQ(c->getStoredFullName(), L"\nA\nB\nC");
  EXPECT_EQ(ancestorNames(c), L"A,B");
}

TEST_F(CellTest, DescendantsFollowARenameWhenTheTransactionEnds) {
  a->setEntityName(L"Press");
  // Before the flush, the child still holds the old name of its parent.
  EXPECT_EQ(b->getStoredFullName(), L"Universe\nCell\nA\nB");
  // One flush of the renamed entity is enough for the whole subtree: C, two levels down, is
  // updated too.
  a->flushLogicalState();
  EXPECT_EQ(b->getStoredFullName(), L"Universe\nCell\nPress\nB");
  EXPECT_EQ(c->getStoredFullName(), L"Universe\nCell\nPress\nB\nC");
  EXPECT_EQ(title(c), L"Entity \"/Press/B/C\"");

  {
    // Both renames stay pending until this object leaves its scope. C then has to show the new
    // names of both ancestors, with no explicit flush.
    KelTransaction transaction;
    cell->setEntityName(L"Line");
    a->setEntityName(L"Drill");
  }
  EXPECT_EQ(c->getStoredFullName(), L"Universe\nLine\nDrill\nB\nC");
}

TEST_F(CellTest, AMovedSubtreeGetsNewAncestorsAndForgetsItsWorld) {
  World other = KelBasicWorld::create(L"Other");
  EXPECT_EQ(c->getWorld(), cell);  // now cached
  cell->removeEntity(a);
  other->addEntity(a);
  // Delivering the move also drops the world cached in the descendants. Without that, C would go
  // on answering with the old cell.
  a->flushLogicalState();
  // The other world was not added to the universe, so it is the outermost ancestor itself.
  EXPECT_EQ(ancestorNames(c), L"Other,A,B");
  EXPECT_EQ(c->getStoredFullName(), L"Other\nA\nB\nC");
  EXPECT_EQ(c->getWorld(), other);
  // A was moved here, so destroying this world takes A's subtree with it and `keep` is not needed.
  KelBasicWorld::destroy(other);
}

TEST_F(CellTest, AnEntityAddedToAWorldAfterAskingForItFindsIt) {
  Entity root = KelBasicEntity::create(L"Root");
  Entity leaf = add(add(root, L"Mid"), L"Leaf");
  EXPECT_TRUE(leaf->getWorld().isNull());  // cached as empty
  cell->addEntity(root);
  // An empty answer is cached like any other, so the leaf finds the cell only after the root's
  // change has been passed down to it.
  root->flushLogicalState();
  EXPECT_EQ(leaf->getWorld(), cell);
}

// Removes the given entities from a world when the transaction of the entity it watches ends.
struct Remover {
  KelBasicWorld* world = nullptr;
  std::vector<Entity> victims;
  void onEvents(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
    for (const Entity& victim : victims) world->removeEntity(victim);
    // The removals can cause further notifications. With the list empty those do nothing, whereas
    // removing a victim a second time would throw KelENotFound.
    victims.clear();
  }
};

TEST_F(CellTest, PropagationSkipsChildrenRemovedMeanwhile) {
  // A's subscriber removes A itself and its sibling D while the world walks its children.
  Remover remover{cell.get(), {a, d}};
  const KelSubscriberFunctor subscriber(&remover, &Remover::onEvents);
  // The cell's rename reaches A as a change of its full name, so this mask makes the remover run
  // in the middle of the cell's walk.
  a->addSubscriber(subscriber, KelEventMask({KelBasicEntity::FullNameChanged}));
  cell->setEntityName(L"Line");
  cell->flushLogicalState();
  // The subscriber points at the local remover, so it has to be taken off before that goes out of
  // scope.
  a->removeSubscriber(subscriber);
  keep(a);
  keep(d);
  EXPECT_EQ(cell->getEntityCount(), 0u);
  EXPECT_EQ(a->getStoredFullName(), L"\nA");
  // C got the cell's new name through A, but A's own removal has not been passed down yet; hence
  // the name still starts with the universe.
  EXPECT_EQ(c->getStoredFullName(), L"Universe\nLine\nA\nB\nC");
  // The walk had noted D as a child before it was removed. Updating it regardless would have
  // overwritten this name with "Universe\nLine\nD".
  EXPECT_EQ(d->getStoredFullName(), L"\nD");
}

TEST_F(CellTest, ADeepChainFollowsARename) {
  Entity tip = a;
  // The chain hangs below A, so the tip's ancestors are Universe, Cell, A and 999 links, which
  // makes the 1002 checked below.
  for (int i = 0; i < 1000; ++i) tip = add(tip, L"L");
  a->setEntityName(L"Top");
  a->flushLogicalState();
  EXPECT_EQ(tip->getLogicalAncestorsCount(), 1002u);
  // Comparing the first eight characters, "/Top/L/L", is enough to see that the rename arrived at
  // the far end.
  EXPECT_EQ(shown(tip).substr(0, 8), L"/Top/L/L");
}

// ---------------------------------------------------------------------------------------------
// Lookup by path

TEST_F(CellTest, FindEntityWalksRelativeAndAbsolutePaths) {
  // A child whose own name contains a slash, next to the real path B, C. "A/B/C" split at slashes
  // finds C, while "A.B/C" split at dots finds this one.
  Entity slashed = add(a, L"B/C");
  Entity loner = keep(KelBasicEntity::create(L"Loner"));
  struct Case {
    Entity from;
    std::wstring path;
    wchar_t separator;
    Entity expected;
  } cases[] = {
      {cell, L"A/B/C", L'/', c},
      {a, L"B", L'/', b},
      {cell, L"A/missing", L'/', Entity()},
      {cell, L"", L'/', Entity()},
      {cell, L"A/", L'/', Entity()},
      {cell, L"A//B", L'/', Entity()},
      {cell, L"a", L'/', Entity()},
      {cell, L"A.B/C", L'.', slashed},
      {c, L"/Cell/A", L'/', a},
      {c, L"/Anything/A/B", L'/', b},  // the first component is not compared
      {c, L"/Cell", L'/', cell},       // a single component is the world itself
      {c, L"/", L'/', cell},
      {c, L"//A", L'/', a},
      {c, L"/Cell//A", L'/', Entity()},  // the rest is relative: an empty component
      {c, L".Cell.A.B/C", L'.', c},      // a '/' in the rest splits too
      {cell, L"/Cell/D", L'/', d},
      {loner, L"/Cell/A", L'/', Entity()},  // no world
  };
  // A path without a leading separator starts at the children of `from`. With one, the first
  // component is skipped and the rest is looked up from the world. So "//A" skips an empty
  // component and finds A, while the empty component in "/Cell//A" belongs to the rest and matches
  // no child.
  for (const Case& test : cases) {
    // The path is narrowed character by character for the failure message, which is enough because
    // the paths here are plain ASCII.
    EXPECT_EQ(test.from->findEntity(test.path, test.separator), test.expected)
        << std::string(test.path.begin(), test.path.end());
  }
}

// The UTF-8 forms give what the wide ones give, for names beyond ASCII and for malformed bytes.
TEST_F(CellTest, NamesGoInAndOutInUtf8) {
  // Putting a u8 literal into a std::string compiles up to C++17; from C++20 on the literal has
  // the type char8_t.
  const std::string name = u8"Schweißbahn → 1";
  Entity weld = KelBasicEntity::create(name);
  EXPECT_EQ(weld->getEntityName(), L"Schweißbahn → 1");
  b->addLogicalChild(weld);
  cell->flushLogicalState();
  EXPECT_EQ(weld->getEntityNameUtf8(KelBasicEntity::FullName), "/A/B/" + name);
  EXPECT_EQ(cell->findEntity("/Cell/A/B/" + name), weld);
  // The separator is wide even in the UTF-8 form. Here a bar splits the path, and the name with
  // its blanks and arrow is one component.
  EXPECT_EQ(a->findEntity("B|" + name, L'|'), weld);

  // The explicit std::string selects the UTF-8 overload.
  weld->setEntityName(std::string(u8"Öl"));
  EXPECT_EQ(b->getLogicalChild(std::string(u8"Öl")), weld);
  EXPECT_EQ(weld->getEntityNameUtf8(), u8"Öl");
  // A stray byte becomes U+FFFD both ways; the name is kept, not refused.
  weld->setEntityName(std::string("bad\xff"));
  EXPECT_EQ(weld->getEntityName(), L"bad\ufffd");
  // EF BF BD is U+FFFD in UTF-8, so a malformed name does not come back with the bytes that went
  // in.
  EXPECT_EQ(weld->getEntityNameUtf8(), "bad\xef\xbf\xbd");
  // The replacement character is part of the name, so the text without it does not match.
  EXPECT_FALSE(b->getLogicalChild(std::string("bad")));
}

// ---------------------------------------------------------------------------------------------
// Worlds

TEST_F(CellTest, EntitiesFindTheirWorld) {
  EXPECT_EQ(c->getWorld(), cell);
  EXPECT_EQ(cell->getWorld(), cell);
  // The universe stands above the worlds and belongs to none.
  EXPECT_TRUE(KelBasicUniverse::getUniverse()->getWorld().isNull());
  Entity loner = keep(KelBasicEntity::create(L"Loner"));
  EXPECT_TRUE(loner->getWorld().isNull());
}

TEST_F(CellTest, AWorldHandsOutAFreshHandleOfItself) {
  // The temporaries of the next statement are gone when it ends, so an unchanged count shows that
  // the world has not stored a handle to itself.
  const long before = cell->getReferenceCount();
  EXPECT_EQ(cell->getWorld(), cell);
  EXPECT_EQ(cell->getReferenceCount(), before);
  // Freed when the last handle goes (the leak checker sees it otherwise).
  World alone = KelBasicWorld::create(L"Alone");
  EXPECT_EQ(alone->getWorld(), alone);
  // No destroy here: dropping the last handle has to free the world. A cached handle to itself
  // would form a cycle and keep it alive.
  alone = nullptr;
}

TEST_F(CellTest, NestedWorldsAnswerForThemselvesAndTheirEntitiesForTheOutermost) {
  World inner = KelBasicWorld::create(L"Inner");
  cell->addEntity(inner);
  Entity deep = add(inner, L"Deep");
  EXPECT_EQ(inner->getWorld(), inner);
  // An entity gets the outermost world above it, although the nested world is nearer and answers
  // with itself.
  EXPECT_EQ(deep->getWorld(), cell);
}

TEST(EntityWorld, APlainEntityUnderTheUniverseIsNoWorld) {
  Entity stray = KelBasicEntity::create(L"Stray");
  KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
      ->addEntity(stray);
  // Directly below the universe is the place of a world, so getWorld casts whatever stands there
  // and the cast fails for a plain entity.
  EXPECT_EQ(thrownText<KelEInvalidCast>([&] { stray->getWorld(); }),
            "The source and target handles have incompatible referent types");
  // Unlike getWorld, the time and the path lookup do not pass the failed cast on: they answer as
  // for an entity with no world.
  EXPECT_EQ(stray->getSimulationTime(), KelSimTime(-1.0));
  EXPECT_TRUE(stray->findEntity(L"/Stray").isNull());
  // Also takes the entity out of the universe, which later tests in the same process share.
  KelBasicEntity::destroy(stray);
}

TEST_F(CellTest, EntitiesReadTheTimeOfTheirWorld) {
  cell->setSimulationTime(KelSimTime(2.5));
  EXPECT_EQ(c->getSimulationTime(), KelSimTime(2.5));
  Entity loner = keep(KelBasicEntity::create(L"Loner"));
  // Minus one is the answer for an entity without a world.
  EXPECT_EQ(loner->getSimulationTime(), KelSimTime(-1.0));
}

// ---------------------------------------------------------------------------------------------
// Symbols

TEST_F(CellTest, SymbolsAreFoundAndRemovedFirstOfAName) {
  // Two symbols of one name but different types, so the pointer comparisons below can tell which
  // one was found.
  auto* first = new KelSymbolBase(L"speed", RealSymbol);
  auto* second = new KelSymbolBase(L"speed", Integer32Symbol);
  a->addSymbol(first);
  a->addSymbol(second);
  // A null symbol is ignored, and the lookups that follow still work.
  a->addSymbol(nullptr);
  EXPECT_EQ(a->getSymbol(L"speed"), first);
  EXPECT_EQ(a->getSymbol(L"missing"), nullptr);
  a->removeSymbol(L"speed");
  EXPECT_EQ(a->getSymbol(L"speed"), second);
  // Removing an unknown name changes nothing and does not throw.
  a->removeSymbol(L"missing");
  EXPECT_EQ(a->getSymbol(L"speed"), second);
  b->addSymbol(new KelSymbolBase(L"load", RealSymbol));  // deleted by orphaning
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(CellTest, ACopyOfTheObjectAloneHasNoRelations) {
  a->setDescription(L"Press line");
  a->setHistoryStatus(true);
  a->addSymbol(new KelSymbolBase(L"speed", RealSymbol));
  Entity copy = keep(KelBasicEntity::clone(a, KelCopyObject));
  EXPECT_EQ(copy->getEntityName(), L"Copy of A");
  // The copy has no parent, yet its stored name keeps the source's prefix; only the last component
  // is replaced.
  EXPECT_EQ(copy->getStoredFullName(), L"Universe\nCell\nCopy of A");
  EXPECT_EQ(copy->getDescription(), L"Press line");
  EXPECT_TRUE(copy->getHistoryStatus());
  // Description and history status are copied, but the identifier has to be a new one.
  EXPECT_NE(copy->getEntityID(), a->getEntityID());
  EXPECT_FALSE(copy->hasLogicalParent());
  EXPECT_EQ(copy->getLogicalChildrenCount(), 0u);
  // Symbols stay with the source.
  EXPECT_EQ(copy->getSymbol(L"speed"), nullptr);
  EXPECT_TRUE(copy->getWorld().isNull());
  EXPECT_EQ(a->getEntityName(), L"A");
}

TEST_F(CellTest, CopiesWithMembersCopyEveryDescendant) {
  add(a, L"E");
  // Both modes are expected to give the same result for a plain tree like this one.
  for (CopyMode mode : {KelCopyMembers, KelCopyAllMembers}) {
    Entity copy = keep(KelBasicEntity::clone(a, mode));
    EXPECT_FALSE(copy->hasLogicalParent());
    EXPECT_EQ(childNames(copy), L"Copy of B,Copy of E");
    Entity copiedC = copy->findEntity(L"Copy of B/Copy of C");
    ASSERT_FALSE(copiedC.isNull());
    // The ancestors of the copied C are settled only when the copy's transaction ends.
    copy->flushLogicalState();
    EXPECT_EQ(ancestorNames(copiedC), L"Copy of A,Copy of B");
    // The copies have hooks of their own: a rename reaches the copied grandchild.
    copy->setEntityName(L"Twin");
    copy->flushLogicalState();
    // "Universe\nCell" is the prefix taken over from the source. The copy is not below the cell,
    // as its ancestors show.
    EXPECT_EQ(copiedC->getStoredFullName(), L"Universe\nCell\nTwin\nCopy of B\nCopy of C");
  }
  // Copying must leave the source's children in place and under their own names.
  EXPECT_EQ(childNames(a), L"B,E");
  EXPECT_EQ(childNames(b), L"C");
}

// ---------------------------------------------------------------------------------------------
// Orphaning

TEST_F(CellTest, DestroyingOrphansTheWholeSubtree) {
  a->addSymbol(new KelSymbolBase(L"speed", RealSymbol));
  // destroy empties the handle it is given, so a second one is needed to look at the object
  // afterwards.
  Entity other = a;
  KelBasicEntity::destroy(a);
  EXPECT_TRUE(a.isNull());
  EXPECT_TRUE(other->isOrphaned());
  EXPECT_FALSE(other->hasLogicalParent());
  EXPECT_EQ(other->getLogicalChildrenCount(), 0u);
  EXPECT_EQ(other->getSymbol(L"speed"), nullptr);
  EXPECT_TRUE(b->isOrphaned());
  EXPECT_TRUE(c->isOrphaned());
  EXPECT_FALSE(b->hasLogicalParent());
  EXPECT_EQ(childNames(cell), L"D");
  // The state of being orphaned is a passing one and has ended when destroy returns.
  EXPECT_FALSE(other->isOrphaning());

  other->orphanObject();  // a second time does nothing
  EXPECT_TRUE(other->isOrphaned());
}

TEST_F(CellTest, OrphaningSkipsChildrenWhoseRelationIsAlreadyGone) {
  // Orphaning A releases its extension, which orphans A's sibling D while the world is still
  // walking its children.
  auto probe = OrphanProbe::create(a);
  // Runs when A's orphaning releases the probe, so D is destroyed from inside the walk that has
  // yet to come to it.
  probe->onOrphan = [this] { cell->destroyEntity(d); };
  // The walk starts with A and meets D when its relation is already gone. It has to pass over D,
  // since the cell no longer has it as a child.
  cell->destroyEntities();
  EXPECT_EQ(cell->getEntityCount(), 0u);
  EXPECT_TRUE(a->isOrphaned());
  EXPECT_TRUE(d->isOrphaned());
  EXPECT_TRUE(c->isOrphaned());
}

TEST_F(CellTest, SubscriberErrorsNameTheEntity) {
  // A default subscription was never registered with any entity, so removing it has to fail.
  const KelSubscription none;
  try {
    b->removeSubscriber(none);
    FAIL() << "expected KelENotFound";
  } catch (const KelENotFound& failure) {
    EXPECT_STREQ(failure.what(), "The subscriber is not registered on Entity \"/A/B\"");
  }
}

TEST_F(CellTest, ACycleIsRefusedWhileATransactionIsOpen) {
  // Upper > Lower is settled; inside one transaction Top takes Upper, then Lower may not take
  // Top: the check follows the parent links, not what the end of the transaction updates.
  Entity top = keep(KelBasicEntity::create(L"Top"));
  Entity upper = KelBasicEntity::create(L"Upper");
  Entity lower = add(upper, L"Lower");
  // Brings Lower's ancestor record up to date before the transaction, so that only the link from
  // Top to Upper is new inside it.
  upper->flushLogicalState();
  {
    KelTransaction transaction;
    top->addLogicalChild(upper);
    // Lower's recorded ancestors do not include Top yet. A check based on them would accept the
    // relation and close a cycle.
    EXPECT_THROW(lower->addLogicalChild(top), KelEInvalidRelation);
    EXPECT_TRUE(lower->hasLogicalAncestor(top));
  }
  EXPECT_FALSE(top->hasLogicalParent());
  // Top and Upper. The refused call has left no trace in the ancestors.
  EXPECT_EQ(lower->getLogicalAncestorsCount(), 2u);
  EXPECT_EQ(lower->getEntityName(KelBasicEntity::BaseName), L"Lower");
}

TEST_F(CellTest, AnOrphanedEntityTakesNoNewRelation) {
  Entity phoenix = KelBasicEntity::create(L"Phoenix");
  Entity child = KelBasicEntity::create(L"Child");
  // destroy empties this handle, while `phoenix` still holds the orphaned object for the calls
  // below.
  Entity destroyed = phoenix;
  KelBasicEntity::destroy(destroyed);
  EXPECT_THROW(cell->addEntity(phoenix), KelEInvalidRelation);
  // Refused in both roles: the orphaned entity can become neither a child, as above, nor a parent.
  EXPECT_THROW(phoenix->addLogicalChild(child), KelEInvalidRelation);
  EXPECT_FALSE(cell->hasEntity(phoenix));
  EXPECT_FALSE(phoenix->hasLogicalParent());
  EXPECT_FALSE(child->hasLogicalParent());
  EXPECT_EQ(phoenix->getLogicalChildrenCount(), 0u);
  // The child never entered a tree, so nothing else would destroy it.
  KelBasicEntity::destroy(child);
}

TEST(EntityOrphaning, TheDestructorOrphansAndLetsNothingOut) {
  bool released = false;
  Entity entity = KelBasicEntity::create(L"Dropped");
  entity->addSymbol(new KelSymbolBase(L"speed", RealSymbol));
  // The callback writes to the local flag, which is declared before the entity and so outlives it.
  OrphanProbe::create(entity)->onOrphan = [&] { released = true; };
  auto thrower = OrphanProbe::create(entity);
  // Throws while the entity is being orphaned. An exception leaving a destructor ends the program,
  // so it has to be caught on the way.
  thrower->onOrphan = [] { throw KelERuntimeError(KelMessage(L"probe failure")); };
  // Gives up the test's own handle, leaving the probe to the entity.
  thrower = nullptr;
  // The last handle goes without a destroy call, so the destructor itself has to do the orphaning.
  entity = nullptr;
  EXPECT_TRUE(released);
}

// ---------------------------------------------------------------------------------------------
// Class records and the module

TEST(EntityClasses, RecordsNameTheirClassBaseAndIdentifier) {
  struct Case {
    const KelClassInfo& info;
    const KelUUID& id;
    const char* name;
    const KelClassInfo& base;
    const char* idText;
  } cases[] = {
      {KelBasicDataCache::ClassInfo(), KelBasicDataCache::ClassID(), "KelBasicDataCache",
       KelBasicEntity::ClassInfo(), "aab827c6-1fd0-4f25-abc6-bd61ad49319b"},
      {KelBasicEntity::ClassInfo(), KelBasicEntity::ClassID(), "KelBasicEntity",
       KelExtendibleObject::ClassInfo(), "8b77a440-5b1d-11d2-9942-00207814a88a"},
      {KelBasicEntity3D::ClassInfo(), KelBasicEntity3D::ClassID(), "KelBasicEntity3D",
       KelBasicEntity::ClassInfo(), "8b77a443-5b1d-11d2-9942-00207814a88a"},
      {KelBasicUniverse::ClassInfo(), KelBasicUniverse::ClassID(), "KelBasicUniverse",
       KelBasicEntity::ClassInfo(), "e62741c2-0708-11d3-9dbc-0800690a1e92"},
      {KelBasicWorld::ClassInfo(), KelBasicWorld::ClassID(), "KelBasicWorld",
       KelBasicEntity::ClassInfo(), "8b77a442-5b1d-11d2-9942-00207814a88a"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(test.info.getClassName(), test.name);
    // Compares addresses, since a class has one record and its base is linked by pointer.
    EXPECT_EQ(test.info.getBaseInfo(), &test.base);
    EXPECT_EQ(test.id.toString(), test.idText);
  }
}

TEST(EntityClasses, ClassesAreRegisteredInTheirOrder) {
  // The comparison is exact in content and order, so a newly registered class fails this test
  // until its name is put in at its place.
  const std::vector<std::string> expected = {"KelNotificationList",
                                             "KelObserverBase",
                                             "KelObserverList",
                                             "KelUndoRedoBase",
                                             "KelAttributeExt",
                                             "KelBasicAttachment3D",
                                             "KelBasicBody3D",
                                             "KelNotifyBasicBody3DList",
                                             "KelBasicCamera3D",
                                             "KelBasicConnection3D",
                                             "KelBasicDataCache",
                                             "KelBasicEntity",
                                             "KelBasicEntity3D",
                                             "KelBasicExchangeZone3D",
                                             "KelBasicFrame3D",
                                             "KelBasicGroup3D",
                                             "KelBasicIO",
                                             "AnalyticModeNotificationBase",
                                             "KelMessageNotification",
                                             "NotifyColTranspChanging",
                                             "NotifyHighlightChanging",
                                             "NotifyRelativeXformChanging",
                                             "NotifySpatialParentChanging",
                                             "NotifyVisChanging",
                                             "KelBasicPath3D",
                                             "KelBasicRelationship3D",
                                             "KelBasicShuttle3D",
                                             "KelBasicTagPoint3D",
                                             "KelBasicUniverse",
                                             "KelBasicWorkpiece3D",
                                             "KelBasicWorld",
                                             "KelMoxModelIDs",
                                             "KelFlushableExt",
                                             "KelIOExt",
                                             "KelMfgAssemblyTagPointExt",
                                             "KelProbeExtAdapter",
                                             "KelShuttlePlannerExt",
                                             "KelSimulationExt",
                                             "KelWorldRecordExt",
                                             "KelRecordExtAdapter"};
  std::vector<std::string> seen;
  for (const KelClassInfo* info : KelClassRegistry::getClasses()) seen.push_back(info->getName());
  EXPECT_EQ(seen, expected);
}

TEST(EntityClasses, ConcreteRecordsMakeObjectsAndTheAbstractOneNone) {
  for (const KelClassInfo* info : {&KelBasicDataCache::ClassInfo(), &KelBasicEntity::ClassInfo(),
                                   &KelBasicUniverse::ClassInfo(), &KelBasicWorld::ClassInfo()}) {
    // All four classes are KelBasicEntity or derive from it, so the static cast is valid.
    Entity made(static_cast<KelBasicEntity*>(info->createObject()));
    ASSERT_FALSE(made.isNull());
    EXPECT_TRUE(made->isInstanceOf(*info));
    EXPECT_EQ(made->getClassName(), info->getClassName());
    KelBasicEntity::destroy(made);
  }
  EXPECT_TRUE(KelBasicEntity3D::ClassInfo().isAbstract());
  // An abstract class still has a record, but asking it for an object gives a null pointer.
  EXPECT_EQ(KelBasicEntity3D::ClassInfo().createObject(), nullptr);
}

TEST(EntityClasses, VirtualQuestionsAnswerForTheMostDerivedClass) {
  World world = KelBasicWorld::create(L"W");
  // The handle has the base type, so the answers below must come from the object and not from the
  // declared type.
  const Entity entity = world;
  EXPECT_EQ(entity->getClassName(), "KelBasicWorld");
  EXPECT_EQ(entity->getClassID(), KelBasicWorld::ClassID());
  EXPECT_TRUE(entity->isDerivedFrom(KelBasicEntity::ClassInfo()));
  // isInstanceOf asks for the exact class, while isDerivedFrom above accepts a base.
  EXPECT_FALSE(entity->isInstanceOf(KelBasicEntity::ClassInfo()));
  EXPECT_EQ(entity->getEntityTypeName().scribe(), L"World");
  KelBasicWorld::destroy(world);
}

TEST(EntityClasses, TheModuleIsRegisteredWithTheHost) {
  const MoxModuleRecord* record = MoxFindModule("KelWorldModel");
  // Stops the test for an unknown module, because the record is dereferenced next.
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->moduleName, "KelWorldModel");
  // The five host interfaces and the bridge extension, each with its meta object.
  ASSERT_EQ(record->metaObjects.size(), 6u);
  for (const MoxMetaObjectEntry& entry : record->metaObjects) {
    // The entry holds a function that returns the meta object. It is called on the next line, so a
    // null one has to end the test here.
    ASSERT_NE(entry.metaObject, nullptr) << entry.interfaceName;
    EXPECT_STREQ(entry.metaObject().GetName(), entry.interfaceName);
  }
}

}  // namespace
