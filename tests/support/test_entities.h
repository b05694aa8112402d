// Test-only classes shared by the test programs: a world whose analytic mode a test switches
// directly, and an extension that runs a callback when its owner orphans it. Each test program
// is one source file, so the class statics live here.
#pragma once

#include <functional>

#include "KelBasicWorld.h"

class AnalyticWorld : public KelBasicWorld {
  KEL_DECLARE_ENTITY(AnalyticWorld)

 public:
  AnalyticWorld() = default;
  AnalyticWorld(const AnalyticWorld& other, CopyMode mode) : KelBasicWorld(other, mode) {}
  using KelBasicWorld::setAnalyticMode;
  using KelBasicWorld::suspendAnalyticMode;
};
KEL_DEFINE_CLASS(AnalyticWorld, KelBasicWorld, "7a2b3c4d-5e6f-4a70-8b81-92a3b4c5d6e7");

// Runs `onOrphan` once, the first time it is orphaned.
class OrphanProbe : public KelExtensionObject {
  KEL_DECLARE_EXTENSION(OrphanProbe, KelBasicEntity)

 public:
  OrphanProbe() = default;
  OrphanProbe(const OrphanProbe& other, CopyMode) : KelExtensionObject(other) {}
  void orphanObject() override {
    if (!isOrphaned() && onOrphan) {
      const std::function<void()> callback = std::move(onOrphan);
      onOrphan = nullptr;
      callback();
    }
    KelExtensionObject::orphanObject();
  }
  std::function<void()> onOrphan;
};
KEL_DEFINE_CLASS(OrphanProbe, KelExtensionObject, "6a1f3c2e-9b4d-4e7a-8c5f-1d2e3f4a5b6c");
