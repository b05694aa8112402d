// Relationships: setting and releasing the pair, the variable profile, the check and the repair
// by synchronisation mode, and the door through which relationships reach cameras.
#include "KelBasicRelationship3D.h"

#include <mutex>
#include <utility>

#include "KelBasicCamera3D.h"
#include "internal/KelTreeMechanics.h"

KEL_DEFINE_ABSTRACT_CLASS(KelBasicRelationship3D, KelBasicEntity,
                          "ef54fbc8-af22-11d3-a43a-0800690a4808");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicRelationship3D";

// The base location of `entity`, read under its read lock (a lazy entity works it out).
KelBasicRelationship3D::Xform baseLocationOf(const KelBasicRelationship3D::Entity3DHandle& entity) {
  const KelBasicRelationship3D::Entity3DHandle locked(entity, KelReadLock);
  return locked->getBaseLocation();
}
}  // namespace

KelBasicRelationship3D::KelBasicRelationship3D() = default;

KelBasicRelationship3D::KelBasicRelationship3D(const KelBasicRelationship3D& other, CopyMode mode)
    : KelBasicEntity(other, mode), syncMode_(other.syncMode_.load()) {}

KelBasicRelationship3D::~KelBasicRelationship3D() = default;

KelMessage KelBasicRelationship3D::getEntityTypeName() const {
  return KelMessage(L"Relationship");
}

void KelBasicRelationship3D::orphanObject() {
  if (isOrphaned()) return;
  const RelationshipHandle keepAlive(this);
  releaseRelationship();
  KelBasicEntity::orphanObject();
}

// ---------------------------------------------------------------------------------------------
// Setting and releasing

void KelBasicRelationship3D::setRelationship(const Entity3DHandle& inner,
                                             const Entity3DHandle& outer) {
  if (holdsEntity()) {
    throw KelInternal::relationError<KelEAlreadyRegistered>(
        L"The specified relation entity is already in use", kSourceFile, __LINE__);
  }
  if (inner == outer) {
    throw KelInternal::relationError<KelEInvalidRelation>(
        L"The inner and outer entitis are the same", kSourceFile, __LINE__);
  }
  for (const Entity3DHandle& entity : {inner, outer}) {
    if (entity) KelInternal::requireOpenForRelations(*this, *entity, kSourceFile, __LINE__);
  }
  {
    const std::lock_guard<std::mutex> guard(KelLeafGuard(this));
    inner_ = inner;
    outer_ = outer;
  }
  initRelationship();
  if (getSyncMode() == SyncAutomatic) synchronize();
  postEvent(RelationshipSet);
}

void KelBasicRelationship3D::releaseRelationship() {
  if (!holdsEntity()) return;
  cleanup();
  Pair released;
  {
    const std::lock_guard<std::mutex> guard(KelLeafGuard(this));
    std::swap(released.inner, inner_);
    std::swap(released.outer, outer_);
  }
  setSyncMode(SyncAutomatic);
  postEvent(RelationshipReleased);
}

// ---------------------------------------------------------------------------------------------
// Check and repair

KelBasicRelationship3D::Pair KelBasicRelationship3D::pair() const {
  const std::lock_guard<std::mutex> guard(KelLeafGuard(this));
  return Pair{inner_, outer_};
}

KelBasicRelationship3D::Entity3DHandle KelBasicRelationship3D::getInnerEntity() const {
  return pair().inner;
}

KelBasicRelationship3D::Entity3DHandle KelBasicRelationship3D::getOuterEntity() const {
  return pair().outer;
}

bool KelBasicRelationship3D::holdsEntity() const {
  const Pair held = pair();
  return held.inner || held.outer;
}

KelBasicRelationship3D::Profile KelBasicRelationship3D::calcVariableProfile() const {
  const Pair held = pair();
  if (!held.inner || !held.outer) return Profile();
  const Xform X_WI = baseLocationOf(held.inner);
  const Xform X_WO = baseLocationOf(held.outer);
  return Profile(X_WI.inverse() * X_WO);  // X_IO
}

bool KelBasicRelationship3D::verifyRelationship() const {
  const Pair held = pair();
  return !held.inner || !held.outer || checkRelationship(calcVariableProfile());
}

void KelBasicRelationship3D::synchronize() {
  if (!verifyRelationship()) repairRelationship();
}

// ---------------------------------------------------------------------------------------------
// Cameras

void KelBasicRelationship3D::setCameraRelationship(const CameraHandle& camera,
                                                   const RelationshipHandle& relationship) {
  if (!camera || !relationship) return;
  const CameraHandle locked(camera, KelWriteLock);
  locked->setRelationship(relationship);
}

void KelBasicRelationship3D::clearCameraRelationship(const CameraHandle& camera) {
  if (!camera) return;
  const CameraHandle locked(camera, KelWriteLock);
  locked->clearRelationship();
}
