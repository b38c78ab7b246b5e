// The ON-tree dump: exact texts of small ON trees, addresses masked, and
// the transform's trace through the installed dump.
#include "sql/dmp/dmpon.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sql/on/on.h"
#include "sql/pl/plan.h"
#include "ut/src/uttrace.h"

namespace {

// Runs the ON-tree dump on small trees built on the stack and compares the text it traces. collect
// is the trace sink that appends to a string, traced installs it around one call and masks the
// addresses, and onNode makes the nodes. The nodes and slot arrays are linked by plain pointers,
// so they must stay in scope until the dump returns.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

template <typename F>
std::string traced(F f) {
    std::string out;
    utSetTraceSink(collect, &out);
    f();
    // The sink holds the address of the local string, so it is removed before that string goes
    // away.
    utSetTraceSink(nullptr, nullptr);
    // Addresses print with at least eight hex digits, so a run of eight or more becomes one @,
    // while short numbers such as nSrc = 2 stay readable.
    return std::regex_replace(out, std::regex("(0x)?[0-9a-f]{8,}"), "@");
}

// All other members start at zero, so qn is null and nothing follows the "original qn node"
// heading.
on_t onNode(int type) {
    on_t n{};
    n.nTyp = q_ON;
    n.onTyp = static_cast<std::uint16_t>(type);
    return n;
}

TEST(DmpOnTree, NodeWithoutSourcesEndsAtTheSourceArrayLine) {
    on_t f = onNode(ON_FILTER);
    // A non-null array with nSrc 0 gets past the null test, and the source loop then runs zero
    // times.
    qn_t* slots[ON_SOURCE_SLOTS] = {};
    f.srArr = slots;
    f.nCol = 2;
    EXPECT_EQ(traced([&] { dmpOnTree(&f, 0); }),
              "\n"
              "0 ======== Begin dump ON node @ ================\n"
              "type  FILTER\n"
              "nSrc = 0\n"
              "nCol = 2\n"
              "nSubq = 0\n"
              "+++++ original qn node\n"
              "0 ======== Finish dump ON node @ ================\n"
              "begin print input source array srArr @, nSrc = 0\n");
    EXPECT_EQ(traced([] { dmpOnTree(nullptr, 0); }), "");
}

TEST(DmpOnTree, JoinWithAPlanAndItsSourcesOneLevelDeeper) {
    on_t a = onNode(ON_SCAN), b = onNode(ON_SCAN);
    on_t j = onNode(ON_JOIN);
    j.ojTyp = 1;
    // Sources count from 1, so slot 0 stays null and is not read.
    qn_t* slots[ON_SOURCE_SLOTS] = {nullptr, &a, &b};
    j.srArr = slots;
    j.nSrc = 2;
    pl_t plan{};
    // A kind the plan dump has no name for, which keeps the expected plan text to the common
    // fields.
    plan.pType = 9;
    j.pPlan = &plan;
    on_t bad = onNode(42);
    const std::string out = traced([&] { dmpOnTree(&j, 0); });
    // Both scans print the same text once masked. Even the blank line carries the three blanks of
    // level 1, because it goes through the same padding.
    const std::string source =
        "   \n"
        "   1 ======== Begin dump ON node @ ================\n"
        "   type  SCAN\n"
        "   nSrc = 0\n"
        "   nCol = 0\n"
        "   nSubq = 0\n"
        "   +++++ original qn node\n"
        "   1 ======== Finish dump ON node @ ================\n"
        "   begin print input source array srArr @, nSrc = 0\n";
    EXPECT_EQ(out,
              "\n"
              "0 ======== Begin dump ON node @ ================\n"
              "type  JOIN\n"
              "ojTyp = 1\n"
              "nSrc = 2\n"
              "nCol = 0\n"
              "nSubq = 0\n"
              "+++++ original qn node\n"
              "+++++ plan pPlan---\n"
              "\n1: pl_t: QUERY PLAN NODE  addr=@\n"
              "   pType             : 9 \n"
              "   cs1               : 0.000000\n   cs2               : 0.000000\n"
              "   cs3               : 0.000000\n   nRows             : 0.000000\n"
              "   oOrd              : no ordering\n"
              "0 ======== Finish dump ON node @ ================\n"
              "begin print input source array srArr @, nSrc = 2\n"
              "print source array srArr[1], @\n" +
                  source + "finish print source array srArr[1], @\n" + "print source array srArr[2], @\n" + source +
                  "finish print source array srArr[2], @\n");
    // An unknown kind prints no type line.
    EXPECT_EQ(traced([&] { dmpOnTree(&bad, 0); }).find("type"), std::string::npos);
}

TEST(DmpOnTree, CyclicSourcesAreCut) {
    on_t loop = onNode(ON_FILTER);
    // The node is its own source, so depth climbs from 0 to 64 before the note ends it.
    qn_t* slots[ON_SOURCE_SLOTS] = {nullptr, &loop};
    loop.srArr = slots;
    loop.nSrc = 1;
    EXPECT_NE(traced([&] { dmpOnTree(&loop, 0); }).find("tree too deep"), std::string::npos);
}

}  // namespace
