#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

// Frees what a failed copy or append built of a new blob, then forgets it.
int undoNew(db_act* act, BlobCb* cb) {
    int r = RTN_OK;
    if (!oidIsNull(cb->id)) {
        if (cb->unit != 0) {
            std::memset(cb->fr[BB_SLOT_ROOT]->data + FRO_OWNER, 0, 8);
            r = bbGetFrame(act, cb, frAddr(cb->id.pno, cb->id.fno, cb->id.ver), FR_ROOT, BB_SLOT_ROOT);
        }
        if (r == RTN_OK) r = bbDrop(act, cb, cb->tb);
    }
    bbResetCb(cb);
    return r;
}

}  // namespace

int bbCopyChain(db_act* act, BlobCb* cb) {
    // The copy is read through the source block and written through a block
    // of its own, bounded by the source's length whatever its frames claim.
    std::int32_t newId = 0;
    BlobCb* dst = nullptr;
    int rc = bbGetCb(act, &dst, &newId, BCB_WRITE);
    if (rc != RTN_OK) return rc;
    rc = bbNewHuge(act, dst);
    void* mem = nullptr;
    const std::int32_t F = frSize(act);
    if (rc == RTN_OK) {
        rc = utMalloc(static_cast<std::size_t>(F), &mem);
        if (rc != RTN_OK) rc = ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    }
    if (rc == RTN_OK) rc = bbSeek(act, cb, 0, BB_SEEK_SET);
    const std::int32_t length = cb->length;
    std::int32_t ctl = cb->ctlId;
    std::int32_t copied = 0;
    BlobId src = cb->id;
    while (rc == RTN_OK && copied < length) {
        std::int32_t want = length - copied < F ? length - copied : F;
        std::int32_t got = 0, rem = 0;
        // Reads continue from the cursor; the source's id stays on the block.
        rc = bbGetHuge(act, src, BB_SEEK_CUR, 0, want, static_cast<unsigned char*>(mem), &got, &ctl, &rem);
        if (rc == RTN_OK && got != want) rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, got, want);
        if (rc == RTN_OK) {
            dst->length += got;
            rc = bbWriteHuge(act, dst, got, static_cast<unsigned char*>(mem));
            copied += got;
        }
    }
    utFree(mem);
    if (rc != RTN_OK) {
        int r = undoNew(act, dst);
        return bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    // The source's block takes over the copy, in write mode at its end.
    const std::int32_t ownId = cb->ctlId;
    BlobCb saved = *cb;
    BlobCb* keepNext = cb->next;
    BlobCb* dstNext = dst->next;
    *cb = *dst;
    cb->next = keepNext;
    cb->ctlId = ownId;
    *dst = saved;
    dst->next = dstNext;
    bbResetCb(dst);
    return RTN_OK;
}

int bbCopyHuge(db_act* act, const BlobId& src, BlobId* out) {
    *out = OID{};
    std::int32_t ctl = 0;
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, &ctl, BCB_READ);
    if (rc != RTN_OK) return rc;
    rc = bbOpenHuge(act, src, cb, 3);
    if (rc == RTN_OK) rc = bbCopyChain(act, cb);
    if (rc == RTN_OK) rc = bbFlushFrames(act, cb);
    if (rc == RTN_OK) rc = bbEndHuge(act, cb);
    if (rc == RTN_OK) {
        *out = cb->id;
        bbResetCb(cb);
    } else if (rc >= 100 && rc < 10000 && (cb->state & BCB_WRITE)) {
        int r = undoNew(act, cb);
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    } else {
        bbResetCb(cb);
    }
    bbNotePending(act);
    return rc;
}

int bbApdHug(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId) {
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, putId, BCB_WRITE);
    if (rc != RTN_OK) return rc;
    if (!(flags & BB_PIECE_FIRST) && !oidEqual(*id, cb->id)) return ENG_ERR1(act, ERR_BLOB_NO_CB, *putId);
    if (flags & BB_PIECE_FIRST) {
        rc = bbOpenHuge(act, *id, cb, 4);
        if (rc == RTN_OK) {
            const auto share = static_cast<std::int32_t>(leGet32(cb->fr[BB_SLOT_ROOT]->data + FRO_SHARE));
            if (share < 2) {
                cb->state = BCB_USED | BCB_WRITE | BCB_INPLACE;
                cb->apdFrom = cb->length;
                cb->apdWrote = 0;
            } else {
                rc = bbCopyChain(act, cb);
            }
        }
    }
    if (rc == RTN_OK) rc = bbSeek(act, cb, 0, BB_SEEK_END);
    if (rc == RTN_OK && n > 0) {
        if (cb->length > 0x7FFFFFFF - n) {
            rc = ENG_ERR2(act, ERR_BLOB_INV_BUF_SIZE, cb->length, n);
        } else {
            cb->length += n;
            cb->apdWrote = 1;
            rc = bbWriteHuge(act, cb, n, data);
        }
    }
    if (rc == RTN_OK) {
        *id = cb->id;
        *total = cb->length;
    }
    if (rc == RTN_OK && (flags & BB_PIECE_LAST)) {
        cb->apdWrote = 1;
        rc = bbFlushFrames(act, cb);
        if (rc == RTN_OK) rc = bbEndHuge(act, cb);
        if (rc == RTN_OK) rc = bbGroupAdd(act, *putId, cb->id);
    }
    if (rc >= 100 && rc < 10000) {
        // A copy made for this append (by this piece or an earlier one) goes
        // again; what was added in place is taken back, since the frames'
        // bytes are not journaled and no roll-back restores them.
        int r = RTN_OK;
        if (cb->state & BCB_INPLACE) r = bbApdHugUndo(act, cb);
        else if (cb->state & BCB_WRITE) r = undoNew(act, cb);
        if (*putId > 0) r = bbWorst(r, bbGroupDiscard(act, *putId));
        bbResetCb(cb);
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    bbNotePending(act);
    return rc;
}
