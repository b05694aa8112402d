// Bodies: properties and copies, assembly members, features, adding and attaching bodies,
// detaching them, the inner body and connection, orphaning, and the refusals that must leave
// every object as it was.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "KelSystem/KelException.h"
#include "body_fixture.h"

namespace {

using Profile = KelBasicProfile3D<double>;
using EntityHandle = KelSharedHandle<KelBasicEntity>;

// Where a body stands in both trees, for checking that a refused operation changed nothing.
struct Place {
  // home is the alternate spatial parent, recorded beside the current one because a refused
  // operation could keep the parent and still lose the body's way back.
  Entity3DHandle parent, home;
  ConnectionHandle connection;
  EntityHandle logicalParent;
  Xform base;
  bool operator==(const Place& other) const {
    // The locations are compared exactly, without the tolerance of near, so a refused operation
    // may not even move the body away and back with a rounding difference. The tie holds
    // references, so comparing copies no handles.
    return std::tie(parent, home, connection, logicalParent) ==
               std::tie(other.parent, other.home, other.connection, other.logicalParent) &&
           base == other.base;
  }
};
// The body must not be an empty handle, since it is dereferenced at once. The result holds its own
// copies, so a Place taken before an operation can be compared with one taken after it.
Place placeOf(const BodyHandle& body) {
  return Place{body->getSpatialParent(), body->getAlternateSpatialParent(),
               body->getInnerConnection(), body->getLogicalParent(), body->getBaseLocation()};
}

// A frame that can carry other 3D entities, the way a host's own classes open the spatial tree.
class Carrier : public KelBasicFrame3D {
 public:
  using KelBasicEntity3D::addSpatialChild;
};

// A body whose profile operations a test may call.
class ProfiledBody : public KelBasicBody3D {
 public:
  using KelBasicBody3D::getRelativeProfile;
  using KelBasicBody3D::setRelativeProfile;
};

// A conveyor and a gripper on the floor, and a part added to the conveyor.
class PickScene : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    // The base SetUp has to run first because these bodies are placed on its floor, and the
    // conveyor has to exist before the part that is placed on it.
    conveyor = placed(L"Conveyor", at(0, 2, 0));
    gripper = placed(L"Gripper", at(3, 0, 1));
    part = placed(L"Part", at(3, -2, 0), conveyor);
  }
  BodyHandle conveyor, gripper, part;
};

TEST(BodyClassTest, RecordTitleAndDefaults) {
  // The identifier is spelled out here so that changing the class record breaks this test instead
  // of passing unnoticed.
  EXPECT_EQ(KelBasicBody3D::ClassID(), KelUUID("8b77a445-5b1d-11d2-9942-00207814a88a"));
  EXPECT_FALSE(KelBasicBody3D::ClassInfo().isAbstract());
  EXPECT_TRUE(KelBasicBody3D::ClassInfo().isDerivedFrom(KelBasicEntity3D::ClassInfo()));
  // This test runs without the scene fixture, so nothing tears the body down for it and it has to
  // destroy the body itself at the end.
  BodyHandle body = KelBasicBody3D::create();
  EXPECT_EQ(body->getEntityName(), L"New Body");
  EXPECT_EQ(body->getEntityTypeName().scribe(), L"Body");
  EXPECT_FALSE(body->hasInnerConnection());
  EXPECT_FALSE(body->isAttached());
  EXPECT_EQ(body->isKinematic(), 0);
  EXPECT_EQ(body->IsFixed(), 0);
  EXPECT_EQ(body->getResourceType(), 0);
  KelBasicBody3D::destroy(body);
}

TEST(BodyClassTest, ABodyWithoutAnInnerConnectionCannotMove) {
  // The subclass is needed because the profile calls are made on the object directly, and its
  // using declarations are what make them callable from a test.
  KelSharedHandle<ProfiledBody> body(new ProfiledBody());
  Xform target = at(1, 2, 3);
  EXPECT_EQ(body->setBaseLocation(target), KelBasicEntity::RequestRejected);
  EXPECT_EQ(body->getBaseLocation(), Xform());
  EXPECT_EQ(body->getRelativeLocation(), Xform());
  MoxMathTransformation position;
  position.translation.x = 4;
  // SetPosition returns 0 here although the body stays where it was, so its result does not tell a
  // caller whether the move took place. setBaseLocation does tell, by answering RequestRejected.
  EXPECT_EQ(body->SetPosition(position), 0);
  EXPECT_EQ(body->getBaseLocation(), Xform());
  Profile profile(at(1, 0, 0));
  EXPECT_EQ(body->setRelativeProfile(profile), KelBasicEntity::RequestRejected);
  EXPECT_EQ(body->getRelativeProfile(), Profile());
  // A rejected move must also leave no event pending, or listeners would be told of a change that
  // did not happen.
  EXPECT_TRUE(body->getPendingEvents().none());
  KelDestroyObject(body);
}

TEST(BodyClassTest, KinematicStateChangesOnlyAlongItsRule) {
  struct Case {
    int from, request, result;
  };
  // The rule depends on the current state as well as the request. A request for 4 is taken from 2
  // but ignored from 3, which stays 3, and a request for 0 is taken from 3 but ignored from 1 and
  // from 4.
  const Case cases[] = {{0, 5, 5}, {3, 0, 0}, {3, 4, 3}, {2, 4, 4},
                        {2, 1, 2}, {1, 0, 1}, {4, 0, 4}, {4, 2, 4}};
  for (const Case& c : cases) {
    // A new body is needed for each case, because a body in state 1 or 4 does not go back to 0
    // here and would spoil the cases after it. The first call below relies on a new body being in
    // state 0 and accepting the starting state.
    BodyHandle body = KelBasicBody3D::create();
    body->setKinematic(c.from);
    body->setKinematic(c.request);
    EXPECT_EQ(body->isKinematic(), c.result) << c.from << " -> " << c.request;
    KelBasicBody3D::destroy(body);
  }
}

