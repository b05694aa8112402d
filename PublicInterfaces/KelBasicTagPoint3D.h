// A target location in 3D space, the stop of a path: a relative location it stores itself, a
// timing (a duration or a velocity to reach it) and a lock that makes it refuse moves.
#pragma once

#include "KelBasicEntity3D.h"
#include "KelMath/KelSimTime.h"

class KelBasicBody3D;
class KelMfgAssemblyTagPointExt;

/// A tag point: a 3D entity that keeps its relative location itself, with the timing to reach
/// it and a lock against moves. Made by create(name), copied by clone(handle, mode) and orphaned
/// by destroy(handle) (see KelClassFrame.h); paths list and watch tag points.
///
/// The caller holds the point's write lock around every operation that changes it and at least
/// its read lock around queries. The point's own getters and setters take no other lock and
/// cost constant time (a location request also what KelBasicEntity3D's location operations
/// cost). An
/// operation that posts a bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicTagPoint3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicTagPoint3D)

 public:
  /// How the point is to be reached.
  enum TimingMode : int {
    /// In the time getDuration() gives.
    ByDuration = 0,
    /// At the speed getVelocity() gives.
    ByVelocity = 1,
  };

  /// Event bits posted on the point's own agent, numbered after those of KelBasicEntity3D.
  enum TagPointEvent {
    /// The stored relative location was written (setRelativeLocation of an unlocked point,
    /// setRelativeProfile). A path listing the point turns it into its PathPointsChanged.
    PointLocationChanged = 22,
  };
  static_assert(PointLocationChanged == KelBasicEntity3D::LastEntity3DEvent + 1,
                "KelBasicTagPoint3D's event bits start after the last of KelBasicEntity3D");
  /// The last bit of TagPointEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr TagPointEvent LastTagPointEvent = PointLocationChanged;
  static_assert(LastTagPointEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// A point at the identity, unlocked, ByDuration with a duration of 5 s and a velocity of 1,
  /// named DefaultBaseName, with no parent. Prefer create(), which names it and hands it out in
  /// a handle.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicTagPoint3D();
  /// A copy of `other` as KelBasicEntity3D copies it (without its relations), with the stored
  /// relative location, the timing and the lock; `mode` makes no difference to them. The copy is on
  /// no path.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicTagPoint3D(const KelBasicTagPoint3D& other, CopyMode mode);
  /// Orphans a point that was not orphaned; lets no exception out.
  ~KelBasicTagPoint3D() override;

  /// The type title "Tag Point".
  KelMessage getEntityTypeName() const override;

 protected:
  /// Stores `location` as the relative location and posts PointLocationChanged; `location` is
  /// taken as it is. The location operations of KelBasicEntity3D call it and then update the
  /// base location; on its own it leaves the base location as it was.
  /// @return RequestAccepted; RequestRejected, storing and posting nothing, while the point is
  ///   locked.
  [[nodiscard]] RequestStatus setRelativeLocation(Xform& location) override;

 public:
  /// The stored relative location, copied; takes no lock.
  Xform getRelativeLocation() const override { return location_.get(); }
  /// Stores the profile's transform as the relative location, sets the profile's four vectors
  /// to zero and posts PointLocationChanged, also while the point is locked. Only the stored
  /// location changes: the base location, the data cache and the location events of
  /// KelBasicEntity3D are left as they were (setTagPointLocation updates them).
  /// @return RequestAccepted, always.
  [[nodiscard]] virtual RequestStatus setRelativeProfile(Profile& profile);
  /// A new profile of the stored relative location, its vectors zero.
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  /// Moves the point: stores `location` as the relative location (through setRelativeLocation)
  /// and the base location that follows from the spatial parent's, posting
  /// PointLocationChanged, RelativeLocationChanged and BaseLocationChanged. In analytic mode
  /// with a spatial parent, a NotifyRelativeXformChanging with the former relative location is
  /// announced first (its making takes the parent's write lock). The descendants follow when
  /// the point's transaction ends.
  /// @return RequestAccepted; RequestRejected, with nothing changed, while the point is locked
  ///   or when `location` is not finite.
  /// @throws KelEAssertion ("Software", "Invalid request status") when an override of
  ///   setRelativeLocation answers with a value outside RequestStatus; the base location is not
  ///   touched then.
  /// @throws whatever a notification receiver throws while the announcement is dispatched.
  [[nodiscard]] RequestStatus setTagPointLocation(Xform& location);
  /// The stored relative location (getRelativeLocation()).
  Xform getPointLocation() const { return getRelativeLocation(); }
  /// The body the tag point belongs to: its spatial parent as a body, or an empty handle without
  /// one.
  /// @throws KelEInvalidCast when the spatial parent is not a body.
  KelSharedHandle<KelBasicBody3D> getAttachedBody() const;

  /// Makes setRelativeLocation refuse: setTagPointLocation, setBaseLocation and the moves of
  /// KelBasicEntity3D answer RequestRejected, and a floating point moves with its parent
  /// instead of keeping its world location. setRelativeProfile still stores. Posts nothing.
  /// Constant time; no lock.
  void lockRelativeLocation() { locked_ = true; }
  /// Lifts the lock; posts nothing.
  /// Constant time; no lock.
  void unlockRelativeLocation() { locked_ = false; }
  /// Whether moves are refused; false until lockRelativeLocation().
  /// Constant time; no lock.
  bool isRelativeLocationLocked() const { return locked_; }

  /// Stores the duration (5 s until set) and selects ByDuration; posts nothing.
  void setDuration(const KelSimTime& duration);
  /// The duration last set, kept while ByVelocity is selected.
  /// Constant time; no lock.
  KelSimTime getDuration() const { return duration_; }
  /// Stores the velocity (1 until set) and selects ByVelocity; posts nothing. The value is
  /// taken as given, in the host's units.
  void setVelocity(double velocity);
  /// The velocity last set, kept while ByDuration is selected.
  /// Constant time; no lock.
  double getVelocity() const { return velocity_; }
  /// The mode the last setDuration or setVelocity selected; ByDuration until then.
  /// Constant time; no lock.
  TimingMode getTimingMode() const { return TimingMode(timingMode_); }

 private:
  // Makes its tag point eager, so that the reference frames follow moves of the parent.
  friend class KelMfgAssemblyTagPointExt;

  StoredRelativeLocation location_{PointLocationChanged};
  int timingMode_ = ByDuration;
  KelSimTime duration_{5.0};
  double velocity_ = 1.0;
  bool locked_ = false;
};
