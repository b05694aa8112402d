// The data cache: the latest locations of its 3D entity and the values from before a run of
// changes.
#include "KelBasicDataCache.h"

KEL_DEFINE_CLASS(KelBasicDataCache, KelBasicEntity, "aab827c6-1fd0-4f25-abc6-bd61ad49319b");

KelBasicDataCache::KelBasicDataCache() = default;

KelBasicDataCache::KelBasicDataCache(const KelBasicDataCache& other, CopyMode mode)
    : KelBasicEntity(other, mode),
      cachedBase_(other.cachedBase_),
      cachedRelative_(other.cachedRelative_),
      history_(other.history_) {}

KelBasicDataCache::~KelBasicDataCache() = default;

void KelBasicDataCache::GraphicHistory::keepColor(const Vector& color, int opacity, int colorFlag,
                                                  int opacityFlag) {
  if (prevColorModified) return;
  prevColor = color;
  prevOpacity = opacity;
  prevColorFlag = static_cast<std::uint8_t>(colorFlag);
  prevOpacityFlag = static_cast<std::uint8_t>(opacityFlag);
  prevColorModified = true;
}

void KelBasicDataCache::GraphicHistory::keepVisibility(int mode) {
  if (prevVisibilityModified) return;
  prevVisibilityMode = mode;
  prevVisibilityModified = true;
}

void KelBasicDataCache::setCachedBaseLocation(const Xform& base, const Xform& relative) {
  history_.keepLocation(cachedBase_, cachedRelative_);
  cachedBase_ = base;
  cachedRelative_ = relative;
}

KelBasicDataCache::Xform KelBasicDataCache::getPreviousRelativeLocation() {
  history_.prevLocationModified = false;
  return history_.previousRelative;
}

void KelBasicDataCache::setPrevColor(const Vector& color, int opacity, int colorFlag,
                                     int opacityFlag) {
  history_.keepColor(color, opacity, colorFlag, opacityFlag);
}

void KelBasicDataCache::getPrevColor(Vector& color, int& opacity, int& colorFlag,
                                     int& opacityFlag) const {
  color = history_.prevColor;
  opacity = history_.prevOpacity;
  colorFlag = history_.prevColorFlag;
  opacityFlag = history_.prevOpacityFlag;
}

void KelBasicDataCache::setPrevVisibilityMode(int mode) {
  history_.keepVisibility(mode);
}

void KelBasicDataCache::adopt(const Xform& cachedBase, const Xform& cachedRelative,
                              const History& history) {
  cachedBase_ = cachedBase;
  cachedRelative_ = cachedRelative;
  history_ = history;
}
