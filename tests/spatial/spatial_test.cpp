// The spatial tree and locations of 3D entities, in both propagation modes (this program runs a
// second time with WDM_OLD_PROPAGATE set).
#include "spatial_fixture.h"

#include "KelBasicDataCache.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"

namespace {

// Tests ask for the mode only where it can be seen from outside: whether a leaf hears of its
// parent's move, whether a stale place can still be read before the parent's transaction ends, and
// whether a child is handed its parent's data cache.
bool lazyMode() {
  return KelOldPropagation();
}

// The quarter turn shows that the relative location is applied in the parent's axes: the child's
// (2, 0, 0) becomes (0, 2, 0) in the world, and the parent's (1, 0, 0) is added to give (1, 2, 0).
TEST_F(SpatialScene, ChildBaseIsParentBaseTimesRelativeAndFollowsWhenTheParentMoves) {
  NodeHandle parent = node(L"Parent", rotZ(M_PI / 2, 1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(2, 0, 0));
  EXPECT_TRUE(near(kid->getBaseLocation(), rotZ(M_PI / 2, 1, 2, 0)));
  EXPECT_TRUE(near(kid->getRelativeLocation(), shift(2, 0, 0)));

  BitRecorder kidBits;
  kidBits.watch(kid);
  Xform moved = shift(0, 0, 5);
  EXPECT_NE(parent->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  // The eager mode pushes a move down only when the parent's transaction ends, so until then the
  // kid still reads its old place. What the lazy mode reads at this moment is left unchecked.
  if (!lazyMode()) {
    EXPECT_TRUE(near(kid->getBaseLocation(), rotZ(M_PI / 2, 1, 2, 0)));  // not before the end
  }
  parent->notifySubscribers();
  // The new parent location replaces the old one together with its turn, so the kid's offset now
  // runs along world x: (0, 0, 5) plus (2, 0, 0).
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(2, 0, 5)));
  // A lazy leaf is not visited: it works its location out when read.
  EXPECT_EQ(kidBits.saw(KelBasicEntity3D::BaseLocationChanged), !lazyMode());
}

// The base profile handed out once stays the entity's: later stores, its own and its parent's
// propagation, show through the same reference, its vectors zero.
TEST_F(SpatialScene, ABaseProfileTakenOnceFollowsEveryLaterStore) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(2, 0, 0));
  // The reference is kept across both moves below and never fetched again, so the last checks fail
  // if a store puts the profile into another object instead of writing into this one.
  const KelBasicEntity3D::Profile& profile = kid->getBaseProfile();
  EXPECT_EQ(&profile, &kid->getBaseProfile());
  Xform own = shift(4, 0, 0);
  EXPECT_NE(kid->setBaseLocation(own), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(profile.getXform(), shift(4, 0, 0)));
  // The kid's transaction ends before the parent moves. The parent is still at the origin, so the
  // kid's relative location has become (4, 0, 0), and the parent's move to (0, 0, 5) must bring it
  // to (4, 0, 5).
  kid->notifySubscribers();
  Xform moved = shift(0, 0, 5);
  EXPECT_NE(parent->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();
  kid->getBaseLocation();  // in the lazy mode a marked entity's profile is as current as its reads
  EXPECT_TRUE(near(profile.getXform(), shift(4, 0, 5)));
  for (int i = 0; i < KelBasicEntity3D::Profile::VectorCount; ++i) {
    EXPECT_TRUE(profile.getVector(i) == KelBasicEntity3D::Vector());
  }
}

