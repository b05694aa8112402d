// The manufacturing cell demo: a world "Cell" under the single universe with stations and their
// parts, told as a few short scenes. Each scene prints what it did.
#include "demo_support.h"

namespace {

// Prints the entity's subtree, one line per entity: its own name and its full name.
void printTree(const Entity& entity, int depth = 0) {
  std::cout << std::string(2 * depth, ' ') << text(entity->getEntityName()) << "    ("
            << fullName(entity) << ")\n";
  KelSharedList<KelBasicEntity> children;
  entity->getLogicalChildren(children);
  for (const Entity& child : children) printTree(child, depth + 1);
}

Entity addChild(const Entity& parent, const std::wstring& name) {
  Entity child = KelBasicEntity::create(name);
  parent->addLogicalChild(child);
  return child;
}

// Scene 1: the cell with a loading station, a press and an inspection station.
World buildCell() {
  heading("Building the cell");
  World cell = KelBasicWorld::create(L"Cell");
  KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)->addEntity(cell);
  Entity loading = addChild(cell, L"Loading");
  addChild(loading, L"Conveyor");
  addChild(loading, L"Pallet");
  Entity press = addChild(cell, L"Press");
  addChild(press, L"Die");
  addChild(press, L"Ram");
  Entity inspection = addChild(cell, L"Inspection");
  addChild(inspection, L"Camera");
  printTree(cell);
  return cell;
}

// Scene 2: the press becomes a stamping station. Its parts learn their new full names when the
// press's transaction ends.
void renameStation(const World& cell) {
  heading("Renaming the press");
  Entity press = cell->findEntity(L"Press");
  Entity die = press->findEntity(L"Die");
  press->setEntityName(L"Stamping");
  std::cout << "before the transaction ends: " << fullName(die) << "\n";
  press->flushLogicalState();
  std::cout << "after it ends:               " << fullName(die) << "\n";
}

// Scene 3: paths relative to an entity, and absolute ones from the world.
void findByPath(const World& cell) {
  heading("Finding entities by path");
  Entity camera = cell->findEntity(L"Inspection/Camera");
  for (const wchar_t* path :
       {L"/Cell/Stamping/Ram", L"/Cell/Loading/Pallet", L"/Cell", L"/Cell/Stamping/Nozzle"}) {
    Entity found = camera->findEntity(path);
    std::cout << text(path) << " -> "
              << (found ? text(found->getEntityTitle().scribe()) : std::string("not found"))
              << "\n";
  }
}

// Scene 4: a second loading station, copied with its parts.
void copySubtree(const World& cell) {
  heading("Copying the loading station");
  Entity copy = KelBasicEntity::clone(cell->findEntity(L"Loading"), KelCopyMembers);
  copy->setEntityName(L"Loading 2");
  cell->addEntity(copy);
  copy->flushLogicalState();
  printTree(copy);
}

// Scene 5: the inspection station leaves the cell; orphaning cuts it and its parts loose.
void orphanStation(const World& cell) {
  heading("Orphaning the inspection station");
  Entity inspection = cell->findEntity(L"Inspection");
  Entity camera = inspection->findEntity(L"Camera");
  cell->destroyEntity(inspection);
  std::cout << "inspection orphaned: " << std::boolalpha << inspection->isOrphaned()
            << ", camera orphaned: " << camera->isOrphaned()
            << ", stations left: " << cell->getEntityCount() << "\n";
}

}  // namespace

int main() {
  World cell = buildCell();
  renameStation(cell);
  findByPath(cell);
  copySubtree(cell);
  orphanStation(cell);
  runSpatialScenes(cell);
  runBodyScenes(cell);
  runAnalysisScenes(cell);
  runLineScenes(cell);
  heading("The cell now");
  cell->flushLogicalState();
  printTree(cell);
  KelBasicWorld::destroy(cell);
  return 0;
}
