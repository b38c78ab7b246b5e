/*
 * Writes changed frames to their files and forgets the frames of a file. pagePut handles one
 * frame, sending the journal to disk before the page. The two flush functions walk the whole pool,
 * go on after a failed page and return the highest code met, while bufDropFile discards frames
 * without writing them.
 */
#include <cstring>

#include "eng/buf/bufpriv.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"

int pagePut(db_act* act, cdbBuf* f) {
    if (f == nullptr || f->mark != BUF_MARK) return ENG_ERRL(act, ERR_BUF_INV_ECP);
    if ((f->flg & (BF_OK | BF_DIR)) != (BF_OK | BF_DIR)) return RTN_OK;  // clean: nothing to write
    // A frame already marked BF_UPD or BF_INW gets no further pin here, and endIo takes back only
    // what this call added.
    bool pinned = !(f->flg & (BF_UPD | BF_INW));
    if (pinned) {
        f->nPin += 1;
        f->flg |= BF_INW;
    }
    cdbBuf* wasHeld = act->heldFrame;
    act->heldFrame = f;
    auto endIo = [&](bool ok) {
        if (pinned) {
            f->nPin -= 1;
            f->flg &= static_cast<std::uint16_t>(~BF_INW);
        }
        // A failed write leaves the frame dirty, so a later flush tries it again.
        if (ok) f->flg &= static_cast<std::uint16_t>(~BF_DIR);
        f->pwAct = nullptr;
        act->heldFrame = wasHeld;
    };
    unsigned char* pg = f->page;
    std::uint32_t mark = pgMark(pg);
    // The page's own header must agree with the frame before anything reaches the file. On a
    // mismatch both flags are cleared, so later flushes skip the frame instead of writing its
    // contents to the wrong place.
    if ((mark != PAGE_MARK_DATA && mark != PAGE_MARK_PE) || pgFno(pg) != f->fno || pgPno(pg) != f->pno ||
        pgGet32(pg, PGO_FRAMEREF) != f->index || f->io == nullptr || f->io->file == nullptr) {
        endIo(false);
        f->flg &= static_cast<std::uint16_t>(~(BF_OK | BF_DIR));
        return ENG_ERR(act, ERR_PG_INV_ECP, f->fno, static_cast<std::int32_t>(f->pno), static_cast<std::int32_t>(f->index));
    }
    // Write-ahead: the journal reaches its disk up to the page's newest
    // record before the page reaches its file.
    if (f->jnBlock != 0) {
        int rc = pgHooks()->jnFlushTo(act, f->jnBlock);
        if (rc != RTN_OK) {
            endIo(false);
            return rc;
        }
        // With no newer record, the next write of this page need not force the journal. After a
        // failed force the address stays set.
        f->jnBlock = 0;
    }
    // The page goes out with the same serial in both stamps.
    std::memcpy(pg + PGO_JSTAMP2, pg + PGO_JSTAMP, SERIAL_SIZE);
    f->io->unit = f->pno;
    f->io->count = 1;
    f->io->buf = pg;
    int rc = filWrite(act, f->io);
    endIo(rc == RTN_OK);
    return rc;
}

// Mode 0 takes every dirty frame. Other modes take only pages flagged PGF_NJL and last written by
// this transaction, and mode 2 also requires an owner of kind OID_KIND_NOJNL. The count in written
// includes pages whose write failed.
int bufFlushDirty(db_act* act, int mode, int* written) {
    if (written != nullptr) *written = 0;
    BufPool* pool = bufPoolOf(act);
    if (pool == nullptr) return RTN_OK;
    Serial me = bufTranStart(act);
    int worst = RTN_OK;
    for (std::uint32_t i = 0; i < pool->nBufs; ++i) {
        cdbBuf* f = &pool->first[i];
        if ((f->flg & (BF_OK | BF_DIR)) != (BF_OK | BF_DIR)) continue;
        if (mode != 0 && (utCmpSerial(f->writer, me) != 0 || !(pgFlags(f->page) & PGF_NJL))) continue;
        if (mode == 2 && pgOwner(f->page).ver != OID_KIND_NOJNL) continue;
        int rc = pagePut(act, f);
        if (rc > worst) worst = rc;
        if (written != nullptr) ++*written;
    }
    return worst;
}

int bufFlushFile(db_act* act, std::int16_t fno) {
    BufPool* pool = bufPoolOf(act);
    if (pool == nullptr) return RTN_OK;
    int worst = RTN_OK;
    for (std::uint32_t i = 0; i < pool->nBufs; ++i) {
        cdbBuf* f = &pool->first[i];
        if (f->fno != fno || (f->flg & (BF_OK | BF_DIR)) != (BF_OK | BF_DIR)) continue;
        int rc = pagePut(act, f);
        if (rc > worst) worst = rc;
    }
    return worst;
}

// Changes not yet written are lost, so flush first if they matter. The frames keep fno and pno,
// which lets bufUnhash still find them in their buckets.
int bufDropFile(db_act* act, std::int16_t fno) {
    BufPool* pool = bufPoolOf(act);
    if (pool == nullptr) return RTN_OK;
    for (std::uint32_t i = 0; i < pool->nBufs; ++i) {
        cdbBuf* f = &pool->first[i];
        if (f->fno != fno || !(f->flg & BF_OK)) continue;
        f->flg = 0;
        f->jnBlock = 0;
        bufDemote(pool, f);
    }
    return RTN_OK;
}
