// Graphic state of 3D entities (visibility, colour, highlight, the hand-on to logical children)
// and the analytic-mode notifications posted before each spatial or graphic change.
#include "spatial_fixture.h"
#include "test_entities.h"

#include "NotifyColTranspChanging.h"
#include "NotifyHighlightChanging.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "NotifyVisChanging.h"

namespace {

// Keeps a copy of every notification dispatched on the agents it listens to.
struct NotificationRecorder {
  // Holds owning copies, so pointers handed out by all() stay valid while more notifications
  // arrive: growing the vector moves the unique_ptrs, not the objects behind them.
  std::vector<std::unique_ptr<KelNotificationBase>> seen;
  void onNotification(const KelSharedConstPointer<KelNotificationAgent>&,
                      const KelNotificationBase* notification) {
    // Cloned because the tests read the values long after the change that posted the notification
    // has finished.
    seen.emplace_back(notification->clone());
  }
  // The receiver is bound to this recorder's address, so the recorder must not be copied or moved
  // once it listens.
  void listenTo(const KelSharedHandle<KelNotificationAgent>& agent) {
    agent->addNotificationReceiver(
        KelNotificationReceiver(this, &NotificationRecorder::onNotification));
  }
  // Picks the recorded notifications of one class by run-time type and keeps them in dispatch
  // order, so index 0 is the earliest. The pointers are borrowed from seen and die with the
  // recorder.
  template <class T>
  std::vector<const T*> all() const {
    std::vector<const T*> found;
    for (const auto& n : seen) {
      if (n->isInstanceOf(T::ClassInfo())) found.push_back(static_cast<const T*>(n.get()));
    }
    return found;
  }
};

// Runs two worlds side by side: node() and child() from the base fixture fill the plain one,
// analyticNode() fills the one whose analytic mode a test can switch on.
class GraphicScene : public SpatialScene {
 protected:
  void SetUp() override {
    analytic = AnalyticWorld::create(L"Analytic");
    KelBasicUniverse::getUniverse()->addEntity(analytic);
    SpatialScene::SetUp();
  }
  // Tears down in the reverse order of SetUp: the plain world first, then the analytic one.
  void TearDown() override {
    SpatialScene::TearDown();
    AnalyticWorld::destroy(analytic);
  }
  // Unlike node(), this neither sets a base location nor ends the transaction, so events from the
  // setup may still be pending on the returned node.
  NodeHandle analyticNode(const std::wstring& name) {
    NodeHandle made = TestNode::create(name);
    analytic->addEntity(made);
    return made;
  }
  KelSharedHandle<AnalyticWorld> analytic;
};

const Vector kRed(1, 0, 0);

// Of the two flags after the opacity, the first governs the colour and the second the opacity: 1
// stores the value, 2 leaves the old one. Only negative values are raised here: -0.5 becomes 0 and
// opacity -3 becomes 0, while the component 2.0 is kept.
TEST_F(GraphicScene, ColourFlagsAndClamping) {
  NodeHandle n = node(L"N");
  n->setColor(Vector(-0.5, 0.2, 2.0), -3, 1, 1, false);
  EXPECT_EQ(n->getColor(), Vector(0.0, 0.2, 2.0));
  EXPECT_EQ(n->getOpacityValue(), 0);
  EXPECT_TRUE(n->isEventPending(KelBasicEntity3D::ColorChanged));
  // Ending the transaction clears the pending bits; without this, bits from one step would satisfy
  // or spoil the checks of the next.
  n->notifySubscribers();

  n->setColor(kRed, 40, 2, 1, true);  // colour left as it is
  EXPECT_EQ(n->getColor(), Vector(0.0, 0.2, 2.0));
  EXPECT_EQ(n->getOpacityValue(), 40);
  // Passing true as the last argument marks the change as one for the children too, which shows as
  // a separate event bit.
  EXPECT_TRUE(n->isEventPending(KelBasicEntity3D::ColorChangedForChildren));
  n->notifySubscribers();

  n->setColor(kRed, 10, 2, 2, false);  // both parts left: nothing at all
  EXPECT_EQ(n->getOpacityValue(), 40);
  EXPECT_TRUE(n->getPendingEvents().none());

  // A reset goes back to the uncoloured state, which reads as -1 in each component and in the
  // opacity, with the colour flag at 0.
  n->resetColor(false);
  EXPECT_EQ(n->getColor(), Vector(-1, -1, -1));
  EXPECT_EQ(n->getOpacityValue(), -1);
  EXPECT_EQ(n->getIsColor(), 0);
  n->notifySubscribers();
  n->resetColor(false);  // never coloured now: nothing
  EXPECT_TRUE(n->getPendingEvents().none());
}

// An unset highlight reads as (-1, -1, -1), and a colour with a component that truncates to -1 is
// refused. Truncation goes towards zero, so -1.5 gives -1 and is refused, while -0.5 gives 0 and
// is accepted.
TEST_F(GraphicScene, HighlightAcceptsOnlyFlagOneAndNoMinusOneComponent) {
  struct Case {
    Vector color;
    int flag;
    bool accepted;
  } cases[] = {{kRed, 1, true},
               {kRed, 0, false},
               {Vector(-1.5, 0, 0), 1, false},  // truncates to -1
               {Vector(-0.5, 0, 0), 1, true}};  // truncates to 0
  for (const Case& c : cases) {
    // A fresh node for each case keeps the pending bits of one case out of the next.
    NodeHandle n = node(L"N");
    n->setHighlight(c.color, c.flag);
    EXPECT_EQ(n->getIsHighlight(), c.accepted ? 1 : 0);
    EXPECT_EQ(n->isEventPending(KelBasicEntity3D::HighlightSet), c.accepted);
    // Clearing raises its event only if a highlight was really set, so a refused case must leave
    // HighlightCleared unset as well.
    n->restoreColor();
    EXPECT_EQ(n->isEventPending(KelBasicEntity3D::HighlightCleared), c.accepted);
    EXPECT_EQ(n->getHighlight(), Vector(-1, -1, -1));
  }
}

// The hand-on happens when the parent's transaction ends, not inside the setter, and goes down one
// level per transaction: the grandkid changes only after the kid's own notifySubscribers().
TEST_F(GraphicScene, VisibilityIsHandedOnToLogicalChildrenWithTheColour) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = TestNode::create(L"Kid");
  NodeHandle grandkid = TestNode::create(L"Grandkid");
  parent->addLogicalChild(kid);
  kid->addLogicalChild(grandkid);

