// The catalog of a new database: the physical system tables of rows 0-8
// with their lookup indexes, the rows of the system tablespace and its
// files, the rows that describe each fixed system table (its columns, its
// lookup index, its table row) and the built-in type rows. All of it is one
// transaction.
#include <ctime>
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

using namespace sca;

// Seconds and microseconds of the real-time clock, with the remainder of the nanoseconds cut off:
// 1999 ns becomes 1 usec. Nothing is written to out when the clock call fails.
int scaNow(ScaTime* out) {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return ERR_SQL_INTERNAL;
    out->sec = static_cast<std::uint32_t>(ts.tv_sec);
    out->usec = static_cast<std::uint32_t>(ts.tv_nsec / 1000);
    return 0;
}

// Fills the type columns of a SYSCOLUMN row from the entry that scaTypeInfo finds for this type
// and length. An unknown type returns false with the row untouched. For SDT_DEC only the type
// number, name and radix are written, so precision and scale keep whatever the caller put there.
bool scaDescribeColumnType(unsigned char* row, int sdt, int len) {
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    const ScaTypeInfo* ti = scaTypeInfo(sdt, len);
    if (ti == nullptr) return false;
    scaPutInt(row, c, CL_DATA_TYPE, ti->odbcType);
    scaPutText(row, c, CL_TYPE_NAME, ti->typeName);
    if (sdt == SDT_DEC) {
        scaPutInt(row, c, CL_RADIX, ti->radix);
        return true;
    }
    // An entry whose precision is the marker SCA_TI_PREC_LENGTH takes the column's own length:
    // with len 18 the row says 18. Any other entry gives its fixed precision whatever len is.
    scaPutInt(row, c, CL_PRECISION, ti->precision == SCA_TI_PREC_LENGTH ? len : ti->precision);
    scaPutInt(row, c, CL_SCALE, ti->scale);
    scaPutInt(row, c, CL_RADIX, ti->radix);
    return true;
}

namespace {

constexpr const char* kSysTs = "SYSTABLESPACE";

// The 1-based number of the first SERIAL column, or 0 when the table has none. colType itself
// counts from 0, hence the c - 1.
int fixedSerialColumn(const SysCatRow& t) {
    for (int c = 1; c <= t.nCol; ++c)
        if (t.colType[c - 1] == SDT_SERIAL) return c;
    return 0;
}

// Request 24 for the table of row r; its id must be the row's.
int createTable(RB* rb, const SysCatRow& t) {
    scaReqTable(rb, t);
    oidEncode(SCA_SYSTEM_TS_ID, rb->oidNew);
    rb->nCol = t.nCol;
    rb->iWord1 = 100;
    rb->iWord2 = SCA_SYS_TABLE_OPTION;
    rb->iWord3 = fixedSerialColumn(t);
    rb->iRec = 1;
    const int rc = scaReqCall(rb, 24);
    if (!scaOk(rc)) return rc;
    // The later inserts and the SYSTABLE row use the id held in the fixed row, so a table that
    // came out under another id would not be found through it. A mismatch therefore fails the
    // creation.
    return oidEqual(rb->oidTb, t.tbId) ? 0 : ERR_SQL_INTERNAL;
}

// Request 29: the row's unique lookup index.
int createIndex(RB* rb, const SysCatRow& t) {
    // A table without key columns has no lookup index, which is success and sends no request.
    if (t.nKey == 0) return 0;
    std::uint8_t keys[SCA_MAX_KEYS];
    std::memcpy(keys, t.keyCol, sizeof keys);
    scaReqTable(rb, t);
    rb->nCol = t.nKey;
    rb->pCol = keys;
    rb->szCol = t.nKey;
    rb->iWord1 = 9;
    rb->iWord2 = 100;
    const int rc = scaReqCall(rb, 29);
    // keys lives on this function's stack while the block belongs to the session, so the pointer
    // is taken out before either return.
    rb->pCol = nullptr;
    if (!scaOk(rc)) return rc;
    return oidEqual(rb->oidAux, t.ixId) ? 0 : ERR_SQL_INTERNAL;
}

// Writes one SYSFILE row. Columns not set here stay zero bytes from the cleared buffer, which must
// be at least as long as the SYSFILE row.
int insertFile(SDCB* s, const char* name, int type, int num, const OID& id, const char* ts, std::int32_t pages,
               std::int32_t freePages, const ScaTime& now) {
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFILE];
    unsigned char row[128] = {};
    scaPutText(row, f, FL_NAME, name);
    scaPutInt(row, f, FL_TYPE, type);
    scaPutInt(row, f, FL_NUM, num);
    scaPutOid(row, f, FL_ID, id);
    scaPutText(row, f, FL_TS_NAME, ts);
    scaPutInt(row, f, FL_NPAGES, pages);
    scaPutInt(row, f, FL_FREEPAGES, freePages);
    scaPutTime(row, f, FL_CREATED, now);
    OID at{};
    return scaInsertSysRow(s, SCA_SYSFILE, &at, row);
}