TEST_F(BodyScene, ResultCodeAccessorsAndToString) {
  BodyHandle robot = body(L"Robot");
  world->addEntity(robot);
  EntityHandle g1 = keep(KelBasicEntity::create(L"G1"));
  EntityHandle g2 = keep(KelBasicEntity::create(L"G2"));
  world->addEntity(g1);
  world->addEntity(g2);
  // The angle brackets list the geometries and the round ones the linked joints, both as entity
  // paths. The checks below fill them in turn: two geometries give </G1,/G2>, then one joint gives
  // (/G1).
  EXPECT_EQ(robot->ToString(), L"/Robot<> : ()");
  const long failure = 0x80004005L;
  // An empty handle is answered with the failure code, not an exception, and is not counted: after
  // this call and the two that succeed, the geometry count is 2.
  EXPECT_EQ(robot->AddGeometry(EntityHandle()), failure);
  EXPECT_EQ(robot->AddGeometry(g1), 0);
  EXPECT_EQ(robot->AddGeometry(g2), 0);
  EXPECT_EQ(robot->LinkToJoint(EntityHandle()), failure);
  EXPECT_EQ(robot->GetGeometryCount(), 2);
  EXPECT_EQ(robot->ToString(), L"/Robot</G1,/G2> : ()");
  EXPECT_EQ(robot->LinkToJoint(g1), 0);
  EXPECT_EQ(robot->ToString(), L"/Robot</G1,/G2> : (/G1)");

  // out starts as g2 so that a refused index can be seen to leave it alone. Valid indexes run from
  // 0 to the count less one: with two geometries -1 and 2 are refused, and with one joint so is 1.
  EntityHandle out = g2;
  EXPECT_EQ(robot->GetGeometry(-1, out), failure);
  EXPECT_EQ(robot->GetGeometry(2, out), failure);
  EXPECT_EQ(robot->GetLinkedJoint(1, out), failure);
  EXPECT_EQ(out, g2);
  EXPECT_EQ(robot->GetGeometry(0, out), 0);
  EXPECT_EQ(out, g1);

  // This getter differs from the indexed ones: when no sensor is set it reports failure and also
  // empties the handle it was given, so a caller cannot count on keeping the old value.
  EXPECT_EQ(robot->GetDisplacementSensor(out), failure);
  EXPECT_TRUE(out.isNull());
  EXPECT_EQ(robot->SetDisplacementSensor(EntityHandle()), failure);
  EXPECT_EQ(robot->SetDisplacementSensor(g2), 0);
  EXPECT_EQ(robot->GetDisplacementSensor(out), 0);
  EXPECT_EQ(out, g2);

  // The loader is handled here as a plain address that must come back equal, so the address of a
  // local will do and nothing in the test reads through it.
  int marker = 0;
  void* loader = nullptr;
  EXPECT_EQ(robot->SetLoader(&marker), 0);
  EXPECT_EQ(robot->GetLoader(loader), 0);
  EXPECT_EQ(loader, &marker);
  double mass = 0;
  EXPECT_EQ(robot->SetMass(12.5), 0);
  EXPECT_EQ(robot->GetMass(mass), 0);
  EXPECT_EQ(mass, 12.5);
  MoxMathPoint cog{1, 2, 3}, cogOut;
  EXPECT_EQ(robot->SetCenterOfGravity(cog), 0);
  EXPECT_EQ(robot->GetCenterOfGravity(cogOut), 0);
  EXPECT_EQ(cogOut, cog);
  EXPECT_EQ(robot->Serialize(nullptr), failure);
  EXPECT_EQ(robot->Deserialize(&marker), 0);
}

TEST_F(BodyScene, CopiesTakeTheFlagsAndModesOneAndTwoPlaceTheCopiedFeatures) {
  BodyHandle arm = placed(L"Arm", at(1, 0, 0));
  arm->setGeometric();
  arm->setKinematic(3);
  // One of the two built-with flags is set and the other left alone, so the copy has to show 1 for
  // the first and 0 for the second, which a copy that mixed them up would fail.
  arm->setBuiltWithAttachments();
  arm->setResourceType(7);
  arm->Fix();
  // The arm serves as its own geometry just to make the list non-empty. Without an entry, the
  // count of 0 on the copy below would prove nothing.
  arm->AddGeometry(arm);
  frame(arm, L"Flange", at(0, 0, 1));
  KelSharedHandle<KelBasicPath3D> path = keep(KelBasicPath3D::create(L"Seam"));
  arm->addPath(path);
  path->createPoints(2, L"P", 1);

  // KelCopyObject carries over the flags, the kinematic state and the resource type, but no
  // geometry, connection or logical children. The copy therefore stands in neither the original's
  // assembly nor its spatial place.
  BodyHandle alone = keep(KelBasicBody3D::clone(arm, KelCopyObject));
  EXPECT_EQ(alone->getEntityName(), L"Copy of Arm");
  EXPECT_EQ(alone->isGeometric(), 1);
  EXPECT_EQ(alone->isKinematic(), 3);
  EXPECT_EQ(alone->isBuiltWithAttachments(), 1);
  EXPECT_EQ(alone->isBuiltWithAllChildren(), 0);
  EXPECT_EQ(alone->getResourceType(), 7);
  EXPECT_EQ(alone->IsFixed(), 1);
  EXPECT_EQ(alone->GetGeometryCount(), 0);
  EXPECT_FALSE(alone->hasInnerConnection());
  EXPECT_EQ(alone->getLogicalChildrenCount(), 0u);

  // KelCopyMembers brings copies of the features as well. The copied frame keeps its location
  // relative to the body, (0, 0, 1), although the arm itself stands at (1, 0, 0).
  BodyHandle whole = keep(KelBasicBody3D::clone(arm, KelCopyMembers));
  EXPECT_EQ(whole->getFrameCount(), 1u);
  EXPECT_EQ(whole->getPathCount(), 1u);
  KelSharedVector<KelBasicFrame3D> frames;
  whole->getFrames(frames);
  EXPECT_EQ(frames.front()->getEntityName(), L"Copy of Flange");
  EXPECT_EQ(frames.front()->getFrameLocation(), at(0, 0, 1));
}

