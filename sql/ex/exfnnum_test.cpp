/*
 * Calls the numeric functions directly, with no SQL around them, and checks the return code and
 * the result of each call. fn() finds a function by its SQL name; a Call runs it on the cells it
 * is given and hands the result back through d(), i(), s(), dec() or isNull(). The larger tests
 * are tables of cases in which the wanted value is compared only when the expected code is 0.
 * Argument types must be exact, since nothing converts them before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "sql/ex/exfntestkit.h"

namespace {

using namespace exfntest;

constexpr double PI = 3.141592653589793;

struct DoubleCase {
    const char* fn;
    double x, y;   // y unused by one-argument functions
    int rc;
    double want;
};

TEST(ExFnNum, DoubleResultsAndDomainErrors) {
    // Range errors depend on the code each function hands to unary or binary: EXP(1000) gives 8341
    // but COSH(1000) 8325. POW(0, -1) passes the function's own checks and fails in the library,
    // hence 8325, while 3e9 is refused as an exponent above 2147483647. RADIANS(270) exceeds 180,
    // so it becomes (270 - 360) / 180 * PI, or -PI / 2.
    const DoubleCase cases[] = {
        {"ABS", -2.5, 0, 0, 2.5},          {"ACOS", 1, 0, 0, 0},            {"ACOS", 1.5, 0, 8341, 0},
        {"ASIN", -1.01, 0, 8341, 0},       {"ASIN", 1, 0, 0, PI / 2},       {"ATAN", 1, 0, 0, PI / 4},
        {"CEILING", -2.5, 0, 0, -2},       {"FLOOR", -2.5, 0, 0, -3},       {"COS", 0, 0, 0, 1},
        {"SIN", 0, 0, 0, 0},               {"TAN", PI / 4, 0, 0, 1},        {"COT", PI / 4, 0, 0, 1},
        {"COT", 0, 0, 8341, 0},            {"COSH", 0, 0, 0, 1},            {"COSH", 1000, 0, 8325, 0},
        {"SINH", -1000, 0, 8325, 0},       {"TANH", 1000, 0, 0, 1},         {"EXP", 0, 0, 0, 1},
        {"EXP", 1000, 0, 8341, 0},         {"LOG", std::exp(2.0), 0, 0, 2}, {"LOG", 0, 0, 8341, 0},
        {"LOG10", 1000, 0, 0, 3},          {"LOG10", -1, 0, 8341, 0},       {"SQRT", 16, 0, 0, 4},
        {"SQRT", -1, 0, 8341, 0},          {"FREXPM", 8, 0, 0, 0.5},        {"MODFI", -2.75, 0, 0, -2},
        {"MODFM", -2.75, 0, 0, -0.75},     {"RADIANS", 270, 0, 0, -PI / 2}, {"RADIANS", 180, 0, 0, PI},
        {"RADIANS", -90, 0, 0, -PI / 2},   {"RADIANS", 720, 0, 0, 0},       {"DEGREES", -PI / 2, 0, 0, 270},
        {"DEGREES", PI, 0, 0, 180},        {"DEGREES", 5 * PI, 0, 0, 180},  {"ATAN2", 1, 1, 0, PI / 4},
        {"ATAN2", 1, 0, 8341, 0},          {"MOD", 7, 3, 0, 1},             {"MOD", -7, 3, 0, -1},
        {"MOD", 7, 0, 8341, 0},            {"HYPOT", 3, 4, 0, 5},           {"HYPOT", 1.5e308, 1.5e308, 8325, 0},
        {"POW", -2, 3, 0, -8},             {"POW", -8, 0.5, 8341, 0},       {"POW", 0, 0, 8341, 0},
        {"POWER", 2, 10, 0, 1024},         {"POW", 2, 3e9, 8341, 0},        {"POW", 10, 400, 8325, 0},
        {"POW", 0, -1, 8325, 0},
    };
    for (const DoubleCase& c : cases) {
        Call call;
        // A two-argument function added to the table must be named here as well: called with one
        // argument, it would return 6104 for its count. LDEXP stays out because its second
        // argument is an INT.
        bool two = std::set<std::string>{"ATAN2", "MOD", "HYPOT", "POW", "POWER"}.count(c.fn) > 0;
        int rc = two ? call(fn(c.fn), {D(c.x), D(c.y)}) : call(fn(c.fn), {D(c.x)});
        ASSERT_EQ(rc, c.rc) << c.fn << "(" << c.x << ", " << c.y << ")";
        if (rc == 0) {
            EXPECT_NEAR(call.d(), c.want, 1e-12) << c.fn << "(" << c.x << ")";
        }
    }
}

TEST(ExFnNum, IntegerResults) {
    // ROUND truncates with clamping, then steps away from zero if needed. 2147483647.5 is clamped
    // to 2147483647, and the half left over calls for a step that has no room in 32 bits: 8341.
    // FIX takes no step, so the same argument gives INT32_MAX.
    struct {
        const char* fn;
        double x;
        int rc;
        std::int32_t want;
    } cases[] = {
        {"ROUND", 2.5, 0, 3},          {"ROUND", -2.5, 0, -3},          {"ROUND", 2.4999, 0, 2},
        {"RND", -2.4999, 0, -2},       {"ROUND", 2147483647.4, 0, INT32_MAX}, {"ROUND", 2147483647.5, 8341, 0},
        {"ROUND", -2147483648.6, 8341, 0}, {"FIX", -2.7, 0, -2},        {"FIX", 2147483647.5, 0, INT32_MAX},
        {"FIX", 2147483648.0, 8341, 0}, {"FIX", -2147483648.5, 0, INT32_MIN}, {"FIX", -2147483649.0, 8341, 0},
        {"SIGN", -0.0, 0, 0},          {"SIGN", -3, 0, -1},             {"SIGN", 1e-300, 0, 1},
        {"FREXPE", 8, 0, 4},           {"FREXPE", 0.25, 0, -1},
    };
    for (const auto& c : cases) {
        Call call;
        ASSERT_EQ(call(fn(c.fn), {D(c.x)}), c.rc) << c.fn << "(" << c.x << ")";
        if (c.rc == 0) {
            EXPECT_EQ(call.i(), c.want) << c.fn << "(" << c.x << ")";
        }
    }
}

TEST(ExFnNum, NullHandling) {
    Call call;
    for (const char* name : {"ABS", "SQRT", "ROUND", "FIX", "SIGN", "FREXPE", "RADIANS", "ATOF"}) {
        ASSERT_EQ(call(fn(name), {N()}), 0) << name;
        EXPECT_TRUE(call.isNull()) << name;
    }
    for (const char* name : {"MOD", "HYPOT", "POW", "POWER", "LDEXP"}) {
        ASSERT_EQ(call(fn(name), {D(7), N()}), 0) << name;
        EXPECT_EQ(call.d(), 7) << name;
        // LDEXP gets a DOUBLE where it takes an INT, which goes unnoticed because the NULL first
        // argument ends the call before the second is read.
        ASSERT_EQ(call(fn(name), {N(), D(2)}), 0) << name;
        EXPECT_TRUE(call.isNull()) << name;
    }
    ASSERT_EQ(call(fn("ATAN2"), {D(1), N()}), 0);
    EXPECT_TRUE(call.isNull());
    ASSERT_EQ(call(fn("FTOA"), {D(1), I(2), N()}), 0);
    EXPECT_TRUE(call.isNull());
    // An INT cell is not read as a double, and the function reports this as 6104.
    EXPECT_EQ(call(fn("SQRT"), {I(4)}), 6104);
}

TEST(ExFnNum, Ldexp) {
    Call call;
    ASSERT_EQ(call(fn("LDEXP"), {D(3), I(4)}), 0);
    EXPECT_EQ(call.d(), 48);
    // 40000 and -40000 are outside -32768 to 32767, so both are refused before the library is
    // called, even the negative one, which would only shrink the value toward zero.
    EXPECT_EQ(call(fn("LDEXP"), {D(3), I(40000)}), 8325);
    EXPECT_EQ(call(fn("LDEXP"), {D(3), I(-40000)}), 8325);
    EXPECT_EQ(call(fn("LDEXP"), {D(3), I(2000)}), 8341);  // the library reports the overflow
}

TEST(ExFnNum, PiIsRoundedTo16Decimals) {
    Call call;
    ASSERT_EQ(call(fn("PI"), {}), 0);
    PackedDecimal pi = call.dec();
    EXPECT_EQ(pi.precision, 17);
    EXPECT_EQ(pi.scale, 16);
    EXPECT_EQ(call.result().length, 11);
    char text[32];
    ASSERT_EQ(utDecToStr(&pi, text, sizeof text, -1), 0);
    EXPECT_STREQ(text, "3.1415926535897932");
}

TEST(ExFnNum, RandIsOurOwnGenerator) {
    Call call;
    exRandSeed(7);
    std::int32_t first[5];
    for (auto& v : first) {
        ASSERT_EQ(call(fn("RAND"), {}), 0);
        v = call.i();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 32767);
    }
    // The same seed gives the same numbers on every host.
    exRandSeed(7);
    for (std::int32_t v : first) EXPECT_EQ(exRandNext(), v);
    exRandSeed(1);
    // These values pin the generator's algorithm, which comparing two runs from one seed could not
    // do.
    EXPECT_EQ(exRandNext(), 41);
    EXPECT_EQ(exRandNext(), 18467);
    EXPECT_EQ(exRandNext(), 6334);
}

TEST(ExFnNum, Atof) {
    Call call;
    // Trailing blanks are cut before the scan, so '12.5 ' is accepted and a text of blanks becomes
    // empty, which is 8341. '1 2' fails because its first token does not end at the last
    // character.
    struct {
        const char* text;
        int rc;
        double want;
    } cases[] = {
        {"12.5 ", 0, 12.5}, {"  12.5", 0, 12.5}, {"7", 0, 7}, {"1.5e3", 0, 1500}, {"12abc", 8341, 0},
        {"", 8341, 0},      {"   ", 8341, 0},    {"abc", 8341, 0}, {"1 2", 8341, 0}, {"'1'", 8341, 0},
        {"1e999", 8341, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn("ATOF"), {call.S(c.text)}), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_DOUBLE_EQ(call.d(), c.want) << c.text;
        }
    }
}

TEST(ExFnNum, Ftoa) {
    Call call;
    // Only the first character of format counts, so "fixed" works like "f". The bounds of fixed
    // notation are exclusive, hence -1e18 fails; -999999999999999872 with 10 digits takes 1 + 18 +
    // 1 + 10 = 30 characters and just fills the width.
    struct {
        double x;
        std::int32_t digits;
        const char* format;
        int rc;
        std::string want;
    } cases[] = {
        {3.14159, 2, "f", 0, "3.14"},
        {3.14159, 0, "F", 0, "3"},
        {-2.5, 3, "fixed", 0, "-2.500"},
        {1e20, 2, "f", 8341, ""},
        {-1e18, 2, "f", 8341, ""},
        {1e20, 2, "E", 0, "1.00E+020"},
        {1e20, 2, "e", 0, "1.00e+020"},
        {-1.5e-7, 3, "E", 0, "-1.500E-007"},
        {1.5e300, 1, "E", 0, "1.5E+300"},
        {0, 0, "E", 0, "0E+000"},
        {-999999999999999872.0, 10, "f", 0, "-999999999999999872.0000000000"},
        {1, 11, "f", 8341, ""},
        {1, -1, "f", 8341, ""},
        {1, 2, "g", 8341, ""},
        {1, 2, "", 8341, ""},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn("FTOA"), {D(c.x), I(c.digits), call.S(c.format)}), c.rc) << c.x << " " << c.format;
        if (c.rc == 0) {
            std::string want = c.want;
            want.resize(30, ' ');
            EXPECT_EQ(call.s(), want) << c.x << " " << c.format;
        }
    }
}

TEST(ExFnNum, NotFiniteIsRefused) {
    Call call;
    // Each call meets a different check: ABS the one on the result in unary, ROUND the one in
    // truncated, FTOA its own on the argument.
    double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(call(fn("ABS"), {D(inf)}), 8341);
    EXPECT_EQ(call(fn("ROUND"), {D(std::nan(""))}), 8341);
    EXPECT_EQ(call(fn("FTOA"), {D(inf), I(2), call.S("E")}), 8341);
}

}  // namespace
