/*
 * Writes huge blobs piece by piece. bbPutHuge drives a put: the first piece makes a root frame,
 * bytes fill the current frame until bbNextFrame links another, and the last piece flushes the
 * frames, stores the total length in the first root and records the blob in the group. The state
 * between pieces lives in the BlobCb: three frame buffers, the chain unit, the list positions ix
 * and dx, and the offset off within the current frame. A buffer counts as holding a frame of the
 * blob while its owner field equals the blob's id, so the code zeroes that field before a buffer
 * is reused.
 */
#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {

// The deepest list position in use decides: dx, then ix, and with both at -1 the root. The result
// also indexes cb->fr, so the FR_LVL_ values have to agree with the BB_SLOT_ ones.
int levelOf(const BlobCb* cb) { return cb->dx >= 0 ? FR_LVL_DATA : cb->ix >= 0 ? FR_LVL_INDEX : FR_LVL_ROOT; }

bool holdsOwn(const BlobCb* cb, const BbFrameBuf* fb) {
    return fb != nullptr && !oidIsNull(cb->id) && oidEqual(frOwnerOf(fb->data), cb->id);
}

OID addrOf(const BbFrameBuf* fb, std::uint8_t kind) {
    return frAddr(fb->io.unit, fb->io.file != nullptr ? fb->io.file->fno : 0, kind);
}

// A frame for the blob's table near the hint, read as new into fb.
int takeFrame(db_act* act, BlobCb* cb, BbFrameBuf* fb, std::int16_t hintFno, std::uint32_t hintPno) {
    OID owner = cb->tb;
    std::int16_t fno = hintFno;
    std::uint32_t pno = hintPno;
    // fno and pno go in as the hint and come back as the frame that was taken.
    int rc = peGetPage(act, cb->ts, &owner, 1, &fno, &pno, FK_BLOB);
    if (rc != RTN_OK) return rc;
    rc = frGet(act, fno, pno, fb, 1);
    // The frame is already allocated at this point, so it is given back when it cannot be read in;
    // the caller still gets the read's error.
    if (rc != RTN_OK) bbFreeFrame(act, frAddr(pno, fno, cb->id.ver), cb->tb);
    return rc;
}

// Appends into the current frame only; a full frame first makes way for the next.
int writePiece(db_act* act, BlobCb* cb, std::int32_t n, const unsigned char* data, std::int32_t* written) {
    *written = 0;
    BbFrameBuf* fb = cb->fr[levelOf(cb)];
    if (fb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    std::int32_t freeBytes = static_cast<std::int32_t>(leGet32(fb->data + FRO_FREE));
    // The next frame is taken only when another byte arrives, so a value of exactly 14616 bytes
    // stays within its root.
    if (freeBytes <= 0) {
        int rc = bbNextFrame(act, cb);
        if (rc != RTN_OK) return rc;
        fb = cb->fr[levelOf(cb)];
        freeBytes = static_cast<std::int32_t>(leGet32(fb->data + FRO_FREE));
    }
    const int level = levelOf(cb);
    const std::int32_t cap = frCapacity(fb->size, level);
    // The bytes used and the bytes free must add up to the frame's capacity: in a root of 14616
    // with off at 5000, 9616 have to be free. Otherwise the cursor is not at the end of the
    // frame's data and a write would overwrite bytes or leave a gap.
    if (freeBytes <= 0 || freeBytes > cap || cb->off < 0 || cb->off + freeBytes != cap)
        return ENG_ERR2(act, ERR_BLOB_INV_FR_HDR, freeBytes, cb->off);
    const std::int32_t k = n < freeBytes ? n : freeBytes;
    std::memcpy(fb->data + frDataStart(level) + cb->off, data, static_cast<std::size_t>(k));
    lePut32(fb->data + FRO_FREE, static_cast<std::uint32_t>(freeBytes - k));
    cb->off += k;
    cb->pos += k;
    *written = k;
    return RTN_OK;
}

}  // namespace