// Only the root moves and only its transaction ends, so each changed place below has come down
// through the tree. The half turn negates x and y: LeafA, at (1, 1, 0) before, lands at (-1, -1,
// 0), while LeafB on the axis of rotation keeps its position and only turns.
TEST_F(SpatialScene, ChangesTravelDownAChainDepthFirst) {
  NodeHandle root = node(L"Root");
  NodeHandle middle = child(root, L"Middle", shift(1, 0, 0));
  NodeHandle leafA = child(middle, L"LeafA", shift(0, 1, 0));
  NodeHandle leafB = child(root, L"LeafB", shift(0, 0, 1));
  Xform turned = rotZ(M_PI);
  EXPECT_NE(root->setBaseLocation(turned), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  EXPECT_TRUE(near(middle->getBaseLocation(), rotZ(M_PI, -1, 0, 0)));
  EXPECT_TRUE(near(leafA->getBaseLocation(), rotZ(M_PI, -1, -1, 0)));
  EXPECT_TRUE(near(leafB->getBaseLocation(), rotZ(M_PI, 0, 0, 1)));
  KelSharedList<KelBasicEntity3D> ancestors;
  leafA->getSpatialAncestors(ancestors);
  ASSERT_EQ(ancestors.size(), 2u);
  // Ancestors are listed from the top of the tree downwards, with the direct parent last.
  EXPECT_TRUE(ancestors.front() == root);
  EXPECT_TRUE(ancestors.back() == middle);
}

TEST_F(SpatialScene, MovesAgainstReferencesAndFrames) {
  NodeHandle reference = node(L"Reference", rotZ(M_PI / 2));
  const Xform start = shift(1, 0, 0);
  // The delta lifts by 1 and turns by 90 degrees, so the side it is applied on shows in the
  // result. Multiplied on the left it also swings the start point (1, 0, 0) about the world
  // origin, to (0, 1, 1); multiplied on the right it leaves x and y alone and gives (1, 0, 1).
  const Xform delta = shift(0, 0, 1) * rotZ(M_PI / 2);
  struct Case {
    const char* what;
    std::function<void(TestNode&)> move;
    Xform expected;
  };
  const Case cases[] = {
      {"empty reference: delta in world axes on the left",
       [&](TestNode& n) {
         // The empty handle is given its type so that the call picks the overload that takes a
         // reference entity, not the one that takes a frame.
         EXPECT_NE(n.moveBase(delta, KelSharedHandle<KelBasicEntity3D>()),
                   KelBasicEntity::RequestRejected);
       },
       delta * start},
      {"world frame",
       [&](TestNode& n) {
         EXPECT_NE(n.moveBase(delta, KelMath3D::WorldFrame), KelBasicEntity::RequestRejected);
       },
       delta * start},
      {"own frame",
       [&](TestNode& n) {
         EXPECT_NE(n.moveBase(delta, KelMath3D::LocalFrame), KelBasicEntity::RequestRejected);
       },
       start * delta},
      {"translate in the axes of a reference turned by 90 degrees",
       [&](TestNode& n) {
         // The reference's x axis points along world y, so a step of 1 along it takes the node
         // from (1, 0, 0) to (1, 1, 0).
         EXPECT_NE(n.translateBase(Vector(1, 0, 0), reference), KelBasicEntity::RequestRejected);
       },
       shift(1, 1, 0)},
      {"rotate about z in world axes",
       [&](TestNode& n) {
         // Turning in world axes goes about the world origin, so the position swings from (1, 0,
         // 0) to (0, 1, 0) as well. The next case turns about the node's own origin and leaves the
         // position where it was.
         EXPECT_NE(n.rotateBase(KelMath3D::ZAxis, M_PI / 2, KelMath3D::WorldFrame),
                   KelBasicEntity::RequestRejected);
       },
       rotZ(M_PI / 2, 0, 1, 0)},
      {"rotate about an axis vector in own axes",
       [&](TestNode& n) {
         EXPECT_NE(n.rotateBase(Vector(0, 0, 1), M_PI / 2, KelMath3D::LocalFrame),
                   KelBasicEntity::RequestRejected);
       },
       rotZ(M_PI / 2, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh node at the start location, so no case builds on the move of the one
    // before.
    NodeHandle moving = node(L"Moving", start);
    c.move(*moving);
    EXPECT_TRUE(near(moving->getBaseLocation(), c.expected)) << c.what;
  }
}

TEST_F(SpatialScene, RequestStatusesDecideWhatIsStored) {
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));

  // The answer set on the node is the status its next location request comes back with, which lets
  // the test play a host that refuses, alters or misanswers a request.
  kid->answer = KelBasicEntity::RequestRejected;
  Xform wanted = shift(5, 0, 0);
  EXPECT_EQ(kid->setBaseLocation(wanted), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(2, 0, 0)));
  // A refused request must leave no trace: neither the base nor the relative location may be
  // waiting to be announced at the end of the transaction.
  EXPECT_FALSE(kid->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_FALSE(kid->isEventPending(KelBasicEntity3D::RelativeLocationChanged));

  kid->answer = KelBasicEntity::RequestModified;
  kid->modifyBy = shift(0, 1, 0);
  // The request is filled in again before each call because setBaseLocation writes the applied
  // location back into its argument. Here (5, 0, 0) is altered by (0, 1, 0), and both the argument
  // and the kid end at (5, 1, 0).
  wanted = shift(5, 0, 0);
  EXPECT_EQ(kid->setBaseLocation(wanted), KelBasicEntity::RequestModified);
  EXPECT_TRUE(near(wanted, shift(5, 1, 0)));  // the caller sees what was applied
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(5, 1, 0)));

  // A number that is no known status raises the platform assertion before anything is stored, so
  // the kid keeps (5, 1, 0) from the request before. FAIL is reached only if nothing was thrown.
  kid->answer = 7;
  wanted = shift(9, 0, 0);
  try {
    EXPECT_NE(kid->setBaseLocation(wanted), KelBasicEntity::RequestRejected);
    FAIL() << "expected the platform assertion";
  } catch (const KelEAssertion& failure) {
    EXPECT_EQ(failure.getCategory(), std::string("Software"));
    EXPECT_EQ(failure.getText(), std::string("Invalid request status"));
  }
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(5, 1, 0)));
}

TEST_F(SpatialScene, FloatingChildKeepsItsWorldLocation) {
  NodeHandle parent = node(L"Parent");
  NodeHandle floater = child(parent, L"Floater", shift(3, 0, 0));
  floater->setFloating(true);
  Xform moved = shift(0, 2, 0);
  EXPECT_NE(parent->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();
  EXPECT_TRUE(near(floater->getBaseLocation(), shift(3, 0, 0)));
  // For a floating child the relative location gives way instead of the base location: the parent
  // went up by 2 in y, so the offset to the unmoved (3, 0, 0) becomes (3, -2, 0).
  EXPECT_TRUE(near(floater->getRelativeLocation(), shift(3, -2, 0)));
}

// The flag must outlive a store that comes from the parent and fall with a store asked of the kid
// itself. A lazy leaf would not be visited by the parent's propagation, so without the propagation
// flag the first half would check nothing in that mode.
TEST_F(SpatialScene, DeviceDrivenSurvivesTheParentsPropagationButNotAnOwnMove) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  kid->setPropagateLocation(true);  // eager in both modes
  kid->setDeviceDriven();
  Xform moved = shift(0, 1, 0);
  EXPECT_NE(parent->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();
  EXPECT_TRUE(kid->isDeviceDriven());
  Xform own = shift(4, 0, 0);
  EXPECT_NE(kid->setBaseLocation(own), KelBasicEntity::RequestRejected);
  EXPECT_FALSE(kid->isDeviceDriven());
}

TEST_F(SpatialScene, HeldPropagationBitSuppressesTheTransaction) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  // With the flag set the kid waits for a push in both modes, so reading the old (1, 0, 0) after
  // the parent's transaction proves that nothing was pushed.
  kid->setPropagateLocation(true);
  Xform moved = shift(0, 1, 0);
  EXPECT_NE(parent->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  // The held bit must be posted before the transaction ends, since that is when the push would
  // happen. The move is not lost: flushBaseLocation hands it down afterwards.
  parent->postEvent(KelBasicEntity3D::PropagationHeld1);
  parent->notifySubscribers();
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(1, 0, 0)));
  parent->flushBaseLocation();
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(1, 1, 0)));
}

