// CREATE TABLE and CREATE VIEW in the catalog: the column checks, the
// engine table with its NOT NULL map, the column rows, the table row with
// its constraint, a view's SYSVIEWDATA and SYSDEPENDS rows, and the new
// descriptor in the session's cache.
#include "sql/sca/scaddl.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "eng/ca/carow.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scaddlint.h"
#include "sql/sca/scalong.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

using namespace sca;

// Turns a table or view definition into catalog rows, an engine table and a cached descriptor.
// scaCreateTableRows guards the arguments, lets createRows do the work and then closes the long
// values according to the result. In createRows the order matters: the column rows are completed
// and checked first, the engine then supplies the table's id and version, the column rows supply
// the first column's id, and the table row that holds all of these goes in last. A view has no
// engine table and stores its SYSVIEWDATA row instead. The steps share the session's request block
// and heap, and each failure is returned at once.
void scaErrorTextInt(SDCB* s, int n) {
    const std::size_t used = strnlen(s->errText, sizeof s->errText);
    // A text that already fills the buffer is left as it is, and a number that does not fit is cut
    // off by snprintf.
    if (used < sizeof s->errText) std::snprintf(s->errText + used, sizeof s->errText - used, ": %d", n);
}

// Takes a field of SCA_NAME_LEN bytes that needs no terminator. Case does not matter and the rest
// must be blanks or zeros, so "oid" padded with blanks matches and "OIDX" does not.
bool scaIsOidName(const unsigned char* field) {
    static const char kOid[] = "OID";
    for (int k = 0; k < SCA_NAME_LEN; ++k) {
        const int c = field[k];
        if (k < 3) {
            if (std::toupper(c) != kOid[k]) return false;
        } else if (c != ' ' && c != '\0') {
            return false;
        }
    }
    return true;
}

// Trailing blanks and zeros are ignored, so a blank-padded name equals the same name padded with
// zeros. Case counts here, unlike in scaIsOidName, and two empty names are equal.
bool scaSameColumnName(const unsigned char* a, const unsigned char* b) {
    int la = SCA_NAME_LEN, lb = SCA_NAME_LEN;
    while (la > 0 && (a[la - 1] == ' ' || a[la - 1] == '\0')) --la;
    while (lb > 0 && (b[lb - 1] == ' ' || b[lb - 1] == '\0')) --lb;
    return la == lb && std::memcmp(a, b, static_cast<std::size_t>(la)) == 0;
}

// *failed is set first and cleared only on the way out with 0, so each early return reports a
// failure without further care.
int scaCheckColumns(SDCB* s, int nCol, const ColumnDesc* cols, int* failed) {
    *failed = 1;
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    if (nCol <= 0 || nCol > SCA_DESC_MAX_COLS) return ERR_COL_DEF_ZERO_LENGTH;
    const bool firstIsOid = scaIsOidName(cols[0].row + SCA_CLR_NAME);
    // The directory takes two bytes per column and two more for the OID column when the list does
    // not carry it. Three declared columns give 3 * 2 + 2 = 8, and the same table listed with its
    // OID column gives 4 * 2 = 8.
    const int dir = firstIsOid ? nCol * 2 : nCol * 2 + 2;
    // Kept in 64 bits so that adding up many large lengths cannot overflow before the limit is
    // tested.
    std::int64_t fixed = 0;
    std::int32_t widestVar = 0;
    bool anyLength = false;
    for (int i = 0; i < nCol; ++i) {
        const unsigned char* row = cols[i].row;
        std::int32_t len = scaGetInt(row, c, CL_LENGTH);
        // A leading OID column may have any stored length and adds nothing to the row; for the
        // others a length of 0 or less is refused.
        if (i == 0 && firstIsOid) len = 0;
        else if (len <= 0) return ERR_COL_DEF_ZERO_LENGTH;
        anyLength = anyLength || len > 0;
        // Of the SDT_VAR columns only the widest counts. A 4-byte integer with variable columns of
        // 1000 and 3000 bytes gives 8 + 4 + 3000 = 3012, which is within SCA_MAX_ROW.
        if (scaGetInt(row, c, CL_SDT) == SDT_VAR) widestVar = len > widestVar ? len : widestVar;
        else fixed += len;
        for (int k = 0; k < i; ++k)
            if (scaSameColumnName(cols[k].row + SCA_CLR_NAME, row + SCA_CLR_NAME)) {
                scaErrorTextName(s, reinterpret_cast<const char*>(row + SCA_CLR_NAME), SCA_NAME_LEN);
                return ERR_COL_DEF_DUP_COL;
            }
    }
    // Reached with anyLength still false only when the list is nothing but the OID column.
    if (!anyLength) return ERR_COL_DEF_ZERO_LENGTH;
    if (dir + fixed + widestVar > SCA_MAX_ROW) {
        // The message names the room left for values: for three columns that is 3996 - 8 = 3988.
        scaErrorTextInt(s, SCA_MAX_ROW - (nCol * 2 + 2));
        return ERR_COL_DEF_TOO_LONG;
    }
    *failed = 0;
    return 0;
}