int bbGetFrame(db_act* act, BlobCb* cb, const OID& addr, std::uint16_t type, int slot) {
    const bool tolerant = bbTolerant(act);
    if (oidIsNull(addr)) return ENG_ERR2(act, tolerant ? ERR_BLOB_HAD_DROP : ERR_BLOB_INV_OID, type, slot);
    int rc = bbEnsureBuf(act, cb, slot);
    if (rc != RTN_OK) return rc;
    BbFrameBuf* fb = cb->fr[slot];
    unsigned char* d = fb->data;
    // The read is skipped only when the address, the owner and the mark all agree; a zeroed owner
    // therefore forces a fresh read.
    const bool held = fb->io.file != nullptr && fb->io.unit == addr.pno && fb->io.file->fno == addr.fno &&
                      holdsOwn(cb, fb) && leGet32(d + FRO_MARK) == FR_MARK;
    if (!held) {
        rc = frGet(act, addr.fno, addr.pno, fb, 2);
        if (rc != RTN_OK) return rc;
    }
    const std::uint16_t found = leGet16(d + FRO_TYPE);
    if (!oidEqual(frOwnerOf(d), cb->id)) {
        // Zeroing the owner makes the buffer count as empty, so a rejected frame is neither reused
        // nor written back as part of this blob.
        std::memset(d + FRO_OWNER, 0, 8);
        int code = tolerant ? ERR_BLOB_HAD_DROP : (found & FR_CUT) ? ERR_BLOB_TRUNC_TO_ZERO : ERR_BLOB_INV_BLOB;
        return ENG_ERR2(act, code, addr.fno, static_cast<std::int32_t>(addr.pno));
    }
    if (!(found & type)) {
        std::memset(d + FRO_OWNER, 0, 8);
        if (found & FR_CUT) return ENG_ERR2(act, ERR_BLOB_TRUNC_TO_ZERO, addr.fno, static_cast<std::int32_t>(addr.pno));
        return ENG_ERR2(act, ERR_BLOB_INV_FR_TYP, type, found);
    }
    const int level = (found & FR_ROOT) ? FR_LVL_ROOT : (found & FR_INDEX) ? FR_LVL_INDEX : FR_LVL_DATA;
    const std::int32_t freeBytes = static_cast<std::int32_t>(leGet32(d + FRO_FREE));
    // Later arithmetic takes the used length as capacity minus this field, so it has to lie
    // between 0 and the capacity of the frame's own level.
    if (freeBytes < 0 || freeBytes > frCapacity(fb->size, level)) {
        std::memset(d + FRO_OWNER, 0, 8);
        return ENG_ERR(act, ERR_BLOB_INV_FR_HDR, addr.fno, static_cast<std::int32_t>(addr.pno), freeBytes);
    }
    return RTN_OK;
}

int bbNewHuge(db_act* act, BlobCb* cb) {
    cb->state = BCB_USED | BCB_WRITE;
    cb->tb = act->rb->oidTb;
    // The id stays null until a frame has been taken. If a step before that fails, bbPutHuge sees
    // the null id and does not try to drop a blob.
    cb->id = OID{};
    cb->unit = 0;
    cb->ix = cb->dx = -1;
    cb->length = cb->pos = cb->off = 0;
    std::uint8_t kind = 0;
    OID ts{};
    int rc = bbCheckTable(act, true, &kind, &ts);
    if (rc != RTN_OK) return rc;
    cb->ts = ts;
    kind = static_cast<std::uint8_t>(kind | BB_FLAG | BB_HUGE);
    rc = bbEnsureBuf(act, cb, BB_SLOT_ROOT);
    if (rc != RTN_OK) return rc;
    BbFrameBuf* root = cb->fr[BB_SLOT_ROOT];
    rc = takeFrame(act, cb, root, 0, 0);
    if (rc != RTN_OK) return rc;
    // The blob's id is the address of its first root, and its kind bits go into the address of
    // each frame linked later. It is set before frInit, so that a failure there still leaves
    // bbPutHuge an id to drop.
    cb->id = frAddr(root->io.unit, root->io.file->fno, kind);
    rc = frInit(act, root, cb->id, OID{}, OID{}, FR_LVL_ROOT);
    lePut32(root->data + FRO_SHARE, 1);
    return rc;
}

