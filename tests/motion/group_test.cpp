// Groups: membership and its refusals, which members the group moves itself, activation, the
// group's own spatial children, replacement, the hand-on of the group's look and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "KelBasicGroup3D.h"
#include "KelSystem/KelException.h"
#include "body_fixture.h"

namespace {

using GroupHandle = KelSharedHandle<KelBasicGroup3D>;

class GroupScene : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    group = keep(KelBasicGroup3D::create(L"G"));
    floor->addBody(group, at(1, 0, 0), Xform());
    settle();
  }
  // Moves the group to `location` on the floor and ends the transactions.
  void moveGroup(const Xform& location) {
    EXPECT_NE(group->setBaseLocation(location), KelBasicEntity::RequestRejected);
    settle();
  }
  static ::testing::AssertionResult sitsAt(const Entity3DHandle& entity, const Xform& expected) {
    return near(entity->getBaseLocation(), expected);
  }

  GroupHandle group;
};

TEST_F(GroupScene, MembersAreCapturedWhereTheyStandAndListedInOrder) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  const BodyHandle b = placed(L"B", at(0, 3, 0, M_PI / 2));
  const FrameHandle f = frame(a, L"F", at(0, 0, 1));
  group->addEntity(a);
  group->addEntity(b);
  group->addEntity(f);

  EXPECT_TRUE(near(group->getRelativeLocation(a), at(1, 0, 0)));
  EXPECT_TRUE(near(group->getRelativeLocation(L"B"), at(-1, 3, 0, M_PI / 2)));
  EXPECT_TRUE(group->hasEntity(b));
  EXPECT_TRUE(group->hasEntity(L"F"));
  EXPECT_EQ(group->getEntity(L"B"), b);
  EXPECT_FALSE(group->getEntity(L"Nobody"));
  EXPECT_EQ(group->getEntityCount(), 3u);
  EXPECT_EQ(group->getEntityCount(KelBasicBody3D::ClassInfo()), 2u);

  KelSharedList<KelBasicEntity3D> listed{floor};
  group->getEntities(listed);
  EXPECT_EQ(std::vector<Entity3DHandle>(listed.begin(), listed.end()),
            (std::vector<Entity3DHandle>{floor, a, b, f}));
  KelSharedVector<KelBasicEntity3D> frames;
  group->getEntities(KelBasicFrame3D::ClassInfo(), frames);
  EXPECT_EQ(frames, (KelSharedVector<KelBasicEntity3D>{f}));
}

TEST_F(GroupScene, RefusedMembersLeaveTheGroupAsItWas) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  group->addEntity(a);
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { group->addEntity(a); }),
            "Entity already exists in Group ");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { group->addEntity(group); }),
            "Group \"/Floor/G\" cannot be a member of Group \"/Floor/G\": it is the group or one "
            "of its spatial ancestors");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { group->addEntity(floor); }),
            "Body \"/Floor\" cannot be a member of Group \"/Floor/G\": it is the group or one of "
            "its spatial ancestors");
  EXPECT_THROW(group->replaceEntity(a, floor), KelEInvalidRelation);
  // A free body (no inner connection) could never be moved by the group.
  const BodyHandle loose = body(L"Loose");
  world->addEntity(loose);
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { group->addEntity(loose); }),
            "Body \"/Loose\" cannot be a member of Group \"/Floor/G\": a body without an inner "
            "connection cannot be moved");
  EXPECT_THROW(group->replaceEntity(a, loose), KelEInvalidRelation);
  EXPECT_FALSE(group->hasEntity(loose));
  EXPECT_EQ(group->getEntityCount(), 1u);
  EXPECT_TRUE(group->hasEntity(a));
  EXPECT_EQ(refusal<KelENotFound>([&] { group->getRelativeLocation(floor); }), "Entity not found");
  EXPECT_THROW(group->getRelativeLocation(L"Nobody"), KelENotFound);
}