TEST_F(BodyScene, FeaturesAreLogicalAndSpatialChildrenThatMoveWithTheBody) {
  BodyHandle arm = placed(L"Arm", at(1, 0, 0));
  FrameHandle flange = frame(arm, L"Flange", at(0, 0, 1));
  KelSharedHandle<KelBasicTagPoint3D> tip = keep(KelBasicTagPoint3D::create(L"Tip"));
  Xform tipAt = at(0, 1, 0);
  // The location is set before the point has a body, and after addTagPoint it counts as relative
  // to that body: with the arm at (1, 0, 0), a tip at (0, 1, 0) ends up at (1, 1, 0) in the world.
  EXPECT_NE(tip->setTagPointLocation(tipAt), KelBasicEntity::RequestRejected);
  arm->addTagPoint(tip);
  KelSharedHandle<KelBasicPath3D> seam = keep(KelBasicPath3D::create(L"Seam"));
  arm->addPath(seam);
  EXPECT_TRUE(arm->hasLogicalChild(flange));
  EXPECT_TRUE(arm->hasFrame(flange));
  EXPECT_TRUE(arm->hasPoint(tip));
  EXPECT_TRUE(arm->hasPath(seam));
  EXPECT_FALSE(arm->hasFrame(FrameHandle()));
  EXPECT_EQ(arm->getFrameCount(), 1u);
  EXPECT_EQ(arm->getTagPointCount(), 1u);
  EXPECT_EQ(arm->getPathCount(), 1u);
  EXPECT_EQ(arm->getOuterBodyCount(), 0u);
  KelSharedList<KelBasicTagPoint3D> points;
  arm->getTagPoints(points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points.front(), tip);
  EXPECT_TRUE(near(tip->getBaseLocation(), at(1, 1, 0)));

  // After this move the expected places are the arm's new one plus the unchanged relative ones:
  // the flange at (5, 0, 0) + (0, 0, 1) and the tip at (5, 0, 0) + (0, 1, 0).
  Xform moved = at(5, 0, 0);
  EXPECT_NE(arm->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_TRUE(near(flange->getBaseLocation(), at(5, 0, 1)));
  EXPECT_TRUE(near(tip->getBaseLocation(), at(5, 1, 0)));

  // Removing a feature cuts its links in both trees but leaves it alive for use elsewhere, while
  // destroying one, as done to the tip below, orphans it.
  arm->removeFrame(flange);
  EXPECT_FALSE(flange->hasSpatialParent());
  EXPECT_FALSE(flange->hasLogicalParent());
  arm->destroyPoint(tip);
  EXPECT_TRUE(tip->isOrphaned());
  // The frame's path in the message is just "/" because the earlier removal left it without a
  // parent. A second removal is an error, not a silent repeat.
  EXPECT_EQ(refusal<KelENotFound>([&] { arm->removeFrame(flange); }),
            "Frame \"/\" is not a spatial child of Body \"/Floor/Arm\"");
  EXPECT_THROW(arm->destroyFrame(flange), KelENotFound);
}

TEST_F(BodyScene, ARefusedFeatureLeavesBothTreesAsTheyWere) {
  BodyHandle arm = placed(L"Arm", Xform());
  EXPECT_THROW(arm->addFrame(FrameHandle()), KelEInvalidRelation);
  FrameHandle owned = keep(KelBasicFrame3D::create(L"Owned"));
  // The world becomes the frame's logical parent, which makes the logical half of addFrame
  // impossible. The spatial half must then not remain on its own, or the frame would move with a
  // body that does not own it.
  world->addEntity(owned);
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { arm->addFrame(owned); }),
            "Frame \"/Owned\" has already been assigned a logical parent");
  EXPECT_FALSE(owned->hasSpatialParent());
  EXPECT_EQ(arm->getFrameCount(), 0u);

  BodyHandle other = placed(L"Other", Xform());
  FrameHandle elsewhere = frame(other, L"Elsewhere", Xform());
  // Asking the wrong body to remove a frame must not take the frame away from the body that really
  // has it.
  EXPECT_THROW(arm->removeFrame(elsewhere), KelENotFound);
  EXPECT_TRUE(other->hasFrame(elsewhere));
}

TEST_F(BodyScene, RemovingOrDestroyingAllFeaturesOfAKindPostsItsBit) {
  struct Case {
    void (KelBasicBody3D::*operation)();
    unsigned bit;
    bool orphans;
  };
  // The bits do not follow the names throughout: destroyPaths and destroyPoints post
  // FeaturesRemoved, whereas removePaths and removeTagPoints post bits of their own. Listeners
  // that watch for removed paths alone are not told of destroyed ones.
  const Case cases[] = {
      {&KelBasicBody3D::removeFrames, KelBasicBody3D::FeaturesRemoved, false},
      {&KelBasicBody3D::removePaths, KelBasicBody3D::PathsRemoved, false},
      {&KelBasicBody3D::removeTagPoints, KelBasicBody3D::TagPointsRemoved, false},
      {&KelBasicBody3D::destroyFrames, KelBasicBody3D::FeaturesRemoved, true},
      {&KelBasicBody3D::destroyPaths, KelBasicBody3D::FeaturesRemoved, true},
      {&KelBasicBody3D::destroyPoints, KelBasicBody3D::FeaturesRemoved, true},
  };
  for (const Case& c : cases) {
    BodyHandle arm = placed(L"Arm", Xform());
    FrameHandle flange = frame(arm, L"Flange", Xform());
    KelSharedHandle<KelBasicPath3D> seam = keep(KelBasicPath3D::create(L"Seam"));
    arm->addPath(seam);
    KelSharedHandle<KelBasicTagPoint3D> tip = keep(KelBasicTagPoint3D::create(L"Tip"));
    arm->addTagPoint(tip);
    // The events from building the arm are dealt with first, so that the bits read afterwards
    // belong to the operation under test.
    settle();
    ((*arm).*c.operation)();
    KelEventSet expected;
    expected.set(c.bit);
    // The mask drops events outside these three kinds. Comparing the rest for equality shows that
    // the expected bit was posted and that the other two were not.
    const KelEventSet bodyBits =
        arm->getPendingEvents() &
        KelEventMask({KelBasicBody3D::FeaturesRemoved, KelBasicBody3D::TagPointsRemoved,
                      KelBasicBody3D::PathsRemoved});
    EXPECT_EQ(bodyBits, expected) << c.bit;
    // A feature is counted once in the spatial and once in the logical tree. Three features make 6
    // entries, and losing one kind leaves 2 features, so 4.
    EXPECT_EQ(arm->getSpatialChildrenCount() + arm->getLogicalChildrenCount(), 4u);
    const bool anyOrphaned = flange->isOrphaned() || seam->isOrphaned() || tip->isOrphaned();
    EXPECT_EQ(anyOrphaned, c.orphans);
    arm->removeAll();
    EXPECT_EQ(arm->getSpatialChildrenCount() + arm->getLogicalChildrenCount(), 0u);
  }
}

TEST_F(BodyScene, AssemblyMembersAreTheBodiesAmongTheLogicalChildren) {
  BodyHandle robot = placed(L"Robot", Xform());
  BodyHandle link = placed(L"Link", at(1, 0, 0), robot);
  BodyHandle tool = placed(L"Tool", at(2, 0, 0), robot);
  frame(robot, L"Base", Xform());
  EXPECT_EQ(robot->getBodyCount(), 2u);
  KelSharedVector<KelBasicBody3D> members;
  robot->getBodies(members);
  // The members come back in the order in which they were added, and the frame that is also a
  // logical child is left out.
  EXPECT_EQ(members, (KelSharedVector<KelBasicBody3D>{link, tool}));
  EXPECT_EQ(robot->getBody(L"Tool"), tool);
  // A name that nobody has gives an empty handle, but a name that belongs to a child of another
  // kind, such as the frame Base, throws. Callers have to be ready for both.
  EXPECT_TRUE(robot->getBody(L"Nothing").isNull());
  EXPECT_THROW(robot->getBody(L"Base"), KelEInvalidCast);
  EXPECT_EQ(link->getParentAssembly(), robot);
  EXPECT_TRUE(floor->getParentAssembly().isNull());
  EXPECT_EQ(KelBasicBody3D::KelGetRootAssembly(world), floor);
  EXPECT_TRUE(KelBasicBody3D::KelGetRootAssembly(KelSharedHandle<KelBasicWorld>()).isNull());

  // Taking a body out of the assembly ends the logical relation alone, so the robot still holds
  // the link spatially. Removing the link again, by handle, is accepted although it is no longer a
  // member.
  robot->removeBody(L"Link");
  EXPECT_FALSE(link->hasLogicalParent());
  EXPECT_TRUE(robot->hasOuterBody(link));
  robot->removeBody(link);
  robot->destroyBody(L"Tool");
  EXPECT_TRUE(tool->isOrphaned());
  EXPECT_EQ(robot->getBodyCount(), 0u);
}

