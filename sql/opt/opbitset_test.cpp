/*
 * Checks the number sets against a plain model in which the expected members are std::set values.
 * Operands are written bit by bit into sets from a test statement's memory, or into sets of other
 * sizes held on the stack, and results are read back through both bsTest and bsNext. Many tests
 * run over the plain and the complemented form, since both must give the same answers. The
 * allocation failures use a hand-made statement with a broken heap instead of the fixture, and the
 * dump text is caught by a trace sink set for one call.
 */
#include "sql/opt/opbitset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/lx/lxtestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

namespace {

using Members = std::set<int>;

// Both ends are included, so range(0, 255) holds all 256 numbers.
Members range(int lo, int hi) {
    Members m;
    for (int n = lo; n <= hi; ++n) m.insert(n);
    return m;
}

// Takes its own copy of m, so the caller's set stays whole.
Members without(Members m, std::initializer_list<int> gone) {
    for (int n : gone) m.erase(n);
    return m;
}

// Writes bits straight into the words and sets the flag, so the tests do not
// build their operands with the routines they test. In a complemented set
// the members are the numbers below the bit count whose bits are clear.
void fill(BitSet* s, const Members& bits, bool complemented) {
    s->fCompl = complemented ? 1 : 0;
    std::uint32_t* w = bsWords(s);
    for (int i = 0; i < s->nWords; ++i) w[i] = 0;
    // There is no range check here: the numbers must lie below 32 times the word count, or the
    // write goes past the set's words.
    for (int n : bits) w[n / 32] |= std::uint32_t{1} << (n % 32);
}

// The bits that give members m in the chosen form of a set of nBits numbers.
Members bitsFor(const Members& m, bool complemented, int nBits = 256) {
    // For a complemented set the bits are the non-members: {3} of 256 numbers gives every bit but
    // 3. nBits must match the set being filled, since for a set of 64 numbers the default would
    // give bits beyond its two words.
    if (!complemented) return m;
    Members bits;
    for (int n = 0; n < nBits; ++n)
        if (!m.count(n)) bits.insert(n);
    return bits;
}

// The members as bsTest and bsNext see them; both must agree.
Members members(const BitSet* s) {
    Members byTest;
    // Goes past 255 on purpose: if bsTest accepted a number outside the range, the two results
    // would differ.
    for (int n = 0; n < 300; ++n)
        if (bsTest(s, n)) byTest.insert(n);
    Members byNext;
    for (int n = -1; bsNext(s, &n) >= 0;) byNext.insert(n);
    EXPECT_EQ(byTest, byNext);
    return byTest;
}

// A set of another size, laid out as the routines expect (head, then words).
struct OddSet {
    // Two words for the 8-byte head and room for 16 words of bits, all zero at the start, so a new
    // set is plain and empty. What lies behind the set's own words can serve to show writes past
    // its end.
    alignas(8) std::uint32_t mem[2 + 16] = {};
    OddSet(int nWords, int nBits) {
        set()->nWords = static_cast<std::uint8_t>(nWords);
        set()->nBits = static_cast<std::uint16_t>(nBits);
        set()->wordsAt = BS_HEAD;
    }
    BitSet* set() { return reinterpret_cast<BitSet*>(mem); }
};

// Appends, because a long dump arrives in several pieces.
void collect(const char* text, std::size_t len, void* ctx) {
    static_cast<std::string*>(ctx)->append(text, len);
}

std::string dumpText(const BitSet* s) {
    std::string out;
    UtTraceSink old = utSetTraceSink(collect, &out);
    bsDump(s);
    // The sink is put back before returning, because the string it writes to ends with this
    // function.
    utSetTraceSink(old, nullptr);
    return out;
}

class BitSetTest : public ::testing::Test {
protected:
    // The set belongs to the statement's command memory in env, so the tests do not free it.
    BitSet* make(const Members& bits, bool complemented = false) {
        BitSet* s = bsNew(stmt());
        fill(s, bits, complemented);
        return s;
    }
    SCMD* stmt() { return env.stmt(); }
    // The test framework builds a new fixture for each test, so a test starts with a statement
    // that has not allocated anything through this class.
    LxTestEnv env;
};

TEST_F(BitSetTest, NewSetIsEmptyWithItsWordsBehindTheHead) {
    // Makes sure the list is empty beforehand; otherwise the later check that it is set would
    // prove nothing about bsNew.
    ASSERT_EQ(stmt()->cmhp, nullptr);
    BitSet* s = bsNew(stmt());
    ASSERT_NE(s, nullptr);
    EXPECT_NE(stmt()->cmhp, nullptr);   // taken from the statement's command list
    EXPECT_EQ(s->nWords, 8);
    EXPECT_EQ(s->fCompl, 0);
    EXPECT_EQ(s->nBits, 256);
    EXPECT_EQ(s->wordsAt, 8u);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(bsWords(s)), reinterpret_cast<unsigned char*>(s) + 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bsWords(s)[i], 0u);
    EXPECT_EQ(bsCount(s), 0);

