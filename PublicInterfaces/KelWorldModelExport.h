// Marks the classes and functions the world model library exports; everything else in the
// library stays hidden.
#pragma once

/// Gives a class or function default visibility, so that it is exported from the shared library
/// (built with hidden visibility otherwise).
#define KEL_EXPORT __attribute__((visibility("default")))
