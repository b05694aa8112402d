// A connection ties an outer body to an inner body and owns the outer body's location relative to
// the inner body: the inner offset, times a variable location the concrete kind supplies, times
// the inverse of the outer offset. KelBasicAttachment3D is the rigid kind bodies use.
#pragma once

#include "KelBasicEntity.h"
#include "KelMath/KelBasicProfile3D.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelObjectModel/KelEventSet.h"

class KelBasicBody3D;
class KelBasicFrame3D;

/// The abstract connection between two bodies. It is an entity (a name, logical relations) but
/// not a spatial one: the outer body's place in the spatial tree is kept by the body, the
/// connection keeps the location that place is made of. It holds counted handles to the two
/// bodies and, when made between frames, to the two frames it watches; disconnectBodies() and
/// orphaning let go of all four.
///
/// The caller holds the connection's write lock around the operations that change it; the
/// bodies and frames it reaches are taken under their own write locks. An operation that posts a
/// bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent). Every operation works on the connection's fixed set of
/// objects (two bodies, two frames) and costs constant time, plus the outer body's relative
/// location request where it moves the outer body; the body's subtree follows when its
/// transaction ends.
class KEL_EXPORT KelBasicConnection3D : public KelBasicEntity {
  KEL_DECLARE_ABSTRACT_ENTITY(KelBasicConnection3D)

 public:
  /// A rigid transform.
  using Xform = KelBasicXform3D<double>;
  /// A transform with its four motion vectors.
  using Profile = KelBasicProfile3D<double>;
  /// A handle of a body.
  using BodyHandle = KelSharedHandle<KelBasicBody3D>;
  /// A handle of a frame.
  using FrameHandle = KelSharedHandle<KelBasicFrame3D>;

