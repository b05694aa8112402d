// An analysis undone: in analytic mode a cell of bodies and frames is moved, coloured,
// highlighted, shown and hidden at random (and in the scripted cases re-parented and grabbed),
// every notification reaching the world's list as an observer hands it on; apply_changes then
// brings every entity back to the state it had before. Runs in both propagation modes.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "KelBasicGroup3D.h"
#include "KelNotificationList.h"
#include "NotifyRelativeXformChanging.h"
#include "NotifySpatialParentChanging.h"
#include "body_fixture.h"
#include "list_feeder.h"

namespace {

using Mode = KelBasicEntity3D::VisibilityMode;

// This snapshot decides what counts as restored in these tests. Transient state and attachment
// child are not part of it; they are checked where single notifications are applied.
struct State {
  Entity3DHandle parent;
  Entity3DHandle home;
  Xform base;
  Xform relative;
  int visibility;
  Vector color;
  int opacity;
  int colorFlag;
  int opacityFlag;
  Vector highlight;
  int highlightFlag;
};

// The braces fill State by position, so they have to follow the order of its members. Five members
// are plain ints and two are Vectors: two swapped getters of one type would still compile, and a
// difference would then be reported under the wrong word.
State stateOf(const Entity3DHandle& entity) {
  return {entity->getSpatialParent(),  entity->getAlternateSpatialParent(),
          entity->getBaseLocation(),   entity->getRelativeLocation(),
          entity->getVisibilityMode(), entity->getColor(),
          entity->getOpacityValue(),   entity->getIsColor(),
          entity->getIsOpacity(),      entity->getHighlight(),
          entity->getIsHighlight()};
}

::testing::AssertionResult sameState(const State& actual, const State& expected) {
  // The first difference ends the comparison, and its word becomes the message of a failing
  // EXPECT_TRUE. The result also converts to bool, which the random test uses to count changed
  // entities.
  if (actual.parent != expected.parent) return ::testing::AssertionFailure() << "parent";
  if (actual.home != expected.home) return ::testing::AssertionFailure() << "home";
  // A location may come back through floating-point transform arithmetic, so near() compares it;
  // colours, flags and modes have to match exactly.
  if (!near(actual.base, expected.base)) return ::testing::AssertionFailure() << "base location";
  if (!near(actual.relative, expected.relative)) {
    return ::testing::AssertionFailure() << "relative location";
  }
  if (actual.visibility != expected.visibility) return ::testing::AssertionFailure() << "mode";
  if (!(actual.color == expected.color) || actual.opacity != expected.opacity ||
      actual.colorFlag != expected.colorFlag || actual.opacityFlag != expected.opacityFlag) {
    return ::testing::AssertionFailure() << "colour";
  }
  if (!(actual.highlight == expected.highlight) || actual.highlightFlag != expected.highlightFlag) {
    return ::testing::AssertionFailure() << "highlight";
  }
  return ::testing::AssertionSuccess();
}

// The order of calls matters: build the scene while observation is suspended, then watchAll(),
// startAnalysis(), the changes, settle(), undo() and expectAllRestored(). A test that loops calls
// build() at the end of a round, so that the next scene is not queued as part of an analysis.
class Analysis : public BodyScene {
 protected:
  void SetUp() override {
    BodyScene::SetUp();
    // The list is created from the world, so the base fixture has to be set up first; TearDown()
    // goes the opposite way and destroys the list before the base fixture is torn down.
    feeder.list = KelNotificationList::create(world);
    build();
  }
  void TearDown() override {
    KelNotificationList::destroy(feeder.list);
    BodyScene::TearDown();
  }
  // What is made from here on is the scene before the analysis: nothing is queued.
  void build() { feeder.list->suspendObservation(); }
  void watchAll() {
    entities.clear();
    // The floor has to stay at index 0: the random test draws from index 1 upwards to leave it
    // out.
    entities.push_back(floor);
    for (const auto& entity : made) {
      // The scene may hold objects without a 3D state, for which stateOf() has nothing to read, so
      // these are passed over.
      if (entity.isDerivedFrom(KelBasicEntity3D::ClassInfo())) {
        entities.push_back(Entity3DHandle(entity));
      }
    }
    for (const Entity3DHandle& entity : entities) feeder.watch(entity);
  }
  void startAnalysis() {
    // Settling comes first so that the snapshots show the finished scene. They are taken before
    // observation resumes, and before[i] belongs to entities[i], so watchAll() has to have run
    // already.
    settle();
    before.clear();
    for (const Entity3DHandle& entity : entities) before.push_back(stateOf(entity));
    feeder.list->resumeObservation();
  }
  void undo() {
    {
      // The inner block ends the transaction before settle() runs, and the checks that follow see
      // the settled result.
      const KelTransaction transaction;
      KelNotificationList::apply_changes(feeder.list);
    }
    settle();
  }
  void expectAllRestored() {
    // An empty queue shows two things: the applied entries have left the list, and the changes
    // made by the undo itself were not recorded as new ones.
    EXPECT_EQ(feeder.queued(), 0u);
    for (std::size_t i = 0; i < entities.size(); ++i) {
      EXPECT_TRUE(sameState(stateOf(entities[i]), before[i])) << entities[i]->getEntityName();
    }
  }