TEST_F(GroupScene, EmptyHandlesAndNonMembersChangeNothing) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  const BodyHandle stranger = placed(L"S", at(5, 0, 0));
  group->addEntity(a);
  group->addEntity(Entity3DHandle());
  group->replaceEntity(Entity3DHandle(), stranger);
  group->replaceEntity(a, Entity3DHandle());
  EXPECT_FALSE(group->removeEntity(Entity3DHandle()));
  EXPECT_FALSE(group->removeEntity(stranger));
  EXPECT_FALSE(group->removeEntity(L"Nobody"));
  EXPECT_FALSE(group->hasEntity(Entity3DHandle()));
  EXPECT_FALSE(group->isDirectMember(Entity3DHandle()));
  group->setRelativeLocation(stranger, at(9, 9, 9));
  group->setEntityAlwaysActive(Entity3DHandle(), true);
  settle();
  EXPECT_EQ(group->getEntityCount(), 1u);
  EXPECT_TRUE(sitsAt(stranger, at(5, 0, 0)));
}

// Which members the group moves itself: none below another member.
TEST_F(GroupScene, MembersBelowMembersFollowThroughTheSpatialTree) {
  const BodyHandle top = placed(L"Top", at(2, 0, 0));
  const BodyHandle middle = placed(L"Middle", at(0, 1, 0), top);
  const BodyHandle low = placed(L"Low", at(0, 0, 1), middle);

  group->addEntity(middle);
  group->addEntity(low);
  EXPECT_TRUE(group->isDirectMember(middle));
  EXPECT_FALSE(group->isDirectMember(low));

  group->addEntity(top);  // above both: they stop being moved directly
  EXPECT_TRUE(group->isDirectMember(top));
  EXPECT_FALSE(group->isDirectMember(middle));

  group->activate();
  moveGroup(at(1, 0, 0, M_PI / 2));
  EXPECT_TRUE(sitsAt(top, at(1, 1, 0, M_PI / 2)));
  EXPECT_TRUE(near(middle->getRelativeLocation(), at(0, 1, 0)));
  EXPECT_TRUE(sitsAt(low, at(1, 1, 0, M_PI / 2) * at(0, 1, 1)));

  EXPECT_TRUE(group->removeEntity(L"Top"));  // the next level is moved directly again
  EXPECT_TRUE(group->isDirectMember(middle));
  EXPECT_FALSE(group->isDirectMember(low));
}

TEST_F(GroupScene, ABatchKeepsEveryAddedMemberDirectUntilItEnds) {
  const BodyHandle top = placed(L"Top", at(2, 0, 0));
  const BodyHandle low = placed(L"Low", at(0, 1, 0), top);
  group->beginAddEntities();
  group->addEntity(low);
  group->addEntity(top);
  EXPECT_TRUE(group->isDirectMember(low));
  EXPECT_TRUE(group->isDirectMember(top));
  group->endAddEntities();
  EXPECT_TRUE(group->isDirectMember(top));
  EXPECT_FALSE(group->isDirectMember(low));
}

// Members added before a batch keep the rule through it: one below another member follows that
// member through the spatial tree, also where it was moved on it after activation.
TEST_F(GroupScene, ABatchLeavesTheMembersAddedBeforeItToTheRule) {
  const BodyHandle top = placed(L"Top", at(2, 0, 0));
  const BodyHandle low = placed(L"Low", at(0, 1, 0), top);
  group->addEntity(top);
  group->addEntity(low);
  group->activate();
  EXPECT_NE(low->setBaseLocation(at(2, 2, 0)), KelBasicEntity::RequestRejected);
  settle();
  group->beginAddEntities();
  group->addEntity(placed(L"New", at(0, 5, 0)));
  EXPECT_FALSE(group->isDirectMember(low));
  moveGroup(at(1, 0, 1));
  EXPECT_TRUE(sitsAt(top, at(2, 0, 1)));
  EXPECT_TRUE(sitsAt(low, at(2, 2, 1)));
  group->endAddEntities();
}

