// Connections and attachments: the checks of both connectBodies forms, the offsets and the
// cached profile, pushing the location to the outer body, watching frames, disconnection,
// half connections and orphaning.
#include <gtest/gtest.h>

#include "KelSystem/KelException.h"
#include "body_fixture.h"

namespace {

using Profile = KelBasicProfile3D<double>;
using AttachmentHandle = KelSharedHandle<KelBasicAttachment3D>;

// Builds the set for an exact comparison with the pending events: an event too many fails the test
// just as a missing one does. A bit listed twice counts once.
KelEventSet bits(std::initializer_list<unsigned> list) {
  KelEventSet set;
  for (unsigned bit : list) set.set(bit);
  return set;
}

class ConnectionTest : public BodyScene {
 protected:
  // The default name shows up in the copy test, which expects "Copy of Joint".
  AttachmentHandle attachment(const std::wstring& name = L"Joint") {
    return keep(KelBasicAttachment3D::create(name));
  }
};

TEST(ConnectionClassTest, ClassesTitlesAndCopies) {
  EXPECT_TRUE(KelBasicConnection3D::ClassInfo().isAbstract());
  // An abstract class yields a null object instead of throwing.
  EXPECT_EQ(KelBasicConnection3D::ClassInfo().createObject(), nullptr);
  EXPECT_FALSE(KelBasicAttachment3D::ClassInfo().isAbstract());
  EXPECT_TRUE(KelBasicAttachment3D::ClassInfo().isDerivedFrom(KelBasicConnection3D::ClassInfo()));
  EXPECT_EQ(KelBasicAttachment3D::ClassID(), KelUUID("8b77a448-5b1d-11d2-9942-00207814a88a"));
  EXPECT_EQ(KelBasicConnection3D::ClassID(), KelUUID("8b77a447-5b1d-11d2-9942-00207814a88a"));
  AttachmentHandle joint = KelBasicAttachment3D::create();
  EXPECT_EQ(joint->getEntityName(), L"New Attachment");
  EXPECT_EQ(joint->getEntityTypeName().scribe(), L"Attachment");
  EXPECT_FALSE(joint->isConnected());
  EXPECT_EQ(joint->getRelativeProfile(), Profile());
  KelBasicAttachment3D::destroy(joint);
}

TEST_F(ConnectionTest, ConnectStoresBothBodiesAndOffsetsAndAnnounces) {
  BodyHandle inner = placed(L"Inner", at(1, 0, 0));
  BodyHandle outer = body(L"Outer");
  AttachmentHandle joint = attachment();
  // Drops whatever is pending since creation, so that the comparison below sees the events of
  // connectBodies alone.
  joint->notifySubscribers();
  joint->connectBodies(inner, outer, at(0, 1, 0), at(0, 0, 2));
  EXPECT_TRUE(joint->isConnected());
  EXPECT_EQ(joint->getInnerBody(), inner);
  EXPECT_EQ(joint->getOuterBody(), outer);
  EXPECT_TRUE(joint->getInnerFrame().isNull());
  EXPECT_EQ(joint->getInnerOffset(), at(0, 1, 0));
  EXPECT_EQ(joint->getOuterOffset(), at(0, 0, 2));
  // The offsets cancel for an attachment: the stored relative location stays the identity.
  EXPECT_TRUE(near(joint->getRelativeLocation(), Xform()));
  EXPECT_EQ(joint->getPendingEvents(),
            bits({KelBasicConnection3D::Connected, KelBasicConnection3D::InnerOffsetChanged,
                  KelBasicConnection3D::OuterOffsetChanged,
                  KelBasicConnection3D::ConnectionLocationChanged}));
  // The outer body is not told: it is not an outer body of the inner one.
  EXPECT_FALSE(outer->hasSpatialParent());
  EXPECT_FALSE(outer->hasInnerConnection());
}

TEST_F(ConnectionTest, ACopyStartsUnconnected) {
  AttachmentHandle joint = attachment();
  joint->connectBodies(placed(L"A", Xform()), body(L"B"), at(1, 0, 0), at(0, 1, 0));
  // A location other than the identity, so that the default profile expected of the copy proves
  // the profile was not carried over.
  Xform relative = at(0, 0, 3);
  EXPECT_NE(joint->setRelativeLocation(relative), KelBasicEntity::RequestRejected);
  AttachmentHandle copy = keep(KelBasicAttachment3D::clone(joint, KelCopyObject));
  EXPECT_EQ(copy->getEntityName(), L"Copy of Joint");
  EXPECT_FALSE(copy->isConnected());
  EXPECT_TRUE(copy->getOuterBody().isNull());
  EXPECT_EQ(copy->getInnerOffset(), Xform());
  EXPECT_EQ(copy->getRelativeProfile(), Profile());
}

TEST_F(ConnectionTest, RefusedConnectionsStayAsTheyWere) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  BodyHandle b = placed(L"B", at(2, 0, 0));
  AttachmentHandle joint = attachment();
  EXPECT_EQ(refusal<KelEInvalidRelation>([&] { joint->connectBodies(a, a, Xform(), Xform()); }),
            "The inner and outer bodies cannot be the same entity");
  // Two empty handles compare equal, so they are refused by the same check and with the same
  // message as one body given twice.
  EXPECT_EQ(refusal<KelEInvalidRelation>(
                [&] { joint->connectBodies(BodyHandle(), BodyHandle(), Xform(), Xform()); }),
            "The inner and outer bodies cannot be the same entity");
  EXPECT_FALSE(joint->isConnected());

