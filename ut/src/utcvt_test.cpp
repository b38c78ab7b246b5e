/*
 * Exercises packed-decimal, integer, floating-point, byte, BCD, directory and 80-byte field
 * helpers, largely through tables of inputs with the expected return code and result. The decimal
 * tests lean on each other: dec builds values with utStrToDec and str reads them back with
 * utDecToStr, so a fault in either shows up in other tests too. Where the stored form itself
 * matters, bytes compares the raw image. Outputs are often preset to a marker value before a call,
 * which tells an untouched output from a written one. The directory tests work on real entries
 * below a TuTempDir.
 */
#include "ut/src/utcvt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies just the utDecLen bytes in use, so whatever lies behind a short decimal in the struct
// cannot upset a comparison.
Bytes bytes(const PackedDecimal& d) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&d);
    return {p, p + utDecLen(&d)};
}

// Digit text with fracDigits fraction digits as DEC(precision, scale).
PackedDecimal dec(const char* digits, int fracDigits, int precision, int scale) {
    PackedDecimal d{};
    // A result of -1, fraction digits cut to fit the scale, passes here as well as 0; only a
    // refusal (1) fails the calling test.
    EXPECT_LE(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)),
                         static_cast<std::uint8_t>(fracDigits), &d, static_cast<std::uint8_t>(precision),
                         static_cast<std::uint8_t>(scale)),
              0)
        << digits;
    return d;
}

std::string str(const PackedDecimal& d) {
    char buf[40];
    // A count of -1 asks for as many fraction digits as the decimal's own scale. Seventeen digits
    // with sign, leading zero, point and terminator need 21 bytes, well inside the buffer.
    EXPECT_EQ(utDecToStr(&d, buf, sizeof buf, -1), 0);
    return buf;
}

}  // namespace

// A nonzero result has precision 17, and the integer digits take their share from the scale:
// 12345.0 has five, which leaves scale 12. Values below 1 stop at scale 17, so 1e-18 has no digit
// left and becomes a DEC(1,0) zero, while 1e17 needs eighteen integer digits and is refused.
TEST(UtCvt, DblToDec) {
    struct Case {
        double v;
        int rc;
        const char* text;
        int precision, scale;
    } cases[] = {
        {1.5, 0, "1.5000000000000000", 17, 16},
        {9.9, 0, "9.9000000000000000", 17, 16},
        {0.001, 0, "0.00100000000000000", 17, 17},
        {-2.5, 0, "-2.5000000000000000", 17, 16},
        {12345.0, 0, "12345.000000000000", 17, 12},
        {99999999999999984.0, 0, "99999999999999984", 17, 0},
        {1e-18, 0, "0.", 1, 0},
        {-1e-18, 0, "0.", 1, 0},
        {0.0, 0, "0.", 1, 0},
        // Digits beyond the seventeenth are cut, not rounded.
        {0.012345678901234567, 0, "0.01234567890123456", 17, 17},
        {1e17, 1, "", 0, 0},
        {-1e17, 1, "", 0, 0},
        {std::numeric_limits<double>::infinity(), 1, "", 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, "", 0, 0},
    };
    for (const auto& c : cases) {
        PackedDecimal d;
        // The fill makes a refused conversion visible: the precision byte must still read 0xEE
        // afterwards.
        std::memset(&d, 0xEE, sizeof d);
        ASSERT_EQ(utDblToDec(c.v, &d), c.rc) << c.v;
        if (c.rc != 0) {
            EXPECT_EQ(d.precision, 0xEE) << "nothing written";
            continue;
        }
        EXPECT_EQ(str(d), c.text) << c.v;
        EXPECT_EQ(d.precision, c.precision);
        EXPECT_EQ(d.scale, c.scale);
    }
    PackedDecimal d;
    utDblToDec(-2.5, &d);
    // The image is a precision byte (0x11 = 17), a scale byte (0x10 = 16), then two digits a byte
    // behind a leading sign digit. Negative values are stored as the nines' complement, so 02 50
    // 00 ... becomes 97 49 99 ...
    EXPECT_EQ(bytes(d), (Bytes{0x11, 0x10, 0x97, 0x49, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99}));
    utDblToDec(1e-18, &d);
    EXPECT_EQ(bytes(d), (Bytes{0x01, 0x00, 0x00}));
}

