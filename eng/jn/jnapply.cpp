#include "eng/jn/jnapply.h"

#include <cstring>
#include <vector>

#include "eng/blob/bb.h"
#include "eng/blob/bbfr.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnappriv.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgcompact.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

const JnApplyFn JournalHandlerTable[JN_NTYPES] = {
    nullptr,          nullptr,          nullptr,        nullptr,         nullptr,         nullptr,
    nullptr,          nullptr,          jnApplyPgAlloc, jnApplyPgAlloc,  jnApplyShHdr,    jnApplyShHdr,
    jnApplyPgUpd,     jnApplyFlag,      jnApplyPgImage, jnApplyPgImage,  jnApplyTupUpd,   jnApplyTupAlloc,
    jnApplyTupAlloc,  jnApplyTupDiff,   jnApplyPgCompact, jnApplyFrUpd,  jnApplyFrImage,
};

bool jnApplyIsRedo(const db_act* act) { return (act->mode & ACT_ROLLOVER) != 0; }
bool jnApplyDbRunning(const db_act* act) { return act->dbm != nullptr && (act->dbm->state & DB_ST_STARTED) != 0; }
bool jnApplyRecovering(const db_act* act) {
    return !jnApplyDbRunning(act) || (act->dbm != nullptr && act->dbm->rollOver != 0);
}

int jnApplyBadRecord(db_act* act, JournalAddress blk, int off, std::int32_t value) {
    return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(blk), off, value);
}

int jnApplyBody(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, std::int32_t pos,
                std::int32_t n, void* dst) {
    const std::uint32_t len = jnHdrU32(hdr, JNH_LEN);
    if (n < 0 || pos < 0 || static_cast<std::uint32_t>(pos) + static_cast<std::uint32_t>(n) > len)
        return jnApplyBadRecord(act, blk, off, pos);
    if (n == 0) return RTN_OK;
    return jnRead(act, blk, off + pos, n, dst);
}

bool jnApplyPageRange(std::int32_t at, std::int32_t n) { return at >= 0 && n >= 0 && at + n <= PG_PAGE_SIZE; }

void jnApplyPut(unsigned char* page, std::int32_t at, const unsigned char* src, std::size_t n) {
    if (n == 0) return;
    // The frame reference belongs to the image in memory, not to the page
    // the record was taken from.
    unsigned char frameRef[PG_PAGE_SIZE - PGO_FRAMEREF];
    std::memcpy(frameRef, page + PGO_FRAMEREF, sizeof frameRef);
    std::memcpy(page + at, src, n);
    std::memcpy(page + PGO_FRAMEREF, frameRef, sizeof frameRef);
}

namespace {

constexpr std::uint16_t kKindFlags[6] = {PGF_DATA, PGF_INDEX, PGF_INDEX | PGF_ROOT, PGF_INDEX | PGF_LEAF,
                                         PGF_INDEX | PGF_LEAF | PGF_ROOT, PGF_LIST};

// Copies the two pieces of a page image record (header fields DLen1, DOff2,
// DLen2 at 48, 50, 52; body at 54) into the page; the second piece goes to
// DOff2, or with atFsEnd to the page's free-space end once the first piece
// is in place. Both are read before the page is touched, so a failed read
// leaves the page as it was.
int copyImage(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page, bool atFsEnd) {
    const std::int32_t len1 = jnHdrI16(hdr, 48);
    const std::int32_t off2 = jnHdrI16(hdr, 50);
    const std::int32_t len2 = jnHdrI16(hdr, 52);
    if (!jnApplyPageRange(0, len1) || len2 < 0 || (!atFsEnd && !jnApplyPageRange(off2, len2)))
        return jnApplyBadRecord(act, blk, off, len1);
    std::vector<unsigned char> a(static_cast<std::size_t>(len1)), b(static_cast<std::size_t>(len2));
    int rc = jnApplyBody(act, blk, off, hdr, 54, len1, a.data());
    if (rc == RTN_OK) rc = jnApplyBody(act, blk, off, hdr, 54 + len1, len2, b.data());
    if (rc != RTN_OK) return rc;
    std::int32_t at = off2;
    if (atFsEnd) {
        // Where the directory starts in the restored header.
        at = len1 >= PGO_FSEND + 2 ? leGet16(a.data() + PGO_FSEND) : pgFsEnd(page);
        if (!jnApplyPageRange(at, len2)) return jnApplyBadRecord(act, blk, off, at);
    }
    jnApplyPut(page, 0, a.data(), a.size());
    jnApplyPut(page, at, b.data(), b.size());
    return RTN_OK;
}

}  // namespace

