/*
 * Checks the scanner lxScanToken against results worked out by hand: token kind, position, value
 * bytes, error code and detail text. scanOne scans a single token and copies it into a Tok, and
 * scanAll feeds each returned position into the next scanOne until the end token arrives.
 * Positions are indexes of the last character consumed, so a scan of a whole text starts at -1.
 * Tests that need the scanner's own token or a value area of a set size call lxScanToken directly.
 * The last test covers the quoting of names by utGenIdStr and utQuoteIdStr.
 */
#include "ut/src/lxscan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kDateIso = 7;  // yyyy-mm-dd
constexpr int kTimeHms = 1;  // hh:mm:ss

// A copy that owns its bytes, since the scanner's value area is gone once scanOne returns. v0 is
// the first of the token's message values, for example 2147483647 when an integer is too large.
struct Tok {
    int kind;
    int start;
    int end;
    int length;
    int error;
    std::string value;  // the value bytes
    std::string text;   // detail text
    int signedFlag;
    int v0;
};

// Scans one token of text after position pos.
Tok scanOne(const std::string& text, int pos = -1, int maxLength = 255, int upper = 0,
            int dateFormat = kDateIso, int timeFormat = kTimeHms, int* newPos = nullptr) {
    // 300 bytes is more than the default maxLength of 255, so in these tests maxLength is the
    // limit that applies.
    LxTokenArea<300> a;
    a.tok.dateFormat = dateFormat;
    a.tok.timeFormat = timeFormat;
    std::int32_t p = pos;
    std::int32_t r = lxScanToken(text.data(), &p, std::int32_t(text.size()) - 1, maxLength, upper,
                                 &a.tok);
    EXPECT_EQ(r, p);
    EXPECT_EQ(a.tok.end, p);
    if (newPos) *newPos = p;
    // The length is checked against the area before it is used, so a wrong one gives an empty
    // value and a failed comparison, not a read outside the area.
    Tok t{a.tok.kind, a.tok.start, a.tok.end, a.tok.length, a.tok.error,
          std::string(reinterpret_cast<char*>(a.area),
                      std::size_t(a.tok.length > 0 && a.tok.length <= 300 ? a.tok.length : 0)),
          a.tok.text, a.tok.isSigned, a.tok.values[0]};
    // An error has to say where in the scanner it was raised, whatever its code.
    if (t.error != 0) {
        EXPECT_STREQ(a.tok.file, LX_SOURCE_FILE);
        EXPECT_GT(a.tok.line, 0);
    }
    return t;
}

// All tokens of text up to and including the end token (bounded, so that a
// scanner that stops advancing fails the test instead of hanging).
std::vector<Tok> scanAll(const std::string& text, int upper = 0) {
    std::vector<Tok> out;
    int pos = -1;
    for (int i = 0; i < 1000; ++i) {
        // pos goes in by value and is written back after the scan, so each call resumes right
        // after the token before it.
        Tok t = scanOne(text, pos, 255, upper, kDateIso, kTimeHms, &pos);
        out.push_back(t);
        if (t.kind == LX_END) break;
    }
    return out;
}

// Reduces the tokens to their kinds, so that a whole text can be compared with one list.
std::vector<int> kinds(const std::vector<Tok>& toks) {
    std::vector<int> k;
    for (const Tok& t : toks) k.push_back(t.kind);
    return k;
}

