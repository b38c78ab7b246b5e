// Requests 44 and 57: the request's values row by row, the scan or the OIDs
// that name the rows, and the large values request 57 hands to every row.
#include "eng/db/dbupd.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "eng/bt/btidx.h"
#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "eng/scan/scan.h"
#include "ut/src/uteval.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint16_t VK_EXPR = 0x7000;   // a compiled expression (request 57)
constexpr char kSingleRow[4] = {'D', 'O', 'D', 'O'};
// Four mark bytes plus the eight of one encoded OID: 4 + 8 = 12. A shorter block is never taken as
// naming a single row.
constexpr int kSingleRowLen = 12;

// The larger code wins, so a cleanup step that succeeds cannot hide an earlier failure: worst(ERR,
// RTN_OK) stays ERR.
int worst(int a, int b) { return std::max(a, b); }

// What an update holds until its end, given back on every path.
struct UpdWork {
    db_act* act;
    DbRowTable t{};
    std::uint8_t map[CA_TB_MAX_COLS] = {};
    DbUpdCtx cx{};
    Pool pool{};
    // Work memory of compiled expressions, kept apart from pool because evaluate empties it after
    // each row while the index update list built with pool has to last for the whole request.
    Pool eval{};
    db_scan* scan = nullptr;

    int releaseFrame() { return act->curFrame != nullptr ? bufReleaseCurrent(act, act->curFrame) : RTN_OK; }
    // Every step runs whatever the one before it returned, and the worst code is handed on. The
    // update list goes before pool is freed, because btBuildUpdList was given that pool. Heads and
    // pointers are nulled as they are given back.
    int finish(int rc) {
        rc = worst(rc, dbRowUnpin(act, &cx.pins));
        rc = worst(rc, releaseFrame());
        if (cx.list != nullptr) rc = worst(rc, btFreeUpdList(act, cx.list));
        cx.list = nullptr;
        utPoolFree(pool.head);
        pool.head = nullptr;
        utPoolFree(eval.head);
        eval.head = nullptr;
        if (scan != nullptr) {
            rc = worst(rc, scanClose(act, scan));
            scanFree(scan);
            scan = nullptr;
        }
        return rc;
    }
};

// Where the request's values lie.
struct Src {
    int nCol = 0;
    const std::uint8_t* pCol = nullptr;
    const unsigned char* pPr = nullptr;   // widths
    const unsigned char* pDh = nullptr;   // directories
    const unsigned char* pRec = nullptr;
    bool inter = false;                   // each row: its directory, then its values
    std::int64_t left = 0;                // bytes of pRec not yet accounted for
    // Next unread byte at pRec. When inter is set it stands on the row's directory at the start of
    // a row and on its values afterwards.
    const unsigned char* cur = nullptr;
};

bool storableKind(std::uint16_t k) { return k <= VK_DEC || k == VK_NULL; }