TEST_F(SpatialScene, RemovingAChildKeepsItsPlaceInTheWorld) {
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  // The alternate parent is turned and shifted so that a relative location carried over unchanged
  // would show. To stay at (2, 0, 0) in the world, the child needs the relative position (-5, -2,
  // 0) under it.
  NodeHandle alternate = node(L"Alternate", rotZ(M_PI / 2, 0, 5, 0));
  NodeHandle taken = child(parent, L"Taken", shift(1, 0, 0));
  NodeHandle loose = child(parent, L"Loose", shift(0, 1, 0));
  taken->setAlternateSpatialParent(alternate);

  parent->removeSpatialChild(taken);
  EXPECT_TRUE(taken->getSpatialParent() == alternate);
  EXPECT_TRUE(alternate->hasSpatialChild(taken));
  EXPECT_TRUE(near(taken->getBaseLocation(), shift(2, 0, 0)));
  EXPECT_TRUE(near(alternate->getBaseLocation() * taken->getRelativeLocation(), shift(2, 0, 0)));
  // The alternate parent is used up by the takeover: it is now the real parent, and a further
  // removal would have no alternate to fall back on.
  EXPECT_FALSE(taken->hasAlternateSpatialParent());

  // Without an alternate parent the child becomes a root, and its relative location turns into its
  // base location, here from (0, 1, 0) to (1, 1, 0).
  parent->removeSpatialChild(loose);
  EXPECT_FALSE(loose->hasSpatialParent());
  EXPECT_TRUE(near(loose->getRelativeLocation(), loose->getBaseLocation()));
  EXPECT_TRUE(near(loose->getBaseLocation(), shift(1, 1, 0)));
  // The rewritten relative location is not announced as a change of its own. Listeners learn of
  // the removal through the base location and ancestors bits.
  EXPECT_FALSE(loose->isEventPending(KelBasicEntity3D::RelativeLocationChanged));
  EXPECT_TRUE(loose->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_TRUE(loose->isEventPending(KelBasicEntity3D::SpatialAncestorsChanged));
  EXPECT_EQ(parent->getSpatialChildrenCount(), 0u);
}

TEST_F(SpatialScene, BaseLocationIsNormalisedAtEveryTwentiethLevel) {
  // A rotation slightly off orthonormal, placed at depth 19 and at depth 20 of a chain of plain
  // translations: only the second is normalised when stored.
  Eigen::Matrix3d skewed = Eigen::Matrix3d::Identity();
  // This one entry makes the rotation times its transpose differ from the identity by about
  // 1.4e-4, far above the 1e-6 asked for at depth 19 and far above the 1e-12 allowed at depth 20.
  skewed(0, 1) = 1e-4;
  const Xform offNormal(skewed, Vector(0, 0, 1));
  std::vector<NodeHandle> chain{node(L"Level0")};
  for (int depth = 1; depth < 20; ++depth)
    chain.push_back(child(chain.back(), L"Level", shift(1, 0, 0)));
  // An index into the chain equals the depth of that node, so a child of chain[18] sits at depth
  // 19 and a child of chain[19] at depth 20. The two asserts on the ancestor counts guard this
  // arithmetic.
  NodeHandle at19 = child(chain[18], L"At19", offNormal);
  NodeHandle at20 = child(chain[19], L"At20", offNormal);
  ASSERT_EQ(at19->getSpatialAncestorsCount(), 19u);
  ASSERT_EQ(at20->getSpatialAncestorsCount(), 20u);
  // Measures how far a rotation is from orthonormal: for a true rotation the product with its
  // transpose is the identity and the norm is zero up to rounding.
  auto orthonormalError = [](const NodeHandle& n) {
    const Eigen::Matrix3d r = n->getBaseLocation().getRotation();
    return (r * r.transpose() - Eigen::Matrix3d::Identity()).norm();
  };
  EXPECT_GT(orthonormalError(at19), 1e-6);
  EXPECT_LT(orthonormalError(at20), 1e-12);
}

TEST_F(SpatialScene, DescendantsListChildrenBeforeGrandchildren) {
  NodeHandle root = node(L"Root");
  NodeHandle a = child(root, L"A", Xform());
  NodeHandle b = child(root, L"B", Xform());
  NodeHandle a1 = child(a, L"A1", Xform());
  NodeHandle a2 = child(a, L"A2", Xform());
  NodeHandle b1 = child(b, L"B1", Xform());
  KelSharedVector<KelBasicEntity3D> descendants;
  root->getSpatialDescendants(descendants);
  std::vector<std::wstring> names;
  for (const auto& d : descendants) names.push_back(d->getEntityName());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B", L"A1", L"A2", L"B1"}));
  EXPECT_EQ(root->getSpatialDescendantsCount(), 5u);
  EXPECT_TRUE(root->hasSpatialDescendant(b1));
  EXPECT_FALSE(a->hasSpatialDescendant(b1));
  // Every node here has the class asked for, so the answers show the search order. The first
  // descendant found is A, the first in the list above, and the first ancestor found is the root,
  // not B1's direct parent.
  EXPECT_TRUE(root->getSpatialDescendant(TestNode::ClassInfo()) == a);
  EXPECT_TRUE(b1->getSpatialAncestor(TestNode::ClassInfo()) == root);
}

TEST_F(SpatialScene, RefusedRelationsChangeNothing) {
  NodeHandle root = node(L"Root");
  NodeHandle kid = child(root, L"Kid", shift(1, 0, 0));
  NodeHandle grandkid = child(kid, L"Grandkid", shift(1, 0, 0));
  NodeHandle other = node(L"Other");

  try {
    // The root already stands above the grandkid, so accepting it as a child would close a loop.
    // The message names both entities with their paths and is compared word for word.
    grandkid->addSpatialChild(root);
    FAIL() << "expected KelEInvalidRelation";
  } catch (const KelEInvalidRelation& failure) {
    EXPECT_STREQ(failure.what(),
                 "Node \"/Root\" cannot be a spatial child of itself or of its descendant "
                 "Node \"/Grandkid\"");
  }
  EXPECT_THROW(kid->addSpatialChild(kid), KelEInvalidRelation);
  try {
    other->addSpatialChild(grandkid);
    FAIL() << "expected KelEAlreadyRegistered";
  } catch (const KelEAlreadyRegistered& failure) {
    EXPECT_STREQ(failure.what(), "Node \"/Grandkid\" has already been assigned a spatial parent");
  }
  EXPECT_THROW(grandkid->addSpatialParent(other), KelEAlreadyRegistered);
  // Two things are wrong with this call: Other is not its own child, and the grandkid already has
  // a parent. The missing old child is what gets reported.
  EXPECT_THROW(other->replaceSpatialChild(other, grandkid), KelENotFound);
  NodeHandle spare = node(L"Spare");
  // Here the old child is a real one, so the refusal comes from the new child, which still has its
  // parent. The kid must not have been removed by then.
  EXPECT_THROW(root->replaceSpatialChild(kid, grandkid), KelEAlreadyRegistered);
  try {
    root->removeSpatialChild(other);
    FAIL() << "expected KelENotFound";
  } catch (const KelENotFound& failure) {
    EXPECT_STREQ(failure.what(), "Node \"/Other\" is not a spatial child of Node \"/Root\"");
  }
  // An empty handle is nobody's child, so removing it throws, whereas adding one is ignored.
  EXPECT_THROW(root->removeSpatialChild(NodeHandle()), KelENotFound);
  root->addSpatialChild(NodeHandle());  // does nothing

  EXPECT_TRUE(kid->getSpatialParent() == root);
  EXPECT_TRUE(grandkid->getSpatialParent() == kid);
  EXPECT_FALSE(root->hasSpatialParent());
  EXPECT_FALSE(other->hasSpatialChild(grandkid));
  EXPECT_EQ(root->getSpatialChildrenCount(), 1u);
  // After all the refusals a valid replacement must still work. The kid has no alternate parent,
  // so it ends without a parent.
  root->replaceSpatialChild(kid, spare);
  EXPECT_TRUE(spare->getSpatialParent() == root);
  EXPECT_FALSE(kid->hasSpatialParent());
}

TEST_F(SpatialScene, ReplaceChecksEverythingBeforeTheOldChildLeaves) {
  NodeHandle parent = node(L"Parent");
  NodeHandle home = node(L"Home", shift(0, 0, 5));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  kid->setAlternateSpatialParent(home);

  // A child replaced by itself stays, with its alternate parent.
  parent->replaceSpatialChild(kid, kid);
  // Carrying this out as a removal followed by an addition would send the kid to its alternate
  // parent and use that link up. The three checks rule that out.
  EXPECT_TRUE(kid->getSpatialParent() == parent);
  EXPECT_TRUE(kid->getAlternateSpatialParent() == home);
  EXPECT_EQ(home->getSpatialChildrenCount(), 0u);

  // A new child that would close a loop is refused before the old one goes to its home.
  NodeHandle grandkid = child(kid, L"Grandkid", shift(1, 0, 0));
  NodeHandle top = node(L"Top");
  top->addSpatialChild(parent);
  top->notifySubscribers();
  // Top is the parent of the parent, so it cannot go below it. Were the kid removed before this is
  // noticed, it would already sit under its home when the exception arrives; the empty home shows
  // that the check comes first.
  EXPECT_THROW(parent->replaceSpatialChild(kid, top), KelEInvalidRelation);
  EXPECT_TRUE(kid->getSpatialParent() == parent);
  EXPECT_TRUE(grandkid->getSpatialParent() == kid);
  EXPECT_EQ(home->getSpatialChildrenCount(), 0u);
}

TEST_F(SpatialScene, AnOrphanedEntityTakesNoNewRelation) {
  NodeHandle gone = node(L"Gone");
  NodeHandle alive = node(L"Alive");
  // destroy clears the handle it is given, so it gets a second one, and the first still reaches
  // the orphaned entity for the calls below.
  NodeHandle destroyed = gone;
  TestNode::destroy(destroyed);
  EXPECT_THROW(gone->addSpatialChild(alive), KelEInvalidRelation);
  EXPECT_THROW(alive->addSpatialChild(gone), KelEInvalidRelation);
  EXPECT_THROW(alive->addSpatialParent(gone), KelEInvalidRelation);
  // The orphaned entity is refused on either side of the relation, as the one that is given an
  // alternate parent and as the one that is named.
  EXPECT_THROW(gone->setAlternateSpatialParent(gone), KelEInvalidRelation);
  EXPECT_THROW(alive->setAlternateSpatialParent(gone), KelEInvalidRelation);
  EXPECT_FALSE(alive->hasSpatialParent());
  EXPECT_EQ(gone->getSpatialChildrenCount(), 0u);
  EXPECT_FALSE(gone->hasAlternateSpatialParent());
  EXPECT_FALSE(alive->hasAlternateSpatialParent());
  gone->setAlternateSpatialParent(NodeHandle());  // clearing is no new relation
}

TEST_F(SpatialScene, ANonFiniteLocationIsRejectedAndNothingChanges) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  BitRecorder bits;
  bits.watch(kid);
  Xform rotated = rotZ(0.5);
  // The translation is finite here, so the request can be refused only if the rotation is looked
  // at too.
  const Xform nanRotation(rotated.getRotation() * nan, Vector(0, 0, 0));
  for (const Xform& bad : {shift(nan, 0, 0), shift(0, inf, 0), shift(0, 0, -inf), nanRotation}) {
    // The loop's value is constant while the request is passed as something the call may write to,
    // hence the copy.
    Xform requested = bad;
    EXPECT_EQ(kid->setBaseLocation(requested), KelBasicEntity::RequestRejected);
    EXPECT_EQ(kid->setBaseLocation(requested, parent), KelBasicEntity::RequestRejected);
    EXPECT_EQ(parent->moveBase(bad), KelBasicEntity::RequestRejected);
  }
  EXPECT_EQ(kid->translateBase(Vector(nan, 0, 0)), KelBasicEntity::RequestRejected);
  // The sine and cosine of an infinite angle are not numbers, so the rotation built from it is not
  // finite either.
  EXPECT_EQ(kid->rotateBase(KelMath3D::ZAxis, inf), KelBasicEntity::RequestRejected);
  EXPECT_FALSE(kid->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_FALSE(parent->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  // Ending the parent's transaction would push down anything the refused moves had left behind.
  // The kid's recorder must stay empty, and both of its locations must be the ones it started
  // with.
  parent->notifySubscribers();
  EXPECT_TRUE(bits.received.empty());
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(2, 0, 0)));
  EXPECT_TRUE(near(kid->getRelativeLocation(), shift(1, 0, 0)));
}

