/*
 * Packs a page's records together in a scratch copy and writes the result back only after every
 * live slot has passed its checks. Live slots keep their place in the directory and change only
 * their offsets, so slot numbers stay valid. pageCompact wraps this for pages of the buffer pool,
 * adding a frame hold and the dirty mark.
 */
#include "eng/page/pgcompact.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

int pageCompactImage(unsigned char* pg) {
    if (!pgSpaceSane(pg)) return ERR_PG_INV_ECP;
    alignas(8) unsigned char work[PG_PAGE_SIZE];
    std::memcpy(work, pg, PG_PAGE_SIZE);
    alignas(8) unsigned char moved[PG_PAGE_SIZE];
    const int csEnd = pgCsEnd(pg);
    const int fsEnd0 = pgFsEnd(pg);  // slot words are told apart by the old directory end
    int fsEnd = fsEnd0;
    int nbFree = pgNbFree(pg);
    int run = 0;
    for (int s = fsEnd; s <= PGO_SLOT0; s += 2) {
        std::uint16_t w = pgGet16(pg, s);
        if ((w & SL_DEL) || (w & SL_OFF) >= fsEnd) continue;
        SmRec r{};
        if (smLocate(pg, s, &r) != RTN_OK) return ERR_PG_INV_ECP;
        // Records below csEnd stay where they are; the others are laid out from csEnd upwards in
        // slot order.
        if (r.off < csEnd) continue;
        int room = pgRoom(r.len);
        if (csEnd + run + room > fsEnd) return ERR_PG_INV_ECP;
        std::memcpy(moved + run, pg + r.off, static_cast<std::size_t>(r.len));
        pgPut16(work, s, static_cast<std::uint16_t>((w & ~SL_OFF) | (csEnd + run)));
        run += room;
    }
    // Free slots: the lowest ones leave the directory, the others form the chain.
    while (fsEnd < PG_EMPTY_FSEND) {
        std::uint16_t w = pgGet16(work, fsEnd);
        bool isFree = (w & SL_DEL) || (w & SL_OFF) >= fsEnd0;
        if (!isFree) break;
        fsEnd += 2;
        nbFree += 2;
    }
    // PGO_FREECHAIN itself ends the chain. With free slots left at a < b, a gets PGO_FREECHAIN, b
    // gets a, and the head becomes b.
    int head = PGO_FREECHAIN;
    for (int s = fsEnd; s <= PGO_SLOT0; s += 2) {
        std::uint16_t w = pgGet16(work, s);
        if ((w & SL_DEL) || (w & SL_OFF) >= fsEnd0) {
            pgPut16(work, s, static_cast<std::uint16_t>(head));
            head = s;
        }
    }
    std::memcpy(work + csEnd, moved, static_cast<std::size_t>(run));
    pgPut16(work, PGO_CSEND, static_cast<std::uint16_t>(csEnd + run));
    pgPut16(work, PGO_FSBEG, static_cast<std::uint16_t>(csEnd + run));
    pgPut16(work, PGO_FSEND, static_cast<std::uint16_t>(fsEnd));
    pgPut16(work, PGO_NBFREE, static_cast<std::uint16_t>(nbFree));
    pgPut16(work, PGO_FREECHAIN, static_cast<std::uint16_t>(head));
    // The frame word at the tail belongs to the buffer pool, not the image.
    std::memcpy(pg, work, PGO_FRAMEREF);
    return RTN_OK;
}

int pageCompact(db_act* act, unsigned char* page) {
    cdbBuf* f = bufFrameOf(act, page);
    // A hold already taken on this frame belongs to the caller: the page is then only set dirty,
    // and the hold is left for its owner to end.
    bool hold = f != nullptr && act->heldFrame != f;
    if (hold) bufMarkHeld(act, f);
    int rc = pageCompactImage(page);
    if (f != nullptr) {
        if (hold)
            bufMarkDirty(act, f, rc == RTN_OK);
        else if (rc == RTN_OK)
            bufSetDirty(act, f);
    }
    if (rc != RTN_OK) return ENG_ERR2(act, rc, pgFno(page), static_cast<std::int32_t>(pgPno(page)));
    return RTN_OK;
}
