/*
 * Keeps the share count of a huge blob and gives its frames back when the last reference goes. The
 * count sits in the root frame, so adding or dropping a reference loads that frame into a
 * temporary block, checks that it is still allocated and stores the new count. A count that
 * reaches zero starts a walk along the chain of root frames, which frees the data and index frames
 * each of them lists. Freeing changes a frame's allocation entry, not its content.
 */
#include <cstring>

#include "eng/blob/bbfr.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {

// Bounds the number of root frames one drop follows; a chain longer than 32768 ends in
// ERR_BLOB_INV_BLOB.
constexpr int kMaxUnits = 0x8000;

int freeList(db_act* act, BlobCb* cb, unsigned char* list, int n, const OID& tb, bool* ended) {
    return bbFreeList(act, cb, list, 0, n, tb, ended);
}

// A temporary block standing on a blob, for dropping and adding references.
struct TempCb {
    BlobCb cb{};
    db_act* act;
    explicit TempCb(db_act* a, const BlobId& id) : act(a) {
        cb.mark = BLOBCB_MARK;
        cb.id = id;
        cb.tb = a->rb->oidTb;
        cb.fd = PL_NO_FILE;
        cb.ix = cb.dx = -1;
        cb.state = BCB_USED;
    }
    // bbGetFrame leaves its buffers in the slots, so they are released here whichever return the
    // caller takes.
    ~TempCb() {
        for (BbFrameBuf* f : cb.fr) bbFreeFrameBuf(act, f);
    }
    TempCb(const TempCb&) = delete;
    TempCb& operator=(const TempCb&) = delete;
};

}  // namespace

// Frees the frames addressed by entries from up to n - 1, 8 bytes each; a negative from counts as
// 0. A null address sets ended, which tells the caller that the blob stops there, while a full
// list leaves it false. An error returns with the earlier entries already freed.
int bbFreeList(db_act* act, BlobCb* cb, unsigned char* list, int from, int n, const OID& tb, bool* ended) {
    *ended = false;
    for (int i = from < 0 ? 0 : from; i < n; ++i) {
        OID a = oidDecode(list + 8 * i);
        if (oidIsNull(a)) {
            *ended = true;
            return RTN_OK;
        }
        // A frame of this blob has the blob's own version and slot 0; freeing anything else could
        // hit another value.
        if (a.ver != cb->id.ver || a.slo != 0) return ENG_ERR2(act, ERR_BLOB_INV_BLOB, a.fno, static_cast<std::int32_t>(a.pno));
        int rc = bbFreeFrame(act, a, tb);
        if (rc != RTN_OK) return rc;
        std::memset(list + 8 * i, 0, 8);
    }
    return RTN_OK;
}

int bbFrameLive(db_act* act, const OID& addr, const OID& tb) {
    const int gone = bbTolerant(act) ? ERR_BLOB_HAD_DROP : ERR_BLOB_INV_BLOB;
    fc* f = filFind(act, addr.fno);
    // The first unit of each group is never accepted as a blob frame, nor is a unit at or past the
    // file's end.
    if (f == nullptr || f->kind != FK_BLOB || addr.pno % BLOB_GROUP_UNITS == 0 || addr.pno >= f->nUnits)
        return ENG_ERR2(act, gone, addr.fno, static_cast<std::int32_t>(addr.pno));
    unsigned char* e = nullptr;
    int rc = peGetEntry(act, addr.fno, addr.pno, &e, PG_READ);
    if (rc != RTN_OK) return rc;
    const PeEntry v = peDecode(e);
    rc = pageUnpin(act, e);
    // The frame's bytes outlive its allocation: only the entry tells
    // whether they still belong to anyone.
    if ((v.state & PE_TOPBITS) != PE_ALLOC || (!oidIsNull(tb) && !oidEqual(v.owner, tb)))
        return ENG_ERR2(act, gone, addr.fno, static_cast<std::int32_t>(addr.pno));
    return rc;
}

int bbFreeFrame(db_act* act, const OID& addr, const OID& tb) {
    fc* f = filFind(act, addr.fno);
    if (f == nullptr || f->kind != FK_BLOB || addr.pno % BLOB_GROUP_UNITS == 0)
        return ENG_ERR2(act, ERR_BLOB_INV_PE, addr.fno, static_cast<std::int32_t>(addr.pno));
    unsigned char* e = nullptr;
    int rc = peGetEntry(act, addr.fno, addr.pno, &e, PG_READ);
    if (rc != RTN_OK) return rc;
    const PeEntry v = peDecode(e);
    if ((v.state & PE_TOPBITS) != PE_ALLOC || !oidEqual(v.owner, tb)) {
        pageUnpin(act, e);
        return ENG_ERR2(act, ERR_BLOB_INV_PE, addr.fno, static_cast<std::int32_t>(addr.pno));
    }
    // The freed entry keeps its owner and takes the id of the transaction that freed it.
    rc = peSetEntry(act, e, PE_FREED, v.owner, pgHooks()->tranId(act));
    return bbWorst(rc, pageUnpin(act, e));
}

