// A rigid body of a mechanism, a resource or a product: an assembly node (sub-bodies are its
// logical children), a carrier of frames, paths and tag points (logical and spatial children
// that move with it) and a link of the attachment tree, tied to its inner body by one inner
// connection. Bodies are added, attached, grabbed, detached and replaced in that tree.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "KelBasicAttachment3D.h"
#include "KelBasicEntity3D.h"
#include "Mox/MoxMath.h"

class KelBasicFrame3D;
class KelBasicPath3D;
class KelBasicTagPoint3D;
class KelBasicWorld;

/// A rigid body. Its inner body is its spatial parent, its outer bodies are its spatial children
/// that are bodies, and its relative location is the one its inner connection holds: a body
/// without an inner connection cannot be moved (its location requests are refused). Made by
/// create(name), copied by clone(handle, mode) (modes 1 and 2 also copy the logical children and
/// place the copied features on the copy) and orphaned by destroy(handle) (see KelClassFrame.h).
///
/// The words: to add a body makes it an outer body and an assembly member (a logical child); to
/// attach it joins it here with a new KelBasicAttachment3D and remembers where it came from, its
/// home (the alternate spatial parent); to grab it attaches it where it stands (any other 3D
/// entity becomes a spatial child where it stands), also remembering its home; to detach it
/// undoes the attachment and hands it back to its home, then to its take-back body if it has
/// one. Every operation leaves each body with at most one spatial parent and one inner
/// connection, connected and naming the body as its outer body.
///
/// The caller holds the body's write lock around every operation that changes it and at least
/// its read lock around queries; the other bodies, connections and features an operation
/// reaches are taken under their own write locks (the static request forms take every lock
/// themselves, the higher of the two parties first). Every check comes before any change: a
/// refused operation leaves every object as it was. An operation that posts a bit may throw
/// std::bad_alloc inside an open KelTransaction scope (see KelNotificationAgent::postEvent).
///
/// Cost, where an operation says no more: the features (frames, paths, tag points) and the outer
/// bodies are spatial children and the assembly's bodies logical children, so finding, counting
/// and listing them is linear in those children; adding one costs addSpatialChild or
/// addLogicalChild (O(depth) for the checks), removing one is linear in the children and
/// destroying one linear in its subtree; adding, attaching, grabbing and detaching a body cost
/// O(depth) for their checks plus constant work per relation they make or cut; the host
/// interface's accessors (GetMass, SetMass and the like) and the stored flags cost constant
/// time.
class KEL_EXPORT KelBasicBody3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicBody3D)

 public:
  /// A handle of any 3D entity.
  using Entity3DHandle = KelSharedHandle<KelBasicEntity3D>;
  /// A handle of a body.
  using BodyHandle = KelSharedHandle<KelBasicBody3D>;
  /// A handle of a connection between two bodies.
  using ConnectionHandle = KelSharedHandle<KelBasicConnection3D>;
  /// A handle of a frame.
  using FrameHandle = KelSharedHandle<KelBasicFrame3D>;
  /// A handle of a path.
  using PathHandle = KelSharedHandle<KelBasicPath3D>;
  /// A handle of a tag point.
  using TagPointHandle = KelSharedHandle<KelBasicTagPoint3D>;

  /// Event bits posted on the body's own agent, numbered after those of KelBasicEntity3D.
  enum BodyEvent {
    /// removeFrames removed frames, or destroyFrames, destroyPaths or destroyPoints destroyed
    /// features.
    FeaturesRemoved = 22,
    /// removeTagPoints removed tag points.
    TagPointsRemoved = 23,
    /// removePaths removed paths.
    PathsRemoved = 24,
    /// The inner body changed (setInnerBody, clearInnerBody).
    InnerBodyChanged = 25,
    /// The inner connection changed; always together with InnerBodyChanged.
    InnerConnectionChanged = 26,
    /// The body now has an inner body.
    InnerBodySet = 27,
    /// The body no longer has an inner body.
    InnerBodyCleared = 28,
    /// Posted on the inner body: a body was attached to it (attach and grab operations).
    BodyAttached = 29,
    /// Posted on the inner body: an outer body lost its connection to it.
    OuterBodyDetached = 30,
  };
  static_assert(FeaturesRemoved == KelBasicEntity3D::LastEntity3DEvent + 1,
                "KelBasicBody3D's event bits start after the last of KelBasicEntity3D");
  /// The last bit of BodyEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr BodyEvent LastBodyEvent = OuterBodyDetached;
  static_assert(LastBodyEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// What the result-code accessors return.
  static constexpr long Success = 0;
  /// The host's generic failure code.
  static constexpr long Failure = 0x80004005L;

  /// A free body at the identity: no inner connection, no take-back body, all flags false,
  /// kinematic state, resource type, building mode and mass 0. Prefer create().
  /// @throws std::bad_alloc when memory runs out.
  KelBasicBody3D();
  /// A copy of `other` as KelBasicEntity3D copies it, with the geometric, fixed and repositionable
  /// flags, the kinematic state, both built flags and the resource type; everything else starts
  /// as in a new body (no connection, no take-back body, no geometries, joints, sensor or loader).
  /// @throws std::bad_alloc when memory runs out.
  KelBasicBody3D(const KelBasicBody3D& other, CopyMode mode);
  /// Orphans a body that was not orphaned and forgets the loader; lets no exception out.
  ~KelBasicBody3D() override;

  /// The type title "Body".
  KelMessage getEntityTypeName() const override;
  /// Disconnects the inner connection and leaves the inner body, lets the outer bodies go (each
  /// leaves its connection to this body and goes back to its home, else stays where it is in the
  /// world), lets go of the take-back body, the geometries, the joints and the displacement
  /// sensor, then orphans the body as a 3D entity. Does nothing when it is orphaned already.
  void orphanObject() override;
  /// The entity copy; for modes 1 and 2 the copy also places each of its copied frames, then tag
  /// points, then paths (logical children) on itself as spatial children.
  /// @throws whatever a copy constructor throws; nothing is left behind then.
  KelDynamicObject* duplicateObject(CopyMode mode) const override;

 protected:
  /// Hands the request to the inner connection (under its write lock) and answers what it does
  /// (an attachment stores the location and accepts). Without an inner connection the body
  /// cannot move: RequestRejected, nothing changes.
  [[nodiscard]] RequestStatus setRelativeLocation(Xform& location) override;

 public:
  /// The inner connection's relative location (read under its read lock), or the identity for a
  /// body without one.
  Xform getRelativeLocation() const override;

 private:
  /// A body child is grabbed (grabBody(child, false)): it becomes an outer body through a new
  /// attachment where it stands. Any other child becomes a plain spatial child.
  void addSpatialChild(const Entity3DHandle& child) override;

 protected:
  /// Hands the profile to the inner connection; RequestRejected without one.
  [[nodiscard]] virtual RequestStatus setRelativeProfile(Profile& profile);
  /// The inner connection's profile, or the identity with zero vectors without one.
  virtual Profile getRelativeProfile() const;

 public:
  /// Sets the fixed flag.
  /// Constant time; no lock.
  virtual void Fix() { fixed_ = true; }
  /// Clears the fixed flag.
  /// Constant time; no lock.
  virtual void Unfix() { fixed_ = false; }
  /// The fixed flag, 1 or 0.
  virtual unsigned char IsFixed() const { return fixed_ ? 1 : 0; }
  /// The full name, then the full names of the geometries between "<" and ">" separated by ",",
  /// then " : ", then those of the linked joints between "(" and ")": "/Cell/Robot</Cell/G1> : ()".
  /// The empty string when memory runs out.
  virtual std::wstring ToString() const;
  /// Reads or writes nothing. @return Success for a pointer that is not null, else Failure.
  virtual long Serialize(void* archive) const { return archive != nullptr ? Success : Failure; }
  /// Reads or writes nothing. @return Success for a pointer that is not null, else Failure.
  virtual long Deserialize(void* archive) const { return Serialize(archive); }

  // ---- Assembly: sub-bodies are logical children ---------------------------------------------

  /// Replaces the content of `out` by the logical children that are bodies, in order.
  void getBodies(KelSharedList<KelBasicBody3D>& out) const;
  /// Replaces the content of `out` by the logical children that are bodies, in order.
  void getBodies(KelSharedVector<KelBasicBody3D>& out) const;
  /// The first logical child of any class named `name` (exactly), as a body; empty if none.
  /// @throws KelEInvalidCast when that child is not a body.
  BodyHandle getBody(const std::wstring& name) const;
  /// The number of logical children that are bodies.
  std::size_t getBodyCount() const;
  /// Removes `body` from the logical children (it lives on without a logical parent); nothing if
  /// it is not one. Its place in the spatial tree stays.
  void removeBody(const BodyHandle& body);
  /// removeBody(getBody(name)).
  /// @throws KelEInvalidCast when the child of that name is not a body.
  void removeBody(const std::wstring& name);
  /// Orphans `body` if it is a logical child; nothing otherwise.
  void destroyBody(const BodyHandle& body);
  /// destroyBody(getBody(name)).
  /// @throws KelEInvalidCast when the child of that name is not a body.
  void destroyBody(const std::wstring& name);
  /// The logical parent when it is a body, else an empty handle.
  BodyHandle getParentAssembly() const;
  /// The first logical child of `world` that is a body, or an empty handle (also for an empty
  /// world).
  static BodyHandle KelGetRootAssembly(const KelSharedHandle<KelBasicWorld>& world);

  // ---- Features: frames, paths and tag points, logical and spatial children ------------------

  /// Makes `frame` a logical child, then a spatial child, keeping its relative location.
  /// @throws KelEInvalidRelation when it is empty, this body's ancestor in either tree, orphaned
  ///   or being orphaned, or when a tree would get too deep.
  /// @throws KelEAlreadyRegistered when it has a logical parent or another spatial parent.
  /// Both checks come first: a refused feature leaves both entities as they were.
  void addFrame(const FrameHandle& frame);
  /// As addFrame, for a path.
  void addPath(const PathHandle& path);
  /// As addFrame, for a tag point.
  void addTagPoint(const TagPointHandle& point);
  /// Removes `frame` from the spatial, then the logical children; it lives on, parentless.
  /// @throws KelENotFound when it is not a spatial child or not a logical child (nothing
  ///   changes).
  void removeFrame(const FrameHandle& frame);
  /// As removeFrame, for a path.
  void removePath(const PathHandle& path);
  /// As removeFrame, for a tag point.
  void removeTagPoint(const TagPointHandle& point);
  /// Orphans `frame` as a logical child.
  /// @throws KelENotFound when it is not a logical child.
  void destroyFrame(const FrameHandle& frame);
  /// As destroyFrame, for a path.
  void destroyPath(const PathHandle& path);
  /// As destroyFrame, for a tag point.
  void destroyPoint(const TagPointHandle& point);
  /// Whether `frame` is a spatial child; false for an empty handle.
  bool hasFrame(const FrameHandle& frame) const;
  /// Whether `path` is a spatial child; false for an empty handle.
  bool hasPath(const PathHandle& path) const;
  /// Whether `point` is a spatial child; false for an empty handle.
  bool hasPoint(const TagPointHandle& point) const;
  /// Whether `body` is an outer body (a spatial child); false for an empty handle.
  bool hasOuterBody(const BodyHandle& body) const;
  /// Replaces the content of `out` by the spatial children that are frames, in order.
  void getFrames(KelSharedList<KelBasicFrame3D>& out) const;
  /// Replaces the content of `out` by the spatial children that are frames, in order.
  void getFrames(KelSharedVector<KelBasicFrame3D>& out) const;
  /// Replaces the content of `out` by the spatial children that are paths, in order.
  void getPaths(KelSharedList<KelBasicPath3D>& out) const;
  /// Replaces the content of `out` by the spatial children that are paths, in order.
  void getPaths(KelSharedVector<KelBasicPath3D>& out) const;
  /// Replaces the content of `out` by the spatial children that are tag points, in order.
  void getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const;
  /// Replaces the content of `out` by the spatial children that are tag points, in order.
  void getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const;
  /// Replaces the content of `out` by the outer bodies, in order.
  void getOuterBodies(KelSharedList<KelBasicBody3D>& out) const;
  /// Replaces the content of `out` by the outer bodies, in order.
  void getOuterBodies(KelSharedVector<KelBasicBody3D>& out) const;
  /// The number of spatial children that are frames.
  std::size_t getFrameCount() const;
  /// The number of spatial children that are paths.
  std::size_t getPathCount() const;
  /// The number of spatial children that are tag points.
  std::size_t getTagPointCount() const;
  /// The number of outer bodies.
  std::size_t getOuterBodyCount() const;
  /// Removes every frame from the spatial, then the logical children; posts FeaturesRemoved.
  void removeFrames();
  /// Removes every path from the spatial, then the logical children; posts PathsRemoved.
  void removePaths();
  /// Removes every tag point from the spatial, then the logical children; posts
  /// TagPointsRemoved.
  void removeTagPoints();
  /// Orphans every frame that is a logical child; posts FeaturesRemoved.
  void destroyFrames();
  /// Orphans every path that is a logical child; posts FeaturesRemoved.
  void destroyPaths();
  /// Orphans every tag point that is a logical child; posts FeaturesRemoved.
  void destroyPoints();
  /// Lets every outer body go (as orphaning does), orphans the attachments that are logical
  /// children, then removes every spatial and every logical child.
  void removeAll();
  /// Lets every outer body go (as orphaning does), removes every spatial child, then orphans
  /// every logical child.
  void destroyAll();

  // ---- The attachment tree -------------------------------------------------------------------

  /// Adds `body` where it stands in the world: addBody(body, identity, inverse(body's base) ×
  /// this base).
  /// @throws as the form with offsets.
  void addBody(const BodyHandle& body);
  /// Makes `body` an outer body and a logical child. It leaves its present inner body (which
  /// also gives it up as a logical child), joins this body through a new attachment named
  /// "<this name>-<its name>" with the two offsets, and takes the relative location innerOffset ×
  /// inverse(outerOffset). A body held by a 3D entity that is not a body is left alone. A body
  /// that is a logical child already is not added again.
  /// @throws KelEInvalidRelation "The inner and outer bodies cannot be the same entity" for this
  ///   body itself; "%1 cannot be a spatial child of itself or of its descendant %2" for one of
  ///   its spatial ancestors; the logical tree's refusal for an empty handle or a logical
  ///   ancestor; when either is orphaned or being orphaned or a tree would get too deep.
  /// @throws KelEAlreadyRegistered "%1 has already been assigned a logical parent" when `body`
  ///   has a logical parent other than this body and its present inner body.
  /// All checks come first: a refused body leaves every object as it was.
  void addBody(const BodyHandle& body, const Xform& innerOffset, const Xform& outerOffset);
  /// Makes `body` an outer body placed so that `outerFrame` (one of its features) coincides with
  /// `innerFrame` (one of this body's), through an attachment made between the two frames (which
  /// keeps watching them); a body that is an outer body of this body already keeps its
  /// attachment and is placed again. The attachment and the body become logical children (each
  /// unless it is one already).
  /// @throws KelEInvalidRelation "The specified inner frame is not attached to %1" (this body)
  ///   or "The specified outer frame is not attached to %1" (`body`), also for an empty frame;
  ///   "%1 is not a logical child of %2" when `body` sits under another body; the refusals of
  ///   the form with offsets and of KelBasicConnection3D::connectBodies.
  /// @throws KelEInvalidCast when a frame's or `body`'s spatial parent is not a body, or the
  ///   reused connection is not an attachment.
  /// @throws KelEAlreadyRegistered when `body` or the reused attachment has another logical
  ///   parent. All checks come first.
  void addBody(const BodyHandle& body, const FrameHandle& innerFrame,
               const FrameHandle& outerFrame);
  /// Attaches `body` onto this body's base location: attachBody(body, identity).
  void attachBody(const BodyHandle& body);
  /// Attaches `body` at `relative` to this body: it is detached first (going home), then joins
  /// this body through a new attachment and sits at this base × `relative`; its home is the one
  /// it had (attaching twice keeps the first home), else the body it sat on. Posts BodyAttached.
  /// Nothing for an empty handle.
  /// @throws KelEInvalidRelation "The inner and outer bodies cannot be the same entity" for this
  ///   body itself, "%1 cannot be a spatial child of itself or of its descendant %2" for a
  ///   spatial ancestor, or when either is orphaned or being orphaned or the tree would get too
  ///   deep.
  /// @throws KelEAlreadyRegistered "%1 is already connected to another body" when `body` sits
  ///   under an entity that holds it without a connection.
  /// @throws KelEInvalidCast when its home or spatial parent is not a body.
  /// All checks come first.
  void attachBody(const BodyHandle& body, const Xform& relative);
  /// Attaches `body` at the location of `frame`, one of this body's spatial children.
  /// @throws KelEInvalidRelation "%1 is not attached to %2" when `frame` is not (also when it
  ///   is empty); else as attachBody(body, relative).
  void attachBody(const BodyHandle& body, const FrameHandle& frame);
  /// Makes `connection` the body's inner connection and `inner` its inner body (spatial
  /// parent), keeping the body's relative location; the former inner connection is cleared and,
  /// unless it is `connection`, disconnected; a disconnected attachment that its body kept as a
  /// logical child (addBody between frames) is orphaned, since it relates nothing any more and
  /// is never connected again. A body that is being re-parented this way does not
  /// go back to its home on the way. Posts InnerBodyChanged, InnerConnectionChanged and
  /// InnerBodySet. Nothing when either handle is empty.
  /// @throws KelEAlreadyRegistered "%1 is already connected to another body" when the body sits
  ///   under another entity without an inner connection.
  /// @throws KelEInvalidRelation when `inner` is this body or one of its spatial descendants, is
  ///   orphaned or being orphaned, or the tree would get too deep. All checks come first.
  void setInnerBody(const BodyHandle& inner, const ConnectionHandle& connection);
  /// Undoes the attachment of an attached body (one with a home and an inner connection):
  /// disconnects the inner connection, leaves the inner body (the home takes the body back where
  /// it is in the world), then the take-back body, if set, grabs it. Nothing for a body that is
  /// not attached, also one added with an inner connection.
  /// Cost: O(depth) for the take-back checks, plus constant work per relation it cuts. Locks: none
  /// on this body (the caller holds it); the inner connection, the inner body, the home and the
  /// take-back body under their write locks.
  /// @throws KelEInvalidRelation when the take-back body cannot hold this body (it is this body
  ///   or below it, it is orphaned, or the tree would get too deep); nothing changes then.
  void detachBody();
  /// Hands `entity` back to its home when it is a spatial child of this body and has one (a
  /// body is detached as detachBody does); nothing otherwise.
  /// Cost and locks as detachBody, for `entity` (taken under its write lock).
  void detachEntity3D(const Entity3DHandle& entity);

  /// The spatial parent as a body; empty without one.
  /// @throws KelEInvalidCast when the spatial parent is not a body.
  BodyHandle getInnerBody() const;
  /// Whether the body has a spatial parent.
  bool hasInnerBody() const { return hasSpatialParent(); }
  /// The home (alternate spatial parent) as a body; empty without one.
  /// @throws KelEInvalidCast when the home is not a body.
  BodyHandle getInnerBodyOriginal() const;
  /// Whether the body has a home.
  bool isAttached() const { return hasAlternateSpatialParent(); }
  /// The inner connection, or an empty handle; takes no lock.
  /// Constant time; no lock.
  ConnectionHandle getInnerConnection() const { return innerConnection_; }
  /// Whether the body has an inner connection.
  /// Constant time; no lock.
  bool hasInnerConnection() const { return !innerConnection_.isNull(); }
  /// Whether this body or one of its spatial ancestors (nearest first) has a home.
  /// @throws KelEInvalidCast when an ancestor on the way is not a body.
  bool isDirectlyOrIndirectlyAttached() const;
  /// The spatial parent, as a body, of the first body found by isDirectlyOrIndirectlyAttached;
  /// empty if none.
  /// @throws KelEInvalidCast when an entity on the way is not a body.
  BodyHandle getDirectlyOrIndirectlyAttached() const;
  /// The take-back body, or an empty handle.
  /// Constant time; no lock.
  BodyHandle getNoxAttachBody() const { return takeBack_; }
  /// Sets the take-back body: the body that grabs this one when it is detached; an empty handle
  /// clears it (always, an orphaned body too). Cost O(1); takes no lock.
  /// @throws KelEInvalidRelation when `body` is not empty and this body or `body` is orphaned
  ///         or being orphaned (an orphan keeps no relation, so the handle would never be let go);
  ///         nothing changes then.
  void setNoxAttachBody(const BodyHandle& body);

  // ---- Grabbing, replacement and dump ----------------------------------------------------------

  /// Grabs `body` where it stands: it is detached (going home) and joins this body through a new
  /// attachment at its present world location; its home becomes the one it had, else the body
  /// it sat on; its transient flag becomes `transient`. The grab announces no move: the body's
  /// RelativeLocationChanged and BaseLocationChanged end pending exactly when they were before.
  /// Posts BodyAttached. A body this body holds already only gets `transient` (when it has a
  /// home). Nothing for an empty handle.
  /// Cost: O(depth) for the checks, plus the re-parenting (constant) and, when the body leaves a
  /// home first, that detach; the subtree follows when the transactions end. Locks: none on this
  /// body (the caller holds it); the grabbed entity, its present spatial parent and home, and the
  /// new attachment under their write locks.
  /// @throws as attachBody.
  void grabBody(const BodyHandle& body, bool transient);
  /// Grabs any 3D entity where it stands: it leaves its spatial parent body and becomes a
  /// spatial child (a body is grabbed as grabBody does), keeping its world location; its home
  /// becomes the one it had, else its logical parent when that is a 3D entity. Nothing for an
  /// empty handle; an entity held already only gets `transient` (when it has a home).
  /// Cost: O(depth) for the checks, plus the re-parenting (constant) and, when the body leaves a
  /// home first, that detach; the subtree follows when the transactions end. Locks: none on this
  /// body (the caller holds it); the grabbed entity, its present spatial parent and home, and the
  /// new attachment under their write locks.
  /// @throws KelEInvalidRelation as attachBody; KelEInvalidCast when its spatial parent is not
  ///   a body. All checks come first.
  void grabEntity3D(const Entity3DHandle& entity, bool transient);
  /// grabBody(grabber, body, true).
  /// Cost and locks as the three-argument form.
  static bool grabBody(const BodyHandle& grabber, const BodyHandle& body);
  /// Locks the parties (`grabber`, the body's present spatial parent and its home) from the top
  /// of the spatial tree down, unrelated ones in the order of their addresses, then `body`, and
  /// grabs it: requests over the same parties on several threads take them in one order. The
  /// caller holds none of them. A body the grabber holds already only gets `transient` (when it
  /// has a home).
  /// Costs grabBody; takes every lock it needs itself, in the order given, so the caller holds none
  /// of them.
  /// @return false when either handle is empty (nothing changes), else true.
  /// @throws KelEInvalidCast when the body's spatial parent is not a body; else as grabBody.
  static bool grabBody(const BodyHandle& grabber, const BodyHandle& body, bool transient);
  /// As the static grabBody, for any 3D entity (a body goes to grabBody).
  /// Cost and locks as the static grabBody.
  static bool grabEntity3D(const BodyHandle& grabber, const Entity3DHandle& entity, bool transient);
  /// Detaches a transient `body` (detachBody) when `from` is empty or is its spatial parent,
  /// locking its spatial parent and its home first, in the static grab's order of parties.
  /// Costs detachBody; takes every lock it needs itself, so the caller holds none of them.
  /// @return true, also when nothing was to be done (an empty or non-transient body, one without
  ///   a spatial parent, another `from`).
  static bool detachBody(const BodyHandle& body, const BodyHandle& from);
  /// Hands a transient `entity` back to its home when `from` is its spatial parent (a body goes
  /// to the static detachBody). Nothing for an empty `from`.
  /// Cost and locks as the static detachBody.
  /// @return true, also when nothing was to be done.
  static bool detachEntity3D(const Entity3DHandle& entity, const BodyHandle& from);
  /// The receiver of a KelNotifyBasicBody3DList: grabs, transient, each listed body in order,
  /// skipping empty entries, this body, its spatial ancestors, orphaned bodies, bodies that are
  /// transient already and bodies whose grab is refused (grabBody's refusals change nothing).
  /// Nothing for a null or another kind of notification; `agent` is not read.
  void grab_list_cb(const KelSharedConstPointer<KelNotificationAgent>& agent,
                    const KelNotificationBase* notification);
  /// Replaces the logical child `oldBody` by `newBody`: the old body stops being a logical child
  /// (it stays attached where it is); the new one is added (addBody) with the old attachment's
  /// offsets and placed at the old body's present relative location.
  /// @throws KelENotFound "%1 is not a logical child of %2" when `oldBody` is not (also when it is
  ///   empty).
  /// @throws KelEAlreadyRegistered "%1 is a logical child of %2" when `newBody` is one already;
  ///   "%1 is already connected to another body" when it sits under a 3D entity that is not a
  ///   body.
  /// @throws KelEInvalidRelation "%1 has no inner connection" for an old body without one; the
  ///   refusals of addBody for `newBody` (empty, this body, a spatial ancestor, ...).
  /// All checks come first: a refused replacement leaves every object as it was.
  void replaceBody(const BodyHandle& oldBody, const BodyHandle& newBody);
  /// Writes a text dump to `out`, each line ended by std::endl: 61 dashes; the full name, " ( ",
  /// the class name and " ) "; "Relative Location: " and "Base Location: " with the transforms
  /// at width 3; "Body count = " and the number of sub-bodies; an empty line; "Logical
  /// children: " and the children's full names; "Spatial children: " and, for each, its full
  /// name and a line "Entity Base Location: " with its base location.
  void dump(std::ostream& out) const;

  // ---- Properties: stored and read, never announced ------------------------------------------

  /// Sets the geometric flag (nothing clears it).
  /// Constant time; no lock.
  void setGeometric() { geometric_ = true; }
  /// The geometric flag, 1 or 0.
  unsigned char isGeometric() const { return geometric_ ? 1 : 0; }
  /// Sets the built-with-all-children flag (nothing clears it).
  /// Constant time; no lock.
  void setBuiltWithAllChildren() { builtWithAllChildren_ = true; }
  /// The built-with-all-children flag, 1 or 0.
  unsigned char isBuiltWithAllChildren() const { return builtWithAllChildren_ ? 1 : 0; }
  /// Sets the built-with-attachments flag (nothing clears it).
  /// Constant time; no lock.
  void setBuiltWithAttachments() { builtWithAttachments_ = true; }
  /// The built-with-attachments flag, 1 or 0.
  unsigned char isBuiltWithAttachments() const { return builtWithAttachments_ ? 1 : 0; }
  /// Stores the resource type.
  /// Constant time; no lock.
  void setResourceType(int type) { resourceType_ = type; }
  /// The resource type.
  /// Constant time; no lock.
  int getResourceType() const { return resourceType_; }
  /// Changes the kinematic state only from 0 (to any value), from 3 to 0 and from 2 to 4; any
  /// other request is ignored.
  void setKinematic(int state) {
    if (kinematic_ == 0 || (kinematic_ == 3 && state == 0) || (kinematic_ == 2 && state == 4)) {
      kinematic_ = state;
    }
  }
  /// The kinematic state.
  /// Constant time; no lock.
  int isKinematic() const { return kinematic_; }

  /// Appends a geometry. @return Failure for an empty handle (nothing changes), else Success.
  long AddGeometry(const KelSharedHandle<KelBasicEntity>& geometry) {
    return appendTo(geometries_, geometry);
  }
  /// Appends a linked joint. @return Failure for an empty handle (nothing changes), else Success.
  long LinkToJoint(const KelSharedHandle<KelBasicEntity>& joint) {
    return appendTo(joints_, joint);
  }
  /// Copies the geometry at `index` to `out`.
  /// @return Failure for an index outside [0, count) (`out` stays as it was), else Success.
  long GetGeometry(int index, KelSharedHandle<KelBasicEntity>& out) const {
    return copyFrom(geometries_, index, out);
  }
  /// Copies the linked joint at `index` to `out`.
  /// @return Failure for an index outside [0, count) (`out` stays as it was), else Success.
  long GetLinkedJoint(int index, KelSharedHandle<KelBasicEntity>& out) const {
    return copyFrom(joints_, index, out);
  }
  /// The number of geometries.
  int GetGeometryCount() const { return static_cast<int>(geometries_.size()); }
  /// The number of linked joints.
  int GetLinkedJointCount() const { return static_cast<int>(joints_.size()); }
  /// Stores the displacement sensor. @return Failure for an empty handle, else Success.
  long SetDisplacementSensor(const KelSharedHandle<KelBasicEntity>& sensor) {
    if (!sensor) return Failure;
    sensor_ = sensor;
    return Success;
  }
  /// Empties `out`, then copies the displacement sensor to it.
  /// @return Failure when none is set, else Success.
  long GetDisplacementSensor(KelSharedHandle<KelBasicEntity>& out) const {
    out.detach();
    if (!sensor_) return Failure;
    out = sensor_;
    return Success;
  }
  /// Stores the loader pointer, which the body neither owns nor reads. @return Success.
  long SetLoader(void* loader) {
    loader_ = loader;
    return Success;
  }
  /// Copies the loader pointer. @return Success.
  long GetLoader(void*& loader) const {
    loader = loader_;
    return Success;
  }
  /// Stores the mass. @return Success.
  long SetMass(double mass) {
    mass_ = mass;
    return Success;
  }
  /// Copies the mass. @return Success.
  long GetMass(double& mass) const {
    mass = mass_;
    return Success;
  }
  /// Stores the building mode. @return Success.
  long SetBuildingMode(int mode) {
    buildingMode_ = mode;
    return Success;
  }
  /// Copies the building mode. @return Success.
  long GetBuildingMode(int& mode) const {
    mode = buildingMode_;
    return Success;
  }
  /// Stores the centre of gravity. @return Success.
  long SetCenterOfGravity(const MoxMathPoint& point) {
    centerOfGravity_ = point;
    return Success;
  }
  /// Copies the centre of gravity. @return Success.
  long GetCenterOfGravity(MoxMathPoint& point) const {
    point = centerOfGravity_;
    return Success;
  }
  /// Stores the inertia matrix. @return Success.
  long SetInertiaMatrix(const MoxMath3x3Matrix& matrix) {
    inertia_ = matrix;
    return Success;
  }
  /// Copies the inertia matrix. @return Success.
  long GetInertiaMatrix(MoxMath3x3Matrix& matrix) const {
    matrix = inertia_;
    return Success;
  }
  /// Copies the base location to `position`. @return Success.
  long GetPosition(MoxMathTransformation& position) const;
  /// Asks for `position` as the base location (setBaseLocation); a body without an inner
  /// connection refuses it. @return Success, whatever the request status.
  long SetPosition(const MoxMathTransformation& position);

 private:
  friend class KelBasicConnection3D;

  static long appendTo(KelSharedVector<KelBasicEntity>& list,
                       const KelSharedHandle<KelBasicEntity>& entity) {
    if (!entity) return Failure;
    list.push_back(entity);
    return Success;
  }
  static long copyFrom(const KelSharedVector<KelBasicEntity>& list, int index,
                       KelSharedHandle<KelBasicEntity>& out) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return Failure;
    out = list[static_cast<std::size_t>(index)];
    return Success;
  }

  void orphanMembers();
  void attachBodies(const BodyHandle& body);
  void clearInnerBody();
  void clearOuterBody() { postEvent(OuterBodyDetached); }
  void setInnerBodyOriginal(const BodyHandle& home);
  void releaseInnerBody();
  void releaseOuterBodies();
  void addBodyAt(const BodyHandle& body, const Xform& innerOffset, const Xform& outerOffset,
                 const Xform& relative);
  bool checkAddBody(const BodyHandle& body) const;
  void checkCanHold(const Entity3DHandle& outer) const;
  static void checkFree(const KelBasicBody3D& body);
  void checkAssemblyMember(const BodyHandle& body, const KelBasicEntity* leaving) const;
  void checkTakeBack() const;
  KelSharedHandle<KelBasicAttachment3D> makeAttachment(const KelBasicBody3D* outer) const;
  BodyHandle findAttachedInChain() const;
  void addFeature(const Entity3DHandle& feature);
  void removeFeature(const Entity3DHandle& feature);
  void removeFeatures(const KelClassInfo& info, unsigned event);
  void destroyFeatures(const KelClassInfo& info);

  ConnectionHandle innerConnection_;
  BodyHandle takeBack_;
  bool geometric_ = false;
  int kinematic_ = 0;
  bool builtWithAllChildren_ = false;
  bool builtWithAttachments_ = false;
  int resourceType_ = 0;
  KelSharedVector<KelBasicEntity> geometries_;
  KelSharedVector<KelBasicEntity> joints_;
  KelSharedHandle<KelBasicEntity> sensor_;
  int buildingMode_ = 0;
  void* loader_ = nullptr;
  bool fixed_ = false;
  bool repositionable_ = false;
  double mass_ = 0.0;
  MoxMathPoint centerOfGravity_;
  MoxMath3x3Matrix inertia_;
};