  parent->setColor(kRed, 50, 1, 1, true);
  parent->notifySubscribers();  // a colour alone is not handed on
  EXPECT_EQ(kid->getIsColor(), 0);

  // Colour and visibility now change within one transaction, and the kid receives both when it
  // ends.
  parent->setColor(kRed, 50, 1, 1, true);
  parent->setVisibilityMode(KelBasicEntity3D::Hidden, true);
  parent->notifySubscribers();
  EXPECT_EQ(kid->getVisibilityMode(), KelBasicEntity3D::Hidden);
  EXPECT_EQ(kid->getColor(), kRed);
  EXPECT_EQ(grandkid->getVisibilityMode(), KelBasicEntity3D::Visible);  // at the kid's end
  kid->notifySubscribers();
  EXPECT_EQ(grandkid->getVisibilityMode(), KelBasicEntity3D::Hidden);

  // With this flag at 1 the hand-on is switched off: although the setter is called with true, only
  // the parent's own event is raised and the kid stays Hidden under a Visible parent.
  parent->setApplyVisibility(1);
  parent->setVisibilityMode(KelBasicEntity3D::Visible, true);
  EXPECT_TRUE(parent->isEventPending(KelBasicEntity3D::VisibilityChanged));
  EXPECT_FALSE(parent->isEventPending(KelBasicEntity3D::VisibilityChangedForChildren));
  parent->notifySubscribers();
  EXPECT_EQ(kid->getVisibilityMode(), KelBasicEntity3D::Hidden);
}

// No transaction ends between the setters, so the cache must still hold the state from before the
// first of them. Visibility goes Visible, Hidden, Transparent and the cache answers Visible; the
// colour answers the unset -1 values, not red with opacity 10.
TEST_F(GraphicScene, DataCacheKeepsTheFirstPreviousColourAndVisibility) {
  NodeHandle n = node(L"N");
  n->setColor(kRed, 10, 1, 1, false);
  n->setColor(Vector(0, 1, 0), 20, 1, 1, false);
  n->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  n->setVisibilityMode(KelBasicEntity3D::Transparent, false);
  Vector color;
  int opacity = 0, colorFlag = 0, opacityFlag = 0;
  n->getBaseLocationCache()->getPrevColor(color, opacity, colorFlag, opacityFlag);
  EXPECT_EQ(color, Vector(-1, -1, -1));
  EXPECT_EQ(opacity, -1);
  EXPECT_EQ(n->getBaseLocationCache()->getPrevVisibilityMode(), KelBasicEntity3D::Visible);
}

