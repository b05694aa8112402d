// Gathers the 3D entities of a world whose base locations must be announced again and announces
// them in one pass: only the top-most of them (the others follow their ancestor), and not the
// bodies whose observer waits in the observer list (it will bring them up to date itself).
#pragma once

#include "KelBasicEntity3D.h"
#include "KelBasicWorld.h"
#include "KelObserverList.h"
#include "KelWorldModelExport.h"

/// An extension of a KelBasicWorld holding the pending entities, each once (ordered by
/// identity), until the next flushBaseLocations(). Made by create(world), copied by
/// clone(extension, mode, newWorld) (a copy starts with nothing pending) and orphaned by
/// destroy(extension) (see KelClassFrame.h). It holds counted handles to the pending entities.
///
/// Locks. The caller holds the extension's write lock around both operations;
/// flushBaseLocations() takes each entity it reads or changes under the entity's write lock,
/// and the observer list under its own, so a caller does not hold an entity's lock while another
/// thread flushes.
class KEL_EXPORT KelFlushableExt : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(KelFlushableExt, KelBasicWorld)

 public:
  /// Nothing pending; unbound. Prefer create(world).
  /// Constant time.
  KelFlushableExt() = default;
  /// An unbound copy with nothing pending: `other`'s entities are not copied. The mode makes no
  /// difference.
  /// Constant time.
  KelFlushableExt(const KelFlushableExt& other, CopyMode mode);

  // Own virtual operations, in slot order.
  /// Announces the base locations of the pending entities again and forgets them all:
  /// 1. Of the pending entities (in identity order; empty and orphaned ones are skipped) only
  ///    the top-most are kept: one below another pending entity in the spatial tree is dropped,
  ///    whichever was added first.
  /// 2. A kept entity that is a KelBasicBody3D is skipped while its body observer (its extension
  ///    of class identifier "be6df0ce-d500-11d3-a436-0004ac960d10", a KelObserverBase) waits in
  ///    `observers` (KelObserverList::in_list; never for an empty handle).
  /// 3. Each other kept entity is appended to `announced` (its entries stay in front) and, under
  ///    its write lock, stores its own base location again (setBaseLocation), which posts
  ///    BaseLocationChanged. When the store is refused (a body without an inner connection, the
  ///    usual top-most body) BaseLocationChanged is posted all the same. Either way the entity's
  ///    spatial descendants follow when its transaction ends.
  /// Every check of steps 1 and 2 comes before any entity is announced. Requests made while the
  /// entities are announced are kept for the next flush. Linear in the pending entities times
  /// the kept ones times the depth of the tree, plus the announcements.
  /// @throws KelEInvalidCast when a body's extension under the identifier above is not a
  ///   KelObserverBase; nothing is announced or appended and the entities stay pending.
  /// @throws KelEAssertion ("Software", "Invalid request status") from an entity whose class
  ///   answers a location request with another value; the entities announced so far stay in
  ///   `announced`, and every entity stays pending.
  /// @throws std::bad_alloc when memory runs out; the entities stay pending.
  virtual void flushBaseLocations(KelSharedHandle<KelObserverList> observers,
                                  KelSharedList<KelBasicEntity3D>& announced);
  /// Adds `entity` to the pending entities (once, by identity). Ignored for an empty handle and
  /// while an observer-list pass on the calling thread applies observers
  /// (KelObserverList::applying_changes() non-zero), so that requests made by observers'
  /// functors do not gather. Logarithmic in the pending entities.
  /// @throws std::bad_alloc when memory runs out.
  virtual void add_to_flushBaseLocationlist(KelSharedHandle<KelBasicEntity3D> entity);

 protected:
  /// Releases the pending entities.
  /// Linear in the pending entities.
  ~KelFlushableExt() override;

 private:
  KelSharedSet<KelBasicEntity3D> pending_;
};
