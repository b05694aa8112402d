// Grabbing bodies and other 3D entities, the static request forms, grabbing the bodies of a
// KelNotifyBasicBody3DList, replacing a body and the text dump.
#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>

#include "KelMessageNotification.h"
#include "KelNotifyBasicBody3DList.h"
#include "KelSystem/KelException.h"
#include "body_fixture.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

// Checks what happens to a body or frame when another body takes hold of it: its spatial parent
// changes, while its place in the world and the home it returns to should not. The GrabScene tests
// start from a conveyor, a gripper and a part, make a grab, detach or replacement, call settle()
// to end the pending transactions, and then compare parents, flags and locations, often through
// consistent(). Refused calls are followed by checks that the relations are as before. Carrier
// opens up addSpatialChild so that a test can have a holder that is a 3D entity but not a body.
class Carrier : public KelBasicFrame3D {
 public:
  using KelBasicEntity3D::addSpatialChild;
};

// A conveyor and a gripper on the floor, and a part added to the conveyor.
class GrabScene : public BodyScene {
 protected:
  // The base set-up comes first because placed() needs the floor. The conveyor at (0, 2, 0) and
  // the part's offset (3, -2, 0.2) put the part at (3, 0, 0.2) in the world, 0.8 below the
  // gripper. The gripper's yaw of 0.5 means that a grab has to work out a rotated relative
  // location, not just a shifted one.
  void SetUp() override {
    BodyScene::SetUp();
    conveyor = placed(L"Conveyor", at(0, 2, 0));
    gripper = placed(L"Gripper", at(3, 0, 1, 0.5));
    part = placed(L"Part", at(3, -2, 0.2), conveyor);
  }
  // A frame in the world whose spatial parent is `holder`, at `base`.
  FrameHandle looseFrame(const BodyHandle& holder, const Xform& base) {
    // The world becomes the logical parent and `holder` only the spatial one, which leaves the
    // frame without a home to go back to. Its base is set after the grab, so `base` is a world
    // location and not an offset from `holder`.
    FrameHandle made_ = keep(KelBasicFrame3D::create(L"Gauge"));
    world->addEntity(made_);
    holder->grabEntity3D(made_, false);
    EXPECT_NE(made_->setBaseLocation(base), KelBasicEntity::RequestRejected);
    settle();
    return made_;
  }
  BodyHandle conveyor, gripper, part;
};

TEST_F(GrabScene, AGrabKeepsTheWorldPlaceAndAnnouncesNoMove) {
  // Which of the two spatial changes, relative and base, is still pending when the grab comes.
  struct Case {
    bool relative, base;
  };
  for (const Case c :
       {Case{false, false}, Case{true, true}, Case{true, false}, Case{false, true}}) {
    BodyHandle held = placed(L"Held", at(1, 1, 0), conveyor);
    // Moving the body marks both changes as pending, and cancelling drops those the case does not
    // want. For {true, false} the call is cancelSpatialState(false, true), which leaves only the
    // relative change.
    if (c.relative || c.base) {
      Xform moved = at(1, 1.5, 0);
      EXPECT_NE(held->setBaseLocation(moved), KelBasicEntity::RequestRejected);
      held->cancelSpatialState(!c.relative, !c.base);
    }
    const Xform there = held->getBaseLocation();
    gripper->grabBody(held, false);
    // The flags have to be read before settle(), which ends the transaction they belong to. They
    // must equal the case's own: the grab may neither add a move nor swallow one that was waiting.
    bool relative = false, base = false;
    held->testSpatialState(relative, base);
    EXPECT_EQ(relative, c.relative) << c.relative << c.base;
    EXPECT_EQ(base, c.base) << c.relative << c.base;
    EXPECT_TRUE(near(held->getBaseLocation(), there));
    EXPECT_EQ(held->getSpatialParent(), gripper);
    EXPECT_TRUE(gripper->isEventPending(KelBasicBody3D::BodyAttached));
    settle();
    EXPECT_TRUE(consistent(held));
  }
}

