// A small concrete relationship for the tests: the outer entity sits at a fixed offset in the
// inner entity's frame, and the repair moves the outer entity there. It counts its checks,
// repairs and steps, and opens the protected parts the tests reach. Each test program is one
// source file, so the class statics live here.
#pragma once

#include "KelBasicRelationship3D.h"
#include "KelSystem/KelException.h"

class OffsetRelationship : public KelBasicRelationship3D {
  KEL_DECLARE_ENTITY(OffsetRelationship)

 public:
  OffsetRelationship() = default;
  OffsetRelationship(const OffsetRelationship& other, CopyMode mode)
      : KelBasicRelationship3D(other, mode), offset(other.offset) {}

  using KelBasicRelationship3D::calcVariableProfile;
  using KelBasicRelationship3D::clearCameraRelationship;
  using KelBasicRelationship3D::setCameraRelationship;

  // Where the outer entity belongs, in the inner entity's frame.
  Xform offset;
  mutable int checks = 0;
  int repairs = 0;
  int inits = 0;
  int cleanups = 0;
  // Whether RelationshipSet was pending when the last repair ran.
  bool setPendingAtRepair = false;
  // Makes cleanup throw, as a subclass's failing step would.
  bool failCleanup = false;
  // Whether the calling thread held the outer entity's lock during the last cleanup.
  bool outerLockedAtCleanup = false;

 protected:
  void initRelationship() override { ++inits; }
  void cleanup() override {
    if (failCleanup) throw KelERuntimeError(KelMessage(L"cleanup failed", "test", __LINE__));
    ++cleanups;
    const Entity3DHandle outer = getOuterEntity();
    outerLockedAtCleanup = outer && outer->isLockedByCurrentThread();
  }
  bool checkRelationship(const Profile& variableProfile) const override {
    ++checks;
    return variableProfile.getXform().isApprox(offset, 1e-9);
  }
  void repairRelationship() override {
    ++repairs;
    setPendingAtRepair = isEventPending(RelationshipSet);
    Xform X_WO = Entity3DHandle(getInnerEntity(), KelReadLock)->getBaseLocation() * offset;
    const Entity3DHandle outer(getOuterEntity(), KelWriteLock);
    EXPECT_NE(outer->setBaseLocation(X_WO), KelBasicEntity::RequestRejected);
  }
};
KEL_DEFINE_CLASS(OffsetRelationship, KelBasicRelationship3D,
                 "3c9e2f4a-7b1d-4e8c-9a2f-5d6e7f8a9b0c");

using OffsetHandle = KelSharedHandle<OffsetRelationship>;
