/*
 * Adds and removes foreign-key rows in the catalog, where each row sits in two singly linked
 * chains: one headed in the child table's row, the other in the parent index's row. The request
 * handlers unpack the request block and call fkBuild or fkDrop, which compare the caller's table
 * version and finish their checks before the first journaled write. The write order matters: a new
 * row is filled before any link names it, and a dropped row is cleared only after both chains
 * bypass it.
 */
#include "eng/bt/fkbuild.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/fkchk.h"
#include "eng/bt/fkrow.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_BUILD_FK = 33;
constexpr int RQ_DROP_FK = 34;

// The larger code wins, so a failed unpin shows after a good write, and a good unpin does not hide
// a failed write.
int worst(int a, int b) { return std::max(a, b); }

bool sameVersion(const ca_tb& tb, const std::uint8_t version[8]) {
    unsigned char v[SERIAL_SIZE];
    utSerialEncode(tb.verTb, v);
    return std::memcmp(v, version, SERIAL_SIZE) == 0;
}

int versionError(db_act* act, const ca_tb& tb) {
    return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0),
                    static_cast<std::int32_t>(tb.verTb.w1));
}

// Journaled rewrite of an 8-byte link inside a catalog row fetched for
// change; the row's page is unpinned.
int writeLink(db_act* act, int kind, const OID& row, int off, const OID& value) {
    unsigned char* r = nullptr;
    // The fetch leaves the row's page pinned, so the unpin below runs even when the write fails.
    int rc = caGetTuple(act, kind, row, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    unsigned char img[OID_SIZE];
    oidEncode(value, img);
    rc = pgHooks()->smWriteBytes(act, r + off, img, OID_SIZE);
    return worst(rc, pageUnpin(act, r));
}

// The row whose link (at off in rows of kind) names target, starting from
// the chain head; *prev null when the head itself is the target. 41 when
// the chain does not hold it.
int findPrev(db_act* act, int kind, const OID& head, const OID& target, OID* prev) {
    *prev = OID{};
    if (oidEqual(head, target)) return RTN_OK;
    OID id = head;
    // For the chain A, B, C and target C the walk reads A, then B, whose link names C, and returns
    // B.
    for (int guard = 0; !oidIsNull(id); ++guard) {
        // A damaged chain that loops back on itself ends here as an internal error instead of
        // running forever.
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(id.pno), id.slo);
        ca_fk fk{};
        int rc = fkGetFk(act, id, &fk);
        if (rc != RTN_OK) return rc;
        // Here kind is the offset of the link within the row, not a catalog kind as in writeLink.
        const OID next = kind == FK_OFF_NXFK ? fk.oidNxFk : fk.oidNxSmPk;
        if (oidEqual(next, target)) {
            *prev = id;
            return RTN_OK;
        }
        id = next;
    }
    return ERR_NO_MORE_REC;
}

}  // namespace

int fkChkCols(db_act* act, int tableCols, int nCol, const std::uint8_t* cols) {
    // A column number is one byte, so 256 flags cover each value. With tableCols 6 the list 3, 5,
    // 3 fails at its third entry as a duplicate of 3.
    bool seen[256] = {};
    for (int i = 0; i < nCol; ++i) {
        const int c = cols[i];
        if (c == 0) return ENG_ERRL(act, ERR_INV_COL_NUM);
        if (c > tableCols) return ENG_ERR1(act, ERR_COLNUM_TOO_BIG, c);
        if (seen[c]) return ENG_ERR1(act, ERR_DUP_COL_NUM, c);
        seen[c] = true;
    }
    return RTN_OK;
}

