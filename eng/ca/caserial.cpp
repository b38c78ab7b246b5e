#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// The serial fields of a table row and their widths.
constexpr int kSerialFields[][2] = {{CA_TB_OFF_NEXT_SERIAL, 4}, {CA_TB_OFF_LAST_INS, OID_SIZE}};

// Writes the cached row's serial fields into its catalog row; journaled,
// each field that differs goes in a record of its own (the page's image
// before the first, when one is due).
int writeSerialFields(db_act* act, std::uint32_t pno, std::uint32_t word2, unsigned char* row, bool journaled) {
    const auto fno = static_cast<std::int16_t>(word2 & 0xFFFF);
    const int slot = static_cast<int>((word2 >> 16) & 0xFF);
    unsigned char* page = nullptr;
    int rc = pageGet(act, fno, pno, &page, PG_READ);
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM) return ENG_ERR(act, ERR_INV_TB_ID, fno, static_cast<std::int32_t>(pno), rc);
    if (rc != RTN_OK) return rc;
    // The page was read from the file: it must still hold this table's row.
    unsigned char* r = caIsCatalogPage(page, CA_KIND_TB) ? caRowOfSlot(page, slot, CA_TB_SIZE) : nullptr;
    if (r == nullptr || r[0] != CA_ROW_USED)
        return caUnpin(act, page, ENG_ERR(act, ERR_INV_TB_ID, fno, static_cast<std::int32_t>(pno), slot));
    cdbBuf* frame = bufFrameOf(act, page);
    if (frame == nullptr) return caUnpin(act, page, ENG_ERR2(act, ERR_ENG_INTNL, fno, static_cast<std::int32_t>(pno)));
    for (const auto& f : kSerialFields) {
        if (!journaled) std::memcpy(r + f[0], row + f[0], static_cast<std::size_t>(f[1]));
        else if (std::memcmp(r + f[0], row + f[0], static_cast<std::size_t>(f[1])) != 0)
            rc = pgHooks()->smWriteBytes(act, r + f[0], row + f[0], f[1]);
        if (rc != RTN_OK) return caUnpin(act, page, rc);
    }
    row[CA_TB_OFF_MODIFIED] = 0;
    if (!journaled) rc = bufSetDirty(act, frame);
    return caUnpin(act, page, rc);
}

}  // namespace

int lkSnWrite(db_act* act, std::uint32_t pno, std::uint32_t word2, unsigned char* row) {
    return writeSerialFields(act, pno, word2, row, false);
}

namespace {

constexpr int kTbOffVersion = 48;

// What is to be done with a cached row marked modified.
enum class RowPage { Write, Keep, Gone };

// Pins the cached row's catalog page and tells what becomes of the row. Its
// table may be gone from the catalog: its row is free (dropped, or its
// creation taken back by an abort) or now holds another table. Its serials
// then belong to nothing and are dropped; writing them would change a row
// that no longer describes the table. A page that fails pageFits keeps the
// row cached as it is. A failure of pageFits goes to *rc.
RowPage rowPage(db_act* act, const CaCacheEntry* e, const unsigned char* row, CaPageTest pageFits, int* rc) {
    const auto fno = static_cast<std::int16_t>(e->word2 & 0xFFFF);
    const int slot = static_cast<int>((e->word2 >> 16) & 0xFF);
    unsigned char* page = nullptr;
    RB saved{};
    if (act->rb != nullptr) std::memcpy(&saved, act->rb, sizeof saved);
    if (pageGet(act, fno, e->pno, &page, PG_READ) != RTN_OK) {
        // lkSnWrite reports what is wrong with the page.
        if (act->rb != nullptr) std::memcpy(act->rb, &saved, sizeof saved);
        return RowPage::Write;
    }
    const unsigned char* r = caIsCatalogPage(page, CA_KIND_TB) ? caRowOfSlot(page, slot, CA_TB_SIZE) : nullptr;
    const bool gone = r != nullptr && (r[0] == CA_ROW_FREE ||
                                       std::memcmp(r + kTbOffVersion, row + kTbOffVersion, SERIAL_SIZE) != 0);
    RowPage what = gone ? RowPage::Gone : RowPage::Write;
    if (!gone && pageFits != nullptr && !pageFits(act, page, rc)) what = RowPage::Keep;
    const int ur = pageUnpin(act, page);
    if (*rc == RTN_OK) *rc = ur;
    return what;
}

// Each cached table row marked modified; the first failure ends the walk.
template <typename Each>
int eachModifiedRow(db_act* act, Each each) {
    dbMain* dbm = act->dbm;
    const std::uint32_t tbMark = dbm->tbPool.mark;
    int rc = RTN_OK;
    for (auto* e = static_cast<CaCacheEntry*>(dbm->caCache); e != nullptr && rc == RTN_OK; e = e->next) {
        if (e->block == nullptr) continue;
        std::uint32_t mark = 0;
        std::memcpy(&mark, e->block, sizeof mark);
        unsigned char* row = e->block + CA_CACHED_HEAD;
        if (mark != tbMark || row[CA_TB_OFF_MODIFIED] == 0) continue;
        rc = each(e, row);
    }
    return rc;
}

bool imageIfDue(db_act* act, unsigned char* page, int* rc) {
    *rc = pgHooks()->jnImagePage(act, page);
    return false;
}

}  // namespace

