/*
 * Finds records and reads their bytes, by slot on a page the caller already has or by OID.
 * smGetRec fetches the page, checks owner and slot, and follows a father entry to the page of its
 * son. It takes over the pins passed in: a page is reused or unpinned. On success the pages left
 * in *page and *fatherPage are pinned for the caller; on failure both are null.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "eng/sm/smview.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_BLOB_GET = 48;

bool samePage(const unsigned char* pg, const OID& o) {
    return pg != nullptr && pgPno(pg) == o.pno && pgFno(pg) == o.fno;
}

}  // namespace

// A father entry has no directory, so *outHdr stays null for it even though the call succeeds.
int smOptr(db_act* act, unsigned char* page, unsigned char* slot, const unsigned char** outHdr,
           unsigned char** outBase) {
    *outHdr = nullptr;
    *outBase = nullptr;
    SmRec r{};
    int slotOff = static_cast<int>(slot - page);
    if (smLocate(page, slotOff, &r) != RTN_OK)
        return ENG_ERR(act, ERR_PG_INV_ECP, pgFno(page), static_cast<std::int32_t>(pgPno(page)), slotOff);
    *outHdr = r.hdrOff < 0 ? nullptr : page + r.hdrOff;
    *outBase = page + r.baseOff;
    return RTN_OK;
}

int smRdRec(db_act* act, unsigned char* page, unsigned char* slot, int offset, int* length, unsigned char** buf) {
    SmRec r{};
    int slotOff = static_cast<int>(slot - page);
    if (smLocate(page, slotOff, &r) != RTN_OK)
        return ENG_ERR(act, ERR_PG_INV_ECP, pgFno(page), static_cast<std::int32_t>(pgPno(page)), slotOff);
    const int L = r.dataLen;
    // A negative offset counts from the end of the data. With L 20, offset -5 becomes 15, and a
    // length of 0 then means the remaining 5 bytes, while a length of 10 is refused.
    int off = offset < 0 ? offset + L : offset;
    int n = *length;
    if (off < 0 || off > L || n < 0) return ENG_ERR2(act, ERR_ENG_INTNL, offset, n);
    if (n == 0) {
        n = L - off;
        // An offset equal to L passes the range check but leaves nothing to read. A record without
        // data therefore ends in this error or the next one.
        if (n == 0) return ENG_ERR2(act, ERR_ENG_INTNL, offset, n);
    } else if (off + n > L) {
        return ENG_ERR2(act, ERR_ENG_INTNL, offset, n);
    }
    unsigned char* data = page + r.baseOff + r.hl + off;
    // A null *buf receives a pointer into the page itself, which is good just as long as the page
    // stays pinned and unchanged. Otherwise the caller's buffer must have room for n bytes.
    if (*buf == nullptr)
        *buf = data;
    else
        std::memcpy(*buf, data, static_cast<std::size_t>(n));
    *length = n;
    return RTN_OK;
}

int smGetRec(db_act* act, const OID& rec, const OID& owner, std::uint8_t, unsigned char** fatherPage,
             unsigned char** fatherSlot, unsigned char** page, unsigned char** slot, const unsigned char** outHdr,
             unsigned char** outBase) {
    *outHdr = nullptr;
    *outBase = nullptr;
    *slot = nullptr;
    if (fatherSlot != nullptr) *fatherSlot = nullptr;
    unsigned char* pg = nullptr;
    if (*page != nullptr && samePage(*page, rec)) {
        pg = *page;
    } else if (*page != nullptr) {
        pageUnpin(act, *page);
    }
    *page = nullptr;
    if (fatherPage != nullptr && *fatherPage != nullptr) {
        // The father page of an earlier call may be the page wanted now, and its pin then passes
        // to pg. If *page already supplied pg, this second pin is dropped.
        if (pg == nullptr && samePage(*fatherPage, rec))
            pg = *fatherPage;
        else
            pageUnpin(act, *fatherPage);
        *fatherPage = nullptr;
    }
    if (pg == nullptr) {
        int rc = pageGet(act, rec.fno, rec.pno, &pg, PG_READ);
        if (rc != RTN_OK) return rc;
    }
    const bool dirty = (act->mode & ACT_TOLERANT) != 0;
    const std::int32_t fno = rec.fno, pno = static_cast<std::int32_t>(rec.pno), sl = rec.slo;
    // Drops the pin and picks the code. In tolerant mode a bad id becomes ERR_SKIP_REC, but a slot
    // beyond the directory does so just for an RQ_BLOB_GET request.
    auto fail = [&](int code, bool beyond) {
        pageUnpin(act, pg);
        bool blobRead = act->rb != nullptr && act->rb->code == RQ_BLOB_GET;
        if (dirty && (!beyond || blobRead)) return ENG_ERR(act, ERR_SKIP_REC, fno, pno, sl);
        return ENG_ERR(act, code, fno, pno, sl);
    };
    if (!oidEqual(pgOwner(pg), owner)) return fail(ERR_INV_REC_ID, false);
    if (!pgSpaceSane(pg)) {
        pageUnpin(act, pg);
        return ENG_ERR(act, ERR_PG_INV_DATA, fno, pno, sl);
    }
    if (rec.slo >= pgSlotCount(pg)) return fail(ERR_INV_REC_ID, true);
    int slotOff = pgSlotOff(rec.slo);
    std::uint16_t w = pgGet16(pg, slotOff);
    // A word whose offset reaches into the directory is a link of the free-slot chain, not a
    // record.
    if ((w & SL_DEL) || (w & SL_OFF) >= pgFsEnd(pg)) return fail(ERR_INV_REC_ID, false);
    SmRec r{};
    if (smLocateSane(pg, slotOff, &r) != RTN_OK) {
        pageUnpin(act, pg);
        return ENG_ERR(act, ERR_PG_INV_DATA, fno, pno, sl);
    }
    if (r.hdrOff >= 0) {
        *page = pg;
        *slot = pg + slotOff;
        *outHdr = pg + r.hdrOff;
        *outBase = pg + r.baseOff;
        return RTN_OK;
    }
    // A father: the record lives where its OID points.
    OID son = oidDecode(pg + r.off);
    unsigned char* sp = nullptr;
    int rc = pageGet(act, son.fno, son.pno, &sp, PG_READ);
    if (rc != RTN_OK) {
        pageUnpin(act, pg);
        return rc;
    }
    OID sonOwner = pgOwner(sp);
    SmRec s{};
    // Tolerant mode also accepts a son page whose owner is null.
    bool ownerOk = oidEqual(sonOwner, owner) || (dirty && oidIsNull(sonOwner));
    // The son must have a directory of its own, so a father that points to another father is
    // refused and the walk ends after one hop.
    bool slotOk = ownerOk && pgSpaceSane(sp) && son.slo < pgSlotCount(sp) &&
                  smLocate(sp, pgSlotOff(son.slo), &s) == RTN_OK && s.hdrOff >= 0;
    if (!slotOk) {
        // Read while the page is still pinned, because the error below reports it after the unpin.
        int fe = pgFsEnd(sp);
        pageUnpin(act, sp);
        pageUnpin(act, pg);
        return ENG_ERR(act, ERR_PG_INV_DATA, son.fno, fe, son.slo);
    }
    // Without fatherPage the father's pin is dropped, so *fatherSlot stays null rather than
    // pointing into an unpinned page.
    if (fatherPage != nullptr) {
        *fatherPage = pg;
        if (fatherSlot != nullptr) *fatherSlot = pg + slotOff;
    } else {
        pageUnpin(act, pg);
    }
    *page = sp;
    *slot = sp + s.slotOff;
    *outHdr = sp + s.hdrOff;
    *outBase = sp + s.baseOff;
    return RTN_OK;
}
