// Paths: an ordered list of tag points, adopted as children when they have no parent, and
// watched so that a moved point counts as a change of the path.
#include "KelBasicPath3D.h"

#include <algorithm>
#include <iterator>
#include <string>

KEL_DEFINE_CLASS(KelBasicPath3D, KelBasicEntity3D, "26e6f384-6158-11d3-807c-0050040cd133");

KelBasicPath3D::KelBasicPath3D() = default;

KelBasicPath3D::KelBasicPath3D(const KelBasicPath3D& other, CopyMode mode)
    : KelBasicEntity3D(other, mode), location_(other.location_) {}

KelBasicPath3D::~KelBasicPath3D() {
  if (isOrphaned()) return;
  try {
    removeTagPoints();
  } catch (...) {
    // A destructor lets nothing out.
  }
}

KelMessage KelBasicPath3D::getEntityTypeName() const {
  return KelMessage(L"Tag Path");
}

void KelBasicPath3D::orphanObject() {
  if (isOrphaned()) return;
  removeTagPoints();
  KelBasicEntity3D::orphanObject();
}

KelBasicEntity::RequestStatus KelBasicPath3D::setRelativeLocation(Xform& location) {
  location_.store(*this, location);
  return RequestAccepted;
}

KelBasicEntity::RequestStatus KelBasicPath3D::setRelativeProfile(Profile& profile) {
  location_.storeProfile(*this, profile);
  return RequestAccepted;
}

bool KelBasicPath3D::addTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  if (!_addTagPoint(point)) return false;
  postEvent(PathPointsChanged);
  return true;
}

bool KelBasicPath3D::insertTagPoint(unsigned int index,
                                    const KelSharedHandle<KelBasicTagPoint3D>& point) {
  if (index >= points_.size() || !preparePoint(point)) return false;
  points_.insert(pointAt(index), point);
  postEvent(PathPointsChanged);
  return true;
}

void KelBasicPath3D::createPoints(unsigned int count, const std::wstring& baseName,
                                  unsigned short firstNumber) {
  for (unsigned int i = 0; i < count; ++i) {
    // The number is a long so that firstNumber + i never wraps; to_wstring formats it as "%ld".
    const long number = static_cast<long>(firstNumber) + static_cast<long>(i);
    _addTagPoint(KelBasicTagPoint3D::create(baseName + std::to_wstring(number)));
  }
  if (count != 0) postEvent(PathPointsChanged);
}

bool KelBasicPath3D::removeTagPoint(unsigned int index) {
  if (index >= points_.size()) return false;
  unlinkPoint(pointAt(index));
  postEvent(PathPointsChanged);
  return true;
}

bool KelBasicPath3D::removeTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  if (!point) return false;
  const auto position = KelFindByIdentity(points_, point);
  if (position == points_.end()) return false;
  unlinkPoint(position);
  postEvent(PathPointsChanged);
  return true;
}

void KelBasicPath3D::removeTagPoints() {
  // Walk a snapshot: the list is empty before any point is touched.
  PointList snapshot;
  snapshot.swap(points_);
  for (const auto& point : snapshot) stopWatching(point);
  postEvent(PathPointsChanged);
}

void KelBasicPath3D::setTagPoints(const KelSharedList<KelBasicTagPoint3D>& points) {
  removeTagPoints();
  for (const auto& point : points) _addTagPoint(point);
  postEvent(PathPointsChanged);
}

void KelBasicPath3D::setTagPoints(const KelSharedVector<KelBasicTagPoint3D>& points) {
  removeTagPoints();
  for (const auto& point : points) _addTagPoint(point);
  postEvent(PathPointsChanged);
}

bool KelBasicPath3D::swap(unsigned int first, unsigned int second) {
  if (first >= points_.size() || second >= points_.size()) return false;
  if (first != second) std::iter_swap(pointAt(first), pointAt(second));
  postEvent(PathPointsChanged);
  return true;
}

KelSharedHandle<KelBasicTagPoint3D> KelBasicPath3D::getTagPoint(const unsigned int& index) const {
  if (index >= points_.size()) return KelSharedHandle<KelBasicTagPoint3D>();
  return *std::next(points_.begin(), index);
}

int KelBasicPath3D::getIndex(const KelSharedHandle<KelBasicTagPoint3D>& point) const {
  if (!point) return -1;
  int index = 0;
  for (const auto& listed : points_) {
    if (listed == point) return index;
    ++index;
  }
  return -1;
}

void KelBasicPath3D::getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const {
  out.assign(points_.begin(), points_.end());
}

void KelBasicPath3D::getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const {
  out.assign(points_.begin(), points_.end());
}

KelBasicEntity::RequestStatus KelBasicPath3D::setTagPointRelativeLocation(unsigned int index,
                                                                          Xform location) {
  if (index >= points_.size()) return RequestRejected;
  postEvent(PathPointsChanged);
  KelSharedHandle<KelBasicTagPoint3D> point(*pointAt(index), KelWriteLock);
  return point->setTagPointLocation(location);
}

void KelBasicPath3D::onPointsChange(KelSharedConstPointer<KelBasicTagPoint3D>,
                                    const KelEventSet& bits) {
  if (bits.test(KelBasicTagPoint3D::PointLocationChanged)) postEvent(PathPointsChanged);
}

bool KelBasicPath3D::_addTagPoint(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  if (!preparePoint(point)) return false;
  points_.push_back(point);
  return true;
}

// Adopts a parentless point as logical and spatial child and watches it. All checks come first,
// so a refused point (an ancestor of the path, an orphaned one, one too deep) leaves both
// entities as they were; an orphaned path takes no point.
bool KelBasicPath3D::preparePoint(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  if (!point || isOrphanedOrOrphaning()) return false;
  KelSharedHandle<KelBasicTagPoint3D> locked(point, KelWriteLock);
  if (locked->isOrphanedOrOrphaning()) return false;
  const bool adoptLogically = !locked->hasLogicalParent();
  const bool adoptSpatially = !locked->hasSpatialParent();
  try {
    if (adoptLogically) checkNewLogicalChild(point);
    if (adoptSpatially) checkNewSpatialChild(point);
  } catch (const KelException&) {
    return false;
  }
  if (adoptLogically) addLogicalChild(point);
  if (adoptSpatially) addSpatialChild(point);
  const KelSubscriberFunctor watcher = pointWatcher();
  if (!locked->hasSubscriber(watcher)) {
    locked->addSubscriber(watcher, KelEventMask({KelBasicTagPoint3D::PointLocationChanged}), -1);
  }
  return true;
}

// Never throws: a point that is not watched is skipped.
void KelBasicPath3D::stopWatching(const KelSharedHandle<KelBasicTagPoint3D>& point) {
  KelSharedHandle<KelBasicTagPoint3D> locked(point, KelWriteLock);
  const KelSubscriberFunctor watcher = pointWatcher();
  if (locked->hasSubscriber(watcher)) locked->removeSubscriber(watcher);
}

// A point listed more than once stays watched until its last listing goes.
void KelBasicPath3D::unlinkPoint(PointList::iterator position) {
  const KelSharedHandle<KelBasicTagPoint3D> point = *position;
  points_.erase(position);
  if (KelFindByIdentity(points_, point) == points_.end()) stopWatching(point);
}

KelBasicPath3D::PointList::iterator KelBasicPath3D::pointAt(unsigned int index) {
  return std::next(points_.begin(), index);
}

KelSubscriberFunctor KelBasicPath3D::pointWatcher() {
  return KelSubscriberFunctor(this, &KelBasicPath3D::onPointsChange);
}
