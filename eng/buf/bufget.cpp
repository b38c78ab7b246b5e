#include <cstring>

#include "eng/buf/bufpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"

namespace {

void setFrameRef(cdbBuf* f) { pgPut32(f->page, PGO_FRAMEREF, f->index); }

// A new page in a frame: cleared, marked, numbered, stamped.
void initNewPage(db_act* act, cdbBuf* f, std::int16_t fno, std::uint32_t pno, bool keepLink) {
    unsigned char* pg = f->page;
    unsigned char link[6];
    std::memcpy(link, pg + PGO_JNBLK, sizeof link);
    pageInitBlank(pg, PAGE_MARK_DATA, fno, pno);
    if (keepLink) std::memcpy(pg + PGO_JNBLK, link, sizeof link);
    setFrameRef(f);
    Serial s{};
    utNextSerial(act, &s, &act->dbm->serial);
    pgSetSerial(pg, PGO_JSTAMP, s);
}

bool pageMatches(const cdbBuf* f, std::int16_t fno, std::uint32_t pno) {
    std::uint32_t mark = pgMark(f->page);
    return (mark == PAGE_MARK_DATA || mark == PAGE_MARK_PE) && pgFno(f->page) == fno && pgPno(f->page) == pno &&
           pgGet32(f->page, PGO_FRAMEREF) == f->index;
}

void pinFound(db_act* act, BufPool* pool, cdbBuf* f) {
    if (!(act->mode & 0x01) && pool->mru != f) bufPromote(pool, f);
    f->nPin += 1;
    f->reader = bufTranStart(act);
}

// Undoes a read that failed: the frame holds nothing valid.
void ioAbort(db_act* act, cdbBuf* f) {
    if (f->nPin > 0) f->nPin -= 1;
    f->flg &= static_cast<std::uint16_t>(~(BF_INR | BF_OK | BF_DIR));
    if (act->heldFrame == f) act->heldFrame = nullptr;
    if (act->curFrame == f) bufReleaseCurrent(act, f);
}

// Checks a page just read: its mark and place, its two stamps, and for an
// allocated page the free-space fields that every record routine trusts.
int checkRead(db_act* act, cdbBuf* f, std::int16_t fno, std::uint32_t pno) {
    const unsigned char* pg = f->page;
    // In a database with checks nothing is taken from a page whose bytes
    // are not the ones written: the place asked for is reported, since the
    // page's own fields may be the damaged ones.
    if (act->dbm->checks && !pgCheckOk(pg))
        return ENG_ERR(act, ERR_PG_INV_DATA, fno, static_cast<std::int32_t>(pno), static_cast<std::int32_t>(pgGet32(pg, PGO_CHECK)));
    std::uint32_t mark = pgMark(pg);
    if ((mark != PAGE_MARK_DATA && mark != PAGE_MARK_PE) || pgFno(pg) != fno || pgPno(pg) != pno)
        return ENG_ERR(act, ERR_PG_INV_DATA, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)), static_cast<std::int32_t>(mark));
    if (std::memcmp(pg + PGO_JSTAMP, pg + PGO_JSTAMP2, SERIAL_SIZE) != 0)
        return ENG_ERR2(act, ERR_PG_INV_UTIM2, fno, static_cast<std::int32_t>(pno));
    if (mark == PAGE_MARK_DATA && (pgFlags(pg) & (PGF_DATA | PGF_INDEX | PGF_LIST)) && !pgSpaceSane(pg))
        return ENG_ERR(act, ERR_PG_INV_DATA, fno, static_cast<std::int32_t>(pno), static_cast<std::int32_t>(mark));
    return RTN_OK;
}

}  // namespace