  /// Event bits posted on the connection's own agent, numbered after those of KelBasicEntity.
  enum ConnectionEvent {
    /// connectBodies joined two bodies.
    Connected = 9,
    /// disconnectBodies emptied the connection.
    Disconnected = 10,
    /// The inner offset was stored.
    InnerOffsetChanged = 11,
    /// The outer offset was stored.
    OuterOffsetChanged = 12,
    /// The relative location was stored and the motion vectors zeroed.
    ConnectionLocationChanged = 13,
    /// The whole relative profile was stored.
    ConnectionProfileChanged = 14,
  };
  static_assert(Connected == KelBasicEntity::LastEntityEvent + 1,
                "KelBasicConnection3D's event bits start after the last of KelBasicEntity");
  /// The last bit of ConnectionEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr ConnectionEvent LastConnectionEvent = ConnectionProfileChanged;
  static_assert(LastConnectionEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// An unconnected connection: no bodies, no frames, identity offsets, the identity profile.
  KelBasicConnection3D();
  /// A copy takes none of the connection's own state: it starts unconnected, with identity
  /// offsets and the identity profile, whatever `mode` (KelBasicEntity copies the rest).
  KelBasicConnection3D(const KelBasicConnection3D& other, CopyMode mode);
  /// Disconnects a connection that was not orphaned; lets no exception out.
  ~KelBasicConnection3D() override;

  /// The type title "Connection".
  KelMessage getEntityTypeName() const override;
  /// Disconnects the bodies, then orphans the connection as an entity; once only.
  void orphanObject() override;

  /// Pushes the relative location to the outer body (as propagateLocation) when
  /// ConnectionLocationChanged is pending and ConnectionProfileChanged is not: a pending profile
  /// change holds the push back.
  virtual void updateKinematics();
  /// Stores `location` as the cached relative location, zeroes the motion vectors and posts
  /// ConnectionLocationChanged. The outer body follows only when the location is pushed
  /// (updateKinematics, or the body operations).
  /// @return RequestAccepted, always.
  [[nodiscard]] virtual RequestStatus setRelativeLocation(Xform& location);
  /// The cached relative location, copied.
  virtual Xform getRelativeLocation() const;
  /// Stores the whole profile (transform and motion vectors) and posts ConnectionProfileChanged.
  /// @return RequestAccepted, always.
  [[nodiscard]] virtual RequestStatus setRelativeProfile(Profile& profile);
  /// The cached relative profile, copied.
  virtual Profile getRelativeProfile() const;

 protected:
  /// Works the relative location out again: inner offset × getVariableLocation() × inverse(outer
  /// offset), stored with zero motion vectors; posts ConnectionLocationChanged.
  virtual void updateRelativeLocation();
  /// The location the concrete kind of connection adds between the two offsets.
  virtual Xform getVariableLocation() const = 0;

 public:
  /// Joins `inner` and `outer` with the two offsets, then works the relative location out
  /// (updateRelativeLocation) and posts Connected. The outer body is not told: the body
  /// operations make it an outer body and push the location to it. One empty body is accepted:
  /// such a half connection pushes nothing and is never any body's inner connection.
  /// @throws KelEAlreadyRegistered "The specified connection entity is already in use" when the
  ///   connection already has an inner body.
  /// @throws KelEInvalidRelation when `inner` and `outer` are the same object (two empty handles
  ///   count as the same), or when the connection or a body is orphaned or being orphaned.
  ///   Message for the same object: "The inner and outer bodies cannot be the same entity".
  /// Every check comes first: a refused connection stays as it was.
  void connectBodies(const BodyHandle& inner, const BodyHandle& outer, const Xform& innerOffset,
                     const Xform& outerOffset);
  /// Joins the bodies the two frames belong to (their spatial parents), with the frames'
  /// locations as offsets, and watches both frames: a move of either (FrameLocationChanged)
  /// stores its new location as the offset and pushes the relative location to the outer body
  /// again. Then works the relative location out and posts Connected.
  /// @throws KelEAlreadyRegistered "The specified connection entity is already in use" when the
  ///   connection already has an inner body.
  /// @throws KelEInvalidRelation when a frame is empty or not attached to a body, when both
  ///   belong to the same body, or when the connection or a body is orphaned or being orphaned.
  ///   Messages: "The specified inner frame is not attached to a body" (the outer alike), "The
  ///   inner and outer frames are attached to the same body", "%1 is orphaned and takes no new
  ///   relation".
  /// @throws KelEInvalidCast when a frame's spatial parent is not a body.
  /// Every check comes first: a refused connection stays as it was.
  void connectBodies(const FrameHandle& innerFrame, const FrameHandle& outerFrame);
  /// Stops watching the frames, empties both body and both frame handles, sets both offsets to
  /// the identity, works the relative location out and posts Disconnected. Does nothing unless
  /// the connection has an inner body. The outer body's inner connection is left to the body
  /// operations.
  void disconnectBodies();

  /// Whether the connection has an inner body.
  /// Constant time; no lock.
  bool isConnected() const { return !inner_.isNull(); }
  /// The inner body, or an empty handle; takes no lock.
  BodyHandle getInnerBody() const;
  /// The outer body, or an empty handle; takes no lock.
  BodyHandle getOuterBody() const;
  /// The inner frame of a connection made between frames, or an empty handle.
  FrameHandle getInnerFrame() const;
  /// The outer frame of a connection made between frames, or an empty handle.
  FrameHandle getOuterFrame() const;
  /// The inner offset: where the connection sits on the inner body.
  /// Constant time; no lock.
  const Xform& getInnerOffset() const { return innerOffset_; }
  /// The outer offset: where the connection sits on the outer body.
  /// Constant time; no lock.
  const Xform& getOuterOffset() const { return outerOffset_; }
  /// Stores the inner offset and posts InnerOffsetChanged; the relative location is not worked
  /// out again.
  void setInnerOffset(const Xform& offset);
  /// Stores the outer offset and posts OuterOffsetChanged; the relative location is not worked
  /// out again.
  void setOuterOffset(const Xform& offset);

 protected:
  /// The cached relative location.
  const Xform& getCachedRelativeLocation() const { return cached_.getXform(); }
  /// The whole cached relative profile.
  /// Constant time; no lock.
  const Profile& getCachedRelativeProfile() const { return cached_; }
  /// Stores `location` as the cached relative location with zero motion vectors; posts
  /// ConnectionLocationChanged.
  void setCachedRelativeLocation(const Xform& location);
  /// Stores the whole profile; posts ConnectionProfileChanged.
  void setCachedRelativeProfile(const Profile& profile);
  /// What orphaning cuts: disconnectBodies().
  void orphanMembers();

 private:
  friend class KelBasicBody3D;

  /// The refusal of a connection whose two ends are one object; the body operations make it
  /// before any change of theirs, so they refuse exactly as connectBodies does.
  /// @throws KelEInvalidRelation when `inner` and `outer` are the same object (two null pointers
  ///   count as the same). Constant time; takes no lock.
  static void checkDistinctBodies(const KelBasicEntity* inner, const KelBasicEntity* outer);
  /// Hands the relative location to the outer body, which stores it and works out its base
  /// location from its inner body. Only while the outer body's inner connection is this one: a
  /// connection the body has left pushes nothing.
  void propagateLocation();
  /// The frame subscriber: a moved frame's location becomes its offset; the location is worked
  /// out and pushed again. Locks: the outer body, then the connection, then the frame (read), in
  /// the lock order; while the calling thread writes the frame, this waits until the thread has
  /// given the frame's lock back.
  void onEvent(KelSharedConstPointer<KelBasicFrame3D> frame, const KelEventSet& bits);
  KelSubscriberFunctor frameWatcher();
  void watchFrame(const FrameHandle& frame);
  void stopWatching(const FrameHandle& frame);
  static Xform calcRelativeLocation(const Xform& X_IC, const Xform& X_CD, const Xform& X_OD);

  BodyHandle inner_;
  BodyHandle outer_;
  FrameHandle innerFrame_;
  FrameHandle outerFrame_;
  Xform innerOffset_;
  Xform outerOffset_;
  Profile cached_;
};
