/*
 * Keeps small blob values as single records: a share count of 4 bytes, then the value, described
 * by a 6-byte header. Operations on an existing blob go through fetch, which checks the layout and
 * leaves the page pinned, and must release it on each path afterwards. New small records for a
 * put, a copy or an append are made by insert. Adding a reference raises the share count; a delete
 * lowers it, or removes the record when the count is 1. An append too long for the small store
 * moves the value to bbPutHuge.
 */
#include <cstring>

#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/blob/bbsml.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbins.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "ut/src/utval.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kHdr = 6;
// Header offsets count the header itself, so the value starts at 6 + 4 = 10.
constexpr int kData = 10;   // directory and share count

// A fetched small blob record, its page pinned.
struct SmlRec {
    unsigned char* page = nullptr;
    unsigned char* slot = nullptr;
    const unsigned char* hdr = nullptr;
    // Lies 6 bytes before the record's data, so that header offsets apply to it directly. Like
    // value, it points into the page and must not be used after release.
    unsigned char* base = nullptr;
    std::int32_t share = 0;
    std::int32_t n = 0;
    const unsigned char* value = nullptr;
};

// Clearing page makes a second call do nothing and return RTN_OK.
int release(db_act* act, SmlRec* r) {
    int rc = r->page != nullptr ? pageUnpin(act, r->page) : RTN_OK;
    r->page = nullptr;
    return rc;
}

// Fetches and checks the record; a record that is gone or not laid out as a
// small blob is 84 in a tolerant read.
int fetch(db_act* act, const BlobId& id, SmlRec* r) {
    // The kind byte in id.ver is not part of the record's address, so 0 goes in its place.
    const OID rec{id.pno, id.fno, id.slo, 0};
    int rc = smGetRec(act, rec, act->rb->oidTb, 2, nullptr, nullptr, &r->page, &r->slot, &r->hdr, &r->base);
    const bool tolerant = bbTolerant(act);
    if (rc == ERR_SKIP_REC || (rc == ERR_INV_REC_ID && tolerant))
        return ENG_ERR(act, ERR_BLOB_HAD_DROP, id.fno, static_cast<std::int32_t>(id.pno), id.slo);
    if (rc != RTN_OK) return rc;
    const unsigned char* h = r->hdr;
    // The header words give the header length, the end of the share count and the end of the
    // value, the last in its low 12 bits. A 20-byte value ends at 30, so n = 30 - 10 = 20.
    bool ok = h != nullptr && leGet16(h) == kHdr && leGet16(h + 2) == (VK_INT | kData) &&
              (leGet16(h + 4) & VK_MASK) == VK_BLOB && (leGet16(h + 4) & 0x0FFF) >= kData;
    if (ok) {
        // The value must lie inside the record the page holds.
        r->n = (leGet16(h + 4) & 0x0FFF) - kData;
        int len = r->n + 4;
        unsigned char* p = nullptr;
        ok = smRdRec(act, r->page, r->slot, 0, &len, &p) == RTN_OK && len == r->n + 4 && p == r->base + kHdr;
    }
    if (!ok) {
        release(act, r);
        return ENG_ERR(act, tolerant ? ERR_BLOB_HAD_DROP : ERR_BLOB_INV_BLOB, id.fno, static_cast<std::int32_t>(id.pno),
                       id.slo);
    }
    r->share = static_cast<std::int32_t>(leGet32(r->base + kHdr));
    r->value = r->base + kData;
    return RTN_OK;
}

