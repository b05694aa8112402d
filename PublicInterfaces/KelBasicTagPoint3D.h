// A target location in 3D space, the stop of a path: a relative location it stores itself, a
// timing (a duration or a velocity to reach it) and a lock that makes it refuse moves.
#pragma once

#include "KelBasicEntity3D.h"
#include "KelMath/KelSimTime.h"

class KEL_EXPORT KelBasicTagPoint3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicTagPoint3D)

 public:
  // How the point is to be reached: in a given duration or at a given velocity.
  enum TimingMode : int { ByDuration = 0, ByVelocity = 1 };

  // Event bits posted on the point's own agent, after those of KelBasicEntity3D.
  enum TagPointEvent { PointLocationChanged = 22 };

  KelBasicTagPoint3D();
  // Copies the relative location, the timing and the lock (any copy mode).
  KelBasicTagPoint3D(const KelBasicTagPoint3D& other, CopyMode mode);
  ~KelBasicTagPoint3D() override;

  KelMessage getEntityTypeName() const override;  // "Tag Point"

 protected:
  // Stores the location and posts PointLocationChanged (RequestAccepted); a locked point stores
  // and posts nothing and returns RequestRejected.
  RequestStatus setRelativeLocation(Xform& location) override;

 public:
  Xform getRelativeLocation() const override { return location_.get(); }
  // Own virtual operations, in slot order. setRelativeProfile stores the profile's transform
  // even on a locked point, zeroes the caller's vectors, posts PointLocationChanged and returns
  // RequestAccepted.
  virtual RequestStatus setRelativeProfile(Profile& profile);
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  // Stores the relative location and the base location that follows from it, announced;
  // RequestRejected while locked. A status other than the three RequestStatus values raises the
  // platform assertion.
  RequestStatus setTagPointLocation(Xform& location);
  Xform getPointLocation() const { return getRelativeLocation(); }

  void lockRelativeLocation() { locked_ = true; }
  void unlockRelativeLocation() { locked_ = false; }
  bool isRelativeLocationLocked() const { return locked_; }

  // Timing; none of these posts an event. Setting a duration selects ByDuration, setting a
  // velocity ByVelocity.
  void setDuration(const KelSimTime& duration);
  KelSimTime getDuration() const { return duration_; }
  void setVelocity(double velocity);
  double getVelocity() const { return velocity_; }
  TimingMode getTimingMode() const { return TimingMode(timingMode_); }

 private:
  StoredRelativeLocation location_{PointLocationChanged};
  int timingMode_ = ByDuration;
  KelSimTime duration_{5.0};
  double velocity_ = 1.0;
  bool locked_ = false;
};
