// The world model module: what loading the library sets up once for the whole process (the
// class registry, the propagation switch, the trace log and the host module registration).
#pragma once

#include "KelPropagationMode.h"
#include "KelSystem/KelTraceLog.h"
#include "KelWorldModelExport.h"

/// The trace log the library creates at load for other modules: named "KelWorldTrace", level 3,
/// format "DefaultFormat". The library itself writes nothing to it.
extern KEL_EXPORT const KelTraceLog KelWorldTrace;
