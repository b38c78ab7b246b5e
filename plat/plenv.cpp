/*
 * Wraps getenv, copying the value so later environment changes cannot alter it.
 */
#include "plat/plenv.h"

#include <cstdlib>

std::string plGetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool plHasEnv(const char* name) { return std::getenv(name) != nullptr; }