// The layout of SYSDOMAIN comes from the session and may not be filled yet. It is compared with
// the fixed sizes first, because the caller supplies a buffer of SCA_DOMAIN_ROW_LEN bytes and
// copies fixed-width fields out of it.
int scaReadDomainRow(SDCB* s, const OID& domain, unsigned char* row) {
    const SysCatRow* t = scaSysRow(s, SCA_SYSDOMAIN);
    if (t->rowLen != SCA_DOMAIN_ROW_LEN || scaColumnLen(*t, DM_COMPILED) != SCA_LONG_DESC_LEN ||
        scaColumnLen(*t, DM_TYPE_NAME) != SCA_NAME_LEN)
        return ERR_INV_NCOL;
    return scaReadSysRow(s, SCA_SYSDOMAIN, domain, row);
}

// A negative stored length counts as 0, so it cannot reduce the total that sizes the constraint
// record.
int scaCompiledLength(const unsigned char* lv) {
    const std::int32_t n = static_cast<std::int32_t>(leGet32(lv + SCA_LV_LENGTH));
    return n > 0 ? n : 0;
}

// Fills in, in the caller's own row, what the executor left open, and adds the column's compiled
// constraint bytes to *consBytes. The row stays changed even if a later step fails.
int scaCompleteColumn(SDCB* s, unsigned char* row, const char* owner, const char* table, int order, std::int64_t* consBytes) {
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    scaPutText(row, c, CL_TABLE, table);
    scaPutText(row, c, CL_OWNER, owner);
    scaPutInt(row, c, CL_ORDER, order);
    scaPutOid(row, c, CL_NEXT, OID{});
    const std::int32_t len = scaGetInt(row, c, CL_LENGTH);
    // -1 marks a figure not yet known, as the page and row counts of a new table row do.
    scaPutInt(row, c, CL_DISTINCT, -1);
    scaPutInt(row, c, CL_AVERAGE_LENGTH, len);
    scaPutText(row, c, CL_LOW, "");
    scaPutText(row, c, CL_HIGH, "");
    scaPutText(row, c, CL_QUALIFIER, "");
    scaPutText(row, c, CL_REMARKS, "");
    int sdt = scaGetInt(row, c, CL_SDT);
    // Must come before the type code is rewritten below, since it is given the original code and
    // SERIAL would otherwise be described as a plain integer.
    if (!scaDescribeColumnType(row, sdt, len)) return ERR_SQL_INTERNAL;
    // A SERIAL column is an integer the engine numbers.
    if (sdt == SDT_SERIAL) scaPutInt(row, c, CL_SDT, SDT_INT);
    *consBytes += scaCompiledLength(row + SCA_CLR_CONSTRAINT_LV);
    const OID domain = scaGetOid(row, c, CL_DOMAIN);
    // A column based on a domain takes the domain's type name, and the domain's compiled
    // constraint is counted on top of the column's own.
    if (!oidIsNull(domain)) {
        unsigned char dom[SCA_DOMAIN_ROW_LEN] = {};
        const int rc = scaReadDomainRow(s, domain, dom);
        if (rc != 0) return rc;
        const SysCatRow& d = *scaSysRow(s, SCA_SYSDOMAIN);
        std::memcpy(row + SCA_CLR_TYPE_NAME, dom + scaColumnOffset(d, DM_TYPE_NAME), SCA_NAME_LEN);
        *consBytes += scaCompiledLength(dom + scaColumnOffset(d, DM_COMPILED));
    }
    return 0;
}

