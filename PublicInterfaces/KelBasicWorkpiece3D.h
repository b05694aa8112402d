// A workpiece: a part that travels through a process, handled by the bodies (resources) that own
// it for a while. It is a body with a bounding box, a speed and the set of its current owners.
#pragma once

#include "KelBasicBody3D.h"
#include "KelObjectModel/KelSharedCollections.h"
#include "Mox/MoxMath.h"

/// A workpiece body. It keeps every body behaviour and adds a bounding box and a speed, both
/// only stored, and its owners: the bodies holding it now, referred to (not owned), each once,
/// ordered by the identity of the body object. None of its own operations posts an event. Made
/// by create(name), copied by clone(handle, mode) and orphaned by destroy(handle) (see
/// KelClassFrame.h).
///
/// The caller holds the workpiece's write lock around every operation that changes it and at
/// least its read lock around queries; the owners are not locked.
class KEL_EXPORT KelBasicWorkpiece3D : public KelBasicBody3D {
  KEL_DECLARE_ENTITY(KelBasicWorkpiece3D)

 public:
  /// The set of owners.
  using OwnerSet = KelSharedSet<KelBasicBody3D>;

  /// A free workpiece at the identity, as a new body, with a default bounding box, no owners
  /// and speed 0.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicWorkpiece3D();
  /// A copy of `other` as KelBasicBody3D copies it, with its speed; the copy has a default
  /// bounding box and no owners, whatever `mode`.
  /// Costs KelBasicBody3D's copy.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicWorkpiece3D(const KelBasicWorkpiece3D& other, CopyMode mode);
  /// Orphans a workpiece that was not orphaned; lets no exception out.
  /// Costs orphanObject when the workpiece was not orphaned.
  ~KelBasicWorkpiece3D() override;

  /// The type title "Workpiece".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Empties the owners, then orphans the workpiece as a body. Does nothing when it is orphaned
  /// already.
  /// Linear in the owners, plus the body's orphaning.
  void orphanObject() override;

  /// Adds `owner` to the owners unless it is one already; nothing for an empty handle.
  /// O(log owners).
  /// @throws KelEInvalidRelation "%1 cannot own itself" for the workpiece itself (it would keep
  ///   itself alive), and when the workpiece or the body is orphaned or being orphaned; nothing
  ///   changes.
  /// @throws std::bad_alloc when memory runs out; nothing changes.
  void addOwner(const KelSharedHandle<KelBasicBody3D>& owner);
  /// Removes `owner` from the owners; nothing when it is not one. O(log owners).
  void removeOwner(const KelSharedHandle<KelBasicBody3D>& owner);
  /// Empties the owners.
  /// Linear in the owners.
  void clearOwners() { owners_.clear(); }
  /// A copy of the owner set, ordered by body identity. O(owners).
  /// @throws std::bad_alloc when memory runs out.
  OwnerSet getOwners() const { return owners_; }
  /// Whether `owner` is one of the owners (by identity). O(log owners).
  bool hasOwner(const KelSharedHandle<KelBasicBody3D>& owner) const {
    return owners_.count(owner) != 0;
  }

  /// The stored bounding box, by reference.
  /// Constant time.
  MoxMathBox& getBBox() { return bbox_; }
  /// The stored bounding box, by reference.
  /// Constant time.
  const MoxMathBox& getBBox() const { return bbox_; }
  /// Stores a copy of `box` as the bounding box.
  /// Constant time; no lock.
  void setBBox(const MoxMathBox& box) { bbox_ = box; }

  /// The stored speed.
  /// Constant time.
  double getSpeed() const { return speed_; }
  /// Stores `speed`.
  /// Constant time; no lock.
  void setSpeed(double speed) { speed_ = speed; }

 private:
  MoxMathBox bbox_;
  OwnerSet owners_;
  double speed_ = 0.0;
};
