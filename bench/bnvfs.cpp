/*
 * Stacks a counting layer on SQLite's default VFS. g_vfs keeps the default layer in pAppData and
 * its functions call through that; each open file is a CountFile with the default layer's own file
 * object behind it, to which the file methods forward. vOpen marks a file as journal or not and
 * picks its method table, and fSync uses the mark to choose a counter in g_counts. bnVfsRegister
 * must run before a connection names the layer, since it builds the method tables and fills g_vfs.
 */
#include "bench/bnvfs.h"

#include <sqlite3.h>

namespace {

// base must stay the first member: SQLite hands over a sqlite3_file pointer, which is cast to
// CountFile, and reads pMethods through it.
struct CountFile {
    sqlite3_file base;
    bool journal;
    // The default layer's file follows this record.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
static_assert(sizeof(CountFile) % alignof(void*) == 0, "the default layer's file follows aligned");

SyncTally g_counts;
sqlite3_vfs g_vfs;
bool g_registered = false;

// The default layer's functions get their own VFS as the first argument, not g_vfs.
sqlite3_vfs* root(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }
sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<CountFile*>(f)->real(); }

int fClose(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int fRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int fWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return real(f)->pMethods->xWrite(real(f), b, n, o);
}
int fTruncate(sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); }
int fSync(sqlite3_file* f, int flags) {
    // Counted before the call, so a flush that fails counts too.
    if (reinterpret_cast<CountFile*>(f)->journal) ++g_counts.journal;
    else ++g_counts.other;
    return real(f)->pMethods->xSync(real(f), flags);
}
int fFileSize(sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); }
int fLock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int fUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int fCheckReserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int fControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int fSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int fDevChar(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int fShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** out) {
    return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, out);
}
int fShmLock(sqlite3_file* f, int off, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), off, n, flags); }
void fShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int fShmUnmap(sqlite3_file* f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }
int fFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real(f)->pMethods->xFetch(real(f), o, n, out); }
int fUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

// Methods of every version; a file of the default layer that lacks the
// later ones gets a table that stops where its own does.
sqlite3_io_methods g_io[4];

// Fills g_io[1] to g_io[3], indexed by version; entry 0 is not used. SQLite goes by iVersion to
// know which methods it may call: shared memory from 2 on, fetch from 3. Members above a table's
// version stay null.
void buildIo() {
    for (int v = 1; v <= 3; ++v) {
        sqlite3_io_methods& m = g_io[v];
        m = sqlite3_io_methods{};
        m.iVersion = v;
        m.xClose = fClose;
        m.xRead = fRead;
        m.xWrite = fWrite;
        m.xTruncate = fTruncate;
        m.xSync = fSync;
        m.xFileSize = fFileSize;
        m.xLock = fLock;
        m.xUnlock = fUnlock;
        m.xCheckReservedLock = fCheckReserved;
        m.xFileControl = fControl;
        m.xSectorSize = fSectorSize;
        m.xDeviceCharacteristics = fDevChar;
        if (v >= 2) {
            m.xShmMap = fShmMap;
            m.xShmLock = fShmLock;
            m.xShmBarrier = fShmBarrier;
            m.xShmUnmap = fShmUnmap;
        }
        if (v >= 3) {
            m.xFetch = fFetch;
            m.xUnfetch = fUnfetch;
        }
    }
}

int vOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    CountFile* c = reinterpret_cast<CountFile*>(f);
    // Null until the default layer has opened the file, because SQLite calls xClose whenever
    // pMethods is set, even after a failed open.
    c->base.pMethods = nullptr;
    // The open flags tell the kind, not the name. Temporary, statement and super-journals carry
    // other flags and so count as other.
    c->journal = (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0;
    int rc = root(v)->xOpen(root(v), name, c->real(), flags, outFlags);
    // The file is ours to close exactly when the default layer's is open.
    const sqlite3_io_methods* m = c->real()->pMethods;
    // The version is held to 1..3: a file reporting 4 gets table 3, and one reporting 1 gets a
    // table without shared memory, so SQLite is never offered a forwarder whose target the real
    // file lacks.
    if (m != nullptr) c->base.pMethods = &g_io[m->iVersion < 1 ? 1 : m->iVersion > 3 ? 3 : m->iVersion];
    return rc;
}
int vDelete(sqlite3_vfs* v, const char* n, int syncDir) { return root(v)->xDelete(root(v), n, syncDir); }
int vAccess(sqlite3_vfs* v, const char* n, int flags, int* out) { return root(v)->xAccess(root(v), n, flags, out); }
int vFullPath(sqlite3_vfs* v, const char* n, int size, char* out) {
    return root(v)->xFullPathname(root(v), n, size, out);
}
void* vDlOpen(sqlite3_vfs* v, const char* n) { return root(v)->xDlOpen(root(v), n); }
void vDlError(sqlite3_vfs* v, int n, char* out) { root(v)->xDlError(root(v), n, out); }
void (*vDlSym(sqlite3_vfs* v, void* h, const char* s))(void) { return root(v)->xDlSym(root(v), h, s); }
void vDlClose(sqlite3_vfs* v, void* h) { root(v)->xDlClose(root(v), h); }
int vRandomness(sqlite3_vfs* v, int n, char* out) { return root(v)->xRandomness(root(v), n, out); }
int vSleep(sqlite3_vfs* v, int us) { return root(v)->xSleep(root(v), us); }
int vCurrentTime(sqlite3_vfs* v, double* out) { return root(v)->xCurrentTime(root(v), out); }
int vLastError(sqlite3_vfs* v, int n, char* out) { return root(v)->xGetLastError(root(v), n, out); }
int vCurrentTime64(sqlite3_vfs* v, sqlite3_int64* out) { return root(v)->xCurrentTimeInt64(root(v), out); }

}  // namespace

int bnVfsRegister() {
    if (g_registered) return SQLITE_OK;
    sqlite3_vfs* r = sqlite3_vfs_find(nullptr);
    // vCurrentTime64 forwards to xCurrentTimeInt64, which a VFS has only from version 2 on.
    if (r == nullptr || r->iVersion < 2) return SQLITE_ERROR;
    buildIo();
    g_vfs = sqlite3_vfs{};
    // Version 2 keeps SQLite from using the system-call members of version 3, which stay null
    // here.
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file: the record, then the room the default layer asks
    // for, which real() points to.
    g_vfs.szOsFile = static_cast<int>(sizeof(CountFile)) + r->szOsFile;
    g_vfs.mxPathname = r->mxPathname;
    g_vfs.zName = BN_VFS_NAME;
    g_vfs.pAppData = r;
    g_vfs.xOpen = vOpen;
    g_vfs.xDelete = vDelete;
    g_vfs.xAccess = vAccess;
    g_vfs.xFullPathname = vFullPath;
    g_vfs.xDlOpen = vDlOpen;
    g_vfs.xDlError = vDlError;
    g_vfs.xDlSym = vDlSym;
    g_vfs.xDlClose = vDlClose;
    g_vfs.xRandomness = vRandomness;
    g_vfs.xSleep = vSleep;
    g_vfs.xCurrentTime = vCurrentTime;
    g_vfs.xGetLastError = vLastError;
    g_vfs.xCurrentTimeInt64 = vCurrentTime64;
    // The 0 leaves the default VFS as it is, so only connections that name this layer are counted.
    int rc = sqlite3_vfs_register(&g_vfs, 0);
    // Set only on success, so a failed registration can be tried again.
    if (rc == SQLITE_OK) g_registered = true;
    return rc;
}

SyncTally bnVfsCounts() { return g_counts; }
