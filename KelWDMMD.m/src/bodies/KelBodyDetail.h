// What the sources of KelBasicBody3D share: the source name their messages give, and the small
// helpers that more than one of them uses.
#pragma once

#include "KelBasicBody3D.h"
#include "internal/KelTreeMechanics.h"

namespace KelInternal {

inline constexpr const char* kBodySourceFile = "KelWDMMD.m/src/KelBasicBody3D";

/// The entity as a body, or an empty handle when it is none (never throws).
template <class T>
KelSharedHandle<KelBasicBody3D> bodyOrNone(const KelSharedHandle<T>& entity) {
  return entity.isDerivedFrom(KelBasicBody3D::ClassInfo()) ? KelSharedHandle<KelBasicBody3D>(entity)
                                                           : KelSharedHandle<KelBasicBody3D>();
}

inline KelENotFound notAChild(const wchar_t* text, const KelBasicEntity* child,
                              const KelBasicEntity* parent, int line) {
  return relationError<KelENotFound>(text, kBodySourceFile, line, titleOf(child), titleOf(parent));
}

/// Where a body attached or grabbed here goes back to: its present home, else the body it sits
/// on. A home that is orphaned takes nothing back and is not kept.
inline KelSharedHandle<KelBasicBody3D> homeOf(const KelBasicBody3D& body) {
  KelSharedHandle<KelBasicBody3D> home(body.getAlternateSpatialParent());
  if (!home) home = KelSharedHandle<KelBasicBody3D>(body.getSpatialParent());
  if (home && home->isOrphanedOrOrphaning()) home.detach();
  return home;
}

}  // namespace KelInternal
