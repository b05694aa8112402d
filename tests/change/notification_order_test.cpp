// Changes made while a transaction ends: a subscriber moving or renaming an entity, directly or
// from a child's run, is carried down the trees by the next end of that entity's transaction, and
// a subscriber that changes its entity every time cannot hang the host.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "KelBasicFrame3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"

namespace {

using Xform = KelBasicEntity3D::Xform;
using Vector = KelBasicEntity3D::Vector;

// A frame that carries spatial children, as bodies do.
class CarrierFrame : public KelBasicFrame3D {
 public:
  using KelBasicEntity3D::addSpatialChild;
};
using Frame = KelSharedHandle<CarrierFrame>;

// A subscriber that runs `action` on each of its first `times` calls.
struct Reaction {
  std::function<void()> action;
  int times = 1;
  int calls = 0;
  void onEvents(const KelSharedConstPointer<KelNotificationAgent>&, const KelEventSet&) {
    if (calls++ < times) action();
  }
  void watch(const Frame& frame) {
    KelEventSet all;
    all.set();
    frame->addSubscriber(KelSubscriberFunctor(this, &Reaction::onEvents), all);
  }
};

void moveTo(const Frame& frame, double x) {
  Xform base(Vector(x, 0, 0));
  EXPECT_NE(frame->setBaseLocation(base), KelBasicEntity::RequestRejected);
}

void placeAt(const Frame& frame, double x) {
  Xform relative(Vector(x, 0, 0));
  EXPECT_NE(frame->setFrameLocation(relative), KelBasicEntity::RequestRejected);
}

// A chain parent -> child -> grandchild of frames in a world, both logically and spatially, each
// one unit along x from its parent, with every transaction ended.
class NotificationOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    world = KelBasicWorld::create(L"Cell");
    KelBasicUniverse::getUniverse()->addEntity(world);
    world->addEntity(parent);
    adopt(parent, child);
    adopt(child, grandchild);
    for (const Frame& frame : {parent, child, grandchild}) frame->notifySubscribers();
  }
  void TearDown() override { KelBasicWorld::destroy(world); }

  static Frame frame(const wchar_t* name) {
    Frame made(new CarrierFrame());
    made->setEntityName(name);
    return made;
  }
  static void adopt(const Frame& up, const Frame& down) {
    up->addLogicalChild(down);
    up->addSpatialChild(down);
    placeAt(down, 1);
  }

  // Each link of the chain agrees with its parent, and no bit is left waiting.
  void expectSettled() const {
    for (const auto& [up, down] : {std::pair{parent, child}, std::pair{child, grandchild}}) {
      const std::wstring link = down->getEntityName() + L" under " + up->getEntityName();
      EXPECT_TRUE(down->getBaseLocation().isApprox(
          up->getBaseLocation() * down->getRelativeLocation(), 1e-12))
          << link;
      EXPECT_EQ(down->getStoredFullName(),
                up->getStoredFullName() + KelBasicEntity::NameSeparator + down->getEntityName())
          << link;
    }
    for (const Frame& frame : {parent, child, grandchild}) {
      EXPECT_TRUE(frame->getPendingEvents().none()) << frame->getEntityName();
    }
  }

  KelSharedHandle<KelBasicWorld> world;
  Frame parent = frame(L"P"), child = frame(L"C"), grandchild = frame(L"G");
};

enum Which { Parent, Child };
enum Change { MoveParent, RenameParent, PlaceChild, MoveParentAndEndIt };

struct Case {
  const char* name;
  Change first;   // ended on the entity it changes
  Which watched;  // whose subscriber makes the second change
  Change second;
};

void PrintTo(const Case& test, std::ostream* out) {
  *out << test.name;
}

class ChangeWhileEnding : public NotificationOrder, public ::testing::WithParamInterface<Case> {
 protected:
  void apply(Change change) {
    switch (change) {
      case MoveParent:
        moveTo(parent, ++x);
        break;
      case RenameParent:
        parent->setEntityName(L"P" + std::to_wstring(++x));
        break;
      case PlaceChild:
        placeAt(child, ++x);
        break;
      case MoveParentAndEndIt:
        moveTo(parent, ++x);
        parent->notifySubscribers();
        break;
    }
  }
  int x = 1;
};