  // The inner offset differs from the identity passed in the refused call below, so an overwritten
  // offset would be noticed.
  joint->connectBodies(a, b, at(0, 0, 1), Xform());
  BodyHandle c = placed(L"C", at(3, 0, 0));
  // c and a are distinct bodies and would make a valid pair; the refusal comes from the connection
  // being in use.
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { joint->connectBodies(c, a, Xform(), Xform()); }),
            "The specified connection entity is already in use");
  EXPECT_EQ(joint->getInnerBody(), a);
  EXPECT_EQ(joint->getOuterBody(), b);
  EXPECT_EQ(joint->getInnerOffset(), at(0, 0, 1));

  AttachmentHandle other = attachment(L"Other");
  // The body is destroyed through a second handle, which leaves c itself to be passed to
  // connectBodies afterwards.
  BodyHandle gone = c;
  KelBasicBody3D::destroy(gone);
  EXPECT_THROW(other->connectBodies(a, c, Xform(), Xform()), KelEInvalidRelation);
  EXPECT_FALSE(other->isConnected());
  // Repeats the refused call only to read the source file recorded in the message. That the call
  // throws is already checked above.
  try {
    other->connectBodies(a, c, Xform(), Xform());
  } catch (const KelException& e) {
    EXPECT_EQ(e.getMessage().file(), "KelWDMMD.m/src/KelBasicConnection3D");
  }
}

TEST_F(ConnectionTest, UpdateRelativeLocationKeepsTheAttachmentsLocationAndZeroesTheVectors) {
  // The using declaration makes updateRelativeLocation callable from the test.
  struct Probe : KelBasicAttachment3D {
    using KelBasicAttachment3D::updateRelativeLocation;
  };
  KelSharedHandle<Probe> joint(new Probe());
  keep(joint);
  // Both offsets have a translation and a rotation, so a location worked out from them would
  // differ visibly from the one stored below.
  joint->connectBodies(placed(L"A", Xform()), body(L"B"), at(1, 2, 3, 0.4), at(-1, 0, 2, 1.1));
  Profile profile(at(0.5, 0, 0, 0.2));
  profile.setVector(Profile::LinearVelocity, Vector(1, 0, 0));
  EXPECT_NE(joint->setRelativeProfile(profile), KelBasicEntity::RequestRejected);
  // Stops the test here if the velocity was not stored, since the zero vector expected at the end
  // would then prove nothing.
  ASSERT_EQ(joint->getRelativeProfile().getVector(Profile::LinearVelocity), Vector(1, 0, 0));
  // Changes an offset after the profile is set: the update must still leave the location at (0.5,
  // 0, 0) with its turn of 0.2.
  joint->setInnerOffset(at(4, 4, 4, -0.3));
  joint->notifySubscribers();

  joint->updateRelativeLocation();
  EXPECT_TRUE(near(joint->getRelativeLocation(), at(0.5, 0, 0, 0.2)));
  EXPECT_EQ(joint->getRelativeProfile().getVector(Profile::LinearVelocity), Vector());
  // The location event is announced even though the location comes out as it was.
  EXPECT_EQ(joint->getPendingEvents(), bits({KelBasicConnection3D::ConnectionLocationChanged}));
}

