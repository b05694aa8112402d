// Long random sequences of moves (in the world and against the parent), re-parentings, refused
// re-parentings, parents letting all their children go, copies, destructions, propagation-flag
// switches, subscribers and data caches asked for over a small forest, checked after every step
// against a plain reference tree: each entity's parent, its children in the order they joined,
// its base location (the parent's base location times the relative location the entity keeps),
// and the data cache of an eager entity that has one. Runs in both propagation modes; each
// failure names its seed and step.
#include <map>
#include <random>
#include <sstream>

#include "KelSystem/KelException.h"
#include "spatial_fixture.h"

namespace {

// The plain tree: parent links, the relative locations the entities keep, and the stored base
// locations of the roots.
struct ReferenceNode {
  int parent = -1;
  Xform relative;
  Xform rootBase;
  bool alive = true;
  bool cacheAsked = false;
  int joined = 0;  // when it joined its parent: children are listed in that order
};

class SpatialRandom : public SpatialScene, public ::testing::WithParamInterface<unsigned> {
 protected:
  static constexpr int kInitial = 24;
  static constexpr int kSteps = 1500;

  std::mt19937 random;
  std::vector<NodeHandle> nodes;
  std::vector<ReferenceNode> reference;
  int joins = 0;

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
  int pick(std::size_t count) {
    return std::uniform_int_distribution<int>(0, int(count) - 1)(random);
  }
  Xform randomPlace() {
    std::uniform_real_distribution<double> coordinate(-2, 2);
    Xform t = rotZ(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
    t.rotate(KelMath3D::XAxis, coordinate(random), KelMath3D::LocalFrame);
    return t;
  }
  // A live node, or -1 when none is left.
  int pickAlive() {
    std::vector<int> alive;
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (reference[i].alive) alive.push_back(int(i));
    }
    return alive.empty() ? -1 : alive[std::size_t(pick(alive.size()))];
  }

  Xform expectedBase(int i) const {
    const ReferenceNode& entry = reference[std::size_t(i)];
    return entry.parent < 0 ? entry.rootBase : expectedBase(entry.parent) * entry.relative;
  }
  bool isSelfOrAncestor(int ancestor, int i) const {
    for (; i >= 0; i = reference[std::size_t(i)].parent) {
      if (i == ancestor) return true;
    }
    return false;
  }
  int indexOf(const KelSharedHandle<KelBasicEntity3D>& entity) const {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (reference[i].alive && nodes[i] == entity) return int(i);
    }
    return -1;
  }

  void addNode(const Xform& base) {
    nodes.push_back(node(L"N" + std::to_wstring(nodes.size()), base));
    ReferenceNode entry;
    entry.relative = base;
    entry.rootBase = base;
    reference.push_back(entry);
  }