TEST_F(BodyScene, EachWayOfJoiningPlacesTheBodyWhereItSays) {
  BodyHandle table = placed(L"Table", at(2, 0, 1, 0.5));
  FrameHandle slot = frame(table, L"Slot", at(0.5, 0, 0));
  const Xform r = at(0, 1, 0, 0.25);
  struct Case {
    const char* name;
    std::function<void(const BodyHandle&)> join;
    Xform expected;
  };
  // Every part starts from this place, which differs from the three places computed from the
  // table, so a join that failed to move its body could not pass as one that did.
  const Xform start = at(7, 7, 0);
  const Case cases[] = {
      {"addBody keeps the world place", [&](const BodyHandle& b) { table->addBody(b); }, start},
      {"attachBody takes the table's place", [&](const BodyHandle& b) { table->attachBody(b); },
       table->getBaseLocation()},
      {"attachBody at r", [&](const BodyHandle& b) { table->attachBody(b, r); },
       table->getBaseLocation() * r},
      {"attachBody at a frame", [&](const BodyHandle& b) { table->attachBody(b, slot); },
       slot->getBaseLocation()},
  };
  // The expected places were worked out once, before the loop. That holds because the table is the
  // inner body in each join and stays where it is.
  for (const Case& c : cases) {
    BodyHandle part = placed(L"Part", start);
    c.join(part);
    settle();
    EXPECT_TRUE(near(part->getBaseLocation(), c.expected)) << c.name;
    EXPECT_EQ(part->getSpatialParent(), table) << c.name;
    EXPECT_TRUE(consistent(part)) << c.name;
    // The connection's name is built from the inner body's name, a hyphen and the outer body's
    // name. Unlike an attachment made between frames, it is not listed among the table's logical
    // children.
    EXPECT_EQ(part->getInnerConnection()->getEntityName(), L"Table-Part") << c.name;
    EXPECT_FALSE(table->hasLogicalChild(part->getInnerConnection())) << c.name;
  }
  BodyHandle part = placed(L"Part", start);
  // The slot belongs to the table, so the floor may not use it as the place for the part, even
  // though the table itself stands on the floor.
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { floor->attachBody(part, slot); }),
            "Frame \"/Floor/Table/Slot\" is not attached to Body \"/Floor\"");
  EXPECT_THROW(floor->attachBody(part, FrameHandle()), KelEInvalidRelation);
}

TEST_F(BodyScene, AddingMakesAnAssemblyMemberAndAttachingDoesNot) {
  BodyHandle table = placed(L"Table", at(2, 0, 0));
  BodyHandle added = placed(L"Added", at(3, 0, 0));
  BodyHandle attached = placed(L"Attached", at(4, 0, 0));
  table->addBody(added);
  table->attachBody(attached);
  // addBody moves the membership from the floor to the table and leaves no home to return to.
  // attachBody keeps the floor as logical parent and remembers it as the original inner body,
  // which is why just the second body counts as attached.
  EXPECT_EQ(added->getLogicalParent(), table);
  EXPECT_FALSE(floor->hasLogicalChild(added));
  EXPECT_EQ(attached->getLogicalParent(), floor);
  EXPECT_FALSE(added->isAttached());
  EXPECT_EQ(attached->getInnerBodyOriginal(), floor);

  // Added again: the same member, not a second one, and no error.
  table->addBody(added);
  EXPECT_EQ(table->getBodyCount(), 1u);
  EXPECT_TRUE(consistent(added));
}

TEST_F(BodyScene, ABodyHeldByAnEntityThatIsNotABodyIsNotAdded) {
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  BodyHandle part = body(L"Part");
  // The carrier is a frame, so the part now has a spatial parent that is not a body, and no
  // connection. Adding it with offsets then returns without an exception and without an effect, so
  // a caller must check the parent to know the outcome.
  carrier->addSpatialChild(part);
  floor->addBody(part, at(1, 0, 0), Xform());
  EXPECT_EQ(part->getSpatialParent(), carrier);
  EXPECT_FALSE(part->hasInnerConnection());
  EXPECT_FALSE(part->hasLogicalParent());
  // Attaching or grabbing it would need it free of the carrier: refused before any change.
  EXPECT_THROW(floor->attachBody(part), KelEInvalidCast);
  EXPECT_THROW(floor->grabBody(part, false), KelEInvalidCast);
  EXPECT_EQ(part->getSpatialParent(), carrier);
}

TEST_F(BodyScene, AddingBetweenFramesPutsTheOuterFrameOnTheInnerOne) {
  BodyHandle table = placed(L"Table", at(2, 0, 1));
  BodyHandle part = body(L"Part");
  // The part is placed by its foot, not by its origin. Its base location has to be the slot's
  // location times the inverse of the foot's relative one, which makes the two frames coincide.
  FrameHandle slot = frame(table, L"Slot", at(0.5, 0, 0, 0.3));
  FrameHandle foot = frame(part, L"Foot", at(0, 0, -0.1));
  table->addBody(part, slot, foot);
  settle();
  EXPECT_TRUE(near(foot->getBaseLocation(), slot->getBaseLocation()));
  EXPECT_TRUE(consistent(part));
  ConnectionHandle joint = part->getInnerConnection();
  EXPECT_EQ(joint->getInnerFrame(), slot);
  // An attachment made between frames becomes a logical child of the inner body next to the part
  // itself, so it has to be cleaned up with the relation.
  EXPECT_TRUE(table->hasLogicalChild(joint));
  EXPECT_TRUE(table->hasLogicalChild(part));

  // Added again between other frames: the same attachment, placed again, still a child once.
  FrameHandle slot2 = frame(table, L"Slot2", at(-0.5, 0, 0));
  // Slot2 lies at (2, 0, 1) + (-0.5, 0, 0) = (1.5, 0, 1). The foot is 0.1 below the part's origin,
  // so the part moves to (1.5, 0, 1.1). Reusing the joint keeps handles to it valid and the count
  // of attachments at 1.
  table->addBody(part, slot2, foot);
  settle();
  EXPECT_EQ(part->getInnerConnection(), joint);
  EXPECT_TRUE(joint->isConnected());
  EXPECT_TRUE(near(foot->getBaseLocation(), slot2->getBaseLocation()));
  EXPECT_EQ(table->getLogicalChildrenCount(KelBasicAttachment3D::ClassInfo()), 1u);
  EXPECT_EQ(table->getBodyCount(), 1u);
}

