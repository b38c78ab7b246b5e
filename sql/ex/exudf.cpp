// The session's function registry: entries from SYSUSERFUNC rows in a hash
// table of the session heap, their call descriptors, and the lookups.
#include "sql/ex/exudf.h"

#include <cstring>
#include <ctime>

#include "eng/engut/engle.h"
#include "sql/ex/exfn.h"
#include "sql/ex/exhash.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utstr.h"

namespace {

constexpr int kFixed = 4 + 2 * UDF_NAME_LEN + UDF_TYPE_TEXT;   // the row up to its parameter texts
constexpr int kLibOffset = 4;
constexpr int kNameOffset = 4 + UDF_NAME_LEN;
constexpr int kResultOffset = 4 + 2 * UDF_NAME_LEN;
constexpr int kFuncNameColumn = 4;

// The name up to its first blank or NUL, at most 18 characters.
int nameLen(const char* name) {
    int n = 0;
    while (n < UDF_NAME_LEN && name[n] != '\0' && name[n] != ' ') ++n;
    return n;
}

void copyName(char* dst, const char* src) {
    const int n = nameLen(src);
    std::memcpy(dst, src, static_cast<std::size_t>(n));
    dst[n] = '\0';
}

// One "%2d %4d %2d %2d " type text: type code, length, precision, scale.
UdfType parseType(const unsigned char* text) {
    char buf[UDF_TYPE_TEXT + 1];
    std::memcpy(buf, text, UDF_TYPE_TEXT);
    buf[UDF_TYPE_TEXT] = '\0';
    int type = 0, len = 0, prec = 0, scale = 0;
    utScanInts(buf, &type, &len, &prec, &scale);
    UdfType t{};
    t.type = static_cast<std::uint16_t>(type);
    t.length = static_cast<std::uint32_t>(len);
    t.precision = static_cast<std::uint32_t>(prec);
    t.scale = static_cast<std::uint16_t>(scale);
    return t;
}

std::uint32_t hashEntry(const void* entry) {
    return static_cast<std::uint32_t>(udfHashName(static_cast<const UdfEntry*>(entry)->name));
}

int compareEntries(const void* key, const void* entry) {
    return std::strcmp(static_cast<const UdfEntry*>(key)->name, static_cast<const UdfEntry*>(entry)->name);
}

// What the call frame needs of a declared type: the value kind and length
// the evaluator converts to.
UdfTypeEntry callType(const UdfType& t) {
    UdfTypeEntry e{};
    e.kind = utPredSdtKind(t.type);
    e.length = static_cast<std::int32_t>(t.length);
    e.precision = static_cast<std::uint8_t>(t.precision > 0xFF ? 0xFF : t.precision);
    e.scale = static_cast<std::uint8_t>(t.scale > 0xFF ? 0xFF : t.scale);
    return e;
}

// Registers the entry's call descriptor and records its index for the
// programs compiled against the entry.
int addDescriptor(UdfEntry* e) {
    UdfDesc d{};
    d.fn = reinterpret_cast<UtFunction>(e->function);
    for (int i = 0; i < e->paramCount; ++i) d.types[i] = callType(e->params[i]);
    d.types[UDF_RESULT_ENTRY] = callType(e->result);
    std::int32_t index = -1;
    const int rc = utFnAddDesc(&d, &index);
    if (rc != 0) return rc;
    e->desc.index = index;
    return 0;
}

// The row's MODE and NUM_COL, after the checks that come before any type
// text is read.
int checkRow(const unsigned char* row, int len, int* mode, int* count) {
    if (row == nullptr || len < kFixed) return ERR_UDF_ARG_NOT_MATCH;
    *mode = static_cast<std::int16_t>(leGet16(row));
    *count = static_cast<std::int16_t>(leGet16(row + 2));
    if (*count < 0 || *count > UDF_MAX_PARAMS || len < kFixed + *count * UDF_TYPE_TEXT) return ERR_UDF_ARG_NOT_MATCH;
    return 0;
}

// The function of a row: a built-in by name in the compiled table, or the
// export of its library. 6535 when the library does not load, 6534 when
// the function is not there (its library released again).
int findFunction(SDCB* s, int mode, const char* libName, const char* name, UtFunction* fn, void** library) {
    *fn = nullptr;
    *library = nullptr;
    if (mode == UDF_MODE_BUILTIN) {
        *fn = builtinLookup(name);
        return *fn != nullptr ? 0 : ERR_INVALID_FUNCTION;
    }
    void* lib = udfLoadLibrary(s->libraryDir, libName, mode);
    if (lib == nullptr) return ERR_UDF_FILE_NOT_FOUND;
    UtFunction f = udfGetProc(lib, name);
    if (f == nullptr) {
        udfFreeLibrary(lib);
        return ERR_INVALID_FUNCTION;
    }
    *fn = f;
    *library = lib;
    return 0;
}

// Completes an entry that has no function yet from its catalog row.
int loadEntry(SDCB* s, UdfEntry* e) {
    unsigned char row[UDF_ROW_MAX] = {};
    int rc = udfReadFunctionRow(s, e->name, row);
    if (rc != 0) return rc;
    copyName(e->libName, reinterpret_cast<const char*>(row + kLibOffset));
    const int mode = static_cast<std::int16_t>(leGet16(row));
    UtFunction fn = nullptr;
    void* lib = nullptr;
    rc = findFunction(s, mode, e->libName, e->name, &fn, &lib);
    if (rc != 0) return rc;
    e->function = reinterpret_cast<void*>(fn);
    e->library = lib;
    rc = addDescriptor(e);
    if (rc != 0) {
        e->function = nullptr;
        e->library = nullptr;
        udfFreeLibrary(lib);
    }
    return rc;
}

int releaseEntry(void* entry, void*) {
    auto* e = static_cast<UdfEntry*>(entry);
    udfFreeLibrary(e->library);
    e->library = nullptr;
    return 0;
}

// The entry of a row with the function and library found for it.
int addEntry(SDCB* s, const unsigned char* row, int mode, int count, UtFunction fn, void* library) {
    int rc = udfEnsureRegistry(s);
    if (rc != 0) return rc;
    auto* e = static_cast<UdfEntry*>(htEntryAllocHeap(s->heap, nullptr, HEAP_LVL_SESSION, sizeof(UdfEntry)));
    if (e == nullptr) return ERR_OUT_OF_MEM;
    e->function = reinterpret_cast<void*>(fn);
    e->library = library;
    e->mode = static_cast<std::uint8_t>(mode & 0xff);
    e->paramCount = static_cast<std::uint16_t>(count);
    copyName(e->libName, reinterpret_cast<const char*>(row + kLibOffset));
    copyName(e->name, reinterpret_cast<const char*>(row + kNameOffset));
    e->result = parseType(row + kResultOffset);
    for (int i = 0; i < count; ++i) {
        e->params[i] = parseType(row + kFixed + i * UDF_TYPE_TEXT);
        e->argSdt[i] = static_cast<std::int16_t>(e->params[i].type);
    }
    e->desc.index = -1;
    e->desc.resultSdt = static_cast<std::int16_t>(e->result.type);
    e->desc.argc = static_cast<std::int16_t>(count);
    e->desc.argSdt = e->argSdt;
    if (fn != nullptr && (rc = addDescriptor(e)) != 0) return rc;
    // A second entry of the same name goes first: lookups find the newest.
    htInsert(s->udfRegistry->table, e);
    return 0;
}

}  // namespace

