// Loading a table descriptor from the catalog: the SYSTABLE row, the
// tablespace row of a table, the column rows and index rows along their
// chains, and the constraint record. Everything goes into one command-level
// block of the session heap, so that the cache can drop the descriptor by
// releasing that block.
#include "sql/sca/scadesc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scarowint.h"
#include "eng/db/dbrb.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

std::int16_t get16(const unsigned char* at) { return static_cast<std::int16_t>(leGet16(at)); }

void padCopy(unsigned char* field, const char* src, int width) {
    std::memset(field, ' ', static_cast<std::size_t>(width));
    if (src != nullptr) std::memcpy(field, src, strnlen(src, static_cast<std::size_t>(width)));
}

int alloc(SDCB* s, TableDesc* d, std::size_t n, void** out) {
    return utHeapAlloc(s->heap, HEAP_LVL_CMD, n, out, &d->memKey);
}

// Reads count rows of system table r along its link column from start into
// rows; every row must come, or the catalog's chain is broken.
int readChain(SDCB* s, int r, int linkCol, int rowLen, const OID& start, unsigned char* rows, int count) {
    if (scaSysRow(s, r)->rowLen != rowLen) return ERR_INV_NCOL;
    if (count == 0) return 0;
    if (oidIsNull(start)) return ERR_INV_NCOL;
    const int rc = scaScanSysTable(s, r, linkCol, start, rows, count);
    if (rc != 0) return rc;
    return scaSessionRB(s)->nDone < count ? ERR_INV_NCOL : 0;
}

// The pseudo column "OID" of a table: the row's own OID.
void fillOidColumn(ColumnDesc* c, const unsigned char* tableName, const char* owner) {
    unsigned char* r = c->row;
    std::memset(r, 0, sizeof c->row);
    padCopy(r + SCA_CLR_NAME, "OID", SCA_NAME_LEN);
    std::memcpy(r + SCA_CLR_TABLE, tableName, SCA_NAME_LEN);
    padCopy(r + SCA_CLR_OWNER, owner, SCA_OWNER_LEN);
    lePut16(r + SCA_CLR_ORDER, 0);
    lePut16(r + SCA_CLR_SDT, SDT_TID);
    lePut16(r + SCA_CLR_NULLABLE, 0);
    lePut32(r + SCA_CLR_LENGTH, OID_SIZE);
    padCopy(r + SCA_CLR_TYPE_NAME, "OID", SCA_NAME_LEN);
    if (const ScaTypeInfo* ti = scaTypeInfo(SDT_TID, OID_SIZE)) lePut16(r + SCA_CLR_DATA_TYPE, static_cast<std::uint16_t>(ti->odbcType));
}

