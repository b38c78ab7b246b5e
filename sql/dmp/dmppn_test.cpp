// The parse-tree dump: exact texts of small hand-built trees, and parsed
// password statements whose literals never reach the trace.
#include "sql/dmp/dmppn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "sql/lx/lxnode.h"
#include "sql/lx/lxtestenv.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

// Checks the parse-tree dump in two ways: exact text for trees built by hand through Nodes, and
// searches in the output for statements parsed by LxTestEnv. Both run inside traced, which points
// the trace at a string through collect for one call. No masking is needed because the dump prints
// no addresses. The last test goes through the installed hook and the session's trace options
// instead of calling the dump itself.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

std::string traced(const std::function<void()>& f) {
    std::string out;
    utSetTraceSink(collect, &out);
    f();
    // The sink points at the local string and has to be removed before the function returns.
    utSetTraceSink(nullptr, nullptr);
    return out;
}

// Nodes that live as long as the test.
struct Nodes {
    // Growing a deque at its end leaves existing elements in place, so pointers between nodes stay
    // valid; a vector could move them.
    std::deque<pn_t> store;
    pn_t* make(int cls, int kind) {
        store.emplace_back();
        pn_t* n = &store.back();
        // Clearing the node leaves next null, so a node is a list of one until a test links it.
        std::memset(n, 0, sizeof *n);
        n->cls = cls;
        n->kind = kind;
        return n;
    }
    pn_t* ident(const char* name) {
        // The class picks the name at the end of the line, at index class - 1: 8 prints PN_IDENT
        // and 14 prints PN_INTEGER.
        pn_t* n = make(8, TK_IDENT);
        n->length = static_cast<std::int32_t>(std::strlen(name));
        // Copies the closing zero too, so the name with it must fit the node's payload.
        std::memcpy(pnBytes(n), name, static_cast<std::size_t>(n->length) + 1);
        return n;
    }
    pn_t* integer(int v) {
        pn_t* n = make(14, TK_INT_NUM);
        pnSetInt(n, v);
        return n;
    }
};

TEST(DmpParseTree, NullTreePrintsOnlyItsFrame) {
    EXPECT_EQ(traced([] { dmpParseTree(nullptr); }),
              "Dump PN tree------------>\n<------------ exit tree output\n");
}

TEST(DmpParseTree, NodesListsAndChildrenAsTheyPrint) {
    Nodes t;
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string expected;
    };
    pn_t* single = t.ident("TITLE");
    pn_t* a = t.integer(1);
    pn_t* b = t.integer(-2);
    pn_t* c = t.make(8, TK_STAR);
    a->next = b;
    b->next = c;
    pn_t* six = t.make(7, TK_SELECT);
    // Class 7 has six children. The one at index 3 is null and must give a nil line rather than be
    // left out.
    for (int i = 0; i < 6; ++i) pnSetChild(six, i, i == 3 ? nullptr : t.integer(i));
    pn_t* dec = t.make(12, TK_DEC_NUM);
    // The two bytes before the sign read back as scale 2. length counts digits only, so with 3 the
    // dump reads four characters, +125.
    const unsigned char decBytes[] = {2, 0, '+', '1', '2', '5'};
    std::memcpy(pnBytes(dec), decBytes, sizeof decBytes);
    dec->length = 3;
    pn_t* hex = t.make(13, TK_HEX_LIT);
    // Binary data is bounded by its length alone: three bytes print as the six digits 0aff10.
    hex->length = 3;
    std::memcpy(pnBytes(hex), "\x0a\xff\x10", 3);
    pn_t* real = t.make(15, TK_FLOAT_NUM);
    pnSetDouble(real, 2.5);
    pn_t* item = t.make(1, PN_ITEM);
    // Class 40 lies outside 1 to 18, so the line gets neither a class name nor the line end that
    // is printed with it.
    pn_t* odd = t.make(40, 9999);
    const std::string list3 =
        "  |1 ################# list member # 1\n"
        "  |1 -- int = 1   PN_INTEGER\n"
        "  |1 ----------------- list member # 2\n"
        "  |1 -- int = -2   PN_INTEGER\n"
        "  |1 ----------------- list member # 3\n"
        "  |1 -- symbol =  STAR   PN_IDENT\n"
        "  |1 ***************** end of list\n";
    const std::vector<Case> cases = {
        {"single node, no list lines", [&] { dmpPnList(1, single); }, "  |1 -- id =  TITLE   PN_IDENT\n"},
        {"list of three", [&] { dmpPnList(1, a); }, list3},
        {"six children one level deeper",
         [&] { dmpPnList(0, six); },
         "|0 -- symbol = SELECT   PN_6\n"
         "  |1 -- int = 0   PN_INTEGER\n"
         "  |1 -- int = 1   PN_INTEGER\n"
         "  |1 -- int = 2   PN_INTEGER\n"
         "  |1..... nil .....\n"
         "  |1 -- int = 4   PN_INTEGER\n"
         "  |1 -- int = 5   PN_INTEGER\n"},
        {"decimal", [&] { dmpPnNode(1, dec); }, "  |1 -- sca = 2, len = 3\n        dec = +125   PN_DECIMAL\n"},
        {"binary", [&] { dmpPnNode(0, hex); }, "|0 -- 0aff10   PN_BINARY\n"},
        {"real", [&] { dmpPnNode(0, real); }, "|0 -- real = 2.500000    PN_REAL\n"},
        {"dummy item", [&] { dmpPnNode(0, item); }, "|0 -- symbol =  dummy   PN_0\n"},
        {"unknown token and kind: no name, no line end", [&] { dmpPnNode(0, odd); }, "|0 -- symbol = 9999"},
        {"nil", [&] { dmpPnList(2, nullptr); }, "    |2..... nil .....\n"},
    };
    for (const Case& k : cases) EXPECT_EQ(traced(k.call), k.expected) << k.what;
}

