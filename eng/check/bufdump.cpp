/*
 * Prints buffer frames, hash chains and single page slots to the trace for diagnosis. bufDump
 * chooses frames by a number and bufDumpFrame prints each, while bufDumpAllHash runs bufDumpHash
 * over the buckets. The walks along a list or chain stop after nBufs frames, so one that loops
 * back on itself still comes to an end. smShowSlot stands apart: it takes whatever pointers the
 * caller has, works out the others where it can, and checks offsets against the page before it
 * prints the bytes they lead to.
 */
#include <cstdint>

#include "eng/buf/buf.h"
#include "eng/check/smchk.h"
#include "eng/db/dbcb.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uttrace.h"

namespace {

// Keeps the low 32 bits to suit %x, so on a 64-bit system 0x7ff612345678 shows as 12345678. The
// result is for display and cannot be turned back into a pointer.
unsigned addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

void bufDumpFrame(db_act*, cdbBuf* f, int level, int number) {
    utTrace("%3d%s", number, "      ");
    utTrace(" buf_addr=(%6x) nxt=(%6x) flk=(%6x) blk=(%6x)\n", addr(f), addr(f->nxt), addr(f->flk), addr(f->blk));
    utTrace("%s fno=(%3x) pno=(%3x) page=(%8x)", "      ", static_cast<unsigned>(f->fno) & 0xFFFF, f->pno, addr(f->page));
    utTrace(" reader =(%x.%x) writer =(%x.%x)", f->reader.w0, f->reader.w1, f->writer.w0, f->writer.w1);
    utTrace("\n");
    if (level >= 1) {
        static const struct {
            std::uint16_t bit;
            const char* name;
        } kFlags[] = {{BF_INR, " inr"}, {BF_INW, " inw"}, {BF_IUP, " iup"}, {BF_OK, " ok"},
                      {BF_DIR, " dir"}, {BF_SH, " sh"},   {BF_UPD, " upd"}};
        utTrace("%s cdbBuf.flg=(", "      ");
        for (const auto& k : kFlags)
            if (f->flg & k.bit) utTrace("%s", k.name);
        utTrace(" ) cdbBuf.nPin=(%3d) cdbBuf.nSh=(%3d) cdbBuf.pwAct=(%6x)\n", f->nPin, f->nSh, addr(f->pwAct));
    }
    utTrace("\n");
}

// In which, bit 2 asks for the first frame (mru) and bit 4 for the last (lru), so 6 gives both.
// Exactly 4 is set apart to mean the whole pool, and a given frame is printed ahead of the others.
void bufDump(db_act* act, cdbBuf* frame, const char* label, int level, int which) {
    BufPool* pool = act != nullptr ? bufPoolOf(act) : nullptr;
    if (pool == nullptr) {
        utTrace("**** ERROR no DB pointer \n");
        return;
    }
    utTrace("-> %-8s:", label);
    if (which == 4)
        utTrace(" show all buffer )");
    else if (which == 0)
        utTrace(" show one buffer\n");
    else if ((which & 6) == 6)
        utTrace(" show first and last buffer\n");
    else if (which & 2)
        utTrace(" show first buffer\n");
    else if (which & 4)
        utTrace(" show last buffer\n");
    utTrace(" trace level = %d ", level);
    utTrace(" DB.nBufs=(%x) dbMain.mru=(%6x) dbMain.lru=(%6x)\n\n", pool->nBufs, addr(pool->mru), addr(pool->lru));
    int n = 0;
    if (frame != nullptr) bufDumpFrame(act, frame, level, ++n);
    if (which != 4 && (which & 2)) bufDumpFrame(act, pool->mru, level, ++n);
    if (which != 4 && (which & 4)) bufDumpFrame(act, pool->lru, level, ++n);
    // n is still 0 when no frame was given and neither end was chosen, so which 0 without a frame
    // walks the whole list from mru, just as 4 does.
    if (n == 0)
        for (cdbBuf* f = pool->mru; f != nullptr && n < static_cast<int>(pool->nBufs); f = f->flk)
            bufDumpFrame(act, f, level, ++n);
}

void bufDumpHash(db_act* act, int bucket) {
    BufPool* pool = bufPoolOf(act);
    if (pool == nullptr || bucket < 0 || static_cast<std::uint32_t>(bucket) >= pool->nBufs) return;
    utTrace("*** HASH (%d) --\n", bucket);
    // A chain cannot hold more frames than the pool has, so a longer walk means a loop.
    int guard = 0;
    for (cdbBuf* f = pool->hashTab[bucket]; f != nullptr && guard++ < static_cast<int>(pool->nBufs); f = f->hash)
        utTrace("bufp=%lx buf no %2ld, fn=%d pn=%ld nxHash=%lx ---\n", static_cast<unsigned long>(addr(f)),
                static_cast<long>(f->index), f->fno, static_cast<long>(f->pno), static_cast<unsigned long>(addr(f->hash)));
}

void bufDumpAllHash(db_act* act) {
    BufPool* pool = bufPoolOf(act);
    if (pool == nullptr) return;
    for (std::uint32_t i = 0; i < pool->nBufs; ++i) bufDumpHash(act, static_cast<int>(i));
}

// Each pointer may be null, and what can be shown depends on which are given. Bad input is
// reported in the trace only: the result is 0 on every path.
int smShowSlot(db_act*, const unsigned char* page, const unsigned char* slot, const unsigned char* hdr,
               const unsigned char* base) {
    // Rounds down to the page's start, which needs pages aligned to their size in memory. With
    // 4096-byte pages, 0x5a34 gives 0x5000.
    auto pageOf = [](const unsigned char* p) {
        return reinterpret_cast<const unsigned char*>(reinterpret_cast<std::uintptr_t>(p) &
                                                      ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1));
    };
    const unsigned char* pg = page;
    if (pg == nullptr) pg = slot != nullptr ? pageOf(slot) : hdr != nullptr ? pageOf(hdr) : base != nullptr ? pageOf(base) : nullptr;
    if (pg != nullptr && pgMark(pg) != PAGE_MARK_DATA && pgMark(pg) != PAGE_MARK_PE) pg = nullptr;
    utTrace("    ");
    if (pg == nullptr) {
        utTrace(" pPage=0x%x, slp=0x%x ** slot ptr not within page **\n", 0u, addr(slot));
        return 0;
    }
    if (slot != nullptr && (slot < pg || slot >= pg + PG_PAGE_SIZE)) {
        utTrace(" pPage=0x%x, slp=0x%x ** slot ptr not within page **\n", addr(pg), addr(slot));
        return 0;
    }
    int fsEnd = pgFsEnd(pg);
    // Looks for the slot whose offset leads to the record. That is base's offset, plus the
    // header's length if the header lies right behind the page header: base at 200 and a length of
    // 12 give 212 there, and 200 otherwise.
    if (slot == nullptr && hdr != nullptr && base != nullptr) {
        int want = static_cast<int>(base - pg) + (hdr == pg + PGO_HDR_SIZE ? (leGet16(hdr) & SL_OFF) : 0);
        for (int s = fsEnd; s <= PGO_SLOT0 && s >= 0; s += 2)
            if ((pgGet16(pg, s) & SL_OFF) == want) slot = pg + s;
    }
    int so = slot != nullptr ? static_cast<int>(slot - pg) : -1;
    // A slot is a two-byte word between fsEnd and PGO_SLOT0, so an odd offset cannot be one. A
    // missing slot has so -1 and fails here as well.
    bool inDir = so >= fsEnd && so <= PGO_SLOT0 && so % 2 == 0;
    if (inDir && hdr == nullptr && base == nullptr) {
        SmRec r{};
        if (smLocate(pg, so, &r) == 0) {
            hdr = r.hdrOff >= 0 ? pg + r.hdrOff : nullptr;
            base = pg + r.baseOff;
        }
    }
    utTrace(" 0:%d:%d:%d", pgFno(pg), static_cast<int>(pgPno(pg)), inDir ? pgSlotNo(so) : -1);
    if (!inDir) {
        utTrace(" - invalid tid (maxslot=%d) - slp=0x%x", pgSlotCount(pg) - 1, addr(slot));
    } else {
        std::uint16_t w = pgGet16(pg, so);
        utTrace(" slp=0x%x, slotdata=0x%x [", addr(slot), w);
        if ((w & SL_OFF) > fsEnd) utTrace("DEL ");
        if (w & SL_FTH) utTrace("IND ");
        if (w & SL_SON) utTrace("FWD ");
        if (w & SL_SH) utTrace("SH ");
        utTrace("]\n");
    }
    // A base without a header is read as an 8-byte OID that leads to another place, provided that
    // all 8 bytes lie before PGO_FRAMEREF.
    if (hdr == nullptr && base != nullptr) {
        if (base + 8 <= pg + PGO_FRAMEREF) smShowOid(" indirect -> ", oidDecode(base), 4);
        return 0;
    }
    if (hdr == nullptr) return 0;
    int hl = leGet16(hdr) & SL_OFF;
    // The length counts its own word, so 4 is the least that leaves room for one column entry.
    if (hl < 4 || hl > 509 || hdr + hl > pg + PGO_FRAMEREF) {
        utTrace(" hl=0x%x ** header length invalid **\n", hl);
        return 0;
    }
    if (base == nullptr) {
        utTrace("      ");
        utTrace(" hp ->");
        for (int i = 0; i < 10 && 2 * i < hl; ++i) utTrace(" 0x%x ", leGet16(hdr + 2 * i));
        utTrace("\n");
        return 0;
    }
    // Each header word gives its column's end, counted from base, and the first column starts at
    // hl. With hl 6 and ends 16 and 20, column 0 is bytes 6 to 15 and column 1 bytes 16 to 19.
    int prev = hl;
    for (int c = 1; 2 * c < hl; ++c) {
        std::uint16_t e = leGet16(hdr + 2 * c);
        int end = e & SL_OFF, len = end - prev;
        const unsigned char* v = base + prev;
        prev = end;
        utTrace("      ");
        utTrace(" <%d> 0x%x ", c - 1, e);
        // An end before its start, or a value past PGO_FRAMEREF, ends the listing, since each
        // later column starts where this one ends.
        if (len < 0 || v + len > pg + PGO_FRAMEREF) {
            utTrace("\n");
            break;
        }
        if ((e & 0xF000) == 0x1000) {
            // The precision is needed because column values carry no terminator; it also cuts long
            // text at 40 characters.
            utTrace("\"%.*s\"%s", len < 40 ? len : 40, reinterpret_cast<const char*>(v), len > 40 ? "..." : "");
        } else {
            for (int i = 0; i < len && i < 20; ++i) {
                utTrace("0x%x", v[i]);
                if (i % 4 == 3) utTrace(" ");
            }
            if (len > 20) utTrace("...");
        }
        utTrace("\n");
    }
    return 0;
}
