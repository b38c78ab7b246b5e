// ALTER TABLE ADD COLUMN in the catalog: the checks, the engine's new
// column, the new column row linked behind the last one, the table row's
// new counts, and the descriptor grown by one column.
#include <cstring>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scaddl.h"
#include "sql/sca/scaddlint.h"
#include "sql/sca/scalong.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

using namespace sca;

namespace {

ScaNullCheckFn gNullCheck = nullptr;

// Whether the table has a row: a table scan of one row that ends with 41
// says it has none.
int tableHasRows(SDCB* s, const TableDesc* d, bool* rows) {
    RB* rb = scaSessionRB(s);
    unsigned char oidBuf[OID_SIZE] = {};
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    rb->oidTb = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(rb->verTb, d->tbRow + SCA_TBR_VERSION, sizeof rb->verTb);
    rb->iWord2 = SCA_SCAN_TABLE;
    rb->iRec = -1;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    const int rc = scaReqCall(rb, RQ_SCAN_OPEN);
    rb->pOid = nullptr;
    if (rc == ERR_NO_MORE_REC) {
        *rows = rb->nDone > 0;
        return 0;
    }
    if (rc != 0) return rc;
    *rows = rb->nDone > 0;
    return 0;
}

void nameOf(const unsigned char* field, int width, char* out) {
    std::memcpy(out, field, static_cast<std::size_t>(width));
    out[width] = '\0';
}

}  // namespace

ScaNullCheckFn scaSetNullConstraintCheck(ScaNullCheckFn fn) {
    const ScaNullCheckFn old = gNullCheck;
    gNullCheck = fn;
    return old;
}