// The record is a directory of two bytes per descriptor column, rounded up to a multiple of four,
// followed by the compiled constraints. Five columns and 100 bytes give 12 + 100 = 112. Without
// compiled bytes the size is 0 and no record is built.
int scaConstraintRecordSize(int descCols, std::int64_t compiled, int* size) {
    *size = 0;
    if (compiled == 0) return 0;
    const std::int64_t n = ((2 * static_cast<std::int64_t>(descCols) + 3) & ~std::int64_t{3}) + compiled;
    if (n > SCA_MAX_CONSTRAINT_RECORD) return ERR_COL_DEF_TOO_LONG;
    *size = static_cast<int>(n);
    return 0;
}

// Allocates the descriptor and its column array under one heap key, so that a single free releases
// both. Both are zeroed, which leaves pointers not yet set null, and *out stays null on failure.
int scaNewDesc(SDCB* s, int nCol, TableDesc** out) {
    *out = nullptr;
    HeapCmdList* key = nullptr;
    void* mem = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(TableDesc), &mem, &key);
    if (rc != 0) return rc;
    auto* d = static_cast<TableDesc*>(mem);
    std::memset(d, 0, sizeof *d);
    // Has to follow the memset, which would wipe the key.
    d->memKey = key;
    rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(nCol) * sizeof(ColumnDesc), &mem, &d->memKey);
    if (rc != 0) {
        utHeapFree(s->heap, HEAP_LVL_CMD, &d->memKey);
        return rc;
    }
    d->cols = static_cast<ColumnDesc*>(mem);
    std::memset(d->cols, 0, static_cast<std::size_t>(nCol) * sizeof(ColumnDesc));
    *out = d;
    return 0;
}

// Needs the table row and columns already in place, since the size and the constraints are read
// from them. The memory joins the descriptor's key and goes with it; on failure the caller removes
// the descriptor.
int scaBuildConstraints(SDCB* s, TableDesc* d) {
    // Read as a signed 16-bit value, which is why scaConstraintRecordSize refuses anything above
    // 32767: a larger size would turn negative here and the constraints would be skipped.
    const int size = static_cast<std::int16_t>(leGet16(d->tbRow + SCA_TBR_CONSTRAINT_SIZE));
    if (size <= 0) return 0;
    void* mem = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &mem, &d->memKey);
    if (rc != 0) return rc;
    d->constraints = static_cast<unsigned char*>(mem);
    return scaLoadConstraints(s, d->constraints, size, scaDescNumCol(d), d->tbRow, d->cols);
}

// Builds the descriptor's column 0, which has no SYSCOLUMN row of its own. Its next link points to
// the first declared column; for a temporary table that id is null.
void scaFillOidColumn(ColumnDesc* c, const char* table, const char* owner, const OID& firstColumn) {
    const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
    unsigned char* r = c->row;
    std::memset(r, 0, sizeof c->row);
    scaPutText(r, t, CL_NAME, "OID");
    scaPutText(r, t, CL_TABLE, table);
    scaPutText(r, t, CL_OWNER, owner);
    scaPutInt(r, t, CL_SDT, SDT_TID);
    scaPutInt(r, t, CL_LENGTH, OID_SIZE);
    scaPutOid(r, t, CL_NEXT, firstColumn);
    scaDescribeColumnType(r, SDT_TID, OID_SIZE);
}