int fkBuild(db_act* act, const OID& childTb, const std::uint8_t version[8], const OID& parentIx, int nCol,
            const std::uint8_t* cols, std::uint8_t option, OID* out) {
    *out = OID{};
    if (nCol < 1 || nCol > CA_FK_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, nCol);
    std::uint8_t list[CA_FK_MAX_COLS] = {};
    // Without a list, nCol 3 gives columns 1, 2, 3. The unused tail stays zero and is stored in
    // the row like that.
    for (int i = 0; i < nCol; ++i) list[i] = cols != nullptr ? cols[i] : static_cast<std::uint8_t>(i + 1);
    // Rows that live outside the journal, or only inside one transaction,
    // cannot carry a constraint that outlives them.
    if (childTb.ver & (OID_KIND_NOJNL | OID_KIND_ITT))
        return ENG_ERR2(act, ERR_FK_ON_TEMP_TBL, static_cast<std::int32_t>(childTb.pno), childTb.slo);
    if (parentIx.ver & OID_KIND_NOJNL)
        return ENG_ERR2(act, ERR_FK_ON_TEMP_IDX, static_cast<std::int32_t>(parentIx.pno), parentIx.slo);
    ca_tb tb{};
    int rc = fkGetTb(act, childTb, &tb);
    if (rc != RTN_OK) return rc;
    if (!sameVersion(tb, version)) return versionError(act, tb);
    if (tb.system != 0) return ENG_ERRL(act, ERR_DEF_IDX_TB);
    if (tb.nCol < nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, tb.nCol);
    ca_bt pk{};
    rc = fkGetBt(act, parentIx, &pk);
    if (rc != RTN_OK) return rc;
    // The counts must be equal, not just sufficient: fkChkDelete treats a foreign key whose count
    // differs from its parent index's as an internal error.
    if (pk.ncBt != nCol) return ENG_ERR2(act, ERR_INV_NCOL, pk.ncBt, nCol);
    if (!caBtUnique(pk)) return ENG_ERRL(act, ERR_PK_NONUNIQ);
    rc = fkChkCols(act, tb.nCol, nCol, list);
    // This reads the child table's rows, so it comes after the checks that need only catalog rows.
    if (rc == RTN_OK) rc = fkChkRows(act, childTb, parentIx, nCol, list);
    if (rc != RTN_OK) return rc;

    // The heads' present successors become the new row's.
    ca_fk row{};
    row.inUse = CA_ROW_USED;
    row.fkOpt = option;
    row.ncFk = static_cast<std::int16_t>(nCol);
    row.oidFkTbl = childTb;
    row.oidPkTbl = pk.oidTb;
    row.oidPkIdx = parentIx;
    std::memcpy(row.fkCols, list, sizeof list);
    ca_fk head{};
    // With the chain A, B the new row N takes B as its successor here, and A is pointed at N
    // further down, giving A, N, B. An empty chain leaves the successor null, and the table's own
    // row then receives the link.
    if (!oidIsNull(tb.oidFk)) {
        rc = fkGetFk(act, tb.oidFk, &head);
        if (rc != RTN_OK) return rc;
        row.oidNxFk = head.oidNxFk;
    }
    ca_fk pkHead{};
    if (!oidIsNull(pk.oidSmPk)) {
        rc = fkGetFk(act, pk.oidSmPk, &pkHead);
        if (rc != RTN_OK) return rc;
        row.oidNxSmPk = pkHead.oidNxSmPk;
    }
    OID best{};
    int k = 0;
    rc = fkBestIndex(act, tb, nCol, list, &best, &k);
    if (rc != RTN_OK) return rc;
    row.oidFkIdx = best;
    // The count may be below nCol, or 0 with a null index; childRowExists uses the index only when
    // it covers all the columns.
    row.ncFkIdx = k;

    OID id{};
    std::int32_t counter = 0;
    unsigned char* r = nullptr;
    rc = caGetFreeRow(act, CA_KIND_FK, &id, &counter, &r);
    if (rc != RTN_OK) return rc;
    unsigned char img[CA_FK_SIZE];
    caFkEncode(row, img);
    // The complete row is written before the links, so no chain leads to a slot without contents.
    rc = pgHooks()->smWriteBytes(act, r, img, CA_FK_SIZE);
    rc = worst(rc, pageUnpin(act, r));
    if (rc != RTN_OK) return rc;

    if (oidIsNull(tb.oidFk)) rc = writeLink(act, CA_KIND_TB, childTb, TB_OFF_FK, id);
    else rc = writeLink(act, CA_KIND_FK, tb.oidFk, FK_OFF_NXFK, id);
    if (rc != RTN_OK) return rc;
    // One row can head both chains. Each link is written alone at its own offset, so this write
    // leaves the one just made intact.
    if (oidIsNull(pk.oidSmPk)) rc = writeLink(act, CA_KIND_BT, parentIx, BT_OFF_SMPK, id);
    else rc = writeLink(act, CA_KIND_FK, pk.oidSmPk, FK_OFF_NXSMPK, id);
    if (rc != RTN_OK) return rc;
    *out = id;
    return RTN_OK;
}