// Checks the value description for rows rows against the table and the
// buffers, and builds the update map.
int prepare(db_act* act, UpdWork& w, std::int32_t rows, Src* s) {
    RB* rb = act->rb;
    const ca_tb& tb = w.t.tb;
    const int nCol = rb->nCol;
    if (nCol < 0 || nCol > tb.nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, tb.nCol);
    s->nCol = nCol;
    if (nCol > 0) {
        s->pCol = static_cast<const std::uint8_t*>(rb->pCol);
        s->pPr = static_cast<const unsigned char*>(rb->pPr);
        s->pDh = static_cast<const unsigned char*>(rb->pDh);
        s->pRec = static_cast<const unsigned char*>(rb->pRec);
    }
    // The caller asks for the interleaved layout by passing the same address for directories and
    // values; there is no separate flag.
    s->inter = s->pDh != nullptr && s->pDh == s->pRec;
    if (s->pCol != nullptr) {
        if (rb->szCol > 0 && rb->szCol < nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szCol);
        // Column numbers are single bytes, so 256 flags cover every value the caller can send,
        // even numbers the table does not have.
        bool seen[256] = {};
        for (int k = 0; k < nCol; ++k) {
            if (seen[s->pCol[k]]) return ENG_ERR1(act, ERR_DUP_COL_NUM, s->pCol[k]);
            seen[s->pCol[k]] = true;
        }
    }
    int rc = dbColumnMap(act, s->pCol, nCol, tb.nCol, w.map);
    if (rc != RTN_OK) return rc;
    if (nCol == 0) return RTN_OK;
    if (s->pPr == nullptr && s->pDh == nullptr) return ENG_ERRL(act, ERR_INV_PDH);
    if (s->pPr != nullptr && s->inter) return ENG_ERRL(act, ERR_INV_PDH);
    if (s->pPr != nullptr && rb->szPr > 0 && rb->szPr < 2 * nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szPr);
    // Two bytes per value and row, computed in 64 bits so that a large row count cannot wrap. A
    // szDh of zero or less means the caller stated no size, and the check is skipped.
    if (s->pDh != nullptr && !s->inter && rb->szDh > 0 && static_cast<std::int64_t>(rb->szDh) < 2LL * nCol * rows)
        return ENG_ERR2(act, ERR_INV_PDH, rb->szDh, rows);
    s->left = s->pRec != nullptr ? rb->szRec : 0;
    if (s->left < 0) return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, rows);
    if (s->pPr != nullptr) {
        int S = 0;
        rc = smSumColLens(act, s->pPr, nCol, &S);
        if (rc != RTN_OK) return rc;
        // With fixed widths the whole need is known up front: widths summing to 30 over 10 rows
        // take 300 bytes, so szRec 300 leaves 0 and szRec 299 is refused below.
        s->left -= static_cast<std::int64_t>(S) * rows;
    } else if (s->inter) {
        // Only the directories are charged here, 3 columns over 10 rows being 60 bytes. The values
        // differ in length from row to row, so takeRow charges them as it reads.
        s->left -= 2LL * nCol * rows;
    }
    if (s->left < 0) return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, static_cast<std::int32_t>(std::max<std::int64_t>(s->left, INT32_MIN)));
    s->cur = s->pRec;
    return RTN_OK;
}

// Row i's values: directory words and where each value's bytes lie.
int takeRow(db_act* act, Src& s, std::int32_t i, bool computed, DbUpdVals* v) {
    // Rows must be taken in order and once each, because s.cur and s.left move on with every call.
    // The data pointers in v point into the request's buffer; no value is copied.
    v->n = s.nCol;
    v->cols = s.pCol;
    if (s.nCol == 0) return RTN_OK;
    // Without directories the width words serve every row as its directory. Separate directories
    // are indexed by row: with 3 columns, row 2 starts at byte 2 * 2 * 3 = 12. Interleaved ones
    // lie wherever the previous row ended.
    const unsigned char* d = s.pDh == nullptr ? s.pPr : s.inter ? s.cur : s.pDh + static_cast<std::size_t>(i) * 2 * s.nCol;
    if (s.inter) s.cur += 2 * s.nCol;
    std::int64_t sum = 0;
    for (int k = 0; k < s.nCol; ++k) {
        const std::uint16_t w = leGet16(d + 2 * k);
        const std::uint16_t kind = w & VK_MASK;
        const int len = w & 0x0FFF;
        // A null has to carry length 0. Expressions pass only where the caller sets computed,
        // which request 57 does and request 44 does not.
        if (!(storableKind(kind) || (computed && kind == VK_EXPR)) || (kind == VK_NULL && len != 0))
            return ENG_ERR2(act, ERR_INV_PDH, k + 1, w);
        v->dir[k] = w;
        v->data[k] = s.cur;
        if (s.pPr != nullptr) {
            const int width = leGet16(s.pPr + 2 * k) & 0x0FFF;
            if (len > width) return ENG_ERR2(act, ERR_INV_PDH, k + 1, w);
            // The step is the column's full width, not the value's length: a 5-byte value in a
            // 20-byte column still moves cur by 20.
            if (s.cur != nullptr) s.cur += width;
        } else {
            sum += len;
            if (s.cur != nullptr) s.cur += len;
        }
    }
    if (s.pPr == nullptr) {
        // The row's lengths are charged before any caller reads through v->data, so a directory
        // that promises more bytes than pRec holds is refused while the pointers are still unused.
        if ((s.pRec == nullptr && sum > 0) || s.left - sum < 0)
            return ENG_ERR2(act, ERR_INV_PREC, static_cast<std::int32_t>(s.left), static_cast<std::int32_t>(sum));
        s.left -= sum;
    }
    // Each interleaved row starts at an even offset from pRec. A 6-byte directory with 5 bytes of
    // values ends at 11, so cur moves to 12 and the pad byte is charged to left as well, for the
    // last row too.
    if (s.inter && s.pRec != nullptr && ((s.cur - s.pRec) & 1) != 0) {
        ++s.cur;
        if (--s.left < 0) return ENG_ERR2(act, ERR_INV_PREC, act->rb->szRec, i);
    }
    return RTN_OK;
}

