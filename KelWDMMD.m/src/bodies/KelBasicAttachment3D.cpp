// Attachments: the rigid connection, whose variable location gives its stored relative location
// back through the offsets.
#include "KelBasicAttachment3D.h"

KEL_DEFINE_CLASS(KelBasicAttachment3D, KelBasicConnection3D,
                 "8b77a448-5b1d-11d2-9942-00207814a88a");

KelBasicAttachment3D::KelBasicAttachment3D() = default;

KelBasicAttachment3D::KelBasicAttachment3D(const KelBasicAttachment3D& other, CopyMode mode)
    : KelBasicConnection3D(other, mode) {}

KelBasicAttachment3D::~KelBasicAttachment3D() = default;

KelMessage KelBasicAttachment3D::getEntityTypeName() const {
  return KelMessage(L"Attachment");
}

void KelBasicAttachment3D::orphanObject() {
  if (isOrphaned()) return;
  KelBasicConnection3D::orphanObject();
}

KelBasicAttachment3D::Xform KelBasicAttachment3D::getRelativeLocation() const {
  return getCachedRelativeLocation();
}

// X_CD = inverse(X_IC) * X_IO * X_OD: the offsets cancel when the relative location is worked
// out again.
KelBasicAttachment3D::Xform KelBasicAttachment3D::getVariableLocation() const {
  return getInnerOffset().inverse() * getRelativeLocation() * getOuterOffset();
}