// Writes the tablespace row, then its files, stopping at the first failure; undoing what was
// already inserted is left to scaCreateCatalog. The totals cover data and blob pages but not the
// journal: 1000 data and 200 blob pages give 2 files, 1200 pages and 1200 free.
int insertSpaceRows(SDCB* s, std::int32_t dataPages, std::int32_t jnlPages, std::int32_t blobPages, std::int16_t tsType,
                    std::int32_t fourth, const ScaTime& now) {
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLESPACE];
    unsigned char row[64] = {};
    scaPutText(row, t, TS_NAME, kSysTs);
    scaPutInt(row, t, TS_TYPE, tsType);
    scaPutOid(row, t, TS_ID, SCA_SYSTEM_TS_ID);
    scaPutInt(row, t, TS_NUM_FILES, blobPages > 0 ? 2 : 1);
    scaPutInt(row, t, TS_NUM_PAGES, dataPages + blobPages);
    scaPutInt(row, t, TS_NUM_FREE, dataPages + blobPages);
    scaPutInt(row, t, TS_RESERVE3, fourth);
    scaPutTime(row, t, TS_CREATED, now);
    OID at{};
    int rc = scaInsertSysRow(s, SCA_SYSTABLESPACE, &at, row);
    // The journal is listed under a tablespace name of its own, with number -1, a null id and no
    // free pages, so it does not appear among the files counted in the SYSTABLESPACE row.
    if (rc == 0) rc = insertFile(s, "SYSJNL", SCA_FILE_DATA, -1, OID{}, "SYSJNL", jnlPages, 0, now);
    if (rc == 0) rc = insertFile(s, "SYSFILE", SCA_FILE_DATA, 0, SCA_DATA_FILE_ID, kSysTs, dataPages, dataPages, now);
    if (rc == 0 && blobPages > 0)
        rc = insertFile(s, "SYSBLOB", SCA_FILE_BLOB, 1, SCA_BLOB_FILE_ID, kSysTs, blobPages, blobPages, now);
    return rc;
}

