// The process-wide propagation switch of the spatial tree: whether base locations are pushed down
// the tree when a location changes (eager, the default) or worked out when read (lazy).
#pragma once

#include "KelWorldModelExport.h"

/// True when the environment variable WDM_OLD_PROPAGATE was defined (with any value, the empty
/// one included) when the library was loaded; read once at load, it never changes after. While
/// it is set, 3D entities that are neither floating nor propagating work their base locations
/// out when read instead of having them pushed down the spatial tree. Any thread, no lock; a
/// load and a branch.
/// Constant time.
KEL_EXPORT bool KelOldPropagation();
