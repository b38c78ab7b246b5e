/*
 * Deletes rows from a table, either by a caller's array of row ids or by a scan with a predicate.
 * Both entry points reset the done count, run their loop with a shared work record, and pass the
 * result through its finish step, so cleanup happens on success and failure alike. Each row is
 * deleted and its current frame released before the next one is taken.
 */
#include "eng/db/dbdel.h"

#include <algorithm>
#include <cstring>

#include "eng/bt/btidx.h"
#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbrow.h"
#include "eng/db/dbtab.h"
#include "eng/engut/engerr.h"
#include "eng/scan/scan.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_TRUNCATE = 23;

// The numerically larger code wins, which lets cleanup continue after a failure and still return a
// single result.
int worst(int a, int b) { return std::max(a, b); }

// What a delete holds until its end, given back on every path.
struct DelWork {
    db_act* act;
    DbRowPins pins{};
    BU* list = nullptr;
    Pool pool{};
    UtBlock* mark = nullptr;
    db_scan* scan = nullptr;

    int releaseFrame() {
        return act->curFrame != nullptr ? bufReleaseCurrent(act, act->curFrame) : RTN_OK;
    }
    // Every release runs whatever the earlier ones returned. List, pool head and scan are nulled
    // once given back, so they are not freed twice.
    int finish(int rc) {
        rc = worst(rc, dbRowUnpin(act, &pins));
        rc = worst(rc, releaseFrame());
        if (list != nullptr) rc = worst(rc, btFreeUpdList(act, list));
        list = nullptr;
        utPoolFree(pool.head);
        pool.head = nullptr;
        if (scan != nullptr) {
            rc = worst(rc, scanClose(act, scan));
            scanFree(scan);
            scan = nullptr;
        }
        return rc;
    }
};

int buildList(db_act* act, const DbRowTable& t, DelWork& w) {
    if (!oidIsNull(t.tb.oidBt)) {
        int rc = btBuildUpdList(act, &w.list, 5, nullptr, nullptr, t.row, &w.pool);
        if (rc != RTN_OK) return rc;
    }
    // Marked after the list is built, so anything the list took from the pool lies before the mark
    // that each row delete receives.
    utPoolMark(w.pool.head, &w.mark);
    return RTN_OK;
}

int deleteByOid(db_act* act, DelWork& w) {
    RB* rb = act->rb;
    if (rb->iRec < 0) return ENG_ERR2(act, ERR_INV_POID, rb->szOid, rb->iRec);
    if (rb->iRec > 0 && rb->pOid == nullptr) return ENG_ERR2(act, ERR_INV_POID, rb->szOid, rb->iRec);
    // Each id takes 8 bytes: 3 ids need 24, so a size of 23 is rejected. A size of zero or less
    // skips this test, and 8LL keeps the product in 64 bits.
    if (rb->iRec > 0 && rb->szOid > 0 && static_cast<std::int64_t>(rb->szOid) < 8LL * rb->iRec)
        return ENG_ERR2(act, ERR_INV_POID, rb->szOid, rb->iRec);
    DbRowTable t{};
    int rc = dbRowCheckTable(act, rb, &t);
    if (rc == RTN_OK) rc = buildList(act, t, w);
    if (rc != RTN_OK) return rc;
    const auto* oids = static_cast<const unsigned char*>(rb->pOid);
    for (std::int32_t i = 0; i < rb->iRec; ++i) {
        const OID oid = oidDecode(oids + 8 * static_cast<std::size_t>(i));
        rc = dbRowDelete(act, t, w.list, &w.pool, w.mark, oid, &w.pins);
        if (rc == RTN_OK) rc = w.releaseFrame();
        if (rc != RTN_OK) return rc;
        // Counted only after delete and release both succeed; a failure on the third row leaves 2.
        rb->nDone += 1;
    }
    return RTN_OK;
}

int deleteByScan(db_act* act, DelWork& w) {
    RB* rb = act->rb;
    // With no predicate there is nothing to scan for, so the request is recoded and handed to
    // truncation before any scan or list exists.
    if (rb->pPred == nullptr || rb->szPred <= 0) {
        rb->code = RQ_TRUNCATE;
        return dbTruncateTable(act);
    }
    DbRowTable t{};
    int rc = dbRowCheckTable(act, rb, &t);
    if (rc == RTN_OK) rc = dbRowOpenScan(act, rb, &w.scan);
    if (rc == RTN_OK) rc = buildList(act, t, w);
    if (rc != RTN_OK) return rc;
    for (;;) {
        rc = scanNext(act, w.scan);
        if (rc != RTN_OK) break;
        const OID oid = w.scan->pos.cur;
        rb->oidRec = oid;
        // The scan lets go of its pages before the row's keys and record
        // change under it; an index scan re-finds its place from the key
        // it saves here.
        rc = scanRelease(act, w.scan, 0);
        if (rc == RTN_OK) rc = dbRowDelete(act, t, w.list, &w.pool, w.mark, oid, &w.pins);
        if (rc == RTN_OK) rc = w.releaseFrame();
        if (rc != RTN_OK) break;
        rb->nDone += 1;
    }
    return rc == ERR_NO_MORE_REC ? RTN_OK : rc;
}

}  // namespace

int dbDeleteByOid(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    act->rb->nDone = 0;
    DelWork w{act};
    int rc = deleteByOid(act, w);
    return w.finish(rc);
}

int dbDeleteByScan(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    act->rb->nDone = 0;
    DelWork w{act};
    int rc = deleteByScan(act, w);
    // The truncate path returns directly from the helper, so its end-of-records code is mapped
    // here.
    if (rc == ERR_NO_MORE_REC) rc = RTN_OK;
    return w.finish(rc);
}

void dbDelInstall() {
    dbSetHandler(RQ_DELETE_OID, EngineDispatchEntry{dbDeleteByOid, nullptr});
    dbSetHandler(RQ_DELETE_SCAN, EngineDispatchEntry{dbDeleteByScan, nullptr});
}
