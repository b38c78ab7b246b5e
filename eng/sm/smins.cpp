/*
 * Inserts a record or a father entry into a page: it chooses a slot, makes room, journals the
 * insert, then updates directory and body. smInsRec asks chooseSlot first and asks again if the
 * page had to be compacted. When no body area is in use yet, smAddShHdr first turns the record's
 * directory into the page's shared header, under a journal record of its own. With a null image
 * the data bytes are neither copied nor journaled here, and the caller has to supply them through
 * *outBase.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgcompact.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "eng/sm/smjn.h"
#include "ut/src/uterrno.h"

namespace {

// The slot a record will take and the directory bytes it costs.
struct SlotChoice {
    // Offset of the slot word from the start of the page.
    int off;
    // Zero when a word already in the directory is reused.
    int cost;
    bool fromChain;   // the head of the free-slot chain
    bool extend;      // a new slot word below the directory
};

// Changes nothing on the page. An unordered page can reuse the given slot, take the head of the
// free chain or extend the directory. An ordered page is always extended by one word, since its
// entries shift to open a gap at the wanted position.
int chooseSlot(const unsigned char* pg, bool ordered, int given, SlotChoice* c) {
    int fsEnd = pgFsEnd(pg);
    *c = SlotChoice{0, 0, false, false};
    if (!ordered && given != 0 && given >= fsEnd) {
        std::uint16_t w = pgGet16(pg, given);
        if (!(w & SL_DEL) && (w & SL_OFF) < fsEnd) return ERR_ENG_INTNL;  // a live slot
        c->off = given;
        return RTN_OK;
    }
    if (!ordered && given == 0) {
        int head = pgGet16(pg, PGO_FREECHAIN);
        if (head != PGO_FREECHAIN) {
            if (head % 2 != 0 || head < fsEnd || head > PGO_SLOT0) return ERR_ENG_INTNL;
            c->off = head;
            c->fromChain = true;
            return RTN_OK;
        }
    }
    int off = !ordered && given != 0 ? given : fsEnd - 2;
    if (off == PG_LOWEST_SLOT_OFF - 2) return ERR_NO_SPACE;
    if (off < PG_LOWEST_SLOT_OFF || off % 2 != 0) return ERR_ENG_INTNL;
    c->off = off;
    // A given slot may lie several words below the directory, and the words between are paid for
    // too. With fsEnd 200 and given 194 the cost is 6, for the words at 198, 196 and 194.
    c->cost = fsEnd - off;
    c->extend = true;
    return RTN_OK;
}

// Removes the slot word at off from the free-slot chain.
int unlinkChain(unsigned char* pg, int off) {
    // PGO_FREECHAIN is both the offset of the head word and the mark that ends the chain, so the
    // first link is removed by the same write as a later one.
    int prev = PGO_FREECHAIN;
    // The step limit turns a chain that loops back on itself into an error instead of an endless
    // walk.
    for (int steps = 0; steps <= PG_MAX_SLOTS + 1; ++steps) {
        int cur = pgGet16(pg, prev);
        if (cur == PGO_FREECHAIN) return ERR_ENG_INTNL;
        if (cur % 2 != 0 || cur < pgFsEnd(pg) || cur > PGO_SLOT0) return ERR_ENG_INTNL;
        if (cur == off) {
            pgPut16(pg, prev, pgGet16(pg, cur));
            return RTN_OK;
        }
        prev = cur;
    }
    return ERR_ENG_INTNL;
}

}  // namespace

// Works just on a page whose free space still begins at PGO_HDR_SIZE, because the shared header
// must sit directly behind the page header. A failing jnWrite leaves the page untouched.
int smAddShHdr(db_act* act, unsigned char* page, const unsigned char* hdr) {
    int hl = leGet16(hdr) & SL_OFF;
    if (pgFsBeg(page) != PGO_HDR_SIZE || hl < 2 || pgNbFree(page) < hl) return ENG_ERR1(act, ERR_ENG_INTNL, hl);
    unsigned char h[JNH_SHA];
    smJnHead(h, JNH_SHA, static_cast<std::uint32_t>(JNH_SHA + hl), JT_SHA);
    lePut16(h + 48, static_cast<std::uint16_t>(hl));
    const PgCoreHooks* k = pgHooks();
    int rc = k->jnWrite(act, page, h, JNH_SHA);
    if (rc != RTN_OK) return rc;
    std::memcpy(page + PGO_HDR_SIZE, hdr, static_cast<std::size_t>(hl));
    int fsBeg = pgFsBeg(page) + hl;
    pgPut16(page, PGO_FSBEG, static_cast<std::uint16_t>(fsBeg));
    pgPut16(page, PGO_CSEND, static_cast<std::uint16_t>(fsBeg));
    pgPut16(page, PGO_NBFREE, static_cast<std::uint16_t>(pgNbFree(page) - hl));
    return k->jnWriteData(act, hdr, hl, 1);
}

int smInsRec(db_act* act, unsigned char* page, unsigned char** slot, int kind, int bodyOff, int,
             const unsigned char* hdr, const unsigned char* image, const unsigned char** outHdr,
             unsigned char** outBase) {
    if (outHdr != nullptr) *outHdr = nullptr;
    if (outBase != nullptr) *outBase = nullptr;
    const std::int32_t fno = pgFno(page), pno = static_cast<std::int32_t>(pgPno(page));
    if (!pgSpaceSane(page)) return ENG_ERR2(act, ERR_PG_INV_ECP, fno, pno);
    const bool ordered = (pgFlags(page) & (PGF_INDEX | PGF_LIST)) != 0;
    const bool father = hdr == nullptr;
    // The body of a father is the 8-byte OID of its son, with no directory in front.
    int hl = 0, dataLen = 8;
    if (!father) {
        int lastEnd = 0;
        if (!smHdrValid(hdr, PG_PAGE_SIZE, false, &hl, &lastEnd)) return ENG_ERR2(act, ERR_ENG_INTNL, fno, pno);
        if (lastEnd > REC_MAX_LEN) return ENG_ERR1(act, ERR_REC_TOO_LONG, lastEnd);
        dataLen = lastEnd - hl;
    }
    if (father && image == nullptr) return ENG_ERR2(act, ERR_ENG_INTNL, fno, pno);
    int given = 0;
    if (slot != nullptr && *slot != nullptr) {
        given = static_cast<int>(*slot - page);
        if (given < 0 || given > PGO_SLOT0 || given % 2 != 0) return ENG_ERR2(act, ERR_ENG_INTNL, fno, pno);
    }
    const int needShared = !father && pgFsBeg(page) == PGO_HDR_SIZE;
    bool shared = false;
    if (!father && !needShared) {
        int shl = pgShHdrLen(page);
        shared = shl == hl && std::memcmp(hdr, page + PGO_HDR_SIZE, static_cast<std::size_t>(hl)) == 0;
    }
    // A shared directory is not stored again: with hl 10 and 20 data bytes the body takes 20 bytes
    // when shared and 30 when not.
    const int len = father ? 8 : (needShared || shared) ? dataLen : hl + dataLen;
    const int size = pgRoom(len);

    // Room first: a compaction rebuilds the free-slot chain, so the slot is
    // chosen on the page as it will be written.
    SlotChoice c{};
    int rc = chooseSlot(page, ordered, given, &c);
    if (rc == ERR_NO_SPACE) return ENG_ERR2(act, ERR_NO_SPACE, fno, pno);
    if (rc != RTN_OK) return ENG_ERR(act, rc, fno, pno, given);
    int shCost = needShared ? hl : 0;
    // A body offset counts just together with a given slot on an unordered page. The check below
    // covers its bounds alone, so the caller must know that the range is free.
    bool useBodyOff = !ordered && given != 0 && bodyOff != 0;
    if (useBodyOff) {
        if (bodyOff < PGO_HDR_SIZE + pgShHdrLen(page) || bodyOff + size > pgFsBeg(page))
            return ENG_ERR(act, ERR_ENG_INTNL, fno, pno, bodyOff);
    } else if (pgFsBeg(page) + shCost + c.cost + size > pgFsEnd(page)) {
        // The free-byte count includes holes between bodies. If the gap is 30 bytes, the count 120
        // and the need 50, compaction can help; a need of 150 is refused with the page unchanged.
        if (pgNbFree(page) < shCost + c.cost + size) return ENG_ERR2(act, ERR_NO_SPACE, fno, pno);
        if (!ordered) {
            // The image has to reach the journal while the old layout is still in place, before
            // pageCompact moves the bodies.
            rc = pgHooks()->smJnPageImage(act, page, JT_PGCMP);
            if (rc != RTN_OK) return rc;
        }
        rc = pageCompact(act, page);
        if (rc != RTN_OK) return rc;
        rc = chooseSlot(page, ordered, given, &c);
        if (rc == ERR_NO_SPACE) return ENG_ERR2(act, ERR_NO_SPACE, fno, pno);
        if (rc != RTN_OK) return ENG_ERR(act, rc, fno, pno, given);
        if (pgFsBeg(page) + shCost + c.cost + size > pgFsEnd(page)) return ENG_ERR2(act, ERR_NO_SPACE, fno, pno);
    }

    cdbBuf* frame = bufFrameOf(act, page);
    bool madeCurrent = frame != nullptr && act->curFrame == nullptr;
    if (madeCurrent) bufSetCurrent(act, frame);
    auto finish = [&](int result) {
        if (madeCurrent) bufReleaseCurrent(act, frame);
        return result;
    };
    if (needShared) {
        rc = smAddShHdr(act, page, hdr);
        if (rc != RTN_OK) return finish(rc);
        shared = true;
    }
    const int body = useBodyOff ? bodyOff : pgFsBeg(page);
    // The header announces this many bytes, so it must equal what is passed to jnWriteData: hl
    // counts just when the directory is stored with the body.
    const int logged = (father || shared ? 0 : hl) + dataLen;
    int flag = (kind == SM_INS_SON ? 1 : kind == SM_INS_SONBLOB ? 2 : 0) | (father ? 4 : 0) | (shared ? 8 : 0) |
               (smOwnedByFileObjects(page) ? SM_JN_FILEOBJ : 0);
    unsigned char h[JNH_TUP];
    smJnHead(h, JNH_TUP, static_cast<std::uint32_t>(JNH_TUP + logged), JT_TUPA);
    const PgCoreHooks* k = pgHooks();

    // The directory: where the new word goes and what moves.
    int slotOff = c.off;
    // On an ordered page a given slot inside the directory is the position to insert at. Without
    // one the entry goes to the low end, after the last.
    if (ordered && given != 0 && given >= pgFsEnd(page) && given <= PGO_SLOT0) slotOff = given;
    smJnTupFields(h, flag, slotOff, hl, dataLen, body);
    rc = k->jnWrite(act, page, h, JNH_TUP);
    if (rc != RTN_OK) return finish(rc);
    if (!father && !shared) k->jnWriteData(act, hdr, hl, 0);

    int fsEnd = pgFsEnd(page);
    if (ordered) {
        // With fsEnd 100 and slotOff 104, the six bytes at 100 move to 98, which frees the word at
        // 104 and puts its former entry right after the new one.
        if (slotOff != fsEnd - 2)
            std::memmove(page + fsEnd - 2, page + fsEnd, static_cast<std::size_t>(slotOff + 2 - fsEnd));
        fsEnd -= 2;
    } else if (c.fromChain) {
        pgPut16(page, PGO_FREECHAIN, pgGet16(page, c.off));
    } else if (c.extend) {
        int head = pgGet16(page, PGO_FREECHAIN);
        // Skipped words join the free chain. With fsEnd 200 and c.off 194, the word at 198 takes
        // the old head, 196 points to 198, and 196 becomes the head.
        for (int s = fsEnd - 2; s > c.off; s -= 2) {
            pgPut16(page, s, static_cast<std::uint16_t>(head));
            head = s;
        }
        pgPut16(page, PGO_FREECHAIN, static_cast<std::uint16_t>(head));
        fsEnd = c.off;
    } else {
        std::uint16_t w = pgGet16(page, c.off);
        // A slot marked SL_DEL is not on the chain and needs no unlinking. If unlinking fails, the
        // journal record already begun is ended before the error returns.
        if (!(w & SL_DEL) && unlinkChain(page, c.off) != RTN_OK) {
            k->jnEndWrite(act);
            return finish(ENG_ERR(act, ERR_ENG_INTNL, fno, pno, c.off));
        }
    }
    pgPut16(page, PGO_FSEND, static_cast<std::uint16_t>(fsEnd));
    pgPut16(page, PGO_NBFREE, static_cast<std::uint16_t>(pgNbFree(page) - size - c.cost));
    // A body at a given offset lies below the start of free space, so neither boundary moves.
    if (!useBodyOff) {
        int fsBeg = pgFsBeg(page);
        if (pgCsEnd(page) == fsBeg) pgPut16(page, PGO_CSEND, static_cast<std::uint16_t>(fsBeg + size));
        pgPut16(page, PGO_FSBEG, static_cast<std::uint16_t>(fsBeg + size));
    }
    std::uint16_t kindBits = kind == SM_INS_SON ? SL_SON : kind == SM_INS_SONBLOB ? SL_SONBLOB : 0;
    std::uint16_t word = static_cast<std::uint16_t>(body);
    if (father)
        word |= SL_FTH;
    else if (shared)
        word |= static_cast<std::uint16_t>(SL_SH | kindBits);
    else
        word |= kindBits;
    // Must follow the directory shift, which still reads the old word at this offset.
    pgPut16(page, slotOff, word);
    if (!father && !shared) std::memcpy(page + body, hdr, static_cast<std::size_t>(hl));
    if (slot != nullptr) *slot = page + slotOff;
    // Column ends count the directory's length, so a shared record's base lies hl bytes before its
    // body. With body 300 and hl 10 the base is 290, and a first column ending at 14 occupies 300
    // to 303.
    unsigned char* base = father ? page + body : shared ? page + body - hl : page + body;
    if (outHdr != nullptr) *outHdr = father ? nullptr : shared ? page + PGO_HDR_SIZE : page + body;
    if (outBase != nullptr) *outBase = base;
    if (image != nullptr) {
        unsigned char* dst = father ? page + body : base + hl;
        // Except for a father, image begins with the directory, which is skipped because hdr has
        // already supplied it.
        std::memcpy(dst, father ? image : image + hl, static_cast<std::size_t>(dataLen));
        rc = k->jnWriteData(act, dst, dataLen, 1);
    }
    return finish(rc);
}
