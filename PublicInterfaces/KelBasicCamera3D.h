// A camera: a body whose placement can be kept in a relationship with another entity. A camera
// that holds a relationship in SyncAutomatic mode repairs it whenever the camera moves.
#pragma once

#include "KelBasicBody3D.h"
#include "KelBasicRelationship3D.h"

/// A camera body. It keeps every body behaviour and holds at most one relationship, handed to it
/// by the relationship classes that build camera relationships (see
/// KelBasicRelationship3D::setCameraRelationship). When the camera's transaction ends with
/// BaseLocationChanged pending, a relationship in SyncAutomatic mode is synchronised, once per
/// end; a move the repair makes stays pending for the camera's next end of transaction, so it
/// is neither lost nor repaired again in the same end. Made by create(name), copied by
/// clone(handle, mode) and orphaned by destroy(handle) (see KelClassFrame.h).
///
/// The caller holds the camera's write lock around every operation that changes it and at least
/// its read lock around queries; the relationship is taken under its write lock while it is
/// released. The repair hook synchronises it without its lock (see
/// KelBasicRelationship3D::synchronize): a thread holding the relationship may be repairing it,
/// which locks this camera.
class KEL_EXPORT KelBasicCamera3D : public KelBasicBody3D {
  KEL_DECLARE_ENTITY(KelBasicCamera3D)

 public:
  /// A handle of a relationship.
  using RelationshipHandle = KelSharedHandle<KelBasicRelationship3D>;

  /// A free camera at the identity, as a new body, without a relationship.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicCamera3D();
  /// A copy of `other` as KelBasicBody3D copies it, without a relationship, whatever `mode`.
  /// Linear in the names and description it copies; takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicCamera3D(const KelBasicCamera3D& other, CopyMode mode);
  /// Orphans a camera that was not orphaned; lets no exception out.
  /// Costs orphanObject when the camera was not orphaned.
  ~KelBasicCamera3D() override;

  /// The type title "Camera".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Releases the relationship before the camera is locked (KelDestroyObject runs it first):
  /// the relationship comes before the camera in the lock order. Nothing for a camera without a
  /// relationship or one whose relationship holds nothing.
  /// Constant time plus the relationship's cleanup. Locks: the camera's read lock, given back
  /// before the relationship's write lock is taken.
  /// @throws whatever the relationship's cleanup throws; the camera is left as it was then.
  void prepareOrphaning() override;
  /// Releases the relationship when it still holds an entity (under its write lock; the
  /// relationship lives on, unset), stops repairing and lets go of it, then orphans the camera
  /// as a body. Does nothing when it is orphaned already. A relationship released before
  /// (prepareOrphaning, or elsewhere) is not locked again.
  /// Constant time plus the relationship's cleanup and the body's orphaning.
  /// @throws whatever the relationship's cleanup throws; the camera is left as it was then.
  void orphanObject() override;

  /// The relationship, or an empty handle; takes no lock.
  /// Constant time; no lock.
  RelationshipHandle getRelationship() const { return relationship_; }
  /// Whether the camera holds a relationship. Stored.
  /// Constant time.
  bool hasRelationship() const { return !relationship_.isNull(); }

 private:
  // Only the relationship classes hand relationships to cameras and take them back.
  friend class KelBasicRelationship3D;

  /// Keeps `relationship` and makes the camera eager for good; nothing for an empty handle.
  /// @throws KelEAlreadyRegistered "The specified relation is already is use" when the camera
  ///   holds a relationship; the first stays.
  /// @throws KelEInvalidRelation when the camera or the relationship is orphaned or being
  ///   orphaned.
  void setRelationship(const RelationshipHandle& relationship);
  /// Empties the relationship handle without touching the relationship.
  void clearRelationship() { relationship_.detach(); }

  /// The repair hook, run after the bases' steps at each end of the camera's transaction.
  void onCameraTransaction();
  KelFunctor0 repairHook();

  RelationshipHandle relationship_;
};
