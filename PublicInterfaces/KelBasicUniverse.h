// The single root above all worlds, created on first use and released when the library unloads.
// Worlds are added to it as logical children; a stored full name is resolved from it downwards.
#pragma once

#include "KelBasicEntity.h"

/// The root of the logical tree above all worlds, reached through getUniverse(). Its type title
/// is that of KelBasicEntity, "Entity". The caller holds the universe's write lock around
/// addEntity and findEntity, as for any entity (see KelBasicEntity).
class KEL_EXPORT KelBasicUniverse : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicUniverse)

 public:
  /// A universe named DefaultBaseName. It is not the single universe: getUniverse() makes that.
  /// Constant time.
  KelBasicUniverse();
  /// A copy of `other` as KelBasicEntity copies it; it is never the single universe.
  /// Linear in the names and description it copies; takes no lock.
  KelBasicUniverse(const KelBasicUniverse& other, CopyMode mode);
  /// Orphans a universe that was not orphaned; lets no exception out.
  /// Costs orphanObject (linear in the logical subtree) when the universe was not orphaned.
  ~KelBasicUniverse() override;

  /// The single universe, named "Universe", made on the first call: threads calling first at
  /// once wait for the one that makes it. Every call returns the same object; a universe made
  /// by create() is not it. Takes no entity lock. The library releases its handle when it is
  /// unloaded.
  /// Constant time after the first call.
  /// @throws std::bad_alloc when memory runs out on the first call; a later call tries again.
  static KelSharedHandle<KelBasicUniverse> getUniverse();

  /// Adds `entity` (a world, or any entity) as the last logical child: addLogicalChild, which
  /// takes the entity's write lock.
  /// O(depth) for the checks.
  /// @throws KelEInvalidRelation when `entity` is empty, is this universe or one of its
  ///   ancestors, either is orphaned or being orphaned, or the tree would get deeper than
  ///   MaxTreeDepth.
  /// @throws KelEAlreadyRegistered when `entity` has a logical parent.
  void addEntity(const KelSharedHandle<KelBasicEntity>& entity);
  /// The entity a stored full name names: components separated by NameSeparator, the first this
  /// universe's own name, each further one matched against a logical child's own name (the
  /// first child of that name). The universe itself for its own name alone; an empty handle
  /// when a component matches nothing or is empty. Holds each entity on the way under its write
  /// lock while its children are searched, and each child under its write lock while its name
  /// is compared; linear in the children of each entity on the way. Hides
  /// KelBasicEntity::findEntity, which stays reachable through a KelBasicEntity reference.
  /// @throws std::bad_alloc when memory runs out.
  KelSharedHandle<KelBasicEntity> findEntity(const std::wstring& fullName);

 private:
  static KelSharedHandle<KelBasicUniverse> hSingleUniverse;
};