    // Under another mark the set comes from the list that mark names.
    HeapCmdList* other = nullptr;
    BitSet* t = bsNewAt(stmt(), &other);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, stmt()->cmhp);
    EXPECT_EQ(t->nWords, 8);
    EXPECT_EQ(t->nBits, 256);
    EXPECT_EQ(members(t), Members{});
    bsFree(t);
    // bsFree above leaves the memory in place; freeing the list under its mark is what gives it
    // back.
    EXPECT_EQ(utHeapFree(env.session()->heap, HEAP_LVL_CMD, &other), 0);
}

// bsAdd and bsTest at the edges of the range, in both forms.
TEST_F(BitSetTest, AddAndTestAtTheBounds) {
    struct Case {
        int n;
        bool member;   // whether bsAdd makes it one
    };
    // 31 and 32 lie on either side of a word boundary, 255 is the last valid number and 256 the
    // first one outside. The extreme integers show that the range is tested before any shift or
    // index is formed.
    const Case cases[] = {{INT_MIN, false}, {-1, false}, {0, true},     {1, true},       {31, true},
                          {32, true},       {255, true}, {256, false}, {1000, false}, {INT_MAX, false}};
    for (bool complemented : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "n " << c.n << (complemented ? " complemented" : ""));
            // The empty set in either form: all words 0 when plain, all 256 bits set when
            // complemented.
            BitSet* s = make(bitsFor({}, complemented), complemented);   // no member
            std::uint32_t before[8];
            std::memcpy(before, bsWords(s), sizeof before);
            EXPECT_EQ(bsTest(s, c.n), 0) << "before the add";
            bsAdd(s, c.n);
            if (!c.member) {
                // An ignored number must leave the words as they were, not just the answer of
                // bsTest.
                EXPECT_EQ(std::memcmp(before, bsWords(s), sizeof before), 0);
                EXPECT_EQ(bsTest(s, c.n), 0);
            } else {
                EXPECT_EQ(bsTest(s, c.n), 1);
                // Comparing the whole membership also shows that no neighbouring number was
                // changed.
                EXPECT_EQ(members(s), Members{c.n});
            }
            EXPECT_EQ(s->fCompl, complemented ? 1 : 0);
        }
    }
    EXPECT_EQ(bsTest(nullptr, 3), 0);
    bsAdd(nullptr, 3);   // ignored
}

TEST_F(BitSetTest, ClearEmptiesBothForms) {
    for (bool complemented : {false, true}) {
        BitSet* s = make({0, 77, 255}, complemented);
        bsClear(s);
        // The flag has to go together with the words: zero words with the flag still set would
        // mean all 256 numbers.
        EXPECT_EQ(s->fCompl, 0);
        EXPECT_EQ(s->nBits, 256);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(bsWords(s)[i], 0u);
        EXPECT_EQ(bsCount(s), 0);
    }
}

