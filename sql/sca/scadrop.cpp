// DROP TABLE in the catalog (the engine's table, then every row the table
// had) and the catalog side of adding a file to a tablespace.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaconn.h"
#include "sql/sca/scaddl.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"

using namespace sca;

namespace {

// Drops a table from the engine and the catalog, and records a new tablespace file in both. The
// drop takes its row OIDs and counts from the cached descriptor, so that must live until the last
// step. Each step runs only when the one before returned 0, and nothing already done is undone
// here. Adding a file checks the names first, lets the engine create the file, then writes the
// SYSFILE row and updates the tablespace row from the engine's figures. This pointer is an
// optional step of the drop, skipped while null.
ScaDropViewsFn gDropViews = nullptr;

constexpr int FK_NEXT = 6;         // SYSFOREIGNKEY.RESERVE2
// Bounds the walk, so a damaged chain ends in ERR_INV_NCOL: 4096 rows are accepted, and a link to
// one more is refused.
constexpr int FK_CHAIN_LIMIT = 4096;

int dropEngineTable(SDCB* s, const TableDesc* d) {
    RB* rb = scaSessionRB(s);
    scaReqTable(rb, SystemCatalogTable[SCA_SYSTABLE]);
    // Replaces the SYSTABLE identity that scaReqTable has just set, so these two lines must follow
    // it; before it they would be overwritten.
    rb->oidTb = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(rb->verTb, d->tbRow + SCA_TBR_VERSION, sizeof rb->verTb);
    const int rc = scaReqCall(rb, 25);
    // Codes that scaOk accepts become 0, because the callers take any other value as a failure.
    return scaOk(rc) ? 0 : rc;
}

// The table's foreign-key rows, one by one along their chain.
int dropForeignKeys(SDCB* s, const TableDesc* d) {
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFOREIGNKEY];
    OID at = oidDecode(d->tbRow + SCA_TBR_FIRST_FK);
    for (int k = 0; !oidIsNull(at); ++k) {
        if (k >= FK_CHAIN_LIMIT) return ERR_INV_NCOL;
        unsigned char row[128] = {};
        // The row is read before it is deleted, since its link to the next one is needed
        // afterwards.
        int rc = scaReadSysRow(s, SCA_SYSFOREIGNKEY, at, row);
        if (rc == 0) rc = scaDeleteSysRow(s, SCA_SYSFOREIGNKEY, at);
        if (rc != 0) return rc;
        at = scaGetOid(row, f, FK_NEXT);
    }
    return 0;
}

}  // namespace

// Returns the previous function so that a caller can put it back; passing null switches the step
// off.
ScaDropViewsFn scaSetDropDependentViews(ScaDropViewsFn fn) {
    const ScaDropViewsFn old = gDropViews;
    gDropViews = fn;
    return old;
}

int scaDropTableRows(SDCB* s, const char* owner, const char* name) {
    if (s == nullptr || s->heap == nullptr || scaSessionRB(s) == nullptr) return SCA_NO_SESSION;
    TableDesc* d = nullptr;
    int rc = tdcGetExact(s, owner, name, &d);
    if (rc != 0) return rc;
    // A view's rows are its own drop's: half of them must never go here.
    if (scaDescIsView(d)) {
        scaErrorTextName(s, name, SCA_NAME_LEN);
        return ERR_NOT_ALLOW_VIEW_HERE;
    }
    // A temporary table has no SYSTABLE row, so only the engine's table and the cached descriptor
    // have to go.
    if (scaDescIsTemp(d)) {
        rc = dropEngineTable(s, d);
        return rc != 0 ? rc : tdcDropTemp(s, d);
    }
    // The pseudo column has no SYSCOLUMN row: a descriptor count of 4 means 3 rows to delete.
    // Views, which lack that column, have already been turned away.
    const int nCol = scaDescNumCol(d) - 1;
    const int nIdx = static_cast<std::int16_t>(leGet16(d->tbRow + SCA_TBR_NUM_INDEX));
    // The counts are the descriptor's own, which its load matched against
    // the chains.
    if (nCol < 0 || nCol > SCA_MAX_TABLE_COLS || nIdx < 0 || (nIdx > 0 && d->indexes == nullptr)) return ERR_INV_NCOL;
    // Names in the row fill their field without a terminator; the extra zeroed byte supplies one
    // for the calls below.
    char ownerZ[SCA_OWNER_LEN + 1] = {}, nameZ[SCA_NAME_LEN + 1] = {};
    std::memcpy(ownerZ, scaDescOwner(d), SCA_OWNER_LEN);
    std::memcpy(nameZ, scaDescName(d), SCA_NAME_LEN);
    rc = dropEngineTable(s, d);
    if (rc == 0) rc = scaDeleteSynonym(s, nameZ, ownerZ);
    if (rc == 0 && gDropViews != nullptr) rc = gDropViews(s, ownerZ, nameZ);
    if (rc == 0) rc = scaDropTablePrivileges(s, ownerZ, nameZ);
    if (rc == 0) rc = dropForeignKeys(s, d);
    if (rc == 0) rc = scaDeleteSysRows(s, SCA_SYSCOLUMN, SCA_COL_NEXT, oidDecode(d->tbRow + SCA_TBR_FIRST_COLUMN), nCol);
    if (rc == 0 && nIdx > 0)
        rc = scaDeleteSysRows(s, SCA_SYSINDEX, SCA_IX_NEXT, oidDecode(d->tbRow + SCA_TBR_FIRST_INDEX), nIdx);
    if (rc == 0) rc = scaDeleteSysRow(s, SCA_SYSTABLE, d->rowId);
    if (rc != 0) return rc;
    // Comes last because it releases the descriptor, whose OIDs the steps above still read.
    return tdcRemove(s, d);
}