// The graphic state and the state flags start at their initial values and travel with a copy;
// the alternate parent and the previous values stay with the source.
TEST_F(GraphicScene, ACopyTakesTheGraphicStateAndTheFlagsButNotTheAlternateParent) {
  NodeHandle plain = node(L"Plain");
  NodeHandle plainCopy = TestNode::clone(plain, KelCopyObject);
  for (const NodeHandle& n : {plain, plainCopy}) {
    EXPECT_EQ(n->getVisibilityMode(), KelBasicEntity3D::Visible);
    EXPECT_EQ(n->getColor(), Vector(-1, -1, -1));
    EXPECT_EQ(n->getHighlight(), Vector(-1, -1, -1));
    EXPECT_EQ(n->getOpacityValue(), -1);
    EXPECT_EQ(n->getIsColor() + n->getIsOpacity() + n->getIsHighlight(), 0);
    EXPECT_EQ(n->getApplyVisibility() + n->getAttachmentChild(), 0);
    EXPECT_FALSE(n->getTransientState());
    EXPECT_FALSE(n->hasAlternateSpatialParent());
  }

  NodeHandle n = node(L"N");
  NodeHandle home = node(L"Home");
  n->setColor(kRed, 30, 1, 1, false);
  n->setHighlight(Vector(0, 0, 1), 1);
  n->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  // The values set here differ from the initial ones checked above, so a field missed by the copy
  // would show up as 0 or false.
  n->setApplyVisibility(4);
  n->setTransientState(true);
  n->setAttachmentChild(7);
  n->setAlternateSpatialParent(home);
  NodeHandle copy = TestNode::clone(n, KelCopyObject);
  EXPECT_EQ(copy->getColor(), kRed);
  EXPECT_EQ(copy->getOpacityValue(), 30);
  EXPECT_EQ(copy->getIsColor(), 1);
  EXPECT_EQ(copy->getHighlight(), Vector(0, 0, 1));
  EXPECT_EQ(copy->getIsHighlight(), 1);
  EXPECT_EQ(copy->getVisibilityMode(), KelBasicEntity3D::Hidden);
  EXPECT_EQ(copy->getApplyVisibility(), 4);
  EXPECT_TRUE(copy->getTransientState());
  EXPECT_EQ(copy->getAttachmentChild(), 7);
  EXPECT_FALSE(copy->hasAlternateSpatialParent());
  EXPECT_TRUE(copy->getAlternateSpatialParentCache().isNull());
  // The copy starts with no previous visibility, read as -1, while the source still has Visible
  // cached because its transaction is open.
  EXPECT_EQ(copy->getBaseLocationCache()->getPrevVisibilityMode(), -1);
  EXPECT_EQ(n->getBaseLocationCache()->getPrevVisibilityMode(), KelBasicEntity3D::Visible);
  // Clearing the alternate parent resets the flags it carries.
  n->setAlternateSpatialParent(NodeHandle());
  EXPECT_FALSE(n->getTransientState());
  EXPECT_EQ(n->getAttachmentChild(), 0);
  EXPECT_TRUE(n->getAlternateSpatialParentCache().isNull());
  // The test adds neither clone to a world, so it destroys them itself instead of relying on
  // TearDown.
  TestNode::destroy(copy);
  TestNode::destroy(plainCopy);
}