// Seventeen digits can exceed what a double holds: -99999999999999999 lies between doubles 16
// apart and comes out as -1e17.
TEST(UtCvt, DecToDbl) {
    struct Case {
        const char* digits;
        int frac, precision, scale;
        double v;
    } cases[] = {
        {"125", 1, 4, 1, 12.5},
        {"-125", 1, 4, 1, -12.5},
        {"5", 2, 2, 2, 0.05},
        {"0", 0, 1, 0, 0.0},
        {"1234567", 0, 7, 0, 1234567.0},
        {"12345678901234567", 0, 17, 0, 12345678901234568.0},
        {"-99999999999999999", 0, 17, 0, -1e17},
        {"7390005000000000", 10, 17, 10, 739000.5},
        {"73900051", 2, 17, 10, 739000.51},
        {"12345678", 0, 8, 0, 12345678.0},
        {"12345678901234567", 8, 17, 8, 123456789.0123456},   // the 17th digit is below a double
        {"12345678901234567", 17, 17, 17, 0.123456789012345},  // two groups of seven and eight digits
        {"1", 17, 17, 17, 1e-17},
        {"123456789", 9, 17, 12, 0.123456789},
    };
    for (const auto& c : cases) {
        PackedDecimal d = dec(c.digits, c.frac, c.precision, c.scale);
        // Neither marker, -1 here nor 0 for the float, is a result of the nonzero rows, so an
        // output left unwritten fails the comparison.
        double v = -1;
        EXPECT_EQ(utDecToDbl(&d, &v), 0);
        // This comparison allows four units in the last place, which leaves room for rounding
        // while the digits are scaled.
        EXPECT_DOUBLE_EQ(v, c.v) << c.digits;
        float f = 0;
        EXPECT_EQ(utDecToFlt(&d, &f), 0);
        EXPECT_FLOAT_EQ(f, static_cast<float>(c.v));
    }
}

// The text holds an optional sign and digits only; frac says how many of them follow the point, so
// "1.5" is refused. Surplus fraction digits are cut toward zero with -1 (-1.999 gives -1.9), but
// surplus integer digits give 1. Leading zeros count as digits: "000123" does not fit DEC(3,0).
TEST(UtCvt, StrToDec) {
    struct Case {
        const char* text;
        int frac, precision, scale;
        int rc;
        const char* result;
    } cases[] = {
        {"12345", 2, 5, 1, -1, "123.4"},
        {"1200", 2, 3, 1, 0, "12.0"},
        {"123", 0, 2, 0, 1, ""},
        {"000123", 0, 3, 0, 1, ""},
        {"0", 0, 1, 1, 0, "0.0"},
        {"-0", 0, 1, 0, 0, "0."},
        {"+12", 0, 2, 0, 0, "12"},
        {"-12", 0, 2, 0, 0, "-12"},
        {"5", 3, 3, 3, 0, "0.005"},
        {"5", 3, 3, 2, -1, "0.00"},
        {"-1999", 3, 2, 1, -1, "-1.9"},
        {"12", 0, 5, 3, 0, "12.000"},
        {"", 0, 3, 0, 1, ""},
        {"-", 0, 3, 0, 1, ""},
        {"1a", 0, 3, 0, 1, ""},
        {"1.5", 1, 3, 1, 1, ""},
        {"1", 0, 0, 0, 1, ""},
        {"1", 0, 18, 0, 1, ""},
        {"1", 0, 2, 3, 1, ""},
    };
    for (const auto& c : cases) {
        PackedDecimal d;
        int rc = utStrToDec(c.text, static_cast<std::int32_t>(std::strlen(c.text)), static_cast<std::uint8_t>(c.frac),
                            &d, static_cast<std::uint8_t>(c.precision), static_cast<std::uint8_t>(c.scale));
        ASSERT_EQ(rc, c.rc) << c.text;
        // After a refusal the decimal is not looked at, since d was never given a value here.
        if (rc == 1) continue;
        EXPECT_EQ(str(d), c.result) << c.text;
        EXPECT_EQ(d.precision, c.precision);
        EXPECT_EQ(d.scale, c.scale);
    }
    PackedDecimal d;
    ASSERT_EQ(utStrToDec("-0", 2, 0, &d, 3, 0), 0);
    // The sign of "-0" survives in storage as all nines, although utDecToStr prints such a value
    // as "0." without a minus.
    EXPECT_EQ(bytes(d), (Bytes{0x03, 0x00, 0x99, 0x99}));
    ASSERT_EQ(utStrToDec("31415926535897936", 17, 16, &d, 17, 16), 0);
    EXPECT_EQ(bytes(d), (Bytes{0x11, 0x10, 0x03, 0x14, 0x15, 0x92, 0x65, 0x35, 0x89, 0x79, 0x36}));
    ASSERT_EQ(utStrToDec("-125", 4, 1, &d, 4, 1), 0);
    // DEC(4,1) takes three digit bytes: 00 01 25 complemented to nines is 99 98 74.
    EXPECT_EQ(bytes(d), (Bytes{0x04, 0x01, 0x99, 0x98, 0x74}));
    EXPECT_EQ(utStrToDec(nullptr, 3, 0, &d, 3, 0), 1);
    EXPECT_EQ(utStrToDec("1", -1, 0, &d, 3, 0), 1);
}