int caFlushSerialsIf(db_act* act, CaPageTest pageFits) {
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    return eachModifiedRow(act, [&](const CaCacheEntry* e, unsigned char* row) {
        int rc = RTN_OK;
        const RowPage what = rowPage(act, e, row, pageFits, &rc);
        if (what == RowPage::Gone) row[CA_TB_OFF_MODIFIED] = 0;
        if (what != RowPage::Write || rc != RTN_OK) return rc;
        return lkSnWrite(act, e->pno, e->word2, row);
    });
}

int caJournalSerials(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    const dbMain* dbm = act->dbm;
    const bool journaled =
        act->tr != nullptr && !(act->mode & ACT_NO_JOURNAL) && dbm->journal != nullptr && !dbm->noJournal;
    // Also under a table kept out of the journal: catalog rows are journaled.
    const auto noTable = static_cast<std::uint8_t>(act->mode & ACT_NOJNL_TABLE);
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    const int rc = eachModifiedRow(act, [&](const CaCacheEntry* e, unsigned char* row) {
        int r = RTN_OK;
        const RowPage what = rowPage(act, e, row, nullptr, &r);
        if (what == RowPage::Gone) row[CA_TB_OFF_MODIFIED] = 0;
        if (what != RowPage::Write || r != RTN_OK) return r;
        return writeSerialFields(act, e->pno, e->word2, row, journaled);
    });
    act->mode = static_cast<std::uint8_t>(act->mode | noTable);
    return rc;
}

int caImageSerialPages(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    return eachModifiedRow(act, [&](const CaCacheEntry* e, const unsigned char* row) {
        int rc = RTN_OK;
        rowPage(act, e, row, imageIfDue, &rc);
        return rc;
    });
}

int caFlushSerials(db_act* act, int release) {
    int rc = caFlushSerialsIf(act, nullptr);
    if (!release || act == nullptr || act->dbm == nullptr) return rc;
    dbMain* dbm = act->dbm;
    // Released also after a failure: the cache belongs to the transaction
    // that is ending, and its blocks must not outlive it.
    auto* e = static_cast<CaCacheEntry*>(dbm->caCache);
    dbm->caCache = nullptr;
    while (e != nullptr) {
        CaCacheEntry* next = e->next;
        if (e->block != nullptr) {
            int r = caReturnCachedRow(act, e->block);
            if (rc == RTN_OK) rc = r;
        }
        utFree(e);
        e = next;
    }
    return rc;
}

void caForgetCache(dbMain* dbm) {
    auto* e = static_cast<CaCacheEntry*>(dbm->caCache);
    dbm->caCache = nullptr;
    while (e != nullptr) {
        CaCacheEntry* next = e->next;
        utFree(e);
        e = next;
    }
}

int caFlushSerialsKeep(db_act* act) { return caFlushSerialsIf(act, nullptr); }