int bbDrop(db_act* act, BlobCb* cb, const OID& tb) {
    for (int units = 0; units < kMaxUnits; ++units) {
        BbFrameBuf* root = cb->fr[BB_SLOT_ROOT];
        const OID next = oidDecode(root->data + FRO_NEXT);
        const OID self = frAddr(root->io.unit, root->io.file != nullptr ? root->io.file->fno : 0, cb->id.ver);
        bool ended = false;
        int rc = freeList(act, cb, root->data + FRO_DLIST, FR_NDATA, tb, &ended);
        // The root can be freed before its index list is read, because the list comes from the
        // buffer in the block's slot, which stays until the next root is loaded there.
        if (rc == RTN_OK) rc = bbFreeFrame(act, self, tb);
        if (rc != RTN_OK || ended) return rc;
        for (int i = 0; i < FR_NINDEX && !ended; ++i) {
            const OID a = oidDecode(root->data + FRO_ILIST + 8 * i);
            if (oidIsNull(a)) {
                ended = true;
                break;
            }
            rc = bbGetFrame(act, cb, a, FR_INDEX, BB_SLOT_INDEX);
            if (rc == RTN_OK) rc = freeList(act, cb, cb->fr[BB_SLOT_INDEX]->data + FRO_DLIST, FR_NDATA, tb, &ended);
            if (rc == RTN_OK) rc = bbFreeFrame(act, a, tb);
            if (rc != RTN_OK) return rc;
        }
        if (ended || oidIsNull(next)) return RTN_OK;
        int r = bbGetFrame(act, cb, next, FR_ROOT, BB_SLOT_ROOT);
        if (r != RTN_OK) return r;
    }
    return ENG_ERR1(act, ERR_BLOB_INV_BLOB, kMaxUnits);
}

int bbDelHug(db_act* act, const BlobId& id) {
    int rc = bbCheckTable(act, false, nullptr, nullptr);
    if (rc != RTN_OK) return rc;
    TempCb t(act, id);
    const OID at = frAddr(id.pno, id.fno, id.ver);
    rc = bbGetFrame(act, &t.cb, at, FR_ROOT, BB_SLOT_ROOT);
    if (rc == RTN_OK) rc = bbFrameLive(act, at, t.cb.tb);
    if (rc != RTN_OK) return rc;
    BbFrameBuf* root = t.cb.fr[BB_SLOT_ROOT];
    const auto share = static_cast<std::int32_t>(leGet32(root->data + FRO_SHARE));
    if (share <= 0) return ENG_ERR2(act, ERR_BLOB_INV_BLOB, share, id.fno);
    rc = bbJnFrSet4(act, root, FRO_SHARE, static_cast<std::uint32_t>(share - 1));
    // With a count of 2 the store leaves 1 and the frames stay; with 1 it leaves 0 and the whole
    // chain is freed.
    if (rc == RTN_OK && share == 1) rc = bbDrop(act, &t.cb, t.cb.tb);
    return rc;
}

int bbAddRefHuge(db_act* act, const BlobId& id) {
    TempCb t(act, id);
    const OID at = frAddr(id.pno, id.fno, id.ver);
    int rc = bbGetFrame(act, &t.cb, at, FR_ROOT, BB_SLOT_ROOT);
    if (rc == RTN_OK) rc = bbFrameLive(act, at, t.cb.tb);
    if (rc != RTN_OK) return rc;
    BbFrameBuf* root = t.cb.fr[BB_SLOT_ROOT];
    const auto share = static_cast<std::int32_t>(leGet32(root->data + FRO_SHARE));
    // At 0x7FFFFFFF one more reference would turn the count negative, which both functions refuse
    // as invalid.
    if (share <= 0 || share == 0x7FFFFFFF) return ENG_ERR2(act, ERR_BLOB_INV_BLOB, share, id.fno);
    return bbJnFrSet4(act, root, FRO_SHARE, static_cast<std::uint32_t>(share + 1));
}
