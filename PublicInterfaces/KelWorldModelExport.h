// Marks the classes and functions the world model library exports; everything else in the
// library stays hidden.
#pragma once

#include "KelSystem/KelExport.h"