TEST_F(SpatialScene, ARemovalAfterTheAlternateParentWasDestroyedKeepsTheWorldPlace) {
  NodeHandle parent = node(L"Parent", shift(1, 1, 0));
  NodeHandle home = node(L"Home", shift(0, 0, 5));
  NodeHandle kid = child(parent, L"Kid", Xform());
  kid->setAlternateSpatialParent(home);
  NodeHandle destroyed = home;
  TestNode::destroy(destroyed);
  // The kid's alternate parent is orphaned by now and may not take it over, so the kid becomes a
  // root at (1, 1, 0). Had home taken it, its relative location would be (1, 1, -5) and home would
  // list a child.
  parent->removeSpatialChild(kid);
  EXPECT_FALSE(kid->hasSpatialParent());
  EXPECT_TRUE(near(kid->getRelativeLocation(), shift(1, 1, 0)));
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(1, 1, 0)));
  EXPECT_EQ(home->getSpatialChildrenCount(), 0u);
}

TEST_F(SpatialScene, AnAlternateParentBeingOrphanedTakesNothingOver) {
  // N sits under the path's point T with the path as its alternate parent; destroying the path
  // orphans T with it, and N is left where it is instead of joining the dying path.
  KelSharedHandle<KelBasicPath3D> path = KelBasicPath3D::create(L"Path");
  world->addEntity(path);
  KelSharedHandle<KelBasicTagPoint3D> point = KelBasicTagPoint3D::create(L"T");
  ASSERT_TRUE(path->addTagPoint(point));
  EXPECT_NE(point->setBaseLocation(shift(1, 2, 3)), KelBasicEntity::RequestRejected);
  path->notifySubscribers();
  NodeHandle held = node(L"N");
  // N joins with its own relative location, the identity, and so takes the point's place at (1, 2,
  // 3). That is where it must still be once both path and point are gone.
  held->addSpatialParent(point);
  held->setAlternateSpatialParent(path);
  point->notifySubscribers();

  // A second handle is given up to destroy, so that the orphaned path can still be asked for its
  // children.
  KelSharedHandle<KelBasicPath3D> destroyed = path;
  KelBasicPath3D::destroy(destroyed);
  EXPECT_TRUE(point->isOrphaned());
  EXPECT_FALSE(held->hasSpatialParent());
  EXPECT_FALSE(held->hasAlternateSpatialParent());
  EXPECT_EQ(path->getSpatialChildrenCount(), 0u);
  EXPECT_TRUE(near(held->getBaseLocation(), shift(1, 2, 3)));
}

