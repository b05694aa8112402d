// Workpieces: the owner set, the stored bounding box and speed, and orphaning that lets the
// owners go.
#include "KelBasicWorkpiece3D.h"

#include "internal/KelTreeMechanics.h"

KEL_DEFINE_CLASS(KelBasicWorkpiece3D, KelBasicBody3D, "0199efb8-72be-458a-9006-d0bb08a2f4a5");

namespace {
const char* const kSourceFile = "KelWDMMD.m/src/KelBasicWorkpiece3D";
}  // namespace

KelBasicWorkpiece3D::KelBasicWorkpiece3D() = default;

KelBasicWorkpiece3D::KelBasicWorkpiece3D(const KelBasicWorkpiece3D& other, CopyMode mode)
    : KelBasicBody3D(other, mode), speed_(other.speed_) {}

KelBasicWorkpiece3D::~KelBasicWorkpiece3D() {
  try {
    if (!isOrphaned()) orphanObject();
  } catch (...) {
    // A destructor lets nothing out; the relations it could not cut die with the handles.
  }
}

KelMessage KelBasicWorkpiece3D::getEntityTypeName() const {
  return KelMessage(L"Workpiece");
}

void KelBasicWorkpiece3D::orphanObject() {
  if (isOrphaned()) return;
  const KelSharedHandle<KelBasicWorkpiece3D> keepAlive(this);
  setOrphaning();
  owners_.clear();
  KelBasicBody3D::orphanObject();
}

void KelBasicWorkpiece3D::addOwner(const KelSharedHandle<KelBasicBody3D>& owner) {
  if (!owner) return;
  if (owner.identity() == this) {
    throw KelInternal::relationError<KelEInvalidRelation>(L"%1 cannot own itself", kSourceFile,
                                                          __LINE__, KelInternal::titleOf(this));
  }
  KelInternal::requireOpenForRelations(*this, *owner, kSourceFile, __LINE__);
  owners_.insert(owner);
}

void KelBasicWorkpiece3D::removeOwner(const KelSharedHandle<KelBasicBody3D>& owner) {
  owners_.erase(owner);
}
