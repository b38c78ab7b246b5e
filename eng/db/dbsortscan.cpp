/*
 * Feeds a sort with rows taken from engine scans, each rebuilt as a record holding the projected
 * columns behind a directory of two-byte entries. A handle comes either from findScan, which wraps
 * a scan the connection already has, or from openTable, which opens a scan of its own over a
 * table. nextRow then advances that scan and builds one record per call. Closing detaches the scan
 * from the handle, and releasing closes it if need be and frees the handle. The sort reaches these
 * functions through the operations table that is installed at the end.
 */
#include "eng/db/dbsortscan.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/scan/scan.h"
#include "eng/sm/sm.h"
#include "eng/sort/sortsrc.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint32_t kHandleMark = 0x53534F53;  // "SOSS"
constexpr int kMaxProj = 253;                    // every column and the OID

// The handle: a scan the binding opened itself (and owns), or one of the
// connection's scans found by its number.
struct SortSource {
    std::uint32_t mark;
    db_scan* scan;
    bool owned;
    int nProj;
    // Column numbers count from 1; 0 asks for the row's OID.
    std::uint8_t proj[kMaxProj];
};

SortSource* sourceOf(void* h) {
    SortSource* s = static_cast<SortSource*>(h);
    return s != nullptr && s->mark == kHandleMark ? s : nullptr;
}

// On failure the scan is left untouched, so a caller that opened it must close and free it itself.
int newSource(db_act* act, db_scan* sc, bool owned, SortSource** out) {
    void* p = nullptr;
    if (utMalloc(sizeof(SortSource), &p) != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(sizeof(SortSource)));
    std::memset(p, 0, sizeof(SortSource));
    SortSource* s = static_cast<SortSource*>(p);
    s->mark = kHandleMark;
    s->scan = sc;
    s->owned = owned;
    *out = s;
    return RTN_OK;
}

int findScan(db_act* act, std::int32_t scanId, void** out) {
    *out = nullptr;
    db_scan* sc = scanFind(act, scanId);
    if (sc == nullptr) return ENG_ERR1(act, ERR_INV_SCAN_ID, scanId);
    SortSource* s = nullptr;
    int rc = newSource(act, sc, false, &s);
    if (rc != RTN_OK) return rc;
    // The scan's own projection decides the row.
    s->nProj = sc->nCol > 0 && sc->nCol <= kMaxProj ? sc->nCol : 0;
    // Without a projection entry the position decides: the third output column is then table
    // column 3.
    for (int i = 0; i < s->nProj; ++i) s->proj[i] = sc->proj != nullptr && i < sc->projLen ? sc->proj[i] : static_cast<std::uint8_t>(i + 1);
    *out = s;
    return RTN_OK;
}

int colCount(void* h) {
    SortSource* s = sourceOf(h);
    return s != nullptr ? s->nProj : 0;
}