TEST_F(ConnectionTest, OffsetSettersStoreAndAnnounceWithoutWorkingTheLocationOut) {
  AttachmentHandle joint = attachment();
  joint->notifySubscribers();
  joint->setInnerOffset(at(1, 0, 0));
  joint->setOuterOffset(at(0, 1, 0));
  EXPECT_EQ(joint->getInnerOffset(), at(1, 0, 0));
  EXPECT_EQ(joint->getOuterOffset(), at(0, 1, 0));
  // The exact set has no ConnectionLocationChanged, which is how the test shows that the setters
  // leave the location alone.
  EXPECT_EQ(joint->getPendingEvents(), bits({KelBasicConnection3D::InnerOffsetChanged,
                                             KelBasicConnection3D::OuterOffsetChanged}));
}

TEST_F(ConnectionTest, APendingProfileChangeHoldsThePushBack) {
  BodyHandle arm = placed(L"Arm", at(1, 0, 0));
  // The connection the arm itself uses, so updateKinematics is entitled to move the arm through
  // it.
  ConnectionHandle joint = arm->getInnerConnection();
  joint->notifySubscribers();

  Profile profile(at(5, 0, 0));
  EXPECT_EQ(joint->setRelativeProfile(profile), KelBasicEntity::RequestAccepted);
  EXPECT_EQ(joint->getPendingEvents(), bits({KelBasicConnection3D::ConnectionProfileChanged}));
  // The profile change has been accepted but its event is still pending, so the arm stays at x = 1
  // and does not go to 5.
  joint->updateKinematics();
  EXPECT_TRUE(near(arm->getBaseLocation(), at(1, 0, 0)));

  // Clears the pending profile event, which is what held the push. The next location, x = 2, then
  // reaches the arm.
  joint->notifySubscribers();
  Xform relative = at(2, 0, 0);
  EXPECT_EQ(joint->setRelativeLocation(relative), KelBasicEntity::RequestAccepted);
  joint->updateKinematics();
  EXPECT_TRUE(near(arm->getBaseLocation(), at(2, 0, 0)));
  EXPECT_TRUE(near(arm->getRelativeLocation(), at(2, 0, 0)));
}

TEST_F(ConnectionTest, OnlyTheOuterBodysOwnConnectionMovesIt) {
  BodyHandle arm = placed(L"Arm", at(1, 0, 0));
  // A second connection naming the arm, which the arm does not use.
  AttachmentHandle stray = attachment(L"Stray");
  // The arm is the outer body here, but connectBodies does not make this its inner connection; the
  // arm keeps the one it was placed with.
  stray->connectBodies(floor, arm, Xform(), Xform());
  Xform elsewhere = at(9, 9, 9);
  EXPECT_NE(stray->setRelativeLocation(elsewhere), KelBasicEntity::RequestRejected);
  // The stray connection holds (9, 9, 9), yet the push leaves the arm at (1, 0, 0) because the
  // arm's inner connection is another one.
  stray->updateKinematics();
  EXPECT_TRUE(near(arm->getBaseLocation(), at(1, 0, 0)));
  EXPECT_TRUE(consistent(arm));
}

