// Spatial trees on several threads: each thread building, moving and destroying its own world,
// and threads sharing one world through the entities' locks.
#include <atomic>
#include <cmath>
#include <thread>

#include "KelBasicDataCache.h"
#include "spatial_fixture.h"

namespace {

constexpr int kThreads = 6;

NodeHandle placedNode(const KelSharedHandle<KelBasicWorld>& world, const std::wstring& name) {
  NodeHandle made = TestNode::create(name);
  world->addEntity(made);
  return made;
}

// A transform whose rotation is whole: a rotation, not rows of two.
bool isWholeRotation(const KelBasicEntity3D::Xform& location) {
  const auto rotation = location.getRotation();
  return (rotation * rotation.transpose()).isIdentity(1e-9) &&
         std::abs(rotation.determinant() - 1) < 1e-9;
}

// Reads the base location under the entity's read lock.
bool readsWholeRotation(const NodeHandle& entity) {
  KelSharedConstPointer<TestNode> reading(entity, KelReadLock);
  return isWholeRotation(reading->getBaseLocation());
}

void buildMoveAndDestroy(int seed, bool& correct) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"World" + std::to_wstring(seed));
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  NodeHandle root = placedNode(world, L"Root");
  NodeHandle last = root;
  for (int depth = 0; depth < 50; ++depth) {
    NodeHandle next = placedNode(world, L"N");
    last->addSpatialChild(next);
    Xform step = last->getBaseLocation() * shift(1, 0, 0);
    EXPECT_NE(next->setBaseLocation(step), KelBasicEntity::RequestRejected);
    last->notifySubscribers();
    last = next;
  }
  for (int round = 1; round <= 20; ++round) {
    Xform moved = shift(0, seed, round);
    EXPECT_NE(root->setBaseLocation(moved), KelBasicEntity::RequestRejected);
    root->notifySubscribers();
  }
  correct = near(last->getBaseLocation(), shift(50, seed, 20));
  KelBasicWorld::destroy(world);
}

TEST(SpatialThreads, EachThreadBuildsMovesAndDestroysItsOwnWorld) {
  bool correct[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(buildMoveAndDestroy, t, std::ref(correct[t]));
  for (auto& thread : threads) thread.join();
  for (bool c : correct) EXPECT_TRUE(c);
}

TEST(SpatialThreads, ThreadsShareOneTreeThroughTheLocks) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Shared");
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  NodeHandle root = placedNode(world, L"Root");
  std::vector<NodeHandle> leaves;
  for (int i = 0; i < 20; ++i) {
    NodeHandle leaf = placedNode(world, L"Leaf");
    root->addSpatialChild(leaf);
    Xform at = shift(i, 0, 0);
    EXPECT_NE(leaf->setBaseLocation(at), KelBasicEntity::RequestRejected);
    leaves.push_back(leaf);
  }
  root->notifySubscribers();

  std::atomic<int> consistent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        if (t % 2 == 0) {
          // Writers move the whole tree under the root's lock.
          KelSharedHandle<TestNode> locked(root, KelWriteLock);
          Xform moved = shift(0, 0, round);
          EXPECT_NE(locked->setBaseLocation(moved), KelBasicEntity::RequestRejected);
          locked->notifySubscribers();
        } else {
          // Readers see every leaf at the same height as the root.
          KelSharedHandle<TestNode> locked(root, KelReadLock);
          const double height = locked->getBaseLocation().getPosition()[2];
          bool same = true;
          for (const auto& leaf : leaves) {
            KelSharedConstPointer<TestNode> reading(leaf, KelReadLock);
            same = same && reading->getBaseLocation().getPosition()[2] == height;
          }
          if (same) ++consistent;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(consistent.load(), 200 * (kThreads / 2));
  KelBasicWorld::destroy(world);
}

// Readers share an entity's lock: those asking for its data cache at once all get the one cache,
// made by one of them.
TEST(SpatialThreads, ReadersAskingForTheDataCacheAtOnceGetOneCache) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Caches");
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  NodeHandle node = placedNode(world, L"Node");
  std::vector<KelSharedHandle<KelBasicDataCache>> caches(kThreads);
  std::atomic<int> reading{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const KelSharedConstPointer<TestNode> locked(node, KelReadLock);
      ++reading;
      while (reading.load() < kThreads) std::this_thread::yield();  // all read at once
      caches[t] = locked->getBaseLocationCache();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& cache : caches) {
    EXPECT_TRUE(cache);
    EXPECT_EQ(cache, caches.front());
  }
  KelBasicWorld::destroy(world);
}

