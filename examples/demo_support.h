// What the demo's scenes share: printing helpers and the scene functions of each file.
#pragma once

#include <iostream>
#include <string>

#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelSystem/KelText.h"

using Entity = KelSharedHandle<KelBasicEntity>;
using World = KelSharedHandle<KelBasicWorld>;

inline void heading(const std::string& title) {
  std::cout << "\n== " << title << " ==\n";
}

inline std::string text(const std::wstring& wide) {
  return KelToUtf8(wide);
}

inline std::string fullName(const Entity& entity) {
  return text(entity->getEntityName(KelBasicEntity::FullName, L'/'));
}

// The cell placed in space: frames, a fixture, a path of tag points, moves and hand-ons.
void runSpatialScenes(const World& cell);
