// Tag points: a stored relative location that a lock can freeze, and the timing to reach it.
#include "KelBasicTagPoint3D.h"

#include "KelBasicBody3D.h"

KEL_DEFINE_CLASS(KelBasicTagPoint3D, KelBasicEntity3D, "c9c77a3e-6157-11d3-807c-0050040cd133");

KelBasicTagPoint3D::KelBasicTagPoint3D() = default;

KelBasicTagPoint3D::KelBasicTagPoint3D(const KelBasicTagPoint3D& other, CopyMode mode)
    : KelBasicEntity3D(other, mode),
      location_(other.location_),
      timingMode_(other.timingMode_),
      duration_(other.duration_),
      velocity_(other.velocity_),
      locked_(other.locked_) {}

KelBasicTagPoint3D::~KelBasicTagPoint3D() = default;

KelMessage KelBasicTagPoint3D::getEntityTypeName() const {
  return KelMessage(L"Tag Point");
}

KelBasicEntity::RequestStatus KelBasicTagPoint3D::setRelativeLocation(Xform& location) {
  if (locked_) return RequestRejected;
  location_.store(*this, location);
  return RequestAccepted;
}

KelBasicEntity::RequestStatus KelBasicTagPoint3D::setRelativeProfile(Profile& profile) {
  location_.storeProfile(*this, profile);
  return RequestAccepted;
}

KelBasicEntity::RequestStatus KelBasicTagPoint3D::setTagPointLocation(Xform& location) {
  return requestRelativeLocation(location, "KelWDMMD.m/src/KelBasicTagPoint3D", __LINE__);
}

void KelBasicTagPoint3D::setDuration(const KelSimTime& duration) {
  duration_ = duration;
  timingMode_ = ByDuration;
}

void KelBasicTagPoint3D::setVelocity(double velocity) {
  velocity_ = velocity;
  timingMode_ = ByVelocity;
}

KelSharedHandle<KelBasicBody3D> KelBasicTagPoint3D::getAttachedBody() const {
  return KelSharedHandle<KelBasicBody3D>(getSpatialParent());
}
