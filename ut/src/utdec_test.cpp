/*
 * Checks the packed-decimal routines against fixed tables of byte images, result texts and result
 * codes, then against themselves and against double arithmetic on pseudo-random values. Operands
 * are written as text and packed by dec; results are read back with str as text or with bytes as
 * the exact stored image. runArith drives the tables of the four basic operations and repeats each
 * successful case in place. The random tests use fixed seeds, so a failure comes back on the next
 * run.
 */
#include "ut/src/utdec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/utcvt.h"
#include "ut/src/uttrace.h"

namespace {

// "-12.5" as DEC(precision, scale) through the text conversion; leading
// zeros of the integer part are left out, as they count as digits there.
PackedDecimal dec(const std::string& text, int precision, int scale) {
    // Splits the text into sign, integer part and fraction, then hands utStrToDec the digits
    // without a point and the fraction's length as the input scale. "-12.5" becomes "-125" with
    // scale 1, and "0.05" becomes "05" with scale 2, because the lone zero before the point is
    // removed. A plain "0" keeps its digit.
    std::string t = text;
    std::string sign;
    if (!t.empty() && t[0] == '-') {
        sign = "-";
        t.erase(0, 1);
    }
    std::string whole = t.substr(0, t.find('.'));
    // Without the test for npos, npos + 1 would wrap to 0 and the whole text would be taken as the
    // fraction.
    std::string frac = t.find('.') == std::string::npos ? "" : t.substr(t.find('.') + 1);
    while (!whole.empty() && whole[0] == '0' && (whole.size() > 1 || !frac.empty())) whole.erase(0, 1);
    std::string digits = sign + whole + frac;
    PackedDecimal d;
    // The fill makes bytes that the conversion leaves alone differ from zero, so they cannot pass
    // for digits by luck.
    std::memset(&d, 0xEE, sizeof d);
    int rc = utStrToDec(digits.data(), static_cast<std::int32_t>(digits.size()),
                        static_cast<std::uint8_t>(frac.size()), &d, static_cast<std::uint8_t>(precision),
                        static_cast<std::uint8_t>(scale));
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(rc, 0) << text;
    return d;
}

std::string str(const PackedDecimal& d) {
    char buf[40];
    // The -1 is the same last argument that utDumpDec passes, so results are compared in the form
    // the dump prints.
    EXPECT_EQ(utDecToStr(&d, buf, sizeof buf, -1), 0);
    return buf;
}

std::vector<std::uint8_t> bytes(const PackedDecimal& d) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
    // Copies only the value's own length; the rest of the 12-byte buffer is not part of the value
    // and may hold anything.
    return {p, p + utDecLen(&d)};
}

using Bytes = std::vector<std::uint8_t>;

}  // namespace

// The cases cover odd and even precision, both signs and both zeros. The longest form has 17 / 2 +
// 1 = 9 digit bytes and two header bytes, 11 in all.
TEST(UtDec, ByteForms) {
    struct Case {
        const char* text;
        int precision, scale;
        Bytes image;
    } cases[] = {
        {"123", 3, 0, {0x03, 0x00, 0x01, 0x23}},
        {"-123", 3, 0, {0x03, 0x00, 0x98, 0x76}},
        {"12.5", 4, 1, {0x04, 0x01, 0x00, 0x01, 0x25}},
        {"-12.5", 4, 1, {0x04, 0x01, 0x99, 0x98, 0x74}},
        {"0", 1, 0, {0x01, 0x00, 0x00}},
        {"-0", 1, 0, {0x01, 0x00, 0x99}},
        {"99999999999999999", 17, 0, {0x11, 0x00, 0x09, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}},
    };
    for (const auto& c : cases) {
        PackedDecimal d = dec(c.text, c.precision, c.scale);
        EXPECT_EQ(bytes(d), c.image) << c.text;
        EXPECT_EQ(utDecLen(&d), static_cast<int>(c.image.size()));
    }
}