// A member re-parented below another stops being moved directly: moving it and then its new
// ancestor would drag it away from where the group puts it.
TEST_F(GroupScene, AMemberReParentedBelowAnotherFollowsIt) {
  const BodyHandle carrier = placed(L"Carrier", at(4, 0, 0));
  const BodyHandle load = placed(L"Load", at(0, 2, 0));
  group->addEntity(load);
  group->addEntity(carrier);
  group->activate();
  carrier->attachBody(load, at(0, 0, 1));  // moved onto the carrier, not where it was captured
  settle();
  EXPECT_FALSE(group->isDirectMember(load));

  moveGroup(at(0, 1, 0));
  EXPECT_TRUE(sitsAt(carrier, at(3, 1, 0)));
  EXPECT_TRUE(sitsAt(load, at(3, 1, 1)));
}

TEST_F(GroupScene, AMemberThatCameToCarryTheGroupIsNotMovedByIt) {
  const BodyHandle cart = placed(L"Cart", at(4, 0, 0));
  group->addEntity(cart);
  group->activate();
  cart->addBody(group, at(0, 0, 1), Xform());  // the group now rides on its own member
  settle();
  moveGroup(at(6, 0, 1));
  EXPECT_TRUE(sitsAt(cart, at(4, 0, 0)));
  EXPECT_TRUE(sitsAt(group, at(6, 0, 1)));
}

TEST_F(GroupScene, AnInactiveGroupMovesOnlyAlwaysActiveMembers) {
  const BodyHandle idle = placed(L"Idle", at(2, 0, 0));
  const BodyHandle eager = placed(L"Eager", at(0, 2, 0));
  group->addEntity(idle);
  group->addEntity(eager);
  group->setEntityAlwaysActive(L"Eager", true);
  moveGroup(at(1, 0, 1));
  EXPECT_FALSE(group->isActive());
  EXPECT_TRUE(sitsAt(idle, at(2, 0, 0)));
  EXPECT_TRUE(sitsAt(eager, at(0, 2, 1)));

  // Activation freezes each member where it now stands.
  group->activate();
  EXPECT_TRUE(group->isActive());
  EXPECT_TRUE(near(group->getRelativeLocation(idle), at(1, 0, -1)));
  moveGroup(at(1, 1, 1));
  EXPECT_TRUE(sitsAt(idle, at(2, 1, 0)));

  group->deactivate();
  moveGroup(at(1, 5, 1));
  EXPECT_TRUE(sitsAt(idle, at(2, 1, 0)));
}

// In the lazy mode too: the group stays eager for its always-active members.
TEST_F(GroupScene, AlwaysActiveMembersFollowTheMovesOfTheGroupsParent) {
  const BodyHandle table = placed(L"Table", at(0, 0, 1));
  const GroupHandle tray = keep(KelBasicGroup3D::create(L"Tray"));
  table->addBody(tray, Xform(), Xform());
  const BodyHandle cup = placed(L"Cup", at(1, 0, 1));
  settle();
  tray->addEntity(cup);
  tray->setEntityAlwaysActive(cup, true);
  tray->activate();
  tray->deactivate();
  EXPECT_NE(table->setBaseLocation(at(0, 2, 1)), KelBasicEntity::RequestRejected);
  settle();
  EXPECT_TRUE(sitsAt(cup, at(1, 2, 1)));
}

TEST(GroupSubEntry, HoldsA3DEntityAndComparesByIt) {
  const KelSharedHandle<KelBasicEntity> plain = KelBasicEntity::create(L"Plain");
  EXPECT_THROW(KelBasicGroup3D::GroupSubEntry(plain, Xform(), true, false), KelEInvalidCast);
  const FrameHandle frame = KelBasicFrame3D::create(L"F");
  const KelBasicGroup3D::GroupSubEntry a(frame, at(1, 0, 0), true, false);
  const KelBasicGroup3D::GroupSubEntry b(frame, Xform(), false, true);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == KelBasicGroup3D::GroupSubEntry());
  KelDestroyObject(plain);
  KelDestroyObject(frame);
}

TEST_F(GroupScene, SetRelativeLocationMovesTheMemberAndStoresTheOffset) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  group->addEntity(a);
  group->setRelativeLocation(L"A", at(0, 0, 2));
  settle();
  EXPECT_TRUE(sitsAt(a, at(1, 0, 2)));
  EXPECT_TRUE(near(group->getRelativeLocation(a), at(0, 0, 2)));
}