TEST_F(GrabScene, TheHomeIsThePresentHomeElseTheBodyItSatOn) {
  // The part has no recorded home yet, so the body it sits on, the conveyor, becomes its home.
  gripper->grabBody(part, false);
  EXPECT_EQ(part->getInnerBodyOriginal(), conveyor);

  // The second grab takes the part from the gripper, yet the home stays the conveyor. Were the
  // latest holder recorded instead, a detach would hand the part back to the gripper.
  BodyHandle press = placed(L"Press", at(6, 0, 0));
  press->grabBody(part, false);
  EXPECT_EQ(part->getInnerBodyOriginal(), conveyor);
  EXPECT_FALSE(gripper->hasOuterBody(part));
  EXPECT_FALSE(conveyor->hasOuterBody(part));
  settle();
  EXPECT_TRUE(consistent(part));

  // A free body has no home: detaching it later does nothing.
  BodyHandle free = body(L"Free");
  gripper->grabBody(free, false);
  // isAttached is false although the gripper holds the body, so it does not answer whether a body
  // has a holder; getSpatialParent does.
  EXPECT_FALSE(free->isAttached());
  free->detachBody();
  EXPECT_EQ(free->getSpatialParent(), gripper);
}

TEST_F(GrabScene, AGrabKeepsTheTransientFlagItSets) {
  // Both ways into a grab are covered: a body with no holder, then one taken from the conveyor.
  BodyHandle free = body(L"Free");
  gripper->grabBody(free, true);
  EXPECT_TRUE(free->getTransientState());
  gripper->grabBody(part, true);
  EXPECT_TRUE(part->getTransientState());
}

TEST_F(GrabScene, GrabbingABodyHeldAlreadyOnlySetsItsTransientFlag) {
  gripper->grabBody(part, false);
  // The connection is kept for comparison: finding the same one after the second grab shows that
  // the part was not taken off and joined again.
  const ConnectionHandle joint = part->getInnerConnection();
  EXPECT_TRUE(KelBasicBody3D::grabBody(gripper, part, true));
  EXPECT_TRUE(part->getTransientState());
  EXPECT_EQ(part->getInnerConnection(), joint);
  gripper->grabBody(part, false);
  EXPECT_FALSE(part->getTransientState());

  // Without a home the flag stays.
  BodyHandle free = body(L"Free");
  gripper->grabBody(free, false);
  // The omitted argument asks for a transient grab, as the static forms test shows with the part,
  // so a flag that is still false proves the request was passed over. The call returns true all
  // the same.
  EXPECT_TRUE(KelBasicBody3D::grabBody(gripper, free));
  EXPECT_FALSE(free->getTransientState());
}

TEST_F(GrabScene, RefusedGrabsChangeNothing) {
  // The finger sits on the gripper, so a grab of the gripper by the finger would close a loop in
  // the tree.
  BodyHandle finger = placed(L"Finger", at(0, 0, 0.1), gripper);
  const Xform before = gripper->getBaseLocation();
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { gripper->grabBody(gripper, true); }),
            "The inner and outer bodies cannot be the same entity");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { finger->grabBody(gripper, true); }),
            "Body \"/Floor/Gripper\" cannot be a spatial child of itself or of its descendant "
            "Body \"/Floor/Gripper/Finger\"");
  EXPECT_THROW(finger->grabEntity3D(gripper, true), KelEInvalidRelation);
  EXPECT_THROW(gripper->grabEntity3D(gripper, true), KelEInvalidRelation);
  EXPECT_EQ(gripper->getSpatialParent(), floor);
  EXPECT_TRUE(gripper->getInnerConnection()->isConnected());
  // Compared exactly and not with near(), because a refused grab should not even recompute the
  // location.
  EXPECT_EQ(gripper->getBaseLocation(), before);
  EXPECT_TRUE(floor->hasLogicalChild(gripper));
  // Empty handles are passed over without an exception, unlike the refusals above.
  gripper->grabBody(BodyHandle(), true);
  gripper->grabEntity3D(Entity3DHandle(), true);
}

TEST_F(GrabScene, AGrabbedEntityKeepsItsWorldPlaceAndItsHome) {
  FrameHandle mark = frame(conveyor, L"Mark", at(1, 0, 0.5));
  const Xform there = mark->getBaseLocation();
  gripper->grabEntity3D(mark, true);
  settle();
  EXPECT_EQ(mark->getSpatialParent(), gripper);
  EXPECT_EQ(mark->getAlternateSpatialParent(), conveyor);
  EXPECT_TRUE(mark->getTransientState());
  EXPECT_TRUE(near(mark->getBaseLocation(), there));
  // The conveyor no longer counts the mark among its frames, although it is still the mark's home
  // through getAlternateSpatialParent.
  EXPECT_FALSE(conveyor->hasFrame(mark));

  // Its logical parent a world: no home, and no failure.
  FrameHandle gauge = looseFrame(conveyor, at(0, 2, 1));
  EXPECT_FALSE(gauge->hasAlternateSpatialParent());
  gripper->grabEntity3D(gauge, false);
  EXPECT_EQ(gauge->getSpatialParent(), gripper);
  EXPECT_FALSE(gauge->hasAlternateSpatialParent());
  EXPECT_TRUE(near(gauge->getBaseLocation(), at(0, 2, 1)));

  // The frame's holder here is not a body, so the grab throws, and the frame must still be with
  // its old holder afterwards.
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  FrameHandle carried = keep(KelBasicFrame3D::create(L"Carried"));
  carrier->addSpatialChild(carried);
  EXPECT_THROW(gripper->grabEntity3D(carried, false), KelEInvalidCast);
  EXPECT_EQ(carried->getSpatialParent(), carrier);
}