// Added between frames, then added to another body: the first body keeps no dead attachment.
TEST_F(BodyScene, ABodyMovedOnLeavesNoDisconnectedAttachmentBehind) {
  BodyHandle table = placed(L"Table", at(2, 0, 1));
  BodyHandle cart = placed(L"Cart", at(0, 3, 0));
  BodyHandle part = body(L"Part");
  FrameHandle slot = frame(table, L"Slot", at(0.5, 0, 0));
  FrameHandle foot = frame(part, L"Foot", at(0, 0, -0.1));
  table->addBody(part, slot, foot);
  settle();
  // This handle keeps the old attachment within reach, so the test can see it orphaned after the
  // table has let it go.
  const ConnectionHandle joint = part->getInnerConnection();
  cart->addBody(part);
  settle();
  EXPECT_EQ(part->getSpatialParent(), cart);
  EXPECT_EQ(table->getLogicalChildrenCount(KelBasicAttachment3D::ClassInfo()), 0u);
  EXPECT_FALSE(table->hasLogicalChild(joint));
  EXPECT_TRUE(joint->isOrphaned());
  EXPECT_TRUE(consistent(part));
}

TEST_F(BodyScene, AddingBetweenFramesChecksTheFramesAndTheBodyFirst) {
  BodyHandle table = placed(L"Table", at(2, 0, 1));
  BodyHandle other = placed(L"Other", at(3, 0, 1));
  BodyHandle part = placed(L"Part", at(4, 0, 0), other);
  FrameHandle slot = frame(table, L"Slot", Xform());
  FrameHandle foot = frame(part, L"Foot", Xform());
  FrameHandle otherSlot = frame(other, L"OtherSlot", Xform());
  struct Case {
    FrameHandle inner, outer;
    const char* message;
  };
  // The rows follow the order of the checks: the inner frame, then the outer frame, then the
  // body's membership. The last row has two valid frames and is still refused, because the part
  // belongs to Other and joining by frames does not take it over.
  const Case cases[] = {
      {otherSlot, foot, "The specified inner frame is not attached to Body \"/Floor/Table\""},
      {FrameHandle(), foot, "The specified inner frame is not attached to Body \"/Floor/Table\""},
      {slot, otherSlot, "The specified outer frame is not attached to Body \"/Floor/Other/Part\""},
      {slot, FrameHandle(),
       "The specified outer frame is not attached to Body \"/Floor/Other/Part\""},
      {slot, foot, "Body \"/Floor/Other/Part\" is not a logical child of Body \"/Floor/Table\""},
  };
  const Place before = placeOf(part);
  for (const Case& c : cases) {
    EXPECT_EQ(refusal<KelEInvalidRelation>([&] { table->addBody(part, c.inner, c.outer); }),
              c.message);
    EXPECT_TRUE(placeOf(part) == before);
  }
  // The one child is the slot frame, so no refused call left a half-made attachment or a new
  // member behind.
  EXPECT_EQ(table->getLogicalChildrenCount(), 1u);
}

TEST_F(BodyScene, RefusedJoinsChangeNothing) {
  BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  BodyHandle link = placed(L"Link", at(1, 0, 1), robot);
  BodyHandle tool = placed(L"Tool", at(1, 0, 2), link);
  BodyHandle loose = body(L"Loose");
  struct Case {
    const char* name;
    std::function<void()> join;
    const char* message;
  };
  const char* const same = "The inner and outer bodies cannot be the same entity";
  const char* const cycle =
      "Body \"/Floor/Robot\" cannot be a spatial child of itself or of its descendant Body "
      "\"/Floor/Robot/Link/Tool\"";
  // Adding meets the same checks as attaching, so an ancestor is refused with one message for
  // both. For the empty handle there is no child to name, which is why its message begins with a
  // space.
  const Case cases[] = {
      {"add itself", [&] { link->addBody(link); }, same},
      {"add itself with offsets", [&] { link->addBody(link, Xform(), Xform()); }, same},
      {"attach itself", [&] { link->attachBody(link); }, same},
      {"add an ancestor", [&] { tool->addBody(robot); }, cycle},
      {"attach an ancestor", [&] { tool->attachBody(robot, at(0, 0, 1)); }, cycle},
      {"add an empty handle", [&] { tool->addBody(BodyHandle()); },
       " cannot be a logical child of itself or of its descendant Body "
       "\"/Floor/Robot/Link/Tool\""},
  };
  // The cases share one set of bodies and can do so only because each refusal leaves them as they
  // were. A case that changed something would upset the ones after it.
  for (const Case& c : cases) {
    const Place robotBefore = placeOf(robot), linkBefore = placeOf(link);
    EXPECT_EQ(refusal<KelEInvalidRelation>(c.join), c.message) << c.name;
    EXPECT_TRUE(placeOf(robot) == robotBefore) << c.name;
    EXPECT_TRUE(placeOf(link) == linkBefore) << c.name;
    EXPECT_TRUE(robot->hasLogicalChild(link)) << c.name;
  }
  // A body with another logical parent is refused before it leaves its inner body.
  world->addEntity(loose);
  // loose now hangs spatially on link while its logical parent is the world, which is not a body.
  // addBody would have to take it from both, and the check on the logical parent must come before
  // the spatial link is cut.
  link->attachBody(loose);
  const Place looseBefore = placeOf(loose);
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { tool->addBody(loose); }),
            "Body \"/Loose\" has already been assigned a logical parent");
  EXPECT_TRUE(placeOf(loose) == looseBefore);
  EXPECT_TRUE(consistent(loose));
  // An orphaned body takes no new relation.
  BodyHandle gone = body(L"Gone");
  // destroy gets a second handle, so gone still refers to the orphaned body whatever the call does
  // to its argument.
  BodyHandle doomed = gone;
  KelBasicBody3D::destroy(doomed);
  EXPECT_THROW(robot->attachBody(gone), KelEInvalidRelation);
  EXPECT_THROW(gone->attachBody(loose), KelEInvalidRelation);
  EXPECT_TRUE(placeOf(loose) == looseBefore);
  // Nor a take-back body, itself included: the orphan would hold the handle for good.
  EXPECT_THROW(gone->setNoxAttachBody(gone), KelEInvalidRelation);
  EXPECT_THROW(gone->setNoxAttachBody(loose), KelEInvalidRelation);
  EXPECT_THROW(loose->setNoxAttachBody(gone), KelEInvalidRelation);
  EXPECT_FALSE(gone->getNoxAttachBody());
  EXPECT_FALSE(loose->getNoxAttachBody());
  // Clearing the take-back body is allowed even on an orphan, since an empty handle creates no new
  // relation.
  gone->setNoxAttachBody(BodyHandle());
}