// Frames follow in byte order: 200 data frames under the root, then an index frame and its 200
// data frames, ten times over, then a new root. With ix = -1 and dx = 199 the data list is full,
// so index frame 0 comes next, ix becomes 0 and dx returns to -1. With ix = 9 and dx = 199 a new
// chain unit starts.
int bbNextFrame(db_act* act, BlobCb* cb) {
    const std::uint8_t kind = cb->id.ver;
    // The new frame is asked for near the one just filled.
    BbFrameBuf* cur = cb->fr[levelOf(cb)];
    const std::int16_t hintFno = cur != nullptr && cur->io.file != nullptr ? cur->io.file->fno : 0;
    const std::uint32_t hintPno = cur != nullptr ? cur->io.unit : 0;
    int rc;
    if (cb->dx + 1 < FR_NDATA || cb->ix + 1 < FR_NINDEX) {
        const bool data = cb->dx + 1 < FR_NDATA;
        const int slot = data ? BB_SLOT_DATA : BB_SLOT_INDEX;
        BbFrameBuf* parent = data && cb->ix >= 0 ? cb->fr[BB_SLOT_INDEX] : cb->fr[BB_SLOT_ROOT];
        const int entry = data ? FRO_DLIST + 8 * (cb->dx + 1) : FRO_ILIST + 8 * (cb->ix + 1);
        rc = bbEnsureBuf(act, cb, slot);
        if (rc != RTN_OK) return rc;
        BbFrameBuf* fb = cb->fr[slot];
        // The buffer may still hold the previous frame of this level, filled but not yet written.
        if (holdsOwn(cb, fb)) {
            rc = bbWriteFrame(act, fb);
            if (rc != RTN_OK) return rc;
        }
        std::memset(fb->data + FRO_OWNER, 0, 8);
        rc = takeFrame(act, cb, fb, hintFno, hintPno);
        if (rc != RTN_OK) return rc;
        rc = frInit(act, fb, cb->id, OID{}, OID{}, data ? FR_LVL_DATA : FR_LVL_INDEX);
        if (rc != RTN_OK) return rc;
        // The link changes only the parent's buffer; it reaches the file when the parent is
        // written.
        oidEncode(addrOf(fb, kind), parent->data + entry);
        if (data) {
            cb->dx = static_cast<std::int16_t>(cb->dx + 1);
        } else {
            cb->ix = static_cast<std::int16_t>(cb->ix + 1);
            cb->dx = -1;
        }
        cb->off = 0;
        return RTN_OK;
    }
    // A new chain unit: the index frame still held is written, its buffer
    // takes the new root, and the old root, linked forward, is written.
    if (cb->unit == 0x7FFF) return ENG_ERR1(act, ERR_BLOB_INV_POS, cb->unit);
    rc = bbEnsureBuf(act, cb, BB_SLOT_INDEX);
    if (rc != RTN_OK) return rc;
    BbFrameBuf* nb = cb->fr[BB_SLOT_INDEX];
    if (holdsOwn(cb, nb)) {
        rc = bbWriteFrame(act, nb);
        if (rc != RTN_OK) return rc;
    }
    std::memset(nb->data + FRO_OWNER, 0, 8);
    BbFrameBuf* old = cb->fr[BB_SLOT_ROOT];
    rc = takeFrame(act, cb, nb, hintFno, hintPno);
    if (rc != RTN_OK) return rc;
    rc = frInit(act, nb, cb->id, addrOf(old, kind), OID{}, FR_LVL_ROOT);
    if (rc != RTN_OK) return rc;
    oidEncode(addrOf(nb, kind), old->data + FRO_NEXT);
    rc = frPutInPlace(act, old);
    if (rc != RTN_OK) return rc;
    std::memset(old->data + FRO_OWNER, 0, 8);
    // The buffers trade places instead of being copied. The old root's buffer serves the index
    // slot from here on, already marked empty by the zeroed owner.
    cb->fr[BB_SLOT_ROOT] = nb;
    cb->fr[BB_SLOT_INDEX] = old;
    cb->unit = static_cast<std::int16_t>(cb->unit + 1);
    cb->ix = cb->dx = -1;
    cb->off = 0;
    return RTN_OK;
}

int bbWriteHuge(db_act* act, BlobCb* cb, std::int32_t n, const unsigned char* data) {
    std::int32_t done = 0;
    // Ends because writePiece either stores at least one byte or returns an error.
    while (done < n) {
        std::int32_t k = 0;
        int rc = writePiece(act, cb, n - done, data + done, &k);
        if (rc != RTN_OK) return rc;
        done += k;
    }
    return RTN_OK;
}

