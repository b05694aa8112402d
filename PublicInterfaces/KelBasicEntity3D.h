// Every entity with a place in 3D space: the spatial tree (one parent, ordered children, the
// chain of ancestors, an optional alternate parent that takes the entity over), the relative
// location (in the parent's frame) and the base location (in the world frame), kept consistent
// down the tree whenever anything moves, and the graphic state (visibility, colour, highlight).
// Subclasses store the relative location themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "KelBasicDataCache.h"
#include "KelBasicEntity.h"
#include "KelMath/KelBasicProfile3D.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelMath/KelMath3D.h"

class KelBasicGroup3D;
class NotifySpatialParentChanging;

/// The base of every entity with a place in 3D space. Subclasses store the relative location
/// (setRelativeLocation, getRelativeLocation); this class keeps the base location, the spatial
/// tree, the data caches and the graphic state. It keeps a copy of each relative location stored
/// through it, which propagation reads: a subclass that changes its relative location on its own
/// hands it on with updateRelativeLocation.
///
/// The caller holds the entity's write lock around every operation that changes it and at least
/// its read lock around queries. Operations that change another entity (a child, the parent)
/// take its write lock themselves, data caches are held under their lock while read or written,
/// and the ancestor queries follow the parent links without taking locks. A location change
/// reaches the spatial descendants when the entity's transaction ends (propagateBaseLocation).
///
/// The location of a reference entity is read as follows: the identity for an empty handle; for
/// the spatial parent of an entity whose location is kept current, the parent's base location
/// as last pushed down; for the spatial parent of any other, the parent's location worked out
/// along the parent links (below); for the alternate parent, its data cache while it is eager;
/// otherwise its getBaseLocation() under its read lock.
///
/// With WDM_OLD_PROPAGATE unset when the library is loaded, every entity is eager and holds a
/// current base location. With it set, an entity is eager only once it has had a spatial child
/// or an alternate parent (the propagation flag, which groups may clear) or while it is floating;
/// a lazy one is skipped by its parent's propagation and works its base location out when read.
/// An eager one is skipped too, and works its location out the same way, unless a visit can be
/// seen: it is floating, its propagation flag was asked for (setPropagateLocation, an alternate
/// parent), a hook or a subscriber was ever added to it, its data cache exists, or one of its
/// children is visited. A move then marks the skipped entities below it stale in constant time,
/// and a read works its location out from the nearest ancestor that is current, O(depth) the
/// first time after a move and constant time for the reads after it that meet a location
/// already worked out (an entity keeps what it worked out until the next move anywhere). Such a
/// read takes no lock of the ancestors: each entity with children publishes its locations under a
/// sequence count of its own, which readers copy without waiting. An entity skipped this way
/// posts no BaseLocationChanged or ParentLocationChanged of its own when an ancestor moves, and
/// its getBaseProfile() is as current as its last read. Turning an entity visited (floating,
/// propagation, a first hook, subscriber or data cache) brings it and the ancestors it makes
/// visited up to date and updates their counts of visited children without their locks: where
/// threads share a world, do it while no other thread moves those ancestors.
///
/// While the entity's world is in analytic mode, changes are announced by notifications derived
/// from AnalyticModeNotificationBase, posted and dispatched at once: an operation that announces
/// throws whatever a notification receiver throws. An operation that posts a bit may throw
/// std::bad_alloc inside an open KelTransaction scope (see KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicEntity3D : public KelBasicEntity {
  KEL_DECLARE_ABSTRACT_ENTITY(KelBasicEntity3D)

 public:
  /// The location type.
  using Xform = KelBasicXform3D<double>;
  /// The vector type of positions, axes and colours.
  using Vector = KelBasicVector3D<double>;
  /// A location with four motion vectors.
  using Profile = KelBasicProfile3D<double>;

  /// How the entity is shown; the library stores and passes the value on without reading it.
  enum VisibilityMode : int {
    /// Shown; the initial mode.
    Visible = 0,
    /// Not shown.
    Hidden = 1,
    /// Shown see-through.
    Transparent = 2
  };

  /// Event bits posted on the entity's own agent, after those of KelBasicEntity.
  enum Entity3DEvent {
    /// The chain of spatial ancestors changed: a spatial parent gained or lost (cancelled again
    /// when the parent is being orphaned), or a change carried down by propagateSpatialAncestors.
    SpatialAncestorsChanged = 9,
    /// A relative location was stored; cancelled by cancelSpatialState and after a parent
    /// change that keeps the base location.
    RelativeLocationChanged = 10,
    /// A base location was stored and announced, or flushBaseLocation was called; cancelled by
    /// cancelSpatialState.
    BaseLocationChanged = 11,
    /// Posted on each child that is not floating by its parent's propagateBaseLocation when the
    /// parent's relative location changed or its own parent moved.
    ParentLocationChanged = 12,
    /// Reserved for subclasses outside the library, which never posts it: while any of the
    /// three PropagationHeld bits is pending, the end of the transaction does not push base
    /// locations down.
    PropagationHeld1 = 13,
    /// See PropagationHeld1.
    PropagationHeld2 = 14,
    /// See PropagationHeld1.
    PropagationHeld3 = 15,
    /// setVisibilityMode without hand-on, or with hand-on while apply-visibility is non-zero.
    VisibilityChanged = 16,
    /// setVisibilityMode with hand-on while apply-visibility is 0: handed on to the logical
    /// children (processGraphicAttributeEvents).
    VisibilityChangedForChildren = 17,
    /// setColor or resetColor without hand-on.
    ColorChanged = 18,
    /// setColor or resetColor with hand-on; handed on only together with
    /// VisibilityChangedForChildren.
    ColorChangedForChildren = 19,
    /// setHighlight stored a highlight.
    HighlightSet = 20,
    /// restoreColor removed the highlight.
    HighlightCleared = 21,
  };
  static_assert(SpatialAncestorsChanged == KelBasicEntity::LastEntityEvent + 1,
                "KelBasicEntity3D's event bits start after the last of KelBasicEntity");
  /// The last bit of Entity3DEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr Entity3DEvent LastEntity3DEvent = HighlightCleared;
  static_assert(LastEntity3DEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// An entity at the identity without spatial relations: visible, colour and highlight
  /// (-1, -1, -1), opacity -1, every flag false or 0. Its data cache is made when first asked
  /// for, in both modes.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicEntity3D();
  /// A copy of `other` as KelBasicEntity copies it, with its base location (a lazy one's worked
  /// out first, as getBaseLocation() does), the parent location last pushed to it, the floating,
  /// device-driven and transient flags, the attachment child and the graphic state; no spatial
  /// relations, caches or propagation flag, and the mirrored relative location at the identity
  /// until it gets a spatial parent (then the subclass's relative location). Its data cache, made
  /// when first asked for, starts from the copied base location. Constant time, plus
  /// getBaseLocation()'s work and locks for a lazy `other`; otherwise reads `other` without locking
  /// it (the copier holds its read lock).
  /// @throws std::bad_alloc when memory runs out.
  KelBasicEntity3D(const KelBasicEntity3D& other, CopyMode mode);
  /// Cuts the spatial relations of an entity that was not orphaned (KelBasicEntity's
  /// destructor orphans the rest); lets no exception out.
  /// Costs orphanObject's spatial part when the entity was not orphaned: linear in the spatial
  /// subtree.
  ~KelBasicEntity3D() override;

  /// The type title "Entity".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Orphans the entity once: marks it as being orphaned, removes its built-in steps, announces
  /// its current visibility and colour a last time (analytic mode, world not being orphaned),
  /// leaves its spatial parent, detaches its spatial children (destroySpatialChildren), drops
  /// its alternate parent and caches, then orphans it as KelBasicEntity does.
  /// Linear in the logical and spatial subtrees; takes the write lock of the parent and of each
  /// entity it detaches or orphans.
  /// @throws whatever a notification receiver, a take-over or a descendant's orphaning throws.
  void orphanObject() override;

 protected:
  // Own virtual operations, in slot order.
  /// Stores `location` as the relative location (in the spatial parent's frame), or stores a
  /// changed value and writes it to `location` (RequestModified), or refuses (RequestRejected,
  /// nothing stored). The location operations call it under the entity's write lock and then
  /// store the base location; an answer outside the three raises KelEAssertion in the caller.
  /// Its cost is the subclass's.
  [[nodiscard]] virtual RequestStatus setRelativeLocation(Xform& location) = 0;

 public:
  /// The relative location the subclass stores.
  /// Constant time in the library's classes; no lock.
  virtual Xform getRelativeLocation() const = 0;
  /// Pushes the base location down one level; the built-in step runs it when a location bit
  /// (10 to 12) and no PropagationHeld bit is pending. Does nothing without children, for a lazy
  /// entity, when already running on this entity, or in the lazy mode without a child it visits.
  /// Each child still listed (in the lazy mode only those it visits, see the class comment),
  /// under its write lock: with BaseLocationChanged
  /// pending here it takes the new parent location (a floating one then moves back to its world
  /// location, its relative location recomputed); with bit 10 or 12 pending here a non-floating
  /// one gets ParentLocationChanged. Its device-driven flag is kept. A touched child ends its
  /// transaction at once, so the change runs down depth first, one nested call per level.
  /// Linear in the spatial subtree that follows.
  /// @throws whatever a child's hook or subscriber throws; the later children are not visited.
  virtual void propagateBaseLocation();
  /// Carries the ancestor change down one level; the built-in step runs it when
  /// SpatialAncestorsChanged is pending. Each child still listed, under its write lock, takes
  /// its depth from this entity, posts SpatialAncestorsChanged and ends its transaction at once
  /// (depth first). Does nothing without children or when already running on this entity.
  /// Linear in the spatial subtree.
  /// @throws whatever a child's hook or subscriber throws; the later children are not visited.
  virtual void propagateSpatialAncestors();

 protected:
  /// Appends `child` to the spatial children; nothing for an empty handle or a child of this
  /// entity already. Every check comes first (checkNewSpatialChild). Under its write lock the
  /// child keeps its relative location and takes this entity's base location as its parent's,
  /// posting BaseLocationChanged and SpatialAncestorsChanged; its data cache is named after it
  /// and starts a new run. The first child makes this entity eager; in the lazy mode this entity
  /// publishes its locations to the readers below it from now on (a block made now), and a
  /// child that is visited makes this entity and its ancestors visited in turn. O(depth), plus a
  /// walk of the child's subtree if it has children.
  /// @throws KelEInvalidRelation when `child` is this entity or one of its ancestors, when
  ///   either is orphaned or being orphaned, or when the tree would get deeper than MaxTreeDepth.
  ///   Messages: "%1 cannot be a spatial child of itself or of its descendant %2", "%1 is orphaned
  ///   and takes no new relation", "%1 cannot be placed under %2: the tree would be deeper than
  ///   1024 levels".
  /// @throws KelEAlreadyRegistered when `child` has another spatial parent.
  ///   Message: "%1 has already been assigned a spatial parent".
  virtual void addSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  /// The hand-on of graphic changes, run by the built-in graphic step. Only while
  /// VisibilityChangedForChildren is pending: each logical child that is a 3D entity, under its
  /// write lock, takes this entity's visibility mode with hand-on, and its colour, highlight
  /// removal or highlight when ColorChangedForChildren, HighlightCleared or HighlightSet is
  /// pending too. Each child hands on further when its own transaction ends.
  /// Linear in the logical children, plus their own hand-on when their transactions end.
  /// @throws whatever a notification receiver throws.
  virtual void processGraphicAttributeEvents() const;

 public:
  // Locations. A reference entity may be empty (the world).
  /// The base location, in the world frame. Without the switch, for a root and for an entity its
  /// parent's propagation visits: the stored location, in constant time. Otherwise (see the class
  /// comment) first worked out from the nearest current ancestor, under the entity's own lock and
  /// no other, O(depth) after a move (constant once an ancestor's location was worked out since),
  /// and stored without announcement; an eager entity keeps the location from before the run as a
  /// visit would, a lazy one keeps it out of its history and data cache. The reference is to the
  /// stored location: hold at least the entity's read lock while using it.
  const Xform& getBaseLocation() const;
  /// A copy of the base location for a reader that holds no lock of the entity, only a handle:
  /// while another thread moves the entity (or its ancestors), the copy is the location before
  /// or after a store, never part of each. Every store is counted and a copy that overlapped one
  /// is made again, so readers write nothing shared and do not slow each other or the writer.
  /// In the lazy mode (WDM_OLD_PROPAGATE set) it is getBaseLocation() under the entity's lock.
  /// Constant time, plus the retries while stores overlap it; takes no lock (lazy mode: the
  /// entity's, as getBaseLocation()).
  Xform readBaseLocation() const;
  /// The base location seen from `reference`: the inverse of its reference location (see the
  /// class comment) times the base location; the base location itself for an empty handle.
  /// Costs getBaseLocation() and the reference's location (constant for entities kept current);
  /// takes no lock of the spatial parent, and the read lock of another reference.
  Xform getBaseLocation(const KelSharedHandle<KelBasicEntity3D>& reference) const;
  /// The reference location of the spatial parent (see the class comment); the identity
  /// without one.
  /// Constant time while this entity is kept current; otherwise the parent's location is worked
  /// out along the parent links as getBaseLocation() does, taking no lock.
  Xform getSpatialParentBaseLocation() const;
  /// The stored base location as a profile (vectors zero), with no lazy work. The profile is
  /// kept from the first call on, its transform following every store; the reference stays
  /// valid while the entity lives.
  /// Constant time; the first call makes the profile under the entity's lock (one allocation).
  /// @throws std::bad_alloc when the first call cannot make it.
  const Profile& getBaseProfile() const;
  /// Moves the entity to `base` (world frame): the subclass stores the relative location that
  /// follows from the spatial parent's reference location, then both are stored here, posting
  /// RelativeLocationChanged and BaseLocationChanged (a NotifyRelativeXformChanging announced
  /// first, with a spatial parent) and clearing the device-driven flag. On RequestModified
  /// `base` is overwritten with the location applied. The descendants follow when the
  /// transaction ends.
  /// Costs the subclass's setRelativeLocation plus constant time; the descendants follow when the
  /// transaction ends, linear in the spatial subtree. Locks: none on this entity (the caller holds
  /// it where threads share the world); the reference location is read from the parent or
  /// reference as getSpatialParentBaseLocation() reads it; in analytic mode the
  /// observers forward the notification under the world's notification list's write lock.
  /// @return the subclass's answer; RequestRejected, nothing stored or posted, when `base` is not
  ///   finite or the subclass refuses.
  /// @throws KelEAssertion ("Software", "Invalid request status") when the subclass answers
  ///   with another value; nothing is stored here.
  [[nodiscard]] RequestStatus setBaseLocation(Xform& base);
  /// Like setBaseLocation(Xform&), for a caller that does not need the stored value back.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus setBaseLocation(const Xform& base);
  /// Moves the entity to `location` given in `reference`'s frame (the world's for an empty
  /// handle): setBaseLocation(Xform&) of the reference location times `location`. On
  /// RequestModified `location` is overwritten with the location applied, in that frame.
  /// Cost and locks as setBaseLocation(Xform&).
  /// @return, @throws as setBaseLocation(Xform&); RequestRejected for a location not finite.
  [[nodiscard]] RequestStatus setBaseLocation(Xform& location,
                                              const KelSharedHandle<KelBasicEntity3D>& reference);
  /// Like setBaseLocation(Xform&, reference), for a caller that does not need the stored value
  /// back.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus setBaseLocation(const Xform& location,
                                              const KelSharedHandle<KelBasicEntity3D>& reference);
  /// Moves the entity by `delta` expressed in `reference`'s axes (the world's for an empty
  /// handle): with R the reference location, the base location B becomes R * delta * R^-1 * B,
  /// through setBaseLocation(Xform&).
  /// Cost and locks as setBaseLocation(Xform&).
  /// @return, @throws as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus moveBase(const Xform& delta,
                                       const KelSharedHandle<KelBasicEntity3D>& reference = {});
  /// As moveBase(const Xform&, reference), by the translation `delta`.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus translateBase(
      const Vector& delta, const KelSharedHandle<KelBasicEntity3D>& reference = {});
  /// As moveBase(const Xform&, reference), by the rotation of `angle` radians about `axis` (in
  /// the reference's axes, through its origin); a zero axis is no rotation.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus rotateBase(const Vector& axis, double angle,
                                         const KelSharedHandle<KelBasicEntity3D>& reference = {});
  /// As moveBase(const Xform&, reference), by the rotation of `angle` radians about a
  /// coordinate axis of the reference.
  /// Cost and locks as setBaseLocation(Xform&).
  /// @throws KelEInvalidArgument for an axis other than XAxis, YAxis and ZAxis; nothing changes.
  [[nodiscard]] RequestStatus rotateBase(KelMath3D::AxisType axis, double angle,
                                         const KelSharedHandle<KelBasicEntity3D>& reference = {});
  /// Moves the entity by `delta` in `frame`: the base location B becomes B * delta (LocalFrame)
  /// or delta * B (WorldFrame), through setBaseLocation(Xform&).
  /// Cost and locks as setBaseLocation(Xform&).
  /// @return, other @throws as setBaseLocation(Xform&).
  /// @throws KelEInvalidArgument for a frame other than these two; nothing changes.
  [[nodiscard]] RequestStatus moveBase(const Xform& delta, KelMath3D::ReferenceFrame frame);
  /// As moveBase(const Xform&, ReferenceFrame), by the translation `delta`.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus translateBase(const Vector& delta, KelMath3D::ReferenceFrame frame);
  /// As moveBase(const Xform&, ReferenceFrame), by the rotation of `angle` radians about `axis`;
  /// a zero axis is no rotation.
  /// Cost and locks as setBaseLocation(Xform&).
  [[nodiscard]] RequestStatus rotateBase(const Vector& axis, double angle,
                                         KelMath3D::ReferenceFrame frame);
  /// As moveBase(const Xform&, ReferenceFrame), by the rotation of `angle` radians about a
  /// coordinate axis.
  /// Cost and locks as setBaseLocation(Xform&).
  /// @throws KelEInvalidArgument for an invalid axis or frame; nothing changes.
  [[nodiscard]] RequestStatus rotateBase(KelMath3D::AxisType axis, double angle,
                                         KelMath3D::ReferenceFrame frame);
  /// Posts BaseLocationChanged and ends the entity's transaction now, so the descendants follow.
  /// Linear in the spatial subtree that follows; each child under its write lock.
  /// @throws whatever a hook or subscriber throws, here or below.
  void flushBaseLocation();
  /// Cancels RelativeLocationChanged when `relative` is true and BaseLocationChanged when
  /// `base` is true; the descendants then do not follow those changes.
  /// Constant time.
  void cancelSpatialState(bool relative, bool base);
  /// Sets `relative` and `base` to whether RelativeLocationChanged and BaseLocationChanged are
  /// pending.
  /// Constant time.
  void testSpatialState(bool& relative, bool& base) const;
  /// Ends the entity's transaction now (notifySubscribers).
  /// Linear in the subtrees that follow; each child under its write lock.
  /// @throws whatever a hook or subscriber throws, here or below.
  void flushSpatialState() { notifySubscribers(); }
  /// Whether the entity is eager (see the class comment): the switch is off, the propagation
  /// flag is set or the entity is floating. Computed from the flags; constant time.
  bool propagateLocationEnabled() const;

  // Spatial tree.
  /// The spatial parent, or an empty handle. Stored; the handle holds no lock.
  /// Constant time.
  KelSharedHandle<KelBasicEntity3D> getSpatialParent() const { return spatialParent_; }
  /// Whether the entity has a spatial parent. Stored.
  /// Constant time.
  bool hasSpatialParent() const { return !spatialParent_.isNull(); }
  /// The alternate spatial parent, or an empty handle. Stored; the handle holds no lock.
  /// Constant time.
  KelSharedHandle<KelBasicEntity3D> getAlternateSpatialParent() const {
    const RareState* rare = rareState();
    return rare != nullptr ? rare->alternateParent : KelSharedHandle<KelBasicEntity3D>();
  }
  /// Whether the entity has an alternate spatial parent. Stored.
  /// Constant time.
  bool hasAlternateSpatialParent() const {
    const RareState* rare = rareState();
    return rare != nullptr && !rare->alternateParent.isNull();
  }
  /// Sets the entity that takes this one over when it loses its spatial parent (a removal, or
  /// the parent's orphaning while the world stays); an empty handle clears it and resets the
  /// transient state and the attachment child. Makes the entity eager (its location caught up
  /// first) and takes the alternate's data cache, made if needed, without locking `alternate`.
  /// A take-over that would close a loop or exceed MaxTreeDepth does not happen. Announces a
  /// NotifySpatialParentChanging (after the change) when there is a spatial parent.
  /// O(depth) for the loop check; takes the alternate's data cache under its write lock.
  /// @throws KelEInvalidRelation when `alternate` is not empty and either entity is orphaned or
  ///   being orphaned ("%1 is orphaned and takes no new relation"); nothing changes.
  /// @throws std::bad_alloc when memory runs out; nothing changes.
  void setAlternateSpatialParent(const KelSharedHandle<KelBasicEntity3D>& alternate);
  /// Replaces the content of `out` with the spatial children, in the order added. Linear in the
  /// children; takes no lock on them.
  /// @throws std::bad_alloc when memory runs out.
  void getSpatialChildren(KelSharedList<KelBasicEntity3D>& out) const;
  /// See getSpatialChildren(KelSharedList<KelBasicEntity3D>&) const.
  void getSpatialChildren(KelSharedVector<KelBasicEntity3D>& out) const;
  /// Replaces the content of `out` with the spatial children whose class derives from `info`,
  /// in order. Linear in the children.
  /// @throws std::bad_alloc when memory runs out.
  void getSpatialChildren(const KelClassInfo& info, KelSharedList<KelBasicEntity3D>& out) const;
  /// See getSpatialChildren(const KelClassInfo&, KelSharedList<KelBasicEntity3D>&) const.
  void getSpatialChildren(const KelClassInfo& info, KelSharedVector<KelBasicEntity3D>& out) const;
  /// The number of spatial children. Stored; constant time.
  std::size_t getSpatialChildrenCount() const {
    return spatialChildren_.size() - (releasedChildren_ ? releasedChildren_->size() : 0);
  }
  /// The number of spatial children whose class derives from `info`; linear in the children.
  std::size_t getSpatialChildrenCount(const KelClassInfo& info) const;
  /// Whether `child` is a spatial child (by identity); false for an empty handle. Linear in the
  /// children.
  bool hasSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child) const;
  /// Replaces the content of `out` with the spatial ancestors, root first, parent last. Walks
  /// the parent links: O(depth), no lock taken on the ancestors.
  /// @throws std::bad_alloc when memory runs out.
  void getSpatialAncestors(KelSharedList<KelBasicEntity3D>& out) const;
  /// See getSpatialAncestors(KelSharedList<KelBasicEntity3D>&) const.
  void getSpatialAncestors(KelSharedVector<KelBasicEntity3D>& out) const;
  /// The number of spatial ancestors, counted by walking the parent links: O(depth), no lock
  /// taken on the ancestors.
  std::size_t getSpatialAncestorsCount() const;
  /// The spatial ancestor nearest the root whose class derives from `info`, or an empty handle.
  /// Walks all the parent links: O(depth), no lock taken on the ancestors.
  KelSharedHandle<KelBasicEntity3D> getSpatialAncestor(const KelClassInfo& info) const;
  /// Whether `ancestor` is a spatial ancestor (by identity); false for an empty handle and for
  /// this entity. Walks the parent links: O(depth), no lock taken on the ancestors.
  bool hasSpatialAncestor(const KelSharedHandle<KelBasicEntity3D>& ancestor) const;
  /// Appends (without emptying `out`) every spatial descendant: the children, then the
  /// descendants of the first child in the same order, then those of the second, ... Walks the
  /// subtree iteratively, so any depth fits, holding each visited entity's lock while its
  /// children are copied; linear in the subtree.
  /// @throws std::bad_alloc when memory runs out.
  void getSpatialDescendants(KelSharedList<KelBasicEntity3D>& out) const;
  /// See getSpatialDescendants(KelSharedList<KelBasicEntity3D>&) const.
  void getSpatialDescendants(KelSharedVector<KelBasicEntity3D>& out) const;
  /// The number of spatial descendants, counted by the walk of getSpatialDescendants: linear in
  /// the subtree.
  /// @throws std::bad_alloc when memory runs out.
  std::size_t getSpatialDescendantsCount() const;
  /// The first spatial descendant, in the order of getSpatialDescendants, whose class derives
  /// from `info`, or an empty handle; the walk stops there.
  /// Linear in the part of the subtree walked; locks as getSpatialDescendants.
  /// @throws std::bad_alloc when memory runs out.
  KelSharedHandle<KelBasicEntity3D> getSpatialDescendant(const KelClassInfo& info) const;
  /// Whether `descendant` lies in this entity's spatial subtree; false for an empty handle and
  /// for this entity. Walks up `descendant`'s parent links: O(its depth), no lock taken.
  bool hasSpatialDescendant(const KelSharedHandle<KelBasicEntity3D>& descendant) const;

  // Data caches.
  /// The entity's own data cache: the same entity on every call, made on the first, so entities
  /// nobody asks about carry no cache. A cache made by this call holds what it would hold had
  /// it existed since the entity was made: the locations last stored (identities before the
  /// first), the locations, colour and visibility from before their runs, and the markers.
  /// Named after the entity once it has had a spatial parent, "Cache" before. Empty once the
  /// entity is orphaned. The caller holds this entity's lock; a read lock will do: the call that
  /// makes the cache takes the write lock for it.
  /// Constant time once the cache exists.
  /// @throws std::bad_alloc when memory runs out while the cache is made.
  KelSharedHandle<KelBasicDataCache> getBaseLocationCache() const;
  /// The spatial parent's data cache: in the lazy mode only, while there is a spatial parent
  /// (the parent's getBaseLocationCache(), made on the first call); empty otherwise.
  /// Constant time once made; making it takes the parent's lock, and makes the parent visited by
  /// propagation from then on, so that its cache stays current.
  /// @throws std::bad_alloc when memory runs out while the cache is made.
  KelSharedHandle<KelBasicDataCache> getSpatialParentCache() const;
  /// The alternate spatial parent's data cache while one is set; empty otherwise. Stored.
  /// Constant time.
  KelSharedHandle<KelBasicDataCache> getAlternateSpatialParentCache() const {
    const RareState* rare = rareState();
    return rare != nullptr ? rare->alternateCache : KelSharedHandle<KelBasicDataCache>();
  }

  // Graphic state.
  /// Stores `mode`, as given, and posts VisibilityChangedForChildren when `handOn` is true and
  /// apply-visibility is 0, else VisibilityChanged. The former mode is kept as the previous one
  /// of the run. Announces a NotifyVisChanging with the former mode before the change and one
  /// with the new mode after it.
  /// Constant time; the logical children follow when the transaction ends. In analytic mode the
  /// observers forward the notifications under the world's notification list's write lock.
  /// @throws std::bad_alloc when memory runs out (only at the entity's first graphic or state
  ///   change), before anything is announced or changed.
  void setVisibilityMode(VisibilityMode mode, bool handOn);
  /// The visibility mode; Visible until set. Stored.
  /// Constant time.
  VisibilityMode getVisibilityMode() const {
    return VisibilityMode(rareOrDefaults().visibilityMode);
  }
  /// Sets the colour with `colorFlag` and the opacity with `opacityFlag` (flags 0, 1 or 2); a
  /// flag of 2 leaves its part unchanged, both 2 do nothing at all. Negative values are raised
  /// to zero. The former values are kept as the previous colour of the run and announced in a
  /// NotifyColTranspChanging; posts ColorChangedForChildren when `handOn` is true, else
  /// ColorChanged.
  /// Constant time; locks and std::bad_alloc as setVisibilityMode.
  void setColor(const Vector& color, int opacity, int colorFlag, int opacityFlag, bool handOn);
  /// The colour; (-1, -1, -1) until set. Stored.
  /// Constant time.
  Vector getColor() const { return rareOrDefaults().color; }
  /// The opacity; -1 until set. Stored.
  /// Constant time.
  int getOpacityValue() const { return rareOrDefaults().opacity; }
  /// The colour flag; 0 until set. Stored.
  /// Constant time.
  int getIsColor() const { return rareOrDefaults().isColor; }
  /// The opacity flag; 0 until set. Stored.
  /// Constant time.
  int getIsOpacity() const { return rareOrDefaults().isOpacity; }
  /// Back to no colour: (-1, -1, -1), opacity -1, both flags 0, kept and announced as setColor
  /// does, posting ColorChangedForChildren when `handOn` is true, else ColorChanged. Nothing
  /// when both flags are 0 already.
  /// Constant time; locks and std::bad_alloc as setVisibilityMode.
  void resetColor(bool handOn);
  /// Highlights the entity in `color` when `flag` is 1 and no component of `color` truncates to
  /// -1: stores it with flag 1 and posts HighlightSet; otherwise changes nothing. A
  /// NotifyHighlightChanging with the current highlight is announced in every case.
  /// Constant time; locks and std::bad_alloc (only when it stores) as setVisibilityMode.
  void setHighlight(const Vector& color, int flag);
  /// The highlight colour; (-1, -1, -1) without a highlight. Stored.
  /// Constant time.
  Vector getHighlight() const { return rareOrDefaults().highlight; }
  /// The highlight flag: 1 while highlighted, else 0. Stored.
  /// Constant time.
  int getIsHighlight() const { return rareOrDefaults().isHighlight; }
  /// Removes the highlight: colour (-1, -1, -1), flag 0, posts HighlightCleared; nothing without
  /// a highlight. In analytic mode it first announces a NotifyHighlightChanging with the
  /// highlight it removes, as setHighlight does; it keeps no previous value.
  /// Constant time.
  void restoreColor();
  /// Stores apply-visibility: while it is non-zero, setVisibilityMode never hands a change on.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out (only the first time the entity stores a
  ///   graphic or state value other than the initial one); nothing changes.
  void setApplyVisibility(int apply);
  /// Apply-visibility; 0 until set. Stored.
  /// Constant time.
  int getApplyVisibility() const { return rareOrDefaults().applyVisibility; }

  // State flags: stored and read, never announced.
  /// Stores the transient state, carried in spatial-parent notifications; cleared with the
  /// alternate parent.
  /// Constant time.
  /// @throws std::bad_alloc as setApplyVisibility.
  void setTransientState(bool transient);
  /// The transient state; false until set. Stored.
  /// Constant time.
  bool getTransientState() const { return rareOrDefaults().transientState; }
  /// Stores the attachment child, carried in spatial-parent notifications; reset to 0 with the
  /// alternate parent.
  /// Constant time.
  /// @throws std::bad_alloc as setApplyVisibility.
  void setAttachmentChild(int attachmentChild);
  /// The attachment child; 0 until set. Stored.
  /// Constant time.
  int getAttachmentChild() const { return rareOrDefaults().attachmentChild; }
  /// Stores the floating flag: a floating child keeps its world location when its parent
  /// moves. A floating entity is eager; in the lazy mode, turning floating on first brings the
  /// location up to date.
  /// Constant time, plus O(depth) in the lazy mode when the location is brought up to date and
  /// the ancestors it makes visited are counted (see the class comment).
  void setFloating(bool floating);
  /// The floating flag; false until set. Stored.
  /// Constant time.
  bool isFloating() const { return floating_; }
  /// Sets the device-driven flag; the next announced base location clears it, except one that
  /// the parent's propagation pushes down.
  /// Constant time.
  void setDeviceDriven() { deviceDriven_ = true; }
  /// The device-driven flag. Stored.
  /// Constant time.
  bool isDeviceDriven() const { return deviceDriven_; }

  /// Internal, for groups and shuttles: calls `visit(const KelBasicGroup3D*)` for each group
  /// that has this entity as a member, in no particular order. A group links itself here when
  /// the entity joins it and unlinks itself when the entity leaves it or the group is orphaned
  /// or destroyed, so the list says what the groups' member sets say; a listed group is not yet
  /// freed while `visit` runs. The list has a lock of its own, held while `visit` runs: `visit`
  /// takes no lock and changes no membership. No lock of the entity is needed. Linear in the
  /// groups, nothing for an entity in none.
  /// @throws whatever `visit` throws; the list's lock is given back.
  template <class Visit>
  void visitMemberGroups(Visit visit) const {
    MemberGroups* const block = groups_.load(std::memory_order_acquire);
    if (block == nullptr) return;
    const std::lock_guard<std::mutex> locked(block->lock);
    for (const KelBasicGroup3D* group : block->groups) visit(group);
  }
  /// Internal: a copy of the groups visitMemberGroups visits. Linear in them.
  /// @throws std::bad_alloc when memory runs out.
  std::vector<const KelBasicGroup3D*> getMemberGroups() const;

 protected:
  // Undoing a change of spatial parent leaves the present parent and joins the recorded one with
  // the spatial tree's own operations (removeSpatialParent, addSpatialChild).
  friend class NotifySpatialParentChanging;

  /// Puts this entity under `parent` as `parent`'s addSpatialChild does, without calling that
  /// virtual operation, and with the same checks first (made by `parent`); nothing for an empty
  /// handle or the current parent. Takes the parent's write lock.
  /// Costs as addSpatialChild: O(depth), plus a walk of this entity's subtree when it has children.
  /// @throws KelEInvalidRelation, KelEAlreadyRegistered as addSpatialChild.
  void addSpatialParent(const KelSharedHandle<KelBasicEntity3D>& parent);
  /// Detaches `child` under its write lock, announcing a NotifySpatialParentChanging. Its
  /// alternate parent takes it over where it can (keeping its world location, now relative to
  /// the alternate parent); otherwise its world location becomes its relative location. It posts
  /// SpatialAncestorsChanged and BaseLocationChanged (RelativeLocationChanged is cancelled), and
  /// its alternate parent is cleared.
  /// O(spatial children), plus O(depth) for an alternate parent's take-over.
  /// @throws KelENotFound when `child` is empty or not a spatial child; nothing changes.
  ///   Message: "%1 is not a spatial child of %2".
  void removeSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  /// Detaches every spatial child, in order, as removeSpatialChild does; works on a snapshot and
  /// skips a child that left meanwhile.
  /// Linear in the spatial children, plus their take-overs; each child under its write lock.
  void removeSpatialChildren();
  /// Detaches every spatial child whose class derives from `info`, as removeSpatialChildren()
  /// does.
  /// Linear in the spatial children, plus their take-overs; each child under its write lock.
  void removeSpatialChildren(const KelClassInfo& info);
  /// Detaches this entity from its spatial parent, under the parent's write lock, as the
  /// parent's removeSpatialChild does; nothing without a parent or when the parent does not
  /// list this entity.
  /// O(the parent's spatial children), plus O(depth) for a take-over.
  void removeSpatialParent();
  /// Replaces `oldChild` by `newChild`: removeSpatialChild of the old one, then the virtual
  /// addSpatialChild of the new one (nothing for an empty handle). Every check of the new child
  /// comes first; the same child twice changes nothing.
  /// Costs removeSpatialChild plus addSpatialChild, with their locks.
  /// @throws KelENotFound when `oldChild` is empty or not a spatial child; nothing changes.
  /// @throws KelEInvalidRelation, KelEAlreadyRegistered as addSpatialChild, for `newChild`;
  ///   nothing changes.
  void replaceSpatialChild(const KelSharedHandle<KelBasicEntity3D>& oldChild,
                           const KelSharedHandle<KelBasicEntity3D>& newChild);
  /// Detaches every spatial child as this entity's orphaning does: as removeSpatialChild, except
  /// that SpatialAncestorsChanged is cancelled again and a child not taken over keeps its stored
  /// locations. The children are not orphaned.
  /// Linear in the spatial children, plus their take-overs; each child under its write lock.
  void destroySpatialChildren();

  /// Stores `relative` as the mirrored relative location and the base location that follows
  /// from the spatial parent's reference location, posting RelativeLocationChanged and
  /// BaseLocationChanged (a NotifyRelativeXformChanging announced first, with a spatial parent).
  /// For subclasses that change their stored relative location themselves; `relative` is taken
  /// as it is (requestRelativeLocation checks it first).
  /// Costs getSpatialParentBaseLocation() (constant time while this entity is kept current).
  void updateRelativeLocation(const Xform& relative);
  /// Asks the subclass to store `location` (setRelativeLocation) and, unless it refuses, stores
  /// it as updateRelativeLocation does. A location that is not finite is refused without asking.
  /// Costs the subclass's setRelativeLocation plus updateRelativeLocation, with its locks.
  /// @return the subclass's answer, or RequestRejected.
  /// @throws KelEAssertion ("Software", "Invalid request status", naming `sourceFile` and
  ///   `line`) for an answer outside the three; nothing is stored here.
  [[nodiscard]] RequestStatus requestRelativeLocation(Xform& location, const char* sourceFile,
                                                      int line);
  /// Takes `parentBase` as the spatial parent's base location and stores the base location that
  /// follows with the relative location as last stored here (by setBaseLocation,
  /// requestRelativeLocation or updateRelativeLocation; a copy not yet placed asks
  /// getRelativeLocation()), posting BaseLocationChanged and clearing the device-driven flag.
  /// Constant time; no lock.
  void updateParentLocation(const Xform& parentBase);
  /// Does nothing: a place for subclasses that keep a relative profile.
  /// Constant time; no lock.
  void updateRelativeProfile(const Profile&) {}
  /// The re-entry guard of the base-location propagation, for subclasses that propagate on
  /// their own (groups, shuttles): set while a propagation of this entity runs.
  /// Constant time; no lock.
  bool& propagatingGuard() { return propagatingBase_; }

  /// The relative location of a subclass that stores its own (frames, tag points, paths). Each
  /// store posts the subclass's own location event on the entity.
  class StoredRelativeLocation {
   public:
    /// The identity, posting `changedEvent` on each store.
    explicit StoredRelativeLocation(unsigned changedEvent) : changedEvent_(changedEvent) {}
    /// The stored location; the identity until stored.
    const Xform& get() const { return location_; }
    /// A new profile of the stored location, its vectors zero.
    Profile profile() const { return Profile(location_); }
    /// Stores `location` and posts the event on `owner`.
    void store(KelBasicEntity3D& owner, const Xform& location) {
      location_ = location;
      owner.postEvent(changedEvent_);
    }
    /// Stores the profile's transform, zeroes the caller's vectors and posts the event.
    void storeProfile(KelBasicEntity3D& owner, Profile& profile) {
      profile.zeroVectors();
      store(owner, profile.getXform());
    }

   private:
    Xform location_;
    unsigned changedEvent_;
  };
  /// Sets or clears the propagation flag (groups do): in the lazy mode it decides, with the
  /// floating flag, whether the entity is eager; turning it on first brings the location up to
  /// date. Without the switch every entity stays eager.
  /// Constant time, plus O(depth) in the lazy mode when the location is brought up to date and
  /// the ancestors it makes visited are counted (see the class comment); locks as
  /// getBaseLocation.
  void setPropagateLocation(bool enabled);

  /// Orphans what this class owns: marks the entity as being orphaned, removes its built-in
  /// steps, announces its last look (analytic mode, world not being orphaned), leaves its
  /// spatial parent, detaches its children (destroySpatialChildren) and drops the alternate
  /// parent and the caches. Run by orphanObject and by the destructor.
  /// Linear in the spatial children, plus their take-overs; takes the parent's and each child's
  /// write lock.
  void orphanMembers();

  /// Checks that `child` (not empty) can be added as a spatial child, along the parent links.
  /// The caller holds this entity's lock. O(depth), plus a walk of the child's subtree when it
  /// has children.
  /// @throws KelEInvalidRelation when it is this entity or one of its ancestors, when either is
  ///   orphaned or being orphaned, or when the tree would get deeper than MaxTreeDepth.
  ///   Messages: "%1 cannot be a spatial child of itself or of its descendant %2", "%1 is orphaned
  ///   and takes no new relation", "%1 cannot be placed under %2: the tree would be deeper than
  ///   1024 levels".
  /// @throws KelEAlreadyRegistered when it has another spatial parent.
  ///   Message: "%1 has already been assigned a spatial parent".
  void checkNewSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child) const;

 private:
  [[nodiscard]] static RequestStatus checkedStatus(RequestStatus status, const char* sourceFile,
                                                   int line);
  static Xform calcBaseLocation(const Xform& parentBase, const Xform& relative);
  static Xform calcRelativeLocation(const Xform& parentBase, const Xform& base);

  void runOwnHooks() override;
  void onSpatialTransaction();
  void onGraphicTransaction();
  Xform getEntityLocation(const KelSharedHandle<KelBasicEntity3D>& reference) const;
  void storeBaseLocation(const Xform& X_WE);
  void setCachedBaseLocation(const Xform& X_WE, bool announce);
  void setCachedRelativeLocation(const Xform& X_PE);
  void makeOwnCache();
  // Stores the relative and/or base location given (either may be null) and hands the data
  // cache the pair once it is made, or keeps the pair from before the run inline until then;
  // `newRun` first forgets the pair kept from before the run, so that the next one is kept.
  void storeLocations(const Xform* relative, const Xform* base, bool newRun = false);
  void setSpatialParent(const KelSharedHandle<KelBasicEntity3D>& parent, const Xform& parentBase,
                        std::uint32_t parentDepth);
  bool fitsBelow(const KelBasicEntity3D& child) const;
  // The links the tree walks follow, without counting a reference.
  static const KelBasicEntity3D* spatialParentLink(const KelBasicEntity3D* entity) {
    return entity->spatialParent_.get();
  }
  static const KelSharedVector<KelBasicEntity3D>& spatialChildrenOf(
      const KelBasicEntity3D* entity) {
    return entity->spatialChildren_;
  }
  KelSharedHandle<KelBasicEntity3D> takeOverParent(bool worldOrphaning) const;
  template <class Visit>
  void walkDescendants(Visit visit) const;
  void setSpatialChild(const KelSharedHandle<KelBasicEntity3D>& child);
  // Unlinks a listed child; while a walk runs on the thread, the child stays alive until it ends.
  void unlinkSpatialChild(const KelBasicEntity3D& child);
  // While a release of children runs, the children it released stay in the list until it ends
  // (releaseSpatialChildren): the queries leave them out.
  bool isReleasedChild(const KelBasicEntity3D* child) const;
  template <class Out>
  void copyListedChildren(const KelClassInfo* info, Out& out) const;
  // Unlinks the released children in one pass, as unlinkSpatialChild does.
  void unlinkReleasedChildren();
  void clearSpatialParent(bool keep);
  void releaseSpatialChildren(const KelClassInfo* info, bool keep);
  void reapplyLocation(const Xform& relative, const Xform& base);
  void catchUpBeforeEager();
  void setEagerness(bool propagationEnabled, bool floating);
  // The spatial parent notification of the entity as it stands.
  NotifySpatialParentChanging parentRecord() const;
  KelSharedHandle<KelBasicWorld> worldOrNone();
  bool inAnalyticMode();
  void announce(const KelNotificationBase& notification);
  void recordColorBeforeChange();
  [[nodiscard]] RequestStatus applyReferenceDelta(
      const Xform& changedReference, const KelSharedHandle<KelBasicEntity3D>& reference);

  // What most entities never set, made by the first change that stores a value other than the
  // initial one and kept until the entity dies; the defaults are the initial values. It is made
  // under the entity's write lock and published with release, so that a reader holding no lock
  // sees null (the initial values) or the whole block.
  struct RareState {
    KelSharedHandle<KelBasicEntity3D> alternateParent;
    KelSharedHandle<KelBasicDataCache> alternateCache;
    Vector color{-1, -1, -1};
    Vector highlight{-1, -1, -1};
    int visibilityMode = Visible;
    int opacity = -1;
    int isColor = 0;
    int isOpacity = 0;
    int isHighlight = 0;
    int applyVisibility = 0;
    int attachmentChild = 0;
    bool transientState = false;
    // The colour and visibility from before the run, until the own cache is made.
    KelBasicDataCache::GraphicHistory history;
  };
  // The initial values, for entities without the block.
  static const RareState RareDefaults;
  const RareState* rareState() const { return rare_.load(std::memory_order_acquire); }
  const RareState& rareOrDefaults() const {
    const RareState* rare = rareState();
    return rare != nullptr ? *rare : RareDefaults;
  }
  // The block, made now if there is none yet.
  RareState& rareForChange();

  // The groups holding this entity, made at its first membership and kept until it dies, so
  // that readers need no lock of the entity: the list's lock is a leaf, held around nothing else.
  struct MemberGroups {
    std::mutex lock;
    std::vector<const KelBasicGroup3D*> groups;
  };
  // Only groups link and unlink themselves.
  friend class KelBasicGroup3D;
  void linkGroup(const KelBasicGroup3D* group);
  void unlinkGroup(const KelBasicGroup3D* group) noexcept;

  // What one propagation step touches comes first, together: the links and flags it reads on
  // one line, then the three locations it reads and writes on the lines after it.
  KelSharedHandle<KelBasicEntity3D> spatialParent_;
  KelSharedVector<KelBasicEntity3D> spatialChildren_;  // contiguous: propagation reads it in order
  mutable KelSharedHandle<KelBasicDataCache> ownCache_;
  std::uint32_t spatialDepth_ = 0;   // the number of spatial ancestors, kept for normalisation
  std::uint32_t eagerChildren_ = 0;  // in the lazy mode: the children that propagation visits
  bool floating_ = false;
  bool deviceDriven_ = false;
  bool propagationEnabled_ = false;
  bool propagatingBase_ = false;
  bool propagatingAncestors_ = false;
  bool spatialHooksActive_ = true;    // until orphaning removes them
  bool cacheWritten_ = false;         // the own cache would no longer hold its identities
  bool locationHistoryKept_ = false;  // the previous-location marker while there is no cache
  bool cacheNamedAfterEntity_ = false;
  bool relativeUnmirrored_ = false;  // a copy's mirror, not yet the subclass's relative location
  bool lazyVisited_ = false;         // lazy mode: counted in the parent's eagerChildren_
  bool propagationAsked_ = false;    // set by setPropagateLocation or an alternate parent
  bool listenedTo_ = false;          // a hook or a subscriber was added
  bool baseProfileMade_ = false;     // set with baseProfile_, read by every store
  Xform X_WP_;                       // the spatial parent's base location as last pushed down
  Xform X_PE_;  // the relative location as last stored, mirrored from the subclass
  // The stores of the base location, for readers without a lock: odd while one is under way.
  std::atomic<std::uint32_t> baseLocationStores_{0};
  Xform X_WE_;  // the base location
  // The base location as a profile, made by the first getBaseProfile() (few callers want one);
  // beside the location, as every store looks at it.
  mutable std::atomic<Profile*> baseProfile_{nullptr};
  // What readers below this entity read in the lazy mode, made with its first spatial child.
  struct LazyLink;
  std::atomic<LazyLink*> lazyLink_{nullptr};
  // The locations from before the run until the own cache is made, which adopts them: written
  // by the first store of a run only.
  Xform previousBase_;
  Xform previousRelative_;
  // The graphic and state values and the alternate parent, null while all are as constructed.
  std::atomic<RareState*> rare_{nullptr};
  // The lazy mode's marks (see KelBasicEntity3DLazy.cpp). An eager entity that no one listens
  // to and whose subtree holds nothing that must be visited is left out of its parent's
  // propagation, like a lazy one: a move marks it stale by a new epoch, and a read works its
  // location out from the nearest current ancestor.
  void onListenerAdded() noexcept override;
  bool wantsLazyVisit() const;
  bool lazyLocationCurrent() const;
  const Xform& lazyBaseLocation() const;
  Xform lazyParentLocation() const;
  void syncLazyLocation(const Xform& X_WP, const Xform& X_WE);
  void refreshLazyVisit() noexcept;
  void lazyJoined();
  void lazyLeaving();
  void publishLazyLocations(bool baseStored) noexcept;
  LazyLink& lazyLinkMade();
  void releaseLazyLink() noexcept;
  // Rarely set, so kept last: the groups this entity is or was a member of (not counted), null
  // until its first membership; owned, never copied.
  std::atomic<MemberGroups*> groups_{nullptr};
  // The children released so far by the release running on this entity, or null; each is still
  // listed once until the release ends.
  std::unordered_set<const KelBasicEntity3D*>* releasedChildren_ = nullptr;
};
