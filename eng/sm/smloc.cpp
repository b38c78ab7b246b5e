#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "eng/sm/smview.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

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

int smLocate(const unsigned char* pg, int slotOff, SmRec* out) {
    SmPageView v;
    if (!smPageView(pg, &v)) return ERR_PG_INV_ECP;
    return smLocateIn(pg, v, slotOff, out);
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

bool smHasSmallValueLayout(const unsigned char* hdr, int hl, const unsigned char* base) {
    if (hl != 6) return false;
    const std::uint16_t a = leGet16(hdr + 2), b = leGet16(hdr + 4);
    if ((a & VK_MASK) != VK_INT || (a & SL_OFF) != 10 || (b & VK_MASK) != VK_BLOB || (b & SL_OFF) < 10) return false;
    if (static_cast<std::int32_t>(leGet32(base + 6)) < 1) return false;
    const int n = (b & SL_OFF) - 10;
    if (n != 8 && n != 20) return true;
    // A row's BLOB column: the null id, the invalid id, or an id with the
    // blob flag and a known kind.
    const unsigned char* id = base + 10;
    bool allZero = true, allOnes = true;
    for (int i = 0; i < 8; ++i) {
        allZero = allZero && id[i] == 0;
        allOnes = allOnes && id[i] == 0xFF;
    }
    const int kind = id[7] & 0x0F;
    const bool rowLike = allZero || allOnes || ((id[7] & 0x40) != 0 && kind >= 1 && kind <= 3);
    return !rowLike;
}

bool smIsSmallValue(const unsigned char* pg, const SmRec& r) {
    if ((r.word & SL_SONBLOB) == SL_SONBLOB) return true;
    if ((r.word & (SL_SON | SL_FTH)) != 0 || r.hdrOff < 0) return false;
    return smHasSmallValueLayout(pg + r.hdrOff, r.hl, pg + r.baseOff);
}

bool smSlotIsSmallValue(const unsigned char* pg, const unsigned char* slot) {
    SmRec r{};
    return smLocate(pg, static_cast<int>(slot - pg), &r) == RTN_OK && smIsSmallValue(pg, r);
}