// Copies the bytes out because the value has no promised alignment. A value shorter than four
// bytes reads as 0, so a test that expects 0 must check the length as well.
std::int32_t asInt(const Tok& t) {
    std::int32_t v = 0;
    if (t.value.size() >= 4) std::memcpy(&v, t.value.data(), 4);
    return v;
}
// Works as asInt does, with eight bytes; a shorter value again reads as 0.
double asDouble(const Tok& t) {
    double v = 0;
    if (t.value.size() >= 8) std::memcpy(&v, t.value.data(), 8);
    return v;
}
TEST(LxScan, OperatorsAndPunctuation) {
    // Two characters join only when they are adjacent and in the operator's order: "<=<" is LX_LE
    // then LX_LT, while "=>" and "> =" give two tokens each. The row with plain numbers pins the
    // values of the kind constants, so renumbering them fails here.
    struct Case {
        const char* text;
        std::vector<int> kinds;
    } cases[] = {
        {">=", {LX_GE, LX_END}},
        {"<>", {LX_NE, LX_END}},
        {"!=", {LX_NE, LX_END}},
        {"=>", {LX_EQ, LX_GT, LX_END}},
        {"<=<", {LX_LE, LX_LT, LX_END}},
        {"> =", {LX_GT, LX_EQ, LX_END}},
        {"!", {LX_EXCL, LX_END}},
        {": , . = > < ( - ! % + ? ) ; / *",
         {2, 3, 4, 5, 7, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, LX_END}},
        {"a-b", {LX_IDENT, LX_MINUS, LX_IDENT, LX_END}},
        {"a -1", {LX_IDENT, LX_INT, LX_END}},  // a sign before a digit starts a number
        {"- 1", {LX_MINUS, LX_INT, LX_END}},
        {"-.", {LX_MINUS, LX_DOT, LX_END}},
        {"t.c", {LX_IDENT, LX_DOT, LX_IDENT, LX_END}},
        {"", {LX_END}},
        {" \t\r\n ", {LX_END}},
    };
    for (const Case& c : cases) EXPECT_EQ(kinds(scanAll(c.text)), c.kinds) << c.text;
}

// start and end are both inclusive and count from 0, so "select" at 2 to 7 has length 6.
TEST(LxScan, PositionsAndLengths) {
    std::vector<Tok> t = scanAll("  select  x1,'ab' >=");
    // Stops the test here on a wrong count, as the lines below index up to t[5].
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].kind, LX_IDENT);
    EXPECT_EQ(t[0].start, 2);
    EXPECT_EQ(t[0].end, 7);
    EXPECT_EQ(t[0].length, 6);
    EXPECT_EQ(t[0].value, "select");
    EXPECT_EQ(t[1].start, 10);
    EXPECT_EQ(t[1].end, 11);
    EXPECT_EQ(t[1].value, "x1");
    EXPECT_EQ(t[2].kind, LX_COMMA);
    EXPECT_EQ(t[2].start, 12);
    EXPECT_EQ(t[2].end, 12);
    EXPECT_EQ(t[3].kind, LX_STRING);
    // The positions take in the quotes and the value does not: 13 to 16 covers four characters, of
    // which two are stored.
    EXPECT_EQ(t[3].start, 13);
    EXPECT_EQ(t[3].end, 16);
    EXPECT_EQ(t[3].value, "ab");
    EXPECT_EQ(t[4].kind, LX_GE);
    EXPECT_EQ(t[4].start, 18);
    EXPECT_EQ(t[4].end, 19);
    EXPECT_EQ(t[5].kind, LX_END);
    EXPECT_EQ(t[5].start, 20);  // one past the last character
    EXPECT_EQ(t[5].end, 20);
}

TEST(LxScan, EndOfTextIsStable) {
    std::string s = "x";
    int pos = -1;
    // Consumes the "x" and leaves pos at 0, the last character of the text.
    scanOne(s, pos, 255, 0, kDateIso, kTimeHms, &pos);
    for (int i = 0; i < 3; ++i) {
        Tok t = scanOne(s, pos, 255, 0, kDateIso, kTimeHms, &pos);
        EXPECT_EQ(t.kind, LX_END);
        // The position settles at the text size, so further calls return the same end token and do
        // not run on.
        EXPECT_EQ(pos, 1);
    }
    // A position beyond the text, or before its start, is clamped.
    EXPECT_EQ(scanOne(s, 50).kind, LX_END);
    // Any start before the text acts like -1, so the first character is not skipped.
    EXPECT_EQ(scanOne(s, -7).kind, LX_IDENT);
    // A NUL ends the text.
    std::string nul("ab\0cd", 5);
    // Position 1 is the "b", so the next character looked at is the NUL at index 2. The "cd" after
    // it is not scanned, although the given length includes it.
    Tok t = scanOne(nul, 1);
    EXPECT_EQ(t.kind, LX_END);
    EXPECT_EQ(t.start, 2);
    // No text at all.
    LxTokenArea<32> a;
    // The last position given is 10, yet a null text must yield the end token at position 0
    // without being read.
    std::int32_t p = -1;
    EXPECT_EQ(lxScanToken(nullptr, &p, 10, 20, 0, &a.tok), 0);
    EXPECT_EQ(a.tok.kind, LX_END);
}