int checkAndMap(db_act* act, UpdWork& w, std::int32_t rows, Src* s) {
    int rc = dbRowCheckTable(act, act->rb, &w.t);
    if (rc == RTN_OK) rc = prepare(act, w, rows, s);
    if (rc != RTN_OK) return rc;
    // The context points into w itself, so w must stay where it is until finish has run.
    w.cx.t = &w.t;
    w.cx.map = w.map;
    w.cx.pool = &w.pool;
    return RTN_OK;
}

// The index update list of the indexes whose key has an updated column.
int buildList(db_act* act, UpdWork& w) {
    if (!oidIsNull(w.t.tb.oidBt)) {
        std::uint8_t mask[CA_TB_MAX_COLS];
        // The map holds 1-based value positions while the mask needs only yes or no: {2, 0, 1}
        // becomes {1, 0, 1}.
        for (int c = 0; c < w.t.tb.nCol; ++c) mask[c] = w.map[c] != 0;
        int rc = btBuildUpdList(act, &w.cx.list, 5, nullptr, mask, w.t.row, &w.pool);
        if (rc != RTN_OK) return rc;
    }
    // Taken after the list is built, so that freeing the pool back to the mark after a row leaves
    // the list alone. It is needed without indexes too, since every row update shares this
    // context.
    utPoolMark(w.pool.head, &w.cx.mark);
    return RTN_OK;
}

int updateByOid(db_act* act, UpdWork& w) {
    RB* rb = act->rb;
    if (rb->iRec < 0) return ENG_ERR2(act, ERR_INV_POID, rb->szOid, rb->iRec);
    // Eight bytes per OID: three rows need szOid 24 or more. Zero rows need no list at all; the
    // table and the values are still checked, and the loop below does not run.
    if (rb->iRec > 0 && (rb->pOid == nullptr ||
                         (rb->szOid > 0 && static_cast<std::int64_t>(rb->szOid) < 8LL * rb->iRec)))
        return ENG_ERR2(act, ERR_INV_POID, rb->szOid, rb->iRec);
    Src s;
    int rc = checkAndMap(act, w, rb->iRec, &s);
    if (rc == RTN_OK) rc = buildList(act, w);
    if (rc != RTN_OK) return rc;
    w.cx.constraints = rb->pPred != nullptr && rb->szPred > 0 ? rb->pPred : nullptr;
    w.cx.consLen = rb->szPred;
    const auto* oids = static_cast<const unsigned char*>(rb->pOid);
    DbUpdVals v;
    DbUpdOld old;
    for (std::int32_t i = 0; i < rb->iRec; ++i) {
        const OID oid = oidDecode(oids + 8 * static_cast<std::size_t>(i));
        rc = dbUpdFetch(act, &w.cx, oid, &old);
        if (rc == RTN_OK) rc = takeRow(act, s, i, false, &v);
        if (rc == RTN_OK) rc = dbUpdRow(act, &w.cx, oid, &old, v);
        if (rc == RTN_OK) rc = w.releaseFrame();
        if (rc != RTN_OK) return rc;
        // Progress is recorded only once the row is complete and its frame is released. After a
        // failure nDone, oidRec and szUsed therefore still describe the last row that succeeded.
        rb->oidRec = oid;
        if (s.pRec != nullptr && s.cur != nullptr) rb->szUsed = static_cast<std::int32_t>(s.cur - s.pRec);
        rb->nDone += 1;
    }
    return RTN_OK;
}

