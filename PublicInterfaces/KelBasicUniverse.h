// The single root above all worlds, created on first use and released when the library unloads.
// Worlds are added to it as logical children; a stored full name is resolved from it downwards.
#pragma once

#include "KelBasicEntity.h"

class KEL_EXPORT KelBasicUniverse : public KelBasicEntity {
  KEL_DECLARE_ENTITY(KelBasicUniverse)

 public:
  KelBasicUniverse();
  KelBasicUniverse(const KelBasicUniverse& other, CopyMode mode);
  ~KelBasicUniverse() override;

  // The single universe, named "Universe", made on the first call from whichever thread comes
  // first; every call returns the same object. A universe made by create() is not it.
  static KelSharedHandle<KelBasicUniverse> getUniverse();

  // Adds a world (or any entity) as a logical child, with the logical tree's exceptions.
  void addEntity(const KelSharedHandle<KelBasicEntity>& entity);
  // Walks a stored full name (components separated by NameSeparator, the first this universe's
  // own name) down through the logical children, each component against a child's own name.
  // Empty when a component matches nothing; the universe itself for its own name alone. Hides
  // KelBasicEntity::findEntity, which stays reachable through a KelBasicEntity reference.
  KelSharedHandle<KelBasicEntity> findEntity(const std::wstring& fullName);

 private:
  static KelSharedHandle<KelBasicUniverse> hSingleUniverse;
};
