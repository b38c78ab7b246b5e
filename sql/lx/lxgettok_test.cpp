// The token reader: grammar tokens and leaves from the scanner's tokens,
// numbers with their own sign, keywords, and the text-capture positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/lx/lxtestenv.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"

namespace {

// Checks that the token reader turns scanned SQL text into the right grammar token numbers, leaves
// and capture positions. The two helpers load a text into the shared environment and call
// lxGetToken, one until the text ends or a scan fails, the other once for its leaf. Tests then
// read the rest of the outcome from the parse state, which the next call overwrites, so checks
// must come before further reads. Session options and formats must be set before the token they
// should affect.
class LxGetTokenTest : public ::testing::Test {
protected:
    // Every token of text up to the end of the text.
    std::vector<std::int32_t> tokens(const std::string& text) {
        env.beginTokens(text);
        std::vector<std::int32_t> out;
        // The bound ends the loop even if the reader never reports the end of the text.
        for (int guard = 0; guard < 100; ++guard) {
            std::int32_t t = lxGetToken(env.stmt());
            out.push_back(t);
            if (t == TK_ENDTEXT || t == LX_SCAN_ERROR_TOKEN) break;
        }
        return out;
    }
    // The leaf of the first token of text.
    const pn_t* firstLeaf(const std::string& text) {
        env.beginTokens(text);
        lxGetToken(env.stmt());
        return env.state()->tokenValue;
    }
    LxTestEnv env;
};

TEST_F(LxGetTokenTest, NumbersWithTheirOwnSignComeAfterAPlus) {
    struct {
        const char* text;
        std::vector<std::int32_t> tokens;
    } cases[] = {
        {"a-1", {TK_IDENT, TK_PLUS, TK_INT_NUM, TK_ENDTEXT}},
        {"a - 1", {TK_IDENT, TK_MINUS, TK_INT_NUM, TK_ENDTEXT}},
        {"-1", {TK_PLUS, TK_INT_NUM, TK_ENDTEXT}},
        {"x - -1.5", {TK_IDENT, TK_MINUS, TK_PLUS, TK_DEC_NUM, TK_ENDTEXT}},
        {"+2e3", {TK_PLUS, TK_FLOAT_NUM, TK_ENDTEXT}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;

    env.beginTokens("-12");
    EXPECT_EQ(lxGetToken(env.stmt()), TK_PLUS);
    const pn_t* plus = env.state()->tokenValue;
    EXPECT_EQ(plus->cls, LXT_BINARY);
    EXPECT_EQ(pnChild(plus, 0), nullptr);
    // The first call left isSigned set in the token record. The second clears it and skips the
    // scanner, so the position must stay put while the leaf gets the signed value.
    std::int32_t pos = env.state()->scanPos;
    EXPECT_EQ(lxGetToken(env.stmt()), TK_INT_NUM);
    EXPECT_EQ(env.state()->scanPos, pos);   // the same scan, not a new one
    EXPECT_EQ(pnInt(env.state()->tokenValue), -12);
}

TEST_F(LxGetTokenTest, Leaves) {
    // buildLeaf cuts the 130 characters to PN_NAME_MAX and writes a terminator after them, so the
    // text can be read without a length.
    const pn_t* n = firstLeaf(std::string(130, 'q'));
    EXPECT_EQ(n->cls, LXT_NAME);
    EXPECT_EQ(n->kind, TK_IDENT);
    EXPECT_EQ(n->length, PN_NAME_MAX);
    EXPECT_EQ(std::string(pnText(n)), std::string(PN_NAME_MAX, 'q'));

    std::string big(300, 's');
    n = firstLeaf("'" + big + "'");
    EXPECT_EQ(n->cls, LXT_STRING);
    EXPECT_EQ(n->kind, TK_STRING_LIT);
    EXPECT_EQ(n->length, 300);
    EXPECT_EQ(std::string(pnText(n), 300), big);

    // The length counts the sign: 1.50 loses its last zero and becomes scale 1 with the three
    // characters +15.
    n = firstLeaf("1.50");
    EXPECT_EQ(n->cls, LXT_DECIMAL);
    EXPECT_EQ(pnDecScale(n), 1);
    EXPECT_EQ(std::string(pnDecText(n), static_cast<std::size_t>(n->length)), "+15");

    n = firstLeaf("2.5e1");
    EXPECT_EQ(n->cls, LXT_FLOAT);
    EXPECT_EQ(pnDouble(n), 25.0);

    n = firstLeaf("'00ff10'x");
    EXPECT_EQ(n->cls, LXT_HEX);
    EXPECT_EQ(n->length, 3);
    EXPECT_EQ(pnBytes(n)[1], 0xff);

    n = firstLeaf("\"SELECT\"");
    EXPECT_EQ(n->kind, TK_QUOTED_ID);   // quoted names are never keywords
    EXPECT_EQ(env.state()->keywordFlag, 0);

    n = firstLeaf("?");
    EXPECT_EQ(n->cls, LXT_UNARY);
    EXPECT_EQ(n->kind, TK_PARAM);

    n = firstLeaf("!");
    EXPECT_EQ(n->cls, LXT_UNARY);
    EXPECT_EQ(n->kind, TK_NOT);

    // Punctuation gets no leaf, so a null value here is normal and only curToken tells the tokens
    // apart.
    EXPECT_EQ(firstLeaf("("), nullptr);
    EXPECT_EQ(firstLeaf(";"), nullptr);
    EXPECT_EQ(env.state()->curToken, TK_SEMI);
}

TEST_F(LxGetTokenTest, Keywords) {
    const pn_t* n = firstLeaf("where");
    EXPECT_EQ(n->kind, TK_WHERE);
    EXPECT_EQ(n->cls, LXT_NAME);
    EXPECT_EQ(env.state()->curToken, TK_WHERE);
    EXPECT_EQ(env.state()->keywordFlag, 1);

    // Clearing the option word drops SDCB_OPT_UPPER_KEYWORDS, without which the lower-case word is
    // not found as a keyword and stays an identifier.
    env.session()->optionWord = 0;
    n = firstLeaf("where");
    EXPECT_EQ(n->kind, TK_IDENT);
    EXPECT_EQ(env.state()->keywordFlag, 0);
}

// On an error the reader returns before building a leaf and clears tokenValue, so the leaf of the
// preceding name does not linger.
TEST_F(LxGetTokenTest, ScannerErrorGivesTokenOne) {
    EXPECT_EQ(tokens("a 'open"), (std::vector<std::int32_t>{TK_IDENT, LX_SCAN_ERROR_TOKEN}));
    EXPECT_EQ(env.state()->tokenValue, nullptr);
    EXPECT_EQ(env.state()->token->error, ERR_SINGLE_QUOTE_MISSING);
}

TEST_F(LxGetTokenTest, SessionFormatsGoIntoTheTokenRecord) {
    env.session()->formats[SDCB_FMT_DATE_IN] = 3;
    env.session()->formats[SDCB_FMT_TIME_IN] = 4;
    firstLeaf("a");
    EXPECT_EQ(env.state()->token->dateFormat, 3);
    EXPECT_EQ(env.state()->token->timeFormat, 4);
}

// SELECT opens the capture for the next token; a "," re-opens it once the
// grammar has consumed the previous item's text.
TEST_F(LxGetTokenTest, TextCapture) {
    LxParseState* ps = env.state();
    env.beginTokens("SELECT a+b, cc FROM t");
    lxGetToken(env.stmt());   // SELECT
    // The value -1 means the capture waits for a token; the next scan replaces it with that
    // token's start, 7 for a.
    EXPECT_EQ(ps->captureStart, -1);
    lxGetToken(env.stmt());   // a
    EXPECT_EQ(ps->captureStart, 7);
    lxGetToken(env.stmt());   // +
    lxGetToken(env.stmt());   // b
    lxGetToken(env.stmt());   // ,
    EXPECT_EQ(ps->commaFlag, 1);
    // One token behind curTokenEnd, this marks b at 9, so a heading taken after the comma was read
    // leaves the comma out.
    EXPECT_EQ(ps->prevTokenEnd, 9);
    EXPECT_EQ(ps->curTokenEnd, 10);
    // Stands in for the grammar's capture functions, which reset the start to 0. Without it the
    // comma would not reopen the capture and the start would stay at 7.
    ps->captureStart = 0;     // the item's text was taken
    lxGetToken(env.stmt());   // cc
    EXPECT_EQ(ps->captureStart, 12);
    EXPECT_EQ(ps->commaFlag, 0);
    EXPECT_EQ(ps->curTokenEnd, 13);
}

TEST_F(LxGetTokenTest, BeginTrimsTheText) {
    env.beginTokens("SELECT a\r\n  ");
    // Of twelve characters the last two blanks go, while the carriage return and line feed remain
    // as blanks at 8 and 9.
    EXPECT_EQ(env.state()->lastIndex, 9);
    EXPECT_EQ(env.state()->textLength, 10);
    EXPECT_EQ(std::string(env.state()->text, 10), "SELECT a  ");
    EXPECT_EQ(env.state()->scanPos, -1);
    EXPECT_EQ(env.state()->errorPos, -1);
    env.beginTokens("   ");
    EXPECT_EQ(env.state()->lastIndex, -1);
    EXPECT_EQ(lxGetToken(env.stmt()), TK_ENDTEXT);
}

}  // namespace
