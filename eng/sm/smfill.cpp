/*
 * Appends one record to an ordered page, making all its checks before the first write so that a
 * refusal leaves the page as it was. The slot word goes just below the directory and the body at
 * the start of free space.
 */
#include "eng/sm/smfill.h"

#include <cstring>

#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

int smFillRec(unsigned char* page, const unsigned char* dir, const unsigned char* data) {
    if (!pgSpaceSane(page) || (pgFlags(page) & (PGF_INDEX | PGF_LIST)) == 0) return ERR_ENG_INTNL;
    int hl = 0, lastEnd = 0;
    if (!smHdrValid(dir, PG_PAGE_SIZE, false, &hl, &lastEnd) || lastEnd > REC_MAX_LEN) return ERR_ENG_INTNL;
    const int dataLen = lastEnd - hl;
    int fsBeg = pgFsBeg(page);
    int fsEnd = pgFsEnd(page);
    // A page with holes would need the compaction smInsRec does; a freshly
    // formatted page has none.
    if (pgNbFree(page) != fsEnd - fsBeg)
        return ERR_ENG_INTNL;
    const int off = fsEnd - 2;
    // An fsEnd equal to PG_LOWEST_SLOT_OFF is a directory at its limit, an ordinary full page. A
    // lower one is an inconsistent page and gets the internal error.
    if (off == PG_LOWEST_SLOT_OFF - 2) return ERR_NO_SPACE;
    if (off < PG_LOWEST_SLOT_OFF) return ERR_ENG_INTNL;
    const bool needShared = fsBeg == PGO_HDR_SIZE;
    const bool shared = needShared || (pgShHdrLen(page) == hl &&
                                       std::memcmp(dir, page + PGO_HDR_SIZE, static_cast<std::size_t>(hl)) == 0);
    // With hl 10 and 20 data bytes, the first record needs 10 + 2 + pgRoom(20), a later one with
    // an equal directory 2 + pgRoom(20), and one with a different directory 2 + pgRoom(30).
    const int size = pgRoom(shared ? dataLen : hl + dataLen);
    const int shCost = needShared ? hl : 0;
    if (fsBeg + shCost + 2 + size > fsEnd) return ERR_NO_SPACE;
    int nbFree = pgNbFree(page);
    if (needShared) {
        std::memcpy(page + PGO_HDR_SIZE, dir, static_cast<std::size_t>(hl));
        fsBeg += hl;
        pgPut16(page, PGO_CSEND, static_cast<std::uint16_t>(fsBeg));
        nbFree -= hl;
    }
    const int body = fsBeg;
    pgPut16(page, PGO_FSEND, static_cast<std::uint16_t>(off));
    pgPut16(page, PGO_NBFREE, static_cast<std::uint16_t>(nbFree - size - 2));
    if (pgCsEnd(page) == fsBeg) pgPut16(page, PGO_CSEND, static_cast<std::uint16_t>(fsBeg + size));
    pgPut16(page, PGO_FSBEG, static_cast<std::uint16_t>(fsBeg + size));
    pgPut16(page, off, static_cast<std::uint16_t>(body | (shared ? SL_SH : 0)));
    if (shared) {
        std::memcpy(page + body, data, static_cast<std::size_t>(dataLen));
    } else {
        std::memcpy(page + body, dir, static_cast<std::size_t>(hl));
        std::memcpy(page + body + hl, data, static_cast<std::size_t>(dataLen));
    }
    return RTN_OK;
}