TEST_F(GrabScene, AnEntityGrabbedAwayFromAGrabberDoesNotStopAtItsHome) {
  FrameHandle mark = frame(conveyor, L"Mark", at(1, 0, 0.5));
  gripper->grabEntity3D(mark, true);
  BodyHandle press = placed(L"Press", at(6, 0, 0));
  const Xform there = mark->getBaseLocation();
  press->grabEntity3D(mark, false);
  settle();
  EXPECT_EQ(mark->getSpatialParent(), press);
  // The home must outlast the second grab. If the gripper had replaced it, the detach below would
  // send the mark to the gripper and not to the conveyor.
  EXPECT_EQ(mark->getAlternateSpatialParent(), conveyor);
  EXPECT_FALSE(gripper->hasSpatialChild(mark));
  EXPECT_FALSE(conveyor->hasSpatialChild(mark));
  EXPECT_TRUE(near(mark->getBaseLocation(), there));

  // Detached, it goes home where it is.
  press->detachEntity3D(mark);
  settle();
  EXPECT_EQ(mark->getSpatialParent(), conveyor);
  EXPECT_TRUE(near(mark->getBaseLocation(), there));
  // The home is cleared on arrival; the mark is back with its ordinary parent and has nowhere else
  // to return to.
  EXPECT_FALSE(mark->hasAlternateSpatialParent());
  // Without a home there is nothing to detach.
  FrameHandle gauge = looseFrame(press, at(0, 0, 2));
  press->detachEntity3D(gauge);
  EXPECT_EQ(gauge->getSpatialParent(), press);
}

TEST_F(GrabScene, ABodyGrabbedAsAnEntityLeavesItsConnectionBehind) {
  BitRecorder conveyorBits;
  // The recorder has to watch before the grab, or it would miss the conveyor's OuterBodyDetached.
  // The old connection is fetched beforehand for a like reason: afterwards the part no longer
  // leads to it.
  conveyorBits.watch(conveyor);
  const ConnectionHandle old = part->getInnerConnection();
  const Xform there = part->getBaseLocation();
  gripper->grabEntity3D(part, true);
  settle();
  EXPECT_EQ(part->getSpatialParent(), gripper);
  EXPECT_FALSE(old->isConnected());
  EXPECT_TRUE(conveyorBits.saw(KelBasicBody3D::OuterBodyDetached));
  EXPECT_EQ(part->getInnerBodyOriginal(), conveyor);
  EXPECT_TRUE(part->getTransientState());
  EXPECT_TRUE(near(part->getBaseLocation(), there));
  // This also shows that the entity form made a new connection, since consistent() fails for a
  // body that is held by a body without one.
  EXPECT_TRUE(consistent(part));

  // Detached as an entity, the body goes home through detachBody.
  gripper->detachEntity3D(part);
  settle();
  EXPECT_EQ(part->getSpatialParent(), conveyor);
  EXPECT_TRUE(consistent(part));
}

