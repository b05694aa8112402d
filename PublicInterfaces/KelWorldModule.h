// The world model module: what loading the library sets up once for the whole process (the
// class registry, the propagation switch, the trace log and the host module registration).
#pragma once

#include "KelSystem/KelTraceLog.h"
#include "KelWorldModelExport.h"

/// True when the environment variable WDM_OLD_PROPAGATE was defined (with any value, the empty
/// one included) when the library was loaded; read once at load, it never changes after. While
/// it is set, 3D entities that are neither floating nor propagating work their base locations
/// out when read instead of having them pushed down the spatial tree. Any thread, no lock.
KEL_EXPORT bool KelOldPropagation();

/// The trace log the library creates at load for other modules: named "KelWorldTrace", level 3,
/// format "DefaultFormat". The library itself writes nothing to it.
extern KEL_EXPORT const KelTraceLog KelWorldTrace;
