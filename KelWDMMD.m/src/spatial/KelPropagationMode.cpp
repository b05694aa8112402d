// The propagation switch, read from the environment once.
#include "KelPropagationMode.h"

#include "Mox/MoxEnv.h"

bool KelOldPropagation() {
  // A local static: every caller, static initialisers of other sources included, sees the value
  // read from the environment, whatever the order in which the library's statics are built.
  static const bool oldPropagation = MoxGetEnvValue("WDM_OLD_PROPAGATE") != 0;
  return oldPropagation;
}

namespace {
// Reads the switch while the library loads, so a later change of the environment is not seen.
const bool propagationSwitchReadAtLoad = KelOldPropagation();
}  // namespace