// Each damaged image breaks one rule of the byte form, so a check that goes missing shows up as
// its own failure.
TEST(UtDec, LoadRejectsShortOrDamagedBytes) {
    PackedDecimal d;
    EXPECT_EQ(utDecLoad(Bytes{0x03, 0x00, 0x01}, &d), 1);             // one digit byte missing
    // The 12 bytes are as long as precision 18 would need, 18 / 2 + 3, so it is the precision that
    // is refused and not the length.
    EXPECT_EQ(utDecLoad(Bytes{0x12, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, &d), 1);  // precision 18
    EXPECT_EQ(utDecLoad(Bytes{0x02, 0x03, 0x00, 0x12}, &d), 1);       // scale above precision
    EXPECT_EQ(utDecLoad(Bytes{0x03, 0x00, 0x01, 0x2A}, &d), 1);       // digit above 9
    EXPECT_EQ(utDecLoad(Bytes{0x04, 0x00, 0x09, 0x12, 0x34}, &d), 1); // pad differs from sign
    EXPECT_EQ(utDecLoad(Bytes{0x03, 0x00, 0x51, 0x23}, &d), 1);       // sign digit 5
    // Bytes behind the value are allowed: precision 3 uses four of the five, which lets a decimal
    // be read from the front of a longer row or key.
    EXPECT_EQ(utDecLoad(Bytes{0x03, 0x00, 0x01, 0x23, 0xFF}, &d), 0);
    // The value just loaded needs four bytes, so three are refused and four are filled exactly.
    Bytes out(3);
    EXPECT_EQ(utDecStore(&d, out), 1);
    out.resize(4);
    EXPECT_EQ(utDecStore(&d, out), 0);
    EXPECT_EQ(out, (Bytes{0x03, 0x00, 0x01, 0x23}));
    // A damaged precision byte never gives a length beyond the buffer.
    PackedDecimal bad{};
    // Unclamped, the length would be 200 / 2 + 3 = 103.
    bad.precision = 200;
    EXPECT_EQ(utDecLen(&bad), DEC_BUF_SIZE);
    PackedDecimal one = dec("1", 1, 0);
    PackedDecimal r;
    // A malformed operand is reported as overflow, whether it comes first or second.
    EXPECT_EQ(utDecAdd(&bad, &one, &r), 1);
    EXPECT_EQ(utDecMul(&one, &bad, &r), 1);
}

// Leading bytes that carry only the sign are dropped, but a byte stays when the sign nibble is
// needed. -90 as DEC(5,0) is stored as 99 99 09 and keeps 99 09, since 09 alone would read as a
// positive 9. The fraction counts as significant, so 0.05 has precision 2, while a zero has
// precision 1 even at scale 3.
TEST(UtDec, Normalize) {
    struct Case {
        const char* text;
        int precision, scale;
        int effPrecision, bytes;
    } cases[] = {
        {"123", 9, 0, 3, 2}, {"23", 5, 0, 2, 2},    {"3", 5, 0, 1, 1},     {"-3", 5, 0, 1, 1},
        {"-90", 5, 0, 2, 2}, {"0.05", 6, 2, 2, 2},  {"0.5", 3, 1, 1, 1},   {"0", 9, 3, 1, 1},
        {"-0.05", 4, 2, 2, 2}, {"123.45", 9, 2, 5, 3},
    };
    for (const auto& c : cases) {
        PackedDecimal d = dec(c.text, c.precision, c.scale);
        DecView v;
        EXPECT_EQ(utDecNormalize(&d, &v), 0);
        EXPECT_EQ(v.precision, c.effPrecision) << c.text;
        EXPECT_EQ(v.bytes, c.bytes) << c.text;
        EXPECT_EQ(v.scale, c.scale);
        // The view points into d and holds no copy. digits starts after the two header bytes, so
        // the last digit byte has index utDecLen - 3: DEC(5,0) is 5 bytes long and ends at
        // digits[2].
        EXPECT_EQ(v.last, &d.digits[utDecLen(&d) - 3]);
    }
}

namespace {

// One row: two operands with their declared shapes, the expected code, and the expected text and
// shape. The shape is checked apart from the text, because 5 as DEC(1,0) and as DEC(2,0) print
// alike.
struct ArithCase {
    const char* a;
    int ap, as;
    const char* b;
    int bp, bs;
    int rc;
    const char* result;  // when rc is 0
    int precision, scale;
};

void runArith(int (*op)(const PackedDecimal*, const PackedDecimal*, PackedDecimal*), const char* name,
              const std::vector<ArithCase>& cases) {
    for (const auto& c : cases) {
        PackedDecimal a = dec(c.a, c.ap, c.as);
        PackedDecimal b = dec(c.b, c.bp, c.bs);
        PackedDecimal r;
        std::string what = std::string(c.a) + " " + name + " " + c.b;
        // Fatal, since a wrong code makes the result meaningless. It leaves only runArith, so the
        // checks that follow the call in the test still run.
        ASSERT_EQ(op(&a, &b, &r), c.rc) << what;
        // After a non-zero code the buffer may be partly written, so nothing in it is compared.
        if (c.rc != 0) continue;
        EXPECT_EQ(str(r), c.result) << what;
        EXPECT_EQ(r.precision, c.precision) << what;
        EXPECT_EQ(r.scale, c.scale) << what;
        // The result buffer may be an operand.
        PackedDecimal inPlace = a;
        ASSERT_EQ(op(&inPlace, &b, &inPlace), 0) << what;
        // Comparing bytes is stricter than comparing text: it also catches a changed precision or
        // a negative zero.
        EXPECT_EQ(bytes(inPlace), bytes(r)) << what;
    }
}

}  // namespace

// The expected shapes follow the operands. 0.5 + 0.25 has no integer digits, gets one for the
// carry and takes scale 2, so DEC(3,2). 9999999999999999 + 1 just fits, as its 16 digits leave
// room for the carry, while 17 nines plus 1 overflow. The text of a zero with scale 0 is "0.",
// with the point.
TEST(UtDec, Add) {
    runArith(utDecAdd, "+",
             {
                 {"99999999999999999", 17, 0, "1", 1, 0, 1, "", 0, 0},
                 {"9999999999999999", 16, 0, "1", 1, 0, 0, "10000000000000000", 17, 0},
                 {"-99999999999999999", 17, 0, "-1", 1, 0, 1, "", 0, 0},
                 {"-50000000000000000", 17, 0, "-49999999999999999", 17, 0, 0, "-99999999999999999", 17, 0},
                 {"0.000", 4, 3, "1", 1, 0, 0, "1.0", 3, 1},
                 {"0.5", 1, 1, "0.25", 2, 2, 0, "0.75", 3, 2},
                 {"1234567890123456.6", 17, 1, "0.06", 2, 2, 0, "1234567890123456", 17, 0},
                 {"-1234567890123456.6", 17, 1, "-0.06", 2, 2, 0, "-1234567890123456", 17, 0},
                 {"12.5", 4, 1, "-0.75", 3, 2, 0, "11.75", 5, 2},
                 {"-12.5", 4, 1, "0.75", 3, 2, 0, "-11.75", 5, 2},
                 {"-12.5", 4, 1, "-0.75", 3, 2, 0, "-13.25", 5, 2},
                 {"99.9", 3, 1, "0.1", 1, 1, 0, "100.0", 4, 1},
                 {"-0", 1, 0, "-0", 1, 0, 0, "0.", 2, 0},
             });
    // 1.5 + (-1.5): all-zero digit bytes, never a negative zero.
    PackedDecimal a = dec("1.5", 2, 1), b = dec("-1.5", 2, 1), r;
    ASSERT_EQ(utDecAdd(&a, &b, &r), 0);
    // One integer digit, one for the carry and one fraction digit give DEC(3,1). Text alone might
    // not tell the two zeros apart, so the bytes are compared.
    EXPECT_EQ(bytes(r), (Bytes{0x03, 0x01, 0x00, 0x00}));
}

// 10 - 0.01 is aligned to scale 2 as 1000 - 1 = 999. Its precision is 2 + 1 + 2 = 5 although three
// digits would do, because the shape is fixed before the result is known.
TEST(UtDec, Sub) {
    runArith(utDecSub, "-",
             {
                 {"1.5", 2, 1, "1.5", 2, 1, 0, "0.0", 3, 1},
                 {"10", 2, 0, "0.01", 3, 2, 0, "9.99", 5, 2},
                 {"-10", 2, 0, "0.01", 3, 2, 0, "-10.01", 5, 2},
                 {"0.01", 3, 2, "10", 2, 0, 0, "-9.99", 5, 2},
                 {"-99999999999999999", 17, 0, "1", 1, 0, 1, "", 0, 0},
                 {"99999999999999999", 17, 0, "1", 1, 0, 0, "99999999999999998", 17, 0},
                 {"5", 1, 0, "-0", 1, 0, 0, "5", 2, 0},
             });
    PackedDecimal a = dec("-1.5", 2, 1), r;
    // Both operands are the same object here. Changing the sign of the second must not reach the
    // first, or the result would be -3.0 and not zero.
    ASSERT_EQ(utDecSub(&a, &a, &r), 0);
    EXPECT_EQ(bytes(r), (Bytes{0x03, 0x01, 0x00, 0x00}));
}

// The shape follows the product itself and not the operands. 1.2345678901234567 x 1.1 has the
// exact digits 135802467913580237 at scale 17, one too many, so the final 7 is dropped and the
// scale becomes 16. In the negative case the magnitude is cut in the same way, toward zero.
TEST(UtDec, Mul) {
    runArith(utDecMul, "x",
             {
                 {"2.50", 3, 2, "4", 1, 0, 0, "10", 2, 0},
                 {"1.00", 3, 2, "1.00", 3, 2, 0, "1", 1, 0},
                 {"-1.5", 2, 1, "2.25", 3, 2, 0, "-3.375", 4, 3},
                 {"-1.5", 2, 1, "-2.25", 3, 2, 0, "3.375", 4, 3},
                 {"1.2345678901234567", 17, 16, "1.1", 2, 1, 0, "1.3580246791358023", 17, 16},
                 {"-1.2345678901234567", 17, 16, "1.1", 2, 1, 0, "-1.3580246791358023", 17, 16},
                 {"12345678901234567", 17, 0, "10", 2, 0, 1, "", 0, 0},
                 {"1234567890123456", 16, 0, "10", 2, 0, 0, "12345678901234560", 17, 0},
                 {"0.05", 2, 2, "0.1", 1, 1, 0, "0.005", 3, 3},
                 {"0.00000001", 8, 8, "0.0000000001", 10, 10, 0, "0.", 1, 0},
             });
    // 0 x -5: a negative zero DEC(1,0).
    PackedDecimal z = dec("0", 1, 0), m5 = dec("-5", 1, 0), r;
    ASSERT_EQ(utDecMul(&z, &m5, &r), 0);
    // The digit byte 99 is a zero with the negative sign kept, which utDecAdd would not return.
    EXPECT_EQ(bytes(r), (Bytes{0x01, 0x00, 0x99}));
    ASSERT_EQ(utDecMul(&m5, &m5, &r), 0);
    EXPECT_EQ(bytes(r), (Bytes{0x02, 0x00, 0x00, 0x25}));
}

// Except for a zero dividend, a successful quotient has precision 17 and only the scale varies. 2
// / 3 ends in 6 because it is truncated. 0.001 / 3 has its first digit at the fourth decimal
// place, so only 14 digits fit before place 17. A zero divisor gives 3 for -0.00 and for 0 / 0 as
// well.
TEST(UtDec, Div) {
    runArith(utDecDiv, "/",
             {
                 {"1", 1, 0, "3", 1, 0, 0, "0.33333333333333333", 17, 17},
                 {"2", 1, 0, "3", 1, 0, 0, "0.66666666666666666", 17, 17},
                 {"10", 2, 0, "2", 1, 0, 0, "5.0000000000000000", 17, 16},
                 {"1.5", 2, 1, "0.5", 1, 1, 0, "3.0000000000000000", 17, 16},
                 {"100", 3, 0, "7", 1, 0, 0, "14.285714285714285", 17, 15},
                 {"0.001", 4, 3, "3", 1, 0, 0, "0.00033333333333333", 17, 17},
                 {"-7", 1, 0, "2", 1, 0, 0, "-3.5000000000000000", 17, 16},
                 {"7", 1, 0, "-2", 1, 0, 0, "-3.5000000000000000", 17, 16},
                 {"-7", 1, 0, "-2", 1, 0, 0, "3.5000000000000000", 17, 16},
                 {"1", 1, 0, "30", 2, 0, 0, "0.03333333333333333", 17, 17},
                 {"10000000000000000", 17, 0, "0.01", 3, 2, 1, "", 0, 0},
                 {"1000000000000000", 16, 0, "0.1", 2, 1, 0, "10000000000000000", 17, 0},
                 {"99999999999999999", 17, 0, "1", 1, 0, 0, "99999999999999999", 17, 0},
                 {"5", 1, 0, "0", 1, 0, 3, "", 0, 0},
                 {"5", 1, 0, "-0.00", 3, 2, 3, "", 0, 0},
                 {"0", 1, 0, "0", 1, 0, 3, "", 0, 0},
                 {"0.00", 3, 2, "-5", 1, 0, 0, "0.", 1, 0},
             });
    PackedDecimal a = dec("0", 1, 0), b = dec("5", 1, 0), r;
    ASSERT_EQ(utDecDiv(&a, &b, &r), 0);
    // The zero result is DEC(1,0), not the usual precision of 17.
    EXPECT_EQ(bytes(r), (Bytes{0x01, 0x00, 0x00}));
}

// Covers truncation, widening, digits that do not fit and invalid targets. 123.45 fits DEC(4,1) as
// 123.4 but not DEC(3,1), which has only two integer digits. The row with 0xFFFF widens 99.9 to 17
// digits and keeps scale 1.
TEST(UtDec, Rescale) {
    struct Case {
        const char* src;
        int sp, ss;
        int precision, scale;
        int rc;
        const char* result;
    } cases[] = {
        {"123.45", 5, 2, 4, 1, 0, "123.4"},
        {"123.45", 5, 2, 3, 1, 1, ""},
        {"-1.55", 3, 2, 3, 1, 0, "-1.5"},
        {"-1.5", 2, 1, 6, 3, 0, "-1.500"},
        {"0", 1, 0, 1, 1, 0, "0.0"},
        {"0.00", 3, 2, 1, 0, 0, "0."},
        {"99.9", 3, 1, 2, 0, 0, "99"},
        {"99.9", 3, 1, 17, 0xFFFF, 0, "99.9"},
        {"123", 3, 0, 18, 0, 1, ""},
        {"123", 3, 0, 0, 0, 1, ""},
        {"123", 3, 0, 4, 5, 1, ""},
    };
    for (const auto& c : cases) {
        PackedDecimal s = dec(c.src, c.sp, c.ss), r;
        ASSERT_EQ(utDecRescale(&s, static_cast<std::uint16_t>(c.precision), static_cast<std::uint16_t>(c.scale), &r),
                  c.rc)
            << c.src << " to " << c.precision;
        if (c.rc != 0) continue;
        EXPECT_EQ(str(r), c.result);
        EXPECT_EQ(r.precision, c.precision);
        // 0xFFFF is a request and is never stored; the result must carry the source's own scale.
        EXPECT_EQ(r.scale, c.scale == 0xFFFF ? c.ss : c.scale);
        // In place through a scratch value.
        ASSERT_EQ(utDecRescale(&s, static_cast<std::uint16_t>(c.precision), static_cast<std::uint16_t>(c.scale), &s), 0);
        // s now holds the converted value, so the operand is overwritten only after r was made
        // from it.
        EXPECT_EQ(bytes(s), bytes(r));
    }
    // Byte for byte: -12.5 to DEC(6,2) is the complement of 0000 1250.
    PackedDecimal s = dec("-12.5", 4, 1), r;
    ASSERT_EQ(utDecRescale(&s, 6, 2, &r), 0);
    EXPECT_EQ(bytes(r), (Bytes{0x06, 0x02, 0x99, 0x99, 0x87, 0x49}));
    // Unchanged precision and scale: a copy of the value's own bytes only.
    PackedDecimal out;
    // The fill marks bytes that were not written, for the check of digits[3] below.
    std::memset(&out, 0xAB, sizeof out);
    ASSERT_EQ(utDecRescale(&s, 4, 1, &out), 0);
    EXPECT_EQ(bytes(out), bytes(s));
    // DEC(4,1) has three digit bytes, digits[0] to digits[2], so the next byte must still hold the
    // fill.
    EXPECT_EQ(out.digits[3], 0xAB);
}

// Each pair is compared both ways round, so an ordering that is right in only one direction fails.
// The 17-digit pairs differ in the last digit alone, which a comparison through doubles would
// miss.
TEST(UtDec, Compare) {
    struct Case {
        const char* a;
        int ap, as;
        const char* b;
        int bp, bs;
        int cmp;
    } cases[] = {
        {"1.50", 3, 2, "1.5", 2, 1, 0},   {"-0", 1, 0, "0", 1, 0, 0},      {"-1", 1, 0, "-10", 2, 0, 1},
        {"0.9", 2, 1, "1", 1, 0, -1},     {"-0.9", 2, 1, "-1", 1, 0, 1},   {"-0.9", 2, 1, "0.9", 1, 1, -1},
        {"-0.00", 3, 2, "0.0", 2, 1, 0},  {"0", 1, 0, "-0.1", 1, 1, 1},    {"0", 1, 0, "0.1", 1, 1, -1},
        {"12345678901234567", 17, 0, "12345678901234566", 17, 0, 1},
        {"-0.00000000000000001", 17, 17, "-0.00000000000000002", 17, 17, 1},
        {"9", 1, 0, "10.00", 4, 2, -1},
    };
    for (const auto& c : cases) {
        PackedDecimal a = dec(c.a, c.ap, c.as), b = dec(c.b, c.bp, c.bs);
        EXPECT_EQ(utDecCmp(&a, &b), c.cmp) << c.a << " vs " << c.b;
        EXPECT_EQ(utDecCmp(&b, &a), -c.cmp) << c.b << " vs " << c.a;
    }
    PackedDecimal a = dec("5", 1, 0);
    // The same pointer on both sides takes the early return in utDecCmp.
    EXPECT_EQ(utDecCmp(&a, &a), 0);

    PackedDecimal big = dec("2147483647.5", 11, 1);
    // The half above INT32_MAX has to count. If the decimal were cut to an integer first, the two
    // would be equal.
    EXPECT_EQ(utDecCmpI32(&big, 2147483647), 1);
    EXPECT_EQ(utI32CmpDec(2147483647, &big), -1);
    PackedDecimal low = dec("-2147483648", 10, 0);
    // The decimal is exactly INT32_MIN, whose magnitude does not fit a positive int32.
    EXPECT_EQ(utDecCmpI32(&low, INT32_MIN), 0);
    EXPECT_EQ(utI32CmpDec(INT32_MIN + 1, &low), 1);
    PackedDecimal m = dec("-32768.1", 6, 1);
    // -32768.1 lies just below the smallest int16, yet the comparison works because the integer
    // side is the one converted.
    EXPECT_EQ(utDecCmpI16(&m, -32768), -1);
    EXPECT_EQ(utI16CmpDec(-32768, &m), 1);
    PackedDecimal h = dec("0.5", 1, 1);
    // 0.5 and 0.25 are exact in binary, so testing for equality does not depend on rounding.
    EXPECT_EQ(utDecCmpDbl(&h, 0.5), 0);
    EXPECT_EQ(utDecCmpDbl(&h, 0.25), 1);
    EXPECT_EQ(utDblCmpDec(0.25, &h), -1);
}

TEST(UtDec, IntegerConversions) {
    PackedDecimal d;
    utI32ToDec(-1, &d);
    EXPECT_EQ(bytes(d), (Bytes{0x0A, 0x00, 0x99, 0x99, 0x99, 0x99, 0x99, 0x98}));
    utI32ToDec(INT32_MIN, &d);
    // The magnitude 2147483648 is stored as 00 21 47 48 36 48, and subtracting each byte from 99
    // gives the bytes listed.
    EXPECT_EQ(bytes(d), (Bytes{0x0A, 0x00, 0x99, 0x78, 0x52, 0x51, 0x63, 0x51}));
    utI32ToDec(INT32_MAX, &d);
    EXPECT_EQ(bytes(d), (Bytes{0x0A, 0x00, 0x00, 0x21, 0x47, 0x48, 0x36, 0x47}));
    utI16ToDec(-32768, &d);
    // 32768 is 03 27 68 before the complement.
    EXPECT_EQ(bytes(d), (Bytes{0x05, 0x00, 0x96, 0x72, 0x31}));
    utI16ToDec(123, &d);
    EXPECT_EQ(bytes(d), (Bytes{0x05, 0x00, 0x00, 0x01, 0x23}));

    // One decimal is converted to both integer types, with a code and a value expected for each.
    // The rows sit on the limits: 32767.99 fits an int16 because the fraction is dropped before
    // the range check, while 32768 does not.
    struct Case {
        const char* text;
        int precision, scale;
        int rc32;
        std::int32_t v32;
        int rc16;
        std::int16_t v16;
    } cases[] = {
        {"2147483647.9", 11, 1, 0, 2147483647, 1, 0},
        {"-2147483648", 10, 0, 0, INT32_MIN, 1, 0},
        {"2147483648", 10, 0, 1, 0, 1, 0},
        {"-2147483649", 10, 0, 1, 0, 1, 0},
        {"-0.7", 1, 1, 0, 0, 0, 0},
        {"32767.99", 7, 2, 0, 32767, 0, 32767},
        {"32768", 5, 0, 0, 32768, 1, 0},
        {"-32768.5", 6, 1, 0, -32768, 0, -32768},
        {"-32769", 5, 0, 0, -32769, 1, 0},
        {"12345678901234567", 17, 0, 1, 0, 1, 0},
        {"-0", 1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        PackedDecimal v = dec(c.text, c.precision, c.scale);
        std::int32_t i32 = 0;
        std::int16_t i16 = 0;
        EXPECT_EQ(utDecToI32(&v, &i32), c.rc32) << c.text;
        // The value is compared only after success, as a failed conversion leaves the variable at
        // its initial 0.
        if (c.rc32 == 0) {
            EXPECT_EQ(i32, c.v32) << c.text;
        }
        EXPECT_EQ(utDecToI16(&v, &i16), c.rc16) << c.text;
        if (c.rc16 == 0) {
            EXPECT_EQ(i16, c.v16) << c.text;
        }
    }
}

TEST(UtDec, Neg) {
    PackedDecimal a = dec("12.5", 4, 1), r;
    utDecNeg(&a, &r);
    EXPECT_EQ(bytes(r), (Bytes{0x04, 0x01, 0x99, 0x98, 0x74}));
    // Negating in place a second time must restore the original bytes, since 99 - (99 - x) is x.
    utDecNeg(&r, &r);
    EXPECT_EQ(bytes(r), bytes(a));
}

TEST(UtDec, MixedOperands) {
    PackedDecimal d = dec("2.5", 2, 1), r;
    // Subtraction and division are tried both ways round, because swapped operands would not show
    // in a sum or a product.
    ASSERT_EQ(utI32SubDec(10, &d, &r), 0);
    EXPECT_EQ(str(r), "7.5");
    ASSERT_EQ(utDecSubI32(&d, 10, &r), 0);
    EXPECT_EQ(str(r), "-7.5");
    ASSERT_EQ(utI32DivDec(10, &d, &r), 0);
    EXPECT_EQ(str(r), "4.0000000000000000");
    // The integer 0 becomes a decimal zero, so the code is the same 3 that utDecDiv gives.
    ASSERT_EQ(utDecDivI32(&d, 0, &r), 3);
    ASSERT_EQ(utDecMulI32(&d, -2, &r), 0);
    // 25 * 2 = 50 at scale 1 loses its trailing zero, so the text has no fraction.
    EXPECT_EQ(str(r), "-5");
    ASSERT_EQ(utDecAddI32(&d, 1, &r), 0);
    EXPECT_EQ(str(r), "3.5");
    ASSERT_EQ(utI32AddDec(1, &d, &r), 0);
    EXPECT_EQ(str(r), "3.5");
    ASSERT_EQ(utI32MulDec(4, &d, &r), 0);
    EXPECT_EQ(str(r), "10");

    double x = 0;
    EXPECT_EQ(utDblDivDec(10.0, &d, &x), 0);
    // The operands and results compared here are exact in binary, so == is enough.
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(utDecDivDbl(&d, 10.0, &x), 0);
    EXPECT_EQ(x, 0.25);
    // The double operation uses the same code 3 for a zero divisor.
    EXPECT_EQ(utDecDivDbl(&d, 0.0, &x), 3);
    EXPECT_EQ(utDblSubDec(1.0, &d, &x), 0);
    EXPECT_EQ(x, -1.5);
    EXPECT_EQ(utDecSubDbl(&d, 1.0, &x), 0);
    EXPECT_EQ(x, 1.5);
    EXPECT_EQ(utDblAddDec(1.0, &d, &x), 0);
    EXPECT_EQ(x, 3.5);
    EXPECT_EQ(utDecAddDbl(&d, 1.0, &x), 0);
    EXPECT_EQ(x, 3.5);
    EXPECT_EQ(utDblMulDec(2.0, &d, &x), 0);
    EXPECT_EQ(x, 5.0);
    // 2.5 * 1.7e308 is above the largest finite double, about 1.8e308, and is reported as
    // overflow.
    EXPECT_EQ(utDecMulDbl(&d, 1.7e308, &x), 1);
}

namespace {

// Trace sink that appends each piece to the string behind ctx, since the dump arrives in several
// utTrace calls.
void collect(const char* text, std::size_t len, void* ctx) { static_cast<std::string*>(ctx)->append(text, len); }

}  // namespace

TEST(UtDec, Dump) {
    std::string got;
    UtTraceSink old = utSetTraceSink(collect, &got);
    PackedDecimal d = dec("-12.5", 4, 1);
    utDumpDec(&d);
    // Put back before the test ends, because got is a local and must not be written to afterwards.
    utSetTraceSink(old, nullptr);
    // 999874 is the stored nines complement 99 98 74 in hex, while the value line shows the
    // decoded number.
    EXPECT_EQ(got, "{\npre = 4\nsca = 1\n\ndump '999874'\nvalue = '-12.5' }\n");
}

TEST(UtDec, ArithmeticAgreesWithItself) {
    // Values of at most 7 digits: sums and differences keep every fraction
    // digit, products and quotients by one are exact, so each must come back
    // to its operand.
    std::uint64_t stream = 0x9E3779B97F4A7C15ULL;
    // Xorshift generator. Its state must not be zero, since zero would only produce zeros.
    auto next = [&stream] {
        stream ^= stream << 13;
        stream ^= stream >> 7;
        stream ^= stream << 17;
        return stream;
    };
    auto randomDec = [&](int* outPrecision) {
        int precision = static_cast<int>(next() % 7) + 1;
        // From 0 to precision, so values that are all fraction occur too. Digits may start with
        // zeros, and a negative zero is possible.
        int scale = static_cast<int>(next() % (precision + 1));
        std::string digits = (next() % 2) ? "-" : "";
        for (int i = 0; i < precision; ++i) digits += static_cast<char>('0' + next() % 10);
        PackedDecimal d;
        EXPECT_EQ(utStrToDec(digits.data(), static_cast<std::int32_t>(digits.size()), static_cast<std::uint8_t>(scale),
                             &d, static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
                  0);
        *outPrecision = precision;
        return d;
    };
    PackedDecimal one = dec("1", 1, 0);
    for (int i = 0; i < 2000; ++i) {
        int pa, pb;
        PackedDecimal a = randomDec(&pa), b = randomDec(&pb), sum, back, diff, r;
        // The sum has at most 8 integer digits. Taking b away again needs 9 plus at most 7
        // fraction digits, 16 in all, so neither step truncates and back must equal a exactly.
        ASSERT_EQ(utDecAdd(&a, &b, &sum), 0);
        ASSERT_EQ(utDecSub(&sum, &b, &back), 0);
        ASSERT_EQ(utDecCmp(&back, &a), 0) << str(a) << " + " << str(b) << " = " << str(sum);
        ASSERT_EQ(utDecSub(&a, &b, &diff), 0);
        PackedDecimal zero = dec("0", 1, 0);
        // The order of a and b must match the sign of a - b, which checks utDecCmp against
        // utDecSub.
        ASSERT_EQ(utDecCmp(&a, &b), utDecCmp(&diff, &zero)) << str(a) << " vs " << str(b);
        ASSERT_EQ(utDecMul(&a, &one, &r), 0);
        // Compared by value, as the product drops trailing fraction zeros and the quotient has
        // precision 17, so their bytes differ from a's.
        ASSERT_EQ(utDecCmp(&r, &a), 0) << str(a);
        ASSERT_EQ(utDecDiv(&a, &one, &r), 0);
        ASSERT_EQ(utDecCmp(&r, &a), 0) << str(a);
        double da, db, ds;
        utDecToDbl(&a, &da);
        utDecToDbl(&b, &db);
        utDecToDbl(&sum, &ds);
        // The fixed 1e-15 keeps the tolerance above zero when both operands are zero.
        ASSERT_NEAR(ds, da + db, 1e-9 * (std::fabs(da) + std::fabs(db)) + 1e-15);
        // Takes the low 32 bits of the stream, so negative values occur as well.
        std::int32_t v = static_cast<std::int32_t>(next());
        ASSERT_EQ(utI32ToDec(v, &r), 0);
        std::int32_t w = 0;
        ASSERT_EQ(utDecToI32(&r, &w), 0);
        ASSERT_EQ(w, v);
    }
}

// The double form keeps about 15 digits of a 17-digit value.
TEST(UtDec, ProductsAndQuotientsAgreeWithDoubles) {
    std::uint64_t stream = 0x2545F4914F6CDD1DULL;
    auto next = [&stream] {
        stream ^= stream << 13;
        stream ^= stream >> 7;
        stream ^= stream << 17;
        return stream;
    };
    auto randomDec = [&] {
        int precision = static_cast<int>(next() % 17) + 1;
        int scale = static_cast<int>(next() % (precision + 1));
        // The number of digits is at most the precision, so the text always fits the target shape.
        int digits = static_cast<int>(next() % precision) + 1;  // significant digits
        std::string text = (next() % 2) ? "-" : "";
        // The first digit is 1 to 9, so no operand is zero and the division below never returns 3.
        for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + (i == 0 ? 1 + next() % 9 : next() % 10));
        PackedDecimal d;
        EXPECT_EQ(utStrToDec(text.data(), static_cast<std::int32_t>(text.size()),
                             static_cast<std::uint8_t>(std::min(scale, digits)), &d,
                             static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
                  0)
            << text;
        return d;
    };
    for (int i = 0; i < 5000; ++i) {
        PackedDecimal a = randomDec(), b = randomDec(), r;
        double da, db, dr;
        utDecToDbl(&a, &da);
        utDecToDbl(&b, &db);
        int rc = utDecMul(&a, &b, &r);
        double p = da * db;
        if (rc == 0) {
            ASSERT_LE(r.precision, DEC_MAX_PRECISION);
            utDecToDbl(&r, &dr);
            // The relative part covers the rounding of the doubles, and the 1e-17 covers digits
            // cut off after the 17th decimal place.
            ASSERT_NEAR(dr, p, 1e-14 * std::fabs(p) + 1e-17) << str(a) << " x " << str(b) << " = " << str(r);
        } else {
            ASSERT_EQ(rc, 1);
            // Overflow means a true result of at least 10^17. The limit is set slightly lower
            // because the double result may be rounded down.
            ASSERT_GE(std::fabs(p), 9.9999999999e16) << str(a) << " x " << str(b);
        }
        rc = utDecDiv(&a, &b, &r);
        double q = da / db;
        if (rc == 0) {
            // Holds for each success here, since the dividend is never zero and the DEC(1,0)
            // result cannot occur.
            ASSERT_EQ(r.precision, DEC_MAX_PRECISION);
            utDecToDbl(&r, &dr);
            ASSERT_NEAR(dr, q, 1e-14 * std::fabs(q) + 1e-17) << str(a) << " / " << str(b) << " = " << str(r);
        } else {
            ASSERT_EQ(rc, 1);
            ASSERT_GE(std::fabs(q), 9.9999999999e16) << str(a) << " / " << str(b);
        }
    }
}
