/*
 * Serves three index requests whose arguments and answers travel in act->rb. Create passes its
 * work to btCreateIndex, while drop and rebuild first pin the table's row for update and check its
 * version stamp, so a request based on an outdated table stops before anything changes. They then
 * work through the index's catalog row and its pages, and renew the table's stamp as the last
 * write. Each step runs only while rc is 0, but the unpins at the end run whatever happened.
 * btIdxInstall puts the handlers into the dispatch table.
 */
#include "eng/bt/btreq.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/btidx.h"
#include "eng/bt/btload.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_CREATE_INDEX = 29;
constexpr int RQ_DROP_INDEX = 30;
constexpr int RQ_REBUILD_INDEX = 32;
constexpr std::int16_t PE_KIND_DATA = 0;
// Bounds the walk in unlinkIndex, so that a chain whose links run in a circle ends in an error
// instead of looping for ever.
constexpr int BT_MAX_CHAIN = 65536;

// Joins a result with that of a cleanup call, which runs in either case because it is an argument.
// The larger code wins: worst(408, 0) and worst(0, 408) both give 408. A negative code would lose
// to 0.
int worst(int a, int b) { return std::max(a, b); }

bool zeroVersion(const std::uint8_t v[8]) {
    for (int i = 0; i < 8; ++i)
        if (v[i] != 0) return false;
    return true;
}

// The table's row pinned for a change, after its version check.
int tableForUpdate(db_act* act, const OID& tbId, const std::uint8_t ver[8], unsigned char** row, ca_tb* tb) {
    int rc = caGetTuple(act, CA_KIND_TB, tbId, row, CA_MODE_UPDATE);
    if (rc != 0) return rc;
    caTbDecode(*row, tb);
    unsigned char cur[8];
    utSerialEncode(tb->verTb, cur);
    if (std::memcmp(cur, ver, 8) != 0) {
        rc = ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb->verTb.w0), static_cast<std::int32_t>(tb->verTb.w1));
        pageUnpin(act, *row);
        *row = nullptr;
    }
    return rc;
}

// A version stamp that is not zero is renewed in the row and in ver.
int renewVersion(db_act* act, unsigned char* tbRow, std::uint8_t ver[8]) {
    if (zeroVersion(ver)) return 0;
    Serial s{};
    utNextSerial(act, &s, &act->dbm->serial);
    unsigned char b[8];
    utSerialEncode(s, b);
    int rc = pgHooks()->smWriteBytes(act, tbRow + 48, b, 8);
    // The request's copy follows only after the row was written, so a failed write leaves the
    // caller with the old stamp.
    if (rc == 0) std::memcpy(ver, b, 8);
    return rc;
}

// Takes ixId out of the table's index chain.
int unlinkIndex(db_act* act, unsigned char* tbRow, const ca_tb& tb, const OID& ixId, const OID& next) {
    unsigned char b[8];
    oidEncode(next, b);
    // The first index hangs on the table row itself, at offset 12, so there is no earlier index
    // row to change.
    if (oidEqual(tb.oidBt, ixId)) return pgHooks()->smWriteBytes(act, tbRow + 12, b, 8);
    OID at = tb.oidBt;
    for (int n = 0; !oidIsNull(at) && n < BT_MAX_CHAIN; ++n) {
        unsigned char* r = nullptr;
        int rc = caGetTuple(act, CA_KIND_BT, at, &r, CA_MODE_UPDATE);
        if (rc != 0) return rc;
        ca_bt row = caBtDecode(r);
        // The link to change sits in the row before the one removed. With a chain A, B, C and B
        // dropped, the walk stops at A and writes C into A's link at offset 16.
        if (oidEqual(row.oidNxBt, ixId)) {
            rc = pgHooks()->smWriteBytes(act, r + 16, b, 8);
            return worst(rc, pageUnpin(act, r));
        }
        rc = pageUnpin(act, r);
        if (rc != 0) return rc;
        // A row that links to itself would only be read again until the bound is reached.
        if (oidEqual(row.oidNxBt, at)) break;
        at = row.oidNxBt;
    }
    // The index names the table, but the table's chain does not hold it.
    return ENG_ERR2(act, ERR_NOT_IDX_OID, ixId.slo, static_cast<std::int32_t>(ixId.pno));
}

}  // namespace

int dbCreateIndex(db_act* act) {
    RB* rb = act->rb;
    if (rb->oidTb.ver == OID_KIND_ITT) return ENG_ERR1(act, ERR_CANT_IDX_ITT, static_cast<std::int32_t>(rb->oidTb.pno));
    const std::uint8_t* list = static_cast<const std::uint8_t*>(rb->pCol);
    // A list shorter than its count would be read past its end.
    if (list != nullptr && rb->szCol > 0 && rb->szCol < rb->nCol) return ENG_ERR2(act, ERR_INV_NCOL, rb->nCol, rb->szCol);
    OID ix{};
    int rc = btCreateIndex(act, rb->oidTb, rb->verTb, rb->nCol, list, rb->iWord1 == BT_KIND_UNIQUE ? BT_KIND_UNIQUE : BT_KIND_PLAIN,
                           &ix, rb->iWord2);
    if (rc == 0) rb->oidAux = ix;
    return rc;
}

