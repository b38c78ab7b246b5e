// Predicate dump. A block may come from a damaged row or a wrong pointer, so
// every directory and value is checked against its section before it is
// read: what lies outside is reported by its length only.
#include "ut/src/utpddump.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ut/src/uttrace.h"
#include "ut/src/utval.h"

// The kind sits in the top four bits, so the shift gives 0 to 15 and the index cannot leave the
// table, whatever a damaged entry holds. 0x2008 gives 2, "INT "; kinds without a name print as
// their hex digit.
const char* utDumpKindName(std::uint16_t typeCode) {
    static const char* const names[16] = {"BIN ", "CHAR", "INT ", "FLT ", "OID ", "BLOB", "DEC ", "7XXX",
                                          "8XXX", "9XXX", "AXXX", "BXXX", "CXXX", "DXXX", "EXXX", "NULL"};
    return names[typeCode >> 12];
}

// A negative result of vfprintf counts as nothing, so the sums that callers build from these
// results keep the indent count.
int utDumpPrintf(int indent, const char* format, ...) {
    int n = 0;
    for (int i = 0; i < indent; ++i) n += std::fprintf(stderr, "        ");
    va_list ap;
    va_start(ap, format);
    int m = std::vfprintf(stderr, format, ap);
    va_end(ap);
    return m > 0 ? n + m : n;
}

// Hex goes out byte by byte while the same bytes collect in text, which is printed once 16 are
// reached or the input ends. A length of 0 prints nothing, not even a line end.
void utDumpBytes(const void* bytes, int length) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Up to 16 bytes stay on the line the caller has begun; more start on a fresh one so that the
    // full lines align.
    if (length > 16) std::fprintf(stderr, "\n  ");
    char text[17];
    int r = 0;
    for (int i = 0; i < length; ++i) {
        std::fprintf(stderr, "%02x ", p[i]);
        // Replacing control bytes also keeps a zero byte from ending the %s output early. Bytes
        // from 0x7f up pass unchanged.
        text[r++] = p[i] < 0x20 ? '.' : static_cast<char>(p[i]);
        if ((i + 1) % 16 == 0) {
            text[16] = '\0';
            // The two blanks already indent the next line, so a length that is an exact multiple
            // of 16 ends with them.
            std::fprintf(stderr, "  %s\n  ", text);
            r = 0;
        } else if ((i + 1) % 8 == 0) {
            std::fprintf(stderr, "- ");
        }
    }
    if (length % 16 != 0) {
        text[r] = '\0';
        // The text starts in the same column as that of a full line.
        const int width = r + 3 * (16 - r) + 2 + (r < 8 ? 2 : 0);
        // Right alignment fills the columns of the absent bytes: 4 bytes give 4 + 36 + 2 + 2 = 44,
        // which is 40 blanks and the text. The last 2 stands for the "- " that a line of fewer
        // than 8 bytes never printed.
        std::fprintf(stderr, "%*s\n", width, text);
    }
}

