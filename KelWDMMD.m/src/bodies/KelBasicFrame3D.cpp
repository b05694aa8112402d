// Coordinate frames: a stored relative location and four link parameters.
#include "KelBasicFrame3D.h"

#include "KelBasicBody3D.h"

KEL_DEFINE_CLASS(KelBasicFrame3D, KelBasicEntity3D, "8b77a444-5b1d-11d2-9942-00207814a88a");

KelBasicFrame3D::KelBasicFrame3D() = default;

KelBasicFrame3D::KelBasicFrame3D(const KelBasicFrame3D& other, CopyMode mode)
    : KelBasicEntity3D(other, mode),
      location_(other.location_),
      theta_(other.theta_),
      alpha_(other.alpha_),
      length_(other.length_),
      distance_(other.distance_) {}

KelBasicFrame3D::~KelBasicFrame3D() = default;

KelMessage KelBasicFrame3D::getEntityTypeName() const {
  return KelMessage(L"Frame");
}

KelBasicEntity::RequestStatus KelBasicFrame3D::setRelativeLocation(Xform& location) {
  location_.store(*this, location);
  return RequestAccepted;
}

KelBasicEntity::RequestStatus KelBasicFrame3D::setRelativeProfile(Profile& profile) {
  location_.storeProfile(*this, profile);
  return RequestModified;
}

KelBasicEntity::RequestStatus KelBasicFrame3D::setFrameLocation(Xform& location) {
  return requestRelativeLocation(location, "KelWDMMD.m/src/KelBasicFrame3D", __LINE__);
}

void KelBasicFrame3D::setFrameTheta(double theta) {
  theta_ = theta;
  postEvent(FrameThetaChanged);
}

void KelBasicFrame3D::setFrameAlpha(double alpha) {
  alpha_ = alpha;
  postEvent(FrameAlphaChanged);
}

void KelBasicFrame3D::setFrameLength(double length) {
  length_ = length;
  postEvent(FrameLengthChanged);
}

void KelBasicFrame3D::setFrameDistance(double distance) {
  distance_ = distance;
  postEvent(FrameDistanceChanged);
}

KelSharedHandle<KelBasicBody3D> KelBasicFrame3D::getAttachedBody() const {
  return KelSharedHandle<KelBasicBody3D>(getSpatialParent());
}