TEST(LxScan, Identifiers) {
    // The last argument asks for upper case, which changes the letters and leaves the digits and
    // symbols alone.
    Tok t = scanOne("abc_#$@9 x", -1, 255, 1);
    EXPECT_EQ(t.kind, LX_IDENT);
    EXPECT_EQ(t.value, "ABC_#$@9");
    EXPECT_EQ(scanOne("MiXeD").value, "MiXeD");
    EXPECT_EQ(scanOne("_9").value, "_9");
    // Exactly the maximum length fits; one more is 6001.
    EXPECT_EQ(scanOne("abcd", -1, 4).error, 0);
    // "abcde" takes indexes 0 to 4 and is one character over the limit. Its end is still 4, so the
    // next scan starts at the comma and not within the name.
    t = scanOne("abcde,", -1, 4);
    EXPECT_EQ(t.kind, LX_IDENT);
    EXPECT_EQ(t.error, ERR_LX_INTERNAL);
    EXPECT_EQ(t.end, 4);  // the whole name is passed over
    // An overlong name yields no value at all, unlike an overlong string, which keeps the part
    // that fits.
    EXPECT_EQ(t.length, 0);
}

TEST(LxScan, Integers) {
    // signedFlag records that a sign was written, so it is 1 for "+2147483647" as well as for
    // "-0". Leading zeros do not count toward the size, and the rows of 29 nines would wrap a
    // plain 32-bit or 64-bit sum, so the scanner has to notice the overflow while it reads.
    struct Case {
        const char* text;
        int error;
        std::int32_t value;
        int signedFlag;
        const char* detail;
    } cases[] = {
        {"007", 0, 7, 0, ""},
        {"0", 0, 0, 0, ""},
        {"2147483647", 0, 2147483647, 0, ""},
        {"+2147483647", 0, 2147483647, 1, ""},
        {"-2147483648", 0, INT32_MIN, 1, ""},
        {"-0", 0, 0, 1, ""},
        {"2147483648", ERR_INT_TOO_LARGE, 0, 0, ": 2147483647"},
        {"-2147483649", ERR_INT_TOO_SMALL, 0, 1, ": -2147483648"},
        {"000000000000002147483647", 0, 2147483647, 0, ""},
        {"99999999999999999999999999999", ERR_INT_TOO_LARGE, 0, 0, ": 2147483647"},
        {"-99999999999999999999999999999", ERR_INT_TOO_SMALL, 0, 1, ": -2147483648"},
    };
    for (const Case& c : cases) {
        Tok t = scanOne(c.text);
        EXPECT_EQ(t.kind, LX_INT) << c.text;
        EXPECT_EQ(t.error, c.error) << c.text;
        EXPECT_EQ(t.signedFlag, c.signedFlag) << c.text;
        EXPECT_EQ(t.text, c.detail) << c.text;
        // The digits are passed over to the last one even when the number is out of range.
        EXPECT_EQ(t.end, int(std::strlen(c.text)) - 1) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(t.length, 4);
            EXPECT_EQ(asInt(t), c.value) << c.text;
        } else {
            // A failed integer hands back the limit it crossed, in values[0] and in the detail
            // text.
            EXPECT_EQ(t.v0, c.error == ERR_INT_TOO_LARGE ? INT32_MAX : INT32_MIN);
        }
    }
}

