// Relationships: the class frame, setting with its checks and its automatic repair, releasing,
// the variable profile, verification and synchronisation (also of unset and half relationships),
// copies and orphaning.
#include <gtest/gtest.h>

#include <string>

#include "KelSystem/KelException.h"
#include "relationship_fixture.h"
#include "spatial_fixture.h"

namespace {

using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
using Profile = KelBasicProfile3D<double>;

// SetUp leaves a live pair that does not satisfy the offset: the outer node starts at (4, 0, 0) in
// the world, while the relationship wants it at (0, 0, 3) in the inner node's frame. A test can
// therefore tell a repair from no repair by looking at the outer node.
class RelationshipTest : public SpatialScene {
 protected:
  void SetUp() override {
    SpatialScene::SetUp();
    inner = node(L"Inner", rotZ(0.5, 1, 2, 0));
    outer = node(L"Outer", shift(4, 0, 0));
    relation = OffsetRelationship::create(L"Follow");
    world->addEntity(relation);
    relation->offset = shift(0, 0, 3);
    // Delivers what creating the relationship and adding it to the world may have posted, so that
    // a test can compare the whole pending mask with what it causes itself.
    relation->notifySubscribers();
  }

  // The outer node's location in the inner node's frame, worked out here.
  Xform outerSeenFromInner() const {
    // With the world locations X_WI and X_WO this is X_WI⁻¹ · X_WO. The order of the factors
    // matters, because the inner node is rotated and the products do not commute.
    return inner->getBaseLocation().inverse() * outer->getBaseLocation();
  }