// The graphic state and the description live in blocks made by their first change: readers
// sharing the entities' locks see the initial values or the whole change, never a block half made,
// while a writer gives each entity its first colour, state flag and description.
TEST(SpatialThreads, ReadersSeeTheInitialLookOrTheWholeFirstChange) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Looks");
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  std::vector<NodeHandle> nodes;
  for (int i = 0; i < 200; ++i) nodes.push_back(placedNode(world, L"N" + std::to_wstring(i)));
  const Vector red(1, 0, 0);
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (const NodeHandle& node : nodes) {
      const NodeHandle locked(node, KelWriteLock);
      locked->setColor(red, 50, 1, 1, false);
      locked->setTransientState(true);
      locked->setDescription(L"painted");
    }
    writing = false;
  });
  for (int t = 1; t < kThreads; ++t) {
    threads.emplace_back([&] {
      do {
        for (const NodeHandle& node : nodes) {
          const KelSharedConstPointer<TestNode> locked(node, KelReadLock);
          const bool painted = locked->getIsColor() == 1;
          const bool whole = painted ? locked->getColor() == red && locked->getOpacityValue() == 50
                                     : locked->getColor() == Vector(-1, -1, -1);
          const bool described = locked->getDescription() == L"painted";
          if (!whole || locked->getTransientState() != described || described != painted) {
            ++torn;
          }
        }
      } while (writing.load());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  KelBasicWorld::destroy(world);
}

// Readers must see a whole transform (a rotation, not rows of two) while two threads turn the
// carriers and one moves leaves from carrier to carrier, each under the locks the operations ask
// for. `withoutLocks`: the readers take no lock (readBaseLocation), only their handles.
void readWhileOthersMoveAndReparent(bool withoutLocks) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Moving");
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  const NodeHandle carriers[2] = {placedNode(world, L"A"), placedNode(world, L"B")};
  std::vector<NodeHandle> leaves;
  for (int i = 0; i < 16; ++i) {
    NodeHandle leaf = placedNode(world, L"Leaf");
    carriers[0]->addSpatialChild(leaf);
    Xform at = shift(i, 1, 0);
    EXPECT_NE(leaf->setBaseLocation(at, carriers[0]), KelBasicEntity::RequestRejected);
    leaves.push_back(leaf);
  }
  carriers[0]->notifySubscribers();

  constexpr int kRounds = 200;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        KelSharedHandle<TestNode> locked(carriers[c], KelWriteLock);
        Xform turned = rotZ(0.01 * round + c, round % 5, c, 0);
        EXPECT_NE(locked->setBaseLocation(turned), KelBasicEntity::RequestRejected);
        locked->notifySubscribers();
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      const NodeHandle& leaf = leaves[std::size_t(round) % leaves.size()];
      KelSharedHandle<KelBasicEntity3D> from;
      {
        KelSharedConstPointer<TestNode> reading(leaf, KelReadLock);
        from = reading->getSpatialParent();
      }
      const NodeHandle& to = from == carriers[0] ? carriers[1] : carriers[0];
      {
        KelSharedHandle<TestNode> locked(from, KelWriteLock);
        locked->removeSpatialChild(leaf);
      }
      KelSharedHandle<TestNode> locked(to, KelWriteLock);
      locked->addSpatialChild(leaf);
      locked->notifySubscribers();
    }
  });
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        for (const NodeHandle& leaf : leaves) {
          if (withoutLocks) {
            if (!isWholeRotation(leaf->readBaseLocation())) ++torn;
            continue;
          }
          if (!readsWholeRotation(leaf)) ++torn;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  for (const NodeHandle& leaf : leaves) {
    KelSharedHandle<KelBasicEntity3D> parent = leaf->getSpatialParent();
    ASSERT_TRUE(parent);
    EXPECT_TRUE(
        near(leaf->getBaseLocation(), parent->getBaseLocation() * leaf->getRelativeLocation()));
  }
  KelBasicWorld::destroy(world);
}