int udfHashName(const char* name) {
    int sum = 0;
    const int n = nameLen(name);
    for (int i = 0; i < n; ++i) sum += static_cast<signed char>(name[i]);
    const int h = sum % UDF_BUCKETS;
    return h < 0 ? h + UDF_BUCKETS : h;
}

int udfEnsureRegistry(SDCB* s) {
    if (s->udfRegistry != nullptr) return 0;
    void* p = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_SESSION, sizeof(UdfRegistry), &p, nullptr);
    if (rc != 0) return rc;
    HashTable* t = htCreateHeap(s->heap, nullptr, HEAP_LVL_SESSION, UDF_BUCKETS, hashEntry, compareEntries);
    if (t == nullptr) return ERR_OUT_OF_MEM;
    auto* r = static_cast<UdfRegistry*>(p);
    r->table = t;
    s->udfRegistry = r;
    return 0;
}

int udfCreateRegistry(SDCB* s) {
    if (s == nullptr || s->heap == nullptr) return ERR_SQL_INTERNAL;
    if (s->udfRegistry != nullptr) return 0;
    exRandSeed(static_cast<std::uint32_t>(std::time(nullptr) % 37));
    int rc = udfEnsureRegistry(s);
    if (rc != 0) return rc;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, SCA_SYSUSERFUNC, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    if (t->nCol <= 0 || t->rowLen > UDF_ROW_MAX) return ERR_SQL_INTERNAL;

    std::uint16_t words[SCA_MAX_COLS];
    scaRowWords(*t, words);
    unsigned char row[UDF_ROW_MAX];
    // One row per request: the scan stays open between the fetches and is
    // closed here whatever a row's registration answers.
    auto ask = [&](int code, std::int32_t scanId) {
        scaReqTable(rb, *t);
        rb->scanId = scanId;
        rb->iWord2 = code == RQ_SCAN_OPEN ? SCA_SCAN_TABLE : 0;
        rb->nCol = t->nCol;
        rb->pPr = words;
        rb->szPr = 2 * t->nCol;
        rb->iRec = 1;
        rb->pRec = row;
        rb->szRec = t->rowLen;
        std::memset(row, 0, sizeof row);
        const int r = scaReqCall(rb, code);
        rb->pPr = nullptr;
        rb->pRec = nullptr;
        return r;
    };
    bool failedRow = false;
    rc = ask(RQ_SCAN_OPEN, 0);
    std::int32_t scanId = rb->scanId;
    while (rc == 0 && rb->nDone > 0) {
        if (udfRegisterRow(s, row, t->rowLen) != 0) failedRow = true;
        if (scanId == 0) break;
        rc = ask(SCA_RQ_FETCH, scanId);
        scanId = rb->scanId;
    }
    rb->scanId = scanId;
    const int closed = scaReqCloseScan(rb);
    if (rc == ERR_NO_MORE_REC) rc = 0;
    if (rc == 0 && !scaOk(closed)) rc = closed;
    if (rc != 0) return rc;
    return failedRow ? ERR_LOAD_LIB_WARNING : 0;
}

