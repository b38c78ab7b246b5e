// Checks of blob frames: one frame's header fields and links, and a whole
// huge blob from its first header frame through its index and data frames
// and along its chain of header frames.
#include "eng/blob/bb.h"
#include "eng/blob/bbfr.h"
#include "eng/buf/buf.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {


// Frame buffers of one check, freed on every path.
struct Bufs {
    // The destructor needs it to hand the buffers back, so it is set when the struct is built.
    db_act* act;
    // A null slot is a free one: get fills the first it meets, and the destructor passes over
    // those still null.
    BbFrameBuf* b[3] = {nullptr, nullptr, nullptr};
    ~Bufs() {
        for (BbFrameBuf* p : b)
            if (p != nullptr) bbFreeFrameBuf(act, p);
    }
    // Each call allocates into the next free slot, so the first call fills b[0], the second b[1]
    // and the third b[2]. With all three taken it allocates nothing and still answers RTN_OK, so a
    // check must not count on a fourth buffer.
    int get() {
        for (BbFrameBuf*& p : b) {
            if (p != nullptr) continue;
            return bbAllocFrameBuf(act, &p);
        }
        return RTN_OK;
    }
};

// The state of one check. worst only ever rises, and find and readErr answer whether the walk may
// go on. Callers therefore write "if (bad && !c.find(...)) return c.worst", which adds the
// finding, carries on after an ordinary one and gives up when the answer is 100 or above.
struct FrCk {
    db_act* act;
    CheckErrorRecord tmpl;
    int worst = RTN_OK;
    bool find(int code, std::int16_t fno, std::uint32_t pno, int line) {
        int rc = ckFind(act, tmpl, code, OID{pno, fno, 0, 0}, CK_PLACE_PAGE, line);
        worst = ckWorst(worst, rc);
        return ckGoOn(rc);
    }
    // A read failure: a page or frame error becomes its finding.
    bool readErr(int rc, std::int16_t fno, std::uint32_t pno) {
        // A copy takes the place, so the shared template stays as the caller gave it.
        CheckErrorRecord r = tmpl;
        r.place = OID{pno, fno, 0, 0};
        r.placeKind = CK_PLACE_PAGE;
        rc = ccMapErr(act, rc, r);
        worst = ckWorst(worst, rc);
        return ckGoOn(rc);
    }
};

// The page-extent entry of a frame.
int entryOf(db_act* act, std::int16_t fno, std::uint32_t pno, PeEntry* out) {
    // The entry lies inside a pinned page. It must be decoded into *out before the unpin, as the
    // pointer may not be used afterwards.
    unsigned char* e = nullptr;
    int rc = peGetEntry(act, fno, pno, &e, PG_READ);
    if (rc != RTN_OK) return rc;
    *out = peDecode(e);
    return pageUnpin(act, e);
}

// Both bits count: an entry with PE_ALLOC and PE_FREED set together is not allocated.
bool allocated(const PeEntry& e) { return (e.state & PE_ALLOC) != 0 && (e.state & PE_FREED) == 0; }

// A frame the blob names: readable, the blob's, allocated in its extent
// (to the table, when the table is known). false when the check must end.
bool child(FrCk& c, BbFrameBuf* fb, const OID& addr, const OID& blob, const OID& table, bool* read) {
    *read = false;
    int rc = frGet(c.act, addr.fno, addr.pno, fb, 2);
    // When the failure became a finding, this answers true with *read still false: the walk may go
    // on, but the buffer's contents must not be used.
    if (rc != RTN_OK) return c.readErr(rc, addr.fno, addr.pno);
    *read = true;
    // A wrong owner is a finding but does not end the check of this frame; its extent entry is
    // still looked at.
    if (!ckSameRow(frOwnerOf(fb->data), blob) && !c.find(ERR_DBCC_BB_INV_OID, addr.fno, addr.pno, __LINE__))
        return false;
    PeEntry e{};
    rc = entryOf(c.act, addr.fno, addr.pno, &e);
    if (rc != RTN_OK) return c.readErr(rc, addr.fno, addr.pno);
    if (!allocated(e)) return c.find(ERR_DBCC_BB_PE_NOT_ALC, addr.fno, addr.pno, __LINE__);
    if (!oidIsNull(table) && !ckSameRow(e.owner, table)) return c.find(ERR_DBCC_BB_RID, addr.fno, addr.pno, __LINE__);
    return true;
}

