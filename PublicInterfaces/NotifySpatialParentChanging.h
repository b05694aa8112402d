// Posted by a 3D entity when its spatial parent changes (gained over a former one, lost, or an
// alternate parent set): the parent, the relative location and the entity's state flags.
#pragma once

#include "KelWorldModelExport.h"
#include "NotifyRelativeXformChanging.h"

/// The spatial parent of a 3D entity with the relative location and state flags that go with
/// it: before the entity takes a new parent over a former one and before it loses its parent
/// (both carrying the former parent), and after setAlternateSpatialParent (afterChange set,
/// carrying the parent in force), with the entity's home. A spatial root that takes a parent
/// posts one without a reference entity: the undo takes it out of the spatial tree again.
/// Its operations are constant time and take no lock, except the constructor from a parent
/// (linear in its extensions, under its write lock) and apply, which costs the grab, detachment
/// or re-parenting it makes (O(depth) checks) plus the location request and its propagation.
class KEL_EXPORT NotifySpatialParentChanging : public NotifyRelativeXformChanging {
  KEL_DECLARE_NOTIFICATION(NotifySpatialParentChanging)

 public:
  /// No reference entity, the identity, both flags false and attachment child 0.
  NotifySpatialParentChanging() = default;
  /// As NotifyRelativeXformChanging(parent, relative), then the entity's transient state (any
  /// non-zero `transient` is true) and attachment child; locationOnly is false.
  NotifySpatialParentChanging(const KelSharedHandle<KelBasicEntity3D>& parent,
                              const KelBasicXform3D<double>& relative, unsigned char transient,
                              int attachment);
  /// Copies every field.
  NotifySpatialParentChanging(const NotifySpatialParentChanging&) = default;
  /// The same copy; the mode makes no difference.
  NotifySpatialParentChanging(const NotifySpatialParentChanging& other, CopyMode)
      : NotifySpatialParentChanging(other) {}
  /// Copies every field.
  NotifySpatialParentChanging& operator=(const NotifySpatialParentChanging&) = default;
  /// Orphans the notification (see the base).
  ~NotifySpatialParentChanging() override = default;

  /// Puts `target` back under the recorded parent (the reference entity) at the recorded
  /// relative location; with locationOnly set, only the location, as the base's apply does.
  /// - No recorded parent: the entity leaves its present parent (a body undoing its
  ///   attachment) and its home, takes the recorded transient state and attachment child, and
  ///   goes to the recorded world location.
  /// - Under the recorded parent already: only the location.
  /// - Held away from it while the recorded parent is its home (alternate spatial parent): it
  ///   leaves its present parent (a body undoing its attachment) and its home takes it back
  ///   where it stands; then the location.
  /// - Elsewhere: a recorded parent that is a body grabs it (KelBasicBody3D::grabEntity3D with
  ///   the recorded transient state) when its present parent is a body or there is none;
  ///   otherwise it leaves its present parent without going to its home and becomes the
  ///   recorded parent's spatial child, keeping that home and taking the recorded transient
  ///   state. Then the recorded attachment child and location, and the previous-location marker
  ///   of its data cache is reset.
  /// In every case the entity then gets back the recorded home (alternateParent; none when that
  /// one is orphaned or being orphaned) and the recorded transient state and attachment child.
  /// A recorded parent that is orphaned or being orphaned is forgotten (emptied) and nothing
  /// changes, then or later; an orphaned notification applies nothing. The parties are locked as
  /// the bodies' request forms lock them: the higher in the spatial tree first, then the other,
  /// then the entity.
  /// @throws the refusals of the grab, of the body's detachBody and of addSpatialChild
  ///   (KelEInvalidRelation, KelEAlreadyRegistered) when the entity cannot be placed there.
  void apply(KelSharedHandle<KelExtendibleObject> target) override;

  /// The entity's getTransientState().
  bool transientState = false;
  /// The entity's getAttachmentChild().
  int attachmentChild = 0;
  /// Never set by the library; a client sets it to have only the relative location restored.
  bool locationOnly = false;
  /// The entity's home (getAlternateSpatialParent()) when the notification was made; empty
  /// when it had none. Held by a counted reference until the notification is orphaned.
  KelSharedHandle<KelBasicEntity3D> alternateParent;

  /// Empties alternateParent, then orphans as the base does.
  void orphanObject() override;

 private:
  using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
  void leaveSpatialTree(const Entity3DHandle& entity) const;
  void restoreHome(const Entity3DHandle& entity);
  void returnHome(const Entity3DHandle& entity, const Entity3DHandle& current) const;
  bool rejoinRecordedParent(const Entity3DHandle& entity);
  void becomeRecordedChild(const Entity3DHandle& entity, const Entity3DHandle& current) const;
};
