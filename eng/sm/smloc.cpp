#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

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

int smLocate(const unsigned char* pg, int slotOff, SmRec* out) {
    if (!pgSpaceSane(pg)) return ERR_PG_INV_ECP;
    int fsBeg = pgFsBeg(pg), fsEnd = pgFsEnd(pg);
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
        int hl = 0, lastEnd = 0;
        int shLen = fsBeg - PGO_HDR_SIZE;
        if (shLen <= 0 || !smHdrValid(pg + PGO_HDR_SIZE, shLen, true, &hl, &lastEnd)) return ERR_PG_INV_ECP;
        if (off < PGO_HDR_SIZE + hl) return ERR_PG_INV_ECP;
        r.hdrOff = PGO_HDR_SIZE;
        r.hl = hl;
        r.dataLen = lastEnd - hl;
        r.len = r.dataLen;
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
    if (off + r.len > fsBeg) return ERR_PG_INV_ECP;
    *out = r;
    return RTN_OK;
}

bool smPageIsEmpty(const unsigned char* pg) {
    if (!pgSpaceSane(pg)) return false;  // never free a page that cannot be read
    int fsEnd = pgFsEnd(pg);
    for (int s = fsEnd; s <= PGO_SLOT0; s += 2) {
        std::uint16_t w = pgGet16(pg, s);
        if (!(w & SL_DEL) && (w & SL_OFF) < fsEnd) return false;
    }
    return true;
}
