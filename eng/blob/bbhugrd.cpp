/*
 * Reads blob values laid out over a chain of units, each a root frame with data frames and index
 * frames below it. BlobCb carries the state between calls: the open id, the value position pos,
 * and the matching unit, ix, dx and off. bbOpenHuge loads the root and starts at 0, bbSeek or
 * bbStepFrame brings the right frame into its slot, and readPiece copies out of it. When loading a
 * frame fails midway through a read, the id is cleared, so that the next open starts over.
 */
#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

// dx is tested first because a data frame below an index frame has both dx and ix set.
int levelOf(const BlobCb* cb) { return cb->dx >= 0 ? FR_LVL_DATA : cb->ix >= 0 ? FR_LVL_INDEX : FR_LVL_ROOT; }

// A value position in frame terms: ix is -1 when no index frame is involved, dx is -1 when the
// byte lies in the root's or index frame's own data, and off counts from the start of that data.
struct Place {
    std::int32_t unit;
    std::int16_t ix;
    std::int16_t dx;
    std::int32_t off;
};

// The frame and offset of byte p, by the value layout over chain units.
Place placeOf(std::int64_t p, std::int64_t F) {
    const std::int64_t R = F - 1768, I = F - 1848, D = F - 76;
    const std::int64_t U = 2211 * F - 187448, direct = 201 * F - 16968, perIndex = 201 * F - 17048;
    Place pl{static_cast<std::int32_t>(p / U), -1, -1, 0};
    std::int64_t r = p % U;
    if (r < direct) {
        if (r < R) {
            pl.off = static_cast<std::int32_t>(r);
        } else {
            // With F = 8192, R is 6424 and D is 8116, so byte 14550 gives 8126 / 8116 = 1 and off
            // 10: the root's second data frame.
            pl.dx = static_cast<std::int16_t>((r - R) / D);
            pl.off = static_cast<std::int32_t>((r - R) % D);
        }
        return pl;
    }
    r -= direct;
    pl.ix = static_cast<std::int16_t>(r / perIndex);
    r %= perIndex;
    if (r < I) {
        pl.off = static_cast<std::int32_t>(r);
    } else {
        pl.dx = static_cast<std::int16_t>((r - I) / D);
        pl.off = static_cast<std::int32_t>((r - I) % D);
    }
    return pl;
}

OID childOf(const BbFrameBuf* fb, int off) { return oidDecode(fb->data + off); }

// Copies from the current frame only.
std::int32_t readPiece(BlobCb* cb, unsigned char* buf, std::int32_t n) {
    const int level = levelOf(cb);
    BbFrameBuf* fb = cb->fr[level];
    // FRO_FREE counts unused bytes, so the fill is capacity less that. A result of 0 makes
    // bbGetHuge step to the next frame; a null buf moves the position without copying.
    const std::int32_t used = frCapacity(fb->size, level) - static_cast<std::int32_t>(leGet32(fb->data + FRO_FREE));
    std::int32_t avail = used - cb->off;
    if (avail <= 0 || n <= 0) return 0;
    const std::int32_t k = n < avail ? n : avail;
    if (buf != nullptr) std::memcpy(buf, fb->data + frDataStart(level) + cb->off, static_cast<std::size_t>(k));
    cb->off += k;
    cb->pos += k;
    return k;
}

}  // namespace

int bbOpenHuge(db_act* act, const BlobId& id, BlobCb* cb, int mode) {
    // A block already open on this id keeps its position, which lets BB_SEEK_CUR continue an
    // earlier read. The null test keeps a cleared block from matching a null id.
    if (oidEqual(cb->id, id) && !oidIsNull(id)) return RTN_OK;
    int rc = bbCloseFile(act, cb);
    if (rc != RTN_OK) return rc;
    cb->state = static_cast<std::uint8_t>((cb->state & ~(BCB_FREE | BCB_WRITE | BCB_INPLACE)) | BCB_USED | BCB_READ);
    cb->id = id;
    cb->tb = act->rb->oidTb;
    cb->pos = cb->off = cb->length = 0;
    cb->unit = 0;
    cb->ix = cb->dx = -1;
    if (mode > 2) {
        rc = bbCheckTable(act, false, nullptr, &cb->ts);
        if (rc == RTN_OK) {
            if (id.ver & BB_NOJNL) act->mode |= ACT_NOJNL_TABLE;
            else act->mode &= static_cast<std::uint8_t>(~ACT_NOJNL_TABLE);
        }
    }
    if (rc == RTN_OK) rc = bbEnsureBuf(act, cb, BB_SLOT_ROOT);
    if (rc == RTN_OK) {
        // The root is read afresh: another block may have changed its share count.
        std::memset(cb->fr[BB_SLOT_ROOT]->data + FRO_OWNER, 0, 8);
        // A stale id (its put aborted, or the blob dropped) still finds its
        // old root on disk; the page-extent entry says whether it is live.
        const OID at = frAddr(id.pno, id.fno, id.ver);
        rc = bbGetFrame(act, cb, at, FR_ROOT, BB_SLOT_ROOT);
        if (rc == RTN_OK) rc = bbFrameLive(act, at, cb->tb);
        if (rc != RTN_OK) std::memset(cb->fr[BB_SLOT_ROOT]->data + FRO_OWNER, 0, 8);
    }
    if (rc == RTN_OK) {
        const unsigned char* r = cb->fr[BB_SLOT_ROOT]->data;
        const auto share = static_cast<std::int32_t>(leGet32(r + FRO_SHARE));
        const auto len = static_cast<std::int32_t>(leGet32(r + FRO_LEN));
        // An empty value is a value; a share count of 0 means dropped.
        if (share <= 0 || len < 0)
            rc = ENG_ERR2(act, bbTolerant(act) ? ERR_BLOB_HAD_DROP : ERR_BLOB_INV_BLOB, share, len);
        else
            cb->length = len;
    }
    if (rc != RTN_OK) cb->id = OID{};
    return rc;
}