TEST(LxScan, Decimals) {
    // The value is the digits divided by ten to the power of scale, with trailing fraction zeros
    // removed: "1.50" gives +15 with scale 1, and "0.05" gives +05 with scale 2. With 16 digits
    // before the point, "1234567890123456.70" has room for one fraction digit, the 7. Digits
    // before the point cannot be dropped, so 18 of them are an error.
    struct Case {
        const char* text;
        int error;
        int scale;
        const char* digits;  // sign and digits
    } cases[] = {
        {"1.50", 0, 1, "+15"},
        {"1.0", 0, 0, "+1"},
        {"1.", 0, 0, "+1"},
        {".5", 0, 1, "+5"},
        {"-.5", 0, 1, "-5"},
        {"0.05", 0, 2, "+05"},
        {"00100.00", 0, 0, "+100"},
        {"0.0", 0, 0, "+0"},
        {"-0.0", 0, 0, "-0"},
        {"+3.25", 0, 2, "+325"},
        // 17 digits in all: fraction digits beyond them are dropped.
        {"1.1234567890123456789", 0, 16, "+11234567890123456"},
        {"12345678901234567.9", 0, 0, "+12345678901234567"},
        {"1234567890123456.70", 0, 1, "+12345678901234567"},
        {"1.0000000000000000001", 0, 0, "+1"},
        {"0.00000000000000000001", 0, 0, "+0"},
        {"0.00000000000000001", 0, 17, "+00000000000000001"},
        {"123456789012345678.0", ERR_DEC_EXCEED_MAX_DIGIT, 0, ""},
    };
    for (const Case& c : cases) {
        // Tok does not carry what lxTokDecScale and lxTokDecText need, so this test keeps the
        // scanner's own token.
        LxTokenArea<64> a;
        std::int32_t p = -1;
        std::string s = c.text;
        lxScanToken(s.data(), &p, std::int32_t(s.size()) - 1, 255, 0, &a.tok);
        EXPECT_EQ(a.tok.kind, LX_DEC) << c.text;
        EXPECT_EQ(a.tok.error, c.error) << c.text;
        EXPECT_EQ(p, int(s.size()) - 1) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(lxTokDecScale(a.tok), c.scale) << c.text;
            // The digits are taken by length, so the test does not rely on a terminator after
            // them.
            EXPECT_EQ(std::string(lxTokDecText(a.tok), std::size_t(a.tok.length)), c.digits)
                << c.text;
        } else {
            EXPECT_STREQ(a.tok.text, ": 17");
            EXPECT_EQ(a.tok.values[0], 17);
        }
    }
}

TEST(LxScan, Floats) {
    // The range is judged by the value and not by the exponent as written: "0.0001e310" is 1e306
    // and passes, while "0.0001e-305" is 1e-309 and underflows. A zero mantissa stays 0 under any
    // exponent. 1e-308 lies below DBL_MIN and is still accepted.
    struct Case {
        const char* text;
        int error;
        double value;
        const char* detail;
    } cases[] = {
        {"1e0", 0, 1.0, ""},
        {"1.5E3", 0, 1500.0, ""},
        {"-2.5e-3", 0, -0.0025, ""},
        {"+1e+2", 0, 100.0, ""},
        {".5e1", 0, 5.0, ""},
        {"1.e2", 0, 100.0, ""},
        {"0e999999999999", 0, 0.0, ""},
        {"0.0001e310", 0, 1e306, ""},
        {"123456789012345678901234567890e-10", 0, 123456789012345678901234567890e-10, ""},
        {"1.7976931348623157e308", 0, DBL_MAX, ""},
        {"2.2250738585072014e-308", 0, DBL_MIN, ""},
        {"1e-308", 0, 1e-308, ""},
        {"0.1e-307", 0, 1e-308, ""},
        {"1e400", ERR_MAX_FLT, 0, ": 309"},
        {"-1e400", ERR_MIN_FLT, 0, ": -309"},
        {"1.8e308", ERR_MAX_FLT, 0, ": 309"},
        {"-1.8e308", ERR_MIN_FLT, 0, ": -309"},
        {"1e-400", ERR_FLT_UNDERFLOW, 0, ": -307"},
        {"1e-309", ERR_FLT_UNDERFLOW, 0, ": -307"},
        {"0.0001e-305", ERR_FLT_UNDERFLOW, 0, ": -307"},
        {"1e99999999999999999999999", ERR_MAX_FLT, 0, ": 309"},
    };
    for (const Case& c : cases) {
        Tok t = scanOne(c.text);
        EXPECT_EQ(t.kind, LX_FLOAT) << c.text;
        EXPECT_EQ(t.error, c.error) << c.text;
        EXPECT_EQ(t.text, c.detail) << c.text;
        EXPECT_EQ(t.end, int(std::strlen(c.text)) - 1) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(t.length, 8);
            // The comparison is exact, so a conversion that is off by one unit in the last place
            // fails.
            EXPECT_EQ(asDouble(t), c.value) << c.text;
        }
    }
    // A long mantissa is still converted to the nearest double.
    std::string many = "0." + std::string(600, '0') + "1234567890123456789" + std::string(900, '7') +
                       "e601";
    // The first nonzero digit is the 601st after the point, and e601 brings it just before the
    // point, which gives 1.2345 and so on.
    EXPECT_EQ(asDouble(scanOne(many)), 1.2345678901234567897777777);
    std::string ones(2000, '1');
    // 2000 digits scaled by 1e-1990 leave ten before the point, so every digit has to count toward
    // the magnitude, even those too far down to change the double.
    EXPECT_EQ(asDouble(scanOne(ones + "e-1990")), 1111111111.1111111111);
}

