// Frames and tag points: stored relative locations, link parameters, timing, the lock, copies
// and the request statuses of setFrameLocation / setTagPointLocation.
#include <gtest/gtest.h>

#include <cmath>

#include "KelBasicFrame3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelSystem/KelException.h"

namespace {

using Xform = KelBasicEntity3D::Xform;
using Vector = KelBasicEntity3D::Vector;
using Profile = KelBasicEntity3D::Profile;

// Checks how frames and tag points store a relative location, hand it back, derive the base
// location from it and post event bits, along with their scalar settings, the tag point's lock and
// cloning. The typed tests run one body against both classes, with a stub choosing the request
// status, while the plain tests use the real classes through create and destroy. Event checks
// depend on settle being called first, because pending bits gather until notifySubscribers ends
// the transaction. Exact equality is used where a transform should be stored untouched, and
// isApprox with kTol where a product or a partial edit is involved.
constexpr double kTol = 1e-12;

// The position is written last, so x, y and z are the final translation whatever the rotation did
// before.
Xform makeXform(double angle, double x, double y, double z) {
  Xform t;
  t.rotate(KelMath3D::ZAxis, angle, KelMath3D::LocalFrame);
  t.setPosition(x, y, z);
  return t;
}

// Ends the transaction so that later checks see only the bits of the operation under test.
void settle(const KelSharedHandle<KelBasicEntity3D>& entity) {
  entity->notifySubscribers();
}

// A frame that can carry spatial children, as bodies will.
class CarrierFrame : public KelBasicFrame3D {
 public:
  using KelBasicEntity3D::addSpatialChild;
};

// A frame and a tag point whose subclass answers location requests with a chosen status: on
// RequestModified it moves the request to x = 1 before storing it; an invalid status stores
// nothing.
template <class Base>
class StatusEntity : public Base {
 public:
  // Stays at accepted until a test changes it, so the stub stores locations like its base class by
  // default.
  KelBasicEntity::RequestStatus answer = KelBasicEntity::RequestAccepted;