TEST_F(BitSetTest, CountAndNextByForm) {
    struct Case {
        Members bits;   // the members written
        bool complemented;
        int count;
        std::vector<int> walk;   // bsNext from -1 (the first few members)
    };
    const Case cases[] = {
        {{}, false, 0, {}},
        {{1, 5}, false, 2, {1, 5}},
        {{0, 31, 32, 255}, false, 4, {0, 31, 32, 255}},
        {range(0, 255), false, 256, {0, 1, 2}},
        {{}, true, 256, {0, 1, 2}},
        {{0, 255}, true, 254, {1, 2, 3}},
        {range(0, 253), true, 2, {254, 255}},
        {range(0, 255), true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << (c.complemented ? " complemented" : ""));
        BitSet* s = make(c.bits, c.complemented);
        EXPECT_EQ(bsCount(s), c.count);
        EXPECT_EQ(static_cast<int>(members(s).size()), c.count);
        int pos = -1;
        for (int want : c.walk) {
            EXPECT_EQ(bsNext(s, &pos), want);
            EXPECT_EQ(pos, want);
        }
        // Only where walk lists all the members must the next call report the end. For the full
        // set it names just 0, 1, 2 of 256, so there the walk simply stops.
        if (c.walk.size() == static_cast<std::size_t>(c.count)) {
            EXPECT_EQ(bsNext(s, &pos), -1);
            EXPECT_EQ(pos, -1);
        }
    }
    EXPECT_EQ(bsCount(nullptr), 0);
}

TEST_F(BitSetTest, NextFromOddPositions) {
    BitSet* s = make({0, 40, 255});
    struct Case {
        int from;
        int next;
    };
    // The start position itself is excluded: from 0 the answer is 40 although 0 is a member, and
    // from 39 it is 40. Any negative start acts like -1, and a start of 255 or more ends the walk,
    // INT_MAX included.
    const Case cases[] = {{INT_MIN, 0}, {-5, 0}, {-1, 0}, {0, 40}, {39, 40}, {40, 255},
                          {254, 255},   {255, -1}, {256, -1}, {INT_MAX, -1}};
    for (const Case& c : cases) {
        int pos = c.from;
        EXPECT_EQ(bsNext(s, &pos), c.next) << "from " << c.from;
        EXPECT_EQ(pos, c.next) << "from " << c.from;
    }
    int pos = -1;
    EXPECT_EQ(bsNext(nullptr, &pos), -1);
    EXPECT_EQ(pos, -1);
}

// Operands in both forms. The expected answers come from the members, so a
// complemented operand must give what its plain equal gives.
struct Sample {
    const char* name;
    Members m;
};
// Eight samples, built once. They cover the empty and the full set, both sides of a word boundary,
// members spread over several words, and a full set with one hole.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> s = {
        {"empty", {}},
        {"{0}", {0}},
        {"{3}", {3}},
        {"{1,5}", {1, 5}},
        {"{3,40,200}", {3, 40, 200}},
        {"{0,31,32,255}", {0, 31, 32, 255}},
        {"all", range(0, 255)},
        {"all but 3", without(range(0, 255), {3})},
    };
    return s;
}

TEST_F(BitSetTest, SubsetOverBothForms) {
    for (const Sample& a : samples()) {
        for (const Sample& b : samples()) {
            // std::includes needs sorted ranges, which std::set provides. Its first range is the
            // containing one, matching a in bsIsSubset(a, b).
            const bool want = std::includes(a.m.begin(), a.m.end(), b.m.begin(), b.m.end());
            // The two bits of forms choose the form of each operand: bit 0 complements a, bit 1
            // complements b. The same wanted result must hold for all four pairings.
            for (int forms = 0; forms < 4; ++forms) {
                BitSet* sa = make(bitsFor(a.m, forms & 1), forms & 1);
                BitSet* sb = make(bitsFor(b.m, forms & 2), forms & 2);
                EXPECT_EQ(bsIsSubset(sa, sb), want ? 1 : 0)
                    << b.name << (forms & 2 ? " (complemented)" : "") << " in " << a.name << (forms & 1 ? " (complemented)" : "");
            }
        }
    }
}