int scaAddColumnRows(SDCB* s, TableDesc* d, std::int32_t serialStart, ColumnDesc* col) {
    if (s == nullptr || s->heap == nullptr || d == nullptr || col == nullptr || scaSessionRB(s) == nullptr)
        return SCA_NO_SESSION;
    const SysCatRow& c = SystemCatalogTable[SCA_SYSCOLUMN];
    const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
    if (scaDescIsTemp(d)) return ERR_TMP_NOT_ALTER;
    if (scaDescIsView(d)) return ERR_NOT_ALLOW_VIEW_HERE;
    const int n = scaDescNumCol(d);   // counts the pseudo column: the catalog's count after the add
    if (n < 2 || n > SCA_DESC_MAX_COLS) return ERR_INV_NCOL;
    if (n - 1 >= SCA_MAX_TABLE_COLS) {
        scaErrorTextInt(s, SCA_MAX_TABLE_COLS);
        return ERR_TOO_MANY_COLUMNS;
    }
    unsigned char* row = col->row;
    const int sdt = scaGetInt(row, c, CL_SDT);
    const bool serial = sdt == SDT_SERIAL;
    const bool notNull = serial || scaGetInt(row, c, CL_NULLABLE) == 0;
    bool hasRows = false;
    int rc = tableHasRows(s, d, &hasRows);
    if (rc != 0) return rc;
    if (notNull && hasRows) return ERR_NOT_EMPTY_TAB;
    if (serial && scaGetInt(d->tbRow, b, TB_SERIAL_COL) != 0) return ERR_SQL_INTERNAL;

    char owner[SCA_OWNER_LEN + 1], table[SCA_NAME_LEN + 1];
    nameOf(d->cols[0].row + SCA_CLR_OWNER, SCA_OWNER_LEN, owner);
    nameOf(d->cols[0].row + SCA_CLR_TABLE, SCA_NAME_LEN, table);
    // Every letter case of OID is the pseudo column's name.
    if (scaIsOidName(row + SCA_CLR_NAME)) return ERR_OID_IN_CREATE_VIEW_OR_TAB;
    std::int64_t newBytes = 0;
    rc = scaCompleteColumn(s, row, owner, table, n, &newBytes);
    if (rc != 0) return rc;
    const int ownBytes = scaCompiledLength(row + SCA_CLR_CONSTRAINT_LV);
    if (ownBytes > 0 && hasRows) {
        // A NULL, which every existing row now holds, must satisfy it.
        bool holds = false;
        rc = gNullCheck != nullptr ? 0 : ERR_INVALID_FUNCTION;
        if (rc == 0) {
            std::vector<unsigned char> compiled(static_cast<std::size_t>(ownBytes));
            int got = 0;
            rc = scaGetLong(s, SCA_SYSCOLUMN, row + SCA_CLR_CONSTRAINT_LV, compiled.data(), ownBytes, &got);
            if (rc == 0) rc = gNullCheck(s, compiled.data(), got, &holds);
        }
        if (rc != 0) return rc;
        if (!holds) return ERR_COL_CONSTR_ADD_COL;
    }
    const int oldSize = scaGetInt(d->tbRow, b, TB_CONSTRAINT_SIZE);
    const int oldDir = (2 * n + 3) & ~3;
    if (oldSize < 0 || (oldSize > 0 && oldSize < oldDir)) return ERR_INV_NCOL;
    int newSize = 0;
    rc = scaConstraintRecordSize(n + 1, (oldSize > 0 ? oldSize - oldDir : 0) + newBytes, &newSize);
    if (rc != 0) return rc;

    // The new column list, in the descriptor's own block.
    void* mem = nullptr;
    rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(n + 1) * sizeof(ColumnDesc), &mem, &d->memKey);
    if (rc != 0) return rc;
    auto* cols = static_cast<ColumnDesc*>(mem);
    std::memcpy(cols, d->cols, static_cast<std::size_t>(n) * sizeof(ColumnDesc));
    std::memcpy(cols[n].row, row, sizeof cols[n].row);
    int failed = 0;
    rc = scaCheckColumns(s, n + 1, cols, &failed);
    if (rc != 0) return rc;

    RB* rb = scaSessionRB(s);
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    rb->oidTb = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(rb->verTb, d->tbRow + SCA_TBR_VERSION, sizeof rb->verTb);
    rb->iWord1 = notNull ? 0 : 1;
    rb->iWord2 = serial ? n : 0;
    rb->iWord3 = serialStart;
    rb->iRec = sdt == SDT_FILE ? 1 : 0;
    rc = scaReqCall(rb, 26);
    if (!scaOk(rc)) return rc;
    unsigned char version[8];
    std::memcpy(version, rb->verTb, sizeof version);

    OID newRow{};
    rc = scaInsertSysRow(s, SCA_SYSCOLUMN, &newRow, cols[n].row);
    if (rc != 0) return rc;
    // The row of the previous last column: the table row's first column
    // row when the table had one column, else the link of the one before.
    const OID last = n == 2 ? scaGetOid(d->tbRow, b, TB_FIRST_COLUMN) : scaGetOid(cols[n - 2].row, c, CL_NEXT);
    scaPutOid(cols[n - 1].row, c, CL_NEXT, newRow);
    rc = scaUpdateSysRow(s, SCA_SYSCOLUMN, last, cols[n - 1].row, 1u << CL_NEXT);
    if (rc != 0) return rc;

    unsigned char tb[SCA_TABLE_ROW_LEN];
    std::memcpy(tb, d->tbRow, sizeof tb);
    scaPutBytes(tb, b, TB_VERSION, version, 8);
    scaPutInt(tb, b, TB_NUM_COL, n);
    scaPutInt(tb, b, TB_CONSTRAINT_SIZE, newSize);
    if (serial) {
        scaPutInt(tb, b, TB_SERIAL_COL, n);
        scaPutInt(tb, b, TB_SERIAL_START, serialStart);
    }
    rc = scaUpdateSysRow(s, SCA_SYSTABLE, d->rowId, tb,
                         (1u << TB_VERSION) | (1u << TB_NUM_COL) | (1u << TB_CONSTRAINT_SIZE) | (1u << TB_SERIAL_COL) |
                             (1u << TB_SERIAL_START));
    if (rc != 0) return rc;

    // The descriptor follows the catalog: one column more, the new record.
    scaPutInt(tb, b, TB_NUM_COL, n + 1);
    unsigned char* record = nullptr;
    if (newSize > 0) {
        rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, static_cast<std::size_t>(newSize), &mem, &d->memKey);
        if (rc != 0) return rc;
        record = static_cast<unsigned char*>(mem);
        rc = scaLoadConstraints(s, record, newSize, n + 1, tb, cols);
        if (rc != 0) return rc;
    }
    std::memcpy(d->tbRow, tb, sizeof tb);
    d->cols = cols;
    d->constraints = record;
    tdcTouch(s, d);
    return 0;
}
