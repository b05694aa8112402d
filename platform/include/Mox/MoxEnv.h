// Environment lookup of the host object modeller.
#pragma once

#include "KelSystem/KelExport.h"

/// Non-zero when the environment variable `name` is defined, even as the empty text; then
/// `*value`, when asked for, points at its text (owned by the environment). Zero (and `*value`
/// null) when it is not defined or `name` is null. Reads the process environment, which no
/// other thread may change meanwhile.
/// Linear in the environment (getenv); takes no lock of the library's.
KEL_EXPORT int MoxGetEnvValue(const char* name, const char** value = nullptr);