// width is the whole buffer including the terminator, so "12345" fits in 6 and not in 5. count is
// the number of fraction digits wanted: fewer cuts, more pads with zeros, and 0 keeps the point
// when the scale is above zero ("12.") but omits it for "12".
TEST(UtCvt, DecToStr) {
    struct Case {
        const char* digits;
        int frac, precision, scale;
        int width, count;
        int rc;
        const char* text;
    } cases[] = {
        {"0", 0, 1, 0, 10, -1, 0, "0."},
        {"-12345", 3, 5, 3, 10, -1, 0, "-12.345"},
        {"-12345", 3, 5, 3, 10, 1, 0, "-12.3"},
        {"12", 0, 2, 0, 10, 2, 0, "12.00"},
        {"5", 2, 2, 2, 10, -1, 0, "0.05"},
        {"5", 2, 2, 2, 10, 1, 0, "0.0"},
        {"5", 2, 2, 2, 10, 4, 0, "0.0500"},
        {"125", 1, 3, 1, 10, 0, 0, "12."},
        {"125", 1, 3, 1, 10, 3, 0, "12.500"},
        {"12", 0, 2, 0, 10, 0, 0, "12"},
        {"0", 0, 3, 2, 10, -1, 0, "0.00"},
        {"-0", 0, 1, 0, 10, -1, 0, "0."},
        {"12345", 0, 5, 0, 6, 0, 0, "12345"},
        {"12345", 0, 5, 0, 5, 0, 1, ""},        // integer digits do not fit
        {"12", 0, 2, 0, 6, 3, 1, ""},           // 12.000 needs 6 places
        {"125", 1, 3, 1, 6, 3, 1, "12.50"},     // the last asked-for digit has no room
        {"-12345", 3, 5, 3, 7, -1, 1, "-"},     // the sign takes a place
        {"5", 2, 2, 2, 4, -1, 1, ""},
        {"5", 2, 2, 2, 1, -1, 1, ""},
        {"5", 2, 2, 2, 10, -2, 1, ""},
        {"5", 2, 2, 2, 4, 3, 1, ""},
        {"99999999999999999", 17, 17, 17, 20, -1, 0, "0.99999999999999999"},
    };
    for (const auto& c : cases) {
        PackedDecimal d = dec(c.digits, c.frac, c.precision, c.scale);
        char buf[40];
        std::memset(buf, 'x', sizeof buf);
        // An empty string in front of the x fill lets a call that fails before writing compare
        // equal to "", while a missing terminator would drag x characters into the text.
        buf[0] = '\0';
        int rc = utDecToStr(&d, buf, c.width, c.count);
        EXPECT_EQ(rc, c.rc) << c.digits << " width " << c.width << " count " << c.count;
        // Rows with a width below 2, a count below -1, or a count that leaves no room beside point
        // and terminator are checked by return code alone; their buffer contents are left open.
        if (c.width >= 2 && c.count >= -1 && c.count < c.width - 1) {
            EXPECT_STREQ(buf, c.text) << c.digits << " width " << c.width << " count " << c.count;
            EXPECT_LT(std::strlen(buf), static_cast<std::size_t>(c.width));
        }
    }
}

