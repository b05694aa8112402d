// The root of one simulated scene: its logical children are the scene's top-level entities. It
// holds the simulation time and the two switches that decide how much change tracking the scene
// does (analytic mode and feedback mode), readable from any thread without the world's lock.
#pragma once

#include "KelBasicEntity.h"
#include "KelMath/KelSimTime.h"
#include "KelSystem/KelAtomicCounter.h"

class KelNotificationList;

class KEL_EXPORT KelBasicWorld : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicWorld)

 public:
  // Event bits posted on the world's own agent, after those of KelBasicEntity.
  enum WorldEvent { SimulationTimeChanged = 9 };

  KelBasicWorld();
  KelBasicWorld(const KelBasicWorld& other, CopyMode mode);
  // Marks the world as being orphaned before the entity part orphans it.
  ~KelBasicWorld() override;

  KelMessage getEntityTypeName() const override;  // "World"
  // Marks the world as being orphaned first, so the entities torn down with it see it.
  void orphanObject() override;

  // The entities of the scene: the logical children, with the logical tree's exceptions.
  void addEntity(const KelSharedHandle<KelBasicEntity>& entity);
  void removeEntity(const KelSharedHandle<KelBasicEntity>& entity);
  void removeEntities();
  void removeEntities(const KelClassInfo& info);
  // Orphans the entity and its whole logical subtree.
  void destroyEntity(const KelSharedHandle<KelBasicEntity>& entity);
  void destroyEntities();
  void destroyEntities(const KelClassInfo& info);
  void getEntities(KelSharedList<KelBasicEntity>& out) const;
  void getEntities(KelSharedVector<KelBasicEntity>& out) const;
  void getEntities(const KelClassInfo& info, KelSharedList<KelBasicEntity>& out) const;
  void getEntities(const KelClassInfo& info, KelSharedVector<KelBasicEntity>& out) const;
  std::size_t getEntityCount() const { return getLogicalChildrenCount(); }
  std::size_t getEntityCount(const KelClassInfo& info) const;
  bool hasEntity(const KelSharedHandle<KelBasicEntity>& entity) const;

  // -1 s until set. Setting a different time posts SimulationTimeChanged; the same time nothing.
  KelSimTime getSimulationTime() override { return simulationTime_; }
  void setSimulationTime(const KelSimTime& time);

  // True exactly when analytic mode is on (and not suspended).
  bool getAnalyticMode() const { return analyticMode_.get() == 1; }
  // True whenever analytic mode is not on; while it is on, true when feedback is forced on.
  bool getFeedbackMode() const { return analyticMode_.get() != 1 || feedbackMode_.get() == 1; }
  void forceFeedbackMode(bool on) { feedbackMode_.set(on ? 1 : 0); }

 protected:
  // The switches of the world's notification list, which turns analytic mode on while it exists.
  friend class KelNotificationList;
  // Analytic mode on (1) or off (0).
  void setAnalyticMode(bool on) { analyticMode_.set(on ? 1 : 0); }
  // Suspending turns an on mode (1) into a suspended one (2), resuming turns 2 back into 1; each
  // is one compare-and-swap, so concurrent callers lose no transition. Any other case changes
  // nothing. Returns true when this call made the transition.
  bool suspendAnalyticMode(bool suspend);

 private:
  KelSimTime simulationTime_{-1.0};
  KelAtomicCounter analyticMode_;  // 0 off, 1 on, 2 suspended
  KelAtomicCounter feedbackMode_;  // 0 or 1
};