TEST_F(SpatialScene, ASubscriberMayDestroySiblingsOrTheParentWhilePropagationRuns) {
  // The children below are held by nothing but their parent, so a listener that cuts them loose
  // in the middle of the parent's propagation would free them under the walk.
  for (const bool destroyParent : {false, true}) {
    NodeHandle parent = node(L"Parent");
    NodeHandle first = TestNode::create(L"First");
    parent->addSpatialChild(first);
    first->setPropagateLocation(true);  // visited by the walk in the lazy mode too
    for (const wchar_t* name : {L"Second", L"Third"}) {
      NodeHandle sibling = TestNode::create(name);
      parent->addSpatialChild(sibling);
      sibling->setPropagateLocation(true);
    }
    parent->notifySubscribers();
    int calls = 0;
    first->addSubscriber(
        [&](const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
          // Each call is counted, but only the first one destroys anything. The count of 1 checked
          // at the end shows that the walk announced the move to this child just once.
          if (calls++ != 0) return;
          if (destroyParent) {
            // The copy keeps the captured parent handle usable, because destroy clears the one it
            // gets and the checks below still ask the parent for its children.
            NodeHandle doomed = parent;
            TestNode::destroy(doomed);
            return;
          }
          // The siblings are gathered into a list of the test's own, so the loop does not run over
          // the parent's children while they are being removed.
          KelSharedVector<KelBasicEntity3D> children;
          parent->getSpatialChildren(children);
          for (auto& sibling : children) {
            if (sibling != first) KelBasicEntity3D::destroy(sibling);
          }
        },
        KelEventMask({KelBasicEntity3D::BaseLocationChanged}));
    EXPECT_NE(parent->setBaseLocation(shift(0, 0, 1)), KelBasicEntity::RequestRejected);
    parent->notifySubscribers();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(parent->getSpatialChildrenCount(), destroyParent ? 0u : 1u);
    // The first child had its new place before its listener ran, and it keeps that place even when
    // the listener destroys the parent.
    EXPECT_TRUE(near(first->getBaseLocation(), shift(0, 0, 1)));
    TestNode::destroy(first);
    TestNode::destroy(parent);
  }
}

TEST_F(SpatialScene, OrphaningDetachesChildrenWhereTheyAre) {
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  TestNode::destroy(parent);
  EXPECT_FALSE(kid->hasSpatialParent());
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(2, 0, 0)));
  // A destroyed spatial parent does not take its children down with it, unlike a path with its tag
  // points.
  EXPECT_FALSE(kid->isOrphaned());
}

TEST_F(SpatialScene, OrphaningAParentShortensTheAncestorsOfTheWholeSubtree) {
  NodeHandle root = node(L"Root");
  NodeHandle kid = child(root, L"Kid", shift(1, 0, 0));
  NodeHandle grandkid = child(kid, L"Grandkid", shift(1, 0, 0));
  TestNode::destroy(root);
  // The grandkid keeps its direct parent, yet its list of ancestors must shrink from root and kid
  // to the kid alone. Updating only the destroyed entity's own children would leave the root in
  // it.
  EXPECT_EQ(kid->getSpatialAncestorsCount(), 0u);
  ASSERT_EQ(grandkid->getSpatialAncestorsCount(), 1u);
  EXPECT_TRUE(grandkid->hasSpatialAncestor(kid));
}

TEST_F(SpatialScene, OrphaningCutsTheAlternateParentToo) {
  // Two entities naming each other as alternate parents would keep each other alive.
  NodeHandle a = node(L"A"), b = node(L"B");
  a->setAlternateSpatialParent(b);
  b->setAlternateSpatialParent(a);
  TestNode::destroy(a);
  // Only the destroyed side lets go: b still names a. One cut link is enough to open the ring, and
  // destroying b drops the other.
  EXPECT_FALSE(b->getAlternateSpatialParent().isNull());
  TestNode::destroy(b);
  EXPECT_TRUE(b.isNull());
}

