// Column statistics: each asked column that leads an index is measured
// through the first such index of the table's chain; the others together by
// one table pass. The answer per column: average length, distinct count,
// and the second-lowest and second-highest values as the bounds of the
// column's values.
#include <cstring>

#include "eng/bt/fkrow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "eng/statis/st.h"
#include "eng/statis/stpriv.h"
#include "eng/statis/streq.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint16_t kIntWord = VK_INT | 4;

// The answer of one asked column, before packing.
struct Slot {
    std::int32_t avgLen;
    std::int32_t distinct;
    std::uint16_t words[2];          // second lowest, second highest
    unsigned char vals[2][ST_VALUE_MAX];
    bool done;
};

// Takes the block's per-column areas from the request's pool and sets the
// start words.
int dbStatAlloc(db_act* act, ColumnStatBlock* cb, Pool* pool, int count) {
    struct Area {
        void** at;
        std::size_t each;
    } areas[] = {
        {reinterpret_cast<void**>(&cb->lenSum), sizeof(float)},
        {reinterpret_cast<void**>(&cb->distinct), sizeof(std::int32_t)},
        {reinterpret_cast<void**>(&cb->lowType), sizeof(std::uint16_t)},
        {reinterpret_cast<void**>(&cb->lowVal), ST_VALUE_MAX},
        {reinterpret_cast<void**>(&cb->low2Type), sizeof(std::uint16_t)},
        {reinterpret_cast<void**>(&cb->low2Val), ST_VALUE_MAX},
        {reinterpret_cast<void**>(&cb->highType), sizeof(std::uint16_t)},
        {reinterpret_cast<void**>(&cb->highVal), ST_VALUE_MAX},
        {reinterpret_cast<void**>(&cb->high2Type), sizeof(std::uint16_t)},
        {reinterpret_cast<void**>(&cb->high2Val), ST_VALUE_MAX},
    };
    for (Area& a : areas) {
        if (*a.at != nullptr) continue;
        int rc = utPoolAlloc(pool, a.at, a.each * static_cast<std::size_t>(count), 1);
        if (rc != RTN_OK) return ENG_ERR1(act, rc, count);
    }
    for (int i = 0; i < count; ++i) stResetBounds(cb, i);
    return RTN_OK;
}

// Moves one run's findings into the slots of the positions that ask for
// its columns.
void dbStatStore(Slot* slots, const ColumnStatBlock* cb, const std::uint8_t* asked, int count) {
    for (int i = 0; i < cb->count; ++i) {
        for (int p = 0; p < count; ++p) {
            if (asked[p] != cb->cols[i] || slots[p].done) continue;
            Slot& s = slots[p];
            s.avgLen = stTrunc(cb->lenSum[i]);
            s.distinct = cb->distinct[i];
            s.words[0] = cb->low2Type[i];
            s.words[1] = cb->high2Type[i];
            std::memcpy(s.vals[0], cb->low2Val + ST_VALUE_MAX * i, ST_VALUE_MAX);
            std::memcpy(s.vals[1], cb->high2Val + ST_VALUE_MAX * i, ST_VALUE_MAX);
            // Bounds that cross (fewer than three values seen, or two
            // different ones) tell nothing: both become NULL.
            std::int32_t r = 0;
            utCmpColValue(s.words[0], s.vals[0], s.words[1], s.vals[1], &r);
            if (r > 0) s.words[0] = s.words[1] = VK_NULL;
            s.done = true;
        }
    }
}

// Packs the slots into pRec by the lengths of their words and writes the
// descriptors; the caller's buffers are checked first.
int dbStatOut(db_act* act, const Slot* slots, int count) {
    RB* rb = act->rb;
    std::int32_t need = 0;
    for (int p = 0; p < count; ++p)
        need += 8 + (slots[p].words[0] & TC_NUM_MASK) + (slots[p].words[1] & TC_NUM_MASK);
    if (count > 0 && (rb->pRec == nullptr || rb->szRec < need)) return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, need);
    if (count > 0 && (rb->pDh == nullptr || rb->szDh < 8 * count)) return ENG_ERR2(act, ERR_INV_PDH, rb->szDh, 8 * count);
    unsigned char* out = static_cast<unsigned char*>(rb->pRec);
    unsigned char* dh = static_cast<unsigned char*>(rb->pDh);
    std::int32_t at = 0;
    for (int p = 0; p < count; ++p) {
        const Slot& s = slots[p];
        lePut32(out + at, static_cast<std::uint32_t>(s.avgLen));
        lePut32(out + at + 4, static_cast<std::uint32_t>(s.distinct));
        at += 8;
        for (int k = 0; k < 2; ++k) {
            const int n = s.words[k] & TC_NUM_MASK;
            if (n > 0) std::memcpy(out + at, s.vals[k], static_cast<std::size_t>(n));
            at += n;
        }
        lePut16(dh + 8 * p, kIntWord);
        lePut16(dh + 8 * p + 2, kIntWord);
        lePut16(dh + 8 * p + 4, s.words[0]);
        lePut16(dh + 8 * p + 6, s.words[1]);
    }
    rb->szUsed = at;
    return RTN_OK;
}

