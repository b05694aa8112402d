// Tests of the math and time platform: vectors, quaternions, transforms, profiles, simulated time
// and the conversions to host values and wide text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "KelMath/KelAssign.h"
#include "KelMath/KelBasicEuler3D.h"
#include "KelMath/KelBasicMathVector.h"
#include "KelMath/KelBasicProfile3D.h"
#include "KelMath/KelBasicQtn3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelSimTime.h"
#include "KelSystem/KelException.h"
#include "Mox/MoxMath.h"

namespace {

using Xform = KelBasicXform3D<double>;
using Vec = KelBasicVector3D<double>;
using Qtn = KelBasicQtn3D<double>;
using Profile = KelBasicProfile3D<double>;

constexpr double kPi = 3.14159265358979323846;
// Bound for results that pass through trigonometry or a square root, where rounding rules out
// EXPECT_EQ.
constexpr double kTol = 1e-12;

// Takes the entries row by row, the order in which the comma initializer fills a matrix whatever
// its storage order. The columns are the images of the axes: in kRz90 the first column is (0, 1,
// 0), so x turns onto y.
Xform::Matrix Rows(double a, double b, double c, double d, double e, double f, double g, double h,
                   double i) {
  Xform::Matrix m;
  m << a, b, c, d, e, f, g, h, i;
  return m;
}

// Quarter turns with exact entries, so that products of them are exact.
const Xform::Matrix kRz90 = Rows(0, -1, 0, 1, 0, 0, 0, 0, 1);
const Xform::Matrix kRx90 = Rows(1, 0, 0, 0, 0, -1, 0, 1, 0);
// A positive quarter turn about y sends z to x and x to -z, hence the -1 in the bottom left
// corner.
const Xform::Matrix kRy90 = Rows(0, 0, 1, 0, 1, 0, -1, 0, 0);
const Xform::Matrix kRz180 = Rows(-1, 0, 0, 0, -1, 0, 0, 0, 1);

// Returns an AssertionResult rather than a bool, so a failed EXPECT_TRUE prints both transforms.
testing::AssertionResult Near(const Xform& actual, const Xform& expected) {
  if (actual.isApprox(expected, kTol)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual << "\n  expected " << expected;
}

testing::AssertionResult Near(const Vec& actual, const Vec& expected, double tol = kTol) {
  if (actual.isApprox(expected, tol)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << actual << " expected " << expected;
}

// Success when `call` throws KelEInvalidArgument and its what() is `message`.
testing::AssertionResult RejectsWith(const std::function<void()>& call,
                                     const std::string& message) {
  // Just KelEInvalidArgument is caught: an exception of an unrelated type leaves the helper
  // instead of being reported as a wrong message.
  try {
    call();
  } catch (const KelEInvalidArgument& e) {
    // `message` is a std::string, so this compares the text, not pointers.
    if (e.what() == message) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "what() is \"" << e.what() << "\"";
  }
  return testing::AssertionFailure() << "nothing thrown";
}

TEST(PlatformMathVector, ZeroByDefaultArithmeticNormAndCheckedIndex) {
  EXPECT_EQ(Vec(), Vec::Zero);
  EXPECT_EQ(Vec::Zero, Vec(0, 0, 0));
  const Vec a(1, 2, 3), b(4, 6, 3);
  EXPECT_EQ(a + b, Vec(5, 8, 6));
  EXPECT_EQ(b - a, Vec(3, 4, 0));
  EXPECT_EQ(-a, Vec(-1, -2, -3));
  EXPECT_EQ(a * 2.0, Vec(2, 4, 6));
  EXPECT_EQ(2.0 * a, a * 2.0);
  Vec c = b;
  c /= 2.0;
  EXPECT_EQ(c, Vec(2, 3, 1.5));
  EXPECT_NE(c, b);
  // b - a is (3, 4, 0), whose length is exactly 5, so no tolerance is needed.
  EXPECT_EQ(KelL2Norm(b - a), 5.0);
  EXPECT_EQ(Vec(1, 0, 0).cross(Vec(0, 1, 0)), Vec(0, 0, 1));
  EXPECT_EQ(a.dot(b), 25.0);
  EXPECT_EQ(a[0] + a[1] + a[2], 6.0);
  EXPECT_TRUE(
      RejectsWith([&] { (void)a[3]; }, "KelBasicVector3D: index 3 is out of range for size 3"));
  // The checked index has to throw before the assignment writes; the comparison of c after this
  // shows that nothing was stored.
  EXPECT_TRUE(
      RejectsWith([&] { c[-1] = 1.0; }, "KelBasicVector3D: index -1 is out of range for size 3"));
  EXPECT_EQ(c, Vec(2, 3, 1.5));
}

TEST(PlatformMathVector, LerpGivesTheEndpointsExactly) {
  // With a large a, a + t (b - a) would miss b at t = 1.
  const Vec a(0.1, -2, 1e20), b(0.3, 7, 0.3);
  Vec out;
  lerp(out, 0.0, a, b);
  EXPECT_EQ(out, a);
  // b - a rounds to -1e20 in the last component, so the form with one multiplication would end at
  // 0 instead of 0.3.
  lerp(out, 1.0, a, b);
  EXPECT_EQ(out, b);
  lerp(out, 0.25, a, b);
  // 0.75 * 0.1 + 0.25 * 0.3 = 0.15 and 0.75 * -2 + 0.25 * 7 = 0.25; in the last component the
  // share of b is far below the rounding of 0.75e20.
  EXPECT_DOUBLE_EQ(out[0], 0.15);
  EXPECT_DOUBLE_EQ(out[1], 0.25);
  EXPECT_DOUBLE_EQ(out[2], 0.75e20);
  Vec inPlace = a;
  // The output is also the first endpoint, so lerp must not read a component of it again after
  // overwriting that component. For y the result is 0.5 * -2 + 0.5 * 7 = 2.5.
  lerp(inPlace, 0.5, inPlace, b);
  EXPECT_DOUBLE_EQ(inPlace[1], 2.5);
  EXPECT_DOUBLE_EQ(inPlace[2], 0.5e20);
}

TEST(PlatformMathQtn, RotatesVectorsComposesAndInverts) {
  const Qtn qz(Vec(0, 0, 1), kPi / 2), qx(Vec(1, 0, 0), kPi / 2);
  EXPECT_TRUE(Near(qz * Vec(1, 0, 0), Vec(0, 1, 0)));
  // A quarter turn about x keeps x and maps (y, z) to (-z, y), so (3, 4) becomes (-4, 3).
  EXPECT_TRUE(Near(qx * Vec(2, 3, 4), Vec(2, -4, 3)));
  // qz * qx applies qx first.
  EXPECT_TRUE(Near((qz * qx) * Vec(0, 1, 0), Vec(0, 0, 1)));
  // In the other order qz goes first and turns y onto -x, which qx then leaves alone.
  EXPECT_TRUE(Near((qx * qz) * Vec(0, 1, 0), Vec(-1, 0, 0)));
  Qtn p = qz;
  p.postMultiply(qx);
  EXPECT_EQ(p, qz * qx);

  Qtn inv = qz;
  // invert() both changes the object and returns a value; the two must agree with each other and
  // with inverse(), which leaves qz as it was.
  const Qtn returned = inv.invert();
  EXPECT_EQ(returned, inv);
  EXPECT_EQ(inv, qz.inverse());
  EXPECT_TRUE(Near(inv * Vec(0, 1, 0), Vec(1, 0, 0)));
  EXPECT_TRUE((qz * inv).isApprox(Qtn::Identity, kTol));
  // The zero quaternion and the zero axis are no rotation.
  EXPECT_EQ(Qtn(0, 0, 0, 0), Qtn::Identity);
  EXPECT_EQ(Qtn(Vec::Zero, 1.0), Qtn::Identity);
}

TEST(PlatformMathQtn, GetEAAGivesAnAngleInZeroToPiAndAUnitAxis) {
  struct Case {
    Qtn q;
    Vec axis;
    double angle;
    bool axisUpToSign;  // at pi, axis and -axis are the same rotation
  };
  const double r = 1 / std::sqrt(2.0);
  // Each rotation is given in a form that getEAA has to bring into range. A turn of 1.5 pi about z
  // comes back as pi / 2 about -z, and a negative angle as a positive one about the opposite axis.
  // For 1e-9 the cosine of the half angle rounds to 1, so an arc cosine alone would return 0 and
  // miss the tolerance. The last quaternion is the same rotation as (0.5, 0.5, 0.5, 0.5): half
  // angle pi / 3, so the angle is 2 pi / 3.
  const std::vector<Case> cases = {
      {Qtn(), Vec(1, 0, 0), 0, false},
      {Qtn(Vec(1, 0, 0), 1e-9), Vec(1, 0, 0), 1e-9, false},
      {Qtn(Vec(0, 2, 0), kPi), Vec(0, 1, 0), kPi, true},
      {Qtn(Vec(0, 0, 1), 1.5 * kPi), Vec(0, 0, -1), kPi / 2, false},
      {Qtn(Vec(1, 1, 0), -kPi / 3), Vec(-r, -r, 0), kPi / 3, false},
      {Qtn(-0.5, -0.5, -0.5, -0.5), Vec(0.5, 0.5, 0.5) * (2 / std::sqrt(3.0)), 2 * kPi / 3, false},
  };
  for (const Case& c : cases) {
    // The axis starts uninitialized and the angle at -1, outside the range from 0 to pi, so
    // neither can pass by keeping a plausible starting value.
    Vec axis(KelMath3D::Uninitialized);
    double angle = -1;
    c.q.getEAA(axis, angle);
    SCOPED_TRACE(testing::Message() << c.q);
    // An ASSERT, so a NaN ends the whole test here and the remaining cases do not run.
    ASSERT_FALSE(std::isnan(angle) || std::isnan(axis[0]) || std::isnan(axis[1]) ||
                 std::isnan(axis[2]));
    EXPECT_NEAR(angle, c.angle, kTol);
    EXPECT_NEAR(KelL2Norm(axis), 1.0, kTol);
    // The sign is free only in the case marked for it; in the others an axis pointing the wrong
    // way must fail.
    if (c.axisUpToSign && axis.dot(c.axis) < 0) axis = -axis;
    EXPECT_TRUE(Near(axis, c.axis));
  }
  Vec axis;
  double angle = -1;
  // The identity has no axis of its own, yet the answer is fixed: exactly 0 about x, without
  // rounding.
  Qtn().getEAA(axis, angle);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(axis, Vec(1, 0, 0));
}

TEST(PlatformMathXform, ComposesAndInvertsAgainstHandValues) {
  const Xform a(kRz90, Vec(1, 0, 0));
  const Xform b(Vec(1, 0, 0));
  EXPECT_EQ(Xform(), Xform::Identity);
  EXPECT_EQ(Xform::Identity * a, a);
  // b in a's frame: the translation turns with a.
  EXPECT_EQ(a * b, Xform(kRz90, Vec(1, 1, 0)));
  // Here a is placed in b's frame. b does not turn, so the positions just add up: 1 + 1 = 2 along
  // x.
  EXPECT_EQ(b * a, Xform(kRz90, Vec(2, 0, 0)));
  EXPECT_EQ(a * Vec(1, 0, 0), Vec(1, 1, 0));

  // The inverse has the transposed rotation and the position -(R^T * p): R^T turns (1, 0, 0) to
  // (0, -1, 0), and negating that gives (0, 1, 0).
  const Xform inverse(kRz90.transpose(), Vec(0, 1, 0));
  EXPECT_EQ(a.inverse(), inverse);
  EXPECT_EQ(a * a.inverse(), Xform::Identity);
  Xform c = a;
  c.invert();
  EXPECT_EQ(c, inverse);

  // a /= d is a * inverse(d): rotation Rz90 * Rx(-90), position Rz90 * (0, -2, 0) + (1, 0, 0).
  const Xform d(kRx90, Vec(0, 0, 2));
  c = a;
  c /= d;
  EXPECT_EQ(c, Xform(Rows(0, 0, -1, 1, 0, 0, 0, -1, 0), Vec(3, 0, 0)));

  c = a;
  c *= b;
  EXPECT_EQ(c, a * b);
  c = a;
  c.postMultiply(b);
  EXPECT_EQ(c, a * b);
  // The operand may be the transform itself.
  c = a;
  // `self` refers to c, so an operator that overwrote its rotation before it had finished reading
  // the operand would use half-changed values. Squaring a gives a half turn and the position Rz90
  // * (1, 0, 0) + (1, 0, 0) = (1, 1, 0).
  const Xform& self = c;
  c *= self;
  EXPECT_EQ(c, Xform(kRz180, Vec(1, 1, 0)));
  c /= self;
  EXPECT_TRUE(Near(c, Xform::Identity));
}

TEST(PlatformMathXform, QuaternionAndPositionAccessorsAgree) {
  Xform t;
  t.setQtn(Qtn(Vec(0, 0, 1), kPi / 2));
  t.setPosition(Vec(1, 2, 3));
  EXPECT_TRUE(Near(t, Xform(kRz90, Vec(1, 2, 3))));
  EXPECT_EQ(t.getPosition(), Vec(1, 2, 3));
  EXPECT_TRUE(t.getQtn().isApprox(Qtn(Vec(0, 0, 1), kPi / 2), kTol));
  const Qtn q(Vec(1, -2, 0.5), 2.2);
  EXPECT_TRUE(Xform(q, Vec::Zero).getQtn().isApprox(q, kTol));
  // Turning a vector through the stored matrix and through the quaternion directly must agree,
  // which ties the two conventions together.
  EXPECT_TRUE(Near(Xform(q, Vec::Zero) * Vec(0.3, 4, -1), q * Vec(0.3, 4, -1)));
}

TEST(PlatformMathXform, NormalizeRestoresAProperRotation) {
  Xform reference;
  reference.setRPY(0.3, -0.2, 1.1);
  // Adds errors of up to 3e-4 to the entries, enough to break orthogonality well beyond kTol.
  const Xform::Matrix drift = reference.getRotation() + 1e-4 * Rows(1, -2, 3, 0.5, 1, -1, 2, 0, -3);
  // This matrix is already orthogonal, but its determinant is -1. Making the columns orthonormal
  // would leave it a mirror image, which only the determinant check below notices.
  const Xform::Matrix reflection = Rows(1, 0, 0, 0, 1, 0, 0, 0, -1);
  for (const Xform::Matrix& start : {drift, reflection}) {
    Xform t(start, Vec(4, 5, 6));
    t.normalize();
    const Xform::Matrix m = t.getRotation();
    EXPECT_TRUE((m.transpose() * m).isApprox(Xform::Matrix::Identity(), kTol)) << m;
    EXPECT_NEAR(m.determinant(), 1.0, kTol);
    EXPECT_EQ(t.getPosition(), Vec(4, 5, 6));
  }
  Xform t(drift, Vec::Zero);
  t.normalize();
  // Being some rotation is not enough: the result must stay close to the one that drifted. The
  // bound is wider than kTol because the added error does not vanish, it is only made consistent.
  EXPECT_TRUE(t.isApprox(reference, 1e-3));
  Xform exact = reference;
  exact.normalize();
  EXPECT_TRUE(Near(exact, reference));
}

TEST(PlatformMathXform, RollPitchYawFollowRzRyRx) {
  Xform t;
  t.setRPY(0, 0, kPi / 2);
  EXPECT_TRUE(Near(t, Xform(kRz90, Vec::Zero)));
  t.setRPY(kPi / 2, 0, 0);
  EXPECT_TRUE(Near(t, Xform(kRx90, Vec::Zero)));
  t.setRPY(0, kPi / 2, 0);
  EXPECT_TRUE(Near(t, Xform(kRy90, Vec::Zero)));

  struct Case {
    double roll, pitch, yaw;
    bool gimbalLock;
  };
  // With the pitch strictly between -pi / 2 and pi / 2, roll and yaw are determined and can be
  // compared one by one. At the two ends only yaw - roll (pitch up, here 0.3) or yaw + roll (pitch
  // down, here 1.1) is determined.
  const std::vector<Case> cases = {{0.1, 0.2, 0.3, false},
                                   {-2.5, 1.2, 3.0, false},
                                   {3.0, -1.5, -3.1, false},
                                   {0.4, kPi / 2, 0.7, true},
                                   {0.4, -kPi / 2, 0.7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roll << ", " << c.pitch << ", " << c.yaw);
    Xform fromAxes;
    // A turn in the world frame multiplies from the left, so taking x, then y, then z builds Rz *
    // Ry * Rx.
    fromAxes.rotate(KelMath3D::XAxis, c.roll, KelMath3D::WorldFrame)
        .rotate(KelMath3D::YAxis, c.pitch, KelMath3D::WorldFrame)
        .rotate(KelMath3D::ZAxis, c.yaw, KelMath3D::WorldFrame);
    Xform set;
    set.setRPY(c.roll, c.pitch, c.yaw);
    EXPECT_TRUE(Near(set, fromAxes));

    double roll, pitch, yaw;
    set.getRPY(roll, pitch, yaw);
    Xform back;
    back.setRPY(roll, pitch, yaw);
    EXPECT_TRUE(Near(back, set));
    // Looser than kTol because the sine is flat near pi / 2: sin(pi / 2 - e) is about 1 - e * e /
    // 2, so a rounding error of 1e-16 in the matrix can shift the angle by about 1e-8.
    EXPECT_NEAR(pitch, c.pitch, 1e-7);
    if (!c.gimbalLock) {
      EXPECT_NEAR(roll, c.roll, kTol);
      EXPECT_NEAR(yaw, c.yaw, kTol);
    }
  }
}

TEST(PlatformMathXform, LocalFrameIsTTimesDeltaWorldFrameIsDeltaTimesT) {
  using Change = std::function<void(Xform&, KelMath3D::ReferenceFrame)>;
  struct Case {
    const char* name;
    Change change;
    Xform local, world;
  };
  // Local changes multiply on the right and world changes on the left, starting from Rz90 at (1,
  // 0, 0). For "move", local gives the position Rz90 * (0, 1, 0) + (1, 0, 0) = (0, 0, 0), while
  // world gives Rx90 * (1, 0, 0) + (0, 1, 0) = (1, 1, 0). A local rotation leaves the position
  // alone; a world rotation swings it about the origin. The axis (0, 0, 2) shows that only the
  // direction counts, not the length.
  const std::vector<Case> cases = {
      {"translate x", [](Xform& t, auto f) { t.translate(Vec(1, 0, 0), f); },
       Xform(kRz90, Vec(1, 1, 0)), Xform(kRz90, Vec(2, 0, 0))},
      {"rotate y axis", [](Xform& t, auto f) { t.rotate(KelMath3D::YAxis, kPi / 2, f); },
       Xform(Rows(0, -1, 0, 0, 0, 1, -1, 0, 0), Vec(1, 0, 0)),
       Xform(Rows(0, 0, 1, 1, 0, 0, 0, 1, 0), Vec(0, 0, -1))},
      {"rotate about a vector", [](Xform& t, auto f) { t.rotate(Vec(0, 0, 2), kPi / 2, f); },
       Xform(kRz180, Vec(1, 0, 0)), Xform(kRz180, Vec(0, 1, 0))},
      {"move", [](Xform& t, auto f) { t.move(Xform(kRx90, Vec(0, 1, 0)), f); },
       Xform(Rows(0, 0, 1, 1, 0, 0, 0, 1, 0), Vec(0, 0, 0)),
       Xform(Rows(0, -1, 0, 0, 0, -1, 1, 0, 0), Vec(1, 1, 0))},
  };
  const Xform start(kRz90, Vec(1, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xform local = start, world = start;
    c.change(local, KelMath3D::LocalFrame);
    c.change(world, KelMath3D::WorldFrame);
    EXPECT_TRUE(Near(local, c.local));
    EXPECT_TRUE(Near(world, c.world));
  }
}

// Every operation taking a frame or an axis refuses a value just outside its enumeration, far
// outside and at the extremes of int, before anything changes.
TEST(PlatformMathXform, OutOfRangeFrameOrAxisThrowsInvalidArgumentAndLeavesTheTransform) {
  using Frame = KelMath3D::ReferenceFrame;
  using Axis = KelMath3D::AxisType;
  struct Operation {
    const char* name;
    std::function<void(Xform&, Frame)> change;
  };
  const std::vector<Operation> frameTaking = {
      {"move", [](Xform& t, Frame f) { t.move(Xform(kRx90, Vec(0, 1, 0)), f); }},
      {"translate", [](Xform& t, Frame f) { t.translate(Vec(1, 0, 0), f); }},
      {"rotate about a vector", [](Xform& t, Frame f) { t.rotate(Vec(0, 0, 1), 1.0, f); }},
      {"rotate about an axis", [](Xform& t, Frame f) { t.rotate(KelMath3D::YAxis, 1.0, f); }},
  };
  const Xform start(kRz90, Vec(1, 0, 0));
  for (const int bad : {2, 7, -1, INT_MIN, INT_MAX}) {
    const std::string expected =
        "KelMath3D::ReferenceFrame: " + std::to_string(bad) + " is not a valid value (0 to 1)";
    for (const Operation& operation : frameTaking) {
      SCOPED_TRACE(testing::Message() << operation.name << " in frame " << bad);
      Xform t = start;
      EXPECT_TRUE(RejectsWith([&] { operation.change(t, static_cast<Frame>(bad)); }, expected));
      EXPECT_EQ(t, start);
    }
  }
  for (const int bad : {3, 7, -1, INT_MIN, INT_MAX}) {
    const std::string expected =
        "KelMath3D::AxisType: " + std::to_string(bad) + " is not a valid value (0 to 2)";
    // Both valid frames are tried, so the axis is the one bad argument and has to be refused on
    // either path.
    for (const Frame frame : {KelMath3D::WorldFrame, KelMath3D::LocalFrame}) {
      SCOPED_TRACE(testing::Message() << "axis " << bad << " in frame " << frame);
      Xform t = start;
      EXPECT_TRUE(RejectsWith([&] { t.rotate(static_cast<Axis>(bad), 1.0, frame); }, expected));
      EXPECT_EQ(t, start);
    }
  }
}

TEST(PlatformMathXform, StreamWritesEachNumberAtTheStreamWidth) {
  const Xform t(Vec(1, 2, 3));
  std::ostringstream plain, padded;
  plain << t;
  EXPECT_EQ(plain.str(), "[1 0 0 1; 0 1 0 2; 0 0 1 3]");
  // A stream width normally applies to the next item written and is then reset, so the operators
  // must carry it over to each number. Brackets and separators stay unpadded, and the '|' shows
  // that no width is left over afterwards.
  padded << std::setw(3) << t << '|' << std::setw(4) << Vec(1, 2, 3);
  EXPECT_EQ(padded.str(), "[  1   0   0   1;   0   1   0   2;   0   0   1   3]|[   1    2    3]");
  std::wostringstream wide;
  wide << std::setw(2) << t << L'|';
  EXPECT_EQ(wide.str(), L"[ 1  0  0  1;  0  1  0  2;  0  0  1  3]|");
}

TEST(PlatformMathProfile, HoldsATransformAndFourVectors) {
  const Profile empty;
  EXPECT_EQ(empty.getXform(), Xform::Identity);
  const Xform place(kRz90, Vec(1, 2, 3));
  Profile p(place);
  for (int i = 0; i < Profile::VectorCount; ++i) EXPECT_EQ(p.getVector(i), Vec::Zero);
  EXPECT_EQ(p.getXform(), place);
  p.setVector(Profile::AngularVelocity, Vec(0, 0, 1));
  // The non-const getVector returns a reference into the profile, so this writes the component in
  // place.
  p.getVector(Profile::LinearAcceleration)[0] = 9.81;
  const Profile copy = p;
  EXPECT_EQ(copy, p);
  EXPECT_EQ(copy.getVector(1), Vec(0, 0, 1));
  EXPECT_EQ(copy.getVector(2), Vec(9.81, 0, 0));
  p.zeroVectors();
  EXPECT_EQ(p, Profile(place));
  // The copy still holds the old vectors, so it shares no storage with p.
  EXPECT_NE(p, copy);
  p.getXform().setPosition(Vec::Zero);
  EXPECT_EQ(p.getXform(), Xform(kRz90, Vec::Zero));
  // Snapshot for the checks below: a refused index must not write to a neighbouring vector or to
  // the transform.
  const Profile before = p;
  EXPECT_TRUE(RejectsWith([&] { p.getVector(4); },
                          "KelBasicProfile3D: index 4 is out of range for size 4"));
  EXPECT_TRUE(RejectsWith([&] { p.setVector(static_cast<Profile::VectorIndex>(7), Vec(1, 1, 1)); },
                          "KelBasicProfile3D: index 7 is out of range for size 4"));
  EXPECT_TRUE(RejectsWith([&] { p.setVector(-1, Vec(1, 1, 1)); },
                          "KelBasicProfile3D: index -1 is out of range for size 4"));
  EXPECT_EQ(p, before);
}

TEST(PlatformMathValues, EulerAnglesAndMathVectorCheckTheirIndexes) {
  KelBasicEuler3D<double> e(0.1, 0.2, 0.3);
  e[2] = 0.5;
  EXPECT_EQ(e, KelBasicEuler3D<double>(0.1, 0.2, 0.5));
  EXPECT_NE(e, KelBasicEuler3D<double>());
  EXPECT_TRUE(
      RejectsWith([&] { (void)e[3]; }, "KelBasicEuler3D: index 3 is out of range for size 3"));

  KelBasicMathVector<double> v;
  v.push_back(1.5);
  // Growing the vector keeps 1.5 and fills the new elements with zero; v[1] is never assigned and
  // is expected to be 0.
  v.resize(3);
  v[2] = 4;
  EXPECT_EQ(v, KelBasicMathVector<double>({1.5, 0, 4}));
  EXPECT_EQ(v.size(), 3u);
  EXPECT_TRUE(
      RejectsWith([&] { (void)v[3]; }, "KelBasicMathVector: index 3 is out of range for size 3"));
  EXPECT_TRUE(RejectsWith([] { (void)KelBasicMathVector<double>()[0]; },
                          "KelBasicMathVector: index 0 is out of range for size 0"));
}

TEST(PlatformSimTime, ArithmeticComparisonsAndRatio) {
  using T = KelSimTime;
  EXPECT_EQ(T().seconds(), 0.0);
  EXPECT_EQ((T(2.5) + T(1.5)).seconds(), 4.0);
  EXPECT_EQ((T(4) - T(1.5)).seconds(), 2.5);
  EXPECT_EQ((T(2) * 3.0).seconds(), 6.0);
  EXPECT_EQ((3.0 * T(2)).seconds(), 6.0);
  // A product or quotient of two times is again a KelSimTime, which is what lets a ratio of two
  // spans scale a third one below.
  EXPECT_EQ((T(2) * T(3)).seconds(), 6.0);
  EXPECT_EQ((T(3) / 4.0).seconds(), 0.75);
  EXPECT_TRUE(T(1) < T(2) && T(1) <= T(1) && T(2) > T(1) && T(2) >= T(2));
  EXPECT_FALSE(T(2) < T(2) || T(1) > T(1));
  EXPECT_TRUE(T(-1) != T() && T(0.5) == T(1) / 2.0);
  EXPECT_NE(T(0.1 + 0.2), T(0.3));  // exact, no tolerance

  // Rescaling a schedule 0, 2, 10 s onto 0 to 5 s: each step is multiplied by the ratio.
  const T ratio = (T(5) - T(0)) / (T(10) - T(0));
  // 5 s over 10 s is 0.5, so the step of 2 s becomes 1 s; after that 1 * 6 / 4 = 1.5 and 1.5 / 3 =
  // 0.5.
  EXPECT_EQ(ratio.seconds(), 0.5);
  T step = T(2) - T(0);
  step *= ratio;
  EXPECT_EQ(step, T(1));
  step *= 6.0;
  step /= 4.0;
  EXPECT_EQ(step, T(1.5));
  step /= T(3);
  EXPECT_EQ(step, T(0.5));
}

TEST(PlatformMathAssign, TransformRoundTripsThroughTheHostValueExactly) {
  MoxMathTransformation host;
  EXPECT_EQ(host, MoxMathTransformation());
  EXPECT_EQ(host.rotation, MoxMath3x3Matrix());
  EXPECT_EQ(MoxMathBox().min, MoxMathPoint());
  Xform fromHost(kRz90, Vec(7, 8, 9));
  // The target starts with another rotation and position, so the assignment has to replace both; a
  // default host value stands for the identity.
  KelAssign(fromHost, host);
  EXPECT_EQ(fromHost, Xform::Identity);

  Xform t;
  t.setRPY(0.3, 0.2, 0.1);
  t.setPosition(Vec(1, -2, 3.5));
  KelAssign(host, t);
  // In Rz * Ry * Rx the bottom left entry is -sin(pitch). Finding it at m[2][0] fixes the host
  // matrix as row first, then column; a transposed copy would fail here.
  EXPECT_EQ(host.rotation.m[2][0], -std::sin(0.2));
  EXPECT_EQ(host.translation, (MoxMathPoint{1, -2, 3.5}));
  Xform back;
  KelAssign(back, host);
  EXPECT_EQ(back, t);
}

TEST(PlatformMathAssign, NarrowTextBecomesWideWithReplacementForInvalidBytes) {
  struct Case {
    std::string narrow;
    std::wstring wide;
    bool valid;  // encodes back to the same bytes
  };
  // The number of replacement characters follows one rule: a sequence cut short after a valid
  // beginning becomes a single U+FFFD, while bytes that cannot begin or continue a valid sequence
  // get one each. So E2 82 before "A" gives one, but ED A0 80 gives three.
  const std::vector<Case> cases = {
      {"abc", L"abc", true},
      {"\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9", true},
      {"\xE2\x82\xAC", L"\u20AC", true},
      {"\xF0\x9F\x98\x80", L"\U0001F600", true},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
      {"\x80", L"\uFFFD", false},
      {"\xC0\xAF", L"\uFFFD\uFFFD", false},                      // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},            // surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // beyond U+10FFFF
      {"\xE2\x82"
       "A",
       L"\uFFFDA", false},                               // cut short, next kept
      {std::string("a\xE2\x82", 3), L"a\uFFFD", false},  // cut short at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.narrow));
    // Old text in the target must be replaced, not appended to.
    std::wstring wide = L"old";
    KelAssign(wide, c.narrow);
    EXPECT_EQ(wide, c.wide);
    // A plain pointer carries no length and ends at the first zero byte, so the case with an
    // embedded one can go only through std::string.
    if (c.narrow.find('\0') == std::string::npos) {
      std::wstring fromPointer;
      KelAssign(fromPointer, c.narrow.c_str());
      EXPECT_EQ(fromPointer, c.wide);
    }
    if (c.valid) {
      std::string narrow;
      KelAssign(narrow, wide);
      EXPECT_EQ(narrow, c.narrow);
    }
  }
  std::wstring wide = L"old";
  // A null pointer is accepted and clears the target, the same result as for empty text.
  KelAssign(wide, static_cast<const char*>(nullptr));
  EXPECT_EQ(wide, L"");
  std::string narrow;
  // A lone surrogate is not a character, so on the way to narrow text it becomes the three UTF-8
  // bytes of U+FFFD.
  KelAssign(narrow, std::wstring(1, static_cast<wchar_t>(0xD800)));
  EXPECT_EQ(narrow, "\xEF\xBF\xBD");
}

}  // namespace
