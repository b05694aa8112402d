// An ordered list of tag points in 3D space. The path adopts each point it lists as its logical
// and spatial child when the point has no parent yet, and watches the listed points so that a
// moved point is announced as a change of the path.
#pragma once

#include "KelBasicEntity3D.h"
#include "KelBasicTagPoint3D.h"

/// A path: a 3D entity that keeps its relative location itself and an ordered list of tag
/// points. Made by create(name), copied by clone(handle, mode) and orphaned by destroy(handle)
/// (see KelClassFrame.h).
///
/// Listing a point adopts it as logical child when it has no logical parent and as spatial
/// child when it has no spatial parent; a point that has one keeps it. The path subscribes to
/// each listed point once, however often it is listed, so that the point's
/// PointLocationChanged posts PathPointsChanged here. Unlisting a point ends the watch when its
/// last listing goes and leaves its parents as they are.
///
/// Indexes count from 0 in list order; reaching an index walks the list, so an indexed
/// operation costs linear time in the index. The caller holds the path's write lock around
/// every operation that changes it and at least its read lock around queries; the operations
/// that list, unlist or move a point take that point's write lock themselves. An operation that
/// posts a bit may throw std::bad_alloc inside an open KelTransaction scope (see
/// KelNotificationAgent::postEvent).
class KEL_EXPORT KelBasicPath3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicPath3D)

 public:
  /// Event bits posted on the path's own agent, numbered after those of KelBasicEntity3D.
  enum PathEvent {
    /// The stored relative location was written (setRelativeLocation, setRelativeProfile).
    PathLocationChanged = 22,
    /// The list of points was changed, a listed point posted PointLocationChanged, or
    /// setTagPointRelativeLocation was called.
    PathPointsChanged = 23,
  };
  static_assert(PathLocationChanged == KelBasicEntity3D::LastEntity3DEvent + 1,
                "KelBasicPath3D's event bits start after the last of KelBasicEntity3D");
  /// The last bit of PathEvent: a subclass numbers the bits it adds from the next one, so
  /// that they collide with none of this class's (a static_assert in the subclass checks it).
  static constexpr PathEvent LastPathEvent = PathPointsChanged;
  static_assert(LastPathEvent < KelEventSet::size(), "an event set holds 64 bits");

  /// An empty path at the identity, named DefaultBaseName, with no parent. Prefer create(),
  /// which names it and hands it out in a handle.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicPath3D();
  /// A copy of `other` as KelBasicEntity3D copies it (without its relations), with the stored
  /// relative location and an empty list. clone() with mode 1 or 2 also copies the logical
  /// children, the adopted points among them, but lists none of them on the copy.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicPath3D(const KelBasicPath3D& other, CopyMode mode);
  /// Stops watching the points of a path released without being orphaned, then orphans it;
  /// lets no exception out.
  ~KelBasicPath3D() override;

  /// The type title "Tag Path".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Unlists every point (removeTagPoints()), then orphans the path as a 3D entity: its logical
  /// children, the points it adopted among them, are orphaned with it, and its spatial children
  /// lose it as parent. Does nothing when the path is orphaned already.
  /// Linear in the listed points and the subtree; each point unwatched under its write lock.
  /// @throws whatever a notification receiver throws while the path's subtree is orphaned; the
  ///   first one, once the whole subtree is done.
  void orphanObject() override;

 protected:
  /// Stores `location` as the relative location and posts PathLocationChanged; `location` is
  /// taken as it is. The location operations of KelBasicEntity3D call it and then update the
  /// base location; on its own it leaves the base location as it was.
  /// Constant time.
  /// @return RequestAccepted, always.
  [[nodiscard]] RequestStatus setRelativeLocation(Xform& location) override;

 public:
  /// The stored relative location, copied; takes no lock.
  Xform getRelativeLocation() const override { return location_.get(); }
  /// Stores the profile's transform as the relative location, sets the profile's four vectors
  /// to zero and posts PathLocationChanged. Only the stored location changes: the base
  /// location, the data cache and the location events of KelBasicEntity3D are left as they
  /// were.
  /// @return RequestAccepted, always.
  [[nodiscard]] virtual RequestStatus setRelativeProfile(Profile& profile);
  /// A new profile of the stored relative location, its vectors zero.
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  /// Appends `point`, adopting and watching it as the class comment says, and posts
  /// PathPointsChanged. A point may be listed more than once.
  /// Linear in the listed points (the watch check), plus adopting the point (O(depth) for the
  /// checks); takes the point's write lock.
  /// @return true when appended; false, with nothing changed, for an empty handle, an orphaned
  ///   (or orphaning) path or point, or a point the path would have to adopt but cannot: one
  ///   that is the path's ancestor in that tree, or one whose subtree would make the tree
  ///   deeper than MaxTreeDepth.
  /// @throws std::bad_alloc when memory runs out.
  bool addTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point);
  /// Places `point` before the point now at `index`, as addTagPoint lists it, and posts
  /// PathPointsChanged.
  /// Linear in the index and the listed points; locks as addTagPoint.
  /// @return true when inserted; false, with nothing changed, for an index not below
  ///   getTagPointCount() (appending is addTagPoint's) or a point addTagPoint would refuse.
  /// @throws std::bad_alloc when memory runs out.
  bool insertTagPoint(unsigned int index, const KelSharedHandle<KelBasicTagPoint3D>& point);
  /// Creates `count` new tag points named `baseName` followed by the decimal number
  /// `firstNumber`, `firstNumber` + 1, ... (never wrapping) and appends each; posts
  /// PathPointsChanged once when `count` is not 0. The new points become the path's logical and
  /// spatial children; on an orphaned path they are made and dropped.
  /// Linear in `count` times the listed points; each new point under its write lock.
  /// @throws std::bad_alloc when memory runs out; the points appended so far stay.
  void createPoints(unsigned int count, const std::wstring& baseName, unsigned short firstNumber);
  /// Unlists the point at `index` and posts PathPointsChanged; the point keeps its parents.
  /// Linear in the index and the listed points; takes the point's write lock.
  /// @return false, with nothing changed, for an index out of range.
  bool removeTagPoint(unsigned int index);
  /// Unlists the first listing of `point` (found by identity) and posts PathPointsChanged; the
  /// point keeps its parents.
  /// Linear in the listed points; takes the point's write lock.
  /// @return false, with nothing changed, for an empty handle or a point not listed.
  bool removeTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point);
  /// Unlists every point and posts PathPointsChanged, also when the list was empty. The list is
  /// empty before the first point is touched.
  /// Linear in the listed points; each under its write lock.
  void removeTagPoints();
  /// Replaces the list: removeTagPoints(), then addTagPoint for each of `points` in order,
  /// skipping those it refuses; posts PathPointsChanged.
  /// Linear in the old and new points times the listed points; each point under its write lock.
  /// @throws std::bad_alloc when memory runs out; the points listed so far stay.
  void setTagPoints(const KelSharedList<KelBasicTagPoint3D>& points);
  /// See setTagPoints(const KelSharedList<KelBasicTagPoint3D>&).
  void setTagPoints(const KelSharedVector<KelBasicTagPoint3D>& points);
  /// Exchanges the places of the points at `first` and `second` and posts PathPointsChanged,
  /// also for equal indexes (which exchange nothing).
  /// Linear in the larger index.
  /// @return false, with nothing changed, when either index is out of range.
  bool swap(unsigned int first, unsigned int second);

  /// The point at `index`, or an empty handle when out of range.
  /// Linear in the index; no lock.
  KelSharedHandle<KelBasicTagPoint3D> getTagPoint(const unsigned int& index) const;
  /// The number of listings (a point listed twice counts twice); constant time.
  unsigned int getTagPointCount() const { return static_cast<unsigned int>(points_.size()); }
  /// The index of the first listing of `point`, by identity; -1 for an empty handle or a point
  /// not listed. Linear in the list.
  int getIndex(const KelSharedHandle<KelBasicTagPoint3D>& point) const;
  /// Replaces the content of `out` with the listed points, in order.
  /// Linear in the listed points; no lock on them.
  /// @throws std::bad_alloc when memory runs out.
  void getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const;
  /// See getTagPoints(KelSharedList<KelBasicTagPoint3D>&) const.
  void getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const;

  /// Posts PathPointsChanged, then moves the point at `index` with its setTagPointLocation,
  /// under the point's write lock.
  /// Linear in the index, plus the point's location request under its write lock.
  /// @return the point's answer; RequestRejected, posting nothing, for an index out of range.
  /// @throws what the point's setTagPointLocation throws.
  [[nodiscard]] RequestStatus setTagPointRelativeLocation(unsigned int index, Xform location);

 protected:
  /// The subscriber that watches each listed point (mask: PointLocationChanged): posts
  /// PathPointsChanged on the path when `bits` holds the point's PointLocationChanged. It runs
  /// in the point's end of transaction and does not take the path's lock: whoever ends a listed
  /// point's transaction holds the path's write lock too.
  /// Constant time.
  void onPointsChange(KelSharedConstPointer<KelBasicTagPoint3D> point, const KelEventSet& bits);

 private:
  using PointList = KelSharedList<KelBasicTagPoint3D>;

  bool _addTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point);
  bool preparePoint(const KelSharedHandle<KelBasicTagPoint3D>& point);
  void stopWatching(const KelSharedHandle<KelBasicTagPoint3D>& point);
  void unlinkPoint(PointList::iterator position);
  PointList::iterator pointAt(unsigned int index);
  KelSubscriberFunctor pointWatcher();

  StoredRelativeLocation location_{PathLocationChanged};
  PointList points_;
};
