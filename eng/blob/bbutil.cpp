/*
 * Keeps the blob state of a transaction: a BbTxn hung on the transaction at first use, with the
 * list of control blocks, the put groups and the id counter. A request finds its block by control
 * id, or gets a free or new one, through bbGetCb; bbClearId empties a block but leaves it in the
 * list with its buffers for the next user. bbNotePending shows the transaction whether writes are
 * unfinished. bbReleaseTxn frees all of it, so no block or buffer pointer may be held past that
 * call.
 */
#include <cstdlib>
#include <cstring>

#include "eng/blob/bb.h"
#include "eng/blob/bbfo.h"
#include "eng/blob/bbfr.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/tran/tranx.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kMaxCbs = 1 << 16;   // bound of every walk over a transaction's list

// Gives null both for a transaction without blob state and for state that fails its mark; bbTxnOf
// tells the two apart and answers an error for the second.
BbTxn* txnOf(tran* t) {
    auto* x = static_cast<BbTxn*>(t != nullptr ? t->blobs : nullptr);
    return x != nullptr && x->mark == BBTXN_MARK ? x : nullptr;
}

}  // namespace

int bbTxnOf(db_act* act, BbTxn** out) {
    *out = nullptr;
    tran* t = act->tr;
    if (t == nullptr || t->mark != TRAN_MARK) return ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    if (t->blobs != nullptr) {
        BbTxn* x = txnOf(t);
        if (x == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
        *out = x;
        return RTN_OK;
    }
    void* mem = nullptr;
    int rc = utMalloc(sizeof(BbTxn), &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    auto* x = static_cast<BbTxn*>(mem);
    *x = BbTxn{BBTXN_MARK, nullptr, nullptr, 0, nullptr, 0};
    t->blobs = x;
    *out = x;
    return RTN_OK;
}

int bbNextId(db_act* act, std::int32_t* out) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    // Ids start at 1, because 0 means no id. At 0x7FFFFFFF the counter stops with an error instead
    // of overflowing.
    if (x->counter == 0x7FFFFFFF) return ENG_ERR1(act, ERR_BLOB_INV_ID, x->counter);
    *out = ++x->counter;
    return RTN_OK;
}

void bbNotePending(db_act* act) {
    tran* t = act->tr;
    if (t == nullptr) return;
    // The pointer serves as a flag and does not follow by itself: after a change to a group or a
    // write block this has to be called again.
    t->pendingFrames = bbTxnHasFrames(act) ? t->blobs : nullptr;
}

int bbAllocFrameBuf(db_act* act, BbFrameBuf** out) {
    *out = nullptr;
    const std::int32_t F = frSize(act);
    if (F == 0) return ENG_ERR1(act, ERR_ENG_INTNL, act->dbm != nullptr ? act->dbm->frameSize : -1);
    void* mem = nullptr;
    // Header and frame share one allocation, with the data right behind the header. A single
    // utFree ends both, and data must not be freed by itself.
    int rc = utMalloc(sizeof(BbFrameBuf) + static_cast<std::size_t>(F) + 16, &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    std::memset(mem, 0, sizeof(BbFrameBuf) + static_cast<std::size_t>(F) + 16);
    auto* fb = static_cast<BbFrameBuf*>(mem);
    fb->mark = BBFRAME_MARK;
    fb->io.mark = IO_MARK;
    fb->io.count = 1;
    fb->data = reinterpret_cast<unsigned char*>(fb + 1);
    fb->io.buf = fb->data;
    fb->size = F;
    *out = fb;
    return RTN_OK;
}

int bbFreeFrameBuf(db_act*, BbFrameBuf* fb) {
    if (fb != nullptr && fb->mark == BBFRAME_MARK) {
        fb->mark = 0;
        utFree(fb);
    }
    return RTN_OK;
}

// The root buffer comes with the block; the others are made on first use, so a block that needs
// one frame holds only one.
int bbEnsureBuf(db_act* act, BlobCb* cb, int slot) {
    if (slot < 0 || slot > 2) return ENG_ERR1(act, ERR_ENG_INTNL, slot);
    if (cb->fr[slot] != nullptr) return RTN_OK;
    return bbAllocFrameBuf(act, &cb->fr[slot]);
}

int bbNewCb(db_act* act, BlobCb** out) {
    *out = nullptr;
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    void* mem = nullptr;
    rc = utMalloc(sizeof(BlobCb), &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    auto* cb = static_cast<BlobCb*>(mem);
    std::memset(cb, 0, sizeof *cb);
    cb->mark = BLOBCB_MARK;
    cb->fd = PL_NO_FILE;
    cb->ix = cb->dx = -1;
    rc = bbAllocFrameBuf(act, &cb->fr[BB_SLOT_ROOT]);
    // The block is not in the list yet, so bbReleaseTxn would not find it; it has to be freed
    // here.
    if (rc != RTN_OK) {
        utFree(cb);
        return rc;
    }
    cb->state = BCB_FREE;
    cb->next = x->cbs;
    x->cbs = cb;
    *out = cb;
    return RTN_OK;
}

int bbResetCb(BlobCb* cb) {
    BlobCb* next = cb->next;
    // Link and buffers survive the wipe: without the link the rest of the list would be lost,
    // without the pointers the buffers would leak. An open file is not closed here, so bbCloseFile
    // has to come first.
    BbFrameBuf* fr[3] = {cb->fr[0], cb->fr[1], cb->fr[2]};
    for (BbFrameBuf* f : fr)
        if (f != nullptr) std::memset(f->data + FRO_OWNER, 0, 8);
    std::memset(cb, 0, sizeof *cb);
    cb->mark = BLOBCB_MARK;
    cb->next = next;
    for (int i = 0; i < 3; ++i) cb->fr[i] = fr[i];
    cb->fd = PL_NO_FILE;
    cb->ix = cb->dx = -1;
    cb->state = BCB_FREE;
    return RTN_OK;
}

BlobCb* bbFindCb(db_act* act, std::int32_t ctlId) {
    BbTxn* x = txnOf(act->tr);
    if (x == nullptr || ctlId == 0) return nullptr;
    int n = 0;
    for (BlobCb* cb = x->cbs; cb != nullptr && n < kMaxCbs; cb = cb->next, ++n)
        if (cb->mark == BLOBCB_MARK && cb->ctlId == ctlId) return cb;
    return nullptr;
}

int bbGetCb(db_act* act, BlobCb** out, std::int32_t* ctlId, std::uint8_t access) {
    *out = nullptr;
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    BlobCb* freeCb = nullptr;
    int n = 0;
    for (BlobCb* cb = x->cbs; cb != nullptr; cb = cb->next) {
        if (cb->mark != BLOBCB_MARK || ++n > kMaxCbs) return ENG_ERRL(act, ERR_ENG_INTNL);
        if (*ctlId != 0 && cb->ctlId == *ctlId) {
            *out = cb;
            return RTN_OK;
        }
        if ((cb->state & BCB_FREE) && freeCb == nullptr) freeCb = cb;
    }
    // A write under an id without a block goes on only if its put group knows the id. A read has
    // no such check and gets a block under the number it brought.
    if (access == BCB_WRITE && *ctlId > 0 && !bbGroupHas(act, *ctlId)) return ENG_ERR1(act, ERR_BLOB_NO_CB, *ctlId);
    BlobCb* cb = freeCb;
    if (cb != nullptr) {
        bbResetCb(cb);
    } else {
        rc = bbNewCb(act, &cb);
        if (rc != RTN_OK) return rc;
    }
    if (*ctlId == 0) {
        rc = bbNextId(act, ctlId);
        if (rc != RTN_OK) return rc;
    }
    cb->ctlId = *ctlId;
    cb->state = static_cast<std::uint8_t>(access | BCB_USED);
    *out = cb;
    return RTN_OK;
}

// Pending means a group entry with a put id, or a block whose state is exactly write and used; a
// block with any further state bit does not count.
int bbTxnHasFrames(db_act* act) {
    BbTxn* x = txnOf(act->tr);
    if (x == nullptr) return 0;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxCbs; e = e->next, ++n)
        if (e->putId != 0) return 1;
    n = 0;
    for (BlobCb* cb = x->cbs; cb != nullptr && n < kMaxCbs; cb = cb->next, ++n)
        if (cb->state == (BCB_WRITE | BCB_USED)) return 1;
    return 0;
}

int bbCloseFile(db_act* act, BlobCb* cb) {
    if (cb->fd == PL_NO_FILE) return RTN_OK;
    int err = plFileClose(cb->fd);
    // Cleared even when the close failed, so that bbReleaseTxn does not close the same handle a
    // second time.
    cb->fd = PL_NO_FILE;
    if (err != 0) {
        engSetMsg(act->rb, ": %s", cb->path);
        return ENG_ERR1(act, ERR_FL_CLOSE, err);
    }
    return RTN_OK;
}

int bbClearId(db_act* act, std::int32_t ctlId) {
    if (ctlId == 0) return RTN_OK;
    BlobCb* cb = bbFindCb(act, ctlId);
    if (cb == nullptr) return ENG_ERR1(act, ERR_BLOB_INV_ID, ctlId);
    // The file goes first, since the reset forgets its handle. A failed close still frees the
    // block, and its code is returned at the end.
    int rc = bbCloseFile(act, cb);
    bbResetCb(cb);
    bbNotePending(act);
    return rc;
}

int bbReleaseTxn(db_act* act, tran* t) {
    BbTxn* x = txnOf(t);
    if (x == nullptr) {
        t->blobs = nullptr;
        t->pendingFrames = nullptr;
        return RTN_OK;
    }
    if (act != nullptr) {
        // The sweep runs with t as the current transaction, because the helpers here find the blob
        // state through act->tr. It comes before the frees, as it still works on x.
        tran* saved = act->tr;
        act->tr = t;
        bbFoSweepCreated(act, x);
        act->tr = saved;
    }
    int n = 0;
    for (BlobCb* cb = x->cbs; cb != nullptr && n < kMaxCbs; ++n) {
        BlobCb* next = cb->next;
        if (cb->fd != PL_NO_FILE) plFileClose(cb->fd);
        for (BbFrameBuf* f : cb->fr) bbFreeFrameBuf(nullptr, f);
        cb->mark = 0;
        utFree(cb);
        cb = next;
    }
    n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxCbs; ++n) {
        BlobGroupEntry* next = e->next;
        utFree(e);
        e = next;
    }
    x->mark = 0;
    utFree(x);
    t->blobs = nullptr;
    t->pendingFrames = nullptr;
    return RTN_OK;
}