TEST(LxScan, MalformedNumbers) {
    // The character that spoils the number belongs to the error token: "12abc" ends at the "a",
    // index 2. With "1ex" the token stops at the "e", because no exponent has begun, while in
    // "1e+x" the sign is taken and the "x" is included.
    struct Case {
        const char* text;
        int end;
        const char* detail;
    } cases[] = {
        {"12abc", 2, "\"12a\""},
        {"1.5x", 3, "\"1.5x\""},
        {"1e", 1, "\"1e\""},
        {"1e+", 2, "\"1e+\""},
        {"1e+x", 3, "\"1e+x\""},
        {"1ex", 1, "\"1e\""},
        {"-7E-", 3, "\"-7E-\""},
    };
    for (const Case& c : cases) {
        Tok t = scanOne(c.text);
        EXPECT_EQ(t.kind, LX_SYNTAX) << c.text;
        EXPECT_EQ(t.error, ERR_SYNTAX_ERROR) << c.text;
        EXPECT_EQ(t.end, c.end) << c.text;
        EXPECT_EQ(t.text, c.detail) << c.text;
    }
    // Detail texts longer than 74 characters are cut.
    std::string longNum = std::string(100, '9') + "q";
    // 101 characters are scanned; the detail keeps the first 74 and marks the cut with dots.
    Tok t = scanOne(longNum);
    EXPECT_EQ(t.error, ERR_SYNTAX_ERROR);
    EXPECT_EQ(t.text, "\"" + std::string(74, '9') + "...\"");
    // 73 nines and the "q" make 74 characters, the longest detail that is shown whole.
    std::string exact = std::string(73, '9') + "q";
    EXPECT_EQ(scanOne(exact).text, "\"" + exact + "\"");
}

TEST(LxScan, StringsAndQuotedIdentifiers) {
    // The text has seven characters, so end is 6. The two outer quotes are not stored and the
    // doubled one is stored once, which leaves four.
    Tok t = scanOne("'it''s'");
    EXPECT_EQ(t.kind, LX_STRING);
    EXPECT_EQ(t.value, "it's");
    EXPECT_EQ(t.length, 4);
    EXPECT_EQ(t.end, 6);
    // An empty string is a valid token with no value bytes, not an error.
    EXPECT_EQ(scanOne("''").length, 0);
    t = scanOne("\"My \"\"col\"\"\"");
    EXPECT_EQ(t.kind, LX_QIDENT);
    EXPECT_EQ(t.value, "My \"col\"");
    EXPECT_EQ(scanOne("\"ab\"", -1, 255, 1).value, "ab");  // quoted names keep their case

    // In "'abc''" the last two quotes are a doubled quote and so part of the value, which leaves
    // the string without a closing one.
    struct Bad {
        const char* text;
        int kind;
        int error;
    } bad[] = {
        {"'abc", LX_STRING, ERR_SINGLE_QUOTE_MISSING},
        {"'abc''", LX_STRING, ERR_SINGLE_QUOTE_MISSING},
        {"'", LX_STRING, ERR_SINGLE_QUOTE_MISSING},
        {"\"abc", LX_QIDENT, ERR_DOUBLE_QUOTE_MISSING},
        {"\"", LX_QIDENT, ERR_DOUBLE_QUOTE_MISSING},
    };
    for (const Bad& b : bad) {
        t = scanOne(b.text);
        EXPECT_EQ(t.kind, b.kind) << b.text;
        EXPECT_EQ(t.error, b.error) << b.text;
        EXPECT_EQ(t.end, int(std::strlen(b.text))) << b.text;  // at the end of the text
    }
    // Characters beyond the maximum length are dropped, and the string
    // still ends at its closing quote.
    t = scanOne("'abcdef' x", -1, 3);
    // The error comes together with the three characters that fit.
    EXPECT_EQ(t.error, ERR_LX_INTERNAL);
    EXPECT_EQ(t.length, 3);
    EXPECT_EQ(t.value, "abc");
    EXPECT_EQ(t.end, 7);
}

