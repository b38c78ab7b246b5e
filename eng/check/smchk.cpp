/*
 * Checks the free-space arithmetic of a data page and writes pages, slots and records out as trace
 * text. smPageDump prints the header fields, runs smSlotDump over the slots and ends with
 * smPageCheck, whose code it returns. Records are measured through smHdrValid, which yields the
 * header length and the end of the last column, so no column is touched until the header has been
 * accepted. Nothing is kept between calls; the page bytes are the only input.
 */
#include "eng/check/smchk.h"

#include <cstring>

#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uttrace.h"
#include "ut/src/utval.h"

namespace {

// Room a live slot's record takes, or -1 when it cannot be read inside fsBeg.
int recordLen(const unsigned char* pg, std::uint16_t w, int fsBeg) {
    int off = w & SL_OFF;
    // A father slot holds just the 8-byte identifier of the child record, so there is no column
    // header to measure.
    if ((w & SL_FTH) && !(w & SL_SON)) return 8;
    if (w & SL_SH) {
        int hl = 0, last = 0;
        // The shared header sits once at PGO_HDR_SIZE and is not part of the record, so only the
        // data bytes count: with hl 6 and last 16 the record takes 10.
        if (fsBeg <= PGO_HDR_SIZE || !smHdrValid(pg + PGO_HDR_SIZE, fsBeg - PGO_HDR_SIZE, true, &hl, &last)) return -1;
        return last - hl;
    }
    int hl = 0, last = 0;
    // Here the header is stored in front of the data, so last, counted from the header's start, is
    // already the whole length.
    if (off < PGO_HDR_SIZE || off >= fsBeg || !smHdrValid(pg + off, fsBeg - off, false, &hl, &last)) return -1;
    return last;
}

}  // namespace

int smPageCheck(const unsigned char* pg) {
    if (pgMark(pg) != PAGE_MARK_DATA) {
        utTrace("!!!  Error on page mark !\n");
        return -4;
    }
    int nbFree = pgNbFree(pg), fsBeg = pgFsBeg(pg), fsEnd = pgFsEnd(pg);
    // Fields that would send the walk outside the page are reported before
    // anything is read through them.
    if (fsEnd > PG_EMPTY_FSEND || fsEnd < PGO_SLOT0 - 2 * PG_MAX_SLOTS || fsEnd % 2 != 0 || fsBeg < PGO_HDR_SIZE ||
        fsBeg > fsEnd) {
        utTrace("error on fsEnd = %d !\n", fsEnd);
        return -3;
    }
    // This is only traced; the return code is left to the sum at the end. nbFree may exceed the
    // gap, because space of deleted records below fsBeg counts as free too.
    if (nbFree < fsEnd - fsBeg)
        utTrace("!!!  Error on free bytes !  nbFree=%d fsBeg=%d fsEnd=%d\n", nbFree, fsBeg, fsEnd);
    int sum = 0;
    // The slot directory runs from fsEnd up to PGO_SLOT0 in 2-byte words, slot 0 being the
    // highest. An empty page has fsEnd above PGO_SLOT0, and the loop does not run.
    for (int s = fsEnd; s <= PGO_SLOT0; s += 2) {
        std::uint16_t w = pgGet16(pg, s);
        int off = w & SL_OFF;
        // Deleted and free slots own no bytes, so their old space has to show up in nbFree. An
        // offset at or past fsEnd marks a free slot.
        if ((w & SL_DEL) || off >= fsEnd) continue;
        int len = recordLen(pg, w, fsBeg);
        // A live record is charged at least 8 bytes, the same as a father slot. The failure value
        // -1 must stay out of this, or the test below would miss it.
        if (len >= 0 && len < 9) len = 8;
        if (len < 0 || off + len > fsBeg) {
            utTrace("!!  Error : body cross fsBeg!  BdOff=%d  szRec=%d  SlOff=0X%x\n", off, len, w);
            return -5;
        }
        // Records are accounted in even sizes: 9 bytes count as 10, while 10 stay 10.
        sum += (len + 1) & ~1;
    }
    // The first word of the shared header is its own length. With fsBeg still at PGO_HDR_SIZE
    // nothing is stored there, so the word is not read.
    int shl = fsBeg == PGO_HDR_SIZE ? 0 : (pgGet16(pg, PGO_HDR_SIZE) & SL_OFF);
    // Free bytes, shared header, records and page header must add up to fsEnd: 3992 + 6 + 10 + 72
    // = 4080 for one 10-byte record under a 6-byte shared header.
    if (nbFree + shl + sum + PGO_HDR_SIZE == fsEnd) return 0;
    utTrace("PAGE is BAD\n");
    return -1;
}

