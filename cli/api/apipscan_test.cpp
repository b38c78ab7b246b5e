// The parameter text scanner: token kinds by target SDT with their bounds and
// codes, one-literal texts, the large token area, and random texts for every
// SDT that must never crash.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cli/api/apicmd.h"
#include "cli/api/apiparam.h"
#include "testutil/tustmt.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

using Scan = TuStmtFixture;

// Result area for one scan, larger than the longest value used here (12 bytes). The readers copy
// the leading bytes because b has no alignment for wider types.
struct Out {
    unsigned char b[16];
    std::int32_t i32() const { std::int32_t v; std::memcpy(&v, b, 4); return v; }
    std::int16_t i16() const { std::int16_t v; std::memcpy(&v, b, 2); return v; }
    float f() const { float v; std::memcpy(&v, b, 4); return v; }
    double d() const { double v; std::memcpy(&v, b, 8); return v; }
};

// Day number from the date routine, a reckoning that does not pass through the scanner.
std::int32_t days(int y, int m, int d) {
    std::int32_t v = 0;
    utDateToDays(y, m, d, &v);
    return v;
}

// v is the value length in bytes. want counts only when code is below 100, and a double holds both
// integer widths exactly.
struct IntCase {
    const char* text;
    std::int32_t v;
    int code;
    double want;
};

