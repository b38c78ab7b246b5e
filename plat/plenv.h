// Environment look-up.
#pragma once
#include "plat/plapi.h"
#include <string>

// The value of an environment variable, or "" when it is not set.
PL_API std::string plGetEnv(const char* name);

// True when the variable is set (even to an empty value).
PL_API bool plHasEnv(const char* name);