// A deep chain that no one listens to: in the lazy mode its entities are marked rather than
// visited, and readers of the leaves work their locations out through the ancestors without
// locking them, while one thread turns the root and another moves an entity halfway down, each
// under its own lock. Every read is a whole transform, and the chain ends consistent.
TEST(SpatialThreads, ReadersOfADeepChainSeeWholeLocationsWhileItsAncestorsMove) {
  KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Deep");
  {
    KelSharedHandle<KelBasicUniverse> universe(KelBasicUniverse::getUniverse(), KelWriteLock);
    universe->addEntity(world);
  }
  std::vector<NodeHandle> chain = {placedNode(world, L"Root")};
  for (int depth = 1; depth <= 40; ++depth) {
    NodeHandle next = placedNode(world, L"N");
    chain.back()->addSpatialChild(next);
    EXPECT_NE(next->setBaseLocation(shift(1, 0, 0), chain.back()), KelBasicEntity::RequestRejected);
    chain.back()->notifySubscribers();
    chain.push_back(next);
  }
  std::vector<NodeHandle> leaves;
  for (int i = 0; i < 8; ++i) {
    leaves.push_back(placedNode(world, L"Leaf"));
    chain.back()->addSpatialChild(leaves.back());
  }
  chain.back()->notifySubscribers();

  constexpr int kRounds = 200;
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      KelSharedHandle<TestNode> locked(chain.front(), KelWriteLock);
      EXPECT_NE(locked->setBaseLocation(rotZ(0.01 * round, 0, round % 3, 0)),
                KelBasicEntity::RequestRejected);
      locked->notifySubscribers();
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      KelSharedHandle<TestNode> locked(chain[20], KelWriteLock);
      EXPECT_NE(locked->setBaseLocation(rotZ(0.02 * round, 1, 0, 0), chain[19]),
                KelBasicEntity::RequestRejected);
      locked->notifySubscribers();
    }
  });
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&, r] {
      for (int round = 0; round < kRounds; ++round) {
        // Leaves and a middle entity, in turn, so that readers meet what others worked out.
        const NodeHandle& read = round % 4 == 0 ? chain[std::size_t(30 + r)]
                                                : leaves[std::size_t(round + r) % leaves.size()];
        if (!readsWholeRotation(read)) ++torn;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  for (const NodeHandle& leaf : leaves) {
    Xform X_WL;
    for (const NodeHandle& entity : chain) X_WL = X_WL * entity->getRelativeLocation();
    EXPECT_TRUE(near(leaf->getBaseLocation(), X_WL * leaf->getRelativeLocation(), 1e-9));
  }
  KelBasicWorld::destroy(world);
}

// Readers take each leaf's read lock.
TEST(SpatialThreads, ReadersSeeWholeLocationsWhileOthersMoveAndReparent) {
  readWhileOthersMoveAndReparent(false);
}

// Readers take no lock; a copy made while a location is stored is made again.
TEST(SpatialThreads, ReadersWithoutLocksSeeWholeLocationsWhileOthersMoveAndReparent) {
  readWhileOthersMoveAndReparent(true);
}

}  // namespace
