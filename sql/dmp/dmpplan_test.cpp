// The plan-node dump: exact texts of small plans, addresses masked.
#include "sql/dmp/dmpplan.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "ut/src/uttrace.h"

namespace {

// Builds small plans by hand, dumps them and compares the traced text. collect and traced capture
// and mask the output, Set and scan make the input, and scanText writes the text expected for one
// scan at a given indent. The join test adds scanText for each input after the join's own lines,
// so the order of fields and the six-blank step are checked together.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

template <typename F>
std::string traced(F f) {
    std::string out;
    utSetTraceSink(collect, &out);
    f();
    utSetTraceSink(nullptr, nullptr);
    // The first alternative swallows the "addr=" label with its number, with or without 0x. The
    // second catches bare addresses such as the one on the inPlan line.
    return std::regex_replace(out, std::regex("addr=(0x)?[0-9a-f]+|0x[0-9a-f]+"), "@");
}

// A bit set with its words stored right behind the header. bsAdd receives only the header, so the
// sizes and wordsAt must be set before the first member is added, and words must stay declared
// after head.
struct Set {
    BitSet head{};
    std::uint32_t words[BS_WORDS]{};
    Set(std::initializer_list<int> members) {
        head.nWords = BS_WORDS;
        head.nBits = 32;
        head.wordsAt = BS_HEAD;
        for (int m : members) bsAdd(&head, m);
    }
};

pl_t scan(int src) {
    pl_t p{};
    p.pType = PL_SCAN;
    p.plSrc = src;
    p.scTyp = PL_SC_TABLE;
    // Row counts of 10, 20 and 30 tell the scans apart in the output.
    p.nRows = 10.0f * static_cast<float>(src);
    return p;
}

// Repeats the dump's layout: at indent 6 the heading reads "2:" and the fields stand at 9 blanks.
// The set pointers of scan are null, which prints as <>.
std::string scanText(int src, int indent) {
    const std::string pad(static_cast<std::size_t>(indent), ' ');
    const std::string f = pad + "   ";
    char rows[32];
    std::snprintf(rows, sizeof rows, "%f", 10.0 * src);
    return "\n" + pad + std::to_string(indent / 6 + 1) + ": pl_t: QUERY PLAN NODE  @\n" +
           f + "pType             : SCAN ***          \n" +
           f + "cs1               : 0.000000\n" + f + "cs2               : 0.000000\n" +
           f + "cs3               : 0.000000\n" + f + "nRows             : " + rows + "\n" +
           f + "oOrd              : no ordering\n" +
           f + "plSrc             : " + std::to_string(src) + " \n" +
           f + "faSet             : <>\n" + f + "myFactors         : <>\n" +
           f + "scTyp             : TABLE             \n";
}

TEST(DmpPlanNode, JoinOfThreeInputsPrintsItsInputsSixBlanksIn) {
    pl_t a = scan(1), b = scan(2), c = scan(3);
    // Join inputs fill the array from 0, unlike the index columns, which start at 1.
    pl_t* inputs[PL_MAX_JOIN] = {&a, &b, &c};
    Set mine({1, 2});
    pl_t j{};
    j.pType = PL_JOIN;
    j.nJoin = 3;
    j.pjArr = inputs;
    j.myFactors = &mine.head;
    j.joTyp = 0;
    const std::string out = traced([&] { dmpPlanNode(&j, 0); });
    const std::string expected =
        "\n1: pl_t: QUERY PLAN NODE  @\n"
        "   pType             : JOIN ***          \n"
        "   cs1               : 0.000000\n   cs2               : 0.000000\n"
        "   cs3               : 0.000000\n   nRows             : 0.000000\n"
        "   oOrd              : no ordering\n"
        "   nJoin             : 3   \n"
        "   myFactors         : <1,2>\n"
        "   pjArr             : (0)  @\n"
        "   pjArr             : (1)  @\n"
        "   pjArr             : (2)  @\n"
        "   joTyp             : NESTED LOOP       \n"
        "   fgOJ              :      0\n" +
        scanText(1, 6) + scanText(2, 6) + scanText(3, 6);
    EXPECT_EQ(out, expected);
}

TEST(DmpPlanNode, UnknownKindPrintsOnlyTheCommonFields) {
    pl_t p{};
    // Not one of the four named kinds, so the number itself prints and the dump stops after the
    // ordering.
    p.pType = 5;
    EXPECT_EQ(traced([&] { dmpPlanNode(&p, 0); }),
              "\n1: pl_t: QUERY PLAN NODE  @\n"
              "   pType             : 5 \n"
              "   cs1               : 0.000000\n   cs2               : 0.000000\n"
              "   cs3               : 0.000000\n   nRows             : 0.000000\n"
              "   oOrd              : no ordering\n");
    EXPECT_EQ(traced([] { dmpPlanNode(nullptr, 0); }), "");
}

TEST(DmpPlanNode, SortOverAnIndexScanAndABadJoinKind) {
    pl_t ix = scan(2);
    ix.scTyp = PL_SC_INDEX;
    ix.IND = 1;
    ix.plDir = PL_ASC;
    // Both IND and nFac must be nonzero, or the ixCol, nEq and nFac lines would be missing.
    ix.nFac = 1;
    ix.nEq = 1;
    ix.ixCol[1] = 4;
    pl_t s{};
    s.pType = PL_SORT;
    s.inPlan = &ix;
    s.nPages = 2.0f;
    const std::string out = traced([&] { dmpPlanNode(&s, 0); });
    // The empty line before the nested heading belongs to the inner plan, which starts at 6 blanks
    // and so is numbered 2.
    EXPECT_NE(out.find("   inPlan            : @\n   nPages            : 2.000000\n\n"
                       "      2: pl_t: QUERY PLAN NODE  @\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("         scTyp             : INDEX             \n"
                       "         IND               : 1 \n"
                       "         plDir             : ASC               \n"
                       "         ixCol             : (1)  4\n"
                       "         nEq               : 1 \n"
                       "         nFac              : 1 \n"),
              std::string::npos)
        << out;
    pl_t j{};
    j.pType = PL_JOIN;
    // Neither nested loop nor sort merge: the error line replaces the joTyp field, and fgOJ must
    // still follow it. With no pjArr, no input lines come between.
    j.joTyp = 7;
    EXPECT_NE(traced([&] { dmpPlanNode(&j, 0); }).find("\n   joTyp error -> 7\n   fgOJ"), std::string::npos);
}

TEST(DmpPlanNode, SourceCounts) {
    // The leading 3 is the count; the zero among the values must print like any other entry.
    const std::int16_t counts[] = {3, 4, 0, 2};
    EXPECT_EQ(traced([&] { dmpSourceCount(counts); }), "total source is 3\n[4],[0],[2],\n");
}

}  // namespace
