// A coordinate frame in 3D space: a relative location it stores itself and four link parameters
// (theta, alpha, length, distance). Bodies carry frames; connections and attachments are made
// between them.
#pragma once

#include "KelBasicEntity3D.h"

class KelBasicBody3D;

/// A coordinate frame: a 3D entity that keeps its relative location itself, with four link
/// parameters beside it. Made by create(name), copied by clone(handle, mode) and orphaned by
/// destroy(handle) (see KelClassFrame.h).
///
/// The caller holds the frame's write lock around every operation that changes it and at least
/// its read lock around queries. The frame's own getters and setters take no other lock and
/// cost constant time (a location request also what KelBasicEntity3D's location operations
/// cost: the subtree follows when the transaction ends). An
/// operation that posts a bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicFrame3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicFrame3D)

 public:
  /// Event bits posted on the frame's own agent, numbered after those of KelBasicEntity3D.
  enum FrameEvent {
    /// The stored relative location was written (setRelativeLocation, setRelativeProfile).
    FrameLocationChanged = 22,
    /// setFrameTheta was called.
    FrameThetaChanged = 23,
    /// setFrameAlpha was called.
    FrameAlphaChanged = 24,
    /// setFrameLength was called.
    FrameLengthChanged = 25,
    /// setFrameDistance was called.
    FrameDistanceChanged = 26,
  };
  static_assert(FrameLocationChanged == KelBasicEntity3D::LastEntity3DEvent + 1,
                "KelBasicFrame3D's event bits start after the last of KelBasicEntity3D");
  /// The last bit of FrameEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr FrameEvent LastFrameEvent = FrameDistanceChanged;
  static_assert(LastFrameEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// A frame at the identity with its four link parameters 0, named DefaultBaseName, with no
  /// parent. Prefer create(), which names it and hands it out in a handle.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicFrame3D();
  /// A copy of `other` as KelBasicEntity3D copies it (without its relations), with the stored
  /// relative location and the link parameters; `mode` makes no difference to them. Use clone(),
  /// which also copies the logical children for modes 1 and 2.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicFrame3D(const KelBasicFrame3D& other, CopyMode mode);
  /// Orphans a frame that was not orphaned; lets no exception out.
  ~KelBasicFrame3D() override;

  /// The type title "Frame".
  KelMessage getEntityTypeName() const override;

 protected:
  /// Stores `location` as the relative location and posts FrameLocationChanged; `location` is
  /// taken as it is. The location operations of KelBasicEntity3D call it and then update the
  /// base location; on its own it leaves the base location as it was.
  /// @return RequestAccepted, always.
  [[nodiscard]] RequestStatus setRelativeLocation(Xform& location) override;

 public:
  /// The stored relative location, copied; takes no lock.
  Xform getRelativeLocation() const override { return location_.get(); }
  /// Stores the profile's transform as the relative location, sets the profile's four vectors
  /// to zero and posts FrameLocationChanged. Only the stored location changes: the base
  /// location, the data cache and the location events of KelBasicEntity3D are left as they were
  /// (setFrameLocation updates them).
  /// @return RequestModified, always.
  [[nodiscard]] virtual RequestStatus setRelativeProfile(Profile& profile);
  /// A new profile of the stored relative location, its vectors zero.
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  /// Moves the frame: stores `location` as the relative location (through setRelativeLocation)
  /// and the base location that follows from the spatial parent's, posting
  /// FrameLocationChanged, RelativeLocationChanged and BaseLocationChanged. In analytic mode
  /// with a spatial parent, a NotifyRelativeXformChanging with the former relative location is
  /// announced first (its making takes the parent's write lock). The descendants follow when
  /// the frame's transaction ends.
  /// @return RequestAccepted; RequestRejected, with nothing changed, when `location` is not
  ///   finite.
  /// @throws KelEAssertion ("Software", "Invalid request status") when an override of
  ///   setRelativeLocation answers with a value outside RequestStatus; the base location is not
  ///   touched then.
  /// @throws whatever a notification receiver throws while the announcement is dispatched.
  [[nodiscard]] RequestStatus setFrameLocation(Xform& location);
  /// The stored relative location (getRelativeLocation()).
  Xform getFrameLocation() const { return getRelativeLocation(); }
  /// The body the frame belongs to: its spatial parent as a body, or an empty handle without
  /// one.
  /// @throws KelEInvalidCast when the spatial parent is not a body.
  KelSharedHandle<KelBasicBody3D> getAttachedBody() const;

  /// The link parameters, 0 until set. They are stored as given; the library gives them no
  /// meaning. Each setter posts its own bit, also when the value does not change.
  double getFrameTheta() const { return theta_; }
  /// See getFrameTheta().
  /// Constant time; no lock.
  double getFrameAlpha() const { return alpha_; }
  /// See getFrameTheta().
  /// Constant time; no lock.
  double getFrameLength() const { return length_; }
  /// See getFrameTheta().
  /// Constant time; no lock.
  double getFrameDistance() const { return distance_; }
  /// Stores theta and posts FrameThetaChanged.
  void setFrameTheta(double theta);
  /// Stores alpha and posts FrameAlphaChanged.
  void setFrameAlpha(double alpha);
  /// Stores the length and posts FrameLengthChanged.
  void setFrameLength(double length);
  /// Stores the distance and posts FrameDistanceChanged.
  void setFrameDistance(double distance);

 private:
  StoredRelativeLocation location_{FrameLocationChanged};
  double theta_ = 0.0;
  double alpha_ = 0.0;
  double length_ = 0.0;
  double distance_ = 0.0;
};