int jnApplyPgAlloc(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    const int type = jnHdrI16(hdr, JNH_TYPE);
    if ((redo && type == JN_PGF) || (!redo && type == JN_PGA)) return jnWritePgFree(act, page);

    const std::uint32_t len = jnHdrU32(hdr, JNH_LEN);
    OID links[2] = {};
    if (len == 84) {
        unsigned char b[16];
        int rc = jnApplyBody(act, blk, off, hdr, 68, 16, b);
        if (rc != RTN_OK) return rc;
        links[0] = oidDecode(b);
        links[1] = oidDecode(b + 8);
    } else if (len != 68) {
        return ENG_ERR(act, ERR_ENG_INTNL, static_cast<std::int32_t>(blk), off, static_cast<std::int32_t>(len));
    }
    const std::uint16_t newFlag = jnHdrU16(hdr, 50);
    int kind = -1;
    for (int k = 0; k < 6; ++k)
        if (kKindFlags[k] == (newFlag & 0xFA00)) kind = k;
    if (kind < 0) return ENG_ERR(act, ERR_ENG_INTNL, static_cast<std::int32_t>(blk), off, newFlag);
    const OID owner = oidDecode(hdr + 52);
    int rc = jnWritePgAlloc(act, page, owner, links[0], links[1], kind, 0, redo ? 1 : 0);
    if (rc != RTN_OK) return rc;
    if (newFlag & PGF_FULL) pgPut16(page, PGO_FLAGS, static_cast<std::uint16_t>(pgFlags(page) | PGF_FULL));
    return RTN_OK;
}

int jnApplyShHdr(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    const int type = jnHdrI16(hdr, JNH_TYPE);
    if ((redo && type == JN_SHF) || (!redo && type == JN_SHA)) return jnWriteShHdrFree(act, page);
    const std::int32_t hl = jnHdrI16(hdr, 48);
    if (hl < 2 || hl > PG_EMPTY_NBFREE) return jnApplyBadRecord(act, blk, off, hl);
    std::vector<unsigned char> h(static_cast<std::size_t>(hl));
    int rc = jnApplyBody(act, blk, off, hdr, 50, hl, h.data());
    if (rc != RTN_OK) return rc;
    int hlv = 0, lastEnd = 0;
    if (!smHdrValid(h.data(), hl, false, &hlv, &lastEnd) || hlv != hl) return jnApplyBadRecord(act, blk, off, hl);
    if (!pgSpaceSane(page) || pgFsBeg(page) != PGO_HDR_SIZE || pgNbFree(page) < hl)
        return ENG_ERR2(act, ERR_SYS_CORRUPT, static_cast<std::int32_t>(pgPno(page)), type);
    return smAddShHdr(act, page, h.data());
}

int jnApplyPgUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const std::int32_t at = jnHdrI16(hdr, JNH_DATAOFF);
    const std::int32_t n = jnHdrI16(hdr, JNH_DATALEN);
    if (!jnApplyPageRange(at, n) || jnHdrU32(hdr, JNH_LEN) != static_cast<std::uint32_t>(52 + 2 * n))
        return jnApplyBadRecord(act, blk, off, at);
    std::vector<unsigned char> b(static_cast<std::size_t>(n));
    int rc = jnApplyBody(act, blk, off, hdr, jnApplyIsRedo(act) ? 52 + n : 52, n, b.data());
    if (rc != RTN_OK) return rc;
    jnApplyPut(page, at, b.data(), b.size());
    return RTN_OK;
}