// The data frames listed at off (n addresses, up to the first null).
bool dataList(FrCk& c, BbFrameBuf* list, int off, int n, BbFrameBuf* fb, const OID& blob, const OID& table) {
    // Addresses are 8 bytes apart, so the one for i = 2 is at off + 16.
    for (int i = 0; i < n; ++i) {
        const OID a = oidDecode(list->data + off + 8 * i);
        if (oidIsNull(a)) break;
        bool read = false;
        // A data frame's own contents are not followed here, so an unread one needs no special
        // care and the next address is tried.
        if (!child(c, fb, a, blob, table, &read)) return false;
    }
    return true;
}

}  // namespace

// Walks the header chain with three buffers: the current header, one shared by index frames and
// the next header, and one for data frames. Keeping them apart lets the lists in a header or index
// frame stay readable while the frames they name are read.
int ccChkHugeBlob(db_act* act, const OID& blob, const OID& table, const CheckErrorRecord& tmpl) {
    FrCk c{act, tmpl};
    Bufs bufs{act};
    int rc = bufs.get();
    if (rc == RTN_OK) rc = bufs.get();
    if (rc == RTN_OK) rc = bufs.get();
    if (rc != RTN_OK) return rc;
    BbFrameBuf* hdr = bufs.b[0];
    BbFrameBuf* ix = bufs.b[1];
    BbFrameBuf* fb = bufs.b[2];

    OID at{blob.pno, blob.fno, 0, 0};
    bool read = false;
    if (!child(c, hdr, at, blob, table, &read)) return c.worst;
    // Without the first header there are no lists or links to follow, so the check stops even
    // though the read failure itself was only a finding.
    if (!read) return ckWorst(c.worst, ERR_STOP_CHK);
    if ((leGet16(hdr->data + FRO_TYPE) & FR_ROOT) == 0)
        return ckStop(act, tmpl, ERR_DBCC_BB_TYPE, at, CK_PLACE_PAGE, __LINE__);
    if (leGet32(hdr->data + FRO_SHARE) == 0 && !c.find(ERR_DBCC_BB_NSH, at.fno, at.pno, __LINE__)) return c.worst;

    fc* f = filFind(act, blob.fno);
    // A chain without a loop cannot have more headers than the file has units. With 100 units n
    // may reach 100, and n = 101 stops the walk. If the file is not found the bound is 0, and a
    // second header already stops it.
    const std::uint32_t bound = f != nullptr ? f->nUnits : 0;
    for (std::uint32_t n = 0;; ++n) {
        if (n > bound) return ckStop(act, tmpl, ERR_DBCC_BB_NEXT_OID, at, CK_PLACE_PAGE, __LINE__);
        if (!dataList(c, hdr, FRO_DLIST, FR_NDATA, fb, blob, table)) return c.worst;
        for (int i = 0; i < FR_NINDEX; ++i) {
            const OID a = oidDecode(hdr->data + FRO_ILIST + 8 * i);
            if (oidIsNull(a)) break;
            bool ok = false;
            if (!child(c, ix, a, blob, table, &ok)) return c.worst;
            // An index frame keeps its data addresses at the same offset and in the same number as
            // a header. One that could not be read is passed over.
            if (ok && !dataList(c, ix, FRO_DLIST, FR_NDATA, fb, blob, table)) return c.worst;
        }
        const OID next = oidDecode(hdr->data + FRO_NEXT);
        if (oidIsNull(next)) break;
        // The index frames of this header are finished, so their buffer can take the next header
        // while hdr stays intact.
        if (!child(c, ix, next, blob, table, &read)) return c.worst;
        if (!read) return ckWorst(c.worst, ERR_STOP_CHK);
        // The back link must name the header just left. If it does not, the chain can no longer be
        // trusted and the walk stops here.
        if (!ckSameRow(oidDecode(ix->data + FRO_PREV), at))
            return ckWorst(c.worst, ckStop(act, tmpl, ERR_DBCC_BB_PREV_OID, next, CK_PLACE_PAGE, __LINE__));
        // The next header becomes the current one without a copy. The array entries are swapped,
        // not just hdr and ix, so the array still holds each buffer once for the destructor.
        std::swap(bufs.b[0], bufs.b[1]);
        hdr = bufs.b[0];
        ix = bufs.b[1];
        at = OID{next.pno, next.fno, 0, 0};
    }
    return c.worst;
}

