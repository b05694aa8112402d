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

  /// The values from before a run of changes, each kept by the first change of its run (while
  /// its marker is clear). A 3D entity keeps its history inline until its cache is first asked
  /// for, then hands it to the cache.
  struct History {
    Xform previousBase;
    Xform previousRelative;
    Vector prevColor;
    int prevVisibilityMode = -1;
    int prevOpacity = -1;
    std::uint8_t prevColorFlag = 0;
    std::uint8_t prevOpacityFlag = 0;
    bool prevLocationModified = false;
    bool prevColorModified = false;
    bool prevVisibilityModified = false;

    /// Keeps `base` and `relative` as the previous pair if the location marker is clear, and sets
    /// it.
    void keepLocation(const Xform& base, const Xform& relative) {
      if (prevLocationModified) return;
      previousBase = base;
      previousRelative = relative;
      prevLocationModified = true;
    }
    void keepColor(const Vector& color, int opacity, int colorFlag, int opacityFlag);
    void keepVisibility(int mode);
  };

  KelBasicDataCache();
  KelBasicDataCache(const KelBasicDataCache& other, CopyMode mode);
  ~KelBasicDataCache() override;

  /// Stores the two locations as the cached ones. The first call of a run (previous-location
  /// marker clear) first keeps the cached pair as the previous one and sets the marker.
  void setCachedBaseLocation(const Xform& base, const Xform& relative);
  /// The latest base location handed to the cache. Stored; no lock taken.
  const Xform& getCachedBaseLocation() const { return cachedBase_; }
  /// The latest relative location handed to the cache. Stored; no lock taken.
  const Xform& getCachedRelativeLocation() const { return cachedRelative_; }
  /// The base location from before the current run of changes.
  const Xform& getPreviousBaseLocation() const { return history_.previousBase; }
  /// Ends the run: clears the previous-location marker, then gives the previous relative location.
  Xform getPreviousRelativeLocation();

  void resetPrevLocationModified() { history_.prevLocationModified = false; }
  void resetPrevColorModified() { history_.prevColorModified = false; }
  void resetPrevVisibilityModified() { history_.prevVisibilityModified = false; }

  /// Kept only by the first call of a run (colour marker clear); the flags are stored as bytes.
  void setPrevColor(const Vector& color, int opacity, int colorFlag, int opacityFlag);
  void getPrevColor(Vector& color, int& opacity, int& colorFlag, int& opacityFlag) const;
  /// Kept only by the first call of a run (visibility marker clear).
  void setPrevVisibilityMode(int mode);
  int getPrevVisibilityMode() const { return history_.prevVisibilityMode; }

  /// Takes over the cached pair and the history a 3D entity kept before its cache was made.
  void adopt(const Xform& cachedBase, const Xform& cachedRelative, const History& history);

 private:
  Xform cachedBase_;
  Xform cachedRelative_;
  History history_;
};