TEST_F(ConnectionTest, FramesGiveTheOffsetsAndAMovedFrameIsFollowed) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  BodyHandle b = placed(L"B", at(0, 3, 0));
  FrameHandle fa = frame(a, L"FA", at(0, 0, 1));
  FrameHandle fb = frame(b, L"FB", at(0, 0, -1));
  AttachmentHandle joint = attachment();
  joint->connectBodies(fa, fb);
  EXPECT_EQ(joint->getInnerBody(), a);
  EXPECT_EQ(joint->getOuterBody(), b);
  EXPECT_EQ(joint->getInnerFrame(), fa);
  EXPECT_EQ(joint->getOuterFrame(), fb);
  // With the frame form no offsets are passed in: each is the frame's location on its body.
  EXPECT_EQ(joint->getInnerOffset(), at(0, 0, 1));
  EXPECT_EQ(joint->getOuterOffset(), at(0, 0, -1));
  EXPECT_TRUE(joint->isEventPending(KelBasicConnection3D::Connected));

  // b made a's outer body on this connection: the frame's move is pushed to it again.
  b->setInnerBody(a, joint);
  Xform relative = at(0, 0, 5);
  EXPECT_NE(joint->setRelativeLocation(relative), KelBasicEntity::RequestRejected);
  joint->updateKinematics();
  settle();
  // Empties the pending events, so that the checks below see only what the frame's move causes.
  joint->notifySubscribers();
  Xform moved = at(0, 2, 1);
  EXPECT_NE(fa->setFrameLocation(moved), KelBasicEntity::RequestRejected);
  // The connection follows the frame as one of its subscribers, so the move has to be announced
  // before the new offset is looked for.
  fa->notifySubscribers();
  EXPECT_EQ(joint->getInnerOffset(), moved);
  EXPECT_TRUE(joint->isEventPending(KelBasicConnection3D::InnerOffsetChanged));
  EXPECT_FALSE(joint->isEventPending(KelBasicConnection3D::OuterOffsetChanged));
  EXPECT_TRUE(near(joint->getRelativeLocation(), at(0, 0, 5)));
  // The frame's move changes the offset but not the relative location, so b stands at a's (1, 0,
  // 0) plus (0, 0, 5). The frame's own (0, 2, 1) does not enter into it.
  EXPECT_TRUE(near(b->getBaseLocation(), at(1, 0, 5)));
  EXPECT_TRUE(b->isEventPending(KelBasicEntity3D::BaseLocationChanged));

  Xform outerMoved = at(1, 1, 1);
  EXPECT_NE(fb->setFrameLocation(outerMoved), KelBasicEntity::RequestRejected);
  fb->notifySubscribers();
  EXPECT_EQ(joint->getOuterOffset(), outerMoved);
}

TEST_F(ConnectionTest, FrameChecksComeInOrderBeforeAnyChange) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  BodyHandle b = placed(L"B", at(2, 0, 0));
  FrameHandle fa = frame(a, L"FA", Xform());
  FrameHandle fa2 = frame(a, L"FA2", Xform());
  FrameHandle fb = frame(b, L"FB", Xform());
  // A frame attached to no body, as opposed to an empty handle; both must be refused with the same
  // message.
  FrameHandle loose = keep(KelBasicFrame3D::create(L"Loose"));
  AttachmentHandle joint = attachment();
  struct Case {
    FrameHandle inner, outer;
    const char* message;
  };
  // Each row is wrong in one way, so the message tells which check refused it. The last row uses
  // two different frames on one body: it is the bodies that are compared, not the frames.
  const Case cases[] = {
      {FrameHandle(), fb, "The specified inner frame is not attached to a body"},
      {loose, fb, "The specified inner frame is not attached to a body"},
      {fa, FrameHandle(), "The specified outer frame is not attached to a body"},
      {fa, loose, "The specified outer frame is not attached to a body"},
      {fa, fa2, "The inner and outer frames are attached to the same body"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal<KelEInvalidRelation>([&] { joint->connectBodies(c.inner, c.outer); }),
              c.message);
    EXPECT_FALSE(joint->isConnected());
  }
  // A refused connection watches no frame.
  joint->notifySubscribers();
  Xform moved = at(0, 0, 1);
  EXPECT_NE(fa->setFrameLocation(moved), KelBasicEntity::RequestRejected);
  // fa was a valid argument in several refused calls. Had one of them subscribed to it before
  // failing, this announcement would leave an event pending on the connection.
  fa->notifySubscribers();
  EXPECT_TRUE(joint->getPendingEvents().none());

  // The same connection still accepts a valid pair after all the refusals.
  joint->connectBodies(fa, fb);
  EXPECT_EQ(refusal<KelEAlreadyRegistered>([&] { joint->connectBodies(fa2, fb); }),
            "The specified connection entity is already in use");
  EXPECT_EQ(joint->getInnerFrame(), fa);
}

