// The statistics file's value texts and readers: a table of column types and
// images written and read back, and the number and line readers' refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sql/ex/exstsfile.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

using Image = std::string;   // 8 bytes

// Copies n bytes to the front of an 8-byte image and leaves the rest zero; n must not exceed 8.
// The zero tail matters because the tests compare whole images: img("it's", 4) is the four
// characters followed by four NULs.
Image img(const void* p, std::size_t n) {
    Image v(8, '\0');
    std::memcpy(v.data(), p, n);
    return v;
}
Image i32(std::int32_t x) {
    unsigned char b[4];
    lePut32(b, static_cast<std::uint32_t>(x));
    return img(b, 4);
}
Image i16(std::int16_t x) {
    unsigned char b[2];
    lePut16(b, static_cast<std::uint16_t>(x));
    return img(b, 2);
}
// Takes the object's bytes as the host holds them, so T has to be a plain value of at most 8
// bytes. A float fills only the first four bytes, a double all eight.
template <typename T>
Image raw(T x) { return img(&x, sizeof x); }

// Folds both outcomes into one string, so a table row needs a single expected text: a refusal with
// code 7101 comes back as "#7101". The text buffer is read only when the code is 0.
std::string format(int type, int len, int scale, const Image& v) {
    char text[EX_STS_VALUE_TEXT];
    const int rc = exStatFormatValue(type, len, 0, scale, reinterpret_cast<const unsigned char*>(v.data()), text);
    return rc != 0 ? "#" + std::to_string(rc) : std::string(text);
}

TEST(StatFile, ValuesAreWrittenAndReadBack) {
    // The day number and the time value come from the date helpers, so the table below holds no
    // hand-computed figures. The timestamp case adds 0.5 to the day, half a day, and therefore
    // expects 12:00:00.
    std::int32_t day = 0;
    ASSERT_EQ(utDateToDays(2024, 2, 29, &day), 0);
    std::int32_t noon = 0;
    ASSERT_EQ(utHmsToTime(12, 5, 9, 0, &noon), 0);
    // roundTrip is false where the text cannot give the image back: refusals, empty texts and the
    // star placeholders. An image of -5 days prints as stars, and stars read back as zeros, not as
    // -5.
    struct Case {
        int type, len, scale;
        Image image;
        std::string text;
        bool roundTrip;
    } cases[] = {
        {SDT_INT, 2, 0, i16(-32768), "-32768", true},
        {SDT_INT, 4, 0, i32(2147483647), "2147483647", true},
        {SDT_INT, 3, 0, i32(1), "#7101", false},
        {SDT_CHR, 20, 0, img("it's", 4), "'it''s'", true},
        {SDT_CHR, 20, 0, img("abcdefgh", 8), "'abcdefgh'", true},
        {SDT_CHR, 20, 0, img("        ", 8), "", false},
        {SDT_CHR, 20, 0, img("a b", 3), "'a b'", true},
        // Texts a line cannot carry are written in hexadecimal.
        {SDT_VAR, 20, 0, img("a//b", 4), "'612f2f6200000000'x", true},
        {SDT_VAR, 20, 0, img("a\nb", 3), "'610a620000000000'x", true},
        {SDT_BIN, 8, 0, img("\x00\xff", 2) , "'00ff000000000000'x", true},
        {SDT_FLT, 8, 0, raw(2.5), "2.500000", true},
        {SDT_FLT, 8, 0, raw(-1.0e300), "-1.0000000000000001e+300", true},
        {SDT_FLT, 4, 0, raw(0.25f), "0.250000", true},
        {SDT_FLT, 2, 0, raw(0.25f), "#7101", false},
        {SDT_DEC, 8, 2, raw(12.5f), "12.50", true},
        {SDT_DATE, 4, 0, i32(day), "2024-02-29", true},
        {SDT_DATE, 4, 0, i32(-5), "****-**-**", false},
        {SDT_TIME, 4, 0, i32(noon), "12:05:09", true},
        {SDT_TIME, 4, 0, i32(-7), "**:**:**", false},
        {SDT_TIMESTAMP, 10, 0, raw(static_cast<double>(day) + 0.5), "2024-02-29 12:00:00", true},
        {SDT_TID, 8, 0, i32(3), "", false},
        {SDT_INT, 4, 0, i32(0), "", false},
    };
    for (const Case& c : cases) {
        const std::string text = format(c.type, c.len, c.scale, c.image);
        EXPECT_EQ(text, c.text) << c.type << " " << c.text;
        // 89 is the size of the value area with its NUL, so a text may have at most 88 characters.
        EXPECT_LT(text.size(), 89u);
        if (!c.roundTrip) continue;
        unsigned char back[8];
        ASSERT_EQ(exStatParseValue(c.type, c.len, back, text.c_str()), 0) << text;
        // All 8 bytes are compared, so the reader must also clear what the value does not fill:
        // reading 'it''s' has to leave four zero bytes after the characters. For the double near
        // -1e300 this needs all 17 digits in the text, since fewer could give a neighbouring
        // value.
        EXPECT_EQ(Image(reinterpret_cast<const char*>(back), 8), c.image) << text;
    }
    // A timestamp that is no number, and placeholders that read as zeros.
    EXPECT_EQ(format(SDT_TIMESTAMP, 10, 0, raw(std::numeric_limits<double>::quiet_NaN())), "#8052");
    unsigned char z[8];
    for (auto [type, text] : {std::pair{SDT_DATE, "****-**-**"}, {SDT_TIME, "**:**:**"}, {SDT_TIMESTAMP, "****-**-** **:**:**"}}) {
        // The area is filled with a nonzero pattern first, so the zeros checked below must have
        // been written by the reader.
        std::memset(z, 0x55, 8);
        ASSERT_EQ(exStatParseValue(type, 4, z, text), 0);
        EXPECT_EQ(Image(reinterpret_cast<char*>(z), 8), Image(8, '\0'));
    }
}

