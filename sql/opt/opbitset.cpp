// Sets of small numbers: allocation from the statement's command memory,
// counting, subsets, combination, walking and the trace dump.
//
// The set operations work on members, not raw bits: a complemented operand
// is read through its flag, and a result is stored back in the destination's
// own form (its flag unchanged), so every operation gives the same answer
// whichever form its operands are in.
#include "sql/opt/opbitset.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "sql/lx/lxsess.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

static constexpr const char* kSource = "sql/opt/opbitset";

namespace {

// Number of 1 bits of every byte value.
struct BitCounts {
    std::uint8_t n[256];
    constexpr BitCounts() : n{} {
        for (int b = 0; b < 256; ++b) n[b] = static_cast<std::uint8_t>((b & 1) + n[b / 2]);
    }
};
constexpr BitCounts kBitCounts;

int countBits(std::uint32_t w) {
    return kBitCounts.n[w & 0xFF] + kBitCounts.n[(w >> 8) & 0xFF] + kBitCounts.n[(w >> 16) & 0xFF] +
           kBitCounts.n[w >> 24];
}

// The bits of word i that stand for numbers of the set.
std::uint32_t validMask(const BitSet* s, int i) {
    const int limit = bsLimit(s);
    const int lo = 32 * i;
    if (lo + 32 <= limit) return ~std::uint32_t{0};
    if (lo >= limit) return 0;
    return (std::uint32_t{1} << (limit - lo)) - 1;
}

// The members held in word i, one bit each; 0 beyond the set's words.
std::uint32_t memberWord(const BitSet* s, int i) {
    if (i >= s->nWords) return 0;
    const std::uint32_t w = bsWords(s)[i];
    return (s->fCompl ? ~w : w) & validMask(s, i);
}

// Stores the members m as word i in the set's own form.
void storeMembers(BitSet* s, int i, std::uint32_t m) { bsWords(s)[i] = s->fCompl ? ~m : m; }

BitSet* allocSet(SCMD* stmt, HeapCmdList** mark, int nWords) {
    const std::size_t size = BS_HEAD + 4 * static_cast<std::size_t>(nWords);
    void* p = nullptr;
    const int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, size, &p, mark);
    if (rc != 0) {
        // The record says where the statement ran out, not only the code.
        svSetError(stmt, stmt->session, rc, __LINE__, kSource, static_cast<int>(size), 0, 0);
        svRaiseError(stmt, rc);
    }
    auto* s = static_cast<BitSet*>(p);   // zero-filled by the heap
    s->nWords = static_cast<std::uint8_t>(nWords);
    s->wordsAt = BS_HEAD;
    return s;
}

BitSet* newEmpty(SCMD* stmt, HeapCmdList** mark) {
    BitSet* s = allocSet(stmt, mark, BS_WORDS);
    s->fCompl = 0;
    s->nBits = BS_BITS;
    return s;
}

// Collects dump text and hands it to the trace in as few chunks as fit.
struct DumpText {
    char buf[1024];
    std::size_t len = 0;

    void add(const char* text) {
        const std::size_t n = std::strlen(text);
        if (len + n >= sizeof buf) flush();
        std::memcpy(buf + len, text, n);
        len += n;
        buf[len] = '\0';
    }
    void flush() {
        if (len == 0) return;
        utTraceText(buf);
        len = 0;
        buf[0] = '\0';
    }
};

}  // namespace

BitSet* bsNew(SCMD* stmt) { return newEmpty(stmt, &stmt->cmhp); }

BitSet* bsNewAt(SCMD* stmt, HeapCmdList** mark) { return newEmpty(stmt, mark); }

BitSet* bsCopy(SCMD* stmt, const BitSet* set) {
    if (set == nullptr) return nullptr;
    BitSet* s = allocSet(stmt, &stmt->cmhp, set->nWords);
    s->fCompl = set->fCompl;
    s->nBits = set->nBits;
    std::memcpy(bsWords(s), bsWords(set), 4 * static_cast<std::size_t>(set->nWords));
    return s;
}

void bsFree(BitSet* /*set*/) {}

int bsCount(const BitSet* set) {
    if (set == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < set->nWords; ++i) n += countBits(memberWord(set, i));
    return n;
}

int bsIsSubset(const BitSet* a, const BitSet* b) {
    if (bsCount(b) == 0) return 1;
    if (bsCount(a) == 0) return 0;
    for (int i = 0; i < b->nWords; ++i) {
        if (memberWord(b, i) & ~memberWord(a, i)) return 0;
    }
    return 1;
}

void bsCombine(BitSet* dst, const BitSet* src, int op) {
    if (dst == nullptr || src == nullptr || src->nWords > dst->nWords) return;
    if (op < BS_UNION || op > BS_COPY) return;
    for (int i = 0; i < src->nWords; ++i) {
        const std::uint32_t d = memberWord(dst, i);
        const std::uint32_t s = memberWord(src, i);
        std::uint32_t r = 0;
        switch (op) {
        case BS_UNION: r = d | s; break;
        case BS_INTERSECT: r = d & s; break;
        case BS_SYMDIFF: r = d ^ s; break;
        default: r = s; break;
        }
        storeMembers(dst, i, r);
    }
    // src has no members beyond its words.
    if (op == BS_INTERSECT || op == BS_COPY) {
        for (int i = src->nWords; i < dst->nWords; ++i) storeMembers(dst, i, 0);
    }
}

int bsNext(const BitSet* set, int* position) {
    const int limit = set == nullptr ? 0 : bsLimit(set);
    if (*position >= limit - 1) {
        *position = -1;
        return -1;
    }
    int from = *position < 0 ? 0 : *position + 1;
    for (int i = from / 32; from < limit; ++i, from = 32 * i) {
        // Members of word i at or above from.
        const std::uint32_t m = memberWord(set, i) & (~std::uint32_t{0} << (from % 32));
        if (m != 0) {
            *position = 32 * i + std::countr_zero(m);
            return *position;
        }
    }
    *position = -1;
    return -1;
}

void bsDump(const BitSet* set) {
    const int count = bsCount(set);
    if (count == 0) {
        utTrace("EMPTY SET\n");
        return;
    }
    DumpText out;
    char item[32];
    std::snprintf(item, sizeof item, "{ %d %s: ", count, set->fCompl ? "COMPL " : "");
    out.add(item);
    for (int n = -1; bsNext(set, &n) >= 0;) {
        std::snprintf(item, sizeof item, "%d, ", n);
        out.add(item);
    }
    out.add("\b\b }\n");
    out.flush();
}