TEST_F(SpatialScene, ALeafTurnedFloatingStaysWhereItIsInTheWorld) {
  NodeHandle parent = node(L"Parent");
  NodeHandle leaf = child(parent, L"Leaf", shift(1, 0, 0));
  Xform first = shift(0, 5, 0);
  EXPECT_NE(parent->setBaseLocation(first), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();  // a lazy leaf is not visited here
  // In the lazy mode the leaf's stored place may still be (1, 0, 0) here, though it belongs at (1,
  // 5, 0). Turning it floating must fix the current place, not the stored one; after the second
  // move the relative location then makes up for the parent's 7 in z.
  leaf->setFloating(true);
  Xform second = shift(0, 0, 7);
  EXPECT_NE(parent->setBaseLocation(second), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();
  EXPECT_TRUE(near(leaf->getBaseLocation(), shift(1, 5, 0)));
  EXPECT_TRUE(near(leaf->getRelativeLocation(), shift(1, 5, -7)));
}

TEST_F(SpatialScene, DataCacheMirrorsTheLocationsAndKeepsThePreviousOnes) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  kid->setPropagateLocation(true);
  KelSharedHandle<KelBasicDataCache> cache = kid->getBaseLocationCache();
  ASSERT_FALSE(cache.isNull());
  EXPECT_EQ(cache->getEntityName(), L"Kid");
  (void)cache->getPreviousRelativeLocation();  // starts a new run
  Xform first = shift(2, 0, 0), second = shift(3, 0, 0);
  EXPECT_NE(kid->setBaseLocation(first), KelBasicEntity::RequestRejected);
  EXPECT_NE(kid->setBaseLocation(second), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(cache->getCachedBaseLocation(), shift(3, 0, 0)));
  // The previous location is the one from before the run of moves, not from before the last move:
  // after 1 to 2 to 3 it is still 1.
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), shift(1, 0, 0)));
}

TEST_F(SpatialScene, DataCacheMadeAfterMovesHoldsTheLocationFromBeforeTheRun) {
  NodeHandle parent = node(L"Parent", shift(0, 1, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  child(kid, L"Grandkid", shift(0, 0, 1));  // the first child starts a new run
  for (double x : {4.0, 5.0}) {
    Xform moved = shift(x, 1, 0);
    EXPECT_NE(kid->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  }
  KelSharedHandle<KelBasicDataCache> cache = kid->getBaseLocationCache();
  EXPECT_TRUE(near(cache->getCachedBaseLocation(), shift(5, 1, 0)));
  EXPECT_TRUE(near(cache->getCachedRelativeLocation(), shift(5, 0, 0)));
  // The cache did not exist while the kid moved from 1 to 4 and then to 5, and still it must
  // report the start of that run, not the 4 in between.
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), shift(1, 1, 0)));
  // The run goes on: a later move keeps the pair, and the next run starts where it ended.
  Xform later = shift(6, 1, 0);
  EXPECT_NE(kid->setBaseLocation(later), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), shift(1, 1, 0)));
  // Reading the previous relative location ends the run, while reading the previous base location,
  // as above, leaves it open. The move to 7 therefore begins a new run, whose previous location is
  // the 6 where the last one stopped.
  EXPECT_TRUE(near(cache->getPreviousRelativeLocation(), shift(1, 0, 0)));
  Xform last = shift(7, 1, 0);
  EXPECT_NE(kid->setBaseLocation(last), KelBasicEntity::RequestRejected);
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), shift(6, 1, 0)));
}

TEST_F(SpatialScene, CopyTakesTheLocationButNoRelations) {
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  kid->setFloating(true);
  NodeHandle copy = TestNode::clone(kid, KelCopyObject);
  // The copy has no parent to work its place out from, so its stored base location must already be
  // the world place of its source, (1, 0, 0) plus (1, 0, 0).
  EXPECT_TRUE(near(copy->getBaseProfile().getXform(), shift(2, 0, 0)));
  EXPECT_FALSE(copy->hasSpatialParent());
  EXPECT_TRUE(copy->isFloating());
  EXPECT_FALSE(copy->getBaseLocationCache() == kid->getBaseLocationCache());
  TestNode::destroy(copy);
}

// A copy holds its source's locations without its relations: placed under a parent it keeps the
// relative location it was copied with, and a child placed under it reads the copy's place, also
// when the copy was marked for propagation before its first child.
TEST_F(SpatialScene, ACopyAndTheChildrenOfACopyFindTheirPlaces) {
  NodeHandle parent = node(L"Parent", shift(1, 0, 0));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  NodeHandle other = node(L"Other", shift(0, 5, 0));
  NodeHandle copy = TestNode::clone(kid, KelCopyObject);
  world->addEntity(copy);
  other->addSpatialChild(copy);
  other->notifySubscribers();
  // The copy stood at (2, 0, 0) as a root but joins with its relative location (1, 0, 0), so under
  // Other it goes to (1, 5, 0) instead of keeping its place.
  EXPECT_TRUE(near(copy->getBaseLocation(), shift(1, 5, 0)));

  NodeHandle carrier = TestNode::clone(other, KelCopyObject);
  world->addEntity(carrier);
  carrier->setPropagateLocation(true);
  NodeHandle leaf = node(L"Leaf", shift(1, 0, 0));
  carrier->addSpatialChild(leaf);
  carrier->notifySubscribers();
  EXPECT_TRUE(near(leaf->getBaseLocation(), shift(1, 5, 0)));
}

// The lazy mode's child reads its parent's data cache, made when the first child came and
// holding where the parent already was; the eager mode hands no cache down.
TEST_F(SpatialScene, TheFirstChildOfALazyModeParentGetsTheParentsCache) {
  NodeHandle parent = node(L"Parent", shift(0, 0, 3));
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  if (!lazyMode()) {
    EXPECT_TRUE(kid->getSpatialParentCache().isNull());
    return;
  }
  KelSharedHandle<KelBasicDataCache> cache = parent->getBaseLocationCache();
  // The kid must hold the very cache the parent hands out, not one with equal contents, or later
  // moves of the parent would not reach it.
  EXPECT_TRUE(kid->getSpatialParentCache() == cache);
  EXPECT_TRUE(near(cache->getCachedBaseLocation(), shift(0, 0, 3)));
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(1, 0, 3)));
}