// Checks only the codes, with 0 for a text that must be accepted. The limits are tested from both
// sides: 2147483648 is refused while -2147483648 is taken. Some loose input is accepted on purpose
// of the table: "12.7" for an integer, unquoted characters, and an 11-character string for an
// 8-byte image.
TEST(StatFile, ReadersRefuseWhatTheyCannotTake) {
    struct Case {
        int type, len;
        const char* text;
        int code;
    } cases[] = {
        {SDT_INT, 2, "32768", ERR_STS_INVALID_INT},   {SDT_INT, 4, "2147483648", ERR_STS_INVALID_INT},
        {SDT_INT, 4, "-2147483648", 0},                {SDT_INT, 4, "12.7", 0},
        {SDT_INT, 4, "1.2.3", ERR_STS_INVALID_INT},    {SDT_INT, 4, "-", ERR_STS_INVALID_INT},
        {SDT_INT, 4, "99999999999999999999", ERR_STS_INVALID_INT},
        {SDT_INT, 8, "1", ERR_STS_INTERNAL},           {SDT_FLT, 8, "1e999", ERR_STS_INVALID_FLOAT},
        {SDT_FLT, 8, "1.5x", ERR_STS_INVALID_FLOAT},   {SDT_FLT, 8, "1-2", ERR_STS_INVALID_FLOAT},
        {SDT_CHR, 8, "'ab", ERR_STS_INVALID_STR},      {SDT_CHR, 8, "'", ERR_STS_INVALID_STR},
        {SDT_CHR, 8, "'a'b'", ERR_STS_INVALID_STR},    {SDT_CHR, 8, "'abc'x", ERR_STS_INVALID_HEX},
        {SDT_CHR, 8, "'123'x", ERR_STS_INVALID_HEX},   {SDT_CHR, 8, "plain text", 0},
        {SDT_CHR, 8, "'abcdefghijk'", 0},              {SDT_DATE, 4, "2024-13-01", ERR_INVALID_DATE},
        {SDT_MON, 8, "1", ERR_STS_INTERNAL},
    };
    for (const Case& c : cases) {
        unsigned char v[8];
        const int rc = exStatParseValue(c.type, c.len, v, c.text);
        // For the date any nonzero code passes, so the table's code serves here only as a mark;
        // the other rows must match exactly.
        if (c.code == ERR_INVALID_DATE) EXPECT_NE(rc, 0) << c.text;
        else EXPECT_EQ(rc, c.code) << c.text;
    }
    std::int32_t n = 0;
    // -1 is the lowest figure a count may have, and it is stored as it stands; -2 is already
    // refused.
    EXPECT_EQ(exStatParseCount("-1", &n), 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(exStatParseCount("-2", &n), ERR_STS_INVALID_INT);
    unsigned char h[2];
    // Two bytes take four digits; the further "ff" is neither stored nor refused.
    EXPECT_EQ(exStatParseHex("4142ff", h, 2), 0);
    EXPECT_EQ(h[0], 0x41);
    EXPECT_EQ(h[1], 0x42);
}

TEST(StatFile, LinesAreSplitCountedAndSkipped) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Physical lines: 1 empty, 2 comment, 3 TBrows, 4 an unknown key, 5 COlow with tabs around its
    // parts, 6 DBname with an overlong value, then TBpages without "=". The expected counts below
    // follow from this order.
    const std::string body = "\n  // a comment\nTBrows  = 7 // seven\r\nNoSuch  = 1\n\tCOlow\t=\t'a b'  \nDBname  = "
                           + std::string(120, 'x') + "\nTBpages\n";
    std::fputs(body.c_str(), f);
    std::rewind(f);
    // The count runs on through all calls with the same variable, so it must start at 0 and not be
    // reset between them.
    std::uint32_t line = 0;
    int code = 0;
    char value[EX_STS_LINE];
    ASSERT_EQ(exStatReadLine(f, &line, &code, value), 0);
    EXPECT_EQ(code, STK_TBROWS);
    EXPECT_STREQ(value, "7");
    EXPECT_EQ(line, 3u);
    ASSERT_EQ(exStatReadLine(f, &line, &code, value), 0);
    EXPECT_EQ(code, STK_COLOW);
    EXPECT_STREQ(value, "'a b'");
    EXPECT_EQ(line, 5u);
    // A line longer than the buffer is read on as further lines.
    ASSERT_EQ(exStatReadLine(f, &line, &code, value), 0);
    EXPECT_EQ(code, STK_DBNAME);
    // The buffer takes 99 characters of the line, and "DBname  = " uses 10 of them, which leaves
    // 89 of the 120 x's.
    EXPECT_EQ(std::strlen(value), 99u - 10u);
    EXPECT_EQ(exStatReadLine(f, &line, &code, value), ERR_STS_SYNTAX);
    EXPECT_EQ(line, 7u);
    EXPECT_EQ(exStatReadLine(f, &line, &code, value), ERR_STS_SYNTAX);
    EXPECT_EQ(line, 8u);
    EXPECT_EQ(exStatReadLine(f, &line, &code, value), ERR_STS_END_FILE);
    std::fclose(f);
}

}  // namespace