TEST_F(BitSetTest, SubsetWithAbsentAndShorterSets) {
    BitSet* empty = make({});
    BitSet* three = make({3});
    // An empty b is contained even in an absent a, because b's emptiness is tested before a is
    // looked at.
    EXPECT_EQ(bsIsSubset(nullptr, empty), 1);
    EXPECT_EQ(bsIsSubset(nullptr, nullptr), 1);
    EXPECT_EQ(bsIsSubset(three, nullptr), 1);
    EXPECT_EQ(bsIsSubset(empty, three), 0);
    EXPECT_EQ(bsIsSubset(nullptr, three), 0);

    // a has two words: b's members above 63 are never in a.
    OddSet shortA(2, 64);
    fill(shortA.set(), {3, 40}, false);
    EXPECT_EQ(bsIsSubset(shortA.set(), make({3, 40})), 1);
    EXPECT_EQ(bsIsSubset(shortA.set(), make({3, 100})), 0);
    // No bits set in complemented form means every number the set can hold, here 64 and not 256.
    // So 0-63 is contained below, while 64 is not.
    fill(shortA.set(), {}, true);   // 0-63
    EXPECT_EQ(bsIsSubset(shortA.set(), make(range(0, 63))), 1);
    EXPECT_EQ(bsIsSubset(shortA.set(), make(range(0, 64))), 0);
    EXPECT_EQ(bsIsSubset(make({}, true), shortA.set()), 1);
}

// The model for bsCombine, worked out on the members alone with the standard set algorithms, so it
// knows nothing of words or forms.
Members apply(int op, const Members& d, const Members& s) {
    Members r;
    switch (op) {
    case BS_UNION:
        std::set_union(d.begin(), d.end(), s.begin(), s.end(), std::inserter(r, r.end()));
        break;
    case BS_INTERSECT:
        std::set_intersection(d.begin(), d.end(), s.begin(), s.end(), std::inserter(r, r.end()));
        break;
    case BS_SYMDIFF:
        std::set_symmetric_difference(d.begin(), d.end(), s.begin(), s.end(), std::inserter(r, r.end()));
        break;
    default:
        r = s;
    }
    return r;
}

TEST_F(BitSetTest, CombineOverBothForms) {
    // Relies on the operation codes being consecutive, 1 to 4. With eight samples on either side
    // and four pairings of forms this makes 1024 combinations.
    for (int op = BS_UNION; op <= BS_COPY; ++op) {
        for (const Sample& d : samples()) {
            for (const Sample& s : samples()) {
                for (int forms = 0; forms < 4; ++forms) {
                    const bool dCompl = forms & 1;
                    // New operands for every round, since bsCombine overwrites its destination.
                    BitSet* sd = make(bitsFor(d.m, dCompl), dCompl);
                    BitSet* ss = make(bitsFor(s.m, forms & 2), forms & 2);
                    bsCombine(sd, ss, op);
                    SCOPED_TRACE(testing::Message() << "op " << op << " on " << d.name << (dCompl ? " (complemented)" : "")
                                                    << " with " << s.name << (forms & 2 ? " (complemented)" : ""));
                    EXPECT_EQ(members(sd), apply(op, d.m, s.m));
                    EXPECT_EQ(bsCount(sd), static_cast<int>(apply(op, d.m, s.m).size()));
                    EXPECT_EQ(sd->fCompl, dCompl ? 1 : 0);   // the destination keeps its form
                    EXPECT_EQ(sd->nBits, 256);
                    EXPECT_EQ(members(ss), s.m);              // the source is untouched
                }
            }
        }
    }
}

// A two-word source reaches only numbers 0-63: an intersection or a copy
// leaves the destination nothing above, a union or a symmetric difference
// leaves the rest as it was.
TEST_F(BitSetTest, CombineWithAShorterSource) {
    const Members dst = {1, 40, 64, 100, 255};
    const Members src = {1, 2, 63};
    struct Case {
        int op;
        Members want;
    };
    // The shared member 1 drops out of the symmetric difference while 2 and 63 come in. The copy
    // also loses 40, which lies inside the source's two words but is not in the source.
    const Case cases[] = {
        {BS_UNION, {1, 2, 40, 63, 64, 100, 255}},
        {BS_INTERSECT, {1}},
        {BS_SYMDIFF, {2, 40, 63, 64, 100, 255}},
        {BS_COPY, {1, 2, 63}},
    };
    for (const Case& c : cases) {
        for (int forms = 0; forms < 4; ++forms) {
            SCOPED_TRACE(testing::Message() << "op " << c.op << " forms " << forms);
            BitSet* d = make(bitsFor(dst, forms & 1), forms & 1);
            OddSet s(2, 64);
            // The bits are worked out for 64 numbers, so that the complemented source keeps within
            // its two words.
            fill(s.set(), bitsFor(src, forms & 2, 64), forms & 2);
            bsCombine(d, s.set(), c.op);
            EXPECT_EQ(members(d), c.want);
            EXPECT_EQ(d->fCompl, forms & 1 ? 1 : 0);
        }
    }

    // Plain sets, as the words show it: the rest zeroed for 2 and 4.
    BitSet* d = make(dst);
    OddSet s(2, 64);
    fill(s.set(), src, false);
    bsCombine(d, s.set(), BS_INTERSECT);
    // The source ends after words 0 and 1, so the six words behind them must have been cleared.
    for (int i = 2; i < 8; ++i) EXPECT_EQ(bsWords(d)[i], 0u);
}

