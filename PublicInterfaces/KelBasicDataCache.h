// A small entity each 3D entity owns: it mirrors the entity's latest base and relative locations
// and remembers the location, colour and visibility from before a run of changes, so observers
// and undo can compare with them or put them back.
#pragma once

#include <cstdint>

#include "KelBasicEntity.h"
#include "KelMath/KelBasicVector3D.h"
#include "KelMath/KelBasicXform3D.h"

/// The data cache of one 3D entity (KelBasicEntity3D::getBaseLocationCache()). Type title
/// "Entity". It keeps a pair of locations and, per run of changes, the first previous value of
/// the location, the colour and the visibility: each is recorded while its marker is clear and
/// then sets it; a reset (for the location also getPreviousRelativeLocation) clears it. Its own
/// operations post no event.
///
/// The owning entity and every other caller hold the cache's write lock around every operation
/// that changes it and at least its read lock around queries; the cache takes no lock itself.
/// Every getter returns a stored value in constant time, and every setter stores one in
/// constant time; no getter throws.
class KEL_EXPORT KelBasicDataCache : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicDataCache)

 public:
  /// The location type.
  using Xform = KelBasicXform3D<double>;
  /// The colour type.
  using Vector = KelBasicVector3D<double>;

  /// The colour and visibility from before a run of changes, each kept by the first change of
  /// its run (while its marker is clear). A 3D entity that changes its look keeps this part
  /// itself until its cache is first asked for, then hands it to the cache. Its operations are
  /// constant time and take no lock: the holder's lock (the entity's or the cache's) covers them.
  struct GraphicHistory {
    /// The colour from before the run; (0, 0, 0) until recorded.
    Vector prevColor;
    /// The visibility mode from before the run; -1 until recorded.
    int prevVisibilityMode = -1;
    /// The opacity from before the run; -1 until recorded.
    int prevOpacity = -1;
    /// The colour flag from before the run, as a byte; 0 until recorded.
    std::uint8_t prevColorFlag = 0;
    /// The opacity flag from before the run, as a byte; 0 until recorded.
    std::uint8_t prevOpacityFlag = 0;
    /// Set when the previous colour has been recorded in this run.
    bool prevColorModified = false;
    /// Set when the previous visibility mode has been recorded in this run.
    bool prevVisibilityModified = false;

    /// Keeps the four values as the previous colour if the colour marker is clear (the flags
    /// cut to a byte each), and sets it.
    void keepColor(const Vector& color, int opacity, int colorFlag, int opacityFlag);
    /// Keeps `mode` as the previous visibility mode if the visibility marker is clear, and sets
    /// it.
    void keepVisibility(int mode);
  };
  /// The values from before a run of changes: the location pair and the graphic part, each kept
  /// by the first change of its run (while its marker is clear). A 3D entity keeps the location
  /// pair and its marker itself until its cache is made. Constant time, no lock, as
  /// GraphicHistory.
  struct History : GraphicHistory {
    /// Set when the previous location pair has been recorded in this run (first, so that it
    /// takes the graphic part's padding).
    bool prevLocationModified = false;
    /// The base location from before the run; the identity until recorded.
    Xform previousBase;
    /// The relative location from before the run; the identity until recorded.
    Xform previousRelative;

    /// Keeps `base` and `relative` as the previous pair if the location marker is clear, and sets
    /// it.
    void keepLocation(const Xform& base, const Xform& relative) {
      if (prevLocationModified) return;
      previousBase = base;
      previousRelative = relative;
      prevLocationModified = true;
    }
  };

  /// A cache named DefaultBaseName holding two identities, with an empty history (markers
  /// clear). Prefer create(), which names it and hands it out in a handle.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicDataCache();
  /// A copy of `other` as KelBasicEntity copies it, with its cached pair and its whole history,
  /// markers included; `mode` makes no difference to them.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicDataCache(const KelBasicDataCache& other, CopyMode mode);
  /// Orphans a cache that was not orphaned, as an entity; lets no exception out.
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

  /// Clears the previous-location marker: the next setCachedBaseLocation records anew.
  void resetPrevLocationModified() { history_.prevLocationModified = false; }
  /// Clears the colour marker: the next setPrevColor records anew.
  void resetPrevColorModified() { history_.prevColorModified = false; }
  /// Clears the visibility marker: the next setPrevVisibilityMode records anew.
  void resetPrevVisibilityModified() { history_.prevVisibilityModified = false; }

  /// Kept only by the first call of a run (colour marker clear); the flags are stored as bytes.
  void setPrevColor(const Vector& color, int opacity, int colorFlag, int opacityFlag);
  /// Reads back the previous colour, opacity and flags; (0, 0, 0), -1, 0 and 0 until recorded.
  void getPrevColor(Vector& color, int& opacity, int& colorFlag, int& opacityFlag) const;
  /// Kept only by the first call of a run (visibility marker clear).
  void setPrevVisibilityMode(int mode);
  /// The previous visibility mode; -1 until recorded.
  int getPrevVisibilityMode() const { return history_.prevVisibilityMode; }

  /// Takes over the cached pair and the history (markers included) a 3D entity kept before its
  /// cache was made, replacing its own: the cache goes on as if it had existed all along.
  void adopt(const Xform& cachedBase, const Xform& cachedRelative, const History& history);

 private:
  Xform cachedBase_;
  Xform cachedRelative_;
  History history_;
};