int bbFlushFrames(db_act* act, BlobCb* cb) {
    for (int s = BB_SLOT_INDEX; s <= BB_SLOT_DATA; ++s) {
        // The root is left to bbEndHuge, which still has to put the length into it.
        if (!holdsOwn(cb, cb->fr[s])) continue;
        int rc = bbWriteFrame(act, cb->fr[s]);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int bbEndHuge(db_act* act, BlobCb* cb) {
    BbFrameBuf* root = cb->fr[BB_SLOT_ROOT];
    bool reloaded = false;
    int rc;
    // The length belongs in the first root, but after a chain step the root slot holds a later
    // one. That one is written, then the first is read back and the cursor returns to unit 0.
    if (cb->unit != 0) {
        rc = bbWriteFrame(act, root);
        if (rc != RTN_OK) return rc;
        std::memset(root->data + FRO_OWNER, 0, 8);
        rc = bbGetFrame(act, cb, frAddr(cb->id.pno, cb->id.fno, cb->id.ver), FR_ROOT, BB_SLOT_ROOT);
        if (rc != RTN_OK) return rc;
        cb->unit = 0;
        cb->ix = cb->dx = -1;
        cb->off = 0;
        cb->pos = 0;
        reloaded = true;
    }
    const std::uint8_t mode = act->dbm->backupMode;
    if (reloaded && (mode & 0x02)) {
        rc = bbJnFrUpd4(act, root, FRO_LEN, static_cast<std::uint32_t>(cb->length));
        return rc != RTN_OK ? rc : frPutInPlace(act, root);
    }
    lePut32(root->data + FRO_LEN, static_cast<std::uint32_t>(cb->length));
    rc = bbWriteFrame(act, root);
    if (rc == RTN_OK && mode == 0x01) rc = bbJnFrNote(act, root);
    return rc;
}

int bbPutHuge(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
              std::int32_t* total, std::int32_t* ctlId) {
    if (flags & BB_PIECE_FIRST) *id = OID{};
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, ctlId, BCB_WRITE);
    // A later piece has to name the blob its control block is building.
    if (rc == RTN_OK && !(flags & BB_PIECE_FIRST) && !oidEqual(*id, cb->id)) {
        rc = ENG_ERR1(act, ERR_BLOB_NO_CB, *ctlId);
        cb = nullptr;  // another put's block: left as it is
    }
    if (rc == RTN_OK && (flags & BB_PIECE_FIRST)) rc = bbNewHuge(act, cb);
    if (rc == RTN_OK && n > 0) {
        // Compared by subtraction so that the check itself cannot overflow: with n = 10 the length
        // may be at most 2147483637.
        if (cb->length > 0x7FFFFFFF - n) {
            rc = ENG_ERR2(act, ERR_BLOB_INV_BUF_SIZE, cb->length, n);
        } else {
            cb->length += n;
            rc = bbWriteHuge(act, cb, n, data);
        }
    }
    if (rc == RTN_OK) {
        *id = cb->id;
        *total = cb->length;
    }
    if (rc == RTN_OK && (flags & BB_PIECE_LAST)) {
        // The group entry comes last, so that it names a blob whose frames and length have been
        // written.
        rc = bbFlushFrames(act, cb);
        if (rc == RTN_OK) rc = bbEndHuge(act, cb);
        if (rc == RTN_OK) rc = bbGroupAdd(act, *ctlId, cb->id);
    }
    // An error from 100 to 9999 takes the whole put back; warnings and codes from 10000 up skip
    // this. bbDrop starts from the first root, so that one is reloaded when the put has moved on
    // to a later chain unit.
    if (rc >= 100 && rc < 10000 && cb != nullptr) {
        int r = RTN_OK;
        if (!oidIsNull(cb->id)) {
            if (cb->unit != 0) {
                std::memset(cb->fr[BB_SLOT_ROOT]->data + FRO_OWNER, 0, 8);
                r = bbGetFrame(act, cb, frAddr(cb->id.pno, cb->id.fno, cb->id.ver), FR_ROOT, BB_SLOT_ROOT);
            }
            if (r == RTN_OK) r = bbDrop(act, cb, cb->tb);
        }
        // Blobs finished earlier under the same put id go as well.
        if (*ctlId > 0) r = bbWorst(r, bbGroupDiscard(act, *ctlId));
        bbResetCb(cb);
        *id = OID{};
        rc = bbWorst(rc, r < 100 ? RTN_OK : r);
    }
    bbNotePending(act);
    if (rc == ERR_JNL_FULL_SVP) rc = ENG_ERRL(act, ERR_JNL_FULL_ART);
    return rc;
}
