// Cameras: a body holding one relationship, repaired by a hook when the camera moves.
#include "KelBasicCamera3D.h"

#include "internal/KelTreeMechanics.h"

KEL_DEFINE_CLASS(KelBasicCamera3D, KelBasicBody3D, "ca16facc-b4d2-11d3-a67a-080069093759");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicCamera3D";
}  // namespace

KelBasicCamera3D::KelBasicCamera3D() {
  addNotificationHook(repairHook());
}

KelBasicCamera3D::KelBasicCamera3D(const KelBasicCamera3D& other, CopyMode mode)
    : KelBasicBody3D(other, mode) {
  addNotificationHook(repairHook());
}

KelBasicCamera3D::~KelBasicCamera3D() {
  try {
    if (!isOrphaned()) orphanObject();
  } catch (...) {
    // A destructor lets nothing out; the relations it could not cut die with the handles.
  }
}

KelMessage KelBasicCamera3D::getEntityTypeName() const {
  return KelMessage(L"Camera");
}

namespace {
// Whether `relationship` still holds an entity, read under its pair's leaf guard alone.
bool holdsAnEntity(const KelBasicCamera3D::RelationshipHandle& relationship) {
  return relationship->isRelationshipSet() || relationship->getOuterEntity();
}
}  // namespace

void KelBasicCamera3D::prepareOrphaning() {
  const RelationshipHandle relationship =
      KelSharedHandle<KelBasicCamera3D>(this, KelReadLock)->relationship_;
  if (!relationship || !holdsAnEntity(relationship)) return;
  RelationshipHandle(relationship, KelWriteLock)->releaseRelationship();
}

void KelBasicCamera3D::orphanObject() {
  if (isOrphaned()) return;
  const KelSharedHandle<KelBasicCamera3D> keepAlive(this);
  // The release comes first: a cleanup that throws leaves the camera as it was. The
  // relationship comes before the camera in the lock order, so it is taken here only when it
  // still holds an entity (a teardown of the camera's subtree, a pair set again meanwhile).
  if (relationship_ && holdsAnEntity(relationship_)) {
    const RelationshipHandle relationship(relationship_, KelWriteLock);
    relationship->releaseRelationship();
  }
  setOrphaning();
  removeNotificationHook(repairHook());
  relationship_.detach();
  KelBasicBody3D::orphanObject();
}

void KelBasicCamera3D::setRelationship(const RelationshipHandle& relationship) {
  if (!relationship) return;
  if (relationship_) {
    throw KelInternal::relationError<KelEAlreadyRegistered>(
        L"The specified relation is already is use", kSourceFile, __LINE__);
  }
  KelInternal::requireOpenForRelations(*this, *relationship, kSourceFile, __LINE__);
  // In the lazy mode a leaf is skipped by its parent's propagation and would never see its
  // BaseLocationChanged: a camera with a relationship must be visited.
  setPropagateLocation(true);
  relationship_ = relationship;
}

KelFunctor0 KelBasicCamera3D::repairHook() {
  return KelFunctor0(this, &KelBasicCamera3D::onCameraTransaction);
}

void KelBasicCamera3D::onCameraTransaction() {
  if (!relationship_ || !isEventPending(BaseLocationChanged)) return;
  // Without the relationship's lock: a thread holding the relationship repairs it by locking
  // this camera, so the camera's hook must never wait for the relationship.
  if (relationship_->getSyncMode() == KelBasicRelationship3D::SyncAutomatic) {
    relationship_->synchronize();
  }
}
