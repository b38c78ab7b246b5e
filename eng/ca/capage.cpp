/*
 * Finds and checks the pages and rows of the catalog, which lie in file 0 as a linked chain for
 * each kind. A walk pins a page, takes rows by slot, reads the next link while the page is still
 * pinned, then unpins it, with caChainLimit bounding the number of pages. Damage found on the way
 * shows up as an error code or a null row.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::uint32_t kMaxChain = 524287;  // pages a file can have

}  // namespace

bool caIsCatalogPage(const unsigned char* page, int kind) {
    return page != nullptr && pgMark(page) == PAGE_MARK_DATA && oidEqual(pgOwner(page), caPageOwner(kind));
}

unsigned char* caRowOfSlot(unsigned char* page, int slot, std::size_t size) {
    if (!pgSpaceSane(page) || slot < 0 || slot >= pgSlotCount(page)) return nullptr;
    std::uint16_t w = pgGet16(page, pgSlotOff(slot));
    // Catalog rows are plain records: deleted, moved and chained slots hold
    // no row.
    if (w & (SL_DEL | SL_SON | SL_FTH)) return nullptr;
    int off = w & SL_OFF;
    if (!(w & SL_SH)) {
        // A record that carries its own header: the row follows it.
        if (off < PGO_HDR_SIZE || off + 2 > pgFsBeg(page)) return nullptr;
        int hl = pgGet16(page, off) & SL_OFF;
        if (hl < 2) return nullptr;
        // With offset 200 and a header length of 10 the row starts at 210; a 48-byte row then
        // needs the free space to begin at 258 or later.
        off += hl;
    }
    if (off < PGO_HDR_SIZE || static_cast<std::size_t>(off) + size > static_cast<std::size_t>(pgFsBeg(page)))
        return nullptr;
    return page + off;
}

int caPinPage(db_act* act, int kind, std::uint32_t pno, unsigned char** out) {
    *out = nullptr;
    unsigned char* page = nullptr;
    int rc = pageGet(act, 0, pno, &page, PG_READ);
    if (rc != RTN_OK) return rc;
    if (!caIsCatalogPage(page, kind) || !pgSpaceSane(page)) {
        // The pin is dropped here because on failure the caller gets a null page and has nothing
        // to unpin.
        pageUnpin(act, page);
        return ENG_ERR2(act, ERR_PG_INV_ECP, kind, static_cast<std::int32_t>(pno));
    }
    *out = page;
    return RTN_OK;
}

int caNextPage(db_act* act, const unsigned char* page, std::uint32_t* next) {
    OID n = oidDecode(page + PGO_NEXT);
    *next = 0;
    if (oidIsNull(n)) return RTN_OK;
    if (n.fno != 0 || n.pno == 0) return ENG_ERR2(act, ERR_PG_INV_ECP, n.fno, static_cast<std::int32_t>(pgPno(page)));
    *next = n.pno;
    return RTN_OK;
}

std::uint32_t caChainLimit(db_act* act) {
    fc* f = filFind(act, 0);
    // A data file of 5000 pages gives 5000; one that is not found, empty or above the maximum
    // gives 524287.
    return f != nullptr && f->nUnits > 0 && f->nUnits < kMaxChain ? f->nUnits : kMaxChain;
}

int caUnpin(db_act* act, const void* page, int rc) {
    if (page == nullptr) return rc;
    int r = pageUnpin(act, page);
    // Of two errors the higher number wins, not the earlier one, so success has to compare lower
    // than an error.
    return r > rc ? r : rc;
}

int caFormatCatalogPage(db_act* act, unsigned char* page, int kind, const OID& prev) {
    // The owner passed here is the value caIsCatalogPage later compares, so both must come from
    // caPageOwner.
    return smFormatSysPage(act, page, kind, caPageOwner(kind), prev);
}