// The computed values of one row, evaluated on its old record into out.
struct Computed {
    // Results are packed one behind the other, so the computed values of one row together may not
    // exceed REC_MAX_LEN. The next call of evaluate overwrites them.
    unsigned char bytes[REC_MAX_LEN];
    int used;
};

// Starts from a copy of the request's values and replaces just the expressions, so plain values
// keep pointing into the request's buffer. On an error the eval pool is left as it is, and finish
// frees it.
int evaluate(db_act* act, UpdWork& w, const DbUpdVals& in, const DbRowImage& old, DbUpdVals* out, Computed* c,
             int* warning) {
    *out = in;
    c->used = 0;
    for (int k = 0; k < in.n; ++k) {
        if ((in.dir[k] & VK_MASK) != VK_EXPR) continue;
        const int len = in.dir[k] & 0x0FFF;
        // The program is read where its fields are aligned, and only within
        // the bytes the request gave for it.
        alignas(8) unsigned char prog[0x1000];
        // The fixed part of the block must fit before its mark and tlen are read. A 12-bit length
        // is at most 4095, so prog holds any program.
        if (len < static_cast<int>(sizeof(PredBlock)) || in.data[k] == nullptr) return ENG_ERR2(act, ERR_INV_EXPR, k + 1, len);
        std::memcpy(prog, in.data[k], static_cast<std::size_t>(len));
        const auto* pb = reinterpret_cast<const PredBlock*>(prog);
        if (std::memcmp(pb->mark, "DPDP", 4) != 0 || pb->tlen <= 0 || pb->tlen > len)
            return ENG_ERR2(act, ERR_INV_EXPR, k + 1, len);
        const unsigned char* data = nullptr;
        std::uint16_t kind = VK_NULL;
        std::int16_t vlen = 0;
        int rc = utCvtNewValue(pb, &w.eval, act, nullptr, 0, const_cast<unsigned char*>(old.bytes),
                               const_cast<unsigned char*>(old.bytes), nullptr, &data, &kind, &vlen);
        if (rc >= 100) return rc;
        // Codes from 1 to 99 are warnings: the row goes on, and the highest one seen is returned
        // after the last row.
        if (rc > 0) *warning = std::max(*warning, rc);
        const bool isNull = (kind & VK_MASK) == VK_NULL || vlen < 0 || data == nullptr;
        const int n = isNull ? 0 : std::min<int>(vlen, 0x0FFF);
        if (c->used + n > REC_MAX_LEN) return ENG_ERR1(act, ERR_REC_TOO_LONG, c->used + n);
        // Copied before the pool is reset below, so the result does not depend on where the
        // evaluator left its bytes.
        if (n > 0) std::memcpy(c->bytes + c->used, data, static_cast<std::size_t>(n));
        out->dir[k] = static_cast<std::uint16_t>(isNull ? VK_NULL : ((kind & VK_MASK) | n));
        out->data[k] = c->bytes + c->used;
        c->used += n;
    }
    utpdPoolReset(&w.eval);
    return RTN_OK;
}