// Any status of scanNext other than RTN_OK, the end of the rows included, goes back unchanged with
// *len at 0.
int nextRow(db_act* act, void* h, unsigned char* buf, int size, int* len) {
    *len = 0;
    SortSource* s = sourceOf(h);
    if (s == nullptr || s->scan == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    db_scan* sc = s->scan;
    int rc = scanNext(act, sc);
    if (rc != RTN_OK) return rc;
    const unsigned char* dir = sc->recDir;
    const unsigned char* base = sc->recBase;
    unsigned char* fetched = nullptr;
    // With no record directory left by the scan, the row is read by its current OID; the page this
    // pins must be unpinned below.
    if (dir == nullptr) {
        unsigned char* slot = nullptr;
        unsigned char* b = nullptr;
        rc = smGetRec(act, sc->pos.cur, sc->table, sc->recKind, nullptr, nullptr, &fetched, &slot, &dir, &b);
        if (rc != RTN_OK) return rc;
        base = b;
    }
    // The low 12 bits of the first entry give the directory's length: 8 bytes mean four entries,
    // so three stored columns. A projected column beyond those comes out as NULL.
    const int hl = leGet16(dir) & 0x0FFF;
    const int have = hl >= 2 ? hl / 2 - 1 : 0;
    int pos = 2 * (s->nProj + 1);
    bool fits = pos <= size;
    if (fits) lePut16(buf, static_cast<std::uint16_t>(pos));
    for (int i = 1; i <= s->nProj; ++i) {
        const int c = s->proj[i - 1];
        std::uint16_t kind = VK_NULL;
        int n = 0;
        unsigned char oid[OID_SIZE];
        const unsigned char* src = nullptr;
        if (c == 0) {
            oidEncode(sc->pos.cur, oid);
            kind = VK_OID;
            n = OID_SIZE;
            src = oid;
        } else if (c <= have && (leGet16(dir + 2 * c) & VK_MASK) != VK_NULL) {
            // An entry holds its column's end, so the column starts where the previous entry ends;
            // for column 1 that is the end of the directory.
            const int from = leGet16(dir + 2 * (c - 1)) & 0x0FFF;
            const int to = leGet16(dir + 2 * c) & 0x0FFF;
            kind = leGet16(dir + 2 * c) & VK_MASK;
            n = to > from ? to - from : 0;
            src = base + from;
        }
        // Offsets have 12 bits, so a record over 4095 bytes fails even in a larger buffer. Copying
        // stops, but pos keeps growing so that the error reports the full length needed.
        if (pos + n > size || pos + n > 0x0FFF) fits = false;
        if (fits) {
            if (n > 0) std::memcpy(buf + pos, src, static_cast<std::size_t>(n));
            // Two columns give a 6-byte directory; a 4-byte first value then lies at 6 and its
            // entry holds 10. A NULL repeats the current end, which keeps the next column's start
            // right.
            lePut16(buf + 2 * i, static_cast<std::uint16_t>(kind | (pos + n)));
        }
        pos += n;
    }
    // Unpinned before the length check, so a row that is too long leaves no page pinned.
    if (fetched != nullptr) rc = pageUnpin(act, fetched);
    if (!fits) return ENG_ERR1(act, ERR_IDX_KEY_LONG, pos);
    *len = pos;
    return rc;
}

int closeSource(db_act* act, void* h) {
    SortSource* s = sourceOf(h);
    if (s == nullptr || s->scan == nullptr) return RTN_OK;
    int rc = RTN_OK;
    if (s->owned) {
        rc = scanClose(act, s->scan);
        scanFree(s->scan);
    } else {
        rc = scanUnpin(act, s->scan, 2);
    }
    // Makes a second close, or the one inside releaseSource, do nothing; nextRow fails from here
    // on.
    s->scan = nullptr;
    return rc;
}

int releaseSource(db_act* act, void* h) {
    SortSource* s = sourceOf(h);
    if (s == nullptr) return RTN_OK;
    int rc = closeSource(act, h);
    s->mark = CB_FREE_MARK;
    utFree(s);
    return rc;
}

int openTable(db_act* act, const OID& tbId, void*, int nProj, const std::uint8_t* proj, void** out) {
    *out = nullptr;
    if (nProj < 1 || nProj > kMaxProj || proj == nullptr) return ENG_ERR1(act, ERR_INV_NCOL, nProj);
    db_scan* sc = nullptr;
    int rc = scanAlloc(act, &sc);
    if (rc != RTN_OK) return rc;
    // Every row in storage order, read as it is stored.
    static const std::uint8_t kOidOnly[1] = {0};
    sc->kind = SCAN_TABLE;
    sc->flags = 0;
    sc->lockMode = 2;
    sc->table = tbId;
    sc->pred = nullptr;
    sc->predSize = 0;
    sc->nCol = 1;
    sc->projLen = 1;
    // The scan itself projects just the OID; the wanted columns are kept in the handle, and
    // nextRow picks them from the stored record. The array is static because the scan outlives
    // this call.
    sc->proj = const_cast<std::uint8_t*>(kOidOnly);
    sc->widths = nullptr;
    rc = scanOpen(act, sc);
    if (rc != RTN_OK) {
        scanFree(sc);
        return rc;
    }
    SortSource* s = nullptr;
    rc = newSource(act, sc, true, &s);
    if (rc != RTN_OK) {
        scanClose(act, sc);
        scanFree(sc);
        return rc;
    }
    s->nProj = nProj;
    std::memcpy(s->proj, proj, static_cast<std::size_t>(nProj));
    *out = s;
    return RTN_OK;
}

const SortScanOps kOps = {findScan, colCount, nextRow, closeSource, releaseSource, openTable};

}  // namespace

void dbSortScanInstall() { sortSetScanOps(&kOps); }