TEST_F(ConnectionTest, AFrameOnAnEntityThatIsNotABodyFailsTheConversion) {
  // An entity that can carry a frame but is not a body. The using declaration opens
  // addSpatialChild to the test.
  struct Carrier : KelBasicFrame3D {
    using KelBasicEntity3D::addSpatialChild;
  };
  KelSharedHandle<Carrier> carrier(new Carrier());
  keep(carrier);
  FrameHandle onCarrier = keep(KelBasicFrame3D::create(L"OnCarrier"));
  carrier->addSpatialChild(onCarrier);
  FrameHandle fb = frame(placed(L"B", Xform()), L"FB", Xform());
  AttachmentHandle joint = attachment();
  // The frame does have a parent, so this is not the "not attached to a body" case: turning that
  // parent into a body fails, with KelEInvalidCast in place of KelEInvalidRelation.
  EXPECT_THROW(joint->connectBodies(onCarrier, fb), KelEInvalidCast);
  EXPECT_FALSE(joint->isConnected());
}

TEST_F(ConnectionTest, DisconnectEmptiesTheConnectionOnceAndStopsWatching) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  BodyHandle b = placed(L"B", at(2, 0, 0));
  FrameHandle fa = frame(a, L"FA", at(0, 0, 1));
  FrameHandle fb = frame(b, L"FB", at(0, 0, 2));
  AttachmentHandle joint = attachment();
  joint->connectBodies(fa, fb);
  // Set apart from the identity to show that disconnecting clears bodies, frames and offsets but
  // keeps the relative location.
  Xform relative = at(3, 0, 0);
  EXPECT_NE(joint->setRelativeLocation(relative), KelBasicEntity::RequestRejected);
  joint->notifySubscribers();

  joint->disconnectBodies();
  EXPECT_FALSE(joint->isConnected());
  EXPECT_TRUE(joint->getInnerBody().isNull());
  EXPECT_TRUE(joint->getOuterBody().isNull());
  EXPECT_TRUE(joint->getInnerFrame().isNull());
  EXPECT_TRUE(joint->getOuterFrame().isNull());
  EXPECT_EQ(joint->getInnerOffset(), Xform());
  EXPECT_EQ(joint->getOuterOffset(), Xform());
  EXPECT_TRUE(near(joint->getRelativeLocation(), at(3, 0, 0)));
  // The location event is among the four although the location itself is unchanged.
  EXPECT_EQ(joint->getPendingEvents(),
            bits({KelBasicConnection3D::Disconnected, KelBasicConnection3D::InnerOffsetChanged,
                  KelBasicConnection3D::OuterOffsetChanged,
                  KelBasicConnection3D::ConnectionLocationChanged}));

  joint->notifySubscribers();
  // Disconnecting a connection that is already empty is accepted and announces nothing.
  joint->disconnectBodies();
  EXPECT_TRUE(joint->getPendingEvents().none());
  Xform moved = at(0, 5, 0);
  EXPECT_NE(fa->setFrameLocation(moved), KelBasicEntity::RequestRejected);
  // The frame still announces its move, but the connection no longer listens: no event, and the
  // offset stays the identity.
  fa->notifySubscribers();
  EXPECT_TRUE(joint->getPendingEvents().none());
  EXPECT_EQ(joint->getInnerOffset(), Xform());
}