// A tree of entities no one listens to: in the lazy mode its inner entities are marked, not
// visited, and every read works its location out. Moves at several depths, each read back in an
// order of its own (leaves before their ancestors, then the other way), must give the products
// of the relative locations every time.
TEST_F(SpatialScene, MovesAtSeveralDepthsAreReadBackInAnyOrder) {
  NodeHandle root = node(L"Root", shift(1, 0, 0));
  NodeHandle a = child(root, L"A", rotZ(M_PI / 2, 1, 0, 0));
  NodeHandle b = child(a, L"B", shift(0, 2, 0));
  NodeHandle c = child(b, L"C", rotZ(M_PI / 3, 0, 0, 1));
  NodeHandle leaf = child(c, L"Leaf", shift(3, 0, 0));
  NodeHandle side = child(a, L"Side", shift(0, 0, 4));
  const std::vector<NodeHandle> chain = {root, a, b, c, leaf};
  // The expected places are built only from the relative locations, read after each move, because
  // moving an inner node changes its own relative location. Side branches off at A and is not on
  // the chain, so it has a product of its own.
  const auto expected = [&](const NodeHandle& entity) {
    if (entity == side) {
      return root->getRelativeLocation() * a->getRelativeLocation() * side->getRelativeLocation();
    }
    Xform X_WE;
    for (const NodeHandle& step : chain) {
      X_WE = X_WE * step->getRelativeLocation();
      if (step == entity) break;
    }
    return X_WE;
  };
  const struct {
    const NodeHandle* moved;
    Xform to;
  } moves[] = {{&root, rotZ(0.5, 0, 1, 0)}, {&b, shift(4, 4, 0)},    {&root, shift(0, 0, 2)},
               {&c, rotZ(-1, 1, 1, 1)},     {&a, rotZ(2, -1, 0, 0)}, {&root, rotZ(1, 2, 2, 2)}};
  bool leavesFirst = true;
  for (const auto& move : moves) {
    EXPECT_NE((*move.moved)->setBaseLocation(move.to), KelBasicEntity::RequestRejected);
    // The chain is listed from the root down, so each transaction ends after those of its
    // ancestors. Side needs none, as it is never moved itself.
    for (const NodeHandle& entity : chain) entity->notifySubscribers();
    EXPECT_TRUE(near((*move.moved)->getBaseLocation(), move.to));
    std::vector<NodeHandle> order = {leaf, side, c, b, a};
    if (!leavesFirst) order.assign(order.rbegin(), order.rend());
    leavesFirst = !leavesFirst;
    for (const NodeHandle& entity : order) {
      EXPECT_TRUE(near(entity->getBaseLocation(), expected(entity), 1e-12))
          << "moved " << (move.moved - &root) << ", reading " << entity->getEntityName().c_str();
    }
  }
}