  // A 3D entity of the world without a spatial parent, at `base`.
  NodeHandle nodeAt(const std::wstring& name, const Xform& base) {
    // The trailing underscore keeps the local name apart from the fixture's `made`, which
    // watchAll() walks through.
    const NodeHandle made_ = keep(TestNode::create(name));
    world->addEntity(made_);
    static_cast<void>(made_->setBaseLocation(base, Entity3DHandle()));
    return made_;
  }

  ListFeeder feeder;
  // Parallel to `before`: the same index means the same entity in both, from startAnalysis() until
  // the next watchAll().
  std::vector<Entity3DHandle> entities;
  std::vector<State> before;
};

// Besides the tree of bodies: two bodies that are spatial roots, and a tree of plain entities
// made in one order or the other, which the analysis re-parents, turning branches round.
TEST_F(Analysis, RandomMovesRegraspsReParentingsAndGraphicChangesAreAllUndone) {
  // Fixed seeds make a failure repeatable with the same build. The drawn values may differ between
  // toolchains, because the standard fixes neither the algorithm of the distributions nor the
  // order in which function arguments are evaluated.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Both ends are included, so an index into a container needs size - 1 as its upper end; `real`
    // below leaves out its upper end.
    const auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto real = [&random](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    // A tree of bodies on the floor, each with a frame or two, in random looks.
    // Each seed adds its own bodies to the scene the seeds before it left as they found it.
    std::vector<BodyHandle> bodies{floor};
    for (int i = 0; i < 12; ++i) {
      // In round i the vector holds the floor and i bodies, so 0 to i are its valid indices. Body0
      // can only go on the floor, while Body3 may go on the floor or on Body0, Body1 or Body2.
      const BodyHandle parent = bodies[static_cast<std::size_t>(pick(0, i))];
      const BodyHandle made_ =
          placed(L"Body" + std::to_wstring(i),
                 at(real(-2, 2), real(-2, 2), real(0, 1), real(-3, 3)), parent);
      bodies.push_back(made_);
      for (int f = pick(1, 2); f > 0; --f) {
        frame(made_, L"Frame" + std::to_wstring(f), at(real(-1, 1), 0, real(0, 1), real(-1, 1)));
      }
    }
    for (int i = 0; i < 2; ++i) {
      const BodyHandle root = body(L"Root" + std::to_wstring(i));
      // A root is added to the world directly and gets no parent, so a grab of it during the
      // analysis has to be undone to no parent at all.
      world->addEntity(root);
      static_cast<void>(root->setBaseLocation(at(real(-2, 2), real(-2, 2), real(0, 1), real(-3, 3)),
                                              Entity3DHandle()));
      bodies.push_back(root);
    }
    // Sized in advance because the nodes are filled in by index: seed 2 makes Node0 first, seed 1
    // makes Node5 first, and nodes[n] is Node n either way.
    std::vector<NodeHandle> nodes(6);
    for (int i = 0; i < 6; ++i) {
      const int n = seed % 2 == 0 ? i : 5 - i;  // both orders of allocation
      nodes[static_cast<std::size_t>(n)] =
          nodeAt(L"Node" + std::to_wstring(n), at(real(-2, 2), real(-2, 2), real(0, 1)));
    }
    // Node i goes below a node with a lower index, so no loop can arise and nodes[0] is the root
    // of one tree. For i = 3 the parent is drawn from 0, 1 and 2.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      nodes[static_cast<std::size_t>(pick(0, static_cast<int>(i) - 1))]->addSpatialChild(nodes[i]);
    }
    settle();
    watchAll();
    // Looks are given to some entities only: a colour to about half, a drawn mode to a third, a
    // highlight to a quarter. The undo thus has to return to set states as well as to untouched
    // ones.
    for (const Entity3DHandle& entity : entities) {
      if (pick(0, 1) == 1)
        entity->setColor(Vector(real(0, 1), real(0, 1), real(0, 1)), pick(0, 9), 1, 1, false);
      if (pick(0, 2) == 1) entity->setVisibilityMode(Mode(pick(0, 2)), false);
      if (pick(0, 3) == 1) entity->setHighlight(Vector(real(0, 1), real(0, 1), real(0, 1)), 1);
    }
    startAnalysis();
    // `first` is the lowest index that may be drawn; 1 leaves out the floor, which stands first
    // both in `entities` and in `bodies`.
    const auto anyOf = [&pick](const auto& among, int first) {
      return among[static_cast<std::size_t>(pick(first, static_cast<int>(among.size()) - 1))];
    };
    // `child` goes below `parent`; a parent below the child leaves its own parent first, so
    // the branch turns round.
    const auto reParent = [](const NodeHandle& child, const NodeHandle& parent) {
      if (child == parent || child->getSpatialParent() == parent) return;
      // Without this step a parent below the child would close a loop. With 0 above 1 above 2,
      // putting 0 below 2 first takes 2 away from 1, and the result is 2 above 0 above 1.
      if (parent->hasSpatialAncestor(child)) parent->removeSpatialParent();
      child->removeSpatialParent();
      parent->addSpatialChild(child);
    };

    for (int step = 0; step < 150; ++step) {
      // Drawn in each step, even when the chosen case works on nodes or bodies instead. The floor
      // is left out here, so it is not moved or recoloured directly, though it can still act as
      // the gripper in a grab.
      const Entity3DHandle entity = anyOf(entities, 1);
      switch (pick(0, 8)) {
        case 0:
        case 1:
          // A refused random move is an outcome like any other: the undo is checked after.
          static_cast<void>(entity->moveBase(at(real(-1, 1), real(-1, 1), real(-1, 1), real(-1, 1)),
                                             KelMath3D::WorldFrame));
          break;
        case 2:
          // The ranges go beyond those used for building the scene: red and opacity may be
          // negative and the flags run from 0 to 2. Whatever the setter makes of such values, the
          // undo has to lead back to the snapshot.
          entity->setColor(Vector(real(-0.5, 1), real(0, 1), real(0, 1)), pick(-2, 9), pick(0, 2),
                           pick(0, 2), pick(0, 1) == 1);
          break;
        case 3:
          entity->resetColor(pick(0, 1) == 1);
          break;
        case 4:
          entity->setHighlight(Vector(real(-1.5, 1), real(0, 1), real(0, 1)), pick(0, 1));
          break;
        case 5:
          entity->restoreColor();
          break;
        case 6:
          reParent(anyOf(nodes, 0), anyOf(nodes, 0));
          break;
        case 7:
          // The gripper may be any body including the floor, the grabbed one any but the floor, so
          // some draws ask for impossible relations. Only the exception for an invalid relation is
          // expected; another one would fail the test.
          try {
            KelBasicBody3D::grabBody(anyOf(bodies, 0), anyOf(bodies, 1), pick(0, 1) == 1);
          } catch (const KelEInvalidRelation&) {
            // A grab that would close a loop is refused and changes nothing.
          }
          break;
        default:
          entity->setVisibilityMode(Mode(pick(0, 2)), pick(0, 1) == 1);
          break;
      }
      // Settling after each step, not once after the loop, lets the next step start from a settled
      // scene.
      settle();
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      changed += sameState(stateOf(entities[i]), before[i]) ? 0 : 1;
    }
    // Guards against an empty success, where nothing changed and so nothing had to be undone. More
    // than half must differ: of 41 entities 21 are enough (42 > 41), 20 are not (40 < 41).
    EXPECT_GT(changed * 2, entities.size());  // the analysis changed most of the scene
    undo();
    expectAllRestored();
    // Observation is suspended again before the next seed adds its bodies and nodes.
    build();
  }
}