// The group's frames and outer bodies follow it, active or not; in the lazy mode the group
// stays eager for them after deactivate.
TEST_F(GroupScene, TheGroupsOwnSpatialChildrenAlwaysFollowIt) {
  const BodyHandle outer = placed(L"Outer", at(0, 1, 0), group);
  const FrameHandle tip = frame(outer, L"Tip", at(0, 0, 1));
  const FrameHandle mark = frame(group, L"Mark", at(0, 0, 3));
  group->activate();
  group->deactivate();
  moveGroup(at(5, 0, 0));
  EXPECT_TRUE(sitsAt(outer, at(5, 1, 0)));
  EXPECT_TRUE(sitsAt(tip, at(5, 1, 1)));
  EXPECT_TRUE(sitsAt(mark, at(5, 0, 3)));
  EXPECT_TRUE(consistent(outer));
}

// A member that is also the group's spatial child ends where the group puts it, not moved twice.
TEST_F(GroupScene, AMemberThatIsAlsoASpatialChildMovesOnce) {
  const BodyHandle outer = placed(L"Outer", at(0, 1, 0), group);
  group->addEntity(outer);
  group->activate();
  moveGroup(at(1, 0, 0, M_PI));
  EXPECT_TRUE(sitsAt(outer, at(1, -1, 0, M_PI)));
  EXPECT_TRUE(near(outer->getRelativeLocation(), at(0, 1, 0)));
}

TEST_F(GroupScene, ReplaceEntityTakesTheNewMemberWhereItStands) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  const BodyHandle b = placed(L"B", at(0, 4, 0));
  const BodyHandle c = placed(L"C", at(0, 5, 0));
  group->addEntity(a);
  group->addEntity(c);
  group->replaceEntity(a, b);
  EXPECT_FALSE(group->hasEntity(a));
  EXPECT_TRUE(near(group->getRelativeLocation(b), at(-1, 4, 0)));
  KelSharedVector<KelBasicEntity3D> listed;
  group->getEntities(listed);
  EXPECT_EQ(listed, (KelSharedVector<KelBasicEntity3D>{c, b}));

  EXPECT_EQ(refusal<KelENotFound>([&] { group->replaceEntity(a, b); }),
            "/Floor/A not found in /Floor/G");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { group->replaceEntity(b, c); }),
            "/Floor/C already in /Floor/G");
  EXPECT_EQ(listed.size(), group->getEntityCount());
}

// Members below a replaced member are moved directly once it has gone.
TEST_F(GroupScene, MembersBelowAReplacedMemberAreMovedAgain) {
  const BodyHandle top = placed(L"Top", at(2, 0, 0));
  const BodyHandle low = placed(L"Low", at(0, 1, 0), top);
  const BodyHandle other = placed(L"Other", at(0, 4, 0));
  group->addEntity(top);
  group->addEntity(low);
  group->replaceEntity(top, other);
  group->activate();
  moveGroup(at(1, 0, 1));
  EXPECT_TRUE(group->isDirectMember(low));
  EXPECT_TRUE(sitsAt(low, at(2, 1, 1)));
}

TEST_F(GroupScene, RemoveEntitiesByClassAndRemoveAll) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  const FrameHandle f = frame(a, L"F", at(0, 0, 1));
  group->addEntity(f);
  group->addEntity(a);
  group->removeEntities(KelBasicBody3D::ClassInfo());
  EXPECT_EQ(group->getEntityCount(), 1u);
  EXPECT_TRUE(group->isDirectMember(f));
  group->removeAll();
  EXPECT_EQ(group->getEntityCount(), 0u);
  EXPECT_FALSE(group->hasEntity(f));
}