// Inserts a record of the value (share count given) near hint; *out gets
// its id with kind byte kind.
int insert(db_act* act, std::uint8_t kind, std::int32_t share, const unsigned char* value, std::int32_t n,
           const OID& hint, BlobId* out) {
    if (n < 0 || n > BB_SML_MAX) return ENG_ERR1(act, ERR_BLOB_INV_BUF_SIZE, n);
    const OID tb = act->rb->oidTb;
    unsigned char buf[CA_TB_SIZE] = {};
    unsigned char* row = buf;
    int rc = caGetTuple(act, CA_KIND_TB, tb, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    unsigned char hdr[kHdr];
    lePut16(hdr, kHdr);
    lePut16(hdr + 2, VK_INT | kData);
    // kData + n has to fit the low 12 bits, because fetch reads the length back from there.
    lePut16(hdr + 4, static_cast<std::uint16_t>(VK_BLOB | (kData + n)));
    OID place = hint;
    unsigned char* page = nullptr;
    rc = dbInsPinHint(act, tb, row, &place, &page, 5);
    const unsigned char* sHdr = nullptr;
    unsigned char* base = nullptr;
    OID oid = place;
    if (rc == RTN_OK) rc = dbInsPlaceRec(act, tb, row, &oid, &page, hdr, &sHdr, &base, 5, SM_INS_SONBLOB);
    if (rc == RTN_OK) {
        unsigned char sc[4];
        lePut32(sc, static_cast<std::uint32_t>(share));
        std::memcpy(base + kHdr, sc, 4);
        if (n > 0) std::memcpy(base + kData, value, static_cast<std::size_t>(n));
        // The call is given the page bytes themselves, so share count and value must be written
        // first; 4 + n covers both.
        rc = pgHooks()->jnWriteData(act, base + kHdr, 4 + n, 1);
        *out = OID{oid.pno, oid.fno, oid.slo, kind};
    }
    if (page != nullptr) rc = bbWorst(rc, pageUnpin(act, page));
    return rc;
}

}  // namespace

int bbPutSml(db_act* act, BlobId* id, std::int32_t n, const unsigned char* data, std::int32_t* total,
             std::int32_t* putId) {
    *id = OID{};
    std::uint8_t kb = 0;
    int rc = bbCheckTable(act, true, &kb, nullptr);
    BlobId made{};
    if (rc == RTN_OK) rc = insert(act, static_cast<std::uint8_t>(kb | BB_FLAG | BB_SMALL), 1, data, n, OID{}, &made);
    if (rc == RTN_OK) {
        *id = made;
        *total = n;
        // A *putId of 0 asks for a new group id; a caller that passes an id adds the blob to that
        // group.
        if (*putId == 0) rc = bbNextId(act, putId);
        if (rc == RTN_OK) rc = bbGroupAdd(act, *putId, made);
    }
    // Codes from 100 to 9999 also discard the group, and bbWorst keeps the larger of the two
    // results.
    if (rc >= 100 && rc < 10000 && *putId > 0) rc = bbWorst(rc, bbGroupDiscard(act, *putId));
    if (rc == ERR_JNL_FULL_SVP) rc = ENG_ERRL(act, ERR_JNL_FULL_ART);
    return rc;
}

int bbGetSml(db_act* act, const BlobId& id, std::int32_t offset, std::int32_t cap, unsigned char* buf,
             std::int32_t* n, std::int32_t* avail) {
    *n = 0;
    *avail = 0;
    SmlRec r;
    int rc = fetch(act, id, &r);
    if (rc != RTN_OK) return rc;
    // With n = 20, offset 20 leaves 0 and is refused, while offset 0 of an empty value passes.
    // Offset 15 with cap 3 gives *n = 3 and *avail = 5, so *avail includes the bytes returned.
    const std::int32_t left = r.n - offset;
    // The empty value reads back as empty; any other offset must name a byte.
    if (offset < 0 || left < 0 || (left == 0 && r.n > 0)) {
        release(act, &r);
        return ENG_ERR2(act, ERR_BLOB_INV_POS, offset, r.n);
    }
    const std::int32_t k = cap < left ? cap : left;
    if (k > 0) std::memcpy(buf, r.value + offset, static_cast<std::size_t>(k));
    rc = release(act, &r);
    if (rc == RTN_OK) {
        *n = k;
        *avail = left;
    }
    return rc;
}

int bbAddRefSml(db_act* act, const BlobId& id) {
    SmlRec r;
    int rc = fetch(act, id, &r);
    if (rc != RTN_OK) return rc;
    // One more than 0x7FFFFFFF would turn the count negative, which the checks here treat as an
    // invalid blob.
    if (r.share <= 0 || r.share == 0x7FFFFFFF) rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, r.share, id.fno);
    else rc = pgHooks()->smWriteLong(act, r.base + kHdr, static_cast<std::uint32_t>(r.share + 1));
    return bbWorst(rc, release(act, &r));
}