// The length bounds the text, so only "123" of "12345" is read when it is 3, and the scale moves
// the point left. Bad or empty text yields 0.0, which the -1 preset tells apart from no write at
// all.
TEST(UtCvt, DecStrToDouble) {
    struct Case {
        const char* text;
        int length, scale;
        double v;
    } cases[] = {
        {"12345", 5, 2, 123.45},
        {"-5", 2, 0, -5.0},
        {"+1", 2, 1, 0.1},
        {"123456789012345678901234567890", 30, 28, 12.345678901234567890123456789},
        {"12a", 3, 0, 0.0},
        {"", 0, 0, 0.0},
        {"12345", 3, 0, 123.0},
    };
    for (const auto& c : cases) {
        double v = -1;
        utDecStrToDouble(c.text, static_cast<std::int16_t>(c.length), static_cast<std::int16_t>(c.scale), &v);
        EXPECT_DOUBLE_EQ(v, c.v) << c.text;
    }
}

// The rows sit on both sides of each limit: 46340 squared is 2147395600 and fits, 46341 squared is
// 2147488281 and does not. Likewise 0 - MIN overflows by one while -1 - MIN is exactly MAX.
TEST(UtCvt, CheckedInt) {
    constexpr std::int32_t MAX = INT32_MAX, MIN = INT32_MIN;
    struct Case {
        int (*op)(std::int32_t, std::int32_t, std::int32_t*);
        std::int32_t a, b;
        int rc;
        std::int32_t r;
    } cases[] = {
        {utI32Add, MAX, 1, 1, 0},          {utI32Add, MIN, -1, 1, 0},       {utI32Add, MIN, MAX, 0, -1},
        {utI32Add, MAX - 1, 1, 0, MAX},    {utI32Sub, 0, MIN, 1, 0},        {utI32Sub, -1, MIN, 0, MAX},
        {utI32Sub, MIN, 1, 1, 0},          {utI32Sub, MAX, -1, 1, 0},       {utI32Sub, 5, 7, 0, -2},
        {utI32Mul, 2, -1073741824, 0, MIN}, {utI32Mul, -1, MIN, 1, 0},      {utI32Mul, MIN, -1, 1, 0},
        {utI32Mul, 65536, 32768, 1, 0},    {utI32Mul, 46341, 46341, 1, 0},  {utI32Mul, 46340, -46340, 0, -2147395600},
        {utI32Mul, 0, MIN, 0, 0},          {utI32Div, MIN, -1, 1, 0},       {utI32Div, 7, -2, 0, -3},
        {utI32Div, -7, 2, 0, -3},          {utI32Div, 5, 0, 3, 0},          {utI32Div, MIN, 1, 0, MIN},
    };
    for (const auto& c : cases) {
        std::int32_t r = 12345;
        ASSERT_EQ(c.op(c.a, c.b, &r), c.rc) << c.a << ", " << c.b;
        // On overflow or division by zero the output must still hold the 12345 it was preset to.
        EXPECT_EQ(r, c.rc == 0 ? c.r : 12345) << c.a << ", " << c.b;
    }
}