TEST_F(GrabScene, StaticFormsActOnlyWhenTheirConditionHolds) {
  // An empty grabber or an empty target gives false, and the part stays where it is.
  EXPECT_FALSE(KelBasicBody3D::grabBody(BodyHandle(), part, true));
  EXPECT_FALSE(KelBasicBody3D::grabBody(gripper, BodyHandle(), true));
  EXPECT_FALSE(KelBasicBody3D::grabEntity3D(BodyHandle(), part, true));
  EXPECT_EQ(part->getSpatialParent(), conveyor);

  EXPECT_TRUE(KelBasicBody3D::grabBody(gripper, part));
  EXPECT_EQ(part->getSpatialParent(), gripper);
  EXPECT_TRUE(part->getTransientState());

  BodyHandle press = placed(L"Press", at(6, 0, 0));
  // The press does not hold the part, so nothing is detached, and still the result is true. For
  // the detach forms true therefore does not mean that something moved.
  EXPECT_TRUE(KelBasicBody3D::detachBody(part, press));
  EXPECT_EQ(part->getSpatialParent(), gripper);
  EXPECT_TRUE(KelBasicBody3D::detachBody(BodyHandle(), press));
  // An empty second handle puts no condition on the holder: the part leaves the gripper and goes
  // home.
  EXPECT_TRUE(KelBasicBody3D::detachBody(part, BodyHandle()));
  EXPECT_EQ(part->getSpatialParent(), conveyor);
  settle();
  EXPECT_TRUE(consistent(part));
  // Not transient: nothing to detach.
  gripper->grabBody(part, false);
  EXPECT_TRUE(KelBasicBody3D::detachBody(part, gripper));
  EXPECT_EQ(part->getSpatialParent(), gripper);

  FrameHandle mark = frame(conveyor, L"Mark", at(1, 0, 0.5));
  EXPECT_TRUE(KelBasicBody3D::grabEntity3D(gripper, mark, true));
  EXPECT_EQ(mark->getSpatialParent(), gripper);
  // Unlike detachBody above, the entity form does nothing when the holder is empty. The mark stays
  // with the gripper until the gripper itself is named.
  EXPECT_TRUE(KelBasicBody3D::detachEntity3D(mark, BodyHandle()));
  EXPECT_TRUE(KelBasicBody3D::detachEntity3D(mark, press));
  EXPECT_EQ(mark->getSpatialParent(), gripper);
  EXPECT_TRUE(KelBasicBody3D::detachEntity3D(mark, gripper));
  EXPECT_EQ(mark->getSpatialParent(), conveyor);
  EXPECT_TRUE(KelBasicBody3D::detachEntity3D(Entity3DHandle(), gripper));
}

TEST_F(GrabScene, StaticGrabByABodyBelowTheOwnerLocksTheOwnerFirst) {
  // The grabber sits on the conveyor that holds the part: the higher party is the conveyor.
  BodyHandle pusher = placed(L"Pusher", at(3, -2, 0.5), conveyor);
  // The old holder is an ancestor of the new one. The part moves one level down, from the conveyor
  // to its neighbour the pusher, which makes no loop because the pusher does not sit on the part.
  EXPECT_TRUE(KelBasicBody3D::grabBody(pusher, part, true));
  settle();
  EXPECT_EQ(part->getSpatialParent(), pusher);
  EXPECT_TRUE(consistent(part));
  EXPECT_TRUE(KelBasicBody3D::detachBody(part, pusher));
  EXPECT_EQ(part->getSpatialParent(), conveyor);
}

TEST_F(GrabScene, AListOfBodiesIsGrabbedSkippingWhatCannotOrNeedNotBe) {
  BodyHandle finger = placed(L"Finger", at(0, 0, 0.1), gripper);
  BodyHandle second = placed(L"Second", at(1, -2, 0.2), conveyor);
  BodyHandle busy = placed(L"Busy", at(2, -2, 0.2), conveyor);
  busy->setTransientState(true);
  BodyHandle gone = placed(L"Gone", at(4, -2, 0.2), conveyor);
  // destroy is given a second handle, so `gone` still refers to the destroyed body and can be put
  // in the list.
  BodyHandle doomed = gone;
  KelBasicBody3D::destroy(doomed);

  // Held by a 3D entity that is not a body: its grab is refused, and the list goes on.
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  BodyHandle carried = body(L"Carried");
  carrier->addSpatialChild(carried);

  KelNotifyBasicBody3DList list;
  // Only the part and `second` should move. The others are an empty handle, the grabber itself,
  // its ancestor the floor, a body already transient, a destroyed one and one whose holder is no
  // body. `second` comes last, so it is reached only if the refusal of `carried` does not end the
  // loop.
  list.bodies = {BodyHandle(), finger, floor, part, busy, gone, carried, second};
  KelSharedHandle<KelNotificationAgent> agent(finger);
  agent->addNotificationReceiver(
      KelNotificationReceiver(finger.get(), &KelBasicBody3D::grab_list_cb));
  agent->postNotification(list);
  agent->dispatchNotifications();
  EXPECT_EQ(part->getSpatialParent(), finger);
  EXPECT_EQ(second->getSpatialParent(), finger);
  EXPECT_TRUE(part->getTransientState());
  EXPECT_EQ(busy->getSpatialParent(), conveyor);
  // The two are the conveyor and the gripper: the floor has neither lost nor gained a body.
  EXPECT_EQ(floor->getSpatialChildrenCount(KelBasicBody3D::ClassInfo()), 2u);
  EXPECT_FALSE(gone->hasSpatialParent());
  EXPECT_EQ(carried->getSpatialParent(), carrier);

  // Called directly with no notification, then with one of another type; both must be ignored
  // without an exception.
  finger->grab_list_cb(KelSharedConstPointer<KelNotificationAgent>(), nullptr);
  KelMessageNotification message;
  finger->grab_list_cb(KelSharedConstPointer<KelNotificationAgent>(), &message);
}

