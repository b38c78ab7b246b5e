/*
 * Handles the table and index statistics requests and binds the request numbers to their handlers.
 * A handler checks its arguments in the request block, has stTable or stIndex measure into a local
 * block, and copies the numbers back. Some request words carry an argument in and a result out, so
 * results are stored only after the measurement has succeeded; until then the arguments are still
 * needed.
 */
#include "eng/statis/streq.h"

#include <cstring>

#include "eng/bt/fkrow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/statis/st.h"
#include "eng/statis/stpriv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr int kTableStat = 60;
constexpr int kIndexStat = 61;
constexpr int kColumnStat = 62;

}  // namespace

int stCheckPercentage(db_act* act, std::int32_t percentage) {
    // The SQL engine sends 1-100; anything else would sample nothing or
    // walk backwards.
    if (percentage < 1 || percentage > 100) return ENG_ERR1(act, ERR_INV_SAMPLE, percentage);
    return RTN_OK;
}

int stGetTable(db_act* act, const OID& id, const std::uint8_t* ver, ca_tb* out) {
    // An internal temporary table has no pages in a tablespace to measure.
    if (id.ver == OID_KIND_ITT) return ENG_ERR2(act, ERR_INV_TB_ID, static_cast<std::int32_t>(id.pno), id.ver);
    int rc = fkGetTb(act, id, out);
    if (rc != RTN_OK) return rc;
    if (ver == nullptr) return RTN_OK;
    // The request carries the stamp as bytes and the catalog row as two words, so the row's stamp
    // is encoded first and the bytes compared.
    unsigned char cur[SERIAL_SIZE];
    utSerialEncode(out->verTb, cur);
    if (std::memcmp(cur, ver, SERIAL_SIZE) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(out->verTb.w0), static_cast<std::int32_t>(out->verTb.w1));
    return RTN_OK;
}

int dbUpdTableStat(db_act* act) {
    RB* rb = act->rb;
    ca_tb tb{};
    int rc = stGetTable(act, rb->oidTb, rb->verTb, &tb);
    if (rc == RTN_OK) rc = stCheckPercentage(act, rb->nCol);
    if (rc != RTN_OK) return rc;
    TableStatBlock blk{};
    blk.mark = ST_TABLE_MARK;
    blk.table = rb->oidTb;
    blk.ts = tb.oidTs;
    blk.nCol = tb.nCol;
    stStartFromClock();
    rc = stTable(act, rb->nCol, &blk, nullptr);
    if (rc != RTN_OK) return rc;
    rb->iWord1 = blk.pages;
    rb->iWord2 = blk.rows;
    rb->iWord3 = stTrunc(blk.avgLen);
    return RTN_OK;
}

int dbUpdIndexStat(db_act* act) {
    RB* rb = act->rb;
    const OID ixId = rb->oidAux;
    ca_bt bt{};
    int rc = fkGetBt(act, ixId, &bt);
    ca_tb tb{};
    // An index request carries no table stamp, hence the null ver. Reading the owning table still
    // refuses an index whose table is an internal temporary one.
    if (rc == RTN_OK) rc = stGetTable(act, bt.oidTb, nullptr, &tb);
    if (rc == RTN_OK) rc = stCheckPercentage(act, rb->iWord1);
    // The pass needs at least one buffer; a window beyond the bound would
    // only cost memory.
    if (rc == RTN_OK && (rb->iWord2 < 1 || rb->iWord2 > ST_MAX_WINDOW)) rc = ENG_ERR1(act, ERR_INV_NBUF, rb->iWord2);
    if (rc != RTN_OK) return rc;
    IndexStatBlock blk{};
    blk.mark = ST_INDEX_MARK;
    blk.index = ixId;
    blk.table = bt.oidTb;
    blk.window = rb->iWord2;
    const std::size_t n = static_cast<std::size_t>(blk.window);
    void* fno = nullptr;
    void* pno = nullptr;
    rc = utMalloc(n * sizeof(std::uint16_t), &fno);
    if (rc != RTN_OK) return ENG_ERR1(act, rc, blk.window);
    rc = utMalloc(n * sizeof(std::uint32_t), &pno);
    // The first array is already allocated here and has no other owner, so it must be freed before
    // returning.
    if (rc != RTN_OK) {
        utFree(fno);
        return ENG_ERR1(act, rc, blk.window);
    }
    std::memset(fno, 0, n * sizeof(std::uint16_t));
    std::memset(pno, 0, n * sizeof(std::uint32_t));
    blk.winFno = static_cast<std::uint16_t*>(fno);
    blk.winPno = static_cast<std::uint32_t*>(pno);
    stStartFromClock();
    rc = stIndex(act, rb->iWord1, &blk, nullptr);
    // Both arrays go before rc is examined, so a failed pass releases them too.
    utFree(fno);
    utFree(pno);
    if (rc != RTN_OK) return rc;
    // From here iWord1 and iWord2 lose the percentage and the window size they brought in.
    rb->iWord1 = blk.pages;
    rb->iWord2 = blk.level;
    rb->iWord3 = blk.leaves;
    rb->nCol = blk.misses;
    rb->iRec = blk.entries;
    rb->nDone = blk.distinct;
    return RTN_OK;
}

void stInstall() {
    dbSetHandler(kTableStat, EngineDispatchEntry{dbUpdTableStat, nullptr});
    dbSetHandler(kIndexStat, EngineDispatchEntry{dbUpdIndexStat, nullptr});
    dbSetHandler(kColumnStat, EngineDispatchEntry{dbUpdColStat, nullptr});
}
