// The interface through which an entity's undo and redo data are cached, read and applied.
// Every operation does nothing here; subclasses give them their meaning.
#pragma once

#include "KelBasicEntity.h"
#include "KelMath/KelBasicMathVector.h"
#include "KelMath/KelBasicXform3D.h"
#include "KelWorldModelExport.h"

/// The abstract base of undo/redo extensions of a KelBasicEntity. A subclass records a state
/// with cacheUndoData, reads the states from before and after with getUndoData and getRedoData,
/// applies a state given as a vector or a transform with applyData, and forgets that its cache
/// changed with resetCacheModified. In this class every operation leaves its argument and the
/// extension unchanged. Copied onto a new owner by clone(extension, mode, newOwner) and
/// orphaned by destroy(extension) (see KelClassFrame.h). The caller holds the extension's write
/// lock around every operation; none takes a lock. Every operation of this class costs constant
/// time.
class KEL_EXPORT KelUndoRedoBase : public KelExtensionObject {
  KEL_DECLARE_ABSTRACT_EXTENSION(KelUndoRedoBase, KelBasicEntity)

 public:
  // Own virtual operations, in slot order.
  /// Applies the state `data`; does nothing here.
  virtual void applyData(KelBasicMathVector<double>& /*data*/) {}
  /// Applies the state given as the transform `location`; does nothing here.
  virtual void applyData(KelBasicXform3D<double>& /*location*/) {}
  /// Records the current state in `data`; does nothing here.
  virtual void cacheUndoData(KelBasicMathVector<double>& /*data*/) {}
  /// Fills `data` with the state after the change; does nothing here.
  virtual void getRedoData(KelBasicMathVector<double>& /*data*/) {}
  /// Fills `data` with the state before the change; does nothing here.
  virtual void getUndoData(KelBasicMathVector<double>& /*data*/) {}
  /// Forgets that the cache changed; does nothing here.
  virtual void resetCacheModified() {}

 protected:
  /// Unbound, with nothing cached.
  KelUndoRedoBase() = default;
  /// An unbound copy; there is nothing to copy here and the mode makes no difference.
  KelUndoRedoBase(const KelUndoRedoBase& other, CopyMode mode);
  /// Freed with its last handle.
  ~KelUndoRedoBase() override;
};
