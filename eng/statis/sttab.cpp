// The table pass: a walk over the page-extent entries of the table's
// tablespace, reading about the given percentage of the table's pages.
#include <algorithm>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "eng/statis/st.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kMaxRing = 32767;   // files a tablespace's ring can hold

int worst(int a, int b) { return std::max(a, b); }

// The n-th data file of the ring from first (1-based; the last one met when
// the ring has fewer), or the count of data files when n is 0.
int ringDataFile(db_act* act, const OID& first, int n, int* count, ca_fl* found) {
    *count = 0;
    OID id = first;
    for (int guard = 0; !oidIsNull(id); ++guard) {
        if (guard >= kMaxRing) return ENG_ERR1(act, ERR_ENG_INTNL, guard);
        ca_fl fl{};
        int rc = caReadFileRow(act, id, &fl);
        if (rc != RTN_OK) return rc;
        if (fl.kind == FK_DATA) {
            ++*count;
            if (found != nullptr) *found = fl;
            if (n > 0 && *count == n) break;
        }
        if (oidEqual(fl.oidNext, first)) break;
        id = fl.oidNext;
    }
    return RTN_OK;
}

// Where the walk begins: every page from the tablespace's beginning, or a
// random page of a random data file.
int startPoint(db_act* act, int percentage, const OID& tsId, std::int16_t* fno, std::int32_t* pno) {
    *fno = 0;
    *pno = 0;
    if (percentage >= 100) return RTN_OK;
    unsigned char buf[CA_TS_SIZE] = {};
    unsigned char* p = buf;
    int rc = caGetTuple(act, CA_KIND_TS, tsId, &p, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(p, &ts);
    int count = 0;
    rc = ringDataFile(act, ts.oidFl, 0, &count, nullptr);
    if (rc != RTN_OK || count == 0) return rc;
    int r = stRand() % count;
    if (r == 0) r = 1;
    ca_fl fl{};
    rc = ringDataFile(act, ts.oidFl, r, &count, &fl);
    if (rc != RTN_OK) return rc;
    *fno = fl.fileNo;
    *pno = fl.size > 0 ? stRand() % fl.size : 0;
    return RTN_OK;
}

// One read page of the table: its rows go to the figures.
int readPage(db_act* act, std::int16_t fno, std::int32_t pno, const OID& table, TableStatBlock* tb,
             ColumnStatBlock* cb, std::int32_t* rows, float* sum) {
    unsigned char* pg = nullptr;
    int rc = pageGet(act, fno, static_cast<std::uint32_t>(pno), &pg, PG_READ);
    if (rc != RTN_OK) return rc;
    if (!(pgFlags(pg) & (PGF_DATA | PGF_LIST)) || !oidEqual(pgOwner(pg), table)) return pageUnpin(act, pg);
    if (!pgSpaceSane(pg)) return worst(ENG_ERR2(act, ERR_PG_INV_DATA, fno, pno), pageUnpin(act, pg));
    const int fsEnd = pgFsEnd(pg);
    for (int s = fsEnd; s <= PGO_SLOT0 && rc == RTN_OK; s += 2) {
        const std::uint16_t w = pgGet16(pg, s);
        // Deleted slots and forward stubs hold no row: a moved row is met
        // where it lives now.
        if ((w & (SL_DEL | SL_FTH)) || (w & SL_OFF) >= fsEnd) continue;
        const unsigned char* dir = nullptr;
        unsigned char* base = nullptr;
        rc = smOptr(act, pg, pg + s, &dir, &base);
        if (rc != RTN_OK || dir == nullptr) break;
        if (smSlotIsSmallValue(pg, pg + s)) continue;
        ++*rows;
        if (tb != nullptr) {
            const int hl = leGet16(dir) & 0x0FFF;
            const int n = hl >= 2 ? hl / 2 - 1 : 0;
            const int len = (leGet16(dir + 2 * n) & 0x0FFF) - hl;
            if (len > 0) *sum += static_cast<float>(len);
        } else {
            stColRow(act, cb, dir, base);
        }
    }
    return worst(rc, pageUnpin(act, pg));
}

}  // namespace

int stTable(db_act* act, int percentage, TableStatBlock* tb, ColumnStatBlock* cb) {
    if ((tb == nullptr) == (cb == nullptr)) return ENG_ERRL(act, ERR_ENG_INTNL);
    const OID table = tb != nullptr ? tb->table : cb->table;
    const OID tsId = tb != nullptr ? tb->ts : cb->ts;
    PS ps{};
    ps.mark = PS_MARK;
    ps.ts = tsId;
    ps.owner = table;
    ps.kind = FK_DATA;
    ps.mode = 2;
    int rc = startPoint(act, percentage, tsId, &ps.startFno, &ps.startPage);
    if (rc != RTN_OK) return rc;
    std::int32_t pages = 0, sampled = 0, rows = 0;
    float sum = 0.0f;
    const std::int32_t status = act->rb != nullptr ? act->rb->status : 0;
    rc = peGetObjRow(act, &ps);
    if (rc == ERR_TS_NO_FL) {
        // A tablespace without files holds no pages of the table; the code
        // the walk recorded is not the request's outcome.
        if (act->rb != nullptr) act->rb->status = status;
        rc = ERR_NO_MORE_REC;
    }
    int acc = 100;
    while (rc == RTN_OK) {
        rc = peNext(act, &ps);
        if (rc != RTN_OK) break;
        for (std::int32_t p = ps.first; p <= ps.last && rc == RTN_OK; ++p) {
            const PeEntry e = peDecode(ps.pePage + peEntryOff(static_cast<std::uint32_t>(p)));
            if (!(e.state & PE_ALLOC) || (e.state & PE_FREED) || !oidEqual(e.owner, table)) continue;
            ++pages;
            if (acc < 100) {
                acc += percentage;
                continue;
            }
            acc += percentage - 100;
            ++sampled;
            rc = readPage(act, ps.curFno, p, table, tb, cb, &rows, &sum);
        }
    }
    peEndWalk(act, &ps);
    if (rc != ERR_NO_MORE_REC) return rc;
    if (tb != nullptr) {
        tb->pages = pages;
        tb->rows = 0;
        tb->avgLen = 0.0f;
        if (sampled > 0) tb->rows = stTrunc(static_cast<float>(rows) * static_cast<float>(pages) / static_cast<float>(sampled));
        if (rows > 0) tb->avgLen = sum / static_cast<float>(rows);
        return RTN_OK;
    }
    for (int i = 0; i < cb->count; ++i) {
        if (rows > 0) cb->lenSum[i] /= static_cast<float>(rows);
        cb->distinct[i] = -1;
    }
    return RTN_OK;
}