TEST(UtCvt, CheckedDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double r = 0;
    EXPECT_EQ(utDblAdd(1.5, 2.25, &r), 0);
    EXPECT_EQ(r, 3.75);
    EXPECT_EQ(utDblAdd(DBL_MAX, DBL_MAX, &r), 1);
    EXPECT_EQ(utDblSub(-DBL_MAX, DBL_MAX, &r), 1);
    EXPECT_EQ(utDblSub(inf, inf, &r), 1);
    EXPECT_EQ(utDblMul(1e200, 1e200, &r), 1);
    EXPECT_EQ(utDblMul(nan, 1.0, &r), 1);
    // The limit itself is in range; only results beyond DBL_MAX count as overflow.
    EXPECT_EQ(utDblMul(DBL_MAX, 1.0, &r), 0);
    r = 42;
    EXPECT_EQ(utDblDiv(1.0, 0.0, &r), 3);
    EXPECT_EQ(utDblDiv(1.0, -0.0, &r), 3);
    EXPECT_EQ(r, 42) << "nothing written on division by zero";
    EXPECT_EQ(utDblDiv(1e308, 1e-10, &r), 1);
    EXPECT_EQ(utDblDiv(7.0, -2.0, &r), 0);
    EXPECT_EQ(r, -3.5);
}

TEST(UtCvt, BytesAndBcd) {
    const std::uint8_t in[4] = {0x12, 0x34, 0x56, 0x78};
    std::uint32_t w = 0;
    EXPECT_EQ(utBytesToU32(&w, 0, in, 2), 0);
    EXPECT_EQ(w, 0x12340000u);
    EXPECT_EQ(utBytesToU32(&w, 2, in, 2), 0);
    EXPECT_EQ(w, 0x00001234u);
    EXPECT_EQ(utBytesToU32(&w, 0, in, 4), 0);
    EXPECT_EQ(w, 0x12345678u);
    // Offset 3 plus two bytes would run past the four-byte word.
    EXPECT_EQ(utBytesToU32(&w, 3, in, 2), 1);
    EXPECT_EQ(utBytesToU32(&w, -1, in, 1), 1);
    EXPECT_EQ(utBytesToU32(&w, 0, in, 5), 1);
    std::uint8_t out[4] = {};
    EXPECT_EQ(utU32ToBytes(out, 0x11223344u, 3), 0);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[1], 0x33);
    EXPECT_EQ(out[2], 0x44);
    EXPECT_EQ(utU32ToBytes(out, 1, 5), 1);

    std::uint32_t hi = 0, lo = 0, b16 = 0;
    utBinToBcd32(4294967295u, &hi, &lo);
    // Ten decimal digits do not fit in eight nibbles, so 4294967295 is split into 42 and 94967295.
    EXPECT_EQ(hi, 0x42u);
    EXPECT_EQ(lo, 0x94967295u);
    utBinToBcd32(0, &hi, &lo);
    EXPECT_EQ(hi | lo, 0u);
    utBinToBcd16(65535, &b16);
    EXPECT_EQ(b16, 0x65535u);
    EXPECT_EQ(utBcdToBin32(0x99999999u), 99999999u);
    EXPECT_EQ(utBcdToBin32(0x00012345u), 12345u);
    EXPECT_EQ(utBcdToBin16(0x65535u), 65535u);
    EXPECT_EQ(utBcdToBin40(0x42u, 0x94967295u), 4294967295ull);
    EXPECT_EQ(utBcdToBin40(0x99u, 0x99999999u), 9999999999ull);
}

// The answer can exceed the true number of integer digits: it steps up at 8.0 rather than 10.0, so
// 8.0 and 9.9 give 2. Values below 1 give 0 and infinity gives 19.
TEST(UtCvt, FltDigits) {
    struct Case {
        float f;
        int digits;
    } cases[] = {
        {0.5f, 0}, {1.0f, 1}, {1.5f, 1}, {7.9f, 1}, {8.0f, 2}, {9.9f, 2}, {16.0f, 2}, {100.0f, 3},
        {1e16f, 17}, {-1.5f, 1}, {1e-30f, 0}, {std::numeric_limits<float>::infinity(), 19},
    };
    for (const auto& c : cases) EXPECT_EQ(utFltDigits(c.f), c.digits) << c.f;
}