// Packs pno, fno and slo side by side into one number for the set. The cast to 16 bits keeps a
// negative fno from spreading its sign over pno. Example: pno 2, fno 1, slo 3 give 33554432 + 256
// + 3 = 33554691.
std::uint64_t oidKey(const OID& o) {
    return (std::uint64_t{o.pno} << 24) | (std::uint64_t{static_cast<std::uint16_t>(o.fno)} << 8) | o.slo;
}

int updateByScan(db_act* act, UpdWork& w, std::int32_t noted, const BlobId* blobs) {
    RB* rb = act->rb;
    const bool single = rb->pPred != nullptr && rb->szPred >= kSingleRowLen &&
                        std::memcmp(rb->pPred, kSingleRow, sizeof kSingleRow) == 0;
    OID one{};
    if (single) one = oidDecode(static_cast<const unsigned char*>(rb->pPred) + 4);
    Src s;
    int rc = checkAndMap(act, w, 1, &s);
    if (rc != RTN_OK) return rc;
    DbUpdVals given;
    // Taken once, since all rows share this set of values; only its expressions are worked out
    // again for each row.
    rc = takeRow(act, s, 0, true, &given);
    bool anyComputed = false;
    for (int k = 0; k < given.n; ++k) anyComputed |= (given.dir[k] & VK_MASK) == VK_EXPR;
    if (rc == RTN_OK && !single) rc = dbRowOpenScan(act, rb, &w.scan);
    if (rc == RTN_OK) rc = buildList(act, w);
    if (rc != RTN_OK) return rc;
    w.cx.constraints = rb->pOid != nullptr ? rb->pOid : nullptr;
    w.cx.consLen = rb->szOid;
    // An index scan could meet a row again after its key moved ahead of the
    // scan: every row is updated once.
    std::set<std::uint64_t> done;
    // Other scans skip the set, as does a single row, for which no scan is open.
    const bool guard = w.scan != nullptr && w.scan->kind == SCAN_INDEX;
    int warning = 0;
    DbUpdOld old;
    DbUpdVals v;
    static thread_local Computed computed;
    for (;;) {
        OID oid = one;
        if (!single) {
            rc = scanNext(act, w.scan);
            if (rc != RTN_OK) break;
            // The position is copied before the scan lets go of the row; dbUpdFetch then fetches
            // the row by this OID for the update.
            oid = w.scan->pos.cur;
            rc = scanRelease(act, w.scan, 0);
            if (rc != RTN_OK) break;
            if (guard && !done.insert(oidKey(oid)).second) continue;
        }
        rc = dbUpdFetch(act, &w.cx, oid, &old);
        if (rc == RTN_OK) {
            if (anyComputed)
                rc = evaluate(act, w, given, old.img, &v, &computed, &warning);
            else
                v = given;
        }
        // The first row takes the reference the caller made; every further
        // row one more.
        for (std::int32_t b = 0; rc == RTN_OK && rb->nDone > 0 && b < noted; ++b) rc = dbRowDupBlob(act, blobs[b]);
        if (rc == RTN_OK) rc = dbUpdRow(act, &w.cx, oid, &old, v);
        if (rc == RTN_OK) rc = w.releaseFrame();
        if (rc != RTN_OK) break;
        rb->oidRec = oid;
        // The sharing loop above reads this count to tell the first row from later ones, so it may
        // rise only after a row is done. Three rows make two extra references, three with the
        // caller's own.
        rb->nDone += 1;
        if (single) break;
    }
    // Running out of rows is how a scan normally ends, also when it met none.
    if (rc == ERR_NO_MORE_REC) rc = RTN_OK;
    return rc != RTN_OK ? rc : warning;
}

