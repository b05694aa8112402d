// The host interface that ties a host product object to the world entity standing for it, either
// once or per context (a host component naming the structure in which the object is seen). The
// library implements it itself, in KelEWDMExt.
#pragma once

#include "KelBasicEntity.h"
#include "KelHostInterface.h"
#include "KelObjectModel/KelSharedCollections.h"
#include "Mox/MoxRawCollPV.h"

/// The interface identifier of KelIWDMExt, "12c434f6-9708-0000-0288-030a2f000000".
extern KEL_EXPORT const KelUUID IID_KelIWDMExt;

/// A host component answering which world entity stands for it, per context. A context is any
/// host component; a null one means "no context". Contexts are told apart by the implementation
/// object they stand for (GetImpl(0)), so two interface pointers of one component are one context.
/// Its operations follow those of MoxBaseUnknown in this slot order. Their cost and locks are
/// the implementation's; the library's own, KelEWDMExt, takes no lock.
class KEL_EXPORT KelIWDMExt : public MoxBaseUnknown {
  KEL_DECLARE_HOST_INTERFACE(KelIWDMExt)

 public:
  /// The entity standing for the object in `context` (null: the entity last found or set), or an
  /// empty handle when there is none.
  virtual KelSharedHandle<KelBasicEntity> GetWDMEntity(MoxBaseUnknown* context) = 0;
  /// Binds `entity` to `context`; an empty `entity` removes the binding of `context`. A null
  /// `context` changes nothing.
  virtual void SetWDMEntity(const KelSharedHandle<KelBasicEntity>& entity,
                            MoxBaseUnknown* context) = 0;
  /// Whether an entity stands for the object in `context` (null: whether any does).
  virtual bool HasWDMEntity(MoxBaseUnknown* context) = 0;
  /// Appends every binding, contexts to `contexts` and their entities to `entities`, in the same
  /// order; neither is emptied first.
  virtual void GetWDMEntities(KelSharedList<KelBasicEntity>& entities, MoxRawCollPV& contexts) = 0;
};

/// Holds one reference to a KelIWDMExt.
using KelIWDMExt_var = MoxVar<KelIWDMExt>;