int udfFreeRegistry(SDCB* s) {
    if (s == nullptr || s->udfRegistry == nullptr) return 0;
    htForEach(s->udfRegistry->table, releaseEntry, nullptr, 0);
    s->udfRegistry = nullptr;
    return 0;
}

int udfRegisterRow(SDCB* s, const unsigned char* row, int len) {
    int mode = 0, count = 0;
    int rc = checkRow(row, len, &mode, &count);
    if (rc != 0) return rc;
    char libName[UDF_NAME_LEN + 1];
    char name[UDF_NAME_LEN + 1];
    copyName(libName, reinterpret_cast<const char*>(row + kLibOffset));
    copyName(name, reinterpret_cast<const char*>(row + kNameOffset));
    UtFunction fn = nullptr;
    void* lib = nullptr;
    rc = findFunction(s, mode, libName, name, &fn, &lib);
    if (rc != 0) return rc;
    rc = addEntry(s, row, mode, count, fn, lib);
    if (rc != 0) udfFreeLibrary(lib);
    return rc;
}

int udfAddEntry(SDCB* s, const unsigned char* row, int len, UtFunction fn, void* library) {
    int mode = 0, count = 0;
    const int rc = checkRow(row, len, &mode, &count);
    return rc != 0 ? rc : addEntry(s, row, mode, count, fn, library);
}

int udfReadFunctionRow(SDCB* s, const char* name, unsigned char* row) {
    char text[SCA_PRED_TEXT] = {};
    char probe[UDF_NAME_LEN + 1];
    copyName(probe, name);
    if (scaAddCond(text, kFuncNameColumn, probe, UDF_NAME_LEN) != 0) return ERR_SQL_INTERNAL;
    const SysCatRow* t = nullptr;
    if (scaRowSetup(s, SCA_SYSUSERFUNC, &t) == nullptr || t->nCol <= 0 || t->rowLen > UDF_ROW_MAX)
        return ERR_INVALID_FUNCTION;
    OID oid{};
    int found = 0;
    const int rc = scaProbeSysTable(s, SCA_SYSUSERFUNC, text, &oid, row, &found);
    // The predicate compiler's codes (83xx) come before any engine call.
    if (rc >= 8300 && rc < 8400) return ERR_SQL_INTERNAL;
    if (rc != 0) return rc;
    return found ? 0 : ERR_INVALID_FUNCTION;
}

int udfResolve(SDCB* s, const char* name, UdfEntry** out) {
    *out = nullptr;
    if (s == nullptr || s->udfRegistry == nullptr || name == nullptr) return ERR_INVALID_FUNCTION;
    UdfEntry probe{};
    copyName(probe.name, name);
    auto* e = static_cast<UdfEntry*>(htFind(s->udfRegistry->table, &probe));
    if (e == nullptr) return ERR_INVALID_FUNCTION;
    if (e->library != nullptr) {
        if (e->function == nullptr) return ERR_SQL_INTERNAL;
    } else if (e->function == nullptr) {
        const int rc = loadEntry(s, e);
        if (rc != 0) return rc;
    } else if (e->mode != UDF_MODE_BUILTIN) {
        return ERR_SQL_INTERNAL;
    }
    *out = e;
    return 0;
}
