// A small entity each 3D entity owns: it mirrors the entity's latest base and relative locations
// and remembers the location, colour and visibility from before a run of changes, so observers
// and undo can compare with them or put them back.
#pragma once

#include <cstdint>

#include "KelBasicEntity.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"

class KEL_EXPORT KelBasicDataCache : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicDataCache)

 public:
  using Xform = KelBasicXform3D<double>;
  using Vector = KelBasicVector3D<double>;

  KelBasicDataCache();
  KelBasicDataCache(const KelBasicDataCache& other, CopyMode mode);
  ~KelBasicDataCache() override;

  // Stores the two locations as the cached ones. The first call of a run (previous-location
  // marker clear) first keeps the cached pair as the previous one and sets the marker.
  void setCachedBaseLocation(const Xform& base, const Xform& relative);
  const Xform& getCachedBaseLocation() const { return cachedBase_; }
  const Xform& getCachedRelativeLocation() const { return cachedRelative_; }
  const Xform& getPreviousBaseLocation() const { return previousBase_; }
  // Ends the run: clears the previous-location marker, then gives the previous relative location.
  Xform getPreviousRelativeLocation();

  void resetPrevLocationModified() { prevLocationModified_ = false; }
  void resetPrevColorModified() { prevColorModified_ = false; }
  void resetPrevVisibilityModified() { prevVisibilityModified_ = false; }

  // Kept only by the first call of a run (colour marker clear); the flags are stored as bytes.
  void setPrevColor(const Vector& color, int opacity, int colorFlag, int opacityFlag);
  void getPrevColor(Vector& color, int& opacity, int& colorFlag, int& opacityFlag) const;
  // Kept only by the first call of a run (visibility marker clear).
  void setPrevVisibilityMode(int mode);
  int getPrevVisibilityMode() const { return prevVisibilityMode_; }

 private:
  Xform cachedBase_;
  Xform previousBase_;
  Xform cachedRelative_;
  Xform previousRelative_;
  int prevVisibilityMode_ = -1;
  Vector prevColor_;
  int prevOpacity_ = -1;
  std::uint8_t prevColorFlag_ = 0;
  std::uint8_t prevOpacityFlag_ = 0;
  bool prevLocationModified_ = false;
  bool prevColorModified_ = false;
  bool prevVisibilityModified_ = false;
};