// One built-in type row: the name blank-padded, as every CHAR value is, so
// that comparisons with it hold ('OID' equals the stored name); the other
// texts NUL-padded; the numbers in column order from PRECISION on
// (NULLABLE ... MAXIMUM_SCALE skipping the texts).
struct TypeRow {
    const char* name;
    std::int16_t dataType;
    std::int32_t precision;
    const char* prefix;
    const char* suffix;
    const char* params;
    // The entries of kTypes are positional and these five share one type, so a value put in the
    // wrong place still compiles. For DECIMAL, 0, 2, 1, 0, 17 reads as not case sensitive,
    // searchable 2, money 1, no auto increment, maximum scale 17.
    std::int16_t caseSensitive, searchable, money, autoIncrement, maxScale;
};
constexpr TypeRow kTypes[] = {
    {"CHAR", 1, 3990, "'", "'", "length", 1, 3, 0, 0, 0},
    {"INTEGER", 4, 10, "", "", "", 0, 2, 0, 0, 0},
    {"SMALLINT", 5, 5, "", "", "", 0, 2, 0, 0, 0},
    {"FLOAT", 7, 7, "", "", "", 0, 2, 0, 0, 0},
    {"DOUBLE", 8, 15, "", "", "", 0, 2, 0, 0, 0},
    {"VARCHAR", 12, 3990, "'", "'", "max length", 1, 3, 0, 0, 0},
    {"LONG VARCHAR", -1, -4, "'", "'", "", 1, 0, 0, 0, 0},
    {"BINARY", -2, 3990, "'", "'X", "length", 0, 2, 0, 0, 0},
    {"LONG VARBINARY", -4, -4, "'", "'X", "", 0, 0, 0, 0, 0},
    {"OID", -2, 8, "'", "'X", "", 0, 2, 0, 0, 0},
    {"DATE", 9, 11, "'", "'d", "", 0, 2, 0, 0, 0},
    {"TIME", 10, 15, "'", "'t", "", 0, 2, 0, 0, 0},
    {"FILE", -6, 80, "'", "'", "", 1, 0, 0, 0, 0},
    {"DECIMAL", 3, 17, "", "", "precision,scale", 0, 2, 1, 0, 17},
    {"TIMESTAMP", 11, 27, "'", "'ts", "", 0, 2, 0, 0, 3},
    {"SERIAL", 4, 10, "", "", "", 0, 2, 0, 1, 0},
};
// Taken from the array, so a new entry enlarges both the row buffer and the insert count below.
// Sixteen entries of 112 bytes make 1792 bytes.
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);

}  // namespace

int scaInsertTypeInfoRows(SDCB* s) {
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTYPEINFO];
    constexpr int kRowLen = 112;
    // kRowLen is the stride between rows in the buffer, and the scaPut calls place values by the
    // catalog row's layout. If the two lengths differed, neighbouring rows would overlap or leave
    // gaps.
    if (t.rowLen != kRowLen) return ERR_INV_NCOL;
    unsigned char rows[kTypeCount * kRowLen] = {};
    for (int i = 0; i < kTypeCount; ++i) {
        const TypeRow& y = kTypes[i];
        unsigned char* row = rows + i * kRowLen;
        scaPutText(row, t, 1, y.name);
        scaPutInt(row, t, 2, y.dataType);
        scaPutInt(row, t, 3, y.precision);
        scaPutText(row, t, 4, y.prefix, '\0');
        scaPutText(row, t, 5, y.suffix, '\0');
        scaPutText(row, t, 6, y.params, '\0');
        scaPutInt(row, t, 7, 1);   // NULLABLE
        scaPutInt(row, t, 8, y.caseSensitive);
        scaPutInt(row, t, 9, y.searchable);
        scaPutInt(row, t, 10, 0);  // UNSIGNED_ATTRIBUTE
        scaPutInt(row, t, 11, y.money);
        scaPutInt(row, t, 12, y.autoIncrement);
        scaPutText(row, t, 13, "", '\0');
        scaPutInt(row, t, 14, 0);  // MINIMUM_SCALE
        scaPutInt(row, t, 15, y.maxScale);
    }
    OID first{};
    return scaInsertSysRows(s, SCA_SYSTYPEINFO, 0, &first, rows, kTypeCount);
}