int scaAddTablespaceFile(SDCB* s, const char* tsName, const char* fileName, int fileType) {
    if (s == nullptr || scaSessionRB(s) == nullptr) return SCA_NO_SESSION;
    const SysCatRow& t = SystemCatalogTable[SCA_SYSTABLESPACE];
    const SysCatRow& f = SystemCatalogTable[SCA_SYSFILE];
    // FILE_NAME holds 18 characters: a longer name is refused, never cut
    // into the name of another file.
    const std::size_t len = fileName != nullptr ? strnlen(fileName, SCA_NAME_LEN + 1) : 0;
    if (len == 0 || len > SCA_NAME_LEN) return ERR_STS_FILE_NAME;
    unsigned char ts[64] = {};
    OID tsRow{};
    int found = 0;
    int rc = scaFindTablespace(s, tsName, &tsRow, ts, &found);
    if (rc != 0) return rc;
    if (!found) {
        scaErrorTextName(s, tsName, SCA_NAME_LEN);
        return ERR_INVALID_TABLESPACE;
    }
    char name[SCA_NAME_LEN + 1] = {};
    std::memcpy(name, fileName, len);
    unsigned char fl[128] = {};
    OID flRow{};
    rc = scaFindFile(s, name, &flRow, fl, &found);
    if (rc != 0) return rc;
    if (found) {
        scaErrorTextName(s, name, SCA_NAME_LEN);
        return ERR_DUPLICATE_FILE;
    }
    // The time is fetched before the engine is called, so a failure here leaves no file behind
    // without its catalog row.
    ScaTime now{};
    rc = scaNow(&now);
    if (rc != 0) return rc;

    RB* rb = scaSessionRB(s);
    scaReqTable(rb, t);
    oidEncode(scaGetOid(ts, t, TS_ID), rb->oidNew);
    rb->pRec = name;
    rb->szRec = static_cast<std::int32_t>(len);
    rb->nCol = fileType;
    rc = scaReqCall(rb, 21);
    // The block outlives this function, so it must not keep a pointer to the local name buffer.
    rb->pRec = nullptr;
    if (!scaOk(rc)) return rc;
    // Copied out at once, because the catalog calls below use the same request block.
    const OID fileId = rb->oidAux;
    const std::int32_t pages = rb->iWord1, fileNo = rb->iWord2, dataPages = rb->iWord3, blobPages = rb->nDone,
                       groups = rb->iRec;

    // The buffer was last passed to the file search, so it is cleared before the new row is built.
    std::memset(fl, 0, sizeof fl);
    char tsZ[SCA_NAME_LEN + 1] = {};
    std::memcpy(tsZ, ts + scaColumnOffset(t, TS_NAME), SCA_NAME_LEN);
    scaPutText(fl, f, FL_NAME, name);
    scaPutInt(fl, f, FL_TYPE, fileType);
    scaPutInt(fl, f, FL_NUM, fileNo);
    scaPutOid(fl, f, FL_ID, fileId);
    scaPutText(fl, f, FL_TS_NAME, tsZ);
    scaPutInt(fl, f, FL_NPAGES, pages);
    scaPutInt(fl, f, FL_FREEPAGES, pages);
    scaPutTime(fl, f, FL_CREATED, now);
    rc = scaInsertSysRow(s, SCA_SYSFILE, &flRow, fl);
    if (rc != 0) return rc;

    const bool extensible = scaGetInt(ts, t, TS_TYPE) == 1;
    scaPutInt(ts, t, TS_NUM_FILES, scaGetInt(ts, t, TS_NUM_FILES) + 1);
    // The page count is the engine's total and replaces the old one; only the file count is
    // stepped up.
    scaPutInt(ts, t, TS_NUM_PAGES, dataPages + blobPages);
    // With 4 stored and 2 returned, an extensible tablespace ends with 2 and any other with 6.
    scaPutInt(ts, t, TS_RESERVE3, extensible ? groups : scaGetInt(ts, t, TS_RESERVE3) + groups);
    // The mask has one bit per column number, so just these three columns are updated.
    rc = scaUpdateSysRow(s, SCA_SYSTABLESPACE, tsRow, ts, (1u << TS_NUM_FILES) | (1u << TS_NUM_PAGES) | (1u << TS_RESERVE3));
    if (rc != 0 || !extensible) return rc;

    // An extensible tablespace has one data and one blob file: the other
    // one's page count follows the engine's.
    char text[SCA_PRED_TEXT] = {};
    rc = scaAddCond(text, FL_TS_NAME, tsZ, SCA_NAME_LEN);
    // The last argument turns the test round, so the probe passes over the file just inserted.
    if (rc == 0) rc = scaAddCond(text, FL_NAME, name, SCA_NAME_LEN, false);
    if (rc != 0) return rc;
    OID other{};
    rc = scaProbeSysTable(s, SCA_SYSFILE, text, &other, fl, &found);
    // With no second file, or with its count already right, rc is 0 here and nothing is written.
    if (rc != 0 || !found || scaGetInt(fl, f, FL_NPAGES) == dataPages) return rc;
    scaPutInt(fl, f, FL_NPAGES, dataPages);
    return scaUpdateSysRow(s, SCA_SYSFILE, other, fl, 1u << FL_NPAGES);
}
