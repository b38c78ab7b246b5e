/*
 * Compiles predicate texts and checks the return codes and the blocks they yield. Text goes
 * through the Pred helper into utGetPred, and the helper then follows the block's offsets to print
 * its program and data values, which needs a get that returned 0 on the same object. Expected
 * programs stand in prefix order, each operator ahead of its operands. The typing test stops at
 * the parsed tree, and the expression test calls utGetExpr directly.
 */
#include "ut/src/utpdtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/uterrno.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utval.h"

namespace {

// The block is read in place through b, hence the alignment. b points into this object's own buf,
// so a copy would go on reading the source's block.
struct Pred {
    alignas(8) unsigned char buf[8192];
    PredBlock* b = reinterpret_cast<PredBlock*>(buf);
    std::int16_t len = 0;
    int get(const std::string& text, std::vector<std::uint8_t> keys = {}, int unique = 0) {
        return utGetPred(text.c_str(), buf, sizeof buf, &len, static_cast<std::int16_t>(keys.size()),
                         static_cast<std::int16_t>(unique), keys.data(), PD_DIR_ASC);
    }
    // The program as text: "= #1 d1" (operators by text, OC as #n, OD as dN
    // with N the data value number).
    std::string prog() const {
        std::string s;
        for (int i = 0; i < (b->hoff - b->ooff) / 2; ++i) {
            const std::uint16_t w = pdGetU16(pdBase(b) + b->ooff + 2 * i);
            const int v = w & PD_WORD_VALUE;
            if (!s.empty()) s += ' ';
            switch (w & PD_WORD_CLASS) {
            case PD_W_OP: s += PredOpTable[v].text; break;
            case PD_W_OC: s += "#" + std::to_string(v); break;
            // A data word holds the block offset of its 16-bit table entry: with doff 40, the word
            // value 44 is (44 - 40) / 2 = d2.
            case PD_W_OD: s += "d" + std::to_string((v - b->doff) / 2); break;
            default: s += "os" + std::to_string(v); break;
            }
        }
        return s;
    }
    // Data value i as kind letter and bytes.
    std::string value(int i) const {
        // Entry i of the table at doff keeps the end of value i in its low 12 bits and the kind in
        // the top 4. A value starts where the one before ends, so i must be at least 1: ends of 6
        // and 14 make the second value the 8 bytes from 6 on.
        const unsigned char* d = pdBase(b) + b->doff;
        const int start = pdGetU16(d + 2 * (i - 1)) & 0xFFF;
        const std::uint16_t e = pdGetU16(d + 2 * i);
        const int kind = e >> 12;
        // These two kinds start with a 16-bit length; reading by it leaves out any filler before
        // the next value.
        if (kind == 1 || kind == 0) return std::string(reinterpret_cast<const char*>(d + start + 2), pdGetU16(d + start));
        return std::string(reinterpret_cast<const char*>(d + start), (e & 0xFFF) - start);
    }
};

std::string i32(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST(PredText, PaddedCatalogNames) {
    Pred p;
    char text[200];
    // Padding to 8 and 18 puts the closing quotes at the 10th and 20th characters of their
    // literals, which selects the fixed-width readings and keeps the blanks in the values.
    std::snprintf(text, sizeof text, "#%d == '%.8s' && #%d == '%.18s'", 3, "ANNA    ", 1, "ORDERS            ");
    ASSERT_EQ(0, p.get(text));
    EXPECT_EQ(p.b->tlen, p.len);
    EXPECT_EQ("and = #3 d1 = #1 d2", p.prog());
    EXPECT_EQ("ANNA    ", p.value(1));
    EXPECT_EQ("ORDERS            ", p.value(2));
}

TEST(PredText, QuotedNameCannotChangeThePredicate) {
    // Formatted into "'%s'" as it stands, this name would add "|| #1 != ''".
    const char* name = "A' || #1 != 'B";
    Pred unsafe;
    // Neither the 20th nor the 10th character of this literal is a quote, so it ends right after A
    // and the rest of the name is parsed as a second condition.
    ASSERT_EQ(0, unsafe.get(std::string("#1 == '") + name + "' && #3 == 'SYSTEM'"));
    EXPECT_NE("and = #1 d1 = #3 d2", unsafe.prog());

    char lit[32];
    ASSERT_EQ(0, utPredQuoteName(name, static_cast<int>(std::strlen(name)), lit, sizeof lit));
    Pred p;
    ASSERT_EQ(0, p.get(std::string("#1 == ") + lit + " && #3 == 'SYSTEM'"));
    EXPECT_EQ("and = #1 d1 = #3 d2", p.prog());
    EXPECT_EQ("A' || #1 != 'B    ", p.value(1));
    EXPECT_EQ("SYSTEM", p.value(2));

    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, utPredQuoteName("nineteen-characters", 19, lit, sizeof lit));
    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, utPredQuoteName("a\0b", 3, lit, sizeof lit));
}