// The order of the three inserts matters: the SYSTABLE row stores the OIDs of the first column row
// and of the index row, so both must exist before it. Each step runs only while rc is 0.
int scaWriteCatalogTableRows(SDCB* s, int n, const ScaTime& created) {
    if (n < 0 || n >= SCA_FIXED_ROWS) return ERR_INV_NCOL;
    const SysCatRow& t = SystemCatalogTable[n];
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    constexpr int kArea = 8192;
    // The work area holds one column row per column: a table that does not
    // fit is refused before anything is written.
    if (t.nCol <= 0 || t.nCol > SCA_MAX_COLS || t.nCol * c.rowLen > kArea || t.nKey > SCA_MAX_KEYS) return ERR_INV_NCOL;
    if (s == nullptr || s->heap == nullptr) return SCA_NO_SESSION;
    HeapCmdList* key = nullptr;
    void* mem = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, kArea, &mem, &key);
    if (rc != 0) return rc;
    auto* area = static_cast<unsigned char*>(mem);
    std::memset(area, 0, kArea);
    for (int i = 0; i < t.nCol; ++i) {
        unsigned char* row = area + i * c.rowLen;
        // A column word packs the length with the nullable flag: 32 | SCA_COL_NULLABLE gives
        // length 32 here and nullable 1 below.
        const int len = t.colWord[i] & SCA_COL_LEN_MASK;
        scaPutText(row, c, CL_NAME, t.colName[i]);
        scaPutText(row, c, CL_TABLE, t.tbName);
        scaPutText(row, c, CL_OWNER, SCA_SYSTEM_OWNER);
        scaPutInt(row, c, CL_ORDER, i + 1);
        scaPutInt(row, c, CL_SDT, t.colType[i]);
        scaPutInt(row, c, CL_NULLABLE, (t.colWord[i] & SCA_COL_NULLABLE) ? 1 : 0);
        scaPutInt(row, c, CL_LENGTH, len);
        // No figures exist for a table just being made; -1 is written because the cleared buffer
        // would otherwise show a count of 0.
        scaPutInt(row, c, CL_DISTINCT, -1);
        scaPutInt(row, c, CL_AVERAGE_LENGTH, -1);
        scaPutText(row, c, CL_LOW, "");
        scaPutText(row, c, CL_HIGH, "");
        scaPutText(row, c, CL_QUALIFIER, "");
        scaPutText(row, c, CL_REMARKS, "");
        // The loop runs on after an unknown type, but rc then keeps every insert below from
        // happening and the work area is still freed at the end.
        if (!scaDescribeColumnType(row, t.colType[i], len)) rc = ERR_SQL_INTERNAL;
    }
    OID firstCol{};
    if (rc == 0) rc = scaInsertSysRows(s, SCA_SYSCOLUMN, SCA_COL_NEXT, &firstCol, area, t.nCol);

    // Stays the null OID for a table without a key, and is stored like that as the table's first
    // index.
    OID indexRow{};
    if (rc == 0 && t.nKey > 0) {
        const SysCatRow& x = SystemCatalogTable[SCA_SYSINDEX];
        unsigned char row[128] = {};
        const int first = t.keyCol[0];
        // The index is named after its first key column. A key number outside the table's columns
        // gives a blank name instead of a read past colName.
        scaPutText(row, x, IX_NAME, first >= 1 && first <= t.nCol ? t.colName[first - 1] : "");
        scaPutText(row, x, IX_TABLE, t.tbName);
        scaPutText(row, x, IX_OWNER, SCA_SYSTEM_OWNER);
        scaPutInt(row, x, IX_UNIQUE, 1);
        scaPutInt(row, x, IX_NUM_COL, t.nKey);
        scaPutOid(row, x, IX_ID, t.ixId);
        scaPutBytes(row, x, IX_KEYS, t.keyCol, t.nKey);
        // Relies on the column numbers from IX_NUM_PAGE to IX_CLSTR_COUNT being consecutive and
        // all integer columns; a column placed between them would also get -1.
        for (int k = IX_NUM_PAGE; k <= IX_CLSTR_COUNT; ++k) scaPutInt(row, x, k, -1);
        scaPutTime(row, x, IX_CREATED, created);
        rc = scaInsertSysRow(s, SCA_SYSINDEX, &indexRow, row);
    }

    if (rc == 0) {
        const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
        unsigned char row[SCA_TABLE_ROW_LEN] = {};
        scaPutText(row, b, TB_NAME, t.tbName);
        scaPutInt(row, b, TB_VIEW, SCA_TABLE_VIEW_TABLE);
        scaPutText(row, b, TB_OWNER, SCA_SYSTEM_OWNER);
        scaPutText(row, b, TB_LOCKMODE, "P");
        scaPutText(row, b, TB_CACHEMODE, "T");
        scaPutText(row, b, TB_TS_NAME, kSysTs);
        scaPutOid(row, b, TB_OID, t.tbId);
        scaPutBytes(row, b, TB_VERSION, t.tbVer, 8);
        scaPutInt(row, b, TB_NUM_COL, t.nCol);
        scaPutInt(row, b, TB_NUM_INDEX, t.nKey > 0 ? 1 : 0);
        scaPutOid(row, b, TB_FIRST_COLUMN, firstCol);
        scaPutOid(row, b, TB_FIRST_INDEX, indexRow);
        scaPutInt(row, b, TB_NUM_PAGE, -1);
        scaPutInt(row, b, TB_NUM_ROW, -1);
        // The row length from the fixed row is used here, unlike the page and row counts above,
        // which are -1.
        scaPutInt(row, b, TB_AVERAGE_LENGTH, t.rowLen);
        scaPutTime(row, b, TB_CREATED, created);
        scaPutText(row, b, TB_QUALIFIER, "");
        scaPutText(row, b, TB_TYPE, SCA_TYPE_SYSTEM_TABLE);
        scaPutInt(row, b, TB_FILLFACTOR, 100);
        scaPutInt(row, b, TB_SERIAL_START, 1);
        scaPutText(row, b, TB_REMARKS, "");
        OID at{};
        rc = scaInsertSysRow(s, SCA_SYSTABLE, &at, row);
    }
    // Nothing returns between the allocation and this line, so the work area is released on
    // success and failure alike. Keep it so when adding steps.
    return scaWorst(rc, utHeapFree(s->heap, HEAP_LVL_CMD, &key));
}