// The large values among request 57's new values: 20-byte heads that name
// a value, each to be held by every row the request changes.
std::int32_t noteBlobs(const RB* rb, BlobId* out) {
    // Runs before the table and the buffers are checked, so it does its own bounds checks and
    // returns 0 for layouts it cannot read. A single-row request also yields 0: its one row takes
    // the caller's reference, and dbUpdateByScan then has nothing to drop.
    const bool single = rb->pPred != nullptr && rb->szPred >= kSingleRowLen &&
                        std::memcmp(rb->pPred, kSingleRow, sizeof kSingleRow) == 0;
    if (single || rb->nCol <= 0 || rb->nCol > CA_TB_MAX_COLS) return 0;
    Src s;
    s.nCol = rb->nCol;
    s.pCol = static_cast<const std::uint8_t*>(rb->pCol);
    s.pPr = static_cast<const unsigned char*>(rb->pPr);
    s.pDh = static_cast<const unsigned char*>(rb->pDh);
    s.pRec = static_cast<const unsigned char*>(rb->pRec);
    s.inter = s.pDh != nullptr && s.pDh == s.pRec;
    if ((s.pPr == nullptr && s.pDh == nullptr) || s.pRec == nullptr || (s.pPr != nullptr && s.inter)) return 0;
    const unsigned char* d = s.pDh != nullptr ? s.pDh : s.pPr;
    // Interleaved values begin behind the directory of nCol words, at byte 6 for 3 columns.
    const unsigned char* cur = s.inter ? s.pRec + 2 * s.nCol : s.pRec;
    const unsigned char* end = s.pRec + std::max(rb->szRec, 0);
    std::int32_t n = 0;
    for (int k = 0; k < s.nCol; ++k) {
        const std::uint16_t w = leGet16(d + 2 * k);
        const int len = w & 0x0FFF;
        const int step = s.pPr != nullptr ? (leGet16(s.pPr + 2 * k) & 0x0FFF) : len;
        // Stops before a value that would reach past szRec; heads found up to here stay noted.
        if (cur + step > end) break;
        if ((w & VK_MASK) == VK_BLOB && len == DB_BLOB_HEAD) {
            const BlobId b = oidDecode(cur);
            // A head with a null or invalid id names no stored value, so there is no reference to
            // share or give back. At most nCol entries are written, which fits out because nCol
            // was bounded above.
            if (!oidIsNull(b) && !bbIdIsInvalid(b)) out[n++] = b;
        }
        cur += step;
    }
    return n;
}

}  // namespace

int dbUpdate(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    RB* rb = act->rb;
    rb->nDone = 0;
    // The per-row arrays hold CA_TB_MAX_COLS entries, so this bound comes before anything is
    // filled; prepare later compares nCol with the table's own column count.
    if (rb->nCol < 0 || rb->nCol > CA_TB_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    UpdWork w{act};
    int rc = updateByOid(act, w);
    return w.finish(rc);
}

int dbUpdateByScan(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    RB* rb = act->rb;
    rb->nDone = 0;
    if (rb->nCol < 0 || rb->nCol > CA_TB_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    BlobId blobs[CA_TB_MAX_COLS];
    // Noted before the table is checked, so that a request refused at that check still gives its
    // values back.
    const std::int32_t noted = noteBlobs(rb, blobs);
    UpdWork w{act};
    int rc = updateByScan(act, w, noted, blobs);
    // Values made for this update that no row kept go back.
    if ((rc >= 100 && rc < 10000) || (rc < 100 && rb->nDone == 0)) {
        // One reference per noted value is dropped. A scan that matched nothing arrives here with
        // a code below 100 and nDone 0; after three updated rows without an error the rows hold
        // the references and the loop is not reached.
        for (std::int32_t b = 0; b < noted; ++b) {
            int r = dbRowDropBlob(act, blobs[b]);
            if (r >= 100) rc = worst(rc, r);
        }
    }
    return w.finish(rc);
}

void dbUpdInstall() {
    dbSetHandler(RQ_UPDATE, EngineDispatchEntry{dbUpdate, nullptr});
    dbSetHandler(RQ_UPDATE_SCAN, EngineDispatchEntry{dbUpdateByScan, nullptr});
}
