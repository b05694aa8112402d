// Marks what the world model library exports. The library and the platform linked into it are
// built with hidden visibility, so only what carries this mark reaches a host: the classes and
// functions of the API, nothing of the standard library or of Eigen.
#pragma once

/// Gives a class or function default visibility, so that the shared library exports it.
#define KEL_EXPORT __attribute__((visibility("default")))
