// A relationship ties an outer 3D entity to an inner one by a rule a concrete subclass defines:
// the subclass says whether the outer entity's location in the inner entity's frame satisfies
// the rule and how to restore it. Cameras keep their placement in such a relationship.
#pragma once

#include <atomic>
#include <cstdint>

#include "KelBasicEntity3D.h"
#include "KelMath/KelBasicProfile3D.h"
#include "KelMath/KelBasicXform3D.h"

class KelBasicCamera3D;

/// The abstract relationship between an inner and an outer 3D entity. It is an entity (a name,
/// logical relations) that refers to the two entities without owning them: releasing or
/// orphaning it lets go of both and touches neither. While the synchronisation mode is
/// SyncAutomatic, setRelationship repairs a pair that does not hold at once, and a camera that
/// holds the relationship repairs it whenever the camera moves (see KelBasicCamera3D).
///
/// A concrete subclass supplies checkRelationship and repairRelationship, and may add its own
/// steps in initRelationship and cleanup. One that builds camera relationships hands itself to
/// the camera with setCameraRelationship and takes itself back with clearCameraRelationship.
///
/// The caller holds the relationship's write lock around the operations that change it; the two
/// entities are read under their own read locks while the variable profile is worked out. The
/// relationship's own operations cost constant time, plus the subclass's check and repair. An
/// operation that posts a bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicRelationship3D : public KelBasicEntity {
  KEL_DECLARE_ABSTRACT_ENTITY(KelBasicRelationship3D)

 public:
  /// A handle of any 3D entity.
  using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
  /// A handle of a camera.
  using CameraHandle = KelSharedHandle<KelBasicCamera3D>;
  /// A handle of a relationship.
  using RelationshipHandle = KelSharedHandle<KelBasicRelationship3D>;
  /// A rigid transform.
  using Xform = KelBasicXform3D<double>;
  /// A transform with its four motion vectors.
  using Profile = KelBasicProfile3D<double>;

  /// Event bits posted on the relationship's own agent, numbered after those of KelBasicEntity.
  enum RelationshipEvent {
    /// setRelationship stored an inner and an outer entity.
    RelationshipSet = 9,
    /// releaseRelationship (also when orphaned) let go of the pair.
    RelationshipReleased = 10,
  };
  static_assert(RelationshipSet == KelBasicEntity::LastEntityEvent + 1,
                "KelBasicRelationship3D's event bits start after the last of KelBasicEntity");
  /// The last bit of RelationshipEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr RelationshipEvent LastRelationshipEvent = RelationshipReleased;
  static_assert(LastRelationshipEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// When the relationship is repaired.
  enum SyncMode : std::int32_t {
    /// setRelationship repairs at once, and a camera holding the relationship repairs it each
    /// time the camera's base location changes.
    SyncAutomatic = 0,
    /// Only synchronize() repairs. Any value other than SyncAutomatic behaves so.
    SyncOnRequest = 1,
  };

  /// An unset relationship (both entities empty) in SyncAutomatic mode.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicRelationship3D();
  /// A copy of `other` as KelBasicEntity copies it, with the synchronisation mode; both
  /// entities are empty, whatever `mode`.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicRelationship3D(const KelBasicRelationship3D& other, CopyMode mode);
  /// Lets go of the pair without cleanup (the subclass part is gone already); lets no exception
  /// out.
  ~KelBasicRelationship3D() override;

  /// The type title "Relationship".
  KelMessage getEntityTypeName() const override;
  /// Releases the relationship (releaseRelationship), then orphans it as an entity; once only.
  /// @throws whatever cleanup throws; nothing is orphaned then.
  void orphanObject() override;

 protected:
  // Own virtual operations, in slot order.

  /// Called once the pair is stored by setRelationship, before any repair; does nothing here.
  virtual void initRelationship() {}
  /// Called by releaseRelationship while the pair is still stored; does nothing here.
  virtual void cleanup() {}
  /// Whether the rule holds for `variableProfile`, the outer entity's location in the inner
  /// entity's frame (calcVariableProfile). Called only while both entities are set.
  virtual bool checkRelationship(const Profile& variableProfile) const = 0;
  /// Brings the two entities back into the relation, typically by moving one of them under its
  /// write lock. Called only while both entities are set and the check fails.
  virtual void repairRelationship() = 0;
  /// The outer entity's location in the inner entity's frame: the inverse of the inner entity's
  /// base location times the outer entity's, each read under its read lock (worked out first
  /// when the entity is lazy), with zero motion vectors. The identity while either entity is
  /// empty. Computed on each call.
  virtual Profile calcVariableProfile() const;

 public:
  /// Stores the pair, calls initRelationship(), repairs it when the mode is SyncAutomatic and
  /// the check fails, then posts RelationshipSet. One empty entity is accepted: such a half
  /// relationship counts as holding (verifyRelationship is true) and is never repaired.
  /// @throws KelEAlreadyRegistered "The specified relation entity is already in use" when the
  ///   relationship already holds an entity (release it first).
  /// @throws KelEInvalidRelation "The inner and outer entitis are the same" when `inner` and
  ///   `outer` are the same object (two empty handles count as the same).
  /// @throws KelEInvalidRelation when the relationship or one of the entities is orphaned or
  ///   being orphaned.
  /// Every check comes first: a refused relationship stays as it was.
  /// @throws whatever initRelationship or the repair throws; the pair stays stored then.
  void setRelationship(const Entity3DHandle& inner, const Entity3DHandle& outer);
  /// When the relationship holds an entity: calls cleanup(), empties both handles, sets the mode
  /// back to SyncAutomatic and posts RelationshipReleased. Otherwise does nothing and posts
  /// nothing. The entities themselves are not touched.
  /// @throws whatever cleanup throws; nothing is released then.
  void releaseRelationship();
  /// Whether the inner entity is set. Stored. The pair and the mode are read without the
  /// relationship's lock (a leaf guard keeps the pair), so a camera's hook can check and repair
  /// the relationship while another thread holds it.
  bool isRelationshipSet() const { return !getInnerEntity().isNull(); }
  /// The inner entity, or an empty handle; takes only the pair's leaf guard.
  Entity3DHandle getInnerEntity() const;
  /// The outer entity, or an empty handle; takes only the pair's leaf guard.
  Entity3DHandle getOuterEntity() const;
  /// The synchronisation mode. Stored atomically; takes no lock.
  SyncMode getSyncMode() const { return static_cast<SyncMode>(syncMode_.load()); }
  /// Stores the synchronisation mode; posts nothing and repairs nothing.
  void setSyncMode(SyncMode mode) { syncMode_.store(mode); }
  /// Whether the relationship holds: checkRelationship of calcVariableProfile(). True while
  /// either entity is empty (an unset or half relationship has nothing to check). Takes the two
  /// entities' read locks.
  /// @throws whatever the check throws.
  bool verifyRelationship() const;
  /// Repairs the relationship (repairRelationship) when verifyRelationship() is false; does
  /// nothing while either entity is empty. A camera holding the relationship calls it from its
  /// hook under the camera's lock and without the relationship's (the relationship is taken
  /// before the entities it moves, so the hook never waits for it): a subclass's check and
  /// repair read only state that stays as it is while a camera holds the relationship.
  /// @throws whatever the check or the repair throws.
  void synchronize();

 protected:
  /// Hands `relationship` to `camera` (under the camera's write lock), which keeps it and repairs
  /// it as it moves; nothing for an empty camera or relationship. The camera becomes eager for
  /// good, so that in the lazy mode too its parent's moves reach it.
  /// @throws KelEAlreadyRegistered "The specified relation is already is use" when the camera
  ///   holds a relationship; the first stays.
  /// @throws KelEInvalidRelation when the camera or the relationship is orphaned or being
  ///   orphaned.
  static void setCameraRelationship(const CameraHandle& camera,
                                    const RelationshipHandle& relationship);
  /// Empties `camera`'s relationship handle (under the camera's write lock) without touching the
  /// relationship; nothing for an empty camera.
  static void clearCameraRelationship(const CameraHandle& camera);

 private:
  struct Pair {
    Entity3DHandle inner;
    Entity3DHandle outer;
  };
  // Copies of the two handles, taken under the pair's leaf guard.
  Pair pair() const;
  bool holdsEntity() const;

  Entity3DHandle inner_;  // inner_ and outer_ change only under the leaf guard
  Entity3DHandle outer_;
  std::atomic<int> syncMode_{SyncAutomatic};
};
