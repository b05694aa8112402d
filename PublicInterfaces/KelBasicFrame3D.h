// A coordinate frame in 3D space: a relative location it stores itself and four link parameters
// (theta, alpha, length, distance). Bodies carry frames; connections and attachments are made
// between them.
#pragma once

#include "KelBasicEntity3D.h"

class KEL_EXPORT KelBasicFrame3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicFrame3D)

 public:
  // Event bits posted on the frame's own agent, after those of KelBasicEntity3D.
  enum FrameEvent {
    FrameLocationChanged = 22,
    FrameThetaChanged = 23,
    FrameAlphaChanged = 24,
    FrameLengthChanged = 25,
    FrameDistanceChanged = 26,
  };

  KelBasicFrame3D();
  // Copies the relative location and the four link parameters (any copy mode).
  KelBasicFrame3D(const KelBasicFrame3D& other, CopyMode mode);
  ~KelBasicFrame3D() override;

  KelMessage getEntityTypeName() const override;  // "Frame"

 protected:
  // Stores the location and posts FrameLocationChanged; always RequestAccepted.
  RequestStatus setRelativeLocation(Xform& location) override;

 public:
  Xform getRelativeLocation() const override { return location_.get(); }
  // Own virtual operations, in slot order. setRelativeProfile stores the profile's transform,
  // zeroes the caller's vectors, posts FrameLocationChanged and returns RequestModified.
  virtual RequestStatus setRelativeProfile(Profile& profile);
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  // Stores the relative location and the base location that follows from it, announced.
  // A status other than the three RequestStatus values raises the platform assertion.
  RequestStatus setFrameLocation(Xform& location);
  Xform getFrameLocation() const { return getRelativeLocation(); }

  double getFrameTheta() const { return theta_; }
  double getFrameAlpha() const { return alpha_; }
  double getFrameLength() const { return length_; }
  double getFrameDistance() const { return distance_; }
  void setFrameTheta(double theta);
  void setFrameAlpha(double alpha);
  void setFrameLength(double length);
  void setFrameDistance(double distance);

 private:
  StoredRelativeLocation location_{FrameLocationChanged};
  double theta_ = 0.0;
  double alpha_ = 0.0;
  double length_ = 0.0;
  double distance_ = 0.0;
};