TEST_F(Analysis, ReParentingsAndGrabsAreUndone) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The cases are made once, before the loop creates any bodies. Their lambdas capture these
  // pointers by reference, and each round points them at its own handles before it calls
  // test.change().
  const BodyHandle* e = nullptr;
  const BodyHandle* g1 = nullptr;
  const BodyHandle* g2 = nullptr;
  const std::vector<Case> cases = {
      {"a transient grab, moved with the gripper",
       [&] {
         // The gripper moves while it holds E, then E itself turns in its own frame, so the undo
         // meets a parent change, a carried move and a move of the held body.
         KelBasicBody3D::grabBody(*g1, *e, true);
         EXPECT_NE((*g1)->translateBase(Vector(0, 0, 1), KelMath3D::WorldFrame),
                   KelBasicEntity::RequestRejected);
         settle();
         EXPECT_NE((*e)->rotateBase(KelMath3D::ZAxis, 0.7, KelMath3D::LocalFrame),
                   KelBasicEntity::RequestRejected);
       }},
      {"a grab that is not transient", [&] { KelBasicBody3D::grabBody(*g1, *e, false); }},
      {"taken from one gripper by another",
       [&] {
         // E changes hands without being released in between; the undo has to go back past the
         // first gripper to A.
         KelBasicBody3D::grabBody(*g1, *e, true);
         settle();
         KelBasicBody3D::grabBody(*g2, *e, true);
       }},
      {"grabbed and released",
       [&] {
         KelBasicBody3D::grabBody(*g1, *e, true);
         EXPECT_NE((*g1)->translateBase(Vector(1, 0, 0), KelMath3D::WorldFrame),
                   KelBasicEntity::RequestRejected);
         settle();
         KelBasicBody3D::detachBody(*e, *g1);
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const BodyHandle home = placed(L"A", at(1, 0, 0, 0.3));
    const BodyHandle held = placed(L"E", at(0, 1, 0, 0.2), home);
    // The frame on the held body is compared too, so what hangs below a grabbed body has to come
    // back with it.
    frame(held, L"Tip", at(0, 0, 0.5));
    const BodyHandle first = placed(L"G1", at(0, 3, 0));
    const BodyHandle second = placed(L"G2", at(3, 0, 0, 1.0));
    e = &held;
    g1 = &first;
    g2 = &second;
    watchAll();
    startAnalysis();
    test.change();
    settle();
    // With an empty queue the checks after the undo would prove nothing about it.
    ASSERT_GT(feeder.queued(), 0u);
    undo();
    expectAllRestored();
    EXPECT_TRUE(consistent(held));
    // The snapshot holds the parent as the child sees it; this checks the link from the parent's
    // side.
    EXPECT_TRUE(home->hasSpatialChild(held));
    build();
  }
}

TEST_F(Analysis, NodesReParentedUnderOtherNodesAreUndone) {
  const NodeHandle p = nodeAt(L"P", at(1, 1, 0, 0.5));
  const NodeHandle q = nodeAt(L"Q", at(-1, 0, 2));
  const NodeHandle e = nodeAt(L"E", Xform());
  p->addSpatialChild(e);
  // The location is given relative to P, which is itself turned by 0.5, so a location restored in
  // the wrong frame would show.
  EXPECT_NE(e->setBaseLocation(at(0, 2, 0), Entity3DHandle(p)), KelBasicEntity::RequestRejected);
  watchAll();
  startAnalysis();
  p->removeSpatialChild(e);
  q->addSpatialChild(e);
  EXPECT_NE(e->translateBase(Vector(0, 0, 3), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  // The analysis ends with E under no parent. The undo therefore has to pass through Q, where E
  // was also moved, before it reaches P.
  q->removeSpatialChild(e);
  settle();
  undo();
  expectAllRestored();
  EXPECT_TRUE(p->hasSpatialChild(e));
  EXPECT_FALSE(q->hasSpatialChild(e));
}

// The entity's entries keep the order they were queued in; the undo takes the newest change
// first, so the grab is undone before the move and the entity ends where it was.
TEST_F(Analysis, AMoveQueuedBeforeAGrabIsUndoneExactly) {
  // E starts at (0, 1, 0) relative to A and is lifted to (0, 1, 2) before the grab. Undoing the
  // grab brings back (0, 1, 2) under A, undoing the move then gives (0, 1, 0). In the opposite
  // order the grab's entry would come last and leave E 2 too high.
  const BodyHandle a = placed(L"A", at(1, 0, 0));
  const BodyHandle e = placed(L"E", at(0, 1, 0), a);
  const BodyHandle g = placed(L"G", at(0, 4, 0));
  watchAll();
  startAnalysis();
  EXPECT_NE(e->translateBase(Vector(0, 0, 2), KelMath3D::WorldFrame),
            KelBasicEntity::RequestRejected);
  settle();
  KelBasicBody3D::grabBody(g, e, true);
  settle();
  KelNotificationMap queued;
  {
    // The inner block gives up the write lock before undo() works on the same list.
    const KelSharedHandle<KelNotificationList> locked(feeder.list, KelWriteLock);
    locked->getNotifMap(queued, 0);
  }
  // Both changes were posted by E and share its key, so they form one range. Its length is
  // asserted before the second entry is reached through std::next().
  const auto range = queued.equal_range(KelSharedHandle<KelNotificationAgent>(e));
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  EXPECT_TRUE(range.first->second->isInstanceOf(NotifyRelativeXformChanging::ClassInfo()));
  EXPECT_TRUE(
      std::next(range.first)->second->isInstanceOf(NotifySpatialParentChanging::ClassInfo()));

  undo();
  expectAllRestored();
  EXPECT_TRUE(consistent(e));
}

// Each case builds its scene, then changes it during the analysis; the undo gives every entity
// of the cell its state back, whatever the order in which the entities were made.
TEST_F(Analysis, EveryAnalysisIsUndoneExactly) {
  // Two stages are needed because the scene has to be built before startAnalysis() and changed
  // after it. The returned function captures its handles by value, since the locals of the
  // building function are gone when it runs.
  struct Case {
    const char* name;
    std::function<std::function<void()>()> scene;  // builds, and returns the analysis
  };
  // Q above P above E; the analysis turns the branch round: P ends below E.
  const auto reversedBranch = [this](bool childFirst) {
    return [this, childFirst]() -> std::function<void()> {
      std::vector<NodeHandle> nodes(3);
      const wchar_t* names[] = {L"E", L"P", L"Q"};
      for (int i = 0; i < 3; ++i) {
        // With childFirst the indices run 0, 1, 2 and make E, P, Q; otherwise 2, 1, 0 make Q, P,
        // E. Position and angle depend on n, so an entity keeps its location whatever the order.
        const int n = childFirst ? i : 2 - i;
        nodes[static_cast<std::size_t>(n)] = nodeAt(names[n], at(n, 1, 0, 0.1 * n));
      }
      const NodeHandle e = nodes[0], p = nodes[1], q = nodes[2];
      q->addSpatialChild(p);
      p->addSpatialChild(e);
      // Afterwards E's former parent P is below E. Putting E back under P before P has left E
      // would close a loop, so the undo depends on its order.
      return [e, p, q] {
        p->removeSpatialChild(e);
        q->removeSpatialChild(p);
        e->addSpatialChild(p);
      };
    };
  };
  const std::vector<Case> cases = {
      {"a reversed branch, the child made first", reversedBranch(true)},
      {"a reversed branch, the child made last", reversedBranch(false)},
      {"a branch hung below the entity that left it",
       [this]() -> std::function<void()> {
         const NodeHandle a = nodeAt(L"A", at(0, 0, 1));
         const NodeHandle c = nodeAt(L"C", at(1, 0, 0));
         const NodeHandle p = nodeAt(L"P", at(1, 1, 0));
         const NodeHandle e = nodeAt(L"E", at(1, 1, 1));
         c->addSpatialChild(p);
         p->addSpatialChild(e);
         // C above P above E becomes E above C above P, with C passing under A on the way. E's
         // former parent is again below it, two levels down this time.
         return [a, c, p, e] {
           a->addSpatialChild(c);
           p->removeSpatialChild(e);
           a->removeSpatialChild(c);
           e->addSpatialChild(c);
         };
       }},
      {"a root moved",
       [this]() -> std::function<void()> {
         const NodeHandle root = nodeAt(L"Root", at(1, 2, 3, 0.4));
         const FrameHandle f = keep(KelBasicFrame3D::create(L"RootFrame"));
         world->addEntity(f);
         static_cast<void>(f->setBaseLocation(at(0, 1, 0), Entity3DHandle()));
         // Neither entity has a spatial parent, so their old locations can only be restored in the
         // world frame.
         return [root, f] {
           static_cast<void>(root->translateBase(Vector(0, 0, 2), KelMath3D::WorldFrame));
           static_cast<void>(f->rotateBase(KelMath3D::ZAxis, 0.5, KelMath3D::LocalFrame));
         };
       }},
      {"a root grabbed",
       [this]() -> std::function<void()> {
         const BodyHandle root = body(L"Loose");
         world->addEntity(root);
         static_cast<void>(root->setBaseLocation(at(2, 0, 1), Entity3DHandle()));
         const BodyHandle gripper = placed(L"Gripper", at(0, 3, 0));
         // The loose body is carried along by the gripper after the grab; the undo has to return
         // it to its old place and leave it without a parent.
         return [this, root, gripper] {
           KelBasicBody3D::grabBody(gripper, root, true);
           settle();
           static_cast<void>(gripper->translateBase(Vector(1, 0, 0), KelMath3D::WorldFrame));
         };
       }},
      {"held away from its home, released",
       [this]() -> std::function<void()> {
         const BodyHandle home = placed(L"Home", at(1, 1, 0));
         const BodyHandle held = placed(L"Held", at(0, 1, 0), home);
         const BodyHandle gripper = placed(L"Gripper", at(0, 3, 0));
         // This grab belongs to the scene, so the snapshot already has the gripper as parent and
         // Home as alternate parent. The undo has to bring back the held state, not the original
         // one.
         KelBasicBody3D::grabBody(gripper, held, true);
         return [held, gripper] { KelBasicBody3D::detachBody(held, gripper); };
       }},
      {"held away from its home, taken by another",
       [this]() -> std::function<void()> {
         const BodyHandle home = placed(L"Home", at(1, 1, 0));
         const BodyHandle held = placed(L"Held", at(0, 1, 0), home);
         const BodyHandle gripper = placed(L"Gripper", at(0, 3, 0));
         const BodyHandle other = placed(L"Other", at(3, 0, 0));
         KelBasicBody3D::grabBody(gripper, held, true);
         // The new grab is not transient while the one in the scene was, and the undo has to give
         // the body back to the first gripper.
         return [held, other] { KelBasicBody3D::grabBody(other, held, false); };
       }},
      {"grabbed away, then taken back by its parent",
       [this]() -> std::function<void()> {
         const BodyHandle parent = placed(L"Parent", at(1, 1, 0));
         const BodyHandle held = placed(L"Held", at(0, 1, 0), parent);
         const BodyHandle gripper = placed(L"Gripper", at(0, 3, 0));
         // The parent is the same at the start and at the end, but two changes lie between them,
         // and undoing them leads through the gripper.
         return [this, parent, held, gripper] {
           KelBasicBody3D::grabBody(gripper, held, true);
           settle();
           KelBasicBody3D::grabBody(parent, held, true);
         };
       }},
      {"a highlight set before and cleared",
       [this]() -> std::function<void()> {
         const BodyHandle lit = placed(L"Lit", at(0, 2, 0));
         // The highlight is on when the analysis starts, so the undo has to set it again with its
         // colour.
         lit->setHighlight(Vector(0, 1, 0), 1);
         return [lit] { lit->restoreColor(); };
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::function<void()> analysis = test.scene();
    settle();
    watchAll();
    startAnalysis();
    analysis();
    settle();
    ASSERT_GT(feeder.queued(), 0u);
    undo();
    expectAllRestored();
    build();
  }
}

// A group's hand-on during the undo would overwrite what the undo gives back to its members.
TEST_F(Analysis, AGroupsMembersKeepWhatTheUndoGaveBack) {
  const KelSharedHandle<KelBasicGroup3D> group = keep(KelBasicGroup3D::create(L"Group"));
  floor->addBody(group, at(1, 0, 0), Xform());
  const BodyHandle member = placed(L"Member", at(2, 0, 0));
  group->addEntity(member);
  group->activate();
  settle();
  // The member gets a mode and a location of its own after the group is active, so its state
  // differs from what the group would hand on.
  member->setVisibilityMode(Mode::Transparent, false);
  static_cast<void>(member->setBaseLocation(at(5, 0, 0)));
  settle();
  watchAll();
  startAnalysis();
  group->setVisibilityMode(Mode::Hidden, false);
  static_cast<void>(group->translateBase(Vector(0, 1, 0), KelMath3D::WorldFrame));
  settle();
  undo();
  expectAllRestored();
  // These fixed values show that the snapshot itself held the member's own state, which a
  // comparison with `before` alone would not.
  EXPECT_EQ(member->getVisibilityMode(), Mode::Transparent);
  EXPECT_TRUE(near(member->getBaseLocation(), at(5, 0, 0)));
}

// Applying the list while observation is suspended leaves it suspended.
TEST_F(Analysis, AnUndoWhileSuspendedKeepsTheSuspension) {
  const BodyHandle e = placed(L"E", at(0, 1, 0));
  watchAll();
  startAnalysis();
  static_cast<void>(e->translateBase(Vector(1, 0, 0), KelMath3D::WorldFrame));
  settle();
  // The move is already queued when observation is suspended, so the undo has an entry to apply
  // although the list is no longer recording.
  ASSERT_EQ(feeder.list->suspendObservation(), 1);
  undo();
  expectAllRestored();
  EXPECT_EQ(feeder.list->isSuspended(), 1);
  EXPECT_FALSE(world->getAnalyticMode());
  // Had the undo resumed observation, this second move would be queued.
  static_cast<void>(e->translateBase(Vector(1, 0, 0), KelMath3D::WorldFrame));
  settle();
  EXPECT_EQ(feeder.queued(), 0u);
  EXPECT_EQ(feeder.list->resumeObservation(), 1);
  EXPECT_TRUE(world->getAnalyticMode());
}

}  // namespace
