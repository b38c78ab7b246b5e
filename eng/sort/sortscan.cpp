#include "eng/sort/sortscan.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/scan/scan.h"
#include "eng/sort/sortsrc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint8_t PROJ_OID = 0;
constexpr std::uint8_t PROJ_COMPUTED = 255;
constexpr int MAX_PROJ = 256;

db_scan* asScan(void* s) { return static_cast<db_scan*>(s); }

int find(db_act* act, std::int32_t id, void** out) {
    db_scan* sc = scanFind(act, id);
    if (sc == nullptr) return ENG_ERR1(act, ERR_INV_SCAN_ID, id);
    *out = sc;
    return 0;
}

int colCount(void* s) { return asScan(s)->nCol; }

// The row's projected columns; the row's OID goes in where the projection
// names column 0 (the record of the plain columns holds an empty NULL there).
int next(db_act* act, void* s, unsigned char* buf, int size, int* len) {
    db_scan* sc = asScan(s);
    const int n = sc->nCol;
    if (n < 1 || n > MAX_PROJ || sc->proj == nullptr) return ENG_ERR1(act, ERR_INV_NCOL, n);
    std::uint8_t cols[MAX_PROJ];
    int nOid = 0;
    for (int i = 0; i < n; ++i) {
        // A computed column has no stored value to sort on here.
        if (sc->proj[i] == PROJ_COMPUTED) return ENG_ERR(act, ERR_INV_COL_NUM, i, sc->proj[i], n);
        cols[i] = sc->proj[i];
        if (cols[i] == PROJ_OID) ++nOid;
    }
    int rc = scanFetchCols(act, sc, n, cols, buf, size - 8 * nOid);
    if (rc != 0) return rc;
    int end = leGet16(buf + 2 * n) & 0x0FFF;
    for (int i = 1; i <= n && nOid > 0; ++i) {
        if (cols[i - 1] != PROJ_OID) continue;
        const int at = leGet16(buf + 2 * i) & 0x0FFF;   // the empty column's place
        std::memmove(buf + at + 8, buf + at, static_cast<std::size_t>(end - at));
        unsigned char o[8];
        oidEncode(sc->pos.cur, o);
        std::memcpy(buf + at, o, 8);
        lePut16(buf + 2 * i, static_cast<std::uint16_t>(VK_OID | (at + 8)));
        for (int j = i + 1; j <= n; ++j) {
            std::uint16_t w = leGet16(buf + 2 * j);
            lePut16(buf + 2 * j, static_cast<std::uint16_t>((w & VK_MASK) | ((w & 0x0FFF) + 8)));
        }
        end += 8;
    }
    *len = end;
    return 0;
}

// Closing lets go of the pages and ends the rows; the block goes with release.
int close(db_act* act, void* s) { return scanUnpin(act, asScan(s), 2); }

int release(db_act* act, void* s) {
    db_scan* sc = asScan(s);
    int rc = scanClose(act, sc);
    scanFree(sc);
    return rc;
}

int openTable(db_act* act, const OID& tbId, void*, int nProj, const std::uint8_t* proj, void** out) {
    *out = nullptr;
    db_scan* sc = nullptr;
    int rc = scanAlloc(act, &sc);
    if (rc != 0) return rc;
    sc->flags = SCF_FORWARD;
    sc->lockMode = 2;
    sc->kind = SCAN_TABLE;
    sc->table = tbId;
    sc->nCol = static_cast<std::int16_t>(nProj);
    sc->projLen = static_cast<std::int16_t>(nProj);
    sc->proj = const_cast<std::uint8_t*>(proj);   // copied by the open
    rc = scanOpen(act, sc);
    if (rc != 0) {
        scanFree(sc);
        return rc;
    }
    *out = sc;
    return 0;
}

const SortScanOps kOps = {find, colCount, next, close, release, openTable};

}  // namespace

void sortInstallScans() { sortSetScanOps(&kOps); }