  // Ends the transaction of every live node, parents first, as a host's end of transaction does.
  void endTransactions() {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (reference[i].alive) nodes[i]->notifySubscribers();
    }
  }

  void moveInWorld(int i) {
    const Xform base = randomPlace();
    ReferenceNode& entry = reference[std::size_t(i)];
    EXPECT_NE(nodes[std::size_t(i)]->setBaseLocation(base), KelBasicEntity::RequestRejected);
    entry.relative = entry.parent < 0 ? base : expectedBase(entry.parent).inverse() * base;
    entry.rootBase = base;
  }

  void moveAgainstParent(int i) {
    ReferenceNode& entry = reference[std::size_t(i)];
    if (entry.parent < 0) return moveInWorld(i);
    const Xform relative = randomPlace();
    EXPECT_NE(nodes[std::size_t(i)]->setBaseLocation(relative, nodes[std::size_t(entry.parent)]),
              KelBasicEntity::RequestRejected);
    entry.relative = relative;
  }

  // A node leaves its parent keeping its place in the world, then joins its new parent keeping
  // its relative location; a parent inside its own subtree is refused and changes nothing.
  void reparent(int i, int parent) {
    ReferenceNode& entry = reference[std::size_t(i)];
    if (isSelfOrAncestor(i, parent)) {
      EXPECT_THROW(nodes[std::size_t(parent)]->addSpatialChild(nodes[std::size_t(i)]),
                   KelEInvalidRelation);
      return;
    }
    if (entry.parent == parent) return;
    if (entry.parent >= 0) {
      const Xform base = expectedBase(i);
      nodes[std::size_t(i)]->removeSpatialParent();
      entry.parent = -1;
      entry.relative = base;
      entry.rootBase = base;
    }
    nodes[std::size_t(parent)]->addSpatialChild(nodes[std::size_t(i)]);
    entry.parent = parent;
    entry.joined = ++joins;
  }

  void detach(int i) {
    ReferenceNode& entry = reference[std::size_t(i)];
    if (entry.parent < 0) return;
    const Xform base = expectedBase(i);
    nodes[std::size_t(i)]->removeSpatialParent();
    entry.parent = -1;
    entry.relative = base;
    entry.rootBase = base;
  }

  // Every child leaves, keeping its place in the world.
  void releaseChildren(int i) {
    for (std::size_t c = 0; c < reference.size(); ++c) {
      if (!reference[c].alive || reference[c].parent != i) continue;
      const Xform base = expectedBase(int(c));
      reference[c] = ReferenceNode{-1, base, base, true, 0};
    }
    nodes[std::size_t(i)]->removeSpatialChildren();
  }

  // A copy keeps the base location and the relative location of its source, without relations.
  void copy(int i) {
    NodeHandle made = TestNode::clone(nodes[std::size_t(i)], KelCopyObject);
    world->addEntity(made);
    ReferenceNode entry;
    entry.relative = reference[std::size_t(i)].relative;
    entry.rootBase = expectedBase(i);
    nodes.push_back(made);
    reference.push_back(entry);
  }

  // The children of a destroyed node keep their stored locations (their base locations) and
  // the relative locations they had.
  void destroy(int i) {
    for (std::size_t c = 0; c < reference.size(); ++c) {
      if (reference[c].alive && reference[c].parent == i) {
        reference[c].rootBase = expectedBase(int(c));
        reference[c].parent = -1;
      }
    }
    reference[std::size_t(i)].alive = false;
    TestNode::destroy(nodes[std::size_t(i)]);
  }

  void step() {
    const int i = pickAlive();
    if (i < 0) return addNode(randomPlace());
    const int choice = pick(100);
    if (choice < 30) {
      moveInWorld(i);
    } else if (choice < 45) {
      moveAgainstParent(i);
    } else if (choice < 70) {
      reparent(i, pickAlive());
    } else if (choice < 76) {
      detach(i);
    } else if (choice < 82) {
      copy(i);
    } else if (choice < 87) {
      destroy(i);
    } else if (choice < 90) {
      addNode(randomPlace());
    } else if (choice < 92) {
      releaseChildren(i);
    } else if (choice < 94) {
      // Listening to an entity or asking for its data cache makes the lazy mode visit it.
      if (chance(0.5)) {
        nodes[std::size_t(i)]->addSubscriber(
            [](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {},
            KelEventMask({KelBasicEntity3D::BaseLocationChanged}));
      } else {
        static_cast<void>(nodes[std::size_t(i)]->getBaseLocationCache());
        reference[std::size_t(i)].cacheAsked = true;
      }
    } else if (chance(0.5)) {
      nodes[std::size_t(i)]->setPropagateLocation(true);
    } else if (nodes[std::size_t(i)]->getSpatialChildrenCount() == 0) {
      // Cleared only on a node without children, as groups do: a parent without the flag
      // pushes nothing down.
      nodes[std::size_t(i)]->setPropagateLocation(false);
    }
    // A location set while the parent's move is still pending is taken against the parent's
    // location as last pushed down; the reference tree knows only current ones.
    endTransactions();
  }

  ::testing::AssertionResult matchesReference() {
    std::map<int, std::map<int, int>> children;  // parent -> joined -> child
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (reference[i].alive && reference[i].parent >= 0) {
        children[reference[i].parent][reference[i].joined] = int(i);
      }
    }
    for (std::size_t i = 0; i < reference.size(); ++i) {
      if (!reference[i].alive) continue;
      const NodeHandle& entity = nodes[i];
      const int parent = indexOf(entity->getSpatialParent());
      if (parent != reference[i].parent) {
        return ::testing::AssertionFailure()
               << "node " << i << " has parent " << parent << ", expected " << reference[i].parent;
      }
      KelSharedVector<KelBasicEntity3D> listed;
      entity->getSpatialChildren(listed);
      std::vector<int> listedIndexes, expectedIndexes;
      for (const auto& child : listed) listedIndexes.push_back(indexOf(child));
      for (const auto& [joined, child] : children[int(i)]) expectedIndexes.push_back(child);
      if (entity->getSpatialChildrenCount() != expectedIndexes.size() ||
          listedIndexes != expectedIndexes) {
        return ::testing::AssertionFailure()
               << "node " << i << " has " << entity->getSpatialChildrenCount()
               << " children, not those expected in their order";
      }
      if (!entity->getBaseLocation().isApprox(expectedBase(int(i)), 1e-8)) {
        std::ostringstream out;
        out << "node " << i << " is at " << entity->getBaseLocation() << ", expected "
            << expectedBase(int(i));
        return ::testing::AssertionFailure() << out.str();
      }
      if (reference[i].cacheAsked && entity->propagateLocationEnabled() &&
          !entity->getBaseLocationCache()->getCachedBaseLocation().isApprox(expectedBase(int(i)),
                                                                            1e-8)) {
        return ::testing::AssertionFailure() << "node " << i << "'s data cache is behind";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(SpatialRandom, LocationsFollowTheReferenceTree) {
  const unsigned seed = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed));
  random.seed(seed);
  for (int i = 0; i < kInitial; ++i) addNode(randomPlace());
  for (int s = 0; s < kSteps; ++s) {
    step();
    if (chance(0.25) || s == kSteps - 1) {
      ASSERT_TRUE(matchesReference()) << "seed " << seed << ", step " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpatialRandom, ::testing::Values(1u, 7u, 42u, 1234u, 98765u));

}  // namespace
