// A host plug-in that links the world model library, so the dynamic loader brings the library in
// with it. Its one entry point builds a world, moves a path with a tag point on it, checks that
// the point followed and destroys the world.
#include <cmath>
#include <cstdio>
#include <exception>

#include "KelBasicPath3D.h"
#include "KelBasicTagPoint3D.h"
#include "KelBasicUniverse.h"
#include "KelBasicWorld.h"
#include "KelObjectModel/KelClassInfo.h"

namespace {

using Xform = KelBasicXform3D<double>;
using Vector = KelBasicVector3D<double>;

int fail(char* report, std::size_t size, const char* what) {
  std::snprintf(report, size, "%s", what);
  return -1;
}

}  // namespace

// Returns the number of class records the library registered, or -1 with the reason in
// `report`.
extern "C" __attribute__((visibility("default"))) int kelWorldPluginRun(char* report,
                                                                        std::size_t size) {
  try {
    KelSharedHandle<KelBasicWorld> world = KelBasicWorld::create(L"Plug-in cell");
    KelSharedHandle<KelBasicUniverse>(KelBasicUniverse::getUniverse(), KelWriteLock)
        ->addEntity(world);
    KelSharedHandle<KelBasicPath3D> path = KelBasicPath3D::create(L"Seam");
    world->addEntity(path);
    KelSharedHandle<KelBasicTagPoint3D> point = KelBasicTagPoint3D::create(L"Start");
    path->addTagPoint(point);
    Xform relative(Vector(1, 0, 0));
    const bool placed = point->setBaseLocation(relative) != KelBasicEntity::RequestRejected;
    point->notifySubscribers();

    Xform moved(Vector(10, 20, 30));
    const bool pathMoved = path->setBaseLocation(moved) != KelBasicEntity::RequestRejected;
    path->notifySubscribers();
    const Vector followed = point->getBaseLocation().getPosition();
    const bool ok = std::abs(followed[0] - 11) < 1e-12 && std::abs(followed[1] - 20) < 1e-12 &&
                    std::abs(followed[2] - 30) < 1e-12;
    const bool registered = KelClassRegistry::findClass("KelBasicTagPoint3D") != nullptr;
    KelBasicWorld::destroy(world);
    if (!placed || !pathMoved) return fail(report, size, "a location request was rejected");
    if (!ok) return fail(report, size, "the tag point did not follow its path");
    if (!registered) return fail(report, size, "the tag point class is not registered");
    return static_cast<int>(KelClassRegistry::getClasses().size());
  } catch (const std::exception& e) {
    return fail(report, size, e.what());
  }
}