int jnApplyFlag(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const std::int32_t at = jnHdrI16(hdr, 48);
    const std::int32_t w = jnHdrI16(hdr, 50);
    if ((w != 1 && w != 2 && w != 4) || !jnApplyPageRange(at, w) ||
        jnHdrU32(hdr, JNH_LEN) < static_cast<std::uint32_t>(52 + 3 * w))
        return jnApplyBadRecord(act, blk, off, w);
    unsigned char b[12];
    int rc = jnApplyBody(act, blk, off, hdr, 52, 3 * w, b);
    if (rc != RTN_OK) return rc;
    auto get = [w](const unsigned char* p) -> std::uint32_t {
        return w == 1 ? p[0] : w == 2 ? leGet16(p) : leGet32(p);
    };
    const std::uint32_t old = get(b), clear = get(b + w), set = get(b + 2 * w);
    std::uint32_t c = clear, s = set;
    if (!jnApplyIsRedo(act)) {
        // Exactly the bits the change touched go back to their old values.
        c = set | clear;
        s = (set | clear) & old;
    }
    const std::uint32_t v = (get(page + at) & ~c) | s;
    if (w == 1) page[at] = static_cast<unsigned char>(v);
    else if (w == 2) lePut16(page + at, static_cast<std::uint16_t>(v));
    else lePut32(page + at, v);
    return RTN_OK;
}

int jnApplyPgImage(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    const int type = jnHdrI16(hdr, JNH_TYPE);
    if ((type == JN_PGJN) != redo) return RTN_OK;   // each image serves one direction
    unsigned char stamp[8];
    std::memcpy(stamp, page + PGO_JSTAMP, 8);
    int rc = copyImage(act, blk, off, hdr, page, false);
    if (rc == RTN_OK && type == JN_PGSP) std::memcpy(page + PGO_JSTAMP, stamp, 8);
    return rc;
}

int jnApplyPgCompact(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page) {
    const bool redo = jnApplyIsRedo(act);
    unsigned char stamp[8];
    std::memcpy(stamp, page + PGO_JSTAMP, 8);
    int rc = copyImage(act, blk, off, hdr, page, true);
    if (rc != RTN_OK) return rc;
    if (!redo) {
        std::memcpy(page + PGO_JSTAMP, stamp, 8);
        return RTN_OK;
    }
    // The pass holds the frame already: compact the image in place.
    rc = pageCompactImage(page);
    return rc == RTN_OK ? RTN_OK : ENG_ERR2(act, rc, static_cast<std::int32_t>(pgPno(page)), JN_PGCMP);
}

namespace {

constexpr int kFrUdHdr = 56;
constexpr int kFrJnHdr = 52;

// A frame record whose body is larger than any frame can be is refused
// before anything is read into memory.
bool frBodySane(std::uint32_t len, int hdrLen, std::uint32_t most) {
    return len >= static_cast<std::uint32_t>(hdrLen) && len - static_cast<std::uint32_t>(hdrLen) <= most;
}

}  // namespace

int jnApplyFrUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char*) {
    const std::uint32_t len = jnHdrU32(hdr, JNH_LEN);
    if (!frBodySane(len, kFrUdHdr, 2u * FR_MAX_SIZE)) return jnApplyBadRecord(act, blk, off, static_cast<std::int32_t>(len));
    const std::uint32_t bodyLen = len - kFrUdHdr;
    std::vector<unsigned char> body(bodyLen);
    int rc = jnApplyBody(act, blk, off, hdr, kFrUdHdr, static_cast<std::int32_t>(bodyLen), body.data());
    if (rc != RTN_OK) return rc;
    // The blob module owns the frame's format: it reads the frame, checks
    // the record's range against it and writes the frame back.
    return bbApplyFrUpd(act, hdr, body.data(), bodyLen, jnApplyIsRedo(act) ? 1 : 0);
}

