/*
 * Checks the comparison functions against fixed expectations. Small builders make raw text calls,
 * packed decimals and value cells, and the tests feed these to utCmpValue, utCmpBytes, utCmpPad
 * and utCmpCells. Several tests walk a table of operands with the wanted order or error code, so a
 * new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ut/src/utcmp.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// Lengths come from the strings' sizes, so zero bytes inside a value take part in the comparison.
int cmpText(std::uint16_t kind, const std::string& a, const std::string& b) {
    return utCmpValue(kind, static_cast<std::uint16_t>(a.size()), a.data(), static_cast<std::uint16_t>(b.size()),
                      b.data());
}

PackedDecimal dec(const char* digits, int frac, int precision, int scale) {
    // The digits carry no decimal point; frac says how many of them follow it, so "150" with 2 is
    // 1.50. EXPECT is used because ASSERT cannot return from a function with a result, so d comes
    // back even after a failed conversion.
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d,
                         static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
              0);
    return d;
}

ValueCell intCell(std::int32_t v) {
    ValueCell c{};
    vcSetInt(c, v);
    return c;
}
ValueCell dblCell(double v) {
    ValueCell c{};
    vcSetDouble(c, v);
    return c;
}
ValueCell fltCell(float v) {
    ValueCell c{};
    vcSetFloat(c, v);
    return c;
}
ValueCell decCell(const PackedDecimal& d) {
    ValueCell c{};
    c.kind = VK_DEC;
    c.length = static_cast<std::int16_t>(utDecLen(&d));
    std::memcpy(c.payload, &d, 12);
    return c;
}
ValueCell ptrCell(std::uint16_t kind, const std::string& s) {
    ValueCell c{};
    // The cell refers to the string's bytes, so the string passed in must outlive the cell.
    vcSetPtr(c, kind, s.data(), static_cast<std::int16_t>(s.size()));
    return c;
}

}  // namespace

TEST(UtCmpValue, TextAndBinaryPadding) {
    using namespace std::string_literals;
    struct Case { std::uint16_t kind; std::string a, b; int want; };
    // The s suffix keeps embedded zero bytes, which a plain literal would end at. The tab row
    // gives 1 because a tab (0x09) lies below the blank that pads "abc". The \xE0 row fails if
    // bytes are compared as signed, and the OID row is decided at the fourth byte, whatever
    // follows.
    const Case cases[] = {
        {VK_CHAR, "abc", "abc  ", 0},  {VK_CHAR, "abc", "abc\t", 1}, {VK_CHAR, "ab", "abc", -1},
        {VK_CHAR, "abd", "abc  ", 1},  {VK_CHAR, "", "  ", 0},       {VK_CHAR, "\xE0", "a", 1},
        {VK_BIN, "\x01\x02"s, "\x01\x02\x00"s, 0}, {VK_BIN, "\x01\x02"s, "\x01\x02\x01"s, -1},
        {VK_BIN, "\x01\x02\x01"s, "\x01\x02"s, 1}, {VK_OID, "\x00\x00\x00\x01\x00\x00\x00\x00"s,
                                                    "\x00\x00\x00\x00\xFF\xFF\xFF\xFF"s, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(cmpText(c.kind, c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(UtCmpValue, NumbersByTheirOwnLength) {
    unsigned char ff = 0xFF;
    std::int16_t minus1 = -1;
    EXPECT_EQ(utCmpValue(VK_INT, 1, &ff, 2, &minus1), 1);  // one byte is unsigned: 255
    std::int32_t big = 70000;
    EXPECT_EQ(utCmpValue(VK_INT, 4, &big, 2, &minus1), 1);
    std::int32_t odd = 5;
    EXPECT_EQ(utCmpValue(VK_INT, 3, &odd, 1, "\0"), 0);  // a length of 3 reads as 0

    float f = 0.1f;
    double d = 0.1;
    // Widening 0.1f to double gives slightly more than 0.1, so the two differ although both were
    // written as 0.1.
    EXPECT_NE(utCmpValue(VK_FLT, 4, &f, 8, &d), 0);
    double nan = std::nan("");
    EXPECT_EQ(utCmpValue(VK_FLT, 8, &nan, 8, &d), 1);
    EXPECT_EQ(utCmpValue(VK_FLT, 8, &d, 8, &nan), -1);

    // 1.50 and 1.5 differ in precision and scale but not in value, so they must compare equal.
    PackedDecimal a = dec("150", 2, 3, 2), b = dec("15", 1, 2, 1);
    EXPECT_EQ(utCmpValue(VK_DEC, static_cast<std::uint16_t>(utDecLen(&a)), &a,
                         static_cast<std::uint16_t>(utDecLen(&b)), &b),
              0);
}

TEST(UtCmpValue, KindsWithoutOrder) {
    EXPECT_EQ(utCmpValue(VK_BLOB, 0, "", 0, ""), ERR_INV_DATA_TYP);
    EXPECT_EQ(utCmpValue(VK_NULL, 0, "", 0, ""), ERR_INV_DATA_TYP);
    EXPECT_EQ(utCmpValue(0x7000, 0, "", 0, ""), ERR_INV_DATA_TYP);
}

TEST(UtCmpBytes, BytesAndPad) {
    EXPECT_EQ(utCmpBytes("ab", "ac", 2), -1);
    // The second bytes differ, but a count of 0 means nothing is looked at.
    EXPECT_EQ(utCmpBytes("ab", "ac", 0), 0);
    EXPECT_EQ(utCmpBytes("\xFF", "\x01", 1), 1);
    EXPECT_EQ(utCmpPad("   ", 3, ' ', 0), 0);
    // The byte 0x01 lies below the blank (0x20), so the result is -1, and the same bytes with flip
    // set give 1.
    EXPECT_EQ(utCmpPad("  \x01", 3, ' ', 0), -1);
    EXPECT_EQ(utCmpPad("  \x01", 3, ' ', 1), 1);
    EXPECT_EQ(utCmpPad(" a", 2, ' ', 0), 1);
}

TEST(UtCmpCells, MixedNumbersCompareByValue) {
    PackedDecimal one = dec("10", 1, 2, 1);  // 1.0
    PackedDecimal half = dec("5", 1, 1, 1);  // 0.5
    struct Case { ValueCell l, r; int want; };
    // 16777217 is 2^24 + 1, which a 4-byte float rounds to 16777216; a comparison made in float
    // would report 0 in those rows. The NaN rows appear with the operands in both orders because
    // each order takes its own branch in cmpNumbers.
    const Case cases[] = {
        {intCell(2147483647), dblCell(2147483647.0), 0},
        {intCell(16777217), fltCell(16777216.0f), 1},   // never through a 4-byte float
        {intCell(16777217), dblCell(16777216.0), 1},
        {fltCell(16777216.0f), intCell(16777217), -1},
        {intCell(1), decCell(one), 0},
        {decCell(one), intCell(2), -1},
        {decCell(half), dblCell(0.5), 0},
        {dblCell(0.25), decCell(half), -1},
        {fltCell(0.1f), dblCell(0.1), 1},
        {dblCell(std::nan("")), decCell(half), 1},
        {decCell(half), dblCell(std::nan("")), -1},
        {intCell(-5), intCell(3), -1},
    };
    for (const Case& c : cases) {
        // 99 is not a possible order, so a comparison that returns 0 without storing a result is
        // caught.
        int out = 99;
        ASSERT_EQ(utCmpCells(&c.l, &c.r, &out), 0);
        EXPECT_EQ(out, c.want);
    }
}

TEST(UtCmpCells, TextBinaryAndIncompatiblePairs) {
    // The explicit length of 3 keeps the trailing zero byte in bin.
    std::string ab = "ab", ab2 = "ab  ", bin = std::string("ab\0", 3);
    ValueCell c1 = ptrCell(VK_CHAR, ab), c2 = ptrCell(VK_CHAR, ab2), b1 = ptrCell(VK_BIN, bin);
    ValueCell o1 = ptrCell(VK_OID, bin), blob = ptrCell(VK_BLOB, ab);
    int out = 99;
    ASSERT_EQ(utCmpCells(&c1, &c2, &out), 0);
    EXPECT_EQ(out, 0);
    ASSERT_EQ(utCmpCells(&b1, &o1, &out), 0);  // BIN and OID mix, zero padded
    EXPECT_EQ(out, 0);

    ValueCell i1 = intCell(1), f1 = dblCell(1.0), d1 = decCell(dec("1", 0, 1, 0));
    struct Case { ValueCell l, r; int code; };
    // The right operand alone picks the code, so CHAR with INT and INT with CHAR fail differently.
    const Case cases[] = {
        {c1, i1, ERR_PD_COMP_OPR_INT}, {i1, c1, ERR_PD_COMP_OPR}, {c1, f1, ERR_PD_COMP_OPR_FLT},
        {b1, d1, ERR_PD_COMP_OPR_DEC}, {c1, b1, ERR_PD_COMP_OPR}, {i1, blob, ERR_PD_COMP_OPR},
    };
    for (const Case& c : cases) EXPECT_EQ(utCmpCells(&c.l, &c.r, &out), c.code);
}