TEST_P(ChangeWhileEnding, ReachesTheTreesAtTheNextEnd) {
  const Case& test = GetParam();
  Reaction reaction{[&] { apply(test.second); }};
  reaction.watch(test.watched == Parent ? parent : child);
  apply(test.first);
  (test.first == PlaceChild ? child : parent)->notifySubscribers();
  ASSERT_EQ(reaction.calls, 1);
  for (const Frame& frame : {parent, child, grandchild}) frame->notifySubscribers();
  expectSettled();
}

INSTANTIATE_TEST_SUITE_P(
    NotificationOrder, ChangeWhileEnding,
    ::testing::Values(Case{"ChildSubscriberMovesTheParent", MoveParent, Child, MoveParent},
                      Case{"ParentSubscriberMovesTheParent", MoveParent, Parent, MoveParent},
                      Case{"ParentSubscriberRenamesTheParent", RenameParent, Parent, RenameParent},
                      Case{"ChildSubscriberRenamesTheParent", RenameParent, Child, RenameParent},
                      // The parent's propagation posts on the child during the child's own run.
                      Case{"ChildSubscriberMovesTheParentAndEndsIt", PlaceChild, Child,
                           MoveParentAndEndIt}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(NotificationOrder, TheSecondChangeWaitsForTheNextEndAfterATransactionScope) {
  Reaction reaction{[this] { moveTo(parent, 9); }};
  reaction.watch(child);
  {
    KelTransaction scope;
    moveTo(parent, 5);
  }
  EXPECT_EQ(reaction.calls, 1);
  EXPECT_TRUE(parent->isEventPending(KelBasicEntity3D::BaseLocationChanged));
  {
    KelTransaction scope;
    parent->setFrameTheta(0.5);  // any bit enrols the parent again
  }
  expectSettled();
}

TEST_F(NotificationOrder, ASubscriberThatAlwaysMovesTheParentCannotHangTheHost) {
  for (const bool onChild : {false, true}) {
    SCOPED_TRACE(onChild ? "the child's subscriber" : "the parent's subscriber");
    double x = 0;
    Reaction mover{[&] { moveTo(parent, ++x); }, std::numeric_limits<int>::max()};
    const Frame watched = onChild ? child : parent;
    mover.watch(watched);
    moveTo(parent, 0.5);
    parent->notifySubscribers();
    EXPECT_EQ(mover.calls, 1);
    {
      KelTransaction scope;
      moveTo(parent, 0.5);
    }
    EXPECT_EQ(mover.calls, 2);
    EXPECT_TRUE(parent->isEventPending(KelBasicEntity3D::BaseLocationChanged));
    // The child follows the parent as it stood when its last transaction ended.
    EXPECT_TRUE(child->getBaseLocation().isApprox(Xform(Vector(1.5, 0, 0)), 1e-12));
    watched->removeSubscriber(KelSubscriberFunctor(&mover, &Reaction::onEvents));
  }
}

TEST_F(NotificationOrder, AChangeCutShortByAThrowingSubscriberReachesEveryoneAtTheNextEnd) {
  // A second child after the one whose subscriber throws: the parent's run stops at the throw.
  Frame sibling = frame(L"S");
  adopt(parent, sibling);
  parent->notifySubscribers();
  Reaction failing{[] { throw KelERuntimeError(KelMessage(L"listener failed")); }};
  failing.watch(child);
  moveTo(parent, 5);
  EXPECT_THROW(parent->notifySubscribers(), KelERuntimeError);
  parent->notifySubscribers();
  child->notifySubscribers();
  sibling->notifySubscribers();
  expectSettled();
  EXPECT_TRUE(sibling->getBaseLocation().isApprox(Xform(Vector(6, 0, 0)), 1e-12));
}

}  // namespace
