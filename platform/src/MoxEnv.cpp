// Environment lookup of the host object modeller.
#include "Mox/MoxEnv.h"

#include <cstdlib>

int MoxGetEnvValue(const char* name, const char** value) {
  const char* text = name != nullptr ? std::getenv(name) : nullptr;
  if (value != nullptr) *value = text;
  return text != nullptr ? 1 : 0;
}