TEST(PredText, Literals) {
    Pred p;
    ASSERT_EQ(0, p.get("#1 == 0t0000000100020003"));
    EXPECT_EQ(std::string("\x00\x00\x00\x01\x00\x02\x00\x03", 8), p.value(1));
    // A record identifier takes exactly 16 hex digits; these two have 14 and 18.
    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, p.get("#1 == 0t00000001000200"));
    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, p.get("#1 == 0t000000010002000304"));
    ASSERT_EQ(0, p.get("#1 == 0xA0ff"));
    EXPECT_EQ("\xA0\xFF", p.value(1));
    ASSERT_EQ(0, p.get("#1 == -12"));
    EXPECT_EQ(i32(-12), p.value(1));
    ASSERT_EQ(0, p.get("#1 < 2.5"));
    double d = 2.5;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d), 8), p.value(1));
    ASSERT_EQ(0, p.get("#1 < -12.50d"));
    EXPECT_EQ(12u, p.value(1).size());
    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, p.get("#1 == 99999999999"));
    EXPECT_EQ(ERR_DATA_TOO_LONG, p.get("#1 == '" + std::string(129, 'x') + "'"));
}

// + and * group from the left: #1 + 2 * 3 is (#1 + 2) * 3, which gives 9 and not 7 when column 1
// holds 1. && binds tighter than ||, and an IN list unfolds into a chain of or, where the range [5
// 9] becomes >= 5 and <= 9. A null prog means that only the code is checked.
TEST(PredText, Grammar) {
    struct Case {
        const char* text;
        int rc;
        const char* prog;
    } cases[] = {
        {"#1 > 5 && #2 < 7 || #3 == 1", 0, "or and > #1 d1 < #2 d2 = #3 d3"},
        {"#1 + 2 * 3", 0, "* + #1 d1 d2"},
        {"#2 LIKE 'ab%' ESCAPE '!'", 0, "escape d1 like #2 d2"},
        {"( #1 == 1 || #1 == 2 ) && #2 != 3", 0, "and or = #1 d1 = #1 d2 <> #2 d3"},
        {"#1 IN (1 2 [5 9])", 0, "or = #1 d1 or = #1 d2 and >= #1 d3 <= #1 d4"},
        {"#1 == 5 == 6", ERR_PD_SYNTAX_ERROR, ""},
        {"", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 ==", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 == 'abc", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 == 1 foo", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 foo 1", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 IN 1 2", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 IN (1 2", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 IN ([1 2)", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 IN ()", ERR_PD_SYNTAX_ERROR, ""},
        {"#1 IN (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20)", 0, nullptr},
        {"#1 IN (1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21)", ERR_PD_SYNTAX_ERROR, ""},
        {"#99999 == 1", ERR_PD_SYNTAX_ERROR, ""},
    };
    for (const Case& c : cases) {
        Pred p;
        EXPECT_EQ(c.rc, p.get(c.text)) << c.text;
        if (c.rc == 0 && c.prog) {
            EXPECT_EQ(c.prog, p.prog()) << c.text;
        }
    }
}

TEST(PredText, ColumnsTakeTheTypeOfTheirConstant) {
    Pool pool{};
    const char text[] = "#1 == 'abc' && #2 IN ([1.5 3.0] 4.0)";
    PredParser ps{};
    ps.pos = text;
    ps.end = text + std::strlen(text);
    ps.pool = &pool;
    qn_t* tree = nullptr;
    ASSERT_EQ(0, utPredParse(&ps, &tree));
    std::int16_t kind = 0;
    ASSERT_EQ(0, utPredTextTypes(tree, &kind));
    auto* top = static_cast<qnOp*>(tree);
    auto* eq = static_cast<qnOp*>(top->left);
    EXPECT_EQ(SDT_CHR, static_cast<qnSc*>(eq->left)->tl.type);
    EXPECT_EQ(3, static_cast<qnSc*>(eq->left)->tl.len);
    auto* in = static_cast<qnOp*>(top->right);
    EXPECT_EQ(q_IN, in->nTyp);
    EXPECT_EQ(SDT_FLT, static_cast<qnSc*>(in->left)->tl.type);
    // Three constants but two elements, since the range [1.5 3.0] counts as one.
    EXPECT_EQ(2, static_cast<qnList*>(in->right)->count);
    utPredTextFree(&pool, tree);
}

TEST(PredText, TopOrHasNoKeyTerms) {
    Pred p;
    // A row with #3 == 1 matches even if #1 is 2, so a key range on column 1 would miss rows;
    // hence the empty start key.
    ASSERT_EQ(0, p.get("#1 > 5 && #2 < 7 || #3 == 1", {1}, 0));
    EXPECT_EQ(0, pdKeyLen(p.b->stoff, p.b->spoff));
    EXPECT_EQ(0, p.b->necol);
}

TEST(PredText, KeyTermsLeaveTheProgram) {
    Pred p;
    // Both equalities cover the index in key order 1, 3 though the text names column 3 first. They
    // move into the start key, which leaves #4 > 2 alone in the program with its constant
    // renumbered to d1.
    ASSERT_EQ(0, p.get("#3 == 'ANNA    ' && #1 == 'ORDERS            ' && #4 > 2", {1, 3}, 2));
    EXPECT_EQ(2, p.b->necol);
    EXPECT_GT(pdKeyLen(p.b->stoff, p.b->spoff), 0);
    EXPECT_EQ(0, pdKeyLen(p.b->spoff, p.b->xstoff));  // unique: a single probe
    EXPECT_EQ("> #4 d1", p.prog());
    // IN with an upper bound on the same column: the bound stays in the program.
    ASSERT_EQ(0, p.get("#1 IN (1 5) && #1 < 4", {1}, 0));
    EXPECT_EQ("< #1 d1", p.prog());
    EXPECT_GT(pdKeyLen(p.b->xstoff, p.b->xspoff), 0);
}

TEST(PredText, LimitsGiveCodes) {
    Pred p;
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "( ";
    deep += "#1";
    for (int i = 0; i < 100; ++i) deep += " )";
    EXPECT_EQ(ERR_EXPR_TOO_LONG, p.get(deep));
    std::string many = "#1 == 1";
    // 1501 comparisons joined by 1500 && make at least 3001 nodes, over the limit of 2048.
    for (int i = 0; i < 1500; ++i) many += " && #1 == 1";
    EXPECT_EQ(ERR_EXPR_TOO_LONG, p.get(many));
    std::int16_t len = 0;
    EXPECT_EQ(ERR_EXPR_TOO_LONG, utGetPred("#1 == 1", p.buf, 16, &len, 0, 0, nullptr, PD_DIR_ASC));
    EXPECT_EQ(ERR_PD_SYNTAX_ERROR, utGetPred(nullptr, p.buf, sizeof p.buf, &len, 0, 0, nullptr, PD_DIR_ASC));
}

TEST(PredText, ExpressionWithTarget) {
    alignas(8) unsigned char buf[512];
    std::int16_t len = 0;
    ASSERT_EQ(0, utGetExpr("#1 + 1", buf, sizeof buf, &len, VK_INT, 4));
    auto* b = reinterpret_cast<PredBlock*>(buf);
    EXPECT_EQ(VK_INT | 4, b->tgcd);
    EXPECT_EQ(b->tlen, len);
}

}  // namespace