TEST_F(BitSetTest, CombineThatDoesNothing) {
    const Members dst = {1, 40, 255};
    BitSet* d = make(dst);
    std::uint32_t before[8];
    std::memcpy(before, bsWords(d), sizeof before);
    BitSet* s = make({2, 3});
    // Codes on both sides of the valid range 1 to 4, and the extreme integers.
    for (int op : {INT_MIN, -1, 0, 5, 6, INT_MAX}) bsCombine(d, s, op);
    bsCombine(d, nullptr, BS_COPY);
    bsCombine(nullptr, s, BS_COPY);

    // A source with more words than the destination.
    OddSet small(2, 64);
    fill(small.set(), {1}, false);
    // The combination is refused as a whole: 2 and 3 would fit into the small set, yet it keeps
    // its single member 1.
    bsCombine(small.set(), s, BS_COPY);
    EXPECT_EQ(members(small.set()), Members{1});

    EXPECT_EQ(std::memcmp(before, bsWords(d), sizeof before), 0);
    EXPECT_EQ(members(s), (Members{2, 3}));
}

// Heads whose bit count and word count disagree stay inside their words.
TEST_F(BitSetTest, BitCountAndWordsThatDisagree) {
    // 40 numbers take all of word 0 and the low 8 bits of word 1. In complemented form the other
    // 24 bits are clear as well but must not count, so the count is 40, not 64.
    OddSet narrow(2, 40);   // fewer bits than the words hold
    fill(narrow.set(), {}, true);
    EXPECT_EQ(bsCount(narrow.set()), 40);
    EXPECT_EQ(members(narrow.set()), range(0, 39));
    bsClear(narrow.set());
    bsAdd(narrow.set(), 40);
    EXPECT_EQ(bsCount(narrow.set()), 0);
    bsAdd(narrow.set(), 39);
    EXPECT_EQ(members(narrow.set()), Members{39});

    // The limit is the smaller of 256 and 2 * 32, so numbers from 64 on are ignored although the
    // head claims more.
    OddSet wide(2, 256);    // more bits than the words hold
    bsAdd(wide.set(), 64);
    bsAdd(wide.set(), 200);
    // Two head words and two set words come first, so index 4 is the first word behind the set.
    // Adding 64 or 200 must not have reached it or anything after it.
    for (std::size_t i = 4; i < sizeof wide.mem / sizeof wide.mem[0]; ++i) EXPECT_EQ(wide.mem[i], 0u);
    EXPECT_EQ(bsTest(wide.set(), 200), 0);
    fill(wide.set(), {}, true);
    EXPECT_EQ(bsCount(wide.set()), 64);
    int pos = 63;
    EXPECT_EQ(bsNext(wide.set(), &pos), -1);
}

TEST_F(BitSetTest, CopyKeepsFormAndIsIndependent) {
    for (bool complemented : {false, true}) {
        BitSet* s = make({0, 7, 255}, complemented);
        BitSet* c = bsCopy(stmt(), s);
        ASSERT_NE(c, s);
        EXPECT_EQ(c->nWords, 8);
        EXPECT_EQ(c->fCompl, complemented ? 1 : 0);
        EXPECT_EQ(c->nBits, 256);
        EXPECT_EQ(c->wordsAt, 8u);
        EXPECT_EQ(std::memcmp(bsWords(c), bsWords(s), 32), 0);
        bsAdd(c, 100);
        // In the plain original 100 must still be missing after it was added to the copy. In the
        // complemented one it is a member from the start, because its bit is clear.
        EXPECT_EQ(bsTest(s, 100), complemented ? 1 : 0);
    }
    // The copy must take over the size too: 49 is the last number a set of 50 holds.
    OddSet odd(2, 50);
    fill(odd.set(), {4, 49}, false);
    BitSet* c = bsCopy(stmt(), odd.set());
    EXPECT_EQ(c->nWords, 2);
    EXPECT_EQ(c->nBits, 50);
    EXPECT_EQ(members(c), (Members{4, 49}));
    EXPECT_EQ(bsCopy(stmt(), nullptr), nullptr);
}

