// Environment lookup of the host object modeller.
#pragma once

// Non-zero when the variable `name` is defined, even as the empty text; then `*value`, when asked
// for, points at its text. Zero (and `*value` null) when it is not defined or `name` is null.
int MoxGetEnvValue(const char* name, const char** value = nullptr);