TEST_F(GraphicScene, NothingIsAnnouncedOutsideAnalyticMode) {
  NodeHandle parent = node(L"Parent");
  NodeHandle kid = child(parent, L"Kid", shift(1, 0, 0));
  NotificationRecorder recorder;
  // Listening starts after child() has placed the kid, so the setup cannot add to the record.
  recorder.listenTo(kid);
  Xform moved = shift(2, 0, 0);
  EXPECT_NE(kid->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  kid->setColor(kRed, 1, 1, 1, false);
  kid->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  EXPECT_TRUE(recorder.seen.empty());
}

// The starting location is set before the recorder listens and before the mode is on, which leaves
// exactly one relative-location notification to find. It carries the old offset (1, 0, 0),
// although the kid is being moved to (3, 0, 0).
TEST_F(GraphicScene, AnalyticModeAnnouncesTheValuesFromBeforeEachChange) {
  NodeHandle parent = analyticNode(L"Parent");
  NodeHandle kid = analyticNode(L"Kid");
  parent->addSpatialChild(kid);
  Xform start = shift(1, 0, 0);
  EXPECT_NE(kid->setBaseLocation(start), KelBasicEntity::RequestRejected);
  NotificationRecorder recorder;
  recorder.listenTo(kid);
  analytic->setAnalyticMode(true);

  Xform moved = shift(3, 0, 0);
  EXPECT_NE(kid->setBaseLocation(moved), KelBasicEntity::RequestRejected);
  auto relative = recorder.all<NotifyRelativeXformChanging>();
  ASSERT_EQ(relative.size(), 1u);
  EXPECT_TRUE(relative[0]->referenceEntity == parent);
  EXPECT_TRUE(near(relative[0]->relativeLocation, shift(1, 0, 0)));

  kid->setColor(kRed, 5, 1, 1, false);
  auto colour = recorder.all<NotifyColTranspChanging>();
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0]->color, Vector(-1, -1, -1));

  kid->setVisibilityMode(KelBasicEntity3D::Hidden, false);
  auto visibility = recorder.all<NotifyVisChanging>();
  // A visibility change is announced twice, first with the old mode and then, marked afterChange,
  // with the new one.
  ASSERT_EQ(visibility.size(), 2u);
  EXPECT_EQ(visibility[0]->visibilityMode, KelBasicEntity3D::Visible);
  EXPECT_FALSE(visibility[0]->afterChange);
  EXPECT_EQ(visibility[1]->visibilityMode, KelBasicEntity3D::Hidden);
  EXPECT_TRUE(visibility[1]->afterChange);

  kid->setHighlight(kRed, 0);  // ignored, but announced
  EXPECT_EQ(recorder.all<NotifyHighlightChanging>().size(), 1u);

  parent->removeSpatialChild(kid);
  auto parentChanges = recorder.all<NotifySpatialParentChanging>();
  ASSERT_GE(parentChanges.size(), 1u);
  EXPECT_TRUE(parentChanges[0]->referenceEntity == parent);

  // Suspending silences the announcements while the mode itself stays on, so the colour change
  // must leave the count as it was.
  analytic->suspendAnalyticMode(true);
  const std::size_t before = recorder.seen.size();
  kid->setColor(Vector(0, 0, 1), 5, 1, 1, false);
  EXPECT_EQ(recorder.seen.size(), before);
  analytic->suspendAnalyticMode(false);
  // Switched off before the recorder goes out of scope, so that destroying the worlds in TearDown
  // makes no analytic announcements to it.
  analytic->setAnalyticMode(false);
}

TEST_F(GraphicScene, AnalyticModeAnnouncesTakeOversByTheAlternateParent) {
  NodeHandle parent = analyticNode(L"Parent");
  NodeHandle alternate = analyticNode(L"Alternate");
  NodeHandle kid = analyticNode(L"Kid");
  parent->addSpatialChild(kid);
  Xform at = shift(1, 0, 0);
  EXPECT_NE(kid->setBaseLocation(at), KelBasicEntity::RequestRejected);
  NotificationRecorder recorder;
  recorder.listenTo(kid);
  analytic->setAnalyticMode(true);

  // Setting an alternate is announced after the fact and names the current parent, not the
  // alternate.
  kid->setAlternateSpatialParent(alternate);
  auto parentChanges = recorder.all<NotifySpatialParentChanging>();
  ASSERT_EQ(parentChanges.size(), 1u);
  EXPECT_TRUE(parentChanges[0]->afterChange);
  EXPECT_TRUE(parentChanges[0]->referenceEntity == parent);

  parent->removeSpatialChild(kid);  // the alternate takes the kid over where it is
  EXPECT_TRUE(kid->getSpatialParent() == alternate);
  EXPECT_TRUE(near(kid->getBaseLocation(), shift(1, 0, 0)));
  parentChanges = recorder.all<NotifySpatialParentChanging>();
  ASSERT_GE(parentChanges.size(), 2u);
  // Index 0 is still the notification from setting the alternate, so the removal's first
  // announcement is at index 1.
  EXPECT_FALSE(parentChanges[1]->afterChange);
  EXPECT_TRUE(parentChanges[1]->referenceEntity == parent);

  // Orphaned with an alternate parent set, the kid announces the location it would have had
  // under the alternate instead of moving there.
  NodeHandle other = analyticNode(L"Other");
  kid->setAlternateSpatialParent(other);
  // The earlier take-over may have announced relative locations too, so the destruction is
  // measured as a difference from this count.
  const std::size_t before = recorder.all<NotifyRelativeXformChanging>().size();
  TestNode::destroy(kid);
  auto relative = recorder.all<NotifyRelativeXformChanging>();
  ASSERT_EQ(relative.size(), before + 1);
  EXPECT_TRUE(relative.back()->referenceEntity == other);
  // The alternate is named as the reference entity, yet the kid is never attached to it.
  EXPECT_EQ(other->getSpatialChildrenCount(), 0u);
  analytic->setAnalyticMode(false);
}

