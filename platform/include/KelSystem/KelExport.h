// Marks what the world model library exports. The library and the platform linked into it are
// built with hidden visibility, so only what carries this mark reaches a host: the classes and
// functions of the API, nothing of the standard library or of Eigen. Every public header comes
// here, so this is also where a host compiled for an older language standard learns why it fails.
#pragma once

#if __cplusplus < 201703L
#error \
    "KelWorldModel needs C++17 or later: compile with -std=c++17 (or link the CMake target KelWorldModel::KelWorldModel, which asks for it)"
#endif

/// Gives a class or function default visibility, so that the shared library exports it.
#define KEL_EXPORT __attribute__((visibility("default")))