int smSlotDump(const unsigned char* pg, int slot) {
    int so = pgSlotOff(slot);
    if (so < 0 || so > PGO_SLOT0) return -1;
    int fsEnd = pgFsEnd(pg), fsBeg = pgFsBeg(pg);
    std::uint16_t w = pgGet16(pg, so);
    int off = w & SL_OFF;
    // A slot number below the directory's start reads as free, so asking for a slot the page does
    // not have prints FRE and returns 0.
    const char* state = (so < fsEnd || off >= fsEnd) ? "FRE" : (w & SL_DEL) ? "DEL" : "ALC";
    // A slot with both bits set is printed as neither father nor son.
    bool father = (w & SL_FTH) && !(w & SL_SON), son = (w & SL_SON) && !(w & SL_FTH);
    utTrace("#%-3d ", slot);
    utTrace("flag : %s ", state);
    utTrace("%s ", (w & SL_SH) ? "SH" : "  ");
    utTrace("%s ", father ? "FTH" : son ? "SON" : "   ");
    if (std::strcmp(state, "ALC") != 0) {
        utTrace("\n");
        return 0;
    }
    if (father) {
        if (off + 8 > PGO_FRAMEREF) return -2;
        OID o = oidDecode(pg + off);
        utTrace("ChildOid=%d.%d.%d\n", o.fno, static_cast<int>(o.pno), o.slo);
        return 0;
    }
    if ((w & SL_SONBLOB) == SL_SONBLOB) {
        utTrace("Son of small indirect blob\n");
        return 0;
    }
    const unsigned char* hdr;
    const unsigned char* base;
    int hl = 0, last = 0;
    if (w & SL_SH) {
        hdr = pg + PGO_HDR_SIZE;
        if (fsBeg <= PGO_HDR_SIZE || !smHdrValid(hdr, fsBeg - PGO_HDR_SIZE, true, &hl, &last)) return -2;
        // Column ends count from the header's start, so base is moved back by hl to let one
        // formula serve both layouts. With off 78 and hl 6 it is 72, and a first column ending at
        // 10 covers bytes 78 to 81.
        base = pg + off - hl;
        if (off - hl < 0) return -2;
    } else {
        hdr = pg + off;
        if (off < PGO_HDR_SIZE || off >= PGO_FRAMEREF || !smHdrValid(hdr, PGO_FRAMEREF - off, true, &hl, &last)) return -2;
        base = hdr;
    }
    if ((base - pg) + last > PGO_FRAMEREF) return -2;
    // The header is one length word followed by one word per column, so hl 6 means two columns.
    int nC = (hl - 2) / 2;
    utTrace("nC=%d Len=%d ", nC, last - hl);
    static const char kLetters[] = "BCIFOBD?N";
    int prev = hl;
    for (int c = 1; c <= nC; ++c) {
        std::uint16_t e = leGet16(hdr + 2 * c);
        // Each entry holds the kind in its top four bits and the column's end below them; the
        // start is the end of the column before, or hl for the first.
        int kind = e >> 12, end = e & SL_OFF, len = end - prev;
        const unsigned char* v = base + prev;
        prev = end;
        char letter = kind == 15 ? 'N' : kind < 8 ? kLetters[kind] : '?';
        utTrace("%c%d", letter, len);
        switch (e & VK_MASK) {
            case VK_BIN:
                utTrace("=0x");
                for (int i = 0; i < len && i < 8; ++i) utTrace("%02X", v[i]);
                if (len > 8) utTrace("..");
                break;
            case VK_CHAR:
                utTrace("=%.*s%s", len < 8 ? len : 8, reinterpret_cast<const char*>(v), len > 8 ? ".." : "");
                break;
            case VK_INT:
                if (len == 1) utTrace("=%d", static_cast<std::int8_t>(v[0]));
                else if (len == 2) utTrace("=%d", static_cast<std::int16_t>(leGet16(v)));
                else if (len == 4) utTrace("=%d", static_cast<std::int32_t>(leGet32(v)));
                else return -2;
                break;
            case VK_FLT:
                if (len == 4) {
                    // The value may lie at any byte offset, so it is copied out instead of being
                    // read through a cast pointer.
                    float f;
                    std::memcpy(&f, v, 4);
                    utTrace("=%g", static_cast<double>(f));
                } else if (len == 8) {
                    double d;
                    std::memcpy(&d, v, 8);
                    utTrace("=%g", d);
                } else {
                    return -2;
                }
                break;
            case VK_OID: {
                if (len != 8) return -2;
                OID o = oidDecode(v);
                utTrace("=%d.%d.%d", o.fno, static_cast<int>(o.pno), o.slo);
                break;
            }
            case VK_BLOB: utTrace("=<BLOB>"); break;
            case VK_DEC: utTrace("=<DEC>"); break;
            case VK_NULL: break;
            default:
                utTrace("#$@%%!  illegal data type   !!!!!\n");
                return -1;
        }
        utTrace(" ");
    }
    utTrace("\n");
    return 0;
}