int jnApplyFrImage(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char*) {
    // The image serves the redo only; an undo has the update records.
    if (!jnApplyIsRedo(act)) return RTN_OK;
    const std::uint32_t len = jnHdrU32(hdr, JNH_LEN);
    const std::uint32_t n = jnHdrU32(hdr, 48);
    const std::int32_t F = frSize(act);
    if (F == 0 || !frBodySane(len, kFrJnHdr, static_cast<std::uint32_t>(F - FR_TRAILER)) || n != len - kFrJnHdr ||
        n < static_cast<std::uint32_t>(FRO_FREE + 4))
        return jnApplyBadRecord(act, blk, off, static_cast<std::int32_t>(n));
    std::vector<unsigned char> img(n);
    int rc = jnApplyBody(act, blk, off, hdr, kFrJnHdr, static_cast<std::int32_t>(n), img.data());
    if (rc != RTN_OK) return rc;
    const auto fno = jnHdrI16(hdr, JNH_FN);
    const std::uint32_t pno = jnHdrU32(hdr, JNH_PN);
    // The image must describe the frame the record names.
    if (leGet32(img.data() + FRO_MARK) != FR_MARK || leGet32(img.data() + FRO_PNO) != pno ||
        static_cast<std::int16_t>(leGet16(img.data() + FRO_FNO)) != fno)
        return jnApplyBadRecord(act, blk, off, static_cast<std::int32_t>(pno));
    BbFrameBuf* fb = nullptr;
    rc = bbAllocFrameBuf(act, &fb);
    if (rc != RTN_OK) return rc;
    RB saved{};
    if (act->rb != nullptr) std::memcpy(&saved, act->rb, sizeof saved);
    rc = frGet(act, fno, pno, fb, 2);
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM) {
        // The file or the frame is gone since: nothing left to restore.
        if (act->rb != nullptr) std::memcpy(act->rb, &saved, sizeof saved);
        bbFreeFrameBuf(act, fb);
        return RTN_OK;
    }
    if (rc != RTN_OK) {
        // A torn or garbled frame: the image replaces the part it holds; the
        // bytes beyond it are those the file holds (a write that changed
        // only the frame's edges left them alone).
        if (act->rb != nullptr) std::memcpy(act->rb, &saved, sizeof saved);
        rc = frGet(act, fno, pno, fb, FR_GET_RAW);
        const bool sameFrame = rc == RTN_OK && leGet32(fb->data + FRO_MARK) == FR_MARK &&
                               leGet32(fb->data + FRO_PNO) == pno &&
                               static_cast<std::int16_t>(leGet16(fb->data + FRO_FNO)) == fno;
        // A head the loss garbled is the image's frame: the image restores it.
        if (rc == RTN_OK && !sameFrame) std::memcpy(fb->data + FRO_CREATED, img.data() + FRO_CREATED, 8);
    }
    if (rc == RTN_OK && std::memcmp(fb->data + FRO_CREATED, img.data() + FRO_CREATED, 8) != 0) {
        // The frame was freed and made anew since: the image is of a value
        // that is gone, and must not overwrite the one there now.
        bbFreeFrameBuf(act, fb);
        return RTN_OK;
    }
    if (rc == RTN_OK) {
        // The link to the buffer's I/O block belongs to this buffer, not to
        // the frame the image was taken from.
        unsigned char ioRef[4];
        std::memcpy(ioRef, fb->data + FRO_IOREF, sizeof ioRef);
        std::memcpy(fb->data, img.data(), n);
        std::memcpy(fb->data + FRO_IOREF, ioRef, sizeof ioRef);
        // Only what the image holds (and a trailer apart from the stamp):
        // a loss of power during this write must not reach other bytes.
        rc = frPutSectors(act, fb, 0, static_cast<int>(n));
    }
    bbFreeFrameBuf(act, fb);
    return rc;
}