// The colour is set before listening begins, so what is recorded comes from the destruction alone:
// one visibility notification, not the pair an ordinary change gives, and one colour notification
// still carrying red.
TEST_F(GraphicScene, OrphaningInAnalyticModeAnnouncesTheLastLook) {
  NodeHandle n = analyticNode(L"N");
  n->setColor(kRed, 7, 1, 1, false);
  NotificationRecorder recorder;
  recorder.listenTo(n);
  analytic->setAnalyticMode(true);
  TestNode::destroy(n);
  EXPECT_EQ(recorder.all<NotifyVisChanging>().size(), 1u);
  auto colour = recorder.all<NotifyColTranspChanging>();
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_EQ(colour[0]->color, kRed);
  analytic->setAnalyticMode(false);
}

// A receiver that, when the middle child announces that it leaves, looks at the parent: the
// children released before it are gone, it and those after it are still there.
TEST_F(GraphicScene, AReleaseShowsEachChildGoneOnceReleased) {
  NodeHandle parent = analyticNode(L"Parent");
  std::vector<NodeHandle> kids;
  for (const wchar_t* name : {L"First", L"Middle", L"Last"}) {
    kids.push_back(analyticNode(name));
    parent->addSpatialChild(kids.back());
  }
  // Takes a snapshot of the parent during dispatch. The starting values are the opposite of what
  // the test expects, so it fails if the notification never arrives. Each further parent
  // notification overwrites the snapshot.
  struct ParentView {
    NodeHandle parent;
    NodeHandle first, middle;
    std::size_t count = 0;
    bool hasFirst = true, hasMiddle = false;
    KelSharedVector<KelBasicEntity3D> listed;
    void onNotification(const KelSharedConstPointer<KelNotificationAgent>&,
                        const KelNotificationBase* notification) {
      if (!notification->isInstanceOf(NotifySpatialParentChanging::ClassInfo())) return;
      count = parent->getSpatialChildrenCount();
      hasFirst = parent->hasSpatialChild(first);
      hasMiddle = parent->hasSpatialChild(middle);
      parent->getSpatialChildren(listed);
    }
  } view{parent, kids[0], kids[1], 0, true, false, {}};
  // Only the middle child is listened to, so the snapshot is taken at its release and not at those
  // of its siblings.
  kids[1]->addNotificationReceiver(KelNotificationReceiver(&view, &ParentView::onNotification));
  analytic->setAnalyticMode(true);

  parent->removeSpatialChildren();
  // Of three children the first is already gone, and the middle one still counts while it
  // announces its leaving: two remain, listed in their original order as Middle, Last.
  EXPECT_EQ(view.count, 2u);
  EXPECT_FALSE(view.hasFirst);
  EXPECT_TRUE(view.hasMiddle);
  ASSERT_EQ(view.listed.size(), 2u);
  EXPECT_TRUE(view.listed[0] == kids[1] && view.listed[1] == kids[2]);
  EXPECT_EQ(parent->getSpatialChildrenCount(), 0u);
  analytic->setAnalyticMode(false);
}

}  // namespace
