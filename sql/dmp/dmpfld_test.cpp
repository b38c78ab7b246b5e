// The field printers as a table of calls and the lines they print, with the
// bit set, count and ordering printers' own cases.
#include "sql/dmp/dmpfld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sql/opt/opbitset.h"
#include "ut/src/uttrace.h"

namespace {

// The tests catch what the printers send to the trace and compare it with exact texts. This
// function is the sink: it appends each piece to the string passed as its context, so several
// flushes of one printer join into one text. The helper after it installs the sink, runs the call
// and removes the sink again. A small structure builds bit sets with their words placed behind the
// head.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

std::string traced(const std::function<void()>& f) {
    std::string out;
    utSetTraceSink(collect, &out);
    f();
    // The sink holds the address of the local string, so it must be removed before this function
    // returns.
    utSetTraceSink(nullptr, nullptr);
    return out;
}

// The head records where the words begin as BS_HEAD, and the set functions receive only the head's
// address. The words must therefore stay right behind the head.
struct Set {
    BitSet head{};
    std::uint32_t words[BS_WORDS]{};
    Set(std::initializer_list<int> members, int bits = 32) {
        head.nWords = BS_WORDS;
        head.nBits = static_cast<std::uint16_t>(bits);
        head.wordsAt = BS_HEAD;
        // Members are added last, because bsAdd needs the sizes and the position of the words
        // already in the head.
        for (int m : members) bsAdd(&head, m);
    }
};

TEST(DmpFields, EachPrinterFormatsItsValue) {
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    };
    // The rows cover the edges of the layout: a label and a name that are too long, a short name
    // padded with blanks, a null text and an indentation beyond the limit. Label and indent rows
    // have no line end.
    const std::vector<Case> cases = {
        {"int", [] { dmpInt("nSrc", 3, 2); }, "  nSrc              : 3 \n"},
        {"int4", [] { dmpInt4("nFac", -12, 0); }, "nFac              : -12 \n"},
        {"hex", [] { dmpHex("flags", 0xBEEF, 0); }, "flags             : 0xbeef\n"},
        {"hex pair", [] { dmpHexPair("tid", 0x1A, 0x2, 0); }, "tid               : 1a.2\n"},
        {"byte", [] { dmpByte("fgOJ", 7, 0); }, "fgOJ              :      7\n"},
        {"real", [] { dmpReal("nRows", 2.5f, 0); }, "nRows             : 2.500000\n"},
        {"name8 cut", [] { dmpName8("owner", "SYSTEMXYZ", 0); }, "owner             : SYSTEMXY\n"},
        {"name4", [] { dmpName4("kind", "AB", 0); }, "kind              : AB  \n"},
        {"name18", [] { dmpName("table", "T", 0); }, "table             : T                 \n"},
        {"text44 null", [] { dmpText44("text", nullptr, 0); }, "text              : \n"},
        {"label of 25 cut to 18", [] { dmpInt("abcdefghijklmnopqrstuvwxy", 1, 0); }, "abcdefghijklmnopqr: 1 \n"},
        {"indent at most 73", [] { dmpLabel("x", 200); }, std::string(73, ' ') + "x                 : "},
        {"line", [] { dmpLine("END", 3); }, "   END\n"},
        {"indent", [] { dmpIndent(4); }, "    "},
    };
    // The row's name is attached to a failure, since all the rows share this one check.
    for (const Case& c : cases) EXPECT_EQ(traced(c.call), c.expected) << c.what;
}

TEST(DmpFields, BitSetsPrintTheirMembersFrom1To31) {
    Set two5({2, 5});
    EXPECT_EQ(traced([&] { dmpBitSet("set", &two5.head, 0); }), "set               : <2,5>\n");
    // The complement: the same words with the flag set.
    Set compl25({2, 5});
    compl25.head.fCompl = 1;
    std::string all = "<1,3,4";
    // The list goes on at 6 because 2 and 5 are the members left out, and it ends at 31, the last
    // position printed.
    for (int m = 6; m <= 31; ++m) all += "," + std::to_string(m);
    EXPECT_EQ(traced([&] { dmpBitSet("set", &compl25.head, 0); }), "set               : " + all + ">\n");
    EXPECT_EQ(traced([] { dmpBitSet("set", nullptr, 0); }), "set               : <>\n");
    // Positions beyond the set's size are clear, whatever the words hold.
    Set small({}, 4);
    small.words[0] = 0xFFFFFFFFu;
    EXPECT_EQ(traced([&] { dmpBitSet("set", &small.head, 0); }), "set               : <1,2,3>\n");
}

TEST(DmpFields, CountsPrintTheNonZeroPositions) {
    std::int32_t counts[DMP_COUNTS] = {0, 4, 0, 7};
    // The indentation of 1 shows only on the label's line; the count at position 4 starts at the
    // left edge.
    EXPECT_EQ(traced([&] { dmpCounts("cnt", counts, 1); }), " cnt               : (2)  4\n(4)  7\n");
    std::int32_t none[DMP_COUNTS] = {};
    EXPECT_EQ(traced([&] { dmpCounts("cnt", none, 0); }), "cnt               : \n");
    std::int32_t last[DMP_COUNTS] = {};
    // Index 16 is position 17, where the downward search starts, so this covers its first step.
    last[16] = 9;
    EXPECT_EQ(traced([&] { dmpCounts("cnt", last, 0); }), "cnt               : (17)  9\n");
}

TEST(DmpFields, OrderingsChainOnlyForAJoin) {
    const DmpOrderItem a[] = {{1, 2, 0}, {3, 4, 1}};
    const DmpOrderItem b[] = {{5, 6, 0}};
    DmpOrdering second{1, b, nullptr};
    DmpOrdering first{2, a, &second};
    EXPECT_EQ(traced([&] { dmpOrdering("ord", &first, DMP_PLAN_JOIN, 0); }),
              "ord               : (1)   (1 , 2)  ASC(3 , 4)  DSC\n"
              "ord               : (2)   (5 , 6)  ASC\n");
    // The same chain under a plan kind other than a join stops after the first ordering.
    EXPECT_EQ(traced([&] { dmpOrdering("ord", &first, 1, 0); }), "ord               : (1)   (1 , 2)  ASC(3 , 4)  DSC\n");
    EXPECT_EQ(traced([] { dmpOrdering("ord", nullptr, 1, 0); }), "ord               : no ordering\n");
    // A chain that runs back on itself still ends.
    DmpOrdering loop{1, b, nullptr};
    loop.next = &loop;
    const std::string out = traced([&] { dmpOrdering("o", &loop, DMP_PLAN_JOIN, 0); });
    // Each ordering ends in one line end, so counting them gives the 32 rounds after which the
    // loop gives up.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 32);
}

}  // namespace