// A body joined to itself is refused before any change by the connection's own check: the same
// message and source name as a connection made between one body twice.
TEST_F(BodyScene, ABodyJoinedToItselfIsRefusedAsItsConnectionRefusesIt) {
  BodyHandle robot = placed(L"Robot", at(1, 0, 0));
  BodyHandle link = placed(L"Link", at(1, 0, 1), robot);
  FrameHandle flange = KelBasicFrame3D::create(L"Flange");
  link->addFrame(flange);
  // Returns the message and the source name of the refusal. If nothing is thrown it records a
  // failure and returns two empty strings, and an exception of another type passes through and
  // fails the test.
  const auto refusalOf = [](const std::function<void()>& join) {
    try {
      join();
    } catch (const KelEInvalidRelation& e) {
      return std::make_pair(std::string(e.what()), std::string(e.getMessage().file()));
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::make_pair(std::string(), std::string());
  };
  KelSharedHandle<KelBasicAttachment3D> joint = KelBasicAttachment3D::create(L"Joint");
  // The expected text comes from a real connection made between one body and itself, so the joins
  // are compared with the check they must share and not with a second copy of its wording.
  const auto expected = refusalOf([&] { joint->connectBodies(link, link, Xform(), Xform()); });
  EXPECT_EQ(expected.second, "KelWDMMD.m/src/KelBasicConnection3D");
  const std::pair<const char*, std::function<void()>> joins[] = {
      {"add", [&] { link->addBody(link); }},
      {"add on frames", [&] { link->addBody(link, flange, flange); }},
      {"attach", [&] { link->attachBody(link); }},
      {"grab", [&] { link->grabBody(link, true); }},
  };
  for (const auto& [name, join] : joins) {
    const Place before = placeOf(link);
    EXPECT_EQ(refusalOf(join), expected) << name;
    EXPECT_TRUE(placeOf(link) == before) << name;
    EXPECT_TRUE(robot->hasLogicalChild(link)) << name;
  }
}

TEST_F(BodyScene, AttachingTwiceKeepsTheFirstHome) {
  BodyHandle conveyor = placed(L"Conveyor", at(0, 2, 0));
  BodyHandle fixture = placed(L"Fixture", at(3, 0, 0));
  BodyHandle press = placed(L"Press", at(6, 0, 0));
  BodyHandle blank = placed(L"Blank", at(0, 0, 0.1), conveyor);
  // The first attach takes the blank from the conveyor and remembers the conveyor as its home. The
  // second must replace the connection without making the fixture the new home.
  fixture->attachBody(blank);
  EXPECT_EQ(blank->getInnerBodyOriginal(), conveyor);
  ConnectionHandle first = blank->getInnerConnection();
  press->attachBody(blank, at(0, 0, 1));
  settle();
  EXPECT_EQ(blank->getSpatialParent(), press);
  EXPECT_EQ(blank->getInnerBodyOriginal(), conveyor);
  EXPECT_FALSE(first->isConnected());
  EXPECT_FALSE(fixture->hasOuterBody(blank));
  // A home is remembered but does not hold the body: the conveyor stops listing the blank as an
  // outer body until a detach brings it back.
  EXPECT_FALSE(conveyor->hasOuterBody(blank));
  EXPECT_TRUE(consistent(blank));

  const Xform there = blank->getBaseLocation();
  // Detaching changes the parent but not the world place. The blank returns to the conveyor's tree
  // while staying where the press held it.
  blank->detachBody();
  settle();
  EXPECT_EQ(blank->getSpatialParent(), conveyor);
  EXPECT_FALSE(blank->isAttached());
  EXPECT_TRUE(near(blank->getBaseLocation(), there));
  EXPECT_TRUE(consistent(blank));
}

TEST_F(BodyScene, DetachingActsOnlyOnAnAttachedBody) {
  BodyHandle table = placed(L"Table", at(2, 0, 0));
  BodyHandle added = placed(L"Added", at(0, 0, 1), table);
  const Place before = placeOf(added);
  // The body was added and not attached, so there is no home to go back to and the call does
  // nothing. It does not throw, and neither does the call on the floor, which has no inner body at
  // all.
  added->detachBody();
  EXPECT_TRUE(placeOf(added) == before);
  floor->detachBody();
  EXPECT_FALSE(floor->hasSpatialParent());
}

TEST_F(BodyScene, AHomeThatIsTheInnerBodyKeepsTheBodyWhenItIsDetached) {
  BodyHandle fixture = placed(L"Fixture", at(2, 0, 0));
  BodyHandle blank = placed(L"Blank", at(0, 0, 1), fixture);
  // The blank is already a member of the fixture, so its home and its new inner body are the same.
  // Detaching must not leave it without a parent in that case, nor move it back to its earlier
  // place.
  fixture->attachBody(blank, at(0, 0, 2));
  ASSERT_EQ(blank->getInnerBodyOriginal(), fixture);
  settle();
  const Xform there = blank->getBaseLocation();
  blank->detachBody();
  settle();
  EXPECT_EQ(blank->getSpatialParent(), fixture);
  EXPECT_TRUE(near(blank->getBaseLocation(), there));
  EXPECT_TRUE(consistent(blank));
}

TEST_F(PickScene, DetachingHandsTheBodyToItsTakeBackBodyOnce) {
  BodyHandle bin = placed(L"Bin", at(5, 0, 0));
  gripper->attachBody(part);
  // A take-back body goes before the home: the detach hands the part to the bin and not to the
  // conveyor, which stays the original inner body for a later detach.
  part->setNoxAttachBody(bin);
  EXPECT_EQ(part->getNoxAttachBody(), bin);
  settle();
  // The recorder starts after settle, so the single set of events expected below can come only
  // from the detach.
  BitRecorder binBits;
  binBits.watch(bin);
  const Xform there = part->getBaseLocation();
  part->detachBody();
  settle();
  EXPECT_EQ(part->getSpatialParent(), bin);
  EXPECT_EQ(part->getInnerBodyOriginal(), conveyor);
  EXPECT_TRUE(near(part->getBaseLocation(), there));
  EXPECT_TRUE(consistent(part));
  EXPECT_FALSE(conveyor->hasOuterBody(part));
  EXPECT_FALSE(gripper->hasOuterBody(part));
  ASSERT_EQ(binBits.received.size(), 1u);
  EXPECT_TRUE(binBits.saw(KelBasicBody3D::BodyAttached));
}

TEST_F(PickScene, ATakeBackBodyThatCannotHoldTheBodyRefusesTheDetach) {
  gripper->attachBody(part);
  // The pin hangs on the part, so handing the part to the pin would close a loop in the spatial
  // tree. The detach has to find this out before it lets go of the gripper, or the part would be
  // left with no inner body.
  BodyHandle pin = placed(L"Pin", at(0, 0, 1), part);
  part->setNoxAttachBody(pin);
  const Place before = placeOf(part);
  EXPECT_THROW(part->detachBody(), KelEInvalidRelation);
  EXPECT_TRUE(placeOf(part) == before);
  EXPECT_TRUE(part->getInnerConnection()->isConnected());
}

TEST_F(PickScene, InnerBodyEventsArePostedOnBothBodies) {
  settle();
  BitRecorder partBits;
  partBits.watch(part);
  // attachBody ends the attached body's transaction itself.
  gripper->attachBody(part);
  EXPECT_TRUE(gripper->isEventPending(KelBasicBody3D::BodyAttached));
  EXPECT_TRUE(conveyor->isEventPending(KelBasicBody3D::OuterBodyDetached));
  // The part's bits are looked up in the recorder, whereas those of the gripper and the conveyor
  // are still pending and can be read directly.
  for (unsigned bit : {KelBasicBody3D::InnerBodyChanged, KelBasicBody3D::InnerConnectionChanged,
                       KelBasicBody3D::InnerBodySet, KelBasicBody3D::InnerBodyCleared}) {
    EXPECT_TRUE(partBits.saw(bit)) << bit;
  }
  settle();
  part->detachBody();
  EXPECT_TRUE(gripper->isEventPending(KelBasicBody3D::OuterBodyDetached));
  // Here the bit is read from the part itself, because detachBody leaves the part's events pending
  // where attachBody had already sent them out.
  EXPECT_TRUE(part->isEventPending(KelBasicBody3D::InnerBodyCleared));
  EXPECT_FALSE(part->getTransientState());
}

TEST_F(BodyScene, SetInnerBodyRefusesABodyHeldWithoutAConnection) {
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  BodyHandle part = body(L"Part");
  world->addEntity(part);
  carrier->addSpatialChild(part);
  KelSharedHandle<KelBasicAttachment3D> joint = keep(KelBasicAttachment3D::create(L"Joint"));
  // The joint is connected on its own first, so it is valid in itself. What setInnerBody refuses
  // is the part's state: a spatial parent with no inner connection that could be replaced.
  joint->connectBodies(floor, part, Xform(), Xform());
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { part->setInnerBody(floor, joint); }),
            "Body \"/Part\" is already connected to another body");
  EXPECT_FALSE(part->hasInnerConnection());
  EXPECT_EQ(part->getSpatialParent(), carrier);
  // An empty body or an empty connection makes the call a silent no-op, and the refusal above does
  // not apply even though the carrier still holds the part.
  part->setInnerBody(BodyHandle(), joint);
  part->setInnerBody(floor, ConnectionHandle());
  EXPECT_FALSE(part->hasInnerConnection());
}

