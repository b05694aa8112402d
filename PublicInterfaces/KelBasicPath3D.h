// An ordered list of tag points in 3D space. The path adopts each point it lists as its logical
// and spatial child when the point has no parent yet, and watches the listed points so that a
// moved point is announced as a change of the path.
#pragma once

#include "KelBasicEntity3D.h"
#include "KelBasicTagPoint3D.h"

class KEL_EXPORT KelBasicPath3D : public KelBasicEntity3D {
  KEL_DECLARE_ENTITY(KelBasicPath3D)

 public:
  // Event bits posted on the path's own agent, after those of KelBasicEntity3D.
  enum PathEvent { PathLocationChanged = 22, PathPointsChanged = 23 };

  KelBasicPath3D();
  // Takes the source's entity and 3D state and its relative location; the points are not copied.
  KelBasicPath3D(const KelBasicPath3D& other, CopyMode mode);
  // Stops watching the points of a path released without being destroyed.
  ~KelBasicPath3D() override;

  KelMessage getEntityTypeName() const override;  // "Tag Path"
  // Removes all points from the list first, then orphans the path as a 3D entity.
  void orphanObject() override;

 protected:
  // Stores the location and posts PathLocationChanged; always RequestAccepted.
  RequestStatus setRelativeLocation(Xform& location) override;

 public:
  Xform getRelativeLocation() const override { return location_.get(); }
  // Own virtual operations, in slot order. setRelativeProfile stores the profile's transform,
  // zeroes the caller's vectors, posts PathLocationChanged and returns RequestAccepted.
  virtual RequestStatus setRelativeProfile(Profile& profile);
  virtual Profile getRelativeProfile() const { return location_.profile(); }

  // The list of points. Indexes count from 0. Every operation that changes the list posts
  // PathPointsChanged; an empty handle or an index out of range changes nothing and gives false.
  // A point that is a logical or spatial ancestor of the path is refused too (false): adopting
  // it would close a cycle. A point may be listed more than once.
  bool addTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point);
  // Only before an existing point (index below the count); appending is addTagPoint's.
  bool insertTagPoint(unsigned int index, const KelSharedHandle<KelBasicTagPoint3D>& point);
  // Appends `count` new points named baseName followed by firstNumber, firstNumber + 1, ...
  void createPoints(unsigned int count, const std::wstring& baseName, unsigned short firstNumber);
  // Removal unlinks the point from the list only: it stays a child of the path.
  bool removeTagPoint(unsigned int index);
  bool removeTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point);  // the first listing
  void removeTagPoints();
  // Replaces the list; empty handles among the points are skipped.
  void setTagPoints(const KelSharedList<KelBasicTagPoint3D>& points);
  void setTagPoints(const KelSharedVector<KelBasicTagPoint3D>& points);
  // Equal indexes exchange nothing but still count as a change.
  bool swap(unsigned int first, unsigned int second);

  KelSharedHandle<KelBasicTagPoint3D> getTagPoint(const unsigned int& index) const;
  unsigned int getTagPointCount() const { return static_cast<unsigned int>(points_.size()); }
  int getIndex(const KelSharedHandle<KelBasicTagPoint3D>& point) const;  // -1 when absent
  void getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const;
  void getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const;

  // Posts PathPointsChanged and moves the point at `index` with its setTagPointLocation;
  // RequestRejected for an index out of range.
  RequestStatus setTagPointRelativeLocation(unsigned int index, Xform location);

 protected:
  // Watches each listed point: its PointLocationChanged posts PathPointsChanged here.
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
