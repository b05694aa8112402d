// An exchange zone: a body that marks a place where workpieces are handed over from one
// resource to another. It adds nothing to the body but its kind.
#pragma once

#include "KelBasicBody3D.h"

/// An exchange zone body, with every body behaviour and no state of its own; it is copied and
/// orphaned as a body. Made by create(name), copied by clone(handle, mode) and orphaned by
/// destroy(handle) (see KelClassFrame.h). Locking as for KelBasicBody3D.
class KEL_EXPORT KelBasicExchangeZone3D : public KelBasicBody3D {
  KEL_DECLARE_ENTITY(KelBasicExchangeZone3D)

 public:
  /// A free exchange zone at the identity, as a new body.
  /// Constant time.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicExchangeZone3D();
  /// A copy of `other` as KelBasicBody3D copies it.
  /// Linear in the names and description it copies; takes no lock.
  /// @throws std::bad_alloc when memory runs out.
  KelBasicExchangeZone3D(const KelBasicExchangeZone3D& other, CopyMode mode);
  /// Orphaned as a body (KelBasicBody3D's destructor); lets no exception out.
  /// Costs the body's orphaning when the zone was not orphaned.
  ~KelBasicExchangeZone3D() override;

  /// The type title "ExchangeZone".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
};