// A subscriber may come to an entity that was marked rather than visited: from then on its
// ancestors' moves reach it, announced, and its stored location is kept current.
TEST_F(SpatialScene, ASubscriberAddedBelowMarkedEntitiesHearsTheirAncestorsMove) {
  NodeHandle root = node(L"Root");
  NodeHandle a = child(root, L"A", shift(1, 0, 0));
  NodeHandle b = child(a, L"B", shift(1, 0, 0));
  // The extra leaf makes B an inner entity. A lazy leaf is not visited even when someone listens
  // to it, so without this child the recorder would hear nothing in that mode.
  child(b, L"Leaf", shift(1, 0, 0));
  EXPECT_NE(root->setBaseLocation(shift(0, 5, 0)), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  BitRecorder bBits;
  bBits.watch(b);
  EXPECT_NE(root->setBaseLocation(shift(0, 0, 7)), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  EXPECT_TRUE(bBits.saw(KelBasicEntity3D::BaseLocationChanged));
  // The profile is checked instead of getBaseLocation because it shows what is stored; a read
  // could work the place out and hide a store that was never made.
  EXPECT_TRUE(near(b->getBaseProfile().getXform(), shift(2, 0, 7)));
  EXPECT_TRUE(near(a->getBaseLocation(), shift(1, 0, 7)));
}

// A data cache asked for late holds where its entity is now and where it was before the run of
// moves that its marks stood for, as if every move had been pushed down; from then on it follows.
TEST_F(SpatialScene, ADataCacheMadeAfterMovesHoldsTheLocationFromBeforeTheRun) {
  NodeHandle root = node(L"Root", shift(1, 0, 0));
  NodeHandle middle = child(root, L"Middle", shift(0, 1, 0));
  NodeHandle leaf = child(middle, L"Leaf", shift(0, 0, 1));  // starts a run on the middle
  EXPECT_NE(root->setBaseLocation(shift(2, 0, 0)), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  EXPECT_TRUE(near(leaf->getBaseLocation(), shift(2, 1, 1)));
  EXPECT_TRUE(near(middle->getBaseLocation(), shift(2, 1, 0)));
  EXPECT_NE(root->setBaseLocation(shift(3, 0, 0)), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  KelSharedHandle<KelBasicDataCache> cache = middle->getBaseLocationCache();
  EXPECT_TRUE(near(cache->getCachedBaseLocation(), shift(3, 1, 0)));
  // The reads between the two moves did not end the run: the previous location is (1, 1, 0), from
  // before the first move, and not the (2, 1, 0) that was read in the middle.
  EXPECT_TRUE(near(cache->getPreviousBaseLocation(), shift(1, 1, 0)));
  EXPECT_NE(root->setBaseLocation(shift(4, 0, 0)), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  EXPECT_TRUE(near(cache->getCachedBaseLocation(), shift(4, 1, 0)));
  EXPECT_TRUE(near(leaf->getBaseLocation(), shift(4, 1, 1)));
}

// A copy starts where its source is, also when the source's stored location waits for a read.
TEST_F(SpatialScene, ACopyStartsWhereItsSourceIsNow) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  EXPECT_NE(parent->setBaseLocation(shift(0, 3, 0)), KelBasicEntity::RequestRejected);
  parent->notifySubscribers();
  NodeHandle copy = TestNode::clone(kid, KelCopyObject);
  // Looking at the profile checks what the copy was given: the source's current place (1, 3, 0),
  // not the (1, 0, 0) the source may still have stored.
  EXPECT_TRUE(near(copy->getBaseProfile().getXform(), shift(1, 3, 0)));
  TestNode::destroy(copy);
}

// Each level placed against its parent's location, as a host builds a mechanism: the relative
// locations stay rotations and the base locations their products, however deep.
TEST_F(SpatialScene, AChainPlacedAgainstEachParentStaysConsistent) {
  std::vector<NodeHandle> chain = {node(L"Root")};
  for (int depth = 1; depth <= 40; ++depth) {
    NodeHandle next = node(L"N");
    chain.back()->addSpatialChild(next);
    // The location is given against the parent just joined, so it becomes the relative location as
    // it stands: 0.1 radians and one unit along the parent's x at every level, 4 radians in total
    // at depth 40.
    EXPECT_NE(next->setBaseLocation(rotZ(0.1, 1, 0, 0), chain.back()),
              KelBasicEntity::RequestRejected);
    // The parent's transaction ends before the new node's, and both end before the next level is
    // added, so each placement is taken against a parent location that is up to date.
    chain.back()->notifySubscribers();
    next->notifySubscribers();
    chain.push_back(next);
  }
  Xform X_WE;
  for (const NodeHandle& entity : chain) {
    X_WE = X_WE * entity->getRelativeLocation();
    EXPECT_TRUE(near(entity->getBaseLocation(), X_WE, 1e-9))
        << "depth " << entity->getSpatialAncestorsCount();
  }
}

TEST_F(SpatialScene, ADeepChainPropagates) {
  NodeHandle root = node(L"Root");
  NodeHandle last = root;
  for (int depth = 1; depth <= 1000; ++depth) last = child(last, L"N", shift(1, 0, 0));
  Xform moved = shift(0, 0, 1);
  EXPECT_NE(root->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  root->notifySubscribers();
  // Each of the thousand links adds 1 in x and the root's move adds 1 in z. Only the root's
  // transaction ends, so the move has to cross the whole depth from there.
  EXPECT_TRUE(near(last->getBaseLocation(), shift(1000, 0, 1), 1e-6));
  EXPECT_EQ(last->getSpatialAncestorsCount(), 1000u);
}

}  // namespace

namespace {

// Random edits of a small forest; after every edit's transactions have ended, every relation is
// listed on both sides, every chain of ancestors matches the parents, and every base location
// is its parent's base location times its relative location.
class RandomForest : public SpatialScene {
 protected:
  void runEdits(unsigned seed);
  // The asserts in here return from this function only, so the caller has to ask for fatal
  // failures after each call.
  void checkInvariants(const std::vector<NodeHandle>& nodes) {
    for (const NodeHandle& n : nodes) {
      KelSharedHandle<KelBasicEntity3D> parent = n->getSpatialParent();
      KelSharedVector<KelBasicEntity3D> ancestors;
      n->getSpatialAncestors(ancestors);
      std::vector<const KelDynamicObject*> chain;
      // The chain is rebuilt by climbing the parent links and inserting at the front, which gives
      // the same top-first order as the ancestors list. Equal sizes are asserted first because the
      // loop below indexes both.
      for (auto p = parent; p; p = p->getSpatialParent()) chain.insert(chain.begin(), p.identity());
      ASSERT_EQ(ancestors.size(), chain.size());
      for (std::size_t i = 0; i < chain.size(); ++i) ASSERT_EQ(ancestors[i].identity(), chain[i]);
      if (!parent) continue;
      KelSharedVector<KelBasicEntity3D> siblings;
      parent->getSpatialChildren(siblings);
      // A count of 0 would mean a link known only to the child, a count of 2 a child entered
      // twice.
      ASSERT_EQ(std::count(siblings.begin(), siblings.end(), n), 1);
      ASSERT_TRUE(
          near(n->getBaseLocation(), parent->getBaseLocation() * n->getRelativeLocation(), 1e-6));
    }
  }
};

TEST_F(RandomForest, RelationsAndLocationsStayConsistentUnderRandomEdits) {
  for (unsigned seed : {12345u, 777u, 4242u}) {
    SCOPED_TRACE(seed);
    runEdits(seed);
    // A fatal failure inside runEdits only returns from that function; without this check the next
    // seed would run on after it.
    if (HasFatalFailure()) return;
  }
}

void RandomForest::runEdits(unsigned seed) {
  std::vector<NodeHandle> nodes;
  for (int i = 0; i < 10; ++i) nodes.push_back(node(L"N" + std::to_wstring(i), shift(i, 0, 0)));
  // A small linear congruential generator whose state lives in the captured seed and wraps around
  // as unsigned arithmetic does. The result comes from the upper half because the low bits of such
  // a generator repeat after short periods. With seed 12345 the state becomes 3554416254, its
  // upper half is 54236, and a bound of 10 gives 6.
  auto next = [&seed](unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int step = 0; step < 1500; ++step) {
    // These are references to the slots, so a node reborn below lands in the vector itself. Both
    // draws may hit the same slot, and adding a node to itself is then one of the refusals caught
    // below.
    NodeHandle& a = nodes[next(nodes.size())];
    NodeHandle& b = nodes[next(nodes.size())];
    try {
      switch (next(7)) {
        case 0:
        case 1:
          a->addSpatialChild(b);
          break;
        case 2:
          // Removing a node that is not a child throws KelENotFound, which the handlers below do
          // not catch, so the relation is asked for first.
          if (a->hasSpatialChild(b)) a->removeSpatialChild(b);
          break;
        case 3:
          b->setAlternateSpatialParent(next(2) ? KelSharedHandle<KelBasicEntity3D>(a) : nullptr);
          break;
        case 4: {
          // The angle runs from 0 to 5.9 radians in steps of 0.1 and each coordinate from 0 to 4.
          // The node may be under a parent, so this also rewrites relative locations in the middle
          // of the tree.
          Xform moved = rotZ(0.1 * next(60), next(5), next(5), next(5));
          EXPECT_NE(a->setBaseLocation(moved), KelBasicEntity::RequestRejected);
          break;
        }
        case 5:
          a->setFloating(next(2) == 0);
          break;
        case 6:
          // One draw in seven comes here and one in ten of those destroys, which makes about 21
          // destructions in 1500 steps. The slot is filled again at once, so the checks and the
          // later edits only meet live nodes.
          if (next(10) == 0) {
            TestNode::destroy(a);
            a = node(L"Reborn");
          }
          break;
      }
    } catch (const KelEInvalidRelation&) {
    } catch (const KelEAlreadyRegistered&) {
    }
    // End every transaction, roots first, so that the whole forest is up to date.
    for (const NodeHandle& n : nodes) {
      if (!n->hasSpatialParent()) n->notifySubscribers();
    }
    // The first pass ended the transactions of the nodes without a parent, which push their moves
    // down. This one reaches the nodes below them, which may have changes of their own pending.
    for (const NodeHandle& n : nodes) n->notifySubscribers();
    checkInvariants(nodes);
    // Stops at the first step that breaks a rule and names it, since the later steps would only
    // build on the broken forest.
    if (HasFatalFailure()) FAIL() << "after step " << step;
  }
  // Destroying every node also drops the alternate parents, which could otherwise leave nodes
  // holding each other alive after the run.
  for (NodeHandle& n : nodes) TestNode::destroy(n);
}

}  // namespace