int bbDelSml(db_act* act, const BlobId& id) {
    int rc = bbCheckTable(act, false, nullptr, nullptr);
    if (rc != RTN_OK) return rc;
    SmlRec r;
    rc = fetch(act, id, &r);
    if (rc != RTN_OK) return rc;
    // At share 1 the last holder is leaving, so the record itself goes; above that only the count
    // drops.
    if (r.share <= 0) rc = ENG_ERR2(act, ERR_BLOB_INV_BLOB, r.share, id.fno);
    else if (r.share == 1) rc = smDelRec(act, r.page, r.slot, 1);
    else rc = pgHooks()->smWriteLong(act, r.base + kHdr, static_cast<std::uint32_t>(r.share - 1));
    return bbWorst(rc, release(act, &r));
}

int bbCopySml(db_act* act, const BlobId& id, BlobId* out) {
    *out = OID{};
    int rc = bbCheckTable(act, true, nullptr, nullptr);
    if (rc != RTN_OK) return rc;
    SmlRec r;
    rc = fetch(act, id, &r);
    if (rc != RTN_OK) return rc;
    unsigned char value[BB_SML_MAX];
    // Length, share count and bytes are all taken before release, as insert runs without the
    // source page pinned.
    const std::int32_t n = r.n, share = r.share;
    if (n > BB_SML_MAX) rc = ENG_ERR1(act, ERR_BLOB_INV_BLOB, n);
    else std::memcpy(value, r.value, static_cast<std::size_t>(n));
    rc = bbWorst(rc, release(act, &r));
    if (rc != RTN_OK) return rc;
    // Unlike a fresh put, which starts at share 1, the copy takes over the source's share count
    // and kind byte, and is placed near it.
    return insert(act, id.ver, share, value, n, OID{id.pno, id.fno, id.slo, 0}, out);
}

int bbApdSml(db_act* act, BlobId* id, std::int32_t flags, std::int32_t n, const unsigned char* data,
             std::int32_t* total, std::int32_t* putId) {
    // Every piece appends: a piece that came without the first-piece flag is
    // added like any other rather than dropped.
    SmlRec r;
    int rc = fetch(act, *id, &r);
    if (rc != RTN_OK) return rc;
    const BlobId old = *id;
    unsigned char joined[BB_SML_MAX];
    const std::int32_t n0 = r.n, share = r.share;
    if (n0 > BB_SML_MAX) {
        release(act, &r);
        return ENG_ERR1(act, ERR_BLOB_INV_BLOB, n0);
    }
    std::memcpy(joined, r.value, static_cast<std::size_t>(n0));
    if (share <= 0) {
        release(act, &r);
        return ENG_ERR2(act, ERR_BLOB_INV_BLOB, share, old.fno);
    }
    // Compared by subtraction, because n0 + n could overflow for a large n.
    if (n < 0 || n > BB_SML_MAX - n0) {
        rc = release(act, &r);
        if (rc != RTN_OK) return rc;
        // Too long for the small store: the old bytes, then the new ones, as a huge blob.
        BlobId h{};
        rc = bbPutHuge(act, &h, BB_PIECE_FIRST, n0, joined, total, putId);
        // The last-piece flag belongs to the new bytes, so only this call passes it on. total and
        // putId carry the put over from the first call, and *id changes only if both succeed.
        if (rc == RTN_OK) rc = bbPutHuge(act, &h, (flags & BB_PIECE_LAST) ? BB_PIECE_LAST : BB_PIECE_NEXT, n, data, total, putId);
        if (rc == RTN_OK) *id = h;
        return rc;
    }
    std::memcpy(joined + n0, data, static_cast<std::size_t>(n));
    // Other holders still refer to the old record, so it stays as it is and the joined value
    // becomes a new blob with a share count of 1.
    if (share >= 2) {
        rc = release(act, &r);
        if (rc == RTN_OK) rc = bbPutSml(act, id, n0 + n, joined, total, putId);
        return rc;
    }
    // Sole owner: the value cannot grow in place, so the joined value takes
    // a record of its own near the old one, which goes; a group entry that
    // named the old one follows it.
    BlobId made{};
    // joined already holds the old bytes, so the record can go before its successor is placed. The
    // insert runs only if both the delete and the unpin succeeded.
    rc = smDelRec(act, r.page, r.slot, 0);
    rc = bbWorst(rc, release(act, &r));
    if (rc == RTN_OK) rc = insert(act, old.ver, 1, joined, n0 + n, OID{old.pno, old.fno, old.slo, 0}, &made);
    if (rc == RTN_OK) {
        *id = made;
        *total = n0 + n;
        bbGroupRename(act, old, made);
    }
    return rc;
}
