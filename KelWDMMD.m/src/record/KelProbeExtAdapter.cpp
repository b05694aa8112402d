// Probe adapter: its class record, its copies and the error message every probe starts with.
#include "KelProbeExtAdapter.h"

KEL_DEFINE_ABSTRACT_CLASS(KelProbeExtAdapter, KelExtensionObject,
                          "5f5e3d6d-0758-4aab-aed5-493e2674b338");

namespace {

const char* const kSourceFile = "KelWDMMD.m/src/KelProbeExtAdapter";
// The line the probe's error message has always named.
constexpr int kErrorMessageLine = 126;

}  // namespace

KelProbeExtAdapter::KelProbeExtAdapter() : errorMessage_(L"%1", kSourceFile, kErrorMessageLine) {}

KelProbeExtAdapter::KelProbeExtAdapter(const KelProbeExtAdapter& other, CopyMode)
    : KelExtensionObject(other), verbose_(other.verbose_), errorMessage_(other.errorMessage_) {}

KelProbeExtAdapter::~KelProbeExtAdapter() {
  if (!isOrphaned()) KelExtensionObject::orphanObject();
}