namespace {

// Marks column col (1-based) NOT NULL in a table row's map, bit 7 of byte 0
// first, as the engine reads it. The SQL library binds the engine by name
// only, so it keeps its own copy of this small rule.
void setNotNull(std::uint8_t map[32], int col) {
    // A number outside the map is ignored. Column 10 sets bit 6 of byte 1, since 9 / 8 is 1 and 7
    // - 9 % 8 is 6.
    if (col < 1 || col > CA_TB_MAX_COLS) return;
    map[(col - 1) / 8] = static_cast<std::uint8_t>(map[(col - 1) / 8] | (1u << (7 - (col - 1) % 8)));
}

}  // namespace

namespace {

char lockModeOf(int option) {
    // The flags are masked off first, so 0x43 is row locking with the cache off. A mode not
    // listed, 0 and 2 among them, means page locking.
    switch (option & ~(SCA_OPT_FILE_COLUMNS | SCA_OPT_CACHE_OFF | SCA_OPT_CREATING)) {
    case SCA_OPT_TEMP: return SCA_LOCK_TEMP;
    case SCA_OPT_LOCK_TABLE: return SCA_LOCK_TABLE;
    case SCA_OPT_LOCK_ROW: return SCA_LOCK_ROW;
    default: return SCA_LOCK_PAGE;
    }
}

// The engine's kind of a lock mode: 1 table, 2 page, 3 row, 4 temporary.
int engineKind(int option) {
    // Going through lockModeOf keeps the engine's kind in step with the mode stored in
    // TB_LOCKMODE; an option of 0 becomes 2 here.
    switch (lockModeOf(option)) {
    case SCA_LOCK_TEMP: return SCA_OPT_TEMP;
    case SCA_LOCK_TABLE: return SCA_OPT_LOCK_TABLE;
    case SCA_LOCK_ROW: return SCA_OPT_LOCK_ROW;
    default: return 2;
    }
}

// Request 24; the table id and version into row's TABLE_OID and
// TABLE_VERSION.
int sendCreate(SDCB* s, const ScaTableDef& def, const OID& ts, int option, std::uint8_t* nullMap, unsigned char* tbRow) {
    RB* rb = scaSessionRB(s);
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    // The new table has no id or version yet; both fields are cleared for the engine to fill.
    rb->oidTb = OID{};
    std::memset(rb->verTb, 0, sizeof rb->verTb);
    oidEncode(ts, rb->oidNew);
    rb->nCol = def.nCol;
    rb->iWord1 = def.fillFactor;
    // The kind takes the low bits and the flags keep their places, so an option of 0x80 is sent as
    // 0x82.
    rb->iWord2 = engineKind(option) | (option & (SCA_OPT_FILE_COLUMNS | SCA_OPT_CACHE_OFF | SCA_OPT_CREATING));
    rb->iWord3 = def.serialCol;
    rb->iRec = def.serialStart;
    rb->pCol = nullMap;
    rb->szCol = SCA_NULL_MAP;
    const int rc = scaReqCall(rb, 24);
    // The map belongs to the caller's stack, so the pointer is dropped whether or not the request
    // succeeded.
    rb->pCol = nullptr;
    if (!scaOk(rc)) return rc;
    oidEncode(rb->oidTb, tbRow + SCA_TBR_OID);
    std::memcpy(tbRow + SCA_TBR_VERSION, rb->verTb, 8);
    return 0;
}

// Everything but the closing of the long values.
int createRows(SDCB* s, const ScaTableDef& def, std::int32_t* putId, TableDesc** out) {
    const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    const bool view = def.kind == SCA_TABLE_VIEW_VIEW;
    TableDesc* cached = nullptr;
    // A temporary table gets no SYSTABLE row, so the cache is where a second one of the same name
    // is noticed; scaFindTable below would not see it.
    if (tdcFind(s, def.owner, def.name, &cached, nullptr) == 0) return ERR_DUPLICATE_TABLE;
    if (def.nCol > SCA_MAX_TABLE_COLS) {
        scaErrorTextInt(s, SCA_MAX_TABLE_COLS);
        return ERR_TOO_MANY_COLUMNS;
    }
    if (def.nCol <= 0 || def.cols == nullptr) return ERR_COL_DEF_ZERO_LENGTH;
    int option = def.option;
    const bool temp = !view && lockModeOf(option) == SCA_LOCK_TEMP;
    std::uint8_t nullMap[SCA_NULL_MAP] = {};
    std::int64_t consBytes = def.compiled != nullptr && def.compiledLen > 0 ? def.compiledLen : 0;
    for (int i = 0; i < def.nCol; ++i) {
        unsigned char* row = def.cols[i].row;
        // Read before scaCompleteColumn, which turns SERIAL into an integer code; the NOT NULL
        // test below still needs the original.
        const int sdt = scaGetInt(row, c, CL_SDT);
        if (sdt == SDT_FILE) {
            if (temp) return ERR_FO_ON_TEMP_TABLE;
            option |= SCA_OPT_FILE_COLUMNS;
        }
        const int rc = scaCompleteColumn(s, row, def.owner, def.name, i + 1, &consBytes);
        if (rc != 0) return rc;
        if (scaGetInt(row, c, CL_NULLABLE) == 0 || sdt == SDT_SERIAL || i + 1 == def.serialCol)
            setNotNull(nullMap, i + 1);
    }
    // A view stores no rows, so it may have a column named OID and its row length is not limited.
    if (!view) {
        for (int i = 0; i < def.nCol; ++i)
            if (scaIsOidName(def.cols[i].row + SCA_CLR_NAME)) return ERR_OID_IN_CREATE_VIEW_OR_TAB;
        int failed = 0;
        const int rc = scaCheckColumns(s, def.nCol, def.cols, &failed);
        if (rc != 0) return rc;
    }
    unsigned char tbRow[SCA_TABLE_ROW_LEN] = {};
    OID found{};
    int isThere = 0;
    int rc = scaFindTable(s, def.owner, def.name, &found, tbRow, &isThere);
    if (rc != 0) return rc;
    if (isThere) return ERR_DUPLICATE_TABLE;
    // scaFindTable used this buffer for its result, so it is cleared before the new row is built
    // in it.
    std::memset(tbRow, 0, sizeof tbRow);
    int consSize = 0;
    // One more than the declared columns, for the OID column in front.
    rc = scaConstraintRecordSize(def.nCol + 1, consBytes, &consSize);
    if (rc != 0) return rc;
    ScaTime now{};
    rc = scaNow(&now);
    if (rc != 0) return rc;

    unsigned char tsRow[SCA_TABLESPACE_ROW_LEN] = {};
    if (!view) {
        OID tsOid{};
        int tsFound = 0;
        rc = scaFindTablespace(s, def.tsName, &tsOid, tsRow, &tsFound);
        if (rc != 0) return rc;
        if (!tsFound) {
            scaErrorTextName(s, def.tsName, SCA_NAME_LEN);
            return ERR_INVALID_TABLESPACE;
        }
        if (s->creating) option |= SCA_OPT_CREATING;
        const OID tsId = scaGetOid(tsRow, SystemCatalogTable[SCA_SYSTABLESPACE], TS_ID);
        // The engine goes first because the rows that follow need its id and version, which it
        // leaves in tbRow.
        rc = sendCreate(s, def, tsId, option, nullMap, tbRow);
        if (rc != 0) return rc;
    }

    OID firstCol{};
    if (!temp) {
        // The column rows lie end to end in the caller's array.
        static_assert(sizeof(ColumnDesc) == SCA_COLUMN_ROW_LEN);
        rc = scaInsertSysRows(s, SCA_SYSCOLUMN, SCA_COL_NEXT, &firstCol, def.cols[0].row, def.nCol);
        if (rc != 0) return rc;
    }

    scaPutText(tbRow, b, TB_NAME, def.name);
    scaPutText(tbRow, b, TB_OWNER, def.owner);
    scaPutInt(tbRow, b, TB_VIEW, view ? SCA_TABLE_VIEW_VIEW : SCA_TABLE_VIEW_TABLE);
    const char lock[2] = {lockModeOf(option), 0};
    scaPutText(tbRow, b, TB_LOCKMODE, lock);
    scaPutText(tbRow, b, TB_CACHEMODE, (option & SCA_OPT_CACHE_OFF) ? "F" : "T");
    scaPutText(tbRow, b, TB_TS_NAME, view ? "" : def.tsName);
    scaPutInt(tbRow, b, TB_NUM_COL, def.nCol);
    scaPutOid(tbRow, b, TB_FIRST_COLUMN, firstCol);
    scaPutInt(tbRow, b, TB_NUM_PAGE, -1);
    scaPutInt(tbRow, b, TB_NUM_ROW, -1);
    scaPutInt(tbRow, b, TB_AVERAGE_LENGTH, -1);
    scaPutTime(tbRow, b, TB_CREATED, now);
    scaPutText(tbRow, b, TB_QUALIFIER, "");
    scaPutText(tbRow, b, TB_REMARKS, "");
    scaPutInt(tbRow, b, TB_FILLFACTOR, def.fillFactor);
    scaPutInt(tbRow, b, TB_SERIAL_COL, def.serialCol);
    scaPutInt(tbRow, b, TB_SERIAL_START, def.serialStart);
    scaPutInt(tbRow, b, TB_CONSTRAINT_SIZE, consSize);
    // Long values are stored before the row is inserted, as their descriptors are part of the row.
    if (def.consText != nullptr && def.consLen > 0)
        rc = scaPutLong(s, SCA_SYSTABLE, def.consText, def.consLen, tbRow + scaColumnOffset(b, TB_CONSTRAINT), putId);
    if (rc == 0 && def.compiled != nullptr && def.compiledLen > 0)
        rc = scaPutLong(s, SCA_SYSTABLE, def.compiled, def.compiledLen, tbRow + SCA_TBR_CONSTRAINT_LV, putId);
    if (rc != 0) return rc;
    // The length test makes this an exact match: an owner such as SYSTEMX has length 7 and is an
    // ordinary owner.
    const bool system = strnlen(def.owner, SCA_OWNER_LEN) == 6 && std::memcmp(def.owner, SCA_SYSTEM_OWNER, 6) == 0;
    scaPutText(tbRow, b, TB_TYPE, view ? SCA_TYPE_VIEW : system ? SCA_TYPE_SYSTEM_TABLE : SCA_TYPE_TABLE);
    if (view) {
        OID viewRow{};
        rc = scaInsertViewData(s, def.viewTree, def.name, def.owner, def.treeLen, def.viewTextLen, &viewRow, def.viewText);
        if (rc != 0) return rc;
        // A view uses the first-index field for the id of its SYSVIEWDATA row, the id that
        // scaReadViewTree takes.
        scaPutOid(tbRow, b, TB_FIRST_INDEX, viewRow);
        for (int k = 0; rc == 0 && k < def.nDep; ++k) {
            const ScaDependEntry& e = def.deps[k];
            // The entry's fields may fill their whole width without a terminator, so each is
            // copied into a zeroed buffer one byte longer.
            char name[SCA_NAME_LEN + 1] = {}, owner[SCA_OWNER_LEN + 1] = {}, type[SCA_NAME_LEN + 1] = {};
            std::memcpy(name, e.name, SCA_NAME_LEN);
            std::memcpy(owner, e.owner, SCA_OWNER_LEN);
            std::memcpy(type, e.type, SCA_NAME_LEN);
            rc = scaInsertDepends(s, viewRow, e.id, def.name, name, def.owner, owner, SCA_TYPE_VIEW, type);
        }
        if (rc != 0) return rc;
    }
    OID rowId{};
    if (!temp) {
        rc = scaInsertSysRow(s, SCA_SYSTABLE, &rowId, tbRow);
        if (rc != 0) return rc;
    }

    const int first = view ? 0 : 1;
    TableDesc* d = nullptr;
    rc = scaNewDesc(s, def.nCol + first, &d);
    if (rc != 0) return rc;
    d->rowId = rowId;
    std::memcpy(d->tbRow, tbRow, sizeof tbRow);
    if (!view) {
        std::memcpy(d->tsRow, tsRow, sizeof tsRow);
        scaFillOidColumn(&d->cols[0], def.name, def.owner, firstCol);
        // Only the descriptor's copy counts the OID column; the row already stored keeps the
        // declared number. Three columns are 3 in SYSTABLE and 4 here, and scaBuildConstraints
        // below relies on the larger count.
        lePut16(d->tbRow + SCA_TBR_NUM_COL, static_cast<std::uint16_t>(def.nCol + 1));
    }
    std::memcpy(d->cols[first].row, def.cols[0].row, static_cast<std::size_t>(def.nCol) * sizeof(ColumnDesc));
    rc = scaBuildConstraints(s, d);
    if (rc == 0) rc = tdcInsert(s, d);
    if (rc != 0) {
        tdcRemove(s, d);
        return rc;
    }
    *out = d;
    return 0;
}

}  // namespace