int measure(db_act* act, const ca_tb& tb, const std::uint8_t* asked, int count, int percentage, Pool* pool,
            Slot* slots) {
    RB* rb = act->rb;
    // Each index measures at most one column: the first asked one that
    // leads it and that no earlier index measured.
    // A list table keeps its first page where other tables keep their
    // first index.
    OID ix = (tb.tbFlags & CA_TB_LIST) ? OID{} : tb.oidBt;
    for (int guard = 0; !oidIsNull(ix); ++guard) {
        if (guard >= FK_CHAIN_LIMIT) return ENG_ERR2(act, ERR_ENG_INTNL, static_cast<std::int32_t>(ix.pno), ix.slo);
        ca_bt bt{};
        int rc = fkGetBt(act, ix, &bt);
        if (rc != RTN_OK) return rc;
        const int lead = bt.btCols[0] & 0x7F;
        for (int p = 0; p < count; ++p) {
            if (asked[p] != lead || slots[p].done) continue;
            ColumnStatBlock cb{};
            cb.mark = ST_COLUMN_MARK;
            cb.cols[0] = static_cast<std::uint8_t>(lead);
            cb.count = 1;
            cb.table = rb->oidTb;
            cb.ts = tb.oidTs;
            cb.index = ix;
            rc = dbStatAlloc(act, &cb, pool, 1);
            if (rc == RTN_OK) rc = stIndex(act, percentage, nullptr, &cb);
            if (rc != RTN_OK) return rc;
            dbStatStore(slots, &cb, asked, count);
            break;
        }
        ix = bt.oidNxBt;
    }
    ColumnStatBlock cb{};
    cb.mark = ST_COLUMN_MARK;
    cb.table = rb->oidTb;
    cb.ts = tb.oidTs;
    for (int p = 0; p < count; ++p) {
        if (slots[p].done) continue;
        bool listed = false;
        for (int i = 0; i < cb.count && !listed; ++i) listed = cb.cols[i] == asked[p];
        if (!listed) cb.cols[cb.count++] = asked[p];
    }
    if (cb.count == 0) return RTN_OK;
    int rc = dbStatAlloc(act, &cb, pool, cb.count);
    if (rc == RTN_OK) rc = stTable(act, percentage, nullptr, &cb);
    if (rc != RTN_OK) return rc;
    dbStatStore(slots, &cb, asked, count);
    return RTN_OK;
}

}  // namespace

int dbUpdColStat(db_act* act) {
    RB* rb = act->rb;
    rb->nDone = 0;
    rb->szUsed = 0;
    ca_tb tb{};
    int rc = stGetTable(act, rb->oidTb, rb->verTb, &tb);
    if (rc != RTN_OK) return rc;
    const int count = rb->iRec;
    if (count < 0 || count > tb.nCol) return ENG_ERR2(act, ERR_INV_NCOL, count, tb.nCol);
    std::uint8_t asked[ST_MAX_COLS] = {};
    const std::uint8_t* list = static_cast<const std::uint8_t*>(rb->pCol);
    if (list != nullptr && rb->szCol < count) return ENG_ERR2(act, ERR_INV_NCOL, count, rb->szCol);
    for (int p = 0; p < count; ++p) {
        asked[p] = list != nullptr ? list[p] : static_cast<std::uint8_t>(p + 1);
        if (asked[p] < 1 || asked[p] > tb.nCol) return ENG_ERR2(act, ERR_INV_COL_NUM, asked[p], tb.nCol);
    }
    rc = stCheckPercentage(act, rb->iWord1);
    if (rc != RTN_OK) return rc;
    Pool pool{};
    Slot* slots = nullptr;
    rc = utPoolAlloc(&pool, reinterpret_cast<void**>(&slots), sizeof(Slot) * static_cast<std::size_t>(count > 0 ? count : 1), 1);
    if (rc != RTN_OK) {
        rc = ENG_ERR1(act, rc, count);
    } else {
        stStartFromClock();
        rc = measure(act, tb, asked, count, rb->iWord1, &pool, slots);
        if (rc == RTN_OK) rc = dbStatOut(act, slots, count);
        if (rc == RTN_OK) rb->nDone = count;
    }
    utPoolFree(pool.head);
    pool.head = nullptr;
    return rc;
}