// Follows the value's order: the parent's remaining data frames, then the next index frame, then
// the next unit's root. ix, dx and unit change only once the frame is loaded. pos stays, since one
// frame's end and the next one's start are the same value position.
int bbStepFrame(db_act* act, BlobCb* cb) {
    int rc;
    if (cb->dx + 1 < FR_NDATA) {
        const BbFrameBuf* parent = cb->ix >= 0 ? cb->fr[BB_SLOT_INDEX] : cb->fr[BB_SLOT_ROOT];
        rc = bbGetFrame(act, cb, childOf(parent, FRO_DLIST + 8 * (cb->dx + 1)), FR_DATA, BB_SLOT_DATA);
        if (rc != RTN_OK) return rc;
        cb->dx = static_cast<std::int16_t>(cb->dx + 1);
    } else if (cb->ix + 1 < FR_NINDEX) {
        rc = bbGetFrame(act, cb, childOf(cb->fr[BB_SLOT_ROOT], FRO_ILIST + 8 * (cb->ix + 1)), FR_INDEX, BB_SLOT_INDEX);
        if (rc != RTN_OK) return rc;
        cb->ix = static_cast<std::int16_t>(cb->ix + 1);
        cb->dx = -1;
    } else {
        if (cb->unit == 0x7FFF) return ENG_ERR1(act, ERR_BLOB_INV_BLOB, cb->unit);
        rc = bbGetFrame(act, cb, childOf(cb->fr[BB_SLOT_ROOT], FRO_NEXT), FR_ROOT, BB_SLOT_ROOT);
        if (rc != RTN_OK) return rc;
        cb->unit = static_cast<std::int16_t>(cb->unit + 1);
        cb->ix = cb->dx = -1;
    }
    cb->off = 0;
    return RTN_OK;
}