TEST(LxScan, HexConstants) {
    // Two digits make one byte, so "ab" has length 1, and end is 4 because the suffix letter is
    // part of the token.
    Tok t = scanOne("'ab'x,");
    EXPECT_EQ(t.kind, LX_HEX);
    EXPECT_EQ(t.length, 1);
    EXPECT_EQ(t.value, "\xab");
    EXPECT_EQ(t.end, 4);
    EXPECT_EQ(kinds(scanAll("'ab'x,")), (std::vector<int>{LX_HEX, LX_COMMA, LX_END}));
    EXPECT_EQ(scanOne("'0a1F'X)").value, std::string("\x0a\x1f", 2));
    // The expected string needs its explicit length, as its first byte is a NUL.
    EXPECT_EQ(scanOne("'00ff'x").value, std::string("\x00\xff", 2));
    EXPECT_EQ(scanOne("'ab'x\r\n").kind, LX_HEX);  // a line may end in CR LF
    // The letters after the quote start a name when more letters follow.
    std::vector<Tok> ts = scanAll("'ab'xy");
    ASSERT_EQ(ts.size(), 3u);
    EXPECT_EQ(ts[0].kind, LX_STRING);
    EXPECT_EQ(ts[0].value, "ab");
    EXPECT_EQ(ts[1].kind, LX_IDENT);
    EXPECT_EQ(ts[1].value, "xy");

    // The detail of an invalid character is that character alone. "'a g0'x" holds four characters,
    // an even number, so the count passes and the blank is the first one found wrong.
    struct Bad {
        const char* text;
        int error;
        const char* detail;
    } bad[] = {
        {"'abc'x", ERR_ODD_NUM_HEX, ""},  // three digits: odd
        {"''x", ERR_QUOTE_NO_HEX, ""},
        {"'zz'x", ERR_INVALID_HEX_CHAR, "z"},
        {"'a g0'x", ERR_INVALID_HEX_CHAR, " "},
    };
    for (const Bad& b : bad) {
        t = scanOne(b.text);
        EXPECT_EQ(t.error, b.error) << b.text;
        EXPECT_EQ(t.text, b.detail) << b.text;
        // The token ends at the suffix letter even when its digits are refused.
        EXPECT_EQ(t.end, int(std::strlen(b.text)) - 1) << b.text;
    }
    // A suffix letter other than d, t, x is a syntax error when it ends there.
    t = scanOne("'ab'q,");
    // The comma after the "q" is what makes it a failed suffix; the detail runs from the opening
    // quote to that letter.
    EXPECT_EQ(t.kind, LX_SYNTAX);
    EXPECT_EQ(t.error, ERR_SYNTAX_ERROR);
    EXPECT_EQ(t.text, "\"'ab'q\"");
    // 's' alone is no suffix of its own.
    EXPECT_EQ(scanOne("'ab's ").error, ERR_SYNTAX_ERROR);
}

