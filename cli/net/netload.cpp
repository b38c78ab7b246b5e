// The loader of the engine library: opened by name at the first in-process
// login (beside the library that holds this code first, then through the
// dynamic loader's search path), its three entry points bound by name, and
// closed again after a successful logout once no session block made through
// it is left. A library that lacks an entry point counts as not loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "cli/net/netpriv.h"
#include "plat/plmsgbox.h"
#include "ut/src/uterrno.h"

namespace {

// Process-wide, unlocked: the in-process transport serves one thread.
void* gHandle = nullptr;
NetEngine gEngine{};
int gLiveSessions = 0;
char gName[PATH_MAX] = "libqvsqlr32.so";

void* openLibrary(const char* name) {
    const int flags = RTLD_NOW | RTLD_LOCAL;
    if (std::strchr(name, '/') != nullptr) return dlopen(name, flags);
    char path[PATH_MAX];
    if (netLibraryBeside(reinterpret_cast<const void*>(&netLoadEngine), name, path, sizeof path) == 0 &&
        access(path, F_OK) == 0) {
        if (void* h = dlopen(path, flags)) return h;
    }
    return dlopen(name, flags);
}

}  // namespace

int netLibraryBeside(const void* anchor, const char* name, char* out, std::size_t capacity) {
    Dl_info info{};
    if (anchor == nullptr || name == nullptr || out == nullptr || dladdr(anchor, &info) == 0 ||
        info.dli_fname == nullptr)
        return -1;
    const char* slash = std::strrchr(info.dli_fname, '/');
    if (slash == nullptr) return -1;
    std::size_t dir = static_cast<std::size_t>(slash - info.dli_fname) + 1;
    std::size_t n = std::strlen(name);
    if (dir + n + 1 > capacity) return -1;
    std::memcpy(out, info.dli_fname, dir);
    std::memcpy(out + dir, name, n + 1);
    return 0;
}

void netmulSetEngineLibrary(const char* name) {
    if (name == nullptr) name = NET_ENGINE_LIBRARY;
    std::size_t n = strnlen(name, sizeof gName - 1);
    std::memcpy(gName, name, n);
    gName[n] = '\0';
}

int netmulResetLoader() {
    if (gLiveSessions > 0) return -1;
    netUnloadEngineIfIdle();
    return 0;
}

int netmulEngineLoaded() { return gHandle != nullptr ? 1 : 0; }

int netmulLiveSessions() { return gLiveSessions; }

int netLoadEngine() {
    if (gHandle != nullptr) return 0;
    void* h = openLibrary(gName);
    NetEngine e{};
    if (h != nullptr) {
        e.sqlCall = reinterpret_cast<NetSqlCallFn>(dlsym(h, "sqlCall"));
        e.allocDcb = reinterpret_cast<NetAllocDcbFn>(dlsym(h, "sviAllocDCB"));
        e.freeDcb = reinterpret_cast<NetFreeDcbFn>(dlsym(h, "sviFreeDCB"));
        if (e.sqlCall == nullptr || e.allocDcb == nullptr || e.freeDcb == nullptr) {
            dlclose(h);
            h = nullptr;
        }
    }
    if (h == nullptr) {
        plMessageBox(NET_LOAD_FAIL_TEXT, NET_LOAD_FAIL_CAPTION, PL_MB_OK);
        return -1;
    }
    gHandle = h;
    gEngine = e;
    return 0;
}

const NetEngine* netEngine() { return gHandle != nullptr ? &gEngine : nullptr; }

int netEngineAllocSession(SDCB** session) {
    *session = nullptr;
    if (gHandle == nullptr) return -1;
    int rc = gEngine.allocDcb(session);
    if (rc != RTN_OK) {
        *session = nullptr;
        return rc;
    }
    if (*session == nullptr) return ERR_SQL_INTERNAL;
    ++gLiveSessions;
    return RTN_OK;
}

void netEngineFreeSession(SDCB* session) {
    if (gHandle == nullptr || session == nullptr) return;
    gEngine.freeDcb(session);
    if (gLiveSessions > 0) --gLiveSessions;
}

void netUnloadEngineIfIdle() {
    if (gHandle == nullptr || gLiveSessions > 0) return;
    dlclose(gHandle);
    gHandle = nullptr;
    gEngine = NetEngine{};
}