TEST_F(GroupScene, TheGroupsLookIsHandedOnToItsMembers) {
  const BodyHandle a = placed(L"A", at(2, 0, 0));
  const FrameHandle f = frame(a, L"F", at(0, 0, 1));
  group->addEntity(a);
  group->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  group->setColor(Vector(1, 0, 0), 50, 1, 1, false);
  settle();
  EXPECT_EQ(a->getVisibilityMode(), KelBasicEntity3D::Hidden);
  EXPECT_EQ(f->getVisibilityMode(), KelBasicEntity3D::Hidden);  // a hands it on to its frame
  EXPECT_EQ(a->getColor(), Vector(1, 0, 0));
  EXPECT_EQ(a->getOpacityValue(), 50);

  group->setHighlight(Vector(0, 1, 0), 1);
  settle();
  EXPECT_EQ(a->getIsHighlight(), 1);
  EXPECT_EQ(a->getHighlight(), Vector(0, 1, 0));
  group->restoreColor();
  settle();
  EXPECT_EQ(a->getIsHighlight(), 0);
}

TEST_F(GroupScene, CopiesKeepTheFlagsButNoMembers) {
  group->addEntity(placed(L"A", at(2, 0, 0)));
  group->activate();
  const GroupHandle copy = keep(KelBasicGroup3D::clone(group, KelCopyObject));
  EXPECT_TRUE(copy->isActive());
  EXPECT_EQ(copy->getEntityCount(), 0u);
  EXPECT_EQ(copy->getEntityTypeName().scribe(), L"Group");
}

// The groups an entity is listed in, in address order.
std::vector<const KelBasicGroup3D*> groupsOf(const Entity3DHandle& entity) {
  std::vector<const KelBasicGroup3D*> groups = entity->getMemberGroups();
  std::sort(groups.begin(), groups.end());
  return groups;
}

std::vector<const KelBasicGroup3D*> sortedGroups(std::vector<const KelBasicGroup3D*> groups) {
  std::sort(groups.begin(), groups.end());
  return groups;
}

// Groups that are members of each other are freed once orphaned.
TEST_F(GroupScene, OrphaningLetsTheMembersGo) {
  GroupHandle other = keep(KelBasicGroup3D::create(L"H"));
  floor->addBody(other, Xform(), Xform());
  group->addEntity(other);
  other->addEntity(group);
  const GroupHandle held = other;
  KelBasicGroup3D::destroy(other);
  EXPECT_FALSE(group->hasEntity(other));
  // The orphan let go of the group; the group still holds the orphan.
  EXPECT_TRUE(group->getMemberGroups().empty());
  EXPECT_TRUE(group->hasEntity(held));
  EXPECT_EQ(groupsOf(held), sortedGroups({group.get()}));
}

// An orphaned group takes no member (it would not let it go again: two groups holding each
// other would stay alive for good), and no group takes an orphaned member.
TEST_F(GroupScene, OrphanedGroupsAndEntitiesTakeNoMembership) {
  GroupHandle other = keep(KelBasicGroup3D::create(L"H"));
  world->addEntity(other);
  const GroupHandle held = other;
  KelBasicGroup3D::destroy(other);
  EXPECT_THROW(held->addEntity(group), KelEInvalidRelation);
  EXPECT_THROW(group->addEntity(held), KelEInvalidRelation);
  EXPECT_EQ(held->getEntityCount(), 0u);
  EXPECT_FALSE(group->hasEntity(held));
  EXPECT_TRUE(group->getMemberGroups().empty());
}

