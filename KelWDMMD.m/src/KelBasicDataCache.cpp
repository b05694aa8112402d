// The data cache: the latest locations of its 3D entity and the values from before a run of
// changes.
#include "KelBasicDataCache.h"

// Keeps the current locations of an entity next to the values from before a run of changes. Each
// group of previous values has a modified flag: the first change of a run records the old values
// and raises the flag, and later changes leave them alone until it is lowered.
KEL_DEFINE_CLASS(KelBasicDataCache, KelBasicEntity, "aab827c6-1fd0-4f25-abc6-bd61ad49319b");

KelBasicDataCache::KelBasicDataCache() = default;

KelBasicDataCache::KelBasicDataCache(const KelBasicDataCache& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      cachedBase_(other.cachedBase_),
      previousBase_(other.previousBase_),
      cachedRelative_(other.cachedRelative_),
      previousRelative_(other.previousRelative_),
      prevVisibilityMode_(other.prevVisibilityMode_),
      prevColor_(other.prevColor_),
      prevOpacity_(other.prevOpacity_),
      prevColorFlag_(other.prevColorFlag_),
      prevOpacityFlag_(other.prevOpacityFlag_),
      prevLocationModified_(other.prevLocationModified_),
      prevColorModified_(other.prevColorModified_),
      prevVisibilityModified_(other.prevVisibilityModified_) {}

KelBasicDataCache::~KelBasicDataCache() = default;

void KelBasicDataCache::setCachedBaseLocation(const Xform& base, const Xform& relative) {
  // Only the first call of a run saves: after locations A, B and C are set in turn, with the flag
  // down before B, the previous location is still A.
  if (!prevLocationModified_) {
    previousBase_ = cachedBase_;
    previousRelative_ = cachedRelative_;
    prevLocationModified_ = true;
  }
  cachedBase_ = base;
  cachedRelative_ = relative;
}

KelBasicDataCache::Xform KelBasicDataCache::getPreviousRelativeLocation() {
  // Reading ends the run, so the next setCachedBaseLocation records a new previous location.
  prevLocationModified_ = false;
  return previousRelative_;
}

void KelBasicDataCache::setPrevColor(const Vector& color, int opacity, int colorFlag,
                                     int opacityFlag) {
  // The first recorded colour wins, since later calls carry values from the middle of the run.
  if (prevColorModified_) return;
  prevColor_ = color;
  prevOpacity_ = opacity;
  prevColorFlag_ = static_cast<std::uint8_t>(colorFlag);
  prevOpacityFlag_ = static_cast<std::uint8_t>(opacityFlag);
  prevColorModified_ = true;
}

void KelBasicDataCache::getPrevColor(Vector& color, int& opacity, int& colorFlag,
                                     int& opacityFlag) const {
  color = prevColor_;
  opacity = prevOpacity_;
  colorFlag = prevColorFlag_;
  opacityFlag = prevOpacityFlag_;
}

void KelBasicDataCache::setPrevVisibilityMode(int mode) {
  if (prevVisibilityModified_) return;
  prevVisibilityMode_ = mode;
  prevVisibilityModified_ = true;
}