TEST_F(Scan, IntegerAndFloatTargets) {
    // 2147483648.0 is one past the 4-byte limit and 32767.0 just inside the 2-byte one. The last
    // three are not exactly one literal and give 5353.
    const IntCase cases[] = {
        {"123   ", 4, 0, 123},       {"12.5", 4, 63, 12},           {"-12.5", 4, 63, -12},
        {"40000", 2, 5002, 0},       {"-32768", 2, 0, -32768},      {"32767.0", 2, 0, 32767},
        {"2147483647", 4, 0, 2147483647.0}, {"2147483648.0", 4, 5002, 0}, {"1e3", 4, 0, 1000},
        {"2.5e0", 4, 63, 2},         {"1e10", 4, 5002, 0},          {"{d '1996-12-31'}", 4, 0, 729026},
        {"{ts '1996-12-31 12:00:00'}", 4, 63, 729026}, {"{ts '1996-12-31 00:00:00'}", 2, 5002, 0},
        {"'12'", 4, 6150, 0},        {"abc", 4, 5003, 0},           {"{t '10:00:00'}", 4, 6150, 0},
        {"1 2", 4, 5353, 0},         {"", 4, 5353, 0},              {"1.2.3", 4, 5353, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        Out o{};
        EXPECT_EQ(apiScanParamText(s, c.text, static_cast<std::int32_t>(std::strlen(c.text)), 0, c.v, 0, 0, o.b),
                  c.code);
        // Codes 0 and 63 leave a value to compare; anything from 100 up is an error, which must
        // also be the last one posted on the statement.
        if (c.code < 100) {
            EXPECT_EQ(c.v == 2 ? o.i16() : o.i32(), c.want);
        } else {
            EXPECT_EQ(lastCode(), c.code);
        }
    }
    Out o{};
    // {d} gives a day number, so check it against the date routine.
    ASSERT_EQ(apiScanParamText(s, "{d '1996-12-31'}", 16, 0, 4, 0, 0, o.b), 0);
    EXPECT_EQ(o.i32(), days(1996, 12, 31));

    // 1e39 is too large for a float but fits a double. 0.1 rounds in a float either way, yet only
    // the approximate literal 0.1e0 reports it with 63.
    const struct { const char* text; std::int32_t v; int code; double want; } flt[] = {
        {"1.5e3", 4, 0, 1500.0}, {"1e39", 4, 5002, 0}, {"1e39", 8, 0, 1e39}, {"0.1e0", 4, 63, 0.1F},
        {"0.1", 4, 0, 0.1F},     {"7", 8, 0, 7.0},     {"'x'", 8, 6150, 0},
    };
    for (const auto& c : flt) {
        SCOPED_TRACE(c.text);
        Out f{};
        EXPECT_EQ(apiScanParamText(s, c.text, static_cast<std::int32_t>(std::strlen(c.text)), 4, c.v, 0, 0, f.b),
                  c.code);
        if (c.code < 100) {
            // A float widens to double without loss, so exact equality is right for both widths.
            EXPECT_EQ(c.v == 4 ? static_cast<double>(f.f()) : f.d(), c.want);
        }
    }
}

TEST_F(Scan, DecimalTarget) {
    Out o{};
    // The numbers after the text are its length, SDT 5 (decimal), 12 value bytes, precision 9 and
    // scale 3.
    ASSERT_EQ(apiScanParamText(s, "123.456", 7, 5, 12, 9, 3, o.b), 0);
    PackedDecimal want{}, got{};
    ASSERT_EQ(utStrToDec("123456", 6, 3, &want, 9, 3), 0);
    ASSERT_EQ(utDecLoad({o.b, 12}, &got), 0);
    EXPECT_EQ(utDecCmp(&got, &want), 0);
    // The stored value carries the parameter's precision 9, not the six digits of the literal.
    EXPECT_EQ(got.precision, 9);
    EXPECT_EQ(got.scale, 3);
    // Scale 3 drops the fourth fraction digit, which is a warning; the seven whole digits in the
    // next call exceed the 9 - 3 = 6 available, which is an error.
    EXPECT_EQ(apiScanParamText(s, "1.2345", 6, 5, 12, 9, 3, o.b), 63);
    EXPECT_EQ(apiScanParamText(s, "1234567", 7, 5, 12, 9, 3, o.b), 5002);
    EXPECT_EQ(apiScanParamText(s, "42", 2, 5, 12, 4, 1, o.b), 0);
    // Precision 4 with scale 1 leaves three whole digits, so 42 fits and 42000 does not.
    EXPECT_EQ(apiScanParamText(s, "42000", 5, 5, 12, 4, 1, o.b), 5002);
    // An approximate literal reaches the decimal through a double; 25 fits without loss.
    EXPECT_EQ(apiScanParamText(s, "2.5e1", 5, 5, 12, 4, 1, o.b), 0);
    EXPECT_EQ(apiScanParamText(s, "{t '10:00:00'}", 14, 5, 12, 4, 1, o.b), 6150);
}

TEST_F(Scan, DateTimestampAndTimeTargets) {
    const std::int32_t day = days(1996, 12, 31);
    Out o{};
    EXPECT_EQ(apiScanParamText(s, "{d '1996-12-31'}", 16, 8, 4, 0, 0, o.b), 0);
    EXPECT_EQ(o.i32(), day);
    EXPECT_EQ(apiScanParamText(s, "'1996-12-31'", 12, 8, 4, 0, 0, o.b), 0);
    EXPECT_EQ(o.i32(), day);
    // A date target drops the time of day and says so with 63, but still stores the day.
    EXPECT_EQ(apiScanParamText(s, "{ts '1996-12-31 10:00:00'}", 26, 8, 4, 0, 0, o.b), 63);
    EXPECT_EQ(o.i32(), day);
    EXPECT_EQ(apiScanParamText(s, "729000", 6, 8, 4, 0, 0, o.b), 0);
    EXPECT_EQ(o.i32(), 729000);
    // A bare number is taken as a day number, and neither 0 nor 9999999 is a valid day.
    EXPECT_EQ(apiScanParamText(s, "0", 1, 8, 4, 0, 0, o.b), 5002);
    EXPECT_EQ(apiScanParamText(s, "9999999", 7, 8, 4, 0, 0, o.b), 5002);
    EXPECT_EQ(apiScanParamText(s, "729000.5", 8, 8, 4, 0, 0, o.b), 63);
    EXPECT_EQ(apiScanParamText(s, "{t '10:00:00'}", 14, 8, 4, 0, 0, o.b), 6150);
    // Checks only that the text is refused, leaving open which code the date parser picks.
    EXPECT_EQ(apiScanParamText(s, "'not a date'", 12, 8, 4, 0, 0, o.b) >= 100, true);

    // TIMESTAMP: the day number is the whole part.
    Out t{};
    ASSERT_EQ(apiScanParamText(s, "{ts '1996-12-31 12:00:00'}", 26, 7, 11, 17, 10, t.b), 0);
    PackedDecimal ts{}, want{};
    ASSERT_EQ(utDecLoad({t.b, 11}, &ts), 0);
    ASSERT_EQ(utPartsToTs(1996, 12, 31, 12, 0, 0, 0, &want), 0);
    EXPECT_EQ(utDecCmp(&ts, &want), 0);
    // Quoted text must give the same decimal as the {ts} clause.
    ASSERT_EQ(apiScanParamText(s, "'1996-12-31 12:00:00'", 21, 7, 11, 17, 10, t.b), 0);
    ASSERT_EQ(utDecLoad({t.b, 11}, &ts), 0);
    EXPECT_EQ(utDecCmp(&ts, &want), 0);
    ASSERT_EQ(apiScanParamText(s, "729026", 6, 7, 11, 17, 10, t.b), 0);
    ASSERT_EQ(utDecLoad({t.b, 11}, &ts), 0);
    EXPECT_EQ(utDecCmpI32(&ts, day), 0);
    // Code 0, unlike the DATE target above with its 63: scale 10 has room for the half day.
    EXPECT_EQ(apiScanParamText(s, "729026.5", 8, 7, 11, 17, 10, t.b), 0);
    EXPECT_EQ(apiScanParamText(s, "0", 1, 7, 11, 17, 10, t.b), 5002);
    EXPECT_EQ(apiScanParamText(s, "{t '10:00:00'}", 14, 7, 11, 17, 10, t.b), 6150);

    Out tm{};
    ASSERT_EQ(apiScanParamText(s, "{t '10:00:01'}", 14, 12, 4, 0, 0, tm.b), 0);
    std::int32_t wantTime = 0;
    // SDT 12 is TIME; both the {t} clause and the quoted text are held against the value
    // utHmsToTime builds.
    utHmsToTime(10, 0, 1, 0, &wantTime);
    EXPECT_EQ(tm.i32(), wantTime);
    ASSERT_EQ(apiScanParamText(s, "'10:00:01'", 10, 12, 4, 0, 0, tm.b), 0);
    EXPECT_EQ(tm.i32(), wantTime);
    // Numbers and dates have no conversion to a time, so both are type mismatches.
    EXPECT_EQ(apiScanParamText(s, "100", 3, 12, 4, 0, 0, tm.b), 6150);
    EXPECT_EQ(apiScanParamText(s, "{d '1996-12-31'}", 16, 12, 4, 0, 0, tm.b), 6150);
}

TEST_F(Scan, UnsupportedTargetAndLongTexts) {
    Out o{};
    // SDT 2 is not one the scanner handles; it is refused before the text is looked at.
    EXPECT_EQ(apiScanParamText(s, "1", 1, 2, 4, 0, 0, o.b), ERR_API_INTERNAL);
    // 200 digits go to the lexer in the large token area, which refuses
    // the number as too large.
    const std::string digits(200, '1');
    EXPECT_EQ(apiScanParamText(s, digits.data(), 200, 4, 8, 0, 0, o.b), ERR_INT_TOO_LARGE);
    // Blanks are trimmed before the length is judged, so this 302-character text scans as two
    // characters.
    const std::string blanks = "12" + std::string(300, ' ');
    EXPECT_EQ(apiScanParamText(s, blanks.data(), static_cast<std::int32_t>(blanks.size()), 0, 4, 0, 0, o.b), 0);
    EXPECT_EQ(o.i32(), 12);
    // 302 characters with the quotes, hence the large area again, but this time the lexer's string
    // reaches the date parser, which must refuse it.
    const std::string quoted = "'" + std::string(300, 'x') + "'";
    EXPECT_GE(apiScanParamText(s, quoted.data(), static_cast<std::int32_t>(quoted.size()), 8, 4, 0, 0, o.b), 100);
    // A lexical error keeps the lexer's code.
    EXPECT_EQ(apiScanParamText(s, "'abc", 4, 0, 4, 0, 0, o.b), ERR_SINGLE_QUOTE_MISSING);
    EXPECT_EQ(lastCode(), ERR_SINGLE_QUOTE_MISSING);
}

TEST_F(Scan, RandomTextsNeverCrash) {
    // A fixed seed makes the sequence of texts repeat from run to run, so a failure can be
    // reproduced.
    std::mt19937 rng(37);
    // Pieces of numbers, clauses and quotes, plus a control character and a byte above ASCII.
    const char alphabet[] = "0123456789+-.eE{}dts' :/abcXYZ\t\x01\xff";
    // Each entry is SDT, value length, precision and scale. Lengths must stay within the 16-byte
    // area below.
    const struct { int sdt; std::int32_t v; int p, sc; } targets[] = {
        {0, 2, 0, 0}, {0, 4, 0, 0}, {4, 4, 0, 0}, {4, 8, 0, 0}, {5, 12, 17, 3}, {5, 12, 1, 0},
        {7, 11, 17, 10}, {8, 4, 0, 0}, {12, 4, 0, 0},
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        // sizeof counts the terminating zero, so one is taken off to keep it out of the texts.
        for (int i = 0; i < n; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
        // Six of the 3000 rounds add 300 digits to push the text past the 128-character limit into
        // the large token area.
        if (round % 500 == 0) text += std::string(300, '7');
        for (const auto& t : targets) {
            unsigned char out[16];
            // A known fill pattern makes any write past the value visible.
            std::memset(out, 0xAB, sizeof out);
            const int rc = apiScanParamText(s, text.data(), static_cast<std::int32_t>(text.size()), t.sdt, t.v, t.p,
                                            t.sc, out);
            EXPECT_TRUE(rc == 0 || rc == 63 || rc >= 100) << text;
            // Whatever the result, bytes from the value length onward must still hold the pattern:
            // for a 2-byte INT that is bytes 2 to 15.
            for (int i = t.v; i < 16; ++i) ASSERT_EQ(out[i], 0xAB) << text;
        }
    }
}

}  // namespace