TEST_F(PickScene, AttachmentSearchWalksUpTheSpatialAncestors) {
  BodyHandle pin = placed(L"Pin", at(0, 0, 1), part);
  EXPECT_FALSE(pin->isDirectlyOrIndirectlyAttached());
  EXPECT_TRUE(pin->getDirectlyOrIndirectlyAttached().isNull());
  gripper->attachBody(part);
  EXPECT_TRUE(part->isDirectlyOrIndirectlyAttached());
  EXPECT_TRUE(pin->isDirectlyOrIndirectlyAttached());
  // The search starts at the pin, goes up to the part, which is attached, and answers with the
  // body that the part is attached to. It does not answer with the attached ancestor itself.
  EXPECT_EQ(pin->getDirectlyOrIndirectlyAttached(), gripper);
  EXPECT_EQ(part->getDirectlyOrIndirectlyAttached(), gripper);
  EXPECT_EQ(pin->getInnerBody(), part);
  EXPECT_TRUE(pin->hasInnerBody());
}

TEST_F(PickScene, ReparentingAnAttachedBodyLeavesOneConnectionAndNoneDangling) {
  BodyHandle press = placed(L"Press", at(6, 0, 0));
  // Leaving the conveyor's assembly first means the part has no logical parent when the press adds
  // it later, while the conveyor is still its inner body when the gripper takes it.
  conveyor->removeBody(part);
  gripper->attachBody(part);
  ConnectionHandle held = part->getInnerConnection();
  const Xform there = part->getBaseLocation();
  press->addBody(part);
  settle();
  EXPECT_EQ(part->getSpatialParent(), press);
  // Adding ends the attached state along with the gripper's connection, so no earlier home is left
  // to which a detach could send the part.
  EXPECT_FALSE(part->isAttached());
  EXPECT_FALSE(held->isConnected());
  EXPECT_FALSE(gripper->hasOuterBody(part));
  EXPECT_FALSE(conveyor->hasOuterBody(part));
  EXPECT_TRUE(near(part->getBaseLocation(), there));
  EXPECT_TRUE(consistent(part));
}

