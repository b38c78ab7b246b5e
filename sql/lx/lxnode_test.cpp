// Parse-node constructors: interior nodes, lists, chained comparisons, text
// capture and their failure on an exhausted heap.
#include <gtest/gtest.h>

#include <string>

#include "sql/lx/lxtestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"

namespace {

// Each test gets its own environment, already holding a statement to scan. The helpers build name
// leaves and lists by hand, so the constructors can be tested without running the grammar.
class LxNodeTest : public ::testing::Test {
protected:
    void SetUp() override { env.beginTokens("SELECT x FROM t"); }

    // The kind and length are set after allocation because lxAlloc takes the kind from the current
    // token and the length from extra. With no extra bytes, the name and its terminator must fit
    // the payload, which allows 127 characters.
    pn_t* leaf(const char* name) {
        pn_t* n = nullptr;
        lxAlloc(env.stmt(), &n, 0, LXT_NAME);
        n->kind = TK_IDENT;
        n->length = static_cast<std::int32_t>(std::strlen(name));
        std::memcpy(pnBytes(n), name, std::strlen(name) + 1);
        return n;
    }
    pn_t* list(std::initializer_list<const char*> names) {
        pn_t* head = nullptr;
        for (const char* s : names) head = lxAppend(env.stmt(), head, leaf(s));
        return head;
    }
    LxTestEnv env;
};

void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

// Six children are passed for each n, so the test shows that only the first n are stored and that
// the slot after them stays null.
TEST_F(LxNodeTest, InteriorNodes) {
    for (int n = 1; n <= PN_MAX_CHILDREN; ++n) {
        pn_t* a = leaf("a");
        pn_t* node = lxNode(env.stmt(), n, 451, a, a, a, a, a, a);
        EXPECT_EQ(node->cls, n + 1);
        EXPECT_EQ(node->kind, 451);
        EXPECT_EQ(node->position, 0);
        EXPECT_EQ(node->length, 0);
        EXPECT_EQ(node->next, nullptr);
        for (int i = 0; i < n; ++i) EXPECT_EQ(pnChild(node, i), a);
        // With six children there is no further slot to look at.
        if (n < PN_MAX_CHILDREN) {
            EXPECT_EQ(pnChild(node, n), nullptr);
        }
    }

    std::string trace;
    utSetTraceSink(collect, &trace);
    // 7 and 0 lie just outside the range on either side. A node still comes back for both,
    // recognizable by class 0.
    pn_t* bad = lxNode(env.stmt(), 7, 451, leaf("a"));
    pn_t* none = lxNode(env.stmt(), 0, 451);
    // The sink holds a pointer to the local string, so it is removed before that string goes away.
    utSetTraceSink(nullptr, nullptr);
    EXPECT_EQ(bad->cls, 0);
    EXPECT_EQ(none->cls, 0);
    EXPECT_NE(trace.find("lxNode: unknown node number"), std::string::npos);
}

// After two reads the current token is x, which starts at offset 7 of the statement. The kind
// comes from that token even though the class asked for is a string's.
TEST_F(LxNodeTest, AllocTakesTheCurrentToken) {
    lxGetToken(env.stmt());   // SELECT
    lxGetToken(env.stmt());   // x
    pn_t* n = nullptr;
    lxAlloc(env.stmt(), &n, 40, LXT_STRING);
    EXPECT_EQ(n->kind, TK_IDENT);
    EXPECT_EQ(n->position, 7);
    EXPECT_EQ(n->length, 40);
    EXPECT_EQ(n->cls, LXT_STRING);
}

TEST_F(LxNodeTest, Append) {
    pn_t* l = list({"a", "b"});
    EXPECT_EQ(lxTreeText(l), "[a b]");
    EXPECT_EQ(lxAppend(env.stmt(), l, list({"c", "d"})), l);
    EXPECT_EQ(lxTreeText(l), "[a b c d]");
    pn_t* only = leaf("e");
    EXPECT_EQ(lxAppend(env.stmt(), nullptr, only), only);
}

// The expected trees show each comparison in list order, with the joins nesting in the right
// operand: three items give two joins.
TEST_F(LxNodeTest, ChainCompareNestsToTheRight) {
    struct {
        std::initializer_list<const char*> items;
        const char* tree;
    } cases[] = {
        {{"a"}, "(427 x a)"},
        {{"a", "b"}, "(417 (427 x a) (427 x b))"},
        {{"a", "b", "c"}, "(417 (427 x a) (417 (427 x b) (427 x c)))"},
    };
    for (const auto& c : cases) {
        pn_t* left = leaf("x");
        pn_t* items = list(c.items);
        pn_t* r = lxChainCompare(env.stmt(), TK_AND, TK_EQ, left, items);
        EXPECT_EQ(lxTreeText(r), c.tree);
        EXPECT_EQ(items->next, nullptr);   // the list's elements are single operands now
    }
    pn_t* left = leaf("x");
    pn_t* r = lxChainCompare(env.stmt(), TK_OR, TK_GT, left, list({"a", "b"}));
    // Compares pointers, not text: the left operand is one node shared by the comparisons, so
    // changing it through one changes it in the other.
    EXPECT_EQ(pnChild(pnChild(r, 0), 0), left);
    EXPECT_EQ(pnChild(pnChild(r, 1), 0), left);
}

// Offsets are inclusive: 7 through 14 is "x FROM t", and 7 through 12 is "x FROM". Each capture
// resets captureStart to 0, which is why the test sets it again before the next one.
TEST_F(LxNodeTest, CaptureText) {
    LxParseState* ps = env.state();
    ps->captureStart = 7;     // "x FROM t"
    ps->prevTokenEnd = 12;
    ps->curTokenEnd = 14;
    pn_t* node = leaf("n");
    pn_t* r = lxCaptureText(env.stmt(), node, -1, LXT_STRING, 474);
    EXPECT_EQ(lxTreeText(r), "(474 n 'x FROM t')");
    EXPECT_EQ(ps->captureStart, 0);

    ps->captureStart = 7;
    r = lxCaptureTextBefore(env.stmt(), node, -1, LXT_STRING, 451);
    EXPECT_EQ(lxTreeText(r), "(451 n 'x FROM')");

    ps->captureStart = 7;
    r = lxCaptureText(env.stmt(), node, 3, LXT_STRING, 451);
    EXPECT_EQ(lxTreeText(r), "(451 n 'x F')");

    // No capture open: an empty text, never a read outside the statement.
    r = lxCaptureText(env.stmt(), node, -1, LXT_STRING, 451);
    EXPECT_EQ(lxTreeText(r), "(451 n '')");
    ps->captureStart = 7;
    // An end far beyond the 15 characters of the statement gives an empty text rather than a
    // shortened one.
    ps->curTokenEnd = 500;
    r = lxCaptureText(env.stmt(), node, -1, LXT_STRING, 451);
    EXPECT_EQ(lxTreeText(r), "(451 n '')");
}

// Quotes go only when the text begins with one, so a"b" keeps both of its own. The leading quote
// is dropped before the cut: the quoted alphabet still yields 18 letters, not 17.
TEST_F(LxNodeTest, SelectHeadings) {
    struct {
        const char* text;
        const char* heading;
    } cases[] = {
        {"\"abc\"", "abc"},
        {"\"abc", "abc"},
        {"a\"b\"", "a\"b\""},
        {"\"\"", ""},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqr"},
        {"\"abcdefghijklmnopqrstuvwxyz\"", "abcdefghijklmnopqr"},
    };
    for (const auto& c : cases) {
        std::string text = std::string("SELECT ") + c.text + " FROM t";
        env.beginTokens(text);
        LxParseState* ps = env.state();
        ps->captureStart = 7;
        // The end is the offset of the last character: "abc" with its quotes is 5 long, so it runs
        // from 7 to 11.
        ps->prevTokenEnd = 7 + static_cast<std::int32_t>(std::strlen(c.text)) - 1;
        pn_t* h = lxSelectHeading(env.stmt());
        EXPECT_EQ(h->cls, LXT_NAME);
        EXPECT_EQ(std::string(pnText(h), static_cast<std::size_t>(h->length)), c.heading) << c.text;
        EXPECT_EQ(ps->captureStart, 0);
    }
}

// The qualified name holds the name in slot 0 and the owner in slot 1, while the file name puts
// the owner first.
TEST_F(LxNodeTest, FileNameLeaf) {
    pn_t* qn = lxNode(env.stmt(), 2, PN_ITEM, leaf("dat"), leaf("d1"));
    pn_t* f = lxFileNameLeaf(env.stmt(), qn);
    EXPECT_EQ(f->kind, TK_STRING_LIT);
    EXPECT_EQ(f->cls, LXT_STRING);
    EXPECT_EQ(lxTreeText(f), "'d1.dat'");

    // With "owner." in front the full text would be 133 characters, so the cut leaves 121 of the
    // 127 letters.
    std::string longName(PN_NAME_MAX, 'n');
    qn = lxNode(env.stmt(), 2, PN_ITEM, leaf(longName.c_str()), leaf("owner"));
    f = lxFileNameLeaf(env.stmt(), qn);
    EXPECT_EQ(f->length, PN_NAME_MAX);
    EXPECT_EQ(std::string(pnText(f)), ("owner." + longName).substr(0, PN_NAME_MAX));
}

TEST_F(LxNodeTest, NegateNumbers) {
    env.beginTokens("5 2.5e0 1.25");
    lxGetToken(env.stmt());
    // Kept while later tokens are read, so the test also relies on each number having a leaf of
    // its own.
    pn_t* i = env.state()->tokenValue;
    lxGetToken(env.stmt());
    pn_t* f = env.state()->tokenValue;
    lxGetToken(env.stmt());
    pn_t* d = env.state()->tokenValue;
    EXPECT_EQ(pnInt(lxNegate(i)), -5);
    EXPECT_EQ(pnDouble(lxNegate(f)), -2.5);
    // Four bytes are the sign and the digits 125; the decimal point is not in the text, as the
    // scale is stored apart.
    EXPECT_EQ(std::string(pnDecText(lxNegate(d)), 4), "-125");
}

// A heap that cannot give memory makes every constructor record 5001 with
// the heap's own code and raise it.
TEST(LxNodeAlloc, ExhaustedHeapRaises5001) {
    Heap broken{};   // no magic: every allocation fails
    SDCB session{};
    session.heap = &broken;
    CompileArea area{};
    SCMD stmt{};
    stmt.magic = SCMD_MAGIC;
    stmt.session = &session;
    stmt.compileArea = &area;
    pn_t* n = nullptr;
    try {
        lxAlloc(&stmt, &n, 0, LXT_NAME);
        FAIL() << "no raise";
    } catch (const SvRaise& r) {
        EXPECT_EQ(r.code, ERR_OUT_OF_MEMORY);
    }
    EXPECT_EQ(stmt.err.code, ERR_OUT_OF_MEMORY);
    EXPECT_EQ(stmt.err.values[0], ERR_HEAP_HEAD_PTR);

    // A writable array, because lxParseBegin replaces line breaks in the text itself. The length
    // leaves out the terminator.
    static char text[] = "SELECT a FROM t";
    area.lx.text = text;
    area.lx.textLength = static_cast<std::int32_t>(sizeof text - 1);
    try {
        // The token record is the first thing allocated, so the raise comes before the grammar
        // runs.
        lxParse(&stmt);
        FAIL() << "no raise";
    } catch (const SvRaise& r) {
        EXPECT_EQ(r.code, ERR_OUT_OF_MEMORY);
    }
}

}  // namespace
