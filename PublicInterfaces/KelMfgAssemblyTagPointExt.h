// Assembly reference frames of a tag point: a first and a second frame that travel rigidly with
// the tag point, read back in world coordinates or relative to any 3D entity. The shuttle motion
// planner follows a segment relative to a frame moving between the two.
#pragma once

#include <iosfwd>

#include "KelBasicTagPoint3D.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicTagPoint3D holding two reference frames, each stored as a base
/// location (world frame) and as an offset from the tag point (X_TF = X_WT^-1 * X_WF). Binding
/// subscribes it to the tag point's BaseLocationChanged; whenever that bit reaches it, both base
/// locations are worked out again from the tag point's new base location and the unchanged
/// offsets, so the frames follow the tag point.
///
/// Binding also makes the tag point eager (its propagation flag set), so that with
/// WDM_OLD_PROPAGATE set a move of the tag point's parent still reaches it as BaseLocationChanged
/// and the frames follow in both modes; the flag stays set after the extension goes.
///
/// Made by create(tagPoint), copied with its flag and four transforms onto another tag point by
/// clone(extension, mode, tagPoint) (the copy subscribes to its new owner), orphaned by
/// destroy(extension) (see KelClassFrame.h). The tag point and a reference entity are taken
/// under read locks while read (the tag point under its write lock while subscribing); the
/// extension's own fields are not locked: the caller holds the extension where threads share it.
/// Every operation is constant time besides the base locations it reads (constant for eager
/// entities); binding and orphaning are linear in the tag point's subscribers, and dump in the
/// names it writes.
class KEL_EXPORT KelMfgAssemblyTagPointExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelMfgAssemblyTagPointExt, KelBasicTagPoint3D)

 public:
  /// A rigid transform, in metres and radians.
  using Xform = KelBasicXform3D<double>;

  /// No reference frame, all four transforms the identity; unbound. Prefer create(tagPoint).
  KelMfgAssemblyTagPointExt() = default;
  /// An unbound copy of `other`'s flag and four transforms, whatever the mode; the copy
  /// subscribes to its owner when it is bound.
  KelMfgAssemblyTagPointExt(const KelMfgAssemblyTagPointExt& other, CopyMode mode);

  /// Subscribes to the new owner's BaseLocationChanged (under its write lock), after removing the
  /// subscription from a tag point it was bound to before, and makes the new owner eager.
  /// Nothing is subscribed while the extension is unbound.
  /// @throws KelEInvalidCast when the owner is not a KelBasicTagPoint3D; nothing is subscribed,
  ///   and the tag point bound before has lost its subscription all the same.
  /// @throws std::bad_alloc when memory runs out.
  void bindMembers() override;
  /// Orphans the extension once (a second call does nothing): removes its subscription from the
  /// tag point, when there is one, then unbinds it.
  void orphanObject() override;

  /// Sets the two frames, given in world coordinates: they are stored as they are, and the
  /// offsets from the tag point's base location (under its read lock) are worked out. Sets the
  /// reference-frame flag.
  /// An unbound extension ignores the call, as it has no tag point to follow.
  /// @throws KelEInvalidCast when the owner is not a KelBasicTagPoint3D; nothing changes.
  void setReferenceFrame(const Xform& X_WF1, const Xform& X_WF2);
  /// Sets the two frames, given relative to `reference` (X_EF): their base locations are
  /// X_WE * X_EF, with X_WE read under the reference's read lock; an empty reference is the
  /// world. Then as setReferenceFrame(X_WF1, X_WF2).
  /// @throws as setReferenceFrame(const Xform&, const Xform&); nothing changes.
  void setReferenceFrame(const Xform& X_EF1, const Xform& X_EF2,
                         const KelSharedHandle<KelBasicEntity3D>& reference);
  /// The two frame base locations, in world coordinates; identities before any setting. Stored.
  void getReferenceFrame(Xform& X_WF1, Xform& X_WF2) const;
  /// The two frames relative to `reference`: X_WE^-1 * X_WF, with X_WE read under the
  /// reference's read lock; an empty reference is the world. Computed.
  void getReferenceFrame(Xform& X_EF1, Xform& X_EF2,
                         const KelSharedHandle<KelBasicEntity3D>& reference) const;
  /// Whether a reference frame was ever set; never cleared. Stored.
  bool hasReferenceFrame() const { return hasReferenceFrame_; }

  /// Writes a text dump to `out`: 61 dashes; the tag point's full name, " ( ", its class name
  /// and " ) "; "Tag Point Base Location: " and its base location; "has reference frame = " and
  /// 1 or 0; then for each frame "Reference frame base location: " with its base location and
  /// "Tag Point to Reference Frame Xform: " with its offset. Transforms at width 3. The tag
  /// point is read under its read lock; an unbound extension writes an empty name and class and
  /// the identity as the tag point's location.
  /// @throws KelEInvalidCast when the owner is not a KelBasicTagPoint3D; nothing is written.
  void dump(std::ostream& out) const;

 protected:
  /// Removes the subscription of an extension that was never orphaned; lets no exception out.
  ~KelMfgAssemblyTagPointExt() override;

 private:
  using TagPointHandle = KelSharedHandle<KelBasicTagPoint3D>;

  void onEvent(KelSharedConstPointer<KelBasicTagPoint3D> point, const KelEventSet& bits);
  KelSubscriberFunctor watcher();
  TagPointHandle tagPoint() const;
  void storeFrames(const Xform& X_WF1, const Xform& X_WF2, const Xform& X_WT);
  void stopWatching();

  bool hasReferenceFrame_ = false;
  Xform X_WF1_;  // first frame base location
  Xform X_TF1_;  // first frame offset from the tag point
  Xform X_WF2_;
  Xform X_TF2_;
  // The tag point subscribed to, not counted: it holds the extension while it is bound, and
  // orphans it before it goes.
  KelBasicTagPoint3D* watched_ = nullptr;
};