int scaCreateTableRows(SDCB* s, const ScaTableDef& def, TableDesc** out) {
    if (out != nullptr) *out = nullptr;
    if (s == nullptr || s->heap == nullptr || scaSessionRB(s) == nullptr) return SCA_NO_SESSION;
    if (def.owner == nullptr || def.name == nullptr) return ERR_INVALID_TABLE;
    std::int32_t putId = 0;
    TableDesc* d = nullptr;
    int rc = createRows(s, def, &putId, &d);
    // The result passes through scaFreeLongs, which may itself fail after createRows has
    // succeeded. By then the descriptor is cached, so it has to be taken out again.
    rc = scaFreeLongs(s, rc, &putId);
    if (rc != 0) {
        // A descriptor whose long values were not kept is not the table's.
        if (d != nullptr) tdcRemove(s, d);
        return rc;
    }
    if (out != nullptr) *out = d;
    return 0;
}

int scaInsertViewData(SDCB* s, const unsigned char* tree, const char* name, const char* owner, int treeLen,
                      int textLen, OID* oid, const char* text) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, SCA_SYSVIEWDATA, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    unsigned char row[128] = {};
    scaPutText(row, *t, VD_NAME, name);
    scaPutText(row, *t, VD_OWNER, owner);
    scaPutInt(row, *t, VD_STATUS, 1);
    std::int32_t putId = 0;
    // The view's long values have their own putId, so they are closed here and not with the table
    // row's.
    int rc = scaPutLong(s, SCA_SYSVIEWDATA, tree, treeLen, row + scaColumnOffset(*t, VD_TREE), &putId);
    if (rc == 0 && text != nullptr)
        rc = scaPutLong(s, SCA_SYSVIEWDATA, text, textLen, row + scaColumnOffset(*t, VD_TEXT), &putId);
    if (rc == 0) {
        // The row and its long values are one nested store. Its rows are
        // undone by the statement's own internal savepoint: taking another
        // one here would move that savepoint past the rows the statement
        // wrote before, which a failure would then leave behind.
        ++rb->putDepth;
        rc = scaInsertSysRow(s, SCA_SYSVIEWDATA, oid, row);
        --rb->putDepth;
    }
    return scaFreeLongs(s, rc, &putId);
}

// The reverse of scaInsertViewData: fetches the row, then follows its tree field to the long
// value. *len is 0 if the row cannot be read.
int scaReadViewTree(SDCB* s, const OID& viewRow, unsigned char* out, int room, int* len) {
    *len = 0;
    const SysCatRow* t = scaSysRow(s, SCA_SYSVIEWDATA);
    unsigned char row[128] = {};
    const int rc = scaReadSysRow(s, SCA_SYSVIEWDATA, viewRow, row);
    if (rc != 0) return rc;
    return scaGetLong(s, SCA_SYSVIEWDATA, row + scaColumnOffset(*t, VD_TREE), out, room, len);
}
