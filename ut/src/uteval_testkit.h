// Test support for the evaluator's tests: a builder of small PredBlocks with
// a hand-written operation program and a data area of constants, and an
// operand-fetch callback for mode 0 that reads constants from the data area
// and columns from a row of value cells. The callback checks every offset it
// reads against the block, so that random programs can be fed through it.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utfunc.h"
#include "ut/src/utpdblk.h"
#include "ut/src/utval.h"

namespace evtest {

// Makes PredBlocks for tests and reads them back. Builder collects operation words and constants
// through chained calls, and build() lays them out as a header, the words, and a data area whose
// directory gives each constant's kind and end offset. pageGet reads such a block one word per
// call, moving the caller's position and turning a valid word into an operator code or a value
// cell. registerCallbacks has to run before an evaluation that relies on these hooks, and the cell
// helpers make values for the row that pageGet takes columns from.
struct Const {
    std::uint16_t kind;
    std::vector<unsigned char> bytes;  // data-area form
};

// Constants are numbered from 1 in the order they are added, and their OD words hold that number
// until build() knows where the data area starts. For example, i(7).col(1) leaves the words 1 and
// PD_W_OC | 1, with odAt holding position 0.
class Builder {
public:
    // Appends operation words.
    Builder& op(int code) {
        prog.push_back(static_cast<std::uint16_t>(code & 0x3FFF));
        return *this;
    }
    Builder& col(int c) {
        prog.push_back(static_cast<std::uint16_t>(PD_W_OC | (c & 0x3FFF)));
        return *this;
    }
    // The word goes in unmasked and is not recorded in odAt, so build() leaves it as written. An
    // OD word made by hand must already hold its final offset.
    Builder& word(std::uint16_t w) {
        prog.push_back(w);
        return *this;
    }
    Builder& i(std::int32_t v) { return od(VK_INT, &v, 4); }
    Builder& f(double v) { return od(VK_FLT, &v, 8); }
    Builder& d(const PackedDecimal& v) { return od(VK_DEC, &v, 12); }
    Builder& oid(const unsigned char v[8]) { return od(VK_OID, v, 8); }
    Builder& s(const std::string& v) { return text(VK_CHAR, v); }
    Builder& b(const std::string& v) { return text(VK_BIN, v); }
    // A constant of any kind in its data-area form.
    Builder& value(std::uint16_t kind, const std::vector<unsigned char>& bytes) {
        // The bytes get no padding, so a length that is not a multiple of 4 moves the constants
        // after it off that boundary.
        return od(kind, bytes.data(), bytes.size());
    }

    // Index of the next constant's directory entry, for OD words written by hand.
    std::vector<std::uint16_t> prog;
    std::vector<Const> consts;
    std::vector<std::size_t> odAt;  // program positions of OD words, patched in build()