int bbSeek(db_act* act, BlobCb* cb, std::int32_t offset, int mode) {
    std::int64_t target;
    switch (mode) {
    case BB_SEEK_SET: target = offset; break;
    // 64-bit sums cannot overflow before the range check. BB_SEEK_END counts backwards: length 100
    // and offset 10 give 90.
    case BB_SEEK_CUR: target = static_cast<std::int64_t>(cb->pos) + offset; break;
    case BB_SEEK_END: target = static_cast<std::int64_t>(cb->length) - offset; break;
    default: return ENG_ERR1(act, ERR_BLOB_INV_OPT, mode);
    }
    if (target < 0 || target > cb->length) return ENG_ERR1(act, ERR_BLOB_INV_POS, static_cast<std::int32_t>(target));
    if (target == cb->pos) return RTN_OK;
    const std::int64_t F = cb->fr[BB_SLOT_ROOT] != nullptr ? cb->fr[BB_SLOT_ROOT]->size : frSize(act);
    // The end of the value stands at the end of its last frame: the frame
    // after it does not exist yet.
    Place pl = target > 0 && target == cb->length ? placeOf(target - 1, F) : placeOf(target, F);
    // With F = 8192 and length 6424, byte 6423 is the root's last, and adding 1 gives off 6424;
    // placing 6424 itself would ask for data frame 0.
    if (target > 0 && target == cb->length) pl.off += 1;
    int rc;
    const bool unitMoved = pl.unit != cb->unit;
    if (unitMoved) {
        const int linkOff = pl.unit > cb->unit ? FRO_NEXT : FRO_PREV;
        // Roots link only to their neighbours, so units are walked one by one, overwriting the
        // root slot. A failure midway leaves a root that may not fit cb->unit, hence the cleared
        // id.
        for (std::int32_t steps = pl.unit > cb->unit ? pl.unit - cb->unit : cb->unit - pl.unit; steps > 0; --steps) {
            rc = bbGetFrame(act, cb, childOf(cb->fr[BB_SLOT_ROOT], linkOff), FR_ROOT, BB_SLOT_ROOT);
            if (rc != RTN_OK) {
                cb->id = OID{};
                return rc;
            }
        }
        cb->unit = static_cast<std::int16_t>(pl.unit);
        cb->ix = cb->dx = -1;
    }
    if (pl.ix >= 0 && (unitMoved || pl.ix != cb->ix)) {
        rc = bbGetFrame(act, cb, childOf(cb->fr[BB_SLOT_ROOT], FRO_ILIST + 8 * pl.ix), FR_INDEX, BB_SLOT_INDEX);
        if (rc != RTN_OK) {
            cb->id = OID{};
            return rc;
        }
        cb->dx = -1;
    }
    // cb->ix still has its old value here: the same dx under another parent is a different frame,
    // so a changed ix must reload it.
    if (pl.dx >= 0 && (unitMoved || pl.ix != cb->ix || pl.dx != cb->dx)) {
        const BbFrameBuf* parent = pl.ix >= 0 ? cb->fr[BB_SLOT_INDEX] : cb->fr[BB_SLOT_ROOT];
        rc = bbGetFrame(act, cb, childOf(parent, FRO_DLIST + 8 * pl.dx), FR_DATA, BB_SLOT_DATA);
        if (rc != RTN_OK) {
            cb->id = OID{};
            return rc;
        }
    }
    cb->ix = pl.ix;
    cb->dx = pl.dx;
    cb->off = pl.off;
    cb->pos = static_cast<std::int32_t>(target);
    const int level = levelOf(cb);
    BbFrameBuf* fb = cb->fr[level];
    const std::int32_t used = frCapacity(fb->size, level) - static_cast<std::int32_t>(leGet32(fb->data + FRO_FREE));
    if (cb->off > used) {
        cb->id = OID{};
        return ENG_ERR2(act, ERR_BLOB_INV_BLOB, cb->off, used);
    }
    return RTN_OK;
}

// *remaining counts from the sought position and includes the bytes returned: length 100, position
// 40 and maxN 25 give *n = 25 and *remaining = 60. After an error both are 0, even if part of buf
// was filled.
int bbGetHuge(db_act* act, const BlobId& id, int seekMode, std::int32_t offset, std::int32_t maxN,
              unsigned char* buf, std::int32_t* n, std::int32_t* ctlId, std::int32_t* remaining) {
    *n = 0;
    *remaining = 0;
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, ctlId, BCB_READ);
    if (rc != RTN_OK) return rc;
    const int mode = bbTolerant(act) || (id.ver & BB_NOJNL) ? 0 : 1;
    rc = bbOpenHuge(act, id, cb, mode);
    if (rc != RTN_OK) return rc;
    rc = bbSeek(act, cb, offset, seekMode);
    if (rc != RTN_OK) return rc;
    const std::int32_t avail = cb->length - cb->pos;
    const std::int32_t want = maxN < avail ? maxN : avail;
    std::int32_t got = 0;
    while (got < want) {
        std::int32_t k = readPiece(cb, buf != nullptr ? buf + got : nullptr, want - got);
        if (k == 0) {
            rc = bbStepFrame(act, cb);
            if (rc == RTN_OK) {
                k = readPiece(cb, buf != nullptr ? buf + got : nullptr, want - got);
                // A frame in the middle of a value is never empty.
                if (k == 0) rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, cb->pos, cb->length);
            }
            if (rc != RTN_OK) {
                cb->id = OID{};
                return rc;
            }
        }
        got += k;
    }
    *n = got;
    *remaining = avail;
    // A read that reaches the end gives up the id, so the next open of this blob starts again at
    // position 0.
    if (cb->pos >= cb->length) cb->id = OID{};
    return RTN_OK;
}

// Positions a block without reading, so that a bbGetHuge that gets the same block can go on from
// there with BB_SEEK_CUR.
int bbSeekOpen(db_act* act, const BlobId& id, std::int32_t offset, int mode, std::int32_t* ctlId) {
    BlobCb* cb = nullptr;
    int rc = bbGetCb(act, &cb, ctlId, BCB_READ);
    if (rc == RTN_OK) rc = bbOpenHuge(act, id, cb, 1);
    if (rc == RTN_OK) rc = bbSeek(act, cb, offset, mode);
    return rc;
}
