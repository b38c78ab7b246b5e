/*
 * Deletes one record from a page. The entry is located first, its old bytes go to the journal
 * under a JT_TUPF header, and after that the directory and free-space fields are rewritten. With a
 * nonzero releaseMode, a page left with more than SM_FULL_THRESHOLD free bytes is either handed to
 * peFreePage or, if it still holds records, may lose its PGF_FULL flag.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "eng/sm/smjn.h"
#include "ut/src/uterrno.h"

int smDelRec(db_act* act, unsigned char* page, unsigned char* slot, int releaseMode) {
    const std::int32_t fno = pgFno(page), pno = static_cast<std::int32_t>(pgPno(page));
    SmRec r{};
    int slotOff = static_cast<int>(slot - page);
    if (smLocate(page, slotOff, &r) != RTN_OK) return ENG_ERR(act, ERR_PG_INV_ECP, fno, pno, slotOff);
    const bool ordered = (pgFlags(page) & (PGF_INDEX | PGF_LIST)) != 0;
    const bool father = r.hdrOff < 0, shared = (r.word & SL_SH) != 0;
    int size = pgRoom(r.len);
    // The rounded room may run past PGO_FRAMEREF. Without the cut, the journal copy and the
    // free-byte count would take in bytes beyond it.
    if (r.off + size > PGO_FRAMEREF) size = PGO_FRAMEREF - r.off;
    cdbBuf* frame = bufFrameOf(act, page);
    bool madeCurrent = frame != nullptr && act->curFrame == nullptr;
    if (madeCurrent) bufSetCurrent(act, frame);
    auto finish = [&](int result) {
        if (madeCurrent && act->curFrame == frame) bufReleaseCurrent(act, frame);
        return result;
    };
    std::uint16_t kindBits = r.word & SL_SONBLOB;
    int flag = (kindBits == SL_SONBLOB ? 2 : (kindBits == SL_SON ? 1 : 0)) | (father ? 4 : 0) | (shared ? 8 : 0) |
               (smOwnedByFileObjects(page) ? SM_JN_FILEOBJ : 0);
    unsigned char h[JNH_TUP];
    smJnHead(h, JNH_TUP, static_cast<std::uint32_t>(JNH_TUP + size), JT_TUPF);
    smJnTupFields(h, flag, slotOff, r.hl, r.dataLen, r.off);
    const PgCoreHooks* k = pgHooks();
    int rc = k->jnWrite(act, page, h, JNH_TUP);
    if (rc != RTN_OK) return finish(rc);
    rc = k->jnWriteData(act, page + r.off, size, 0);
    int fsEnd = pgFsEnd(page);
    int nbFree = pgNbFree(page);
    if (ordered) {
        // Closes the gap by moving the lower words up. With fsEnd 100 and slotOff 106, the six
        // bytes at 100 go to 102 and cover the deleted word.
        std::memmove(page + fsEnd + 2, page + fsEnd, static_cast<std::size_t>(slotOff - fsEnd));
        fsEnd += 2;
        nbFree += 2;
        pgPut16(page, PGO_FSEND, static_cast<std::uint16_t>(fsEnd));
    } else {
        // The word stays in place, so the other slots keep their offsets and just the body counts
        // as freed.
        pgPut16(page, slotOff, static_cast<std::uint16_t>(r.word | SL_DEL));
    }
    nbFree += size;
    pgPut16(page, PGO_NBFREE, static_cast<std::uint16_t>(nbFree));
    if (r.off < pgCsEnd(page)) pgPut16(page, PGO_CSEND, static_cast<std::uint16_t>(r.off));
    int r2 = k->jnEndWrite(act);
    // The first error wins, but jnEndWrite has run either way.
    if (rc == RTN_OK) rc = r2;
    if (rc != RTN_OK || releaseMode == 0 || nbFree <= SM_FULL_THRESHOLD) return finish(rc);

    int shl = pgShHdrLen(page);
    int shData = 0;
    if (shl > 0) {
        int hl = 0, lastEnd = 0;
        if (smHdrValid(page + PGO_HDR_SIZE, shl, false, &hl, &lastEnd)) shData = lastEnd - hl;
    }
    // Fewer free bytes than lie between shared header and directory means that bodies remain.
    // Without a shared header, or with one that describes no data, smPageIsEmpty must agree too
    // before the page is freed.
    bool holds = nbFree < fsEnd - PGO_HDR_SIZE - shl || ((shl == 0 || shData == 0) && !smPageIsEmpty(page));
    if (holds) {
        if ((pgFlags(page) & PGF_FULL) && madeCurrent) {
            rc = k->smWriteFlag(act, page + PGO_FLAGS, PGF_FULL, 0, 2);
            if (rc == RTN_OK) rc = peFreePage(act, static_cast<std::int16_t>(fno), static_cast<std::uint32_t>(pno), PE_OP_UNFULL);
        }
        return finish(rc);
    }
    if (frame != nullptr && act->curFrame == frame) bufReleaseCurrent(act, frame);
    rc = k->jnWritePgFree(act, page);
    if (rc == RTN_OK) rc = peFreePage(act, static_cast<std::int16_t>(fno), static_cast<std::uint32_t>(pno), PE_OP_FREE);
    return finish(rc);
}
