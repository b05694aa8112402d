// Randomised sequences of adds, attaches, grabs, detaches, replacements, moves and orphanings
// over a small cell. After every step: each entity is listed by its spatial parent alone, each
// inner connection is connected and names its body and the body's parent, every connection a
// body has left is disconnected, every base location is its parent's times its relative one, and
// a refused step has changed nothing. The leak checker sees what teardown leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "KelNotifyBasicBody3DList.h"
#include "KelSystem/KelException.h"
#include "KelSystem/KelText.h"
#include "body_fixture.h"
#include "test_entities.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

struct Snapshot {
  Entity3DHandle parent, home;
  ConnectionHandle connection;
  EntityHandle logicalParent;
  Xform base;
  std::size_t children = 0;
};

class RandomCell : public BodyScene {
 protected:
  static constexpr int kBodies = 9;
  static constexpr int kFrames = 6;

  // A fresh cell: the entities of the one before are orphaned.
  void build(unsigned seed) {
    random.seed(seed);
    for (const BodyHandle& entry : bodies) KelDestroyObject(entry);
    for (const FrameHandle& entry : frames) KelDestroyObject(entry);
    bodies.clear();
    frames.clear();
    seen.clear();
    made.erase(std::remove_if(made.begin(), made.end(),
                              [](const EntityHandle& entity) { return entity->isOrphaned(); }),
               made.end());
    for (int i = 0; i < kBodies; ++i) bodies.push_back(freshBody());
    for (int i = 0; i < kFrames; ++i) frames.push_back(freshFrame());
    settle();
  }

  // A body added to the floor (an assembly member) or a free body of the world.
  BodyHandle freshBody() {
    const std::wstring name = L"B" + std::to_wstring(serial++);
    if (chance(0.5)) return placed(name, randomPlace());
    BodyHandle free = body(name);
    world->addEntity(free);
    return free;
  }

  FrameHandle freshFrame() {
    BodyHandle carrier = pickBody(false);
    if (!carrier) carrier = floor;
    return frame(carrier, L"F" + std::to_wstring(serial++), randomPlace());
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
  Xform randomPlace() {
    std::uniform_real_distribution<double> coordinate(-2, 2);
    return at(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
  }
  // A body of the cell (the floor included), sometimes an empty handle.
  BodyHandle pickBody(bool mayBeEmpty = true) {
    if (mayBeEmpty && chance(0.05)) return BodyHandle();
    const int index = pick(kBodies + 1);
    return index == kBodies ? floor : bodies[std::size_t(index)];
  }
  FrameHandle pickFrame() {
    if (chance(0.05)) return FrameHandle();
    return frames[std::size_t(pick(kFrames))];
  }
  // A frame that `carrier` carries, if it has one.
  FrameHandle frameOf(const BodyHandle& carrier) {
    KelSharedVector<KelBasicFrame3D> carried;
    if (carrier) carrier->getFrames(carried);
    if (carried.empty() || chance(0.1)) return pickFrame();
    return carried[std::size_t(pick(int(carried.size())))];
  }
  Entity3DHandle pickEntity() {
    if (chance(0.5)) return pickFrame();
    return pickBody();
  }

  std::vector<Entity3DHandle> everything() const {
    std::vector<Entity3DHandle> all{floor};
    all.insert(all.end(), bodies.begin(), bodies.end());
    all.insert(all.end(), frames.begin(), frames.end());
    return all;
  }

  std::map<const KelDynamicObject*, Snapshot> snapshot() const {
    std::map<const KelDynamicObject*, Snapshot> places;
    for (const Entity3DHandle& entity : everything()) {
      Snapshot& s = places[entity.identity()];
      s.parent = entity->getSpatialParent();
      s.home = entity->getAlternateSpatialParent();
      s.logicalParent = entity->getLogicalParent();
      s.base = entity->getBaseLocation();
      s.children = entity->getSpatialChildrenCount() + entity->getLogicalChildrenCount();
      if (entity->isDerivedFrom(KelBasicBody3D::ClassInfo())) {
        s.connection = BodyHandle(entity)->getInnerConnection();
      }
    }
    return places;
  }

  static bool same(const Snapshot& a, const Snapshot& b) {
    return a.parent == b.parent && a.home == b.home && a.connection == b.connection &&
           a.logicalParent == b.logicalParent && a.children == b.children &&
           a.base.isApprox(b.base, 1e-9);
  }

  // One random operation; false when it was refused.
  bool step(std::string& name) {
    const BodyHandle a = pickBody();
    const BodyHandle b = pickBody();
    const bool transient = chance(0.5);
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"addBody", [&] { a->addBody(b); }},
        {"addBody with offsets", [&] { a->addBody(b, randomPlace(), randomPlace()); }},
        {"addBody with frames", [&] { a->addBody(b, frameOf(a), frameOf(b)); }},
        {"attachBody", [&] { a->attachBody(b, randomPlace()); }},
        {"attachBody at a frame", [&] { a->attachBody(b, frameOf(a)); }},
        {"grabBody", [&] { a->grabBody(b, transient); }},
        {"grabEntity3D", [&] { a->grabEntity3D(pickEntity(), transient); }},
        {"static grabBody", [&] { KelBasicBody3D::grabBody(a, b, transient); }},
        {"static grabEntity3D", [&] { KelBasicBody3D::grabEntity3D(a, pickEntity(), transient); }},
        {"detachBody", [&] { b->detachBody(); }},
        {"static detachBody", [&] { KelBasicBody3D::detachBody(b, chance(0.5) ? a : nullptr); }},
        {"detachEntity3D", [&] { a->detachEntity3D(pickEntity()); }},
        {"static detachEntity3D", [&] { KelBasicBody3D::detachEntity3D(pickEntity(), a); }},
        {"replaceBody",
         [&] { a->replaceBody(b ? a->getBody(b->getEntityName()) : BodyHandle(), pickBody()); }},
        {"setNoxAttachBody", [&] { b->setNoxAttachBody(pickBody()); }},
        {"move", [&] { static_cast<void>(b->setBaseLocation(randomPlace())); }},
        {"grab a list",
         [&] {
           KelNotifyBasicBody3DList list;
           list.bodies = {pickBody(), pickBody(), pickBody()};
           a->grab_list_cb(KelSharedConstPointer<KelNotificationAgent>(), &list);
         }},
        {"orphan",
         [&] {
           if (b != floor) KelDestroyObject(b);
         }},
        {"removeAll", [&] { a->removeAll(); }},
    };
    const auto& operation = operations[std::size_t(pick(int(operations.size())))];
    name = operation.first;
    // The operation is called on `b` for these, on `a` for the others; arguments may be empty.
    const bool onB = name == "detachBody" || name == "setNoxAttachBody" || name == "move";
    if (!(onB ? b : a) && name != "static detachBody" && name != "orphan") return true;
    const auto before = snapshot();
    try {
      operation.second();
    } catch (const KelException&) {
      const auto after = snapshot();
      for (const auto& [identity, place] : before) {
        EXPECT_TRUE(same(place, after.at(identity))) << name << " changed an entity and failed";
      }
      return false;
    }
    return true;
  }

