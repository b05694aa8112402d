// The rigid connection: its variable location is derived from the relative location it stores,
// so a relative location stays as set whatever the offsets become. Every add, attach and grab
// of bodies makes one.
#pragma once

#include "KelBasicConnection3D.h"

/// A rigid connection between an inner and an outer body. Made by create(name), which gives an
/// unconnected attachment, copied by clone(handle, mode) (unconnected too) and orphaned by
/// destroy(handle) (see KelClassFrame.h). Locking as for KelBasicConnection3D.
class KEL_EXPORT KelBasicAttachment3D : public KelBasicConnection3D {
  KEL_DECLARE_ENTITY(KelBasicAttachment3D)

 public:
  /// An unconnected attachment, named DefaultBaseName. Prefer create().
  /// Constant time.
  KelBasicAttachment3D();
  /// An unconnected copy (see KelBasicConnection3D's copy).
  /// Linear in the names and description it copies; takes no lock.
  KelBasicAttachment3D(const KelBasicAttachment3D& other, CopyMode mode);
  /// Disconnects an attachment that was not orphaned; lets no exception out.
  /// Costs the connection's orphaning when the attachment was not orphaned.
  ~KelBasicAttachment3D() override;

  /// The type title "Attachment".
  /// Constant time.
  KelMessage getEntityTypeName() const override;
  /// Orphans the attachment as a connection; does nothing when it is orphaned already.
  /// Costs KelBasicConnection3D::orphanObject.
  void orphanObject() override;
  /// The stored relative location, copied.
  /// Constant time.
  Xform getRelativeLocation() const override;

 protected:
  /// inverse(inner offset) × the stored relative location × outer offset, so that working the
  /// relative location out again (updateRelativeLocation) gives the stored one back.
  /// Constant time.
  Xform getVariableLocation() const override;
};
