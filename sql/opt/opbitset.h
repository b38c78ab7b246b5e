// Sets of small numbers (0-255): the sources a predicate uses or a plan
// covers, the members of an equi-join group, the factors a plan node
// evaluates, indexes not to be used, column numbers. Source and factor
// numbers start at 1, so bit 0 normally stays empty.
//
// A set is one allocation from the statement's command memory: an 8-byte
// head directly followed by its 32-bit words. Number n is bit n % 32 of word
// n / 32. In a complemented set the members are the numbers whose bits are
// clear. Only positions below the bit count (and inside the words) hold
// numbers; a number outside them is never a member, whatever the flag.
// Sets die with the statement's memory; nothing frees a single set.
#pragma once
#include <cstddef>
#include <cstdint>

struct SCMD;
struct HeapCmdList;

struct BitSet {
    std::uint8_t nWords;      // 32-bit words behind the head; 8 for every set made here
    std::uint8_t fCompl;      // 1: the members are the clear bits
    std::uint16_t nBits;      // valid bit positions; 256 for every set made here
    std::uint32_t wordsAt;    // offset of the words from the head: always BS_HEAD
};
static_assert(sizeof(BitSet) == 8, "the words follow an 8-byte head");

constexpr int BS_HEAD = 8;
constexpr int BS_WORDS = 8;
constexpr int BS_BITS = 256;

// The operations of bsCombine.
enum BsOp : int {
    BS_UNION = 1,
    BS_INTERSECT = 2,
    BS_SYMDIFF = 3,
    BS_COPY = 4,
};

inline std::uint32_t* bsWords(BitSet* s) { return reinterpret_cast<std::uint32_t*>(s + 1); }
inline const std::uint32_t* bsWords(const BitSet* s) { return reinterpret_cast<const std::uint32_t*>(s + 1); }

// Positions that hold numbers: the bit count, but never more than the words
// have room for, so a head whose two counts disagree cannot reach past the
// allocation.
inline int bsLimit(const BitSet* s) {
    const int room = 32 * s->nWords;
    return s->nBits < room ? s->nBits : room;
}

// Makes n a member (0 <= n < bit count; other n are ignored). In a
// complemented set that clears bit n.
inline void bsAdd(BitSet* s, int n) {
    if (s == nullptr || n < 0 || n >= bsLimit(s)) return;
    const std::uint32_t bit = std::uint32_t{1} << (n % 32);
    if (s->fCompl)
        bsWords(s)[n / 32] &= ~bit;
    else
        bsWords(s)[n / 32] |= bit;
}

// 1 when n is a member: its bit, inverted for a complemented set; 0 for n
// outside 0 to bit count - 1 and for an absent set.
inline int bsTest(const BitSet* s, int n) {
    if (s == nullptr || n < 0 || n >= bsLimit(s)) return 0;
    const int bit = static_cast<int>((bsWords(s)[n / 32] >> (n % 32)) & 1u);
    return s->fCompl ? bit ^ 1 : bit;
}

// Empties the set: every word and the complemented flag to 0.
inline void bsClear(BitSet* s) {
    if (s == nullptr) return;
    s->fCompl = 0;
    std::uint32_t* w = bsWords(s);
    for (int i = 0; i < s->nWords; ++i) w[i] = 0;
}

// A new empty set of 256 numbers from the statement's command memory (level
// 3 under the statement's mark). When the heap cannot give it, its code is
// recorded in the statement's error record and raised.
BitSet* bsNew(SCMD* stmt);

// The same under the caller's command mark (the command pointer the heap
// names a list by).
BitSet* bsNewAt(SCMD* stmt, HeapCmdList** mark);

// A new set with the same word count, flag, bit count and words, from the
// statement's command memory; failures raise as for bsNew. An absent set
// copies to an absent set.
BitSet* bsCopy(SCMD* stmt, const BitSet* set);

// Sets go with the statement's memory; this does nothing.
void bsFree(BitSet* set);

// The number of members; 0 for an absent set.
int bsCount(const BitSet* set);

// 1 when every member of b is a member of a (an absent or empty b is a
// subset of anything, an absent a counts as empty), else 0.
int bsIsSubset(const BitSet* a, const BitSet* b);

// dst := dst op src over the members (BsOp: union, intersection, symmetric
// difference, copy). dst keeps its flag, bit count and word count. Nothing
// happens when src has more words than dst, when either set is absent or
// when op is not 1 to 4. dst's numbers beyond src's words stay as they were
// for a union or symmetric difference and lose their membership for an
// intersection or a copy.
void bsCombine(BitSet* dst, const BitSet* src, int op);

// The smallest member greater than *position, stored in *position and
// returned; -1 (also stored) when there is none. Start with -1 to walk all
// members.
int bsNext(const BitSet* set, int* position);

// Writes the set to the trace: "{ count COMPL : m, m, \b\b }" (the marker
// empty for a plain set), or "EMPTY SET" when it has no member.
void bsDump(const BitSet* set);