// Runs as one transaction on the session's request block. The two early returns come before the
// first request, so they have nothing to roll back; from then on a failure only stops the
// remaining steps and falls through to the abort.
int scaCreateCatalog(SDCB* s, std::int32_t dataPages, std::int32_t jnlPages, std::int32_t blobPages,
                     std::int16_t tsType, std::int32_t fourth) {
    ScaTime now{};
    int rc = scaNow(&now);
    if (rc != 0) return rc;
    RB* rb = scaSessionRB(s);
    if (rb == nullptr) return SCA_NO_SESSION;
    // All tables come first, then all indexes, and only then rows: describing even the first table
    // inserts into SYSCOLUMN, SYSINDEX and SYSTABLE, so these must already exist.
    for (int r = SCA_SYSTABLE; rc == 0 && r <= SCA_SYSDEPENDS; ++r) rc = createTable(rb, SystemCatalogTable[r]);
    for (int r = SCA_SYSTABLE; rc == 0 && r <= SCA_SYSDEPENDS; ++r) rc = createIndex(rb, SystemCatalogTable[r]);
    if (rc == 0) rc = insertSpaceRows(s, dataPages, jnlPages, blobPages, tsType, fourth, now);
    // Covers every fixed row, which is more than the tables created above: rows 9-13 are described
    // here too. One timestamp is shared by all rows of the creation.
    for (int r = 0; rc == 0 && r < SCA_FIXED_ROWS; ++r) rc = scaWriteCatalogTableRows(s, r, now);
    if (rc == 0) rc = scaInsertTypeInfoRows(s);
    if (rc == 0) {
        scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
        rc = scaReqCall(rb, RQ_COMMIT);
        // A commit that is not OK does not return here but goes on to the roll-back like any other
        // failure.
        if (scaOk(rc)) return 0;
    }
    // Nothing of a failed creation stays; the block keeps the failure's
    // own report, not the roll-back's.
    RB failed = *rb;
    // The abort reuses the same block and may overwrite its report, which is why the copy was
    // taken first.
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    const int undo = scaReqCall(rb, RQ_ABORT);
    // The first failure's text, file, line and status are put back only if the abort worked. When
    // the abort fails too, its own report stays in the block and its code goes into the result.
    if (scaOk(undo)) {
        std::memcpy(rb->msgText, failed.msgText, sizeof rb->msgText);
        std::memcpy(rb->errFile, failed.errFile, sizeof rb->errFile);
        rb->errLine = failed.errLine;
        rb->status = failed.status;
    }
    return scaWorst(rc, scaOk(undo) ? 0 : undo);
}
