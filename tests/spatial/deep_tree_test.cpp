// Deep trees: the depth limit of both trees (refused before any change, take-overs included),
// and a tree at the limit built, moved, renamed, copied and torn down on a thread with a small
// stack.
#include "spatial_fixture.h"
#include "stack_thread.h"

#include <functional>

namespace {

constexpr std::size_t kLimit = KelBasicEntity::MaxTreeDepth;

// The stack the limit is stated for: 1 MiB in an optimised build, the default 8 MiB under the
// sanitizers and without optimisation, whose frames are several times larger.
std::size_t smallStack() {
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__)
  return std::size_t(1) << 20;
#else
  return std::size_t(8) << 20;
#endif
}

class DeepTree : public SpatialScene {
 protected:
  // A logical chain below the world whose tip has `ancestors` logical ancestors.
  KelSharedHandle<KelBasicEntity> logicalChain(std::size_t ancestors) {
    KelSharedHandle<KelBasicEntity> tip = world;
    for (std::size_t depth = 2; depth <= ancestors; ++depth) {
      KelSharedHandle<KelBasicEntity> next = KelBasicEntity::create(L"L");
      tip->addLogicalChild(next);
      tip = next;
    }
    return tip;
  }
  // A spatial chain of nodes (each a logical child of the world) whose tip has `ancestors`
  // spatial ancestors.
  std::vector<NodeHandle> spatialChain(std::size_t ancestors) {
    std::vector<NodeHandle> chain{node(L"S")};
    for (std::size_t depth = 1; depth <= ancestors; ++depth) {
      NodeHandle next = node(L"S");
      chain.back()->addSpatialChild(next);
      EXPECT_NE(next->setBaseLocation(shift(1, 0, 0), chain.back()),
                KelBasicEntity::RequestRejected);
      chain.push_back(next);
    }
    chain.front()->notifySubscribers();
    return chain;
  }
};

TEST_F(DeepTree, TheLogicalTreeStopsGrowingAtTheLimit) {
  KelSharedHandle<KelBasicEntity> tip = logicalChain(kLimit);
  ASSERT_EQ(tip->getLogicalAncestorsCount(), kLimit);
  KelSharedHandle<KelBasicEntity> extra = KelBasicEntity::create(L"Extra");
  try {
    tip->addLogicalChild(extra);
    FAIL() << "expected KelEInvalidRelation";
  } catch (const KelEInvalidRelation& failure) {
    EXPECT_NE(std::string(failure.what()).find("the tree would be deeper than 1024 levels"),
              std::string::npos);
  }
  // A subtree of two levels does not fit one level above the tip either.
  extra->addLogicalChild(KelBasicEntity::create(L"Below"));
  KelSharedHandle<KelBasicEntity> above = tip->getLogicalParent();
  EXPECT_THROW(above->addLogicalChild(extra), KelEInvalidRelation);
  EXPECT_FALSE(extra->hasLogicalParent());
  EXPECT_EQ(tip->getLogicalChildrenCount(), 0u);
  EXPECT_EQ(above->getLogicalChildrenCount(), 1u);
  KelBasicEntity::destroy(extra);
}

TEST_F(DeepTree, TheSpatialTreeStopsGrowingAtTheLimitTakeOversIncluded) {
  std::vector<NodeHandle> chain = spatialChain(kLimit);
  NodeHandle tip = chain.back();
  ASSERT_EQ(tip->getSpatialAncestorsCount(), kLimit);
  NodeHandle extra = node(L"Extra");
  EXPECT_THROW(tip->addSpatialChild(extra), KelEInvalidRelation);
  EXPECT_THROW(extra->addSpatialParent(tip), KelEInvalidRelation);
  EXPECT_FALSE(extra->hasSpatialParent());
  EXPECT_EQ(tip->getSpatialChildrenCount(), 0u);

  // An alternate parent at the tip would make the tree too deep: no take-over happens.
  NodeHandle holder = node(L"Holder");
  NodeHandle held = child(holder, L"Held", shift(0, 1, 0));
  held->setAlternateSpatialParent(tip);
  holder->removeSpatialChild(held);
  EXPECT_FALSE(held->hasSpatialParent());
  EXPECT_EQ(tip->getSpatialChildrenCount(), 0u);
  EXPECT_TRUE(near(held->getBaseLocation(), shift(0, 1, 0)));
}

TEST_F(DeepTree, ATreeAtTheLimitWorksOnASmallStack) {
  runWithStack(smallStack(), [this] {
    std::vector<NodeHandle> chain = spatialChain(kLimit - 1);
    KelSharedHandle<KelBasicEntity> logicalTip = logicalChain(kLimit);
    // Every node is also a logical child of the one above it, for the logical walks.
    KelSharedHandle<KelBasicEntity> top = KelBasicEntity::create(L"Top");
    logicalTip->getLogicalParent()->addLogicalChild(top);

    EXPECT_NE(chain.front()->setBaseLocation(shift(0, 0, 7)), KelBasicEntity::RequestRejected);
    chain.front()->notifySubscribers();
    EXPECT_TRUE(near(chain.back()->getBaseLocation(), shift(double(kLimit - 1), 0, 7)));

    KelSharedHandle<KelBasicEntity> second = world->getLogicalChild(L"L");
    ASSERT_TRUE(second);
    second->setEntityName(L"Renamed");
    second->flushLogicalState();
    EXPECT_EQ(logicalTip->getEntityName(KelBasicEntity::FullName).substr(0, 10), L"/Renamed/L");

    KelSharedHandle<KelBasicEntity> copy = KelBasicEntity::clone(second, KelCopyMembers);
    EXPECT_EQ(copy->getLogicalChildrenCount(), 1u);
    KelBasicEntity::destroy(copy);
    KelBasicEntity::destroy(second);
    EXPECT_TRUE(logicalTip->isOrphaned());
    for (NodeHandle& node : chain) TestNode::destroy(node);
  });
}

}  // namespace