// A heap that cannot give memory: each routine that allocates records the
// heap's code with its place and raises that code.
TEST(BitSetAlloc, HeapFailureIsRecordedAndRaised) {
    Heap broken{};   // no magic: every allocation fails
    SDCB session{};
    session.heap = &broken;
    SCMD stmt{};
    stmt.magic = SCMD_MAGIC;
    stmt.session = &session;
    // These two live on the stack, so bsCopy has something to copy without needing the heap.
    OddSet eight(8, 256);
    OddSet two(2, 64);

    struct Case {
        const char* what;
        BitSet* (*call)(SCMD*, const BitSet*);
        const BitSet* arg;
        // The size the failed request must report: 8 bytes of head plus 4 per word, so 8 + 4 * 8 =
        // 40 for eight words and 8 + 4 * 2 = 16 for two.
        int size;
    };
    const Case cases[] = {
        {"bsNew", [](SCMD* s, const BitSet*) { return bsNew(s); }, nullptr, 40},
        {"bsNewAt", [](SCMD* s, const BitSet*) {
             HeapCmdList* mark = nullptr;
             return bsNewAt(s, &mark);
         }, nullptr, 40},
        {"bsCopy", [](SCMD* s, const BitSet* a) { return bsCopy(s, a); }, eight.set(), 40},
        {"bsCopy of two words", [](SCMD* s, const BitSet* a) { return bsCopy(s, a); }, two.set(), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that a code left by the one before cannot satisfy the checks.
        stmt.err = SvErrorRecord{};
        try {
            c.call(&stmt, c.arg);
            // Reached only when the call returns normally. The failure does not end the test, so
            // the record is still checked and the remaining cases run.
            ADD_FAILURE() << "no raise";
        } catch (const SvRaise& r) {
            EXPECT_EQ(r.code, ERR_HEAP_HEAD_PTR);
        }
        EXPECT_EQ(stmt.err.code, ERR_HEAP_HEAD_PTR);
        EXPECT_STREQ(stmt.err.file, "sql/opt/opbitset");
        // Only a positive number is asked for, since the exact line moves with every edit of the
        // source.
        EXPECT_GT(stmt.err.line, 0);
        EXPECT_EQ(stmt.err.values[0], c.size);
    }
    // A failed request must not have put anything on the statement's command list.
    EXPECT_EQ(stmt.cmhp, nullptr);
}

TEST_F(BitSetTest, DumpText) {
    // The two backspaces at the end are real characters in the text; on a terminal they move back
    // over the last comma and space.
    EXPECT_EQ(dumpText(make({2, 7})), "{ 2 : 2, 7, \b\b }\n");
    EXPECT_EQ(dumpText(make({})), "EMPTY SET\n");
    // Whether a set is empty goes by its members: with all 256 bits set, a complemented set has
    // none.
    EXPECT_EQ(dumpText(make(range(0, 255), true)), "EMPTY SET\n");
    EXPECT_EQ(dumpText(nullptr), "EMPTY SET\n");
    EXPECT_EQ(dumpText(make(range(0, 252), true)), "{ 3 COMPL : 253, 254, 255, \b\b }\n");

    // Every member reaches the trace, far past one trace line's length.
    std::string want = "{ 256 COMPL : ";
    // The numbers alone make 10 * 3 + 90 * 4 + 156 * 5 = 1170 characters, more than the 1024 the
    // dump collects at a time, so the text must come through whole across a flush.
    for (int n = 0; n < 256; ++n) want += std::to_string(n) + ", ";
    want += "\b\b }\n";
    EXPECT_EQ(dumpText(make({}, true)), want);
}

}  // namespace
