// The tree queries: the order of descendants, the geometric-node filters, the device-root modes,
// the kinematic device root and the dumps.
#include "KelTreeQueries.h"

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "body_fixture.h"
#include "stack_thread.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

// Every pointer is converted to KelBasicEntity before it becomes a void pointer. A base subobject
// may have another address than the whole object, so handles of different types to one entity
// would otherwise compare unequal.
template <class Out>
std::vector<const void*> identities(const Out& out) {
  std::vector<const void*> ids;
  for (const auto& entity : out) ids.push_back(static_cast<const KelBasicEntity*>(entity.get()));
  return ids;
}

// Uses the same conversion as `identities`, so bodies, frames and plain entities can be mixed in
// one expected order and compared with any output container.
template <class... T>
std::vector<const void*> expected(const T&... entities) {
  return {static_cast<const void*>(static_cast<const KelBasicEntity*>(entities.get()))...};
}

// What `write` sends to the standard output.
std::string captured(const std::function<void()>& write) {
  std::ostringstream text;
  // The old buffer is put back before `text` goes out of scope, so the standard output does not
  // keep a pointer to a destroyed buffer.
  std::streambuf* const previous = std::cout.rdbuf(text.rdbuf());
  write();
  std::cout.rdbuf(previous);
  return text.str();
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa". The mark used below cannot overlap itself, which makes its count times its length
// comparable with the size of the text.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The helpers build small trees whose child order is the order of the calls. That order matters,
// because most expectations below name the exact sequence of the result.
class TreeQueries : public BodyScene {
 protected:
  EntityHandle entity(const std::wstring& name, const EntityHandle& parent = EntityHandle()) {
    EntityHandle made_ = keep(KelBasicEntity::create(name));
    if (parent) parent->addLogicalChild(made_);
    return made_;
  }
  // A body on `parent` with kinematic state `state`, geometric unless told otherwise.
  BodyHandle part(const std::wstring& name, const BodyHandle& parent, int state = 0,
                  bool geometric = true) {
    BodyHandle made_ = placed(name, at(1, 0, 0), parent);
    made_->setKinematic(state);
    if (geometric) made_->setGeometric();
    return made_;
  }
  // Gives `body` a home, which makes it attached.
  void attach(const BodyHandle& body) { body->setAlternateSpatialParent(floor); }
};

// Children are written as one block per parent, and the blocks of later children come first. Root
// gives A, B; then B gives B1, A gives A1, A2, and A1 gives A1x. X was in the output before and
// ends up behind them all.
TEST_F(TreeQueries, LogicalDescendantsComeBlockByBlockFromTheLastChildInFrontOfTheOutput) {
  const EntityHandle root = entity(L"Root");
  const EntityHandle a = entity(L"A", root);
  const EntityHandle b = entity(L"B", root);
  const EntityHandle a1 = entity(L"A1", a);
  const EntityHandle a2 = entity(L"A2", a);
  const EntityHandle b1 = entity(L"B1", b);
  const EntityHandle a1x = entity(L"A1x", a1);
  const EntityHandle x = entity(L"X");

  KelSharedList<KelBasicEntity> list{x};
  getLogicalDescendents(root, list);
  EXPECT_EQ(identities(list), expected(a, b, b1, a1, a2, a1x, x));

  KelSharedVector<KelBasicEntity> vector{x};
  getLogicalDescendents(root, vector);
  EXPECT_EQ(identities(vector), expected(a, b, b1, a1, a2, a1x, x));

  // A second call puts its block in front of the first result and does not look for duplicates, so
  // B1 is now in the vector twice.
  getLogicalDescendents(b, vector);
  EXPECT_EQ(identities(vector), expected(b1, a, b, b1, a1, a2, a1x, x));
}

TEST_F(TreeQueries, DescendantsOfALeafOrOfAnEmptyHandleLeaveTheOutputAsItWas) {
  const EntityHandle leaf = entity(L"Leaf");
  KelSharedList<KelBasicEntity> logicalList{leaf};
  KelSharedVector<KelBasicEntity> logicalVector{leaf};
  // The output already holds one element, so both clearing it and adding to it would show. The
  // start entity itself is not one of its descendants and is not added again.
  for (const EntityHandle& start : {leaf, EntityHandle()}) {
    getLogicalDescendents(start, logicalList);
    getLogicalDescendents(start, logicalVector);
    EXPECT_EQ(identities(logicalList), expected(leaf));
    EXPECT_EQ(identities(logicalVector), expected(leaf));
  }
  const BodyHandle alone = body(L"Alone");
  KelSharedList<KelBasicEntity3D> spatialList{alone};
  KelSharedVector<KelBasicEntity3D> spatialVector{alone};
  for (const Entity3DHandle& start : {Entity3DHandle(alone), Entity3DHandle()}) {
    getSpatialDescendents(start, spatialList);
    getSpatialDescendents(start, spatialVector);
    EXPECT_EQ(identities(spatialList), expected(alone));
    EXPECT_EQ(identities(spatialVector), expected(alone));
  }
}

TEST_F(TreeQueries, SpatialDescendantsIncludeFramesInTheSameOrder) {
  const BodyHandle root = part(L"Root", floor);
  const BodyHandle a = part(L"A", root);
  const BodyHandle b = part(L"B", root);
  const BodyHandle a1 = part(L"A1", a);
  // A frame is a spatial child like a body, so it is listed here, in its place behind A1. The
  // geometric-node query below leaves frames out.
  const FrameHandle a2 = frame(a, L"A2", at(0, 1, 0));
  const BodyHandle b1 = part(L"B1", b);

  KelSharedList<KelBasicEntity3D> list;
  getSpatialDescendents(root, list);
  EXPECT_EQ(identities(list), expected(a, b, b1, a1, a2));

  KelSharedVector<KelBasicEntity3D> vector{floor};
  getSpatialDescendents(root, vector);
  EXPECT_EQ(identities(vector), expected(a, b, b1, a1, a2, floor));
}

// Runs `work` on a thread whose stack is far too small for a walk that recurses per level.
void onSmallStack(const std::function<void()>& work) {
  // 128 << 10 is 131072 bytes, or 128 KiB.
  runWithStack(std::size_t(128) << 10, work);
}

TEST_F(TreeQueries, ChainsAtTheDepthLimitAreWalkedWithoutRecursion) {
  const EntityHandle root = entity(L"Root");
  std::vector<EntityHandle> chain;
  // Each round hangs one entity below the last one and stops when MaxTreeDepth of them are below
  // the root. With one child per level every block has a single entry, so the result has to run
  // from the top down like `chain`.
  for (EntityHandle parent = root; chain.size() < KelBasicEntity::MaxTreeDepth;) {
    parent = entity(L"E", parent);
    chain.push_back(parent);
  }
  // Plain pointers are carried out of the thread, so that the comparison runs on the test's own
  // stack.
  std::vector<const void*> ids;
  onSmallStack([&] {
    KelSharedVector<KelBasicEntity> out;
    getLogicalDescendents(root, out);
    ids = identities(out);
  });
  EXPECT_EQ(ids, identities(chain));
}

// The floor sits in a world under the universe, so a chain of bodies below it reaches the depth
// limit three bodies early.
TEST_F(TreeQueries, BodyChainsAtTheDepthLimitAreWalkedWithoutRecursion) {
  std::vector<BodyHandle> chain;
  for (BodyHandle parent = floor; chain.size() < KelBasicEntity::MaxTreeDepth - 3;) {
    const BodyHandle next = body(L"B");
    parent->addBody(next, Xform(), Xform());
    next->setGeometric();
    chain.push_back(next);
    parent = next;
  }
  settle();
  const std::size_t n = chain.size();
  std::vector<const void*> spatial, geometric, attachedOnly;
  std::string dumped;
  onSmallStack([&] {
    KelSharedVector<KelBasicEntity3D> out;
    getSpatialDescendents(floor, out);
    spatial = identities(out);
    // The queries add to what the output holds, so it has to be emptied between them.
    out.clear();
    getGeometricNodes(chain.front(), out, 0, 0);
    geometric = identities(out);
    out.clear();
    // None is attached: only the deepest body, without children, is listed.
    getGeometricNodes(chain.front(), out, 1, 0);
    attachedOnly = identities(out);
    dumped = captured([&] { dumpSpatialChildren(floor, 0); });
  });
  EXPECT_EQ(spatial, identities(chain));
  // Geometric nodes list children before their parent. On a single chain that is the chain
  // backwards, hence the reverse iterators below.
  const std::vector<const void*> deepestFirst = identities(chain);
  EXPECT_EQ(geometric, std::vector<const void*>(deepestFirst.rbegin(), deepestFirst.rend()));
  EXPECT_EQ(attachedOnly, expected(chain.back()));
  // The body at depth d below the floor gets d - 1 marks when the dump starts at level 0. For n
  // bodies that is 0 + 1 + ... + (n - 1) = n(n - 1) / 2 marks; four bodies would give 6.
  EXPECT_EQ(dumped.size(), std::string("\t\t< ").size() * n * (n - 1) / 2);
}

TEST_F(TreeQueries, GeometricNodesListChildBodiesBeforeTheirParentAfterWhatTheOutputHeld) {
  const BodyHandle root = part(L"Root", floor);
  const BodyHandle a = part(L"A", root);
  const BodyHandle a1 = part(L"A1", a);
  frame(a, L"Frame", at(0, 1, 0));
  // A body that is not geometric cuts off its whole subtree: the geometric body placed under it is
  // missing from the lists too, and a query that starts at the hidden body finds nothing.
  const BodyHandle hidden = part(L"NotGeometric", root, 0, false);
  part(L"UnderNotGeometric", hidden);
  const BodyHandle b = part(L"B", root);

  KelSharedList<KelBasicEntity3D> list{floor};
  getGeometricNodes(root, list, 0, 0);
  // New entries go behind the floor, which was there before, unlike the descendant queries, which
  // put theirs in front.
  EXPECT_EQ(identities(list), expected(floor, a1, a, b, root));
  KelSharedVector<KelBasicEntity3D> vector;
  getGeometricNodes(root, vector, 0, 0);
  EXPECT_EQ(identities(vector), expected(a1, a, b, root));

  vector.clear();
  getGeometricNodes(hidden, vector, 0, 0);
  EXPECT_TRUE(vector.empty());
}

TEST_F(TreeQueries, GeometricNodesOfAnEmptyHandleAddNothing) {
  KelSharedList<KelBasicEntity3D> list{floor};
  KelSharedVector<KelBasicEntity3D> vector{floor};
  for (const unsigned char attachedFilter : {0, 1}) {
    getGeometricNodes(BodyHandle(), list, attachedFilter, 0);
    getGeometricNodes(BodyHandle(), vector, attachedFilter, 4);
  }
  EXPECT_EQ(identities(list), expected(floor));
  EXPECT_EQ(identities(vector), expected(floor));
}

TEST_F(TreeQueries, TheKinematicFilterPassesItsStatesDown) {
  // Root (4): C3 (3) with D (2) with E (1); C1 (1) with G (3); C4 (4) with H (3).
  const BodyHandle root = part(L"Root", floor, 4);
  const BodyHandle c3 = part(L"C3", root, 3);
  const BodyHandle d = part(L"D", c3, 2);
  const BodyHandle e = part(L"E", d, 1);
  const BodyHandle c1 = part(L"C1", root, 1);
  const BodyHandle g = part(L"G", c1, 3);
  const BodyHandle c4 = part(L"C4", root, 4);
  const BodyHandle h = part(L"H", c4, 3);
  struct Case {
    BodyHandle start;
    int filter;
    std::vector<const void*> listed;
  };
  // Root with filter 1 shows the chain of states: root is taken and hands down its own state 4,
  // which accepts C4 alone among its children; below a body taken by filter 4 state 3 is asked
  // for, so H passes. C1 with filter 2 hands down 1, which takes G whatever its state.
  const Case cases[] = {
      // 4 takes a body of state 4, then only state 3 below it, unfiltered further down.
      {root, 4, expected(e, d, c3, root)},
      {c3, 4, {}},
      // 3 takes a body of state 3 and its subtree unfiltered.
      {c3, 3, expected(e, d, c3)},
      {root, 3, {}},
      // Any other filter takes the body and filters its children by the body's own state.
      {root, 1, expected(h, c4, root)},
      {c1, 2, expected(g, c1)},
      {c3, 7, expected(c3)},
      {d, 7, expected(e, d)},
      {root, 0, expected(e, d, c3, g, c1, h, c4, root)},
  };
  for (const Case& c : cases) {
    KelSharedVector<KelBasicEntity3D> out;
    getGeometricNodes(c.start, out, 0, c.filter);
    EXPECT_EQ(identities(out), c.listed) << c.filter;
  }
}

TEST_F(TreeQueries, TheAttachedFilterListsABodyOnlyWhenEveryVisitedChildIsAttached) {
  // Root: A (attached) with A1 (free); B (attached); N (free, not geometric); K (free, state 2).
  const BodyHandle root = part(L"Root", floor, 4);
  // A and B have state 3 so that they also pass the kinematic filter 4 used further down, which
  // asks for state 3 below a root of state 4.
  const BodyHandle a = part(L"A", root, 3);
  const BodyHandle a1 = part(L"A1", a);
  const BodyHandle b = part(L"B", root, 3);
  part(L"N", root, 3, false);
  attach(a);
  attach(b);
  // A1 and B have no children and are listed, although B is attached and A1 is free: a body's own
  // attachment does not count. A drops out because its child A1 is free. N is not geometric and is
  // not visited, so root sees A and B, both attached, and is listed.
  KelSharedVector<KelBasicEntity3D> out;
  getGeometricNodes(root, out, 1, 0);
  EXPECT_EQ(identities(out), expected(a1, b, root));

  // A child the kinematic filter turns away does not count either.
  const BodyHandle k = part(L"K", root, 2);
  // With filter 4 K is turned away for its state 2 and root stays listed. Without the filter K is
  // visited as a free child, so root drops out and K, which has no children, is listed instead.
  out.clear();
  getGeometricNodes(root, out, 1, 4);
  EXPECT_EQ(identities(out), expected(a1, b, root));
  out.clear();
  getGeometricNodes(root, out, 1, 0);
  EXPECT_EQ(identities(out), expected(a1, b, k));
}

TEST_F(TreeQueries, TheDeviceRootOfAnEmptyHandleOrOfANon3DEntityIsEmpty) {
  // A plain entity has no place in space, so the walk towards a device root has nothing to start
  // from and gives the same empty result as an empty handle.
  const EntityHandle plain = entity(L"Plain");
  for (const EntityHandle& start : {plain, EntityHandle()}) {
    for (const int mode : {0, 1, 2, 3, 4}) {
      EXPECT_FALSE(getDeviceRootAssembly(start, mode, 1)) << mode;
      EXPECT_FALSE(getDeviceRootAssembly(start, mode, 0)) << mode;
    }
    EXPECT_FALSE(getKinematicDeviceRoot(start));
  }
}

TEST_F(TreeQueries, TheDeviceRootIsTheNearestKinematicBodyOrTheOutermostInModesTwoAndThree) {
  // From the frame upwards: S0 (0), S2 (2), S4 (4), then the floor.
  const BodyHandle s4 = part(L"S4", floor, 4);
  const BodyHandle s2 = part(L"S2", s4, 2);
  const BodyHandle s0 = part(L"S0", s2, 0);
  const FrameHandle tip = frame(s0, L"Tip", at(0, 0, 1));
  struct Case {
    int mode;
    BodyHandle root;
  };
  // S0 has state 0 and does not count as kinematic. Modes 0, 1 and 4 stop at S2, the first body
  // above it with a state; modes 2 and 3 go on and keep the last one found, S4.
  for (const Case& c : {Case{0, s2}, Case{1, s2}, Case{4, s2}, Case{2, s4}, Case{3, s4}}) {
    // The lock argument does not change which body is found, so both values are tried for each
    // mode.
    for (const unsigned char lock : {0, 1}) {
      EXPECT_EQ(getDeviceRootAssembly(tip, c.mode, lock), c.root) << c.mode;
    }
  }
  // The start body counts itself: S4 is its own device root. The floor has no kinematic state and
  // nothing kinematic above it, so it has none.
  EXPECT_EQ(getDeviceRootAssembly(s4, 0, 0), s4);
  EXPECT_FALSE(getDeviceRootAssembly(floor, 2, 0));
}

TEST_F(TreeQueries, AnAttachedBodyIsADeviceRootByModeAndTransientState) {
  // From the frame upwards: Q (0, attached), P (0), the floor.
  const BodyHandle p = part(L"P", floor);
  const BodyHandle q = part(L"Q", p);
  const FrameHandle tip = frame(q, L"Tip", at(0, 0, 1));
  attach(q);
  struct Case {
    int mode;
    bool transient;
    Entity3DHandle root;
  };
  // Q is attached but has state 0. Mode 0 takes it in any case; modes 1 and 2 take it only while
  // its transient state is on. Mode 4 without that state answers with P, the body Q stands on,
  // although P is not kinematic either.
  const Case cases[] = {
      {0, false, q}, {1, false, nullptr}, {2, false, nullptr}, {4, false, p},
      {1, true, q},  {2, true, q},        {4, true, q},
  };
  for (const Case& c : cases) {
    q->setTransientState(c.transient);
    EXPECT_EQ(getDeviceRootAssembly(tip, c.mode, 1), c.root) << c.mode << c.transient;
  }
  // In modes 2 and 3 a kinematic body higher up still wins over the attached one.
  q->setTransientState(true);
  // Gives the upper body a state. Mode 2 looks past the attached Q and finds P, while mode 0 still
  // stops at Q because it is nearer.
  p->setKinematic(1);
  EXPECT_EQ(getDeviceRootAssembly(tip, 2, 0), p);
  EXPECT_EQ(getDeviceRootAssembly(tip, 0, 0), q);
}

TEST_F(TreeQueries, TheKinematicDeviceRootIsTheFirstLeafChildOfStateOneOfARootOfStateFour) {
  const BodyHandle device = part(L"Device", floor, 4);
  // The children before `leaf` each fail for one reason: this one has a child body, the next is a
  // frame, and Three has the wrong state. LaterLeaf would do, but comes after the first match.
  const BodyHandle withChild = part(L"WithChild", device, 1);
  part(L"Below", withChild);
  frame(device, L"Frame", at(0, 0, 1));
  part(L"Three", device, 3);
  const BodyHandle leaf = part(L"Leaf", device, 1);
  part(L"LaterLeaf", device, 1);
  // A frame on the leaf does not disqualify it: the query below still finds it, so child bodies
  // are what counts.
  const FrameHandle tip = frame(leaf, L"Tip", at(0, 0, 1));

  EXPECT_EQ(getKinematicDeviceRoot(device), leaf);
  // From the tip, the device root is the leaf itself (state 1), not a root of state 4.
  EXPECT_FALSE(getKinematicDeviceRoot(tip));
  // Starting from a frame works when its device root is the body of state 4 itself, since the
  // search for the leaf begins at that root.
  const FrameHandle onDevice = frame(device, L"OnDevice", at(0, 0, 2));
  EXPECT_EQ(getKinematicDeviceRoot(onDevice), leaf);

  const BodyHandle other = part(L"Other", floor, 4);
  const BodyHandle busy = part(L"Busy", other, 1);
  part(L"Below", busy);
  EXPECT_FALSE(getKinematicDeviceRoot(other));
  // The child here would fit, with state 1 and no children, but the root has state 2 and is
  // refused.
  const BodyHandle two = part(L"Two", floor, 2);
  part(L"Leaf", two, 1);
  EXPECT_FALSE(getKinematicDeviceRoot(two));
}

TEST_F(TreeQueries, DumpSpatialChildrenWritesOneMarkPerLevelForEachDescendant) {
  // Root: A with A1; B.
  const BodyHandle root = part(L"Root", floor);
  const BodyHandle a = part(L"A", root);
  part(L"A1", a);
  part(L"B", root);
  const std::string mark = "\t\t< ";
  struct Case {
    int level;
    std::size_t marks;
  };
  // A child gets `level` marks and a grandchild one more. At level 2, A and B give 2 each and A1
  // gives 3, together 7. At level -1 only A1 would reach 0, and a negative count writes nothing.
  for (const Case& c : {Case{2, 7}, Case{1, 4}, Case{0, 1}, Case{-1, 0}, Case{-5, 0}}) {
    const std::string text = captured([&] { dumpSpatialChildren(root, c.level); });
    EXPECT_EQ(countOf(text, mark), c.marks) << c.level;
    // The text is as long as its marks together, so neither names nor line ends are written.
    EXPECT_EQ(text.size(), c.marks * mark.size()) << c.level;
  }
  EXPECT_EQ(captured([&] { dumpSpatialChildren(Entity3DHandle(), 3); }), "");
  EXPECT_EQ(captured([&] { dumpSpatialChildren(a, 0); }), "");
}

TEST_F(TreeQueries, DumpProductTreeWritesNothing) {
  const BodyHandle root = part(L"Root", floor);
  const EntityHandle loose = entity(L"Loose");
  // Tries a body with a parent, an entity without one and an empty handle, so the silence does not
  // depend on the kind of start.
  for (const EntityHandle& start : {EntityHandle(root), loose, EntityHandle()}) {
    EXPECT_EQ(captured([&] { dumpProductTree(start); }), "");
  }
}

}  // namespace
