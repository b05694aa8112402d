// Marks an entity as driven by a running simulation (its state is set by the simulation rather
// than by the user) and as nestable, and announces the moment the entity becomes driven.
#pragma once

#include "KelBasicEntity.h"
#include "KelObjectModel/KelClassFrame.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicEntity holding two flags, both false at first: driven and
/// nestable. Turning driven on posts SimulationDriven on the extension's own agent, so that its
/// subscribers hear of it when the transaction ends; turning it off, or on again while on, posts
/// nothing. Made by create(entity), copied with both flags onto another entity by
/// clone(extension, mode, entity) whatever the mode, and orphaned by destroy(extension) (see
/// KelClassFrame.h); orphaning adds nothing to the extension base's. It takes no lock: callers
/// hold the extension under the object runtime's locks while threads share it.
class KEL_EXPORT KelSimulationExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelSimulationExt, KelBasicEntity)

 public:
  /// Event bits posted on the extension's own agent; an extension numbers its bits from 0.
  enum SimulationEvent {
    /// setDriven(true) while the extension was not driven: the owner has just become driven.
    SimulationDriven = 0,
  };

  /// Neither driven nor nestable; unbound. Prefer create(entity).
  /// Constant time.
  KelSimulationExt() = default;
  /// An unbound copy with both flags of `other`; the mode makes no difference.
  /// Constant time.
  KelSimulationExt(const KelSimulationExt& other, CopyMode mode = KelCopyObject);

  /// Whether the owner is driven by the simulation.
  /// Constant time; no lock.
  bool isDriven() const { return driven_; }
  /// Stores `driven`. Going from not driven to driven posts SimulationDriven first; every other
  /// change, and storing the flag it already has, posts nothing.
  /// Constant time.
  /// @throws std::bad_alloc when posting the bit inside an open KelTransaction scope runs out
  ///   of memory; the flag is kept as it was then.
  void setDriven(bool driven);
  /// Whether the owner may be nested in another simulated entity.
  /// Constant time; no lock.
  bool isNestable() const { return nestable_; }
  /// Stores `nestable`; posts nothing.
  /// Constant time; no lock.
  void setNestable(bool nestable) { nestable_ = nestable; }

 protected:
  /// Orphans the extension if it is not orphaned yet.
  /// Constant time.
  ~KelSimulationExt() override;

 private:
  bool driven_ = false;
  bool nestable_ = false;
};
