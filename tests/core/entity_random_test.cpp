// Random edits of a logical tree: after every edit's transactions have ended, each entity is
// listed once by its parent, its ancestors are the chain of its parents, its full name is its
// parent's full name and its own name, and it knows its world.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"

namespace {

using Entity = KelSharedHandle<KelBasicEntity>;

void flushDown(const Entity& entity) {
  entity->flushLogicalState();
  KelSharedList<KelBasicEntity> children;
  entity->getLogicalChildren(children);
  for (const Entity& child : children) flushDown(child);
}

void checkEntity(const Entity& entity, const KelSharedHandle<KelBasicWorld>& world) {
  const Entity parent = entity->getLogicalParent();
  std::vector<const KelDynamicObject*> chain;
  for (Entity p = parent; p; p = p->getLogicalParent()) chain.insert(chain.begin(), p.identity());
  KelSharedVector<KelBasicEntity> ancestors;
  entity->getLogicalAncestors(ancestors);
  ASSERT_EQ(ancestors.size(), chain.size());
  for (std::size_t i = 0; i < chain.size(); ++i) ASSERT_EQ(ancestors[i].identity(), chain[i]);
  if (!parent) return;
  KelSharedVector<KelBasicEntity> siblings;
  parent->getLogicalChildren(siblings);
  ASSERT_EQ(std::count(siblings.begin(), siblings.end(), entity), 1);
  ASSERT_EQ(entity->getStoredFullName(),
            parent->getStoredFullName() + L"\n" + entity->getEntityName());
  if (entity->hasLogicalAncestor(world)) {
    ASSERT_TRUE(entity->getWorld() == world);
  }
}

TEST(EntityRandomEdits, TheTreeStaysConsistent) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Random");
  KelBasicUniverse::getUniverse()->addEntity(world);
  std::vector<Entity> entities;
  for (int i = 0; i < 12; ++i) {
    entities.push_back(KelBasicEntity::create(L"E" + std::to_wstring(i)));
    world->addEntity(entities.back());
  }
  unsigned seed = 2024;
  auto next = [&seed](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int step = 0; step < 2000; ++step) {
    Entity& a = entities[next(entities.size())];
    Entity& b = entities[next(entities.size())];
    // An orphaned entity has left the model for good (destroying an entity orphans its whole
    // subtree): it is replaced by a fresh one instead of being edited.
    for (Entity* picked : {&a, &b}) {
      if ((*picked)->isOrphaned()) {
        *picked = KelBasicEntity::create(L"Fresh");
        world->addEntity(*picked);
      }
    }
    try {
      switch (next(6)) {
        case 0:
        case 1:
          if (b->getLogicalParent() == world) world->removeEntity(b);
          a->addLogicalChild(b);
          break;
        case 2:
          if (!a->hasLogicalParent()) world->addEntity(a);
          break;
        case 3:
          a->setEntityName(L"R" + std::to_wstring(step));
          break;
        case 4:
          if (KelSharedHandle<KelBasicEntity> copy = KelBasicEntity::clone(a, KelCopyObject)) {
            world->addEntity(copy);
            entities.push_back(copy);
          }
          break;
        case 5:
          if (next(8) == 0) {
            KelBasicEntity::destroy(a);
            a = KelBasicEntity::create(L"Reborn");
            world->addEntity(a);
          }
          break;
      }
    } catch (const KelENotFound&) {
    } catch (const KelEInvalidRelation&) {
    } catch (const KelEAlreadyRegistered&) {
    }
    flushDown(world);
    for (const Entity& e : entities) {
      if (!e->hasLogicalParent()) flushDown(e);  // detached subtrees end their transactions too
    }
    for (const Entity& e : entities) {
      checkEntity(e, world);
      if (HasFatalFailure()) break;
    }
    if (HasFatalFailure()) {
      ADD_FAILURE() << "after step " << step;
      break;
    }
  }
  for (Entity& e : entities) KelBasicEntity::destroy(e);
  KelBasicWorld::destroy(world);
}

}  // namespace