int fkDrop(db_act* act, const OID& childTb, const std::uint8_t version[8], const OID& fkId) {
    ca_fk fk{};
    ca_tb tb{};
    int rc = fkGetFk(act, fkId, &fk);
    if (rc == RTN_OK) rc = fkGetTb(act, childTb, &tb);
    if (rc != RTN_OK) return rc;
    if (!sameVersion(tb, version)) return versionError(act, tb);
    ca_bt pk{};
    rc = fkGetBt(act, fk.oidPkIdx, &pk);
    if (rc != RTN_OK) return rc;
    // Both places are found before anything is written.
    OID prevFk{}, prevPk{};
    // This search also proves that the foreign key belongs to childTb, since its row was fetched
    // by id alone.
    rc = findPrev(act, FK_OFF_NXFK, tb.oidFk, fkId, &prevFk);
    if (rc == ERR_NO_MORE_REC)
        return ENG_ERR2(act, ERR_INVALID_FKOID, static_cast<std::int32_t>(fkId.pno), fkId.slo);
    if (rc != RTN_OK) return rc;
    // A row that is in the table's chain but not in that of the parent index it names means the
    // catalog contradicts itself, hence an internal error rather than a bad id.
    rc = findPrev(act, FK_OFF_NXSMPK, pk.oidSmPk, fkId, &prevPk);
    if (rc == ERR_NO_MORE_REC)
        return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(fkId.pno), fkId.slo);
    if (rc != RTN_OK) return rc;

    // Dropping B from A, B, C writes C into A's link. A null predecessor means the row was the
    // head, so the table's row takes the successor instead.
    if (oidIsNull(prevFk)) rc = writeLink(act, CA_KIND_TB, childTb, TB_OFF_FK, fk.oidNxFk);
    else rc = writeLink(act, CA_KIND_FK, prevFk, FK_OFF_NXFK, fk.oidNxFk);
    if (rc != RTN_OK) return rc;
    if (oidIsNull(prevPk)) rc = writeLink(act, CA_KIND_BT, fk.oidPkIdx, BT_OFF_SMPK, fk.oidNxSmPk);
    else rc = writeLink(act, CA_KIND_FK, prevPk, FK_OFF_NXSMPK, fk.oidNxSmPk);
    if (rc != RTN_OK) return rc;
    unsigned char* r = nullptr;
    rc = caGetTuple(act, CA_KIND_FK, fkId, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    // Zeroing the whole row gives up the slot, which is possible only now that neither chain
    // reaches it.
    unsigned char zero[CA_FK_SIZE] = {};
    rc = pgHooks()->smWriteBytes(act, r, zero, CA_FK_SIZE);
    return worst(rc, pageUnpin(act, r));
}

int dbBuildFk(db_act* act) {
    RB* rb = act->rb;
    const auto* cols = static_cast<const std::uint8_t*>(rb->pCol);
    if (rb->nCol < 1 || rb->nCol > CA_FK_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    // fkBuild reads nCol bytes of the list, so nCol 3 with szCol 2 is refused before the third is
    // touched.
    if (cols != nullptr && rb->szCol > 0 && rb->szCol < rb->nCol) return ENG_ERR2(act, ERR_INV_NCOL, rb->nCol, rb->szCol);
    OID id{};
    int rc = fkBuild(act, rb->oidTb, rb->verTb, rb->oidAux, rb->nCol, cols, static_cast<std::uint8_t>(rb->iWord1), &id);
    // The field carried the parent index in, and it keeps that value when the build fails.
    if (rc == RTN_OK) rb->oidAux = id;
    return rc;
}

int dbDropFk(db_act* act) {
    RB* rb = act->rb;
    return fkDrop(act, rb->oidTb, rb->verTb, rb->oidAux);
}

void fkInstall() {
    dbSetHandler(RQ_BUILD_FK, EngineDispatchEntry{dbBuildFk, nullptr});
    dbSetHandler(RQ_DROP_FK, EngineDispatchEntry{dbDropFk, nullptr});
}
