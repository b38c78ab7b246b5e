// Taking back a failed append in place. Frames are not journaled, so the
// statement's roll-back cannot restore them: the frames the append took are
// freed here, the frames it wrote into (the one at the old end, its index
// frame and root) are cut back to the old end and written, and the first
// root's total length is the old one again. The walk goes over the chain on
// disk, so what the append left only in the block's buffers is written first.
#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

int levelOf(const BlobCb* cb) { return cb->dx >= 0 ? FR_LVL_DATA : cb->ix >= 0 ? FR_LVL_INDEX : FR_LVL_ROOT; }

bool holdsOwn(const BlobCb* cb, const BbFrameBuf* fb) {
    return fb != nullptr && oidEqual(frOwnerOf(fb->data), cb->id);
}

void forget(BbFrameBuf* fb) {
    if (fb != nullptr) std::memset(fb->data + FRO_OWNER, 0, 8);
}

OID firstRoot(const BlobCb* cb) { return frAddr(cb->id.pno, cb->id.fno, cb->id.ver); }

}  // namespace

int bbApdHugUndo(db_act* act, BlobCb* cb) {
    if (!(cb->state & BCB_INPLACE) || !cb->apdWrote || oidIsNull(cb->id)) return RTN_OK;
    const OID tb = cb->tb;
    const std::int32_t oldLen = cb->apdFrom;
    int rc = RTN_OK;
    // Every frame the append took is linked from a frame on disk once the
    // buffers are written.
    for (BbFrameBuf* fb : cb->fr) {
        if (!holdsOwn(cb, fb)) continue;
        rc = bbWriteFrame(act, fb);
        if (rc != RTN_OK) return rc;
    }
    for (BbFrameBuf* fb : cb->fr) forget(fb);
    cb->unit = 0;
    cb->ix = cb->dx = -1;
    cb->off = cb->pos = 0;
    rc = bbGetFrame(act, cb, firstRoot(cb), FR_ROOT, BB_SLOT_ROOT);
    if (rc != RTN_OK) return rc;
    cb->length = oldLen;
    rc = bbSeek(act, cb, oldLen, BB_SEEK_SET);
    if (rc != RTN_OK) return rc;
    const int startUnit = cb->unit;

    // The frame at the old end: its bytes after the end go, and its free
    // count is what it was.
    const int level = levelOf(cb);
    BbFrameBuf* end = cb->fr[level];
    const std::int32_t cap = frCapacity(end->size, level);
    if (cb->off < 0 || cb->off > cap) return ENG_ERR2(act, ERR_BLOB_INV_FR_HDR, cb->off, cap);
    std::memset(end->data + frDataStart(level) + cb->off, 0, static_cast<std::size_t>(cap - cb->off));
    lePut32(end->data + FRO_FREE, static_cast<std::uint32_t>(cap - cb->off));

    // The data frames after the end's one, in the list that names it.
    BbFrameBuf* root = cb->fr[BB_SLOT_ROOT];
    BbFrameBuf* parent = cb->ix >= 0 ? cb->fr[BB_SLOT_INDEX] : root;
    bool ended = false;
    rc = bbFreeList(act, cb, parent->data + FRO_DLIST, cb->dx + 1, FR_NDATA, tb, &ended);
    if (rc == RTN_OK && level == FR_LVL_DATA) rc = bbWriteFrame(act, end);
    if (rc == RTN_OK && cb->ix >= 0) rc = bbWriteFrame(act, cb->fr[BB_SLOT_INDEX]);
    if (rc != RTN_OK) return rc;

    // The index frames after the end's one, each with its data frames.
    for (int i = cb->ix + 1; !ended && i < FR_NINDEX; ++i) {
        unsigned char* entry = root->data + FRO_ILIST + 8 * i;
        const OID a = oidDecode(entry);
        if (oidIsNull(a)) {
            ended = true;
            break;
        }
        rc = bbGetFrame(act, cb, a, FR_INDEX, BB_SLOT_INDEX);
        if (rc == RTN_OK) rc = bbFreeList(act, cb, cb->fr[BB_SLOT_INDEX]->data + FRO_DLIST, 0, FR_NDATA, tb, &ended);
        if (rc == RTN_OK) rc = bbFreeFrame(act, a, tb);
        forget(cb->fr[BB_SLOT_INDEX]);
        if (rc != RTN_OK) return rc;
        std::memset(entry, 0, 8);
    }

    // The chain ends with the end's root: later units go whole.
    const OID next = oidDecode(root->data + FRO_NEXT);
    std::memset(root->data + FRO_NEXT, 0, 8);
    if (startUnit == 0) lePut32(root->data + FRO_LEN, static_cast<std::uint32_t>(oldLen));
    rc = bbWriteFrame(act, root);
    if (rc != RTN_OK) return rc;
    if (!oidIsNull(next)) {
        forget(root);
        rc = bbGetFrame(act, cb, next, FR_ROOT, BB_SLOT_ROOT);
        if (rc == RTN_OK) rc = bbDrop(act, cb, tb);
        if (rc != RTN_OK) return rc;
    }

    // A finish that got as far as the first root left the new length there.
    if (startUnit != 0 || !oidIsNull(next)) {
        forget(cb->fr[BB_SLOT_ROOT]);
        rc = bbGetFrame(act, cb, firstRoot(cb), FR_ROOT, BB_SLOT_ROOT);
        if (rc != RTN_OK) return rc;
        root = cb->fr[BB_SLOT_ROOT];
        if (static_cast<std::int32_t>(leGet32(root->data + FRO_LEN)) != oldLen) {
            lePut32(root->data + FRO_LEN, static_cast<std::uint32_t>(oldLen));
            rc = bbWriteFrame(act, root);
        }
    }
    return rc;
}