int dbDropIndex(db_act* act) {
    RB* rb = act->rb;
    const OID tbId = rb->oidTb, ixId = rb->oidAux;
    unsigned char* t = nullptr;
    ca_tb tb{};
    int rc = tableForUpdate(act, tbId, rb->verTb, &t, &tb);
    if (rc != 0) return rc;
    unsigned char* b = nullptr;
    rc = caGetTuple(act, CA_KIND_BT, ixId, &b, CA_MODE_UPDATE);
    if (rc != 0) return worst(rc, pageUnpin(act, t));
    // A decoded copy, so the link to the next index and the owner stay readable after the row's
    // bytes are cleared below.
    const ca_bt ix = caBtDecode(b);
    // Both refusals come before the first change, so a refused drop leaves the chain, the row and
    // the pages as they were.
    if (!oidEqual(ix.oidTb, tbId)) rc = ENG_ERR2(act, ERR_NOT_IDX_OID, ixId.slo, static_cast<std::int32_t>(ixId.pno));
    else if (!oidIsNull(ix.oidSmPk)) rc = ENG_ERR2(act, ERR_FK_ON_INDEX, ixId.slo, static_cast<std::int32_t>(ixId.pno));
    if (rc == 0) rc = btCloseIndexScans(act, ixId);
    if (rc == 0) rc = unlinkIndex(act, t, tb, ixId, ix.oidNxBt);
    if (rc == 0) {
        // tb was decoded before the unlink and still starts at the dropped index. Its head is
        // moved on by hand because fkDetachIndex is given this copy, not the row.
        if (oidEqual(tb.oidBt, ixId)) tb.oidBt = ix.oidNxBt;
        rc = fkDetachIndex(act, tb, ixId);
    }
    if (rc == 0) {
        // The cleared row is free for the next index.
        unsigned char zero[CA_BT_SIZE] = {};
        rc = pgHooks()->smWriteBytes(act, b, zero, CA_BT_SIZE);
    }
    if (rc == 0) rc = peFreeObject(act, ixId, tb.oidTs, PE_KIND_DATA);
    if (rc == 0) rc = renewVersion(act, t, rb->verTb);
    rc = worst(rc, pageUnpin(act, b));
    return worst(rc, pageUnpin(act, t));
}

int dbRebuildIndex(db_act* act) {
    RB* rb = act->rb;
    const OID tbId = rb->oidTb, ixId = rb->oidAux;
    const int kind = rb->iWord1;
    if (kind != BT_KIND_UNIQUE && kind != BT_KIND_PLAIN) return ENG_ERR1(act, ERR_INV_IWORD1, kind);
    unsigned char* t = nullptr;
    ca_tb tb{};
    int rc = tableForUpdate(act, tbId, rb->verTb, &t, &tb);
    if (rc != 0) return rc;
    BtScanInfo* info = nullptr;
    rc = btPrepScan(act, ixId, nullptr, &info);
    if (rc != 0) return worst(rc, pageUnpin(act, t));
    const ca_bt ix = info->row;
    if (!oidEqual(ix.oidTb, tbId)) {
        rc = ENG_ERR2(act, ERR_NOT_IDX_OID, ixId.slo, static_cast<std::int32_t>(ixId.pno));
    } else if ((kind == BT_KIND_UNIQUE) != caBtUnique(ix)) {
        // A non-unique index counts one key column more than ncBt. With two indexed columns, a
        // change to unique stores 2 and a change to non-unique stores 3.
        const int ncKey = kind == BT_KIND_UNIQUE ? ix.ncBt : ix.ncBt + 1;
        OID root{};
        // An index with a null root has no tree to replace: only its row changes, and root is
        // written back as null.
        if (!oidIsNull(ix.oidRoot)) {
            // The old tree can go first because the new keys are sorted from the table, not taken
            // from the old leaves. For a unique index, equal keys surface in the sort, before
            // btLoad runs.
            rc = peFreeObject(act, ixId, ix.oidTs, PE_KIND_DATA);
            OID first{};
            if (rc == 0) rc = btSortKeys(act, nullptr, tbId, ixId, ix.oidTs, ix.ncBt, ix.btCols, kind, &first, 100);
            if (rc == 0) rc = btLoad(act, tbId, ixId, ix.oidTs, ncKey, ix.btCols, ix.ncBt, first, &root, 100);
        }
        unsigned char* b = nullptr;
        // The scan info supplied only a copy of the row, so the row itself is pinned here for the
        // two writes: the key column count at offset 6 and the new root at offset 24.
        if (rc == 0) rc = caGetTuple(act, CA_KIND_BT, ixId, &b, CA_MODE_UPDATE);
        if (rc == 0) {
            unsigned char w[2], o[8];
            lePut16(w, static_cast<std::uint16_t>(ncKey));
            oidEncode(root, o);
            rc = pgHooks()->smWriteBytes(act, b + 6, w, 2);
            if (rc == 0) rc = pgHooks()->smWriteBytes(act, b + 24, o, 8);
            rc = worst(rc, pageUnpin(act, b));
        }
        if (rc == 0) rc = renewVersion(act, t, rb->verTb);
    }
    rc = worst(rc, btReleaseScan(act, info));
    return worst(rc, pageUnpin(act, t));
}

void btIdxInstall() {
    dbSetHandler(RQ_CREATE_INDEX, EngineDispatchEntry{dbCreateIndex, nullptr});
    dbSetHandler(RQ_DROP_INDEX, EngineDispatchEntry{dbDropIndex, nullptr});
    dbSetHandler(RQ_REBUILD_INDEX, EngineDispatchEntry{dbRebuildIndex, nullptr});
}
