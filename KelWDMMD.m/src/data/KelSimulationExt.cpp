// Simulation extension: the driven and nestable flags and the announcement of becoming driven.
#include "KelSimulationExt.h"

KEL_DEFINE_CLASS(KelSimulationExt, KelExtensionObject, "94208f4d-f97b-4612-a1cf-0c6e7242053a");

KelSimulationExt::KelSimulationExt(const KelSimulationExt& other, CopyMode)
    : KelExtensionObject(other), driven_(other.driven_), nestable_(other.nestable_) {}

KelSimulationExt::~KelSimulationExt() {
  if (!isOrphaned()) KelExtensionObject::orphanObject();
}

void KelSimulationExt::setDriven(bool driven) {
  if (driven && !driven_) postEvent(SimulationDriven);
  driven_ = driven;
}
