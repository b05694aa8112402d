// Randomised group membership: adds (some refused), removals, batches of adds, replacements,
// re-parentings of members, activation and always-active flags over a small cell. After every
// step the group is moved; then no directly moved member lies below another member, every member
// the group moves now sits at the group's base location times its relative location, and a
// refused step has changed neither the members nor the tree. Fixed seeds, printed on failure.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KelBasicGroup3D.h"
#include "KelSystem/KelException.h"
#include "KelSystem/KelText.h"
#include "body_fixture.h"

namespace {

using GroupHandle = KelSharedHandle<KelBasicGroup3D>;

class RandomGroup : public BodyScene {
 protected:
  static constexpr int kBodies = 8;
  static constexpr int kFrames = 6;
  static constexpr int kSteps = 80;

  void build(unsigned seed) {
    random.seed(seed);
    group = keep(KelBasicGroup3D::create(L"G"));
    floor->addBody(group, randomPlace(), Xform());
    for (int i = 0; i < kBodies; ++i) {
      const BodyHandle parent = i > 0 && chance(0.4) ? bodies[std::size_t(pick(i))] : floor;
      bodies.push_back(placed(L"B" + std::to_wstring(i), randomPlace(), parent));
    }
    for (int i = 0; i < kFrames; ++i) {
      frames.push_back(
          frame(bodies[std::size_t(pick(kBodies))], L"F" + std::to_wstring(i), randomPlace()));
    }
    settle();
  }

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }
  Xform randomPlace() {
    std::uniform_real_distribution<double> coordinate(-2, 2);
    return at(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
  }
  BodyHandle pickBody() { return bodies[std::size_t(pick(kBodies))]; }
  // Any entity of the cell: a body, a frame, the floor or the group itself, now and then none.
  Entity3DHandle pickEntity() {
    const int index = pick(kBodies + kFrames + 3);
    if (index < kBodies) return bodies[std::size_t(index)];
    if (index < kBodies + kFrames) return frames[std::size_t(index - kBodies)];
    if (index == kBodies + kFrames) return floor;
    if (index == kBodies + kFrames + 1) return group;
    return Entity3DHandle();
  }

  struct State {
    KelSharedVector<KelBasicEntity3D> members;
    std::vector<std::pair<Entity3DHandle, Entity3DHandle>> parents;
  };
  State state() const {
    State s;
    group->getEntities(s.members);
    for (const auto& body : bodies) s.parents.emplace_back(body, body->getSpatialParent());
    return s;
  }

  // One random operation; the refusals of the library are expected now and then.
  void step(std::string& name) {
    const Entity3DHandle e = pickEntity();
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"addEntity", [&] { group->addEntity(e); }},
        {"removeEntity", [&] { group->removeEntity(e); }},
        {"removeEntity by name",
         [&] { group->removeEntity(e ? e->getEntityName() : std::wstring(L"none")); }},
        {"batch",
         [&] {
           group->beginAddEntities();
           const auto end = [this] { group->endAddEntities(); };
           const BatchEnd guard(end);
           for (int i = 0, n = 2 + pick(3); i < n; ++i) {
             const Entity3DHandle next = pickEntity();
             if (next && !group->hasEntity(next) && next != floor && next != group) {
               group->addEntity(next);
             }
           }
         }},
        {"replaceEntity", [&] { group->replaceEntity(e, pickEntity()); }},
        {"attachBody", [&] { pickBody()->attachBody(pickBody(), randomPlace()); }},
        {"grabBody", [&] { pickBody()->grabBody(pickBody(), chance(0.5)); }},
        {"back to the floor", [&] { floor->addBody(pickBody(), randomPlace(), Xform()); }},
        {"move a body", [&] { static_cast<void>(pickBody()->setBaseLocation(randomPlace())); }},
        {"activate", [&] { group->activate(); }},
        {"deactivate", [&] { group->deactivate(); }},
        {"always active",
         [&] {
           const bool flag = chance(0.5);
           group->setEntityAlwaysActive(e, flag);
           if (group->hasEntity(e)) alwaysActive[e.identity()] = flag;
         }},
        {"setRelativeLocation", [&] { group->setRelativeLocation(e, randomPlace()); }},
    };
    const auto& operation = operations[std::size_t(pick(int(operations.size())))];
    name = operation.first;
    const State before = state();
    try {
      operation.second();
    } catch (const KelException&) {
      const State after = state();
      EXPECT_EQ(before.members, after.members) << name << " failed and changed the members";
      EXPECT_EQ(before.parents, after.parents) << name << " failed and changed the tree";
    }
  }

  // The step's transactions end, then the group moves, so each member it moves is where it
  // should be.
  void moveGroupAndCheck(const std::string& name) {
    settle();
    static_cast<void>(group->setBaseLocation(randomPlace()));
    settle();
    KelSharedVector<KelBasicEntity3D> members;
    group->getEntities(members);
    const Xform X_WG = group->getBaseLocation();
    for (const Entity3DHandle& member : members) {
      const bool direct = group->isDirectMember(member);
      for (const Entity3DHandle& other : members) {
        ASSERT_FALSE(direct && member->hasSpatialAncestor(other))
            << name << ": " << KelToUtf8(member->getEntityName()) << " is moved directly below "
            << KelToUtf8(other->getEntityName());
      }
      const bool movedNow = direct && (group->isActive() || alwaysActive[member.identity()]);
      if (!movedNow) continue;
      ASSERT_TRUE(near(member->getBaseLocation(), X_WG * group->getRelativeLocation(member), 1e-7))
          << name << ": " << KelToUtf8(member->getEntityName())
          << " is not where the group puts it";
    }
    // Forget the flags of entities that left, so a new membership starts without one.
    for (auto& [identity, flag] : alwaysActive) {
      bool listed = false;
      for (const auto& member : members) listed = listed || member.identity() == identity;
      if (!listed) flag = false;
    }
  }

  // Ends a batch also when an add inside it is refused.
  class BatchEnd {
   public:
    explicit BatchEnd(std::function<void()> end) : end_(std::move(end)) {}
    ~BatchEnd() { end_(); }
    BatchEnd(const BatchEnd&) = delete;
    BatchEnd& operator=(const BatchEnd&) = delete;

   private:
    std::function<void()> end_;
  };

  std::mt19937 random;
  GroupHandle group;
  std::vector<BodyHandle> bodies;
  std::vector<FrameHandle> frames;
  std::map<const KelDynamicObject*, bool> alwaysActive;
};

TEST_F(RandomGroup, MembershipKeepsTheDirectRuleAndTheLocations) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (seed > 1) {  // a fresh cell for each seed
      TearDown();
      made.clear();
      SetUp();
    }
    bodies.clear();
    frames.clear();
    alwaysActive.clear();
    build(seed);
    for (int i = 0; i < kSteps; ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::string name;
      step(name);
      moveGroupAndCheck(name);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