TEST(LxScan, DateTimeTimestampSuffixes) {
    std::int32_t day = 0;
    // The expected values come from the date library, so this test does not depend on how days and
    // times are numbered. ASSERT is used because the rows below mean nothing without them.
    ASSERT_EQ(utDateToDays(2001, 2, 3, &day), 0);
    std::int32_t time = 0;
    ASSERT_EQ(utHmsToTime(10, 20, 30, 0, &time), 0);
    PackedDecimal ts{};
    ASSERT_EQ(utPartsToTs(2001, 2, 3, 10, 20, 30, 0, &ts), 0);
    std::string tsBytes(reinterpret_cast<const char*>(&ts), 11);

    struct Case {
        const char* text;
        int kind;
        int error;
    } cases[] = {
        {"'2001-02-03'd", LX_DATE, 0},
        {"'2001-02-03'D)", LX_DATE, 0},
        {"{d '2001-02-03'}", LX_DATE, 0},
        {"{D'2001-02-03'  }", LX_DATE, 0},
        {"'10:20:30't", LX_TIME, 0},
        {"{t '10:20:30'}", LX_TIME, 0},
        {"'2001-02-03 10:20:30'ts", LX_TIMESTAMP, 0},
        {"'2001-02-03 10:20:30'TS,", LX_TIMESTAMP, 0},
        {"{ts '2001-02-03 10:20:30'}", LX_TIMESTAMP, 0},
        {"{tS'2001-02-03 10:20:30'}", LX_TIMESTAMP, 0},
        {"{x 'ab'}", LX_HEX, 0},
        {"'2001-02-30'd", LX_STRING, ERR_INVALID_DATE_FORMAT},
        {"'2001-02-03x'd", LX_STRING, ERR_INVALID_DATE_FORMAT},
        {"'10:20:61't", LX_STRING, ERR_INVALID_TIME_FORMAT},
        {"'yesterday'ts", LX_STRING, ERR_INVALID_TIMESTAMP_FORMAT},
    };
    for (const Case& c : cases) {
        Tok t = scanOne(c.text);
        EXPECT_EQ(t.error, c.error) << c.text;
        // For a refused constant the error code is the result that counts; the checks below need a
        // converted value.
        if (c.error != 0) continue;
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.start, 0) << c.text;
        std::string s = c.text;
        // A final comma or parenthesis is the next token, so the constant ends one character
        // earlier. A closing brace belongs to the constant.
        int lastChar = s.back() == ',' || s.back() == ')' ? int(s.size()) - 2 : int(s.size()) - 1;
        EXPECT_EQ(t.end, lastChar) << c.text;
        switch (c.kind) {
        case LX_DATE: EXPECT_EQ(asInt(t), day) << c.text; break;
        case LX_TIME: EXPECT_EQ(asInt(t), time) << c.text; break;
        case LX_TIMESTAMP:
            EXPECT_EQ(t.length, 11);
            EXPECT_EQ(t.value, tsBytes) << c.text;
            break;
        case LX_HEX: EXPECT_EQ(t.value, "\xab"); break;
        }
    }
    // A date of another format, and one that the format does not read whole.
    EXPECT_EQ(asInt(scanOne("'02/03/2001'd", -1, 255, 0, 4)), day);
    // The same text is refused under the ISO format: the token's dateFormat decides, and the
    // scanner does not try other formats.
    EXPECT_EQ(scanOne("'02/03/2001'd", -1, 255, 0, kDateIso).error, ERR_INVALID_DATE_FORMAT);
}

TEST(LxScan, BracedConstantErrors) {
    // Once the letter after the brace is d, t or x, a fault inside gives the one code
    // ERR_INV_CONST_DEF, where the suffix forms report date, time or hex errors of their own. An
    // unknown letter, a blank or nothing after the brace is a plain syntax error.
    struct Case {
        const char* text;
        int error;
    } cases[] = {
        {"{q 'abc'}", ERR_SYNTAX_ERROR},
        {"{d '2001-02-03'", ERR_INV_CONST_DEF},
        {"{d '2001-02-03' x", ERR_INV_CONST_DEF},
        {"{d '2001-02-30'}", ERR_INV_CONST_DEF},
        {"{d 2001}", ERR_INV_CONST_DEF},
        {"{d '2001-02-03}", ERR_INV_CONST_DEF},
        {"{tx '10:20:30'}", ERR_INV_CONST_DEF},
        {"{t", ERR_INV_CONST_DEF},
        {"{ts 'nonsense'}", ERR_INV_CONST_DEF},
        {"{x 'abc'}", ERR_INV_CONST_DEF},
        {"{x 'zz'}", ERR_INV_CONST_DEF},
        {"{", ERR_SYNTAX_ERROR},
        {"{}", ERR_SYNTAX_ERROR},
        {"{ d '2001-02-03'}", ERR_SYNTAX_ERROR},
    };
    for (const Case& c : cases) {
        Tok t = scanOne(c.text);
        EXPECT_EQ(t.kind, LX_SYNTAX) << c.text;
        EXPECT_EQ(t.error, c.error) << c.text;
        if (c.error == ERR_INV_CONST_DEF) {
            EXPECT_EQ(t.text, "") << c.text;
        }
        // The end may be one past the text, as a constant left open can run into the end.
        EXPECT_LE(t.end, int(std::strlen(c.text))) << c.text;
    }
    Tok t = scanOne("{q 'abc'}");
    // The detail runs through the closing quote of the literal and leaves out the brace.
    EXPECT_EQ(t.text, "\"{q 'abc'\"");
}

TEST(LxScan, InvalidCharacters) {
    const char* texts[] = {"&", "[", "\\", "]", "^", "`", "|", "}", "~", "\x7f", "\x80", "\xff",
                           "\x01"};
    for (const char* s : texts) {
        // The letters after the bad byte must stay out of the error token, so that scanning can go
        // on with them.
        Tok t = scanOne(std::string(s) + "abc");
        EXPECT_EQ(t.error, ERR_SYNTAX_ERROR) << s;
        // The kind of such a token is the byte itself, from 0 to 255. Without the cast, "\x80"
        // would be -128 where char is signed, and the comparison would fail.
        EXPECT_EQ(t.kind, static_cast<unsigned char>(s[0])) << s;
        EXPECT_EQ(t.end, 0);
        EXPECT_EQ(t.text, "\"" + std::string(s) + "\"");
    }
}