TEST_F(ConnectionTest, AHalfConnectionIsAcceptedAndNeverReachesAnEmptyBody) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  AttachmentHandle outward = attachment(L"Outward");
  outward->connectBodies(a, BodyHandle(), Xform(), Xform());
  // isConnected goes by the inner body: it is true here with no outer body, and false below where
  // only the outer one is given.
  EXPECT_TRUE(outward->isConnected());
  Xform relative = at(1, 1, 1);
  EXPECT_NE(outward->setRelativeLocation(relative), KelBasicEntity::RequestRejected);
  // There is no outer body to push the location to, and the call must get by without one.
  outward->updateKinematics();
  outward->disconnectBodies();
  EXPECT_FALSE(outward->isConnected());

  AttachmentHandle inward = attachment(L"Inward");
  // Although isConnected answers false, the outer body is stored, so both the update and the
  // disconnection have to cope with an empty inner body.
  inward->connectBodies(BodyHandle(), a, Xform(), Xform());
  EXPECT_FALSE(inward->isConnected());
  EXPECT_EQ(inward->getOuterBody(), a);
  inward->updateKinematics();
  inward->disconnectBodies();
  KelBasicAttachment3D::destroy(inward);
  EXPECT_TRUE(near(a->getBaseLocation(), at(1, 0, 0)));
  EXPECT_TRUE(consistent(a));
}

TEST_F(ConnectionTest, OrphaningAConnectionInUseLetsItsOuterBodyGo) {
  BodyHandle home = placed(L"Home", at(0, 5, 0));
  BodyHandle gripper = placed(L"Gripper", at(3, 0, 0));
  // Placed relative to home: (0, 5, 0) plus (3, -5, 1) gives the base location (3, 0, 1), directly
  // above the gripper.
  BodyHandle part = placed(L"Part", at(3, -5, 1), home);
  gripper->grabBody(part, false);
  settle();
  ConnectionHandle joint = part->getInnerConnection();
  // An assertion, because the rest of the test destroys this connection and makes no sense without
  // it.
  ASSERT_TRUE(joint);

  // Destroying the connection acts as a release: the gripper loses the part, which goes back to
  // home as its parent without moving from (3, 0, 1).
  KelBasicConnection3D::destroy(joint);
  EXPECT_FALSE(gripper->hasOuterBody(part));
  EXPECT_EQ(part->getSpatialParent(), home);
  EXPECT_TRUE(near(part->getBaseLocation(), at(3, 0, 1)));
  EXPECT_TRUE(consistent(part));
}

TEST_F(ConnectionTest, AConnectionLetGoOfWithoutOrphaningStopsWatchingItsFrames) {
  BodyHandle a = placed(L"A", at(1, 0, 0));
  BodyHandle b = placed(L"B", at(2, 0, 0));
  FrameHandle fa = frame(a, L"FA", Xform());
  FrameHandle fb = frame(b, L"FB", Xform());
  {
    // Not passed through keep, so that the handle in this block is the last one and the connection
    // goes away at its end.
    AttachmentHandle joint = KelBasicAttachment3D::create(L"Joint");
    joint->connectBodies(fa, fb);
    // Connecting, disconnecting and connecting again means the frames are watched a second time,
    // and it is that second watch which must end with the connection.
    joint->disconnectBodies();
    joint->connectBodies(fa, fb);
  }
  // The last handle went with the connection connected: the frames hold no subscriber of it.
  Xform moved = at(0, 1, 0);
  EXPECT_NE(fa->setFrameLocation(moved), KelBasicEntity::RequestRejected);
  // Were the connection still subscribed, this announcement would reach an object that no longer
  // exists.
  fa->notifySubscribers();
  EXPECT_NE(fb->setFrameLocation(moved), KelBasicEntity::RequestRejected);
  fb->notifySubscribers();
  // The frame follows its own move, b's (2, 0, 0) plus (0, 1, 0), while b stays where it was.
  EXPECT_TRUE(near(fb->getBaseLocation(), at(2, 1, 0)));
  EXPECT_TRUE(near(b->getBaseLocation(), at(2, 0, 0)));
}

}  // namespace
