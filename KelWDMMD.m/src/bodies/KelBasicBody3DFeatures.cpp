// The features of a body: the frames, tag points, paths and other 3D entities it holds as
// spatial children, added, removed and listed by kind.
#include "KelBasicBody3D.h"

#include "KelBasicFrame3D.h"
#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "bodies/KelBodyDetail.h"

namespace {
using KelInternal::notAChild;
using BodyHandle = KelBasicBody3D::BodyHandle;
using Entity3DHandle = KelBasicBody3D::Entity3DHandle;

// `out` becomes `entities`, each converted to a handle of T (they all derive from T).
template <class T, class In, class Out>
void convertAll(const In& entities, Out& out) {
  out.clear();
  for (const auto& entity : entities) out.push_back(KelSharedHandle<T>(entity));
}

template <class T, class Out>
void spatialChildrenAs(const KelBasicEntity3D& parent, Out& out) {
  KelSharedVector<KelBasicEntity3D> children;
  parent.getSpatialChildren(T::ClassInfo(), children);
  convertAll<T>(children, out);
}
}  // namespace

void KelBasicBody3D::addFeature(const Entity3DHandle& feature) {
  const Entity3DHandle locked(feature, KelWriteLock);
  checkNewLogicalChild(locked);
  checkNewSpatialChild(locked);
  addLogicalChild(locked);
  addSpatialChild(locked);
}

void KelBasicBody3D::removeFeature(const Entity3DHandle& feature) {
  if (!hasSpatialChild(feature)) {
    throw notAChild(L"%1 is not a spatial child of %2", feature.get(), this, __LINE__);
  }
  if (!hasLogicalChild(feature)) {
    throw notAChild(L"%1 is not a logical child of %2", feature.get(), this, __LINE__);
  }
  removeSpatialChild(feature);
  removeLogicalChild(feature);
}

void KelBasicBody3D::removeFeatures(const KelClassInfo& info, unsigned event) {
  removeSpatialChildren(info);
  removeLogicalChildren(info);
  postEvent(event);
}

void KelBasicBody3D::destroyFeatures(const KelClassInfo& info) {
  orphanLogicalChildren(info);
  postEvent(FeaturesRemoved);
}

void KelBasicBody3D::addFrame(const FrameHandle& frame) {
  addFeature(frame);
}

void KelBasicBody3D::addPath(const PathHandle& path) {
  addFeature(path);
}

void KelBasicBody3D::addTagPoint(const TagPointHandle& point) {
  addFeature(point);
}

void KelBasicBody3D::removeFrame(const FrameHandle& frame) {
  removeFeature(frame);
}

void KelBasicBody3D::removePath(const PathHandle& path) {
  removeFeature(path);
}

void KelBasicBody3D::removeTagPoint(const TagPointHandle& point) {
  removeFeature(point);
}

void KelBasicBody3D::destroyFrame(const FrameHandle& frame) {
  orphanLogicalChild(frame);
}

void KelBasicBody3D::destroyPath(const PathHandle& path) {
  orphanLogicalChild(path);
}

void KelBasicBody3D::destroyPoint(const TagPointHandle& point) {
  orphanLogicalChild(point);
}

bool KelBasicBody3D::hasFrame(const FrameHandle& frame) const {
  return hasSpatialChild(frame);
}

bool KelBasicBody3D::hasPath(const PathHandle& path) const {
  return hasSpatialChild(path);
}

bool KelBasicBody3D::hasPoint(const TagPointHandle& point) const {
  return hasSpatialChild(point);
}

bool KelBasicBody3D::hasOuterBody(const BodyHandle& body) const {
  return hasSpatialChild(body);
}

void KelBasicBody3D::getFrames(KelSharedList<KelBasicFrame3D>& out) const {
  spatialChildrenAs<KelBasicFrame3D>(*this, out);
}

void KelBasicBody3D::getFrames(KelSharedVector<KelBasicFrame3D>& out) const {
  spatialChildrenAs<KelBasicFrame3D>(*this, out);
}

void KelBasicBody3D::getPaths(KelSharedList<KelBasicPath3D>& out) const {
  spatialChildrenAs<KelBasicPath3D>(*this, out);
}

void KelBasicBody3D::getPaths(KelSharedVector<KelBasicPath3D>& out) const {
  spatialChildrenAs<KelBasicPath3D>(*this, out);
}

void KelBasicBody3D::getTagPoints(KelSharedList<KelBasicTagPoint3D>& out) const {
  spatialChildrenAs<KelBasicTagPoint3D>(*this, out);
}

void KelBasicBody3D::getTagPoints(KelSharedVector<KelBasicTagPoint3D>& out) const {
  spatialChildrenAs<KelBasicTagPoint3D>(*this, out);
}

void KelBasicBody3D::getOuterBodies(KelSharedList<KelBasicBody3D>& out) const {
  spatialChildrenAs<KelBasicBody3D>(*this, out);
}

void KelBasicBody3D::getOuterBodies(KelSharedVector<KelBasicBody3D>& out) const {
  spatialChildrenAs<KelBasicBody3D>(*this, out);
}

std::size_t KelBasicBody3D::getFrameCount() const {
  return getSpatialChildrenCount(KelBasicFrame3D::ClassInfo());
}

std::size_t KelBasicBody3D::getPathCount() const {
  return getSpatialChildrenCount(KelBasicPath3D::ClassInfo());
}

std::size_t KelBasicBody3D::getTagPointCount() const {
  return getSpatialChildrenCount(KelBasicTagPoint3D::ClassInfo());
}

std::size_t KelBasicBody3D::getOuterBodyCount() const {
  return getSpatialChildrenCount(ClassInfo());
}

void KelBasicBody3D::removeFrames() {
  removeFeatures(KelBasicFrame3D::ClassInfo(), FeaturesRemoved);
}

void KelBasicBody3D::removePaths() {
  removeFeatures(KelBasicPath3D::ClassInfo(), PathsRemoved);
}

void KelBasicBody3D::removeTagPoints() {
  removeFeatures(KelBasicTagPoint3D::ClassInfo(), TagPointsRemoved);
}

void KelBasicBody3D::destroyFrames() {
  destroyFeatures(KelBasicFrame3D::ClassInfo());
}

void KelBasicBody3D::destroyPaths() {
  destroyFeatures(KelBasicPath3D::ClassInfo());
}

void KelBasicBody3D::destroyPoints() {
  destroyFeatures(KelBasicTagPoint3D::ClassInfo());
}

void KelBasicBody3D::removeAll() {
  releaseOuterBodies();
  orphanLogicalChildren(KelBasicAttachment3D::ClassInfo());
  removeSpatialChildren();
  removeLogicalChildren();
}

void KelBasicBody3D::destroyAll() {
  releaseOuterBodies();
  removeSpatialChildren();
  orphanLogicalChildren();
}