TEST(DmpParseTree, DeepIndentationStaysWithinTheLimit) {
    Nodes t;
    pn_t* n = t.integer(7);
    // Depth 100 asks for 200 blanks and gets 73, while the number after the bar stays 100.
    const std::string out = traced([&] { dmpPnNode(100, n); });
    EXPECT_EQ(out, std::string(73, ' ') + "|100 -- int = 7   PN_INTEGER\n");
}

TEST(DmpParseTree, CyclicTreeIsCutNotFollowed) {
    Nodes t;
    // Class 2 has one child, here the node itself. The dump goes down one line per depth to 2000,
    // then prints the note and still closes its frame.
    pn_t* loop = t.make(2, TK_NOT);
    pnSetChild(loop, 0, loop);
    const std::string out = traced([&] { dmpParseTree(loop); });
    EXPECT_NE(out.find("tree too deep"), std::string::npos);
    EXPECT_NE(out.find("exit tree output"), std::string::npos);
}

TEST(DmpParseTree, PasswordLiteralsAreMasked) {
    // Covers a password given as a quoted string and as a bare word, in a connect list, as old and
    // new password, and for a named user.
    const char* const statements[] = {
        "GRANT CONNECT TO ALICE 'Sesame1', BOB Hunter2",
        "ALTER PASSWORD 'Sesame1' TO 'Hunter2'",
        "ALTER PASSWORD OF ALICE TO Hunter2",
    };
    for (const char* text : statements) {
        LxTestEnv env;
        ASSERT_EQ(env.parse(text), 0) << text;
        const std::string out = traced([&] { dmpParseTree(env.root()); });
        EXPECT_EQ(out.find("Sesame1"), std::string::npos) << text << "\n" << out;
        // The upper-case spelling is searched as well, in case a bare word is folded before it
        // reaches the tree.
        EXPECT_EQ(out.find("SESAME1"), std::string::npos) << text << "\n" << out;
        EXPECT_EQ(out.find("Hunter2"), std::string::npos) << text << "\n" << out;
        EXPECT_EQ(out.find("HUNTER2"), std::string::npos) << text << "\n" << out;
        // Proves that a password node was printed at all; the searches above would also pass on
        // empty output.
        EXPECT_NE(out.find("********"), std::string::npos) << text << "\n" << out;
    }
    // The user names stay readable.
    LxTestEnv env;
    // In a connect list member only the second child is masked, so the name in front of it must
    // appear.
    ASSERT_EQ(env.parse("GRANT CONNECT TO ALICE 'Sesame1'"), 0);
    EXPECT_NE(traced([&] { dmpParseTree(env.root()); }).find("ALICE"), std::string::npos);
}

TEST(DmpParseTree, TraceLetterDumpsTheParsedTreeAndValueTwoStops) {
    dmpInstallParseDump();
    LxTestEnv env;
    // Value 1 in this option dumps the tree and lets the parse succeed; value 2, set further down,
    // dumps it and makes the parse return ERR_ABORT_SQL_CMD.
    env.session()->traceOptions = 1 << 10;
    std::string out = traced([&] { EXPECT_EQ(env.parse("SELECT A FROM T"), 0); });
    // Searching backwards from position 0 can match only at the start, so nothing may be traced
    // before the frame line.
    EXPECT_EQ(out.rfind("Dump PN tree------------>\n", 0), 0u) << out;
    EXPECT_NE(out.find("id =  A   PN_IDENT"), std::string::npos) << out;
    env.session()->traceOptions = 2 << 10;
    out = traced([&] { EXPECT_EQ(env.parse("ALTER PASSWORD 'Sesame1' TO 'Hunter2'"), ERR_ABORT_SQL_CMD); });
    EXPECT_EQ(out.find("Sesame1"), std::string::npos) << out;
    EXPECT_NE(out.find("exit tree output"), std::string::npos) << out;
    // The dump is still installed here, so the empty output shows that the option alone switches
    // it off.
    env.session()->traceOptions = 0;
    out = traced([&] { EXPECT_EQ(env.parse("SELECT A FROM T"), 0); });
    EXPECT_EQ(out, "");
    // Removes the hook so that it does not stay installed after this test.
    lxSetDumpTree(nullptr);
}

}  // namespace
