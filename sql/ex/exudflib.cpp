// Function libraries: loading a library by its catalog name, finding an
// exported function in it and releasing it. The name comes from SQL text,
// so only a plain file name is ever turned into a path.
#include "sql/ex/exudf.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "plat/plwindir.h"
#include "ut/src/uterr.h"

namespace {

constexpr const char* kLibrarySuffix = ".so";

// The name up to its first blank or NUL, at most 18 characters, when every
// character of it is a letter, a digit or an underscore; false otherwise
// (an empty name too), so that no path separator or dot ever reaches a
// load.
bool plainName(const char* name, char (&out)[UDF_NAME_LEN + 1]) {
    if (name == nullptr) return false;
    int n = 0;
    while (n < UDF_NAME_LEN && name[n] != '\0' && name[n] != ' ') {
        const char c = name[n];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
        out[n] = c;
        ++n;
    }
    out[n] = '\0';
    return n > 0;
}

void* loadPath(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void* udfLoadLibrary(const char* directory, const char* name, int mode) {
    if (mode == UDF_MODE_BUILTIN) return nullptr;
    char base[UDF_NAME_LEN + 1];
    if (!plainName(name, base)) return nullptr;
    char path[512];
    if (directory != nullptr && directory[0] != '\0') {
        const std::size_t n = std::strlen(directory);
        const bool endsWithSep = directory[n - 1] == PL_PATH_SEP;
        const int k = std::snprintf(path, sizeof path, "%s%s%s%s", directory, endsWithSep ? "" : "/", base,
                                    kLibrarySuffix);
        if (k > 0 && static_cast<std::size_t>(k) < sizeof path) {
            if (void* h = loadPath(path)) return h;
        }
    }
    char winDir[UT_WINDIR_SIZE] = {};
    utGetWinDir(winDir, sizeof winDir);
    if (winDir[0] == '\0') return nullptr;
    const int k = std::snprintf(path, sizeof path, "%ssystem32%c%s%s", winDir, PL_PATH_SEP, base, kLibrarySuffix);
    if (k <= 0 || static_cast<std::size_t>(k) >= sizeof path) return nullptr;
    return loadPath(path);
}

void udfFreeLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

UtFunction udfGetProc(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    char symbol[UDF_NAME_LEN + 1];
    int n = 0;
    while (n < UDF_NAME_LEN && name[n] != '\0' && name[n] != ' ') {
        symbol[n] = name[n];
        ++n;
    }
    symbol[n] = '\0';
    if (n == 0) return nullptr;
    return reinterpret_cast<UtFunction>(dlsym(library, symbol));
}
