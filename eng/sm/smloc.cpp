/*
 * Checks record layout on a page and turns a slot offset into the places of the record's header
 * and data. smHdrValid tests one header, smPageView reads the free-space bounds and shared header
 * once for a whole page, and smLocateIn resolves a slot against that view. smLocate does it for a
 * single slot, building the view in smLocateSane. A failed check gives false or ERR_PG_INV_ECP.
 */
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "eng/sm/smview.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

// The first word is the header length, each later word the end of one column, counted from the
// header's start. Words 8, 11, 11, 16 give hl 8 and lastEnd 16: three columns, the second empty.
// The outputs are set only on success.
bool smHdrValid(const unsigned char* hdr, int avail, bool checkEnd, int* hl, int* lastEnd) {
    if (avail < 2) return false;
    std::uint16_t w0 = leGet16(hdr);
    int h = w0 & SL_OFF;
    if ((w0 & ~SL_OFF) != 0 || h < 2 || h % 2 != 0 || h > avail) return false;
    int prev = h;
    for (int i = 2; i < h; i += 2) {
        int end = leGet16(hdr + i) & SL_OFF;
        if (end < prev) return false;
        prev = end;
    }
    if (checkEnd && prev > avail) return false;
    *hl = h;
    *lastEnd = prev;
    return true;
}

bool smPageView(const unsigned char* pg, SmPageView* v) {
    if (!pgSpaceSane(pg)) return false;
    v->fsBeg = pgFsBeg(pg);
    v->fsEnd = pgFsEnd(pg);
    const int shLen = v->fsBeg - PGO_HDR_SIZE;
    v->shHl = v->shLast = 0;
    // A bad shared header does not fail the page; it only makes smLocateIn refuse the slots that
    // use it.
    v->shOk = shLen > 0 && smHdrValid(pg + PGO_HDR_SIZE, shLen, true, &v->shHl, &v->shLast);
    return true;
}

int smLocateIn(const unsigned char* pg, const SmPageView& v, int slotOff, SmRec* out) {
    const int fsBeg = v.fsBeg, fsEnd = v.fsEnd;
    if (slotOff < fsEnd || slotOff > PGO_SLOT0 || slotOff % 2 != 0) return ERR_PG_INV_ECP;
    std::uint16_t w = pgGet16(pg, slotOff);
    int off = w & SL_OFF;
    if ((w & SL_DEL) || off >= fsEnd || off < PGO_HDR_SIZE) return ERR_PG_INV_ECP;
    SmRec r{};
    r.slotOff = slotOff;
    r.word = w;
    r.off = off;
    if ((w & SL_FTH) && !(w & SL_SON)) {
        r.hdrOff = -1;
        r.hl = 0;
        r.len = 8;
        r.dataLen = 8;
        r.baseOff = off;
    } else if (w & SL_SH) {
        if (!v.shOk) return ERR_PG_INV_ECP;
        const int hl = v.shHl;
        if (off < PGO_HDR_SIZE + hl) return ERR_PG_INV_ECP;
        r.hdrOff = PGO_HDR_SIZE;
        r.hl = hl;
        r.dataLen = v.shLast - hl;
        r.len = r.dataLen;
        // Column ends count from the header's start, so the base lies hl bytes before the data, as
        // if the shared header stood there.
        r.baseOff = off - hl;
    } else {
        int hl = 0, lastEnd = 0;
        if (!smHdrValid(pg + off, fsBeg - off, true, &hl, &lastEnd)) return ERR_PG_INV_ECP;
        r.hdrOff = off;
        r.hl = hl;
        r.len = lastEnd;
        r.dataLen = lastEnd - hl;
        r.baseOff = off;
    }
    // A record with its own header was bounded above; this catches shared and forward slots that
    // would run into the free space.
    if (off + r.len > fsBeg) return ERR_PG_INV_ECP;
    *out = r;
    return RTN_OK;
}

int smLocate(const unsigned char* pg, int slotOff, SmRec* out) {
    if (!pgSpaceSane(pg)) return ERR_PG_INV_ECP;
    return smLocateSane(pg, slotOff, out);
}

// The page must have passed pgSpaceSane, since its bounds are used here unchecked.
int smLocateSane(const unsigned char* pg, int slotOff, SmRec* out) {
    // One record: the page's shared header is checked only when the slot
    // is one that uses it (a shared slot that is not a forward pointer);
    // smLocateIn reads nothing else of it.
    SmPageView v;
    v.fsBeg = pgFsBeg(pg);
    v.fsEnd = pgFsEnd(pg);
    v.shHl = v.shLast = 0;
    v.shOk = false;
    if (slotOff >= v.fsEnd && slotOff <= PGO_SLOT0 && slotOff % 2 == 0) {
        const std::uint16_t w = pgGet16(pg, slotOff);
        if ((w & SL_SH) && !((w & SL_FTH) && !(w & SL_SON))) {
            const int shLen = v.fsBeg - PGO_HDR_SIZE;
            v.shOk = shLen > 0 && smHdrValid(pg + PGO_HDR_SIZE, shLen, true, &v.shHl, &v.shLast);
        }
    }
    return smLocateIn(pg, v, slotOff, out);
}

bool smPageIsEmpty(const unsigned char* pg) {
    if (!pgSpaceSane(pg)) return false;  // never free a page that cannot be read
    int fsEnd = pgFsEnd(pg);
    for (int s = fsEnd; s <= PGO_SLOT0; s += 2) {
        std::uint16_t w = pgGet16(pg, s);
        // A slot that is deleted or points at or past fsEnd holds no record; smLocateIn refuses
        // the same slots.
        if (!(w & SL_DEL) && (w & SL_OFF) < fsEnd) return false;
    }
    return true;
}

bool smIsSmallValue(const unsigned char*, const SmRec& r) { return (r.word & SL_SONBLOB) == SL_SONBLOB; }

bool smSlotIsSmallValue(const unsigned char* pg, const unsigned char* slot) {
    SmRec r{};
    return smLocate(pg, static_cast<int>(slot - pg), &r) == RTN_OK && smIsSmallValue(pg, r);
}