// Mode 2 asks for read access and mode 3 for read and write. The message is " : " plus the
// caller's text, and its buffer may be null.
TEST(UtCvt, CheckDir) {
    TuTempDir tmp;
    char msg[UT_CHECKDIR_MSG_SIZE];
    EXPECT_EQ(utCheckDir(tmp.path().c_str(), 3, msg, "x"), 0);
    EXPECT_EQ(utCheckDir(tmp.path().c_str(), 2, nullptr, "x"), 0);
    std::string missing = tmp.file("none");
    EXPECT_EQ(utCheckDir(missing.c_str(), 2, msg, "DB_FODIR"), ERR_DIR_NOT_EXIST);
    EXPECT_STREQ(msg, " : DB_FODIR");
    std::string file = tmp.write("plain", "x");
    EXPECT_EQ(utCheckDir(file.c_str(), 2, msg, "f"), ERR_DIR_IS_NOT_DIR);
    EXPECT_STREQ(msg, " : f");
    std::string under = file + "/sub";
    // A path that leads through a plain file fails with ENOTDIR, which is neither of the two named
    // directory errors and so comes back as 9000 plus errno.
    EXPECT_EQ(utCheckDir(under.c_str(), 2, nullptr, "f"), 9000 + ENOTDIR);
    // The message never runs past its buffer.
    std::string longArg(300, 'a');
    EXPECT_EQ(utCheckDir(missing.c_str(), 2, msg, longArg.c_str()), ERR_DIR_NOT_EXIST);
    EXPECT_EQ(std::strlen(msg), UT_CHECKDIR_MSG_SIZE - 1);
}

// Mode 0500 grants no write and 0300 no read, so each directory lacks exactly one of the two
// rights. The write-only one fails in both modes because mode 3 needs reading too.
TEST(UtCvt, CheckDirPermissions) {
    TuTempDir tmp;
    char msg[UT_CHECKDIR_MSG_SIZE];
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    std::string ro = tmp.file("ro");
    ASSERT_EQ(::mkdir(ro.c_str(), 0500), 0);
    EXPECT_EQ(utCheckDir(ro.c_str(), 3, msg, "ro"), ERR_DIR_NO_WRITE_RIGHT);
    EXPECT_EQ(utCheckDir(ro.c_str(), 2, msg, "ro"), 0);
    std::string wo = tmp.file("wo");
    ASSERT_EQ(::mkdir(wo.c_str(), 0300), 0);
    EXPECT_EQ(utCheckDir(wo.c_str(), 2, msg, "wo"), ERR_DIR_NO_READ_RIGHT);
    EXPECT_EQ(utCheckDir(wo.c_str(), 3, msg, "wo"), ERR_DIR_NO_READ_RIGHT);
    ::chmod(ro.c_str(), 0700);
    ::chmod(wo.c_str(), 0700);
}

TEST(UtCvt, Fields80) {
    char field[UT_FIELD80];
    // One byte more than the field: a full field has no blank to give up and still needs its
    // terminator.
    char out[UT_FIELD80 + 1];
    utPad80("/data/ZZ000001.FOB", field);
    EXPECT_EQ(std::string(field, 18), "/data/ZZ000001.FOB");
    EXPECT_EQ(std::string(field + 18, 62), std::string(62, ' '));
    utTrim80(field, out);
    EXPECT_STREQ(out, "/data/ZZ000001.FOB");

    std::string longText(100, 'n');
    utPad80(longText.c_str(), field);
    utTrim80(field, out);
    EXPECT_EQ(std::string(out), std::string(80, 'n'));

    utPad80("", field);
    utTrim80(field, out);
    // An all-blank field trims to one blank, not to an empty string. Null pads like empty text and
    // so ends the same way.
    EXPECT_STREQ(out, " ");
    utPad80(nullptr, field);
    utTrim80(field, out);
    EXPECT_STREQ(out, " ");
}
