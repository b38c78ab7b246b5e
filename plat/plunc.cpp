/*
 * Resolves a counted path with realpath and copies the canonical name into the caller's buffer.
 */
#include "plat/plunc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

int plUniversalName(const char* path, std::size_t length, char* out, std::size_t cap, std::size_t* outLength) {
    // realpath stops at the first NUL, so one inside the path would resolve a shorter name.
    if (path == nullptr || length == 0 || std::memchr(path, '\0', length) != nullptr) return EINVAL;
    std::string name(path, length);
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return errno != 0 ? errno : ENOENT;
    std::size_t n = std::strlen(resolved);
    int rc = 0;
    // A name that does not fit leaves out and outLength untouched.
    if (n + 1 > cap) {
        rc = ENAMETOOLONG;
    } else {
        std::memcpy(out, resolved, n + 1);
        *outLength = n;
    }
    std::free(resolved);
    return rc;
}