TEST(BodyListTest, CopiesTheListAndOrphaningLetsTheBodiesGo) {
  BodyHandle body = KelBasicBody3D::create(L"B");
  KelNotifyBasicBody3DList list;
  list.bodies.push_back(body);
  std::unique_ptr<KelNotificationBase> copy(list.clone());
  // ASSERT and not EXPECT, because the static_cast on the next line is valid only if the copy
  // really has this type.
  ASSERT_TRUE(copy->isInstanceOf(KelNotifyBasicBody3DList::ClassInfo()));
  EXPECT_EQ(static_cast<KelNotifyBasicBody3DList&>(*copy).bodies.front(), body);
  EXPECT_EQ(KelNotifyBasicBody3DList::ClassName(), "KelNotifyBasicBody3DList");
  list.orphanObject();
  EXPECT_TRUE(list.bodies.empty());
  // This test does not use BodyScene, so no TearDown destroys the body for it.
  KelBasicBody3D::destroy(body);
}

TEST_F(GrabScene, AReplacementTakesTheOldBodysPlaceAndOffsets) {
  BodyHandle robot = placed(L"Robot", at(5, 0, 0));
  BodyHandle tool = placed(L"Tool", at(0, 0, 1), robot);
  // Moves the tool away from the offset it was added with. The robot stands at (5, 0, 0) without
  // yaw, so the tool's relative location is now (0, 0.5, 1.2) with yaw 0.3, and the spare must
  // take over that one and not the first (0, 0, 1).
  Xform bent = at(5, 0.5, 1.2, 0.3);
  EXPECT_NE(tool->setBaseLocation(bent), KelBasicEntity::RequestRejected);
  settle();
  BodyHandle spare = body(L"Spare");
  robot->replaceBody(tool, spare);
  settle();
  // The old body gives up only its logical place. It keeps its connection to the robot and its
  // location, so both bodies now sit at the same spot.
  EXPECT_FALSE(robot->hasLogicalChild(tool));
  EXPECT_TRUE(robot->hasOuterBody(tool));
  EXPECT_TRUE(robot->hasLogicalChild(spare));
  EXPECT_TRUE(near(spare->getRelativeLocation(), tool->getRelativeLocation()));
  EXPECT_TRUE(near(spare->getBaseLocation(), bent));
  EXPECT_EQ(spare->getInnerConnection()->getOuterOffset(),
            tool->getInnerConnection()->getOuterOffset());
  EXPECT_TRUE(consistent(spare));
  EXPECT_TRUE(consistent(tool));
}

TEST_F(GrabScene, RefusedReplacementsChangeNothing) {
  BodyHandle robot = placed(L"Robot", at(5, 0, 0));
  BodyHandle tool = placed(L"Tool", at(0, 0, 1), robot);
  BodyHandle member = placed(L"Member", at(0, 0, 2), robot);
  BodyHandle unjoined = body(L"Unjoined");
  // Adding it only as a logical child gives the robot a child that has no inner connection, which
  // replaceBody needs as the source of the offsets.
  robot->addLogicalChild(unjoined);
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  BodyHandle carried = body(L"Carried");
  carrier->addSpatialChild(carried);
  struct Case {
    const char* name;
    BodyHandle oldBody, newBody;
  };
  // Each row breaks one condition of replaceBody. The loop then checks that the robot's number of
  // children is the same and that the tool is still among them, so a replacement that fails
  // halfway would show.
  const Case cases[] = {
      {"old not a child", part, body(L"Spare")},
      {"new a child", tool, member},
      {"old without a connection", unjoined, body(L"Spare")},
      {"new empty", tool, BodyHandle()},
      {"new the receiver", tool, robot},
      {"new an ancestor", tool, floor},
      {"new held by a carrier", tool, carried},
  };
  for (const Case& c : cases) {
    const std::size_t children = robot->getLogicalChildrenCount();
    EXPECT_THROW(robot->replaceBody(c.oldBody, c.newBody), KelException) << c.name;
    EXPECT_EQ(robot->getLogicalChildrenCount(), children) << c.name;
    EXPECT_TRUE(robot->hasLogicalChild(tool)) << c.name;
  }
  // Both arguments are wrong here: the part is no child of the robot, and the member already is
  // one. The message shows that the old body is checked first.
  EXPECT_EQ(refusal<KelENotFound>([&] { robot->replaceBody(part, member); }),
            "Body \"/Floor/Conveyor/Part\" is not a logical child of Body \"/Floor/Robot\"");
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { robot->replaceBody(tool, member); }),
            "Body \"/Floor/Robot/Member\" is a logical child of Body \"/Floor/Robot\"");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { robot->replaceBody(unjoined, body(L"S")); }),
            "Body \"/Floor/Robot/Unjoined\" has no inner connection");
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { robot->replaceBody(tool, robot); }),
            "The inner and outer bodies cannot be the same entity");
  EXPECT_TRUE(consistent(tool));
}