// Steps 3 to 7 of a load: everything after the table row.
int loadParts(SDCB* s, TableDesc* d, const char* owner) {
    unsigned char* tb = d->tbRow;
    const bool view = scaDescIsView(d);
    if (!view) {
        OID tsOid{};
        int found = 0;
        char ts[SCA_NAME_LEN + 1] = {};
        std::memcpy(ts, tb + SCA_TBR_TS_NAME, SCA_NAME_LEN);
        const int rc = scaFindTablespace(s, ts, &tsOid, d->tsRow, &found);
        if (rc != 0) return rc;
        if (!found) return ERR_INVALID_TABLESPACE;
    }

    const int nCat = get16(tb + SCA_TBR_NUM_COL);
    const int first = view ? 0 : 1;
    const int nCol = nCat + first;
    if (nCat < 0 || nCol > SCA_DESC_MAX_COLS || nCol == 0) return ERR_INV_NCOL;
    void* mem = nullptr;
    int rc = alloc(s, d, static_cast<std::size_t>(nCol) * sizeof(ColumnDesc), &mem);
    if (rc != 0) return rc;
    d->cols = static_cast<ColumnDesc*>(mem);
    rc = readChain(s, SCA_SYSCOLUMN, SCA_COL_NEXT, SCA_COLUMN_ROW_LEN, oidDecode(tb + SCA_TBR_FIRST_COLUMN),
                   d->cols[first].row, nCat);
    if (rc != 0) return rc;
    if (!view) {
        const unsigned char* name = nCat > 0 ? d->cols[1].row + SCA_CLR_TABLE : tb + SCA_TBR_NAME;
        fillOidColumn(&d->cols[0], name, owner);
        lePut16(tb + SCA_TBR_NUM_COL, static_cast<std::uint16_t>(nCol));
    }

    // A view's RESERVE4 names its SYSVIEWDATA row, never an index chain.
    const int nIdx = view ? 0 : get16(tb + SCA_TBR_NUM_INDEX);
    if (nIdx < 0) return ERR_INV_NCOL;
    if (nIdx > 0) {
        rc = alloc(s, d, static_cast<std::size_t>(nIdx) * sizeof(IndexDesc), &mem);
        if (rc != 0) return rc;
        d->indexes = static_cast<IndexDesc*>(mem);
        rc = readChain(s, SCA_SYSINDEX, SCA_IX_NEXT, SCA_INDEX_ROW_LEN, oidDecode(tb + SCA_TBR_FIRST_INDEX),
                       d->indexes[0].row, nIdx);
        if (rc != 0) return rc;
    }
    d->reserved = OID{};

    const int size = get16(tb + SCA_TBR_CONSTRAINT_SIZE);
    if (size < 0) return ERR_INV_NCOL;
    if (size > 0) {
        rc = alloc(s, d, static_cast<std::size_t>(size), &mem);
        if (rc != 0) return rc;
        d->constraints = static_cast<unsigned char*>(mem);
        rc = scaLoadConstraints(s, d->constraints, size, nCol, tb, d->cols);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

int scaDescNumCol(const TableDesc* d) { return get16(d->tbRow + SCA_TBR_NUM_COL); }
int scaDescNumIndex(const TableDesc* d) { return d->indexes == nullptr ? 0 : get16(d->tbRow + SCA_TBR_NUM_INDEX); }
bool scaDescIsView(const TableDesc* d) { return get16(d->tbRow + SCA_TBR_VIEW) == SCA_TABLE_VIEW_VIEW; }
bool scaDescIsTemp(const TableDesc* d) { return d->tbRow[SCA_TBR_LOCKMODE] == static_cast<unsigned char>(SCA_LOCK_TEMP); }

void scaErrorTextName(SDCB* s, const char* name, int width) {
    int n = name != nullptr ? static_cast<int>(strnlen(name, static_cast<std::size_t>(width))) : 0;
    while (n > 0 && name[n - 1] == ' ') --n;
    const std::size_t used = strnlen(s->errText, sizeof s->errText);
    if (used >= sizeof s->errText) return;
    std::snprintf(s->errText + used, sizeof s->errText - used, ": %.*s", n, n > 0 ? name : "");
}

int scaLoadTableDesc(SDCB* s, const char* owner, const char* name, TableDesc** out) {
    *out = nullptr;
    if (s == nullptr || s->heap == nullptr) return SCA_NO_SESSION;
    HeapCmdList* key = nullptr;
    void* mem = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(TableDesc), &mem, &key);
    if (rc != 0) return rc;
    auto* d = static_cast<TableDesc*>(mem);
    d->memKey = key;

    int found = 0;
    rc = scaFindTable(s, owner, name, &d->rowId, d->tbRow, &found);
    if (rc == 0 && !found) {
        scaErrorTextName(s, name, SCA_NAME_LEN);
        rc = ERR_INVALID_TABLE;
    }
    if (rc == 0) rc = loadParts(s, d, owner);
    if (rc != 0) {
        // Nothing of a failed load stays: not in the cache, not in the heap.
        return scaWorst(rc, tdcRemove(s, d));
    }
    *out = d;
    return 0;
}