// Prints the fields as they stand and follows none of the section offsets, so a block with a wrong
// offset still shows it.
int utDumpPredHeader(const PredBlock* b, int indent) {
    if (!b) {
        utDumpPrintf(indent, "NIL predicate\n");
        return 1;
    }
    if (!pdHasMark(b)) {
        utDumpPrintf(indent, "Invalid predicate\n");
        return 1;
    }
    utDumpPrintf(indent, "---- Predicate ----\n");
    utDumpPrintf(indent, "start addr(0x%0lx)\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(b)));
    // The precision of 4 is needed because the mark is read as four characters with no terminator
    // expected.
    utDumpPrintf(indent, "mark(%4.4s) \t", b->mark);
    utDumpPrintf(indent, "necol(%4d) \t", b->necol);
    utDumpPrintf(indent, "tlen(%4d) \t", b->tlen);
    utDumpPrintf(indent, "tlen2(%4d) \n", b->tlen2);
    utDumpPrintf(indent, "stoff(%4d) \t", b->stoff);
    utDumpPrintf(indent, "spoff(%4d) \t", b->spoff);
    utDumpPrintf(indent, "xstoff(%4d) \t", b->xstoff);
    utDumpPrintf(indent, "xspoff(%4d) \n", b->xspoff);
    utDumpPrintf(indent, "ooff(%4d) \t", b->ooff);
    utDumpPrintf(indent, "hoff(%4d) \t", b->hoff);
    utDumpPrintf(indent, "doff(%4d) \n", b->doff);
    utDumpPrintf(indent, "tgcd(%4x, %4d) \t", b->tgcd & VK_MASK, b->tgcd & TC_NUM_MASK);
    utDumpPrintf(indent, "tgpre(%4d) \t", b->tgpre);
    utDumpPrintf(indent, "tgsca(%4d) \t", b->tgsca);
    utDumpPrintf(indent, "data(0x%0lx) \n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pdBase(b))));
    return 0;
}

namespace {

// One value image (a key or the data area) of len bytes; dataArea adds each
// directory entry's offset from byte 28 (base) to its line.
int dumpImage(const unsigned char* img, int len, int indent, bool dataArea, int base) {
    // Too short to hold even entry 0, which carries the directory length.
    if (len < 2) return utDumpPrintf(indent, "cd len %d\n", 0);
    // Entry 0 gives the directory's length in bytes, which is also where the first value starts.
    // The low bits of entry i give the end of value i, the top bits its kind. With length 4 and
    // entry 1 at 0x2008, the one value is an INT in bytes 4 to 7.
    const int dirLen = pdGetU16(img) & TC_NUM_MASK;
    int n = utDumpPrintf(indent, "cd len %d\n", dirLen);
    int prev = dirLen;
    for (int i = 1; i < dirLen / 2; ++i) {
        // A damaged length can promise more entries than the image holds; reading stops at the
        // last whole one.
        if (2 * i + 2 > len) break;
        const std::uint16_t e = pdGetU16(img + 2 * i);
        const int end = e & TC_NUM_MASK;
        // Negative when the ends run backwards; such a value gets its line but none of its bytes
        // are read.
        const int vlen = end - prev;
        // With the data area at 8, entry 1 prints as (000a), the same number its operand shows in
        // the program as (OD, 0x000a).
        if (dataArea)
            n += utDumpPrintf(indent, "%02d (%04x) (%s,%d) -->", i, base + 2 * i, utDumpKindName(e), vlen);
        else
            n += utDumpPrintf(indent, "%02d (%s,%d) -->", i, utDumpKindName(e), vlen);
        // A marker (or a value outside the image) has no bytes; its line
        // is ended here so the next line does not run on.
        if (vlen > 0 && prev >= 0 && end <= len) utDumpBytes(img + prev, vlen);
        else n += std::fprintf(stderr, "\n");
        prev = end;
    }
    return n;
}

}  // namespace

int utDumpPredBody(const PredBlock* b, int indent) {
    if (!b) return utDumpPrintf(indent, "NIL predicate\n");
    if (!pdHasMark(b)) return utDumpPrintf(indent, "Invalid predicate\n");
    const unsigned char* base = pdBase(b);
    // Section offsets count from pdBase, so the header has to come off tlen before they are
    // compared with it.
    const int room = b->tlen - PD_HDR_LEN;  // bytes behind the header
    auto inside = [&](int from, int to) { return from >= 0 && to >= from && to <= room; };
    int n = 0;
    // Each key ends where the next begins, and the operation offset closes the fourth, hence five
    // bounds for four keys.
    const int bounds[5] = {b->stoff, b->spoff, b->xstoff, b->xspoff, b->ooff};
    static const char* const heads[4] = {"-- start key\n", "-- stop key\n", "-- extra start key\n",
                                         "-- extra stop key\n"};
    for (int s = 0; s < 4; ++s) {
        const int len = pdKeyLen(bounds[s], bounds[s + 1]);
        if (len == 0) continue;
        n += utDumpPrintf(indent, "%s", heads[s]);
        if (inside(bounds[s], bounds[s] + len)) n += dumpImage(base + bounds[s], len, indent, false, 0);
    }
    // A predicate answered by its keys alone has no program words and so gets no heading.
    if (b->hoff > b->ooff && inside(b->ooff, b->hoff)) {
        n += utDumpPrintf(indent, "-- operation\n");
        const int words = (b->hoff - b->ooff) / 2;
        for (int w = 0; w < words; ++w) {
            const std::uint16_t v = pdGetU16(base + b->ooff + 2 * w);
            const int val = v & PD_WORD_VALUE;
            switch (v & PD_WORD_CLASS) {
            case PD_W_OP:
                // The operator number comes from the block, so it is checked before it indexes
                // PredOpTable.
                n += utDumpPrintf(indent, "%02d (OP,%s)\n", w, val < PD_OP_COUNT ? PredOpTable[val].text : "???");
                break;
            case PD_W_OD: n += utDumpPrintf(indent, "%02d (OD, 0x%04x)\n", w, val); break;
            case PD_W_OC: n += utDumpPrintf(indent, "%02d (OC, %d)\n", w, val); break;
            default: n += utDumpPrintf(indent, "%02d (OS, %d)\n", w, val); break;
            }
        }
    }
    const int hostLen = pdHostLen(b);
    if (hostLen > 0 && inside(b->hoff, b->hoff + hostLen)) {
        n += utDumpPrintf(indent, "-- host description\n");
        for (int i = 0; i < hostLen / 12; ++i) {
            PredHostDesc h;
            // Copied out because the offset need not suit the struct's alignment. The stride of 12
            // has to stay equal to the size of PredHostDesc.
            std::memcpy(&h, base + b->hoff + 12 * i, sizeof h);
            n += utDumpPrintf(indent, "%02d hid(%d),sc(%d,%d),off(0x%x)\n", i, h.hid, h.source, h.column,
                              static_cast<std::uint16_t>(h.off));
        }
    }
    n += utDumpPrintf(indent, "-- data area\n");
    // Only decides whether there is a data area: tlen2 44, header 28 and doff 8 leave 8 bytes, a
    // 4-byte directory and one INT.
    const int dataLen = b->tlen2 - PD_HDR_LEN - b->doff;
    if (dataLen > 0 && inside(b->doff, b->doff + dataLen)) {
        // Run-time values lie behind the used length, up to tlen.
        n += dumpImage(base + b->doff, room - b->doff, indent, true, b->doff);
    } else {
        n += utDumpPrintf(indent, "cd len %d\n", 0);
    }
    n += utDumpPrintf(indent, "---- end of pred dump\n");
    return n;
}

int utDumpPred(int indent, const PredBlock* b) { return utDumpPredBody(b, indent); }

int utDumpPredAll(const PredBlock* b) {
    int rc = utDumpPredHeader(b, 0);
    // The body repeats the null and mark checks, so calling it after a failed header would print
    // the same message twice.
    if (rc == 0) utDumpPredBody(b, 0);
    return rc;
}

// The set starts with 16-bit words, word 0 for the table and word c for column c, each an offset
// from the start of the set. Zero means no constraint, and a negative word means two blocks, one
// behind the other. The set must hold columnCount + 1 words.
void utDumpPredSet(const void* predSet, int columnCount) {
    const auto* set = static_cast<const unsigned char*>(predSet);
    if (!set) return;
    auto at = [&](int off) { return reinterpret_cast<const PredBlock*>(set + off); };
    const auto word = [&](int i) { return static_cast<std::int16_t>(pdGetU16(set + 2 * i)); };
    if (word(0) != 0) {
        utTrace("***** dump table predicate *****\n");
        utDumpPredAll(at(word(0)));
    }
    for (int c = 1; c <= columnCount; ++c) {
        utTrace("***** dump column %d predicate *****\n", c);
        const int w = word(c);
        if (w == 0) continue;
        const int off = w < 0 ? -w : w;
        const PredBlock* first = at(off);
        utDumpPredAll(first);
        // The second block has no offset of its own and is found through the first one's tlen,
        // which means nothing unless the mark is there.
        if (w < 0 && pdHasMark(first)) utDumpPredAll(at(off + first->tlen));
    }
}