    // The block image (8-byte aligned storage).
    std::vector<std::uint64_t> build(std::uint16_t tgcd = 0, std::uint8_t tgpre = 0, std::uint8_t tgsca = 0) const {
        int hoff = static_cast<int>(prog.size()) * 2;
        // Rounds the start of the data area up to a multiple of 4: three words take 6 bytes, so
        // the data begins at 8.
        int doff = (hoff + 3) & ~3;
        int entries = 1 + static_cast<int>(consts.size());
        // An even number of 2-byte entries lets the first constant start on a multiple of 4. Two
        // constants need 3 entries, so 4 are made; the spare one stays 0, and pageGet rejects it
        // because its end lies before its start.
        if (entries % 2) ++entries;
        std::vector<unsigned char> data;
        if (!consts.empty()) {
            data.resize(static_cast<std::size_t>(entries) * 2, 0);
            int off = entries * 2;
            pdPutU16(&data[0], static_cast<std::uint16_t>(off));
            for (std::size_t k = 0; k < consts.size(); ++k) {
                // Appending can move the buffer, so the address of the directory entry is taken
                // again after it.
                data.insert(data.end(), consts[k].bytes.begin(), consts[k].bytes.end());
                off += static_cast<int>(consts[k].bytes.size());
                // The end offset shares the entry with the kind and is read back from the low 12
                // bits, so the data area must stay below 4096 bytes. A single INT gives entry 0 =
                // 4 and entry 1 = VK_INT | 8.
                pdPutU16(&data[2 * (k + 1)], static_cast<std::uint16_t>(consts[k].kind | off));
            }
        }
        int tlen2 = doff + static_cast<int>(data.size()) + PD_HDR_LEN;
        // tlen2 is the length in use; tlen rounds it up to whole 64-bit units. pageGet limits the
        // words by tlen and the constants by tlen2.
        int tlen = (tlen2 + 7) & ~7;
        std::vector<std::uint64_t> store(static_cast<std::size_t>(tlen) / 8, 0);
        unsigned char* raw = reinterpret_cast<unsigned char*>(store.data());
        PredBlock h{};
        std::memcpy(h.mark, PD_MARK, 4);
        h.tlen = static_cast<std::int16_t>(tlen);
        h.tlen2 = static_cast<std::int16_t>(tlen2);
        h.ooff = 0;
        h.hoff = static_cast<std::int16_t>(hoff);
        h.doff = static_cast<std::int16_t>(doff);
        h.tgcd = tgcd;
        h.tgpre = tgpre;
        h.tgsca = tgsca;
        std::memcpy(raw, &h, sizeof h);
        // Patching a copy keeps the constant numbers in prog, so build() can run again after more
        // has been added and doff has changed.
        std::vector<std::uint16_t> words = prog;
        // Turns a constant's number into the offset of its directory entry, counted from the end
        // of the header: with doff 8, constant 2 becomes PD_W_OD | 12.
        for (std::size_t k = 0; k < odAt.size(); ++k)
            words[odAt[k]] = static_cast<std::uint16_t>(PD_W_OD | (doff + 2 * (words[odAt[k]] & 0x3FFF)));
        for (std::size_t k = 0; k < words.size(); ++k) pdPutU16(raw + PD_HDR_LEN + 2 * k, words[k]);
        if (!data.empty()) std::memcpy(raw + PD_HDR_LEN + doff, data.data(), data.size());
        return store;
    }

private:
    Builder& od(std::uint16_t kind, const void* p, std::size_t n) {
        Const c{kind, std::vector<unsigned char>(static_cast<const unsigned char*>(p),
                                                 static_cast<const unsigned char*>(p) + n)};
        consts.push_back(c);
        odAt.push_back(prog.size());
        prog.push_back(static_cast<std::uint16_t>(consts.size()));  // value number, patched later
        return *this;
    }
    Builder& text(std::uint16_t kind, const std::string& v) {
        std::vector<unsigned char> bytes(2 + v.size());
        pdPutU16(bytes.data(), static_cast<std::uint16_t>(v.size()));
        std::memcpy(bytes.data() + 2, v.data(), v.size());
        // Pads the 2 length bytes and the text to a multiple of 4: 3 characters take 5 bytes and
        // grow to 8. The stored length still counts the text alone.
        bytes.resize((v.size() + 5) & ~std::size_t{3}, 0);
        consts.push_back(Const{kind, bytes});
        odAt.push_back(prog.size());
        prog.push_back(static_cast<std::uint16_t>(consts.size()));
        return *this;
    }
};

// The result points into the vector's storage, so it is valid only while store lives and is not
// resized.
inline const PredBlock* blk(const std::vector<std::uint64_t>& store) {
    return reinterpret_cast<const PredBlock*>(store.data());
}

// Fetch counters, for tests that check what was (not) evaluated.
inline int gFetches = 0;
// Counts column words, column 0 included. Nothing here resets the two counters, so a test has to
// zero them or compare differences.
inline int gColumnFetches = 0;

// Mode-0 operand fetch: ctx3 points to a std::vector<ValueCell> row
// (column c is row[c - 1], missing columns are NULL).
inline int pageGet(const PredBlock* b, Pool*, std::int32_t* pos, EvalEntry* e, void*, void*, void** ctx3, void**,
                   void**) {
    // Counted ahead of the checks, so a rejected fetch counts too.
    ++gFetches;
    const unsigned char* base = pdBase(b);
    int room = b->tlen - PD_HDR_LEN;
    if (b->ooff < 0 || b->hoff < b->ooff || b->hoff > room) return ERR_PD_INVALID_OPR;
    int words = (b->hoff - b->ooff) / 2;
    if (*pos < 0 || *pos >= words) return ERR_PD_INVALID_OPR;
    std::uint16_t w = pdGetU16(base + b->ooff + 2 * *pos);
    // Moves on before the word is decoded, so a bad operand still uses up its word, while a
    // position out of range is left unchanged.
    ++*pos;
    std::memset(e, 0, sizeof *e);
    e->flag = w & PD_WORD_CLASS;
    std::uint16_t v = w & PD_WORD_VALUE;
    switch (w & PD_WORD_CLASS) {
    case PD_W_OP: e->op = v; return 0;
    case PD_W_OC: {
        ++gColumnFetches;
        // Column 0 yields INT 0 without a row, which also keeps the index v - 1 below from
        // wrapping.
        if (v == 0) {
            vcSetInt(e->cell, 0);
            return 0;
        }
        const auto* row = static_cast<const std::vector<ValueCell>*>(*ctx3);
        if (row == nullptr || v > row->size()) vcSetNull(e->cell);
        else e->cell = (*row)[v - 1];
        return 0;
    }
    case PD_W_OS: return ERR_PD_INV_PD;
    default: break;
    }
    // OD: a directory entry of the data area.
    if (b->doff < 0 || b->tlen2 > b->tlen) return ERR_PD_INVALID_OPD;
    int dataLen = b->tlen2 - PD_HDR_LEN - b->doff;
    // From here on offsets count from the start of the data area. Entry 0 is the directory length,
    // so a constant's entry sits at an even offset of 2 or more.
    int rel = v - b->doff;
    if (dataLen < 4 || rel < 2 || rel % 2 != 0) return ERR_PD_INVALID_OPD;
    const unsigned char* data = base + b->doff;
    int dirLen = pdGetU16(data) & 0xFFF;
    if (rel >= dirLen || dirLen > dataLen) return ERR_PD_INVALID_OPD;
    std::uint16_t ent = pdGetU16(data + rel);
    // Constants lie back to back, so the entry before gives the start. With entries 8, VK_INT | 12
    // and VK_INT | 16, rel 4 gives start 12 and end 16.
    int start = pdGetU16(data + rel - 2) & 0xFFF;  // entry 0 holds the directory length
    int end = ent & 0xFFF;
    if (start < dirLen || end < start || end > dataLen) return ERR_PD_INVALID_OPD;
    const unsigned char* p = data + start;
    int n = end - start;
    switch (ent & VK_MASK) {
    case VK_INT: {
        if (n < 4) return ERR_PD_INV_INT;
        std::int32_t x;
        std::memcpy(&x, p, 4);
        vcSetInt(e->cell, x);
        return 0;
    }
    case VK_FLT: {
        if (n < 8) return ERR_PD_INV_FLT;
        double x;
        // Copied because a constant may start on a multiple of 4 that is not one of 8.
        std::memcpy(&x, p, 8);
        vcSetDouble(e->cell, x);
        return 0;
    }
    case VK_DEC: {
        if (n < 12) return ERR_PD_INVALID_OPD;
        PackedDecimal x;
        std::memcpy(&x, p, 12);
        e->cell.kind = VK_DEC;
        e->cell.length = static_cast<std::int16_t>(utDecLen(&x));
        std::memcpy(e->cell.payload, &x, 12);
        return 0;
    }
    case VK_CHAR:
    case VK_BIN: {
        if (n < 2) return ERR_PD_INVALID_OPD;
        int len = pdGetU16(p);
        if (len > n - 2) return ERR_PD_INVALID_OPD;
        // The cell points into the block, so the block must outlive it. len may be smaller than n
        // - 2, since the padding lies inside the entry's range.
        vcSetPtr(e->cell, ent & VK_MASK, p + 2, static_cast<std::int16_t>(len));
        return 0;
    }
    case VK_OID:
        if (n < 8) return ERR_PD_INVALID_OPD;
        vcSetPtr(e->cell, VK_OID, p, 8);
        return 0;
    case VK_NULL: vcSetNull(e->cell); return 0;
    default: return ERR_PD_INVALID_OPD;
    }
}

// Registers the test callbacks once per process.
inline void registerCallbacks(UtBlobMatchFn match = nullptr) {
    // Only the first call has an effect. A match function passed later is ignored, so a test
    // program that needs one must pass it the first time.
    static bool done = false;
    if (done) return;
    done = true;
    utSetPageGetFn(pageGet, 0);
    utSetPageGetFn0(utLikeMatch);
    if (match) utSetBlobMatchFn(match, 0);
}

inline ValueCell intCell(std::int32_t v) {
    ValueCell c{};
    vcSetInt(c, v);
    return c;
}
inline ValueCell nullCell() {
    ValueCell c{};
    vcSetNull(c);
    return c;
}
inline ValueCell dblCell(double v) {
    ValueCell c{};
    vcSetDouble(c, v);
    return c;
}
// The text must outlive the cell.
inline ValueCell strCell(const std::string& s, std::uint16_t kind = VK_CHAR) {
    ValueCell c{};
    // The length is a signed 16-bit value, so the text may have at most 32767 bytes.
    vcSetPtr(c, kind, s.data(), static_cast<std::int16_t>(s.size()));
    return c;
}
inline ValueCell decCell(const PackedDecimal& d) {
    ValueCell c{};
    c.kind = VK_DEC;
    c.length = static_cast<std::int16_t>(utDecLen(&d));
    std::memcpy(c.payload, &d, 12);
    return c;
}
inline PackedDecimal dec(const char* digits, int frac, int precision, int scale) {
    PackedDecimal d{};
    utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d,
               static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale));
    return d;
}

}  // namespace evtest