int smPageDump(const unsigned char* pg) {
    std::uint32_t mark = pgMark(pg);
    if (mark != PAGE_MARK_DATA && mark != PAGE_MARK_PE) {
        utTrace("error page mark, 0x%x !\n", mark);
        return -99;
    }
    int fsEnd = pgFsEnd(pg);
    // With fsEnd equal to PGO_SLOT0 one slot exists; with fsEnd two bytes higher the result is 0
    // and the page is empty.
    int n = (PGO_SLOT0 - fsEnd) / 2 + 1;
    if (fsEnd > PGO_SLOT0 + 2 || n < 0 || n > 256 || fsEnd % 2 != 0) {
        utTrace("error on fsEnd = %d !\n", fsEnd);
        return -3;
    }
    static const struct {
        std::uint16_t bit;
        const char* name;
    } kFlags[] = {{PGF_PE, "PE "},     {PGF_DATA, "DATA "}, {PGF_INDEX, "INDEX "}, {PGF_LEAF, "LEAF "}, {PGF_ROOT, "ROOT "},
                  {PGF_LIST, "LIST "}, {PGF_NJL, "NJL "},   {PGF_DLY, "DLY "},     {PGF_FULL, "FULL "}};
    utTrace("page flags :");
    for (const auto& f : kFlags)
        if (pgFlags(pg) & f.bit) utTrace("%s", f.name);
    utTrace("\n");
    utTrace("fn=%d  pn=%d\n", pgFno(pg), static_cast<int>(pgPno(pg)));
    utTrace("nbFree=%d  fsBeg=%d  fsEnd=%d  csEnd=%d\n", pgNbFree(pg), pgFsBeg(pg), fsEnd, pgCsEnd(pg));
    utTrace("number of slots = %d\n", n);
    // A -2 leaves the slot's line without its newline, and this message completes it. Slot results
    // do not stop the loop or change the returned code.
    for (int i = 0; i < n; ++i)
        if (smSlotDump(pg, i) == -2) utTrace(" &^$%%#@!  illeagal column length  !!!!!\n");
    return smPageCheck(pg);
}

void showtd(const char* label, const OID& o) {
    utTrace("%s showtd:", label);
    utTrace("TD: ver=%d fno=%d pno=%d slo=%d\n", o.ver, o.fno, static_cast<int>(o.pno), o.slo);
}

void showDW(const char* label, std::int32_t i1, std::int32_t i2) {
    utTrace("%s showDW:", label);
    utTrace("XN: i1=%d i2=%d\n", i1, i2);
}

void smShowOid(const char* label, const OID& o, int indent) {
    // The cap of 64 keeps a wild indent from flooding the trace; zero or a negative value prints
    // no blanks.
    for (int i = 0; i < indent && i < 64; ++i) utTrace(" ");
    utTrace("%s", label);
    utTrace("flag %d fn %d pn %d sn %d\n", o.ver, o.fno, static_cast<int>(o.pno), o.slo);
}