 protected:
  // The public location setters are expected to end up here. The location is a reference, which is
  // how a changed request gets back to the caller.
  KelBasicEntity::RequestStatus setRelativeLocation(KelBasicEntity3D::Xform& location) override {
    // Only x is replaced: a request at (5, 2, 3) becomes (1, 2, 3) and keeps its rotation.
    if (answer == KelBasicEntity::RequestModified) {
      const Vector p = location.getPosition();
      location.setPosition(1.0, p.y(), p.z());
    }
    // These two statuses mean that a location was stored. With a rejection or a value outside the
    // enum the base class is not called, so the entity keeps its old location.
    if (answer == KelBasicEntity::RequestModified || answer == KelBasicEntity::RequestAccepted) {
      static_cast<void>(Base::setRelativeLocation(location));  // this stub answers itself
    }
    // An invalid status is passed on as it is, so that the check in the calling setter meets it.
    return answer;
  }
};

// The two classes name their location setter differently. These overloads hide that from the typed
// tests, and a StatusEntity binds to the reference of its base class.
KelBasicEntity::RequestStatus moveTo(KelBasicFrame3D& frame, Xform& location) {
  return frame.setFrameLocation(location);
}
KelBasicEntity::RequestStatus moveTo(KelBasicTagPoint3D& point, Xform& location) {
  return point.setTagPointLocation(location);
}

// The fixture holds nothing; each typed test builds its own entity from TypeParam.
template <class T>
class LocationStatusTest : public ::testing::Test {};
using LocatedTypes = ::testing::Types<KelBasicFrame3D, KelBasicTagPoint3D>;
// The name generator is given empty: clang -Wpedantic rejects a missing variadic argument.
TYPED_TEST_SUITE(LocationStatusTest, LocatedTypes, );

TYPED_TEST(LocationStatusTest, ModifiedRequestIsStoredAsChangedAndShownToTheCaller) {
  KelSharedHandle<StatusEntity<TypeParam>> entity(new StatusEntity<TypeParam>());
  entity->answer = KelBasicEntity::RequestModified;
  Xform request = makeXform(0.3, 5.0, 2.0, 3.0);
  EXPECT_EQ(moveTo(*entity, request), KelBasicEntity::RequestModified);
  // The angle, y and z are those of the request, and x went from 5 to 1. The caller's transform,
  // the stored location and the base location must agree on this.
  const Xform applied = makeXform(0.3, 1.0, 2.0, 3.0);
  EXPECT_TRUE(request.isApprox(applied, kTol));
  EXPECT_TRUE(entity->getRelativeLocation().isApprox(applied, kTol));
  EXPECT_TRUE(entity->getBaseLocation().isApprox(applied, kTol));
  // A modified request is still a move, so it has to post the bit as an accepted one does.
  EXPECT_TRUE(entity->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  KelDestroyObject(entity);
}

TYPED_TEST(LocationStatusTest, InvalidStatusRaisesTheAssertionAndStoresNothing) {
  KelSharedHandle<StatusEntity<TypeParam>> entity(new StatusEntity<TypeParam>());
  // Clears whatever construction left pending; otherwise the two event checks at the end could
  // fail for a reason unrelated to the bad status.
  settle(entity);
  // The stub compares its answer with two statuses only, so 7 passes through it without storing
  // anything.
  entity->answer = KelBasicEntity::RequestStatus(7);
  Xform request = makeXform(0.0, 4.0, 0.0, 0.0);
  try {
    moveTo(*entity, request);
    // Reached only when moveTo returns normally. An exception of another type is not caught here
    // and fails the test through gtest.
    ADD_FAILURE() << "no assertion";
  } catch (const KelEAssertion& e) {
    EXPECT_EQ(e.getCategory(), "Software");
    EXPECT_EQ(e.getText(), "Invalid request status");
    // The exception names the source that raised it, so the expected text depends on the class
    // under test: each class is expected to check the status in its own setter.
    const std::string file = TypeParam::ClassName() == "KelBasicFrame3D"
                                 ? "KelWDMMD.m/src/KelBasicFrame3D"
                                 : "KelWDMMD.m/src/KelBasicTagPoint3D";
    EXPECT_EQ(e.getFile(), file);
  }
  EXPECT_EQ(entity->getBaseLocation(), Xform());
  EXPECT_FALSE(entity->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  EXPECT_FALSE(entity->isEventPending(KelBasicEntity3D::RelativeLocationChanged));
  KelDestroyObject(entity);
}

// Exact comparison with 0.0 is fine here, since these are initial values and not results of
// arithmetic.
TEST(FrameTest, NewFrameHasIdentityAndZeroLinkParameters) {
  auto frame = KelBasicFrame3D::create();
  EXPECT_EQ(frame->getEntityTypeName().scribe(), L"Frame");
  EXPECT_EQ(frame->getEntityName(), L"New Frame");
  EXPECT_EQ(KelBasicFrame3D::ClassName(), "KelBasicFrame3D");
  EXPECT_TRUE(frame->isDerivedFrom(KelBasicEntity3D::ClassInfo()));
  EXPECT_EQ(frame->getFrameLocation(), Xform());
  EXPECT_EQ(frame->getFrameTheta(), 0.0);
  EXPECT_EQ(frame->getFrameAlpha(), 0.0);
  EXPECT_EQ(frame->getFrameLength(), 0.0);
  EXPECT_EQ(frame->getFrameDistance(), 0.0);
  KelBasicFrame3D::destroy(frame);
}

TEST(FrameTest, EachLinkParameterIsStoredAndPostsItsOwnBit) {
  // One row per link parameter: its setter, its getter and the position of its event bit. The bit
  // is an index for KelEventSet::set, not a mask.
  struct Case {
    void (KelBasicFrame3D::*set)(double);
    double (KelBasicFrame3D::*get)() const;
    unsigned bit;
  };
  const Case cases[] = {
      {&KelBasicFrame3D::setFrameTheta, &KelBasicFrame3D::getFrameTheta,
       KelBasicFrame3D::FrameThetaChanged},
      {&KelBasicFrame3D::setFrameAlpha, &KelBasicFrame3D::getFrameAlpha,
       KelBasicFrame3D::FrameAlphaChanged},
      {&KelBasicFrame3D::setFrameLength, &KelBasicFrame3D::getFrameLength,
       KelBasicFrame3D::FrameLengthChanged},
      {&KelBasicFrame3D::setFrameDistance, &KelBasicFrame3D::getFrameDistance,
       KelBasicFrame3D::FrameDistanceChanged},
  };
  auto frame = KelBasicFrame3D::create(L"F");
  for (const Case& c : cases) {
    // Removes the bit of the previous row, which would otherwise break the comparison of the whole
    // event set below.
    settle(frame);
    ((*frame).*c.set)(1.5 + c.bit);
    // The value is derived from the bit, so rows with different bits store different numbers; bit
    // 3, for example, would give 4.5.
    EXPECT_EQ(((*frame).*c.get)(), 1.5 + c.bit);
    // Comparing the full set, not one bit, also shows that the setter posts no other event.
    KelEventSet expected;
    expected.set(c.bit);
    EXPECT_EQ(frame->getPendingEvents(), expected) << "bit " << c.bit;
  }
  KelBasicFrame3D::destroy(frame);
}

TEST(FrameTest, SetFrameLocationUnderMovedParentGivesParentBaseTimesRelative) {
  KelSharedHandle<CarrierFrame> parent(new CarrierFrame());
  auto frame = KelBasicFrame3D::create(L"F");
  parent->addSpatialChild(frame);
  Xform parentBase = makeXform(0.7, 1.0, -2.0, 0.5);
  ASSERT_EQ(parent->setBaseLocation(parentBase), KelBasicEntity::RequestAccepted);
  // Both entities are settled so that bits left by the adoption or the parent's move cannot
  // satisfy the checks below.
  settle(parent);
  settle(frame);

  Xform relative = makeXform(-0.2, 0.0, 3.0, 1.0);
  EXPECT_EQ(frame->setFrameLocation(relative), KelBasicEntity::RequestAccepted);
  EXPECT_EQ(frame->getFrameLocation(), relative);
  // The parent's base stands on the left. Both rotations are about Z, so the angles add to 0.5 and
  // the heights to 1.5, but x and y depend on the order of the product.
  EXPECT_TRUE(frame->getBaseLocation().isApprox(parentBase * relative, kTol));
  EXPECT_TRUE(frame->isEventPending(KelBasicFrame3D::FrameLocationChanged));
  EXPECT_TRUE(frame->isEventPending(KelBasicEntity3D::RelativeLocationChanged));
  EXPECT_TRUE(frame->isEventPending(KelBasicEntity3D::BaseLocationChanged));

  KelBasicFrame3D::destroy(frame);
  KelDestroyObject(parent);
}

TEST(FrameTest, SetRelativeProfileStoresTheTransformZeroesVectorsAndReportsModified) {
  auto frame = KelBasicFrame3D::create(L"F");
  settle(frame);
  Profile profile(makeXform(0.4, 1.0, 2.0, 3.0));
  profile.setVector(Profile::LinearVelocity, Vector(1.0, 0.0, 0.0));
  // RequestModified tells the caller that the profile was changed. A tag point and a path also
  // clear the vectors, yet their tests expect RequestAccepted.
  EXPECT_EQ(frame->setRelativeProfile(profile), KelBasicEntity::RequestModified);
  EXPECT_EQ(profile.getVector(Profile::LinearVelocity), Vector());
  EXPECT_EQ(frame->getFrameLocation(), profile.getXform());
  // A profile built from the transform alone is the reference, so this covers the vectors that the
  // frame reports as well as its location.
  EXPECT_EQ(frame->getRelativeProfile(), Profile(profile.getXform()));
  EXPECT_TRUE(frame->isEventPending(KelBasicFrame3D::FrameLocationChanged));
  KelBasicFrame3D::destroy(frame);
}

TEST(FrameTest, CopyTakesLocationAndLinkParameters) {
  auto frame = KelBasicFrame3D::create(L"F");
  Xform location = makeXform(0.5, 1.0, 2.0, 3.0);
  EXPECT_NE(frame->setFrameLocation(location), KelBasicEntity::RequestRejected);
  // Four different values, so that a copy that mixes up two parameters is noticed.
  frame->setFrameTheta(0.1);
  frame->setFrameAlpha(0.2);
  frame->setFrameLength(0.3);
  frame->setFrameDistance(0.4);
  auto copy = KelBasicFrame3D::clone(frame, KelCopyObject);
  EXPECT_EQ(copy->getEntityName(), L"Copy of F");
  EXPECT_EQ(copy->getFrameLocation(), location);
  EXPECT_EQ(copy->getBaseLocation(), location);
  EXPECT_EQ(copy->getFrameTheta(), 0.1);
  EXPECT_EQ(copy->getFrameAlpha(), 0.2);
  EXPECT_EQ(copy->getFrameLength(), 0.3);
  EXPECT_EQ(copy->getFrameDistance(), 0.4);
  KelBasicFrame3D::destroy(copy);
  KelBasicFrame3D::destroy(frame);
}

TEST(TagPointTest, NewPointIsTimedByFiveSecondsAndUnlocked) {
  auto point = KelBasicTagPoint3D::create();
  EXPECT_EQ(point->getEntityTypeName().scribe(), L"Tag Point");
  EXPECT_EQ(point->getEntityName(), L"New Tag Point");
  EXPECT_EQ(point->getTimingMode(), KelBasicTagPoint3D::ByDuration);
  EXPECT_EQ(point->getDuration(), KelSimTime(5.0));
  // The velocity has a value even while the mode is ByDuration; the mode selects between two
  // values that are both kept.
  EXPECT_EQ(point->getVelocity(), 1.0);
  EXPECT_FALSE(point->isRelativeLocationLocked());
  EXPECT_EQ(point->getPointLocation(), Xform());
  KelBasicTagPoint3D::destroy(point);
}

TEST(TagPointTest, TimingSettersSwitchTheModeAndPostNothing) {
  auto point = KelBasicTagPoint3D::create(L"T");
  settle(point);
  point->setVelocity(2.5);
  EXPECT_EQ(point->getTimingMode(), KelBasicTagPoint3D::ByVelocity);
  EXPECT_EQ(point->getVelocity(), 2.5);
  point->setDuration(KelSimTime(3.0));
  EXPECT_EQ(point->getTimingMode(), KelBasicTagPoint3D::ByDuration);
  EXPECT_EQ(point->getDuration(), KelSimTime(3.0));
  // Setting the duration changes the mode but leaves the earlier velocity of 2.5 in place.
  EXPECT_EQ(point->getVelocity(), 2.5);
  point->lockRelativeLocation();
  point->unlockRelativeLocation();
  // The point was settled once, before the first setter, so this one check covers both timing
  // setters and both lock calls.
  EXPECT_TRUE(point->getPendingEvents().none());
  KelBasicTagPoint3D::destroy(point);
}

TEST(TagPointTest, LockedPointRefusesMovesButTakesAProfile) {
  auto point = KelBasicTagPoint3D::create(L"T");
  Xform start = makeXform(0.1, 1.0, 1.0, 1.0);
  ASSERT_EQ(point->setTagPointLocation(start), KelBasicEntity::RequestAccepted);
  point->lockRelativeLocation();
  settle(point);

  // The same target is tried as a relative and as a base location, followed by a translation. The
  // lock has to stop all three, leave both locations alone and post nothing.
  Xform request = makeXform(0.9, 5.0, 5.0, 5.0);
  EXPECT_EQ(point->setTagPointLocation(request), KelBasicEntity::RequestRejected);
  EXPECT_EQ(point->setBaseLocation(request), KelBasicEntity::RequestRejected);
  EXPECT_EQ(point->translateBase(Vector(1.0, 0.0, 0.0), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  EXPECT_EQ(point->getPointLocation(), start);
  EXPECT_EQ(point->getBaseLocation(), start);
  EXPECT_TRUE(point->getPendingEvents().none());

  Profile profile(request);
  profile.setVector(Profile::AngularVelocity, Vector(0.0, 0.0, 1.0));
  // The lock applies to location requests, not to profiles: this call moves the point although it
  // is still locked, and clears the vectors in the caller's profile.
  EXPECT_EQ(point->setRelativeProfile(profile), KelBasicEntity::RequestAccepted);
  EXPECT_EQ(point->getPointLocation(), request);
  EXPECT_EQ(profile.getVector(Profile::AngularVelocity), Vector());
  EXPECT_TRUE(point->isEventPending(KelBasicTagPoint3D::PointLocationChanged));

  point->unlockRelativeLocation();
  Xform next = makeXform(0.0, 2.0, 0.0, 0.0);
  EXPECT_EQ(point->setTagPointLocation(next), KelBasicEntity::RequestAccepted);
  EXPECT_EQ(point->getBaseLocation(), next);
  KelBasicTagPoint3D::destroy(point);
}

TEST(TagPointTest, CopyTakesLocationTimingAndLock) {
  auto point = KelBasicTagPoint3D::create(L"T");
  Xform location = makeXform(0.3, 0.0, 1.0, 0.0);
  EXPECT_NE(point->setTagPointLocation(location), KelBasicEntity::RequestRejected);
  point->setVelocity(4.0);
  // The lock comes after the location, since a locked point would refuse setTagPointLocation.
  point->lockRelativeLocation();
  auto copy = KelBasicTagPoint3D::clone(point, KelCopyObject);
  EXPECT_EQ(copy->getPointLocation(), location);
  EXPECT_EQ(copy->getTimingMode(), KelBasicTagPoint3D::ByVelocity);
  EXPECT_EQ(copy->getVelocity(), 4.0);
  // The copy keeps the unused duration too: setVelocity switched the mode but left the initial 5
  // seconds.
  EXPECT_EQ(copy->getDuration(), KelSimTime(5.0));
  EXPECT_TRUE(copy->isRelativeLocationLocked());
  KelBasicTagPoint3D::destroy(copy);
  KelBasicTagPoint3D::destroy(point);
}

}  // namespace