int ccChkFrame(db_act* act, std::int16_t fno, std::uint32_t pno, const OID& blob, const OID& table,
               const CheckErrorRecord& tmpl) {
    FrCk c{act, tmpl};
    Bufs bufs{act};
    int rc = bufs.get();
    if (rc == RTN_OK) rc = bufs.get();
    if (rc != RTN_OK) return rc;
    BbFrameBuf* fb = bufs.b[0];
    rc = frGet(act, fno, pno, fb, 2);
    if (rc != RTN_OK) {
        c.readErr(rc, fno, pno);
        return c.worst;
    }
    const unsigned char* d = fb->data;
    const OID owner = frOwnerOf(d);
    if (!oidIsNull(blob) && !oidIsNull(owner) && !ckSameRow(owner, blob) &&
        !c.find(ERR_DBCC_BB_INV_OID, fno, pno, __LINE__))
        return c.worst;
    const std::uint16_t type = leGet16(d + FRO_TYPE);
    // Type 0 passes. Any other type needs at least one bit of 0x7000: 0x1000 passes, 0x0001 is a
    // finding.
    if (type != 0 && (type & 0x7000) == 0 && !c.find(ERR_DBCC_BB_FR_TYPE, fno, pno, __LINE__)) return c.worst;
    // Read as signed, so a count with its top bit set shows up as negative and fails the range
    // test below. With a size of 1000, 924 passes and 925 is a finding.
    const std::int32_t free = static_cast<std::int32_t>(leGet32(d + FRO_FREE));
    if ((free < 0 || free > fb->size - 76) && !c.find(ERR_DBCC_BB_INV_NBFREE, fno, pno, __LINE__)) return c.worst;
    const OID links[2] = {oidDecode(d + FRO_PREV), oidDecode(d + FRO_NEXT)};
    const int codes[2] = {ERR_DBCC_BB_PREV_OID, ERR_DBCC_BB_NEXT_OID};
    for (int k = 0; k < 2; ++k) {
        if (oidIsNull(links[k])) continue;
        // Only a frame with FR_ROOT may have links, so on another frame a link that is not null is
        // a finding without reading its target.
        bool ok = (type & FR_ROOT) != 0;
        if (ok) {
            // The neighbour goes into the second buffer, because d still points into the first.
            rc = frGet(act, links[k].fno, links[k].pno, bufs.b[1], 2);
            if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
            ok = rc == RTN_OK && (leGet16(bufs.b[1]->data + FRO_TYPE) & FR_ROOT) != 0;
        }
        if (!ok && !c.find(codes[k], fno, pno, __LINE__)) return c.worst;
    }
    // A first header frame: the whole blob.
    if ((type & FR_ROOT) != 0 && oidIsNull(links[0]) && !oidIsNull(owner)) {
        rc = ccChkHugeBlob(act, owner, table, tmpl);
        // A stop ends the walk of this blob only. Turned into ERR_FOUND, it lets the caller go on
        // to other frames.
        if (rc == ERR_STOP_CHK) rc = ERR_FOUND;
        c.worst = ckWorst(c.worst, rc);
    }
    return c.worst;
}