TEST_F(BodyScene, OrphaningABodyLetsItsBodiesGoAndNoneKeepsAConnectionToIt) {
  BodyHandle conveyor = placed(L"Conveyor", at(0, 2, 0));
  BodyHandle gripper = placed(L"Gripper", at(3, 0, 1));
  BodyHandle homed = placed(L"Homed", at(3, -2, 0), conveyor);
  BodyHandle free = body(L"Free");
  world->addEntity(free);
  gripper->attachBody(homed);
  gripper->grabBody(free, false);
  // A free body had no inner body before the grab, so it has no home and does not count as
  // attached even though the gripper holds it.
  EXPECT_FALSE(free->isAttached());
  // The gripper moves so that the free body's place is no longer the one it was grabbed at. The
  // last check can then tell staying put from falling back to the old place.
  Xform moved = at(4, 1, 1);
  EXPECT_NE(gripper->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  settle();
  const Xform freeThere = free->getBaseLocation();
  ConnectionHandle inner = gripper->getInnerConnection();
  BodyHandle doomed = gripper;
  KelBasicBody3D::destroy(doomed);
  EXPECT_FALSE(inner->isConnected());
  EXPECT_FALSE(floor->hasOuterBody(gripper));
  // The two held bodies part ways: the one with a home goes back to the conveyor, and the one
  // without ends with no parent and no connection, at the place the gripper had carried it to.
  EXPECT_EQ(homed->getSpatialParent(), conveyor);
  EXPECT_TRUE(consistent(homed));
  EXPECT_FALSE(free->hasSpatialParent());
  EXPECT_FALSE(free->hasInnerConnection());
  EXPECT_TRUE(near(free->getBaseLocation(), freeThere));
}

TEST_F(BodyScene, RemoveAllAndDestroyAllLetTheOuterBodiesGoFirst) {
  for (bool destroy : {false, true}) {
    BodyHandle table = placed(L"Table", at(2, 0, 0));
    BodyHandle added = placed(L"Added", at(0, 0, 1), table);
    BodyHandle framed = body(L"Framed");
    // C++ does not fix the order in which the two frame calls run, which is harmless because
    // neither frame depends on the other. Joining by frames also gives the table an attachment as
    // a logical child, which has to go too.
    table->addBody(framed, frame(table, L"Slot", Xform()), frame(framed, L"Foot", Xform()));
    ConnectionHandle byFrames = framed->getInnerConnection();
    settle();
    if (destroy) {
      table->destroyAll();
    } else {
      table->removeAll();
    }
    EXPECT_EQ(table->getSpatialChildrenCount(), 0u);
    EXPECT_EQ(table->getLogicalChildrenCount(), 0u);
    EXPECT_TRUE(byFrames->isOrphaned());
    for (const BodyHandle& outer : {added, framed}) {
      EXPECT_FALSE(outer->hasInnerConnection());
      EXPECT_FALSE(outer->hasSpatialParent());
      // Letting go is the same in both rounds. What differs is that destroyAll also orphans the
      // bodies, while removeAll leaves them usable.
      EXPECT_EQ(outer->isOrphaned(), destroy);
    }
  }
}

TEST_F(BodyScene, TheSpatialTreeDoesNotGetTooDeepThroughBodies) {
  BodyHandle parent = floor;
  // The loop hangs MaxTreeDepth - 1 bodies under the floor, so the last one has MaxTreeDepth - 1
  // ancestors and there is room for exactly one more level.
  for (std::size_t depth = 1; depth < KelBasicEntity::MaxTreeDepth; ++depth) {
    BodyHandle next = body(L"Link");
    parent->attachBody(next);
    parent = next;
  }
  BodyHandle head = placed(L"Head", at(1, 0, 0));
  placed(L"Tip", at(0, 0, 1), head);
  const Place before = placeOf(head);
  // The head alone would fit, but its tip would then have MaxTreeDepth + 1 ancestors. The check
  // has to count the whole subtree that moves, not just the body being joined.
  EXPECT_THROW(parent->attachBody(head), KelEInvalidRelation);
  EXPECT_THROW(parent->addBody(head), KelEInvalidRelation);
  EXPECT_TRUE(placeOf(head) == before);
  BodyHandle leaf = placed(L"Leaf", at(2, 0, 0));
  parent->attachBody(leaf);
  // A body without children fits on the last level: its ancestors are the floor and the
  // MaxTreeDepth - 1 links, which reaches the limit without passing it.
  EXPECT_EQ(leaf->getSpatialAncestorsCount(), KelBasicEntity::MaxTreeDepth);
}

// A body that can hold another one without a connection, as a host's subclass could.
class OpenBody : public KelBasicBody3D {
 public:
  // The qualified call goes straight to the KelBasicEntity3D version, so the entity becomes a
  // spatial child and no connection is made for it.
  void hold(const Entity3DHandle& entity) { KelBasicEntity3D::addSpatialChild(entity); }
};

TEST_F(BodyScene, AddingBetweenFramesABodyHeldWithoutAConnectionMakesANewAttachment) {
  KelSharedHandle<OpenBody> table(new OpenBody());
  keep(table);
  world->addEntity(table);
  BodyHandle part = body(L"Part");
  // The table is already the part's spatial parent, which looks like an earlier join. Adding
  // between frames must notice that there is no connection to reuse and make one, or the part
  // would stay unplaced.
  table->hold(part);
  ASSERT_FALSE(part->hasInnerConnection());
  FrameHandle slot = frame(table, L"Slot", at(0, 0, 1));
  FrameHandle foot = frame(part, L"Foot", Xform());
  table->addBody(part, slot, foot);
  settle();
  ASSERT_TRUE(part->hasInnerConnection());
  EXPECT_EQ(part->getInnerConnection()->getInnerFrame(), slot);
  EXPECT_TRUE(near(foot->getBaseLocation(), slot->getBaseLocation()));
  EXPECT_TRUE(consistent(part));
}

TEST_F(PickScene, AnOrphanedHomeOrTakeBackBodyIsLeftOut) {
  conveyor->removeBody(part);
  // With the world as logical parent, the part does not depend on the conveyor's assembly when the
  // conveyor is destroyed further down.
  world->addEntity(part);
  gripper->attachBody(part);
  BodyHandle bin = placed(L"Bin", at(5, 0, 0));
  part->setNoxAttachBody(bin);
  BodyHandle doomedBin = bin;
  KelBasicBody3D::destroy(doomedBin);
  BodyHandle doomedHome = conveyor;
  KelBasicBody3D::destroy(doomedHome);
  // The part still holds its home after the home was orphaned, so a home being set does not mean
  // it can be used. The next attach has to test for that and drop it.
  ASSERT_TRUE(part->getInnerBodyOriginal()->isOrphaned());

  BodyHandle press = placed(L"Press", at(6, 0, 0));
  press->attachBody(part);
  EXPECT_EQ(part->getSpatialParent(), press);
  // The orphaned conveyor is dropped as home and the gripper is not put in its place, so the part
  // is held by the press without being attached.
  EXPECT_FALSE(part->isAttached());
  EXPECT_TRUE(consistent(part));

  // The part has no home at this point, so the press that holds it becomes the home. With the
  // press and the bin both orphaned, the detach has nowhere to send the part and leaves it
  // parentless where it stands.
  gripper->grabBody(part, false);
  EXPECT_EQ(part->getInnerBodyOriginal(), press);
  KelBasicBody3D::destroy(press);
  const Xform there = part->getBaseLocation();
  part->detachBody();
  EXPECT_FALSE(part->hasSpatialParent());
  EXPECT_TRUE(near(part->getBaseLocation(), there));
}

TEST_F(PickScene, EmptyHandlesAreAnsweredWithoutAChange) {
  const Place before = placeOf(part);
  // Empty handles fall into two groups. Attaching, grabbing, detaching, removing and destroying
  // bodies ignore them, while adding a body and removing or destroying a frame throw, so callers
  // of the second group must check first.
  gripper->attachBody(BodyHandle());
  gripper->attachBody(BodyHandle(), at(1, 0, 0));
  gripper->grabBody(BodyHandle(), true);
  gripper->detachEntity3D(Entity3DHandle());
  gripper->removeBody(BodyHandle());
  gripper->destroyBody(BodyHandle());
  EXPECT_FALSE(gripper->hasOuterBody(BodyHandle()));
  EXPECT_THROW(gripper->addBody(BodyHandle(), at(1, 0, 0), Xform()), KelEInvalidRelation);
  EXPECT_THROW(gripper->removeFrame(FrameHandle()), KelENotFound);
  EXPECT_THROW(gripper->destroyFrame(FrameHandle()), KelENotFound);
  EXPECT_TRUE(placeOf(part) == before);
  EXPECT_EQ(gripper->getOuterBodyCount(), 0u);
}

}  // namespace