  NodeHandle inner;
  NodeHandle outer;
  OffsetHandle relation;
};

TEST(RelationshipClassTest, AbstractEntityWithItsIdentifierTitleAndBits) {
  EXPECT_TRUE(KelBasicRelationship3D::ClassInfo().isAbstract());
  // The class record of an abstract class makes no object, so the tests that need a live
  // relationship go through the derived OffsetRelationship.
  EXPECT_EQ(KelBasicRelationship3D::ClassInfo().createObject(), nullptr);
  EXPECT_TRUE(KelBasicRelationship3D::ClassInfo().isDerivedFrom(KelBasicEntity::ClassInfo()));
  EXPECT_FALSE(KelBasicRelationship3D::ClassInfo().isDerivedFrom(KelBasicEntity3D::ClassInfo()));
  EXPECT_EQ(KelBasicRelationship3D::ClassID(), KelUUID("ef54fbc8-af22-11d3-a43a-0800690a4808"));
  // The event numbers are positions in an event mask, so they are pinned here: a changed number
  // would make subscribers test the wrong bit.
  EXPECT_EQ(KelBasicRelationship3D::RelationshipSet, 9);
  EXPECT_EQ(KelBasicRelationship3D::RelationshipReleased, 10);
  OffsetHandle fresh = OffsetRelationship::create();
  EXPECT_EQ(fresh->getEntityName(), L"New Relationship");
  EXPECT_EQ(fresh->getEntityTypeName().scribe(), L"Relationship");
  EXPECT_FALSE(fresh->isRelationshipSet());
  // Automatic is the starting mode, so a test that wants no repair inside setRelationship has to
  // change the mode first.
  EXPECT_EQ(fresh->getSyncMode(), KelBasicRelationship3D::SyncAutomatic);
  OffsetRelationship::destroy(fresh);
}

TEST_F(RelationshipTest, SetOnRequestStoresThePairAndRepairsNothing) {
  // The mode has to be chosen before the pair is set, since the automatic mode would already
  // repair within setRelationship and the count of 0 below could not hold.
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  EXPECT_TRUE(relation->getPendingEvents().none()) << "setting the mode posts nothing";
  relation->setRelationship(inner, outer);
  EXPECT_TRUE(relation->isRelationshipSet());
  EXPECT_EQ(relation->getInnerEntity(), inner);
  EXPECT_EQ(relation->getOuterEntity(), outer);
  EXPECT_EQ(relation->inits, 1);
  EXPECT_EQ(relation->repairs, 0);
  EXPECT_EQ(relation->getPendingEvents(), KelEventMask({KelBasicRelationship3D::RelationshipSet}));
  EXPECT_TRUE(near(outer->getBaseLocation(), shift(4, 0, 0)));
  EXPECT_FALSE(relation->verifyRelationship());

  // A synchronize call repairs in the on-request mode too; the mode decides whether setting the
  // pair repairs by itself.
  relation->synchronize();
  EXPECT_EQ(relation->repairs, 1);
  EXPECT_TRUE(near(outerSeenFromInner(), relation->offset));
  EXPECT_TRUE(relation->verifyRelationship());
  relation->synchronize();
  EXPECT_EQ(relation->repairs, 1) << "a relationship that holds is not repaired";
}

TEST_F(RelationshipTest, SetAutomaticRepairsOnceBeforeSetIsPosted) {
  relation->setRelationship(inner, outer);
  EXPECT_EQ(relation->repairs, 1);
  // The flag tells whether RelationshipSet was already pending while the repair ran. It has to be
  // false, so that a subscriber told of the new pair finds it repaired.
  EXPECT_FALSE(relation->setPendingAtRepair);
  EXPECT_TRUE(relation->isEventPending(KelBasicRelationship3D::RelationshipSet));
  EXPECT_TRUE(near(outerSeenFromInner(), relation->offset));
  EXPECT_TRUE(inner->getBaseLocation().isApprox(rotZ(0.5, 1, 2, 0), 1e-12))
      << "the repair moves the outer entity only";
}

TEST_F(RelationshipTest, SetAutomaticLeavesAPairThatHoldsAlone) {
  // X_WO = X_WI · offset is the location the relationship asks for, so the outer node satisfies it
  // before the pair is set. The automatic set then checks once and stops there.
  Xform X_WO = inner->getBaseLocation() * relation->offset;
  EXPECT_NE(outer->setBaseLocation(X_WO), KelBasicEntity::RequestRejected);
  relation->setRelationship(inner, outer);
  EXPECT_EQ(relation->checks, 1);
  EXPECT_EQ(relation->repairs, 0);
}

TEST_F(RelationshipTest, RefusedSetChangesNothing) {
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  relation->setRelationship(inner, outer);
  // Empties the pending events left by the successful set; otherwise the check after a refused
  // call could not show that the refusal posted nothing.
  relation->notifySubscribers();
  NodeHandle other = node(L"Other");
  NodeHandle orphaned = TestNode::create(L"Gone");
  KelDestroyObject(orphaned);

  // The cases about a bad pair need a relationship that is still unset, so that the pair is the
  // one ground for refusing it.
  OffsetHandle unset = OffsetRelationship::create(L"Unset");
  world->addEntity(unset);
  unset->notifySubscribers();
  struct Case {
    const char* what;
    OffsetHandle target;
    Entity3DHandle first;
    Entity3DHandle second;
    std::string message;
    // Selects the expected exception type: true for KelEAlreadyRegistered, false for
    // KelEInvalidRelation.
    bool alreadyRegistered;
  };
  // Two empty handles count as the same entity and are refused, whereas a single empty handle is
  // accepted and gives a half relationship. The messages are compared as they are spelled in the
  // exceptions.
  const Case cases[] = {
      {"a set relationship", relation, other, outer,
       "The specified relation entity is already in use", true},
      {"the same entity twice", unset, other, other, "The inner and outer entitis are the same",
       false},
      {"two empty entities", unset, Entity3DHandle(), Entity3DHandle(),
       "The inner and outer entitis are the same", false},
      {"an orphaned entity", unset, other, orphaned, "is orphaned and takes no new relation",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state before the call differs by case: `relation` holds inner and outer, `unset` holds
    // two empty handles. Both have to come out of the refusal unchanged.
    const Entity3DHandle innerBefore = c.target->getInnerEntity();
    const Entity3DHandle outerBefore = c.target->getOuterEntity();
    const int inits = c.target->inits;
    std::string text;
    try {
      c.target->setRelationship(c.first, c.second);
      ADD_FAILURE() << "accepted";
    } catch (const KelEAlreadyRegistered& e) {
      EXPECT_TRUE(c.alreadyRegistered);
      text = e.what();
    } catch (const KelEInvalidRelation& e) {
      EXPECT_FALSE(c.alreadyRegistered);
      text = e.what();
    }
    // A substring search, because the full text may carry more than the fixed part. If nothing was
    // thrown, the text is empty and this check fails as well.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_EQ(c.target->getInnerEntity(), innerBefore);
    EXPECT_EQ(c.target->getOuterEntity(), outerBefore);
    EXPECT_EQ(c.target->inits, inits);
    EXPECT_TRUE(c.target->getPendingEvents().none());
  }
  OffsetRelationship::destroy(unset);
}

TEST_F(RelationshipTest, ReleaseLetsThePairGoAndResetsTheMode) {
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  relation->setRelationship(inner, outer);
  relation->notifySubscribers();
  relation->releaseRelationship();
  EXPECT_EQ(relation->cleanups, 1);
  EXPECT_FALSE(relation->isRelationshipSet());
  EXPECT_TRUE(relation->getInnerEntity().isNull());
  EXPECT_TRUE(relation->getOuterEntity().isNull());
  // Releasing also drops the on-request choice, so whoever reuses the relationship has to set the
  // mode again before the next pair.
  EXPECT_EQ(relation->getSyncMode(), KelBasicRelationship3D::SyncAutomatic);
  EXPECT_EQ(relation->getPendingEvents(),
            KelEventMask({KelBasicRelationship3D::RelationshipReleased}));
  EXPECT_FALSE(inner->isOrphaned());
  EXPECT_TRUE(near(outer->getBaseLocation(), shift(4, 0, 0))) << "the entities are not touched";

  // Delivers RelationshipReleased first, so that the empty mask below proves that the second
  // release posts nothing.
  relation->notifySubscribers();
  relation->releaseRelationship();
  EXPECT_EQ(relation->cleanups, 1) << "an unset relationship has nothing to clean up";
  EXPECT_TRUE(relation->getPendingEvents().none());

  // The roles are swapped and the mode is automatic again, so this set repairs by moving the node
  // named Inner, which is now the outer entity.
  relation->setRelationship(outer, inner);
  EXPECT_EQ(relation->getInnerEntity(), outer) << "a released relationship can be set again";
}

TEST_F(RelationshipTest, VariableProfileIsTheOuterLocationInTheInnerFrame) {
  EXPECT_EQ(relation->calcVariableProfile(), Profile()) << "unset: the identity";
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  relation->setRelationship(inner, outer);
  const Profile profile = relation->calcVariableProfile();
  EXPECT_TRUE(near(profile.getXform(), outerSeenFromInner()));
  // A relationship fills in the transform alone; the four vectors of the profile keep their
  // default value.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(profile.getVector(i), Vector());

  // Puts the outer node exactly on the inner one. X_WI⁻¹ · X_WI is the identity, which shows that
  // the profile is worked out on each call and not kept from the first.
  Xform X_WO = inner->getBaseLocation();
  EXPECT_NE(outer->setBaseLocation(X_WO), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(relation->calcVariableProfile().getXform(), Xform()));
}

// A leaf under a parent is lazy when WDM_OLD_PROPAGATE is set: its stored base location is stale
// until read. The profile must see where the entity is, in both modes.
TEST_F(RelationshipTest, VariableProfileFollowsAParentMoveOfALeaf) {
  // The leaf starts at (10, 1, 0) in the world. Moving the carrier from x = 10 to x = 20 takes it
  // to (20, 1, 0), the location used for the expected profile.
  NodeHandle carrier = node(L"Carrier", shift(10, 0, 0));
  NodeHandle leaf = child(carrier, L"Leaf", shift(0, 1, 0));
  // On request, so that setting the pair does not move the leaf to the offset and spoil the
  // expected location.
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  relation->setRelationship(inner, leaf);
  Xform moved = shift(20, 0, 0);
  EXPECT_NE(carrier->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  carrier->notifySubscribers();
  const Xform expected = inner->getBaseLocation().inverse() * shift(20, 1, 0);
  EXPECT_TRUE(near(relation->calcVariableProfile().getXform(), expected));
  relation->releaseRelationship();
}

TEST_F(RelationshipTest, UnsetAndHalfRelationshipsHoldAndAreNeverRepaired) {
  EXPECT_TRUE(relation->verifyRelationship());
  relation->synchronize();
  // No check is counted although verifyRelationship returned true: without a full pair the answer
  // is given before the relationship's own check is asked.
  EXPECT_EQ(relation->checks, 0);
  EXPECT_EQ(relation->repairs, 0);

  struct Case {
    const char* what;
    bool emptyInner;
  };
  for (const Case& c : {Case{"empty inner", true}, Case{"empty outer", false}}) {
    SCOPED_TRACE(c.what);
    const Entity3DHandle first = c.emptyInner ? Entity3DHandle() : Entity3DHandle(inner);
    const Entity3DHandle second = c.emptyInner ? Entity3DHandle(outer) : Entity3DHandle();
    relation->setRelationship(first, second);  // automatic: would repair a full pair
    // The answer follows the inner entity alone: with an empty inner and a held outer the
    // relationship reads as unset. It is still in use, as the refused second set below shows, so
    // isRelationshipSet does not tell whether a new pair will be accepted.
    EXPECT_EQ(relation->isRelationshipSet(), !c.emptyInner);
    EXPECT_TRUE(relation->verifyRelationship());
    relation->synchronize();
    EXPECT_EQ(relation->checks, 0);
    EXPECT_EQ(relation->repairs, 0);
    EXPECT_EQ(relation->calcVariableProfile(), Profile());
    EXPECT_THROW(relation->setRelationship(inner, outer), KelEAlreadyRegistered)
        << "a half relationship is released before it is set again";
    relation->releaseRelationship();
    EXPECT_TRUE(relation->getInnerEntity().isNull());
    EXPECT_TRUE(relation->getOuterEntity().isNull());
  }
  // One cleanup for each half pair, including the one with the empty inner entity that
  // isRelationshipSet reported as unset.
  EXPECT_EQ(relation->cleanups, 2);
}

TEST_F(RelationshipTest, CopyKeepsTheModeAndNoEntities) {
  relation->setSyncMode(KelBasicRelationship3D::SyncOnRequest);
  relation->setRelationship(inner, outer);
  for (CopyMode mode : {KelCopyObject, KelCopyMembers, KelCopyAllMembers}) {
    OffsetHandle copy = OffsetRelationship::clone(relation, mode);
    EXPECT_EQ(copy->getEntityName(), L"Copy of Follow");
    // A copy takes over the on-request mode but not the pair, so giving it a pair later does not
    // repair at once.
    EXPECT_EQ(copy->getSyncMode(), KelBasicRelationship3D::SyncOnRequest);
    EXPECT_FALSE(copy->isRelationshipSet());
    EXPECT_TRUE(copy->getOuterEntity().isNull());
    OffsetRelationship::destroy(copy);
  }
}

TEST_F(RelationshipTest, OrphaningReleasesAndLeavesTheEntitiesAlone) {
  relation->setRelationship(inner, outer);
  // Taken after the automatic set has moved the outer node, so a difference later on could come
  // from the orphaning alone.
  const Xform X_WO = outer->getBaseLocation();
  relation->notifySubscribers();
  // A second handle for looking at the relationship after it has been destroyed as an entity.
  OffsetHandle kept = relation;
  OffsetRelationship::destroy(relation);
  EXPECT_TRUE(kept->isOrphaned());
  EXPECT_TRUE(kept->isEventPending(KelBasicRelationship3D::RelationshipReleased));
  EXPECT_EQ(kept->cleanups, 1);
  EXPECT_FALSE(kept->isRelationshipSet());
  EXPECT_FALSE(inner->isOrphaned());
  EXPECT_FALSE(outer->isOrphaned());
  EXPECT_TRUE(near(outer->getBaseLocation(), X_WO));
  EXPECT_THROW(kept->setRelationship(inner, outer), KelEInvalidRelation)
      << "an orphan takes no new relation";
  EXPECT_TRUE(kept->getInnerEntity().isNull());
}

}  // namespace