  void replaceOrphans() {
    for (BodyHandle& entry : bodies) {
      if (entry->isOrphaned()) entry = freshBody();
    }
    for (FrameHandle& entry : frames) {
      if (entry->isOrphaned()) entry = freshFrame();
    }
  }

  void checkCell(const std::string& name) {
    for (const Entity3DHandle& entity : everything()) {
      if (entity->isDerivedFrom(KelBasicBody3D::ClassInfo())) {
        const BodyHandle body(entity);
        ASSERT_TRUE(consistent(body)) << name << ": " << KelToUtf8(body->getEntityName());
        if (const ConnectionHandle connection = body->getInnerConnection()) {
          seen.insert(connection);
        }
      } else if (const Entity3DHandle parent = entity->getSpatialParent()) {
        ASSERT_TRUE(parent->hasSpatialChild(entity)) << name;
        ASSERT_TRUE(near(entity->getBaseLocation(),
                         parent->getBaseLocation() * entity->getRelativeLocation()))
            << name;
      }
      // Listed once, and only by its spatial parent.
      KelSharedVector<KelBasicEntity3D> children;
      entity->getSpatialChildren(children);
      for (const Entity3DHandle& child : children) {
        ASSERT_EQ(child->getSpatialParent(), entity) << name;
        ASSERT_TRUE(listed.insert(child.identity()).second) << name << ": listed twice";
      }
    }
    listed.clear();
    std::set<const KelDynamicObject*> inUse;
    for (const BodyHandle& body : bodies) inUse.insert(body->getInnerConnection().identity());
    inUse.insert(floor->getInnerConnection().identity());
    for (const ConnectionHandle& connection : seen) {
      if (inUse.count(connection.identity()) == 0) {
        ASSERT_FALSE(connection->isConnected()) << name << ": a connection left connected";
      }
    }
  }

  void runSeeds(unsigned first, unsigned last);

  std::mt19937 random;
  std::vector<BodyHandle> bodies;
  std::vector<FrameHandle> frames;
  std::set<ConnectionHandle, KelIdentityLess> seen;
  std::set<const KelDynamicObject*> listed;
  int serial = 0;
};

// The sequences of one seed after another, each on a fresh cell.
void RandomCell::runSeeds(unsigned first, unsigned last) {
  int refused = 0;
  int done = 0;
  for (unsigned seed = first; seed <= last; ++seed) {
    build(seed);
    for (int i = 0; i < 250; ++i) {
      std::string name;
      if (step(name)) {
        ++done;
      } else {
        ++refused;
      }
      replaceOrphans();
      settle();
      checkCell(name);
      if (HasFatalFailure()) return;
    }
  }
  // Both kinds of outcome were exercised.
  EXPECT_GT(done, int(last - first + 1) * 100);
  EXPECT_GT(refused, int(last - first + 1) * 10);
}

TEST_F(RandomCell, EverySequenceKeepsTheAttachmentTreeWhole) {
  runSeeds(1, 16);
}

// The same in a world in analytic mode, where every change also posts its notification.
class AnalyticRandomCell : public RandomCell {
 protected:
  KelSharedHandle<KelBasicWorld> makeWorld() override {
    KelSharedHandle<AnalyticWorld> analytic = AnalyticWorld::create(L"Cell");
    analytic->setAnalyticMode(true);
    return analytic;
  }
};

TEST_F(AnalyticRandomCell, EverySequenceKeepsTheAttachmentTreeWholeInAnalyticMode) {
  runSeeds(101, 106);
}

}  // namespace