int pageGet(db_act* act, std::int16_t fno, std::uint32_t pno, unsigned char** out, int mode) {
    *out = nullptr;
    BufPool* pool = bufPoolInline(act);
    if (pool == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    bool quiet = (act->mode & ACT_NO_JOURNAL) != 0;
    // Only an error is reported here; a deferred warning waits for the end
    // of the request.
    if (act->deferred >= 100 && !quiet) {
        int code = act->deferred;
        act->deferred = 0;
        return ENG_ERRL(act, code);
    }
    if (!quiet && act->brk != nullptr && (*act->brk & RB_BRK_ASKED) && !(*act->brk & RB_BRK_SEEN)) {
        *act->brk |= RB_BRK_SEEN;
        return ENG_ERRL(act, ERR_INT_BRK_KEY);
    }
    if (act->nHeld >= ACT_MAX_HELD) return ENG_ERR1(act, ERR_ENG_INTNL, act->nHeld);
    if (mode != PG_NEW) pool->nRequests += 1;
    fc* file = nullptr;
    for (int round = 0; round < 64; ++round) {
        cdbBuf* f = pool->hashTab[pno % pool->nBufs];
        while (f != nullptr && !(f->pno == pno && f->fno == fno && (f->flg & BF_OK))) f = f->hash;
        if (f != nullptr) {
            pinFound(act, pool, f);
            if (!(f->flg & BF_OK)) {
                bufDetach(act, f);
                continue;
            }
            if (mode == PG_NEW) {
                cdbBuf* wasHeld = act->heldFrame;
                bufMarkHeld(act, f);
                OID owner = pgOwner(f->page);
                bool keep = pgSerial(f->page, PGO_CSTAMP).w0 == 0 && pgSerial(f->page, PGO_CSTAMP).w1 == 0;
                initNewPage(act, f, fno, pno, keep || owner.ver == OID_KIND_NOJNL);
                bufMarkDirty(act, f, 0);
                act->heldFrame = wasHeld;
            } else if (!pageMatches(f, fno, pno)) {
                ENG_ERR(act, ERR_PG_INV_ECP, fno, static_cast<std::int32_t>(pno), static_cast<std::int32_t>(f->index));
                f->flg &= static_cast<std::uint16_t>(~(BF_OK | BF_DIR));
                bufDetach(act, f);
                continue;
            }
            if (act->mode & ACT_TOLERANT) bufShare(act, f);
            if (mode == PG_READ_CUR) bufSetCurrent(act, f);
            bufPush(act, f);
            *out = f->page;
            return RTN_OK;
        }
        // A miss: the least recently used frame nobody pins or holds, sparing
        // the pages that scans keep their place on; the mru frame is never
        // taken. A held frame keeps its page for the request that rebuilds
        // it in place, pinned or not.
        cdbBuf* v = nullptr;
        for (int pass = 0; pass < 2 && v == nullptr; ++pass)
            for (cdbBuf* c = pool->lru; c != nullptr && c != pool->mru; c = c->blk)
                if (c->nPin == 0 && c->nHold <= 0 && (pass == 1 || !c->scanMark)) {
                    v = c;
                    break;
                }
        if (v == nullptr) {
            engSetMsg(act->rb, "enlarge value of DB_NBUFS in qvconfig.ini and restart database");
            return ENG_ERR2(act, ERR_NO_BUF_PG, fno, static_cast<std::int32_t>(pno));
        }
        if (v->flg & BF_DIR) {
            int rc = pagePut(act, v);
            if (rc != RTN_OK) return rc;
            if (v->nPin != 0 || (v->flg & BF_DIR)) continue;
        }
        if (file == nullptr) {
            int retry = 1;
            int rc = filOpen(act, fno, &retry, &file);
            if (rc == ERR_INV_FL_ID) return ENG_ERR2(act, ERR_INV_FL_NUM, fno, static_cast<std::int32_t>(pno));
            if (rc != RTN_OK) return rc;
            if (retry == 0) continue;
        }
        if (mode != PG_NEW && pno >= file->nUnits)
            return ENG_ERR(act, ERR_PG_NUM, fno, static_cast<std::int32_t>(pno), static_cast<std::int32_t>(file->nUnits));
        if (mode != PG_NEW && file->unit != PG_PAGE_SIZE && pno % PE_GROUP != 0)
            return ENG_ERR2(act, ERR_INV_FL_NUM, fno, static_cast<std::int32_t>(pno));
        if (!bufUnhash(pool, v)) return ENG_ERR1(act, 9999, static_cast<std::int32_t>(v->index));
        v->flg = BF_OK;
        v->fno = fno;
        v->pno = pno;
        v->jnBlock = 0;
        bufHash(pool, v);
        v->io->unit = pno;
        v->io->count = 1;
        v->io->file = file;
        // Start the read: the request's pin, held while the transfer runs.
        bufPromote(pool, v);
        v->nPin = 1;
        v->flg |= BF_INR;
        v->reader = bufTranStart(act);
        cdbBuf* wasHeld = act->heldFrame;
        act->heldFrame = v;
        int rc = RTN_OK;
        if (mode == PG_NEW) {
            initNewPage(act, v, fno, pno, false);
        } else {
            rc = filRead(act, v->io);
            if (rc == RTN_OK) {
                rc = checkRead(act, v, fno, pno);
                setFrameRef(v);
            }
        }
        if (rc != RTN_OK) {
            ioAbort(act, v);
            act->heldFrame = wasHeld;
            return rc;
        }
        v->flg &= static_cast<std::uint16_t>(~BF_INR);
        act->heldFrame = wasHeld;
        if (act->mode & ACT_TOLERANT) bufShare(act, v);
        if (mode == PG_READ_CUR) bufSetCurrent(act, v);
        bufPush(act, v);
        *out = v->page;
        return RTN_OK;
    }
    return ENG_ERR2(act, ERR_ENG_INTNL, fno, static_cast<std::int32_t>(pno));
}

int pagePin(db_act* act, const void* addr) {
    cdbBuf* f = bufFrameOf(act, addr);
    if (f == nullptr || f->nPin == 0) return ENG_ERRL(act, ERR_PG_UNPIN);
    if (act->nHeld >= ACT_MAX_HELD) return ENG_ERR1(act, ERR_ENG_INTNL, act->nHeld);
    f->nPin += 1;
    return bufPush(act, f);
}

int pageUnpin(db_act* act, const void* addr) {
    cdbBuf* f = bufFrameIn(bufPoolInline(act), addr);
    int at = -1;
    if (f != nullptr)
        for (int i = act->nHeld - 1; i >= 0 && at < 0; --i)
            if (act->held[i] == f) at = i;
    if (at < 0) return ENG_ERRL(act, ERR_PG_UNPIN);
    unsigned char* pg = f->page;
    int rc = RTN_OK;
    // A page this transaction allocated and changed without journal: under a
    // backup its image must reach the journal, otherwise the transaction
    // only notes that it has such pages to write, when they belong to a
    // table without journal: those are the pages a savepoint writes back
    // (a new page of a journaled table waits for its first journaled change
    // or the commit, and noting it would only make every savepoint look
    // through the whole pool for nothing).
    if ((f->flg & BF_DIR) && (pgFlags(pg) & PGF_NJL) && act->tr != nullptr &&
        pgHooks()->tranSlot(act) == static_cast<std::int16_t>(pgGet16(pg, PGO_TSLOT)) &&
        utCmpSerial(pgHooks()->tranStart(act), pgSerial(pg, PGO_CSTAMP)) < 0) {
        if (act->dbm->backupMode == 0 && !(act->dbm->state & DB_ST_BACKUP)) {
            if (pgOwner(pg).ver == OID_KIND_NOJNL) pgHooks()->tranNoteUnjournaled(act);
        } else {
            rc = pgHooks()->smWriteFlag(act, pg + PGO_FLAGS, PGF_NJL, 0, 2);
            if (rc == RTN_OK) rc = pgHooks()->smJnPageImage(act, pg, 14);
        }
    }
    if (f == act->curFrame || f == act->heldFrame || act->nFrames > 0) {
        bufDetach(act, f);
    } else if (f->nPin == 0) {
        int r = ENG_ERR2(act, ERR_BUF_INV_ECP, f->fno, static_cast<std::int32_t>(f->pno));
        if (rc == RTN_OK) rc = r;
    } else {
        f->nPin -= 1;
    }
    act->held[at] = act->held[act->nHeld - 1];
    act->nHeld -= 1;
    return rc;
}
