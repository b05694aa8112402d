// The root of one simulated scene: its logical children are the scene's top-level entities. It
// holds the simulation time and the two switches that decide how much change tracking the scene
// does (analytic mode and feedback mode), readable from any thread without the world's lock.
#pragma once

#include <atomic>

#include "KelBasicEntity.h"
#include "KelMath/KelSimTime.h"
#include "KelSystem/KelAtomicCounter.h"

class KelNotificationList;

/// The root of one scene. Its entities are its logical children, managed by the operations
/// below with the behaviour and exceptions of KelBasicEntity's logical tree. Made by
/// create(name), copied by clone(handle, mode) and orphaned by destroy(handle) (see
/// KelClassFrame.h); worlds are added to the universe with KelBasicUniverse::addEntity.
///
/// The caller holds the world's write lock around every operation that changes it (adding,
/// removing or destroying entities, setSimulationTime) and at least its read lock around
/// queries; the entity operations take each entity they change under its write lock
/// themselves. The analytic and feedback switches are atomic counters: they are read and set
/// from any thread without the world's lock. An operation that posts a bit may throw
/// std::bad_alloc inside an open KelTransaction scope (see KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicWorld : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicWorld)

 public:
  /// Event bits posted on the world's own agent, numbered after those of KelBasicEntity.
  enum WorldEvent {
    /// setSimulationTime stored a different time.
    SimulationTimeChanged = 9,
  };
  static_assert(SimulationTimeChanged == KelBasicEntity::LastEntityEvent + 1,
                "KelBasicWorld's event bits start after the last of KelBasicEntity");
  /// The last bit of WorldEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr WorldEvent LastWorldEvent = SimulationTimeChanged;
  static_assert(LastWorldEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// A world without entities, named DefaultBaseName: simulation time -1 s, analytic mode off,
  /// feedback not forced. Prefer create(), which names it and hands it out in a handle.
  /// Constant time.
  KelBasicWorld();
  /// A copy of `other` as KelBasicEntity copies it, with its simulation time and both switches
  /// as they are (an analytic mode that is on stays on in the copy).
  /// Constant time.
  KelBasicWorld(const KelBasicWorld& other, CopyMode mode);
  /// Marks the world as being orphaned, then orphans a world that was not orphaned (so its
  /// entities see the mark); lets no exception out.
  /// Costs orphanObject when the world was not orphaned.
  ~KelBasicWorld() override;

  /// The type title "World".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Marks the world as being orphaned, then orphans it as an entity, its whole logical subtree
  /// with it. While the mark is set, the 3D entities torn down with it post no analytic
  /// notifications and are not taken over by alternate parents. Does nothing when the world is
  /// orphaned already.
  /// Linear in the logical subtree; each entity orphaned under its write lock.
  /// @throws whatever a notification receiver throws while the subtree is orphaned; the first
  ///   one, once the whole subtree is done.
  void orphanObject() override;

  /// Adds `entity` as the last top-level entity (addLogicalChild).
  /// Costs addLogicalChild: O(depth) for the checks; takes `entity`'s write lock.
  /// @throws KelEInvalidRelation when `entity` is empty, is this world or one of its ancestors,
  ///   either is orphaned or being orphaned, or the tree would get deeper than MaxTreeDepth.
  /// @throws KelEAlreadyRegistered when `entity` has a logical parent.
  void addEntity(const KelSharedHandle<KelBasicEntity>& entity);
  /// Detaches `entity` from the world (removeLogicalChild): it becomes a root of its own,
  /// keeping its subtree.
  /// Linear in the world's entities; takes `entity`'s write lock.
  /// @throws KelENotFound when `entity` is empty or not an entity of this world.
  void removeEntity(const KelSharedHandle<KelBasicEntity>& entity);
  /// Detaches every entity of the world, in order, as removeEntity does.
  /// Linear in the entities; each under its write lock.
  void removeEntities();
  /// Detaches every entity whose class derives from `info`, in order.
  /// Linear in the entities; each removed under its write lock.
  void removeEntities(const KelClassInfo& info);
  /// Orphans `entity` and its whole logical subtree (orphanLogicalChild).
  /// Linear in the entity's subtree; each entity orphaned under its write lock.
  /// @throws KelENotFound when `entity` is empty or not an entity of this world.
  /// @throws whatever a notification receiver throws while the subtree is orphaned; the first
  ///   one, once the whole subtree is done.
  void destroyEntity(const KelSharedHandle<KelBasicEntity>& entity);
  /// Orphans every entity of the world with its subtree, first entity first.
  /// Linear in the world's subtree; each entity orphaned under its write lock.
  /// @throws as destroyEntity, for the receivers.
  void destroyEntities();
  /// Orphans every entity whose class derives from `info`, with its subtree.
  /// Linear in the subtrees orphaned; locks as destroyEntity.
  /// @throws as destroyEntity, for the receivers.
  void destroyEntities(const KelClassInfo& info);
  /// Replaces the content of `out` with the world's entities, in order.
  /// Linear in the entities; takes no lock on them.
  /// @throws std::bad_alloc when memory runs out.
  void getEntities(KelSharedList<KelBasicEntity>& out) const;
  /// See getEntities(KelSharedList<KelBasicEntity>&) const.
  void getEntities(KelSharedVector<KelBasicEntity>& out) const;
  /// Replaces the content of `out` with the entities whose class derives from `info`, in order.
  /// Linear in the entities; takes no lock on them.
  /// @throws std::bad_alloc when memory runs out.
  void getEntities(const KelClassInfo& info, KelSharedList<KelBasicEntity>& out) const;
  /// See getEntities(const KelClassInfo&, KelSharedList<KelBasicEntity>&) const.
  void getEntities(const KelClassInfo& info, KelSharedVector<KelBasicEntity>& out) const;
  /// The number of top-level entities; constant time.
  std::size_t getEntityCount() const { return getLogicalChildrenCount(); }
  /// The number of top-level entities whose class derives from `info`; linear in the entities.
  std::size_t getEntityCount(const KelClassInfo& info) const;
  /// Whether `entity` is a top-level entity of this world (by identity; false when empty).
  /// Linear in the entities.
  bool hasEntity(const KelSharedHandle<KelBasicEntity>& entity) const;

  /// The simulation time; -1 s until set. It is stored atomically: any thread may read it
  /// without the world's lock, so no entity's lock ever waits for the world's to learn it.
  /// Constant time; takes no lock.
  KelSimTime getSimulationTime() override {
    return KelSimTime(simulationTime_.load(std::memory_order_acquire));
  }
  /// Stores `time` and posts SimulationTimeChanged; a time equal to the stored one changes and
  /// posts nothing. The caller holds the world's write lock (the post needs it); readers need
  /// none. Constant time.
  void setSimulationTime(const KelSimTime& time);

  /// True exactly when analytic mode is on and not suspended: the world's 3D entities then
  /// announce their changes with the notifications derived from AnalyticModeNotificationBase.
  /// Constant time (an atomic read); any thread, no lock.
  bool getAnalyticMode() const { return analyticMode_.get() == 1; }
  /// True whenever analytic mode is not on (off or suspended); while it is on, true exactly
  /// when feedback is forced on.
  /// Constant time (atomic reads); any thread, no lock.
  bool getFeedbackMode() const { return analyticMode_.get() != 1 || feedbackMode_.get() == 1; }
  /// Forces feedback on or off for the times analytic mode is on; no effect on
  /// getFeedbackMode() otherwise.
  /// Constant time (an atomic store); no lock.
  void forceFeedbackMode(bool on) { feedbackMode_.set(on ? 1 : 0); }

 protected:
  // The switches of the world's notification list, which turns analytic mode on while it exists.
  friend class KelNotificationList;
  /// Turns analytic mode on or off, a suspended mode included.
  /// Constant time (an atomic store); no lock.
  void setAnalyticMode(bool on) { analyticMode_.set(on ? 1 : 0); }
  /// Suspending turns an on mode into a suspended one, resuming turns a suspended mode back on;
  /// each is one compare-and-swap, so concurrent callers lose no transition. Any other case
  /// changes nothing (suspending an off mode leaves it off).
  /// Constant time; no lock.
  /// @return true when this call made the transition.
  bool suspendAnalyticMode(bool suspend);

 private:
  std::atomic<double> simulationTime_{-1.0};
  KelAtomicCounter analyticMode_;  // 0 off, 1 on, 2 suspended
  KelAtomicCounter feedbackMode_;  // 0 or 1
};