TEST(LxScan, CharacterClasses) {
    EXPECT_EQ(lxCharClass[0], LXC_END);
    EXPECT_EQ(lxCharClass['@'], LXC_LETTER);
    EXPECT_EQ(lxCharClass['#'], LXC_LETTER);
    EXPECT_EQ(lxCharClass['z'], LXC_LETTER);
    EXPECT_EQ(lxCharClass['5'], LXC_DIGIT);
    EXPECT_EQ(lxCharClass['\''], LXC_QUOTE);
    EXPECT_EQ(lxCharClass['"'], LXC_DQUOTE);
    EXPECT_EQ(lxCharClass['*'], LXC_STAR);
    EXPECT_EQ(lxCharClass[' '], LXC_OTHER);
    EXPECT_EQ(lxCharClass['{'], LXC_OTHER);
    int other = 0;
    for (int i = 0x7f; i < 256; ++i) other += lxCharClass[i] == LXC_OTHER;
    // The codes 0x7f to 0xff are 129 in number, so each of them has to be in the class LXC_OTHER.
    EXPECT_EQ(other, 129);
}

TEST(LxScan, SmallValueAreaIsNeverOverrun) {
    // The area lives on the heap at its exact size, so an overrun would show.
    const char* texts[] = {"123", "1.5", "1e3", "'2001-02-03 10:20:30'ts", "'abcdef'", "abcdef",
                           "'abcd'x"};
    for (const char* s : texts) {
        // With maxLength at 255 below, the four bytes of this area are the limit that applies.
        std::vector<unsigned char> area(4);
        LxToken tok;
        lxTokenInit(&tok, area.data(), 4);
        tok.dateFormat = kDateIso;
        tok.timeFormat = kTimeHms;
        std::int32_t p = -1;
        lxScanToken(s, &p, std::int32_t(std::strlen(s)) - 1, 255, 0, &tok);
        // "123" fills the four bytes as an integer, and "'abcd'x" needs them for its four digits
        // before they become two bytes. "1.5" is refused although its result would be the three
        // bytes "+15".
        bool fits = std::string(s) == "123" || std::string(s) == "'abcd'x";
        EXPECT_EQ(tok.error, fits ? 0 : ERR_LX_INTERNAL) << s;
        EXPECT_LE(tok.length, 4) << s;
    }
}

TEST(LxScan, GenIdStr) {
    // plain is the return value: 1 when the name could be written without quotes. An empty name, a
    // leading digit or a blank forces quotes. Only the quote character in use is doubled, so
    // "it's" is changed within single quotes and kept as it is within double ones.
    struct Case {
        const char* name;
        char quote;
        const char* out;
        int plain;
    } cases[] = {
        {"abc", '"', "abc", 1},
        {"_a9#", '"', "_a9#", 1},
        {"my col", '"', "\"my col\"", 0},
        {"9a", '"', "\"9a\"", 0},
        {"", '"', "\"\"", 0},
        {"a\"b", '"', "\"a\"\"b\"", 0},
        {"it's", '\'', "'it''s'", 0},
        {"it's", '"', "\"it's\"", 0},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(utGenIdStr(c.name, c.quote, out), c.plain) << c.name;
        EXPECT_STREQ(out, c.out) << c.name;
    }
    char out[64];
    // Starts at a value that is not a possible count, so a call that leaves it unset is noticed.
    int count = -1;
    // Only the first five characters are taken, which cuts off the padding blanks. Two of the five
    // are quotes, and both are doubled and counted.
    EXPECT_EQ(utQuoteIdStr("a\"b\"c  ", 5, out, &count), 0);
    EXPECT_STREQ(out, "\"a\"\"b\"\"c\"");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(utQuoteIdStr("USER1   ", 5, out, &count), 1);
    EXPECT_STREQ(out, "USER1");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(utQuoteIdStr("ab", 8, out, &count), 1);  // stops at the NUL
    EXPECT_STREQ(out, "ab");
}

}  // namespace