// Every way out of a group cuts the member's link to it and to no other group; every way in
// sets it.
TEST_F(GroupScene, AMembersGroupsFollowEveryWayInAndOut) {
  using Step = std::function<void(GroupHandle&, const BodyHandle&, const BodyHandle&)>;
  const struct {
    const char* name;
    Step leave;
  } cases[] = {
      {"removeEntity by handle", [](auto& g, auto& box, auto&) { g->removeEntity(box); }},
      {"removeEntity by name", [](auto& g, auto&, auto&) { g->removeEntity(L"Box"); }},
      {"removeEntities by class",
       [](auto& g, auto&, auto&) { g->removeEntities(KelBasicBody3D::ClassInfo()); }},
      {"removeAll", [](auto& g, auto&, auto&) { g->removeAll(); }},
      {"replaceEntity", [](auto& g, auto& box, auto& crate) { g->replaceEntity(box, crate); }},
      {"orphaning the group", [](auto& g, auto&, auto&) { KelBasicGroup3D::destroy(g); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GroupHandle g = keep(KelBasicGroup3D::create(L"G1"));
    const GroupHandle other = keep(KelBasicGroup3D::create(L"G2"));
    const KelBasicGroup3D* const leftGroup = g.get();
    const BodyHandle box = placed(L"Box", at(0, 1, 0));
    const BodyHandle crate = placed(L"Crate", at(0, 2, 0));
    g->beginAddEntities();
    g->addEntity(box);
    g->endAddEntities();
    other->addEntity(box);
    EXPECT_EQ(groupsOf(box), sortedGroups({leftGroup, other.get()}));
    c.leave(g, box, crate);
    const bool crateJoined = g && g->hasEntity(crate);
    EXPECT_FALSE(g && g->hasEntity(box));
    EXPECT_EQ(groupsOf(box), sortedGroups({other.get()}));
    EXPECT_EQ(groupsOf(crate), crateJoined ? sortedGroups({leftGroup}) : sortedGroups({}));
    other->removeEntity(box);
    EXPECT_TRUE(box->getMemberGroups().empty());
  }
}

// Destroying or dropping members and groups in either order leaves no link behind: a member
// orphaned elsewhere stays a member until its group lets it go.
TEST_F(GroupScene, MembersAndGroupsGoInEitherOrder) {
  const BodyHandle box = placed(L"Box", at(0, 1, 0));
  {
    GroupHandle dropped = KelBasicGroup3D::create(L"Dropped");
    dropped->addEntity(box);
    EXPECT_EQ(groupsOf(box), sortedGroups({dropped.get()}));
  }
  EXPECT_TRUE(box->getMemberGroups().empty());

  {
    GroupHandle destroyed = KelBasicGroup3D::create(L"Destroyed");
    floor->addBody(destroyed, Xform(), Xform());
    destroyed->addEntity(box);
    KelBasicGroup3D::destroy(destroyed);
  }
  EXPECT_TRUE(box->getMemberGroups().empty());

  BodyHandle orphan = KelBasicBody3D::create(L"Orphan");
  floor->addBody(orphan, Xform(), Xform());
  group->addEntity(orphan);
  BodyHandle destroyed = orphan;
  KelBasicBody3D::destroy(destroyed);
  EXPECT_TRUE(group->hasEntity(orphan));
  EXPECT_EQ(groupsOf(orphan), sortedGroups({group.get()}));
  orphan = BodyHandle();  // the group holds it alone now, and frees it when it lets go
  group->removeAll();
  EXPECT_EQ(group->getEntityCount(), 0u);
}

// A transform as the dumps write it at `width`.
std::string shown(int width, const Xform& location) {
  std::ostringstream out;
  out << std::setw(width) << location;
  return out.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(GroupScene, DumpListsTheMembersWithTheirAnglesInDegrees) {
  const BodyHandle a = placed(L"A", at(1, 2, 0, M_PI / 2));
  group->addEntity(a);
  std::ostringstream out;
  group->dump(out);
  const std::vector<std::string> lines = linesOf(out.str());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], std::string(61, '-'));
  EXPECT_EQ(lines[1], "/Floor/G ( KelBasicGroup3D ) ");
  EXPECT_EQ(lines[2], "Base Location: " + shown(3, group->getBaseLocation()));
  EXPECT_EQ(lines[3], "Entity count = 1");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "Entities in Group: ");
  EXPECT_EQ(lines[6], "Entity name = /Floor/A");
  EXPECT_EQ(lines[7], "Location rel. to Group =  " + shown(15, group->getRelativeLocation(a)));
  EXPECT_EQ(lines[8], "Base Location = " + shown(15, a->getBaseLocation()));
  double roll = 1, pitch = 1, yaw = 0;
  char comma = 0;
  std::istringstream angles(lines[9]);
  angles >> roll >> comma >> pitch >> comma >> yaw;
  EXPECT_NEAR(roll, 0, 1e-9);
  EXPECT_NEAR(pitch, 0, 1e-9);
  EXPECT_NEAR(yaw, 90, 1e-9);

  std::ostringstream empty;
  group->removeAll();
  group->dump(empty);
  EXPECT_EQ(linesOf(empty.str()).back(), "Entities in Group: ");
}

}  // namespace