TEST_F(GrabScene, BodiesGrabbingEachOtherOverAndOverStayRigid) {
  BodyHandle left = placed(L"Left", at(1, 2, 0.5, 0.7));
  BodyHandle right = placed(L"Right", at(-1.5, 0.5, 1, -2.1));
  const Xform leftAt = left->getBaseLocation(), rightAt = right->getBaseLocation();
  for (int round = 0; round < 40; ++round) {
    // Each body is detached before it grabs in turn, since it cannot hold the body it sits on. One
    // round changes parents four times, 160 times in all, so an error that grew with each change
    // would add up.
    left->grabBody(right, false);
    right->detachBody();
    right->grabBody(left, false);
    left->detachBody();
  }
  settle();
  for (const BodyHandle& body : {left, right}) {
    const auto rotation = body->getBaseLocation().getRotation();
    // A pure rotation times its transpose is the identity, so what is left measures scale or shear
    // that crept in through repeated multiplication.
    EXPECT_LT((rotation.transpose() * rotation - decltype(rotation)::Identity()).norm(), 1e-12);
    EXPECT_TRUE(consistent(body));
  }
  EXPECT_TRUE(near(left->getBaseLocation(), leftAt));
  EXPECT_TRUE(near(right->getBaseLocation(), rightAt));
}

// The expected text is built with the same output operator as the dump, so the tests fix the
// layout and the field width but not how numbers are written. setw holds for the next output only,
// so it is set right before the location.
std::string locationText(const Xform& location, int width) {
  std::ostringstream text;
  if (width != 0) text << std::setw(width);
  text << location;
  return text.str();
}

TEST_F(GrabScene, TheDumpListsTheBodyAndItsChildren) {
  BodyHandle robot = body(L"Robot");
  // Added straight to the world, the robot has the path "/Robot", and both of its locations are
  // the identity.
  world->addEntity(robot);
  std::ostringstream empty;
  robot->dump(empty);
  const std::string dashes(61, '-');
  EXPECT_EQ(empty.str(), dashes + "\n/Robot ( KelBasicBody3D ) \nRelative Location: " +
                             locationText(Xform(), 3) +
                             "\nBase Location: " + locationText(Xform(), 3) +
                             "\nBody count = 0\n\nLogical children: \nSpatial children: \n");

  std::ostringstream full;
  // The part is grabbed before the frame is added, and the spatial children are expected in that
  // order. Its path still runs through the conveyor, because paths follow logical parents, so it
  // is missing from the logical children. The TCP frame is in both lists.
  gripper->grabBody(part, false);
  FrameHandle tcp = frame(gripper, L"TCP", at(0, 0, 0.2));
  gripper->dump(full);
  const std::string expected =
      dashes + "\n/Floor/Gripper ( KelBasicBody3D ) \nRelative Location: " +
      locationText(gripper->getRelativeLocation(), 3) +
      "\nBase Location: " + locationText(gripper->getBaseLocation(), 3) +
      "\nBody count = 0\n\nLogical children: \n/Floor/Gripper/TCP\nSpatial children: \n"
      "/Floor/Conveyor/Part\nEntity Base Location: " +
      locationText(part->getBaseLocation(), 0) +
      "\n/Floor/Gripper/TCP\nEntity Base Location: " + locationText(tcp->getBaseLocation(), 0) +
      "\n";
  EXPECT_EQ(full.str(), expected);
}

}  // namespace
