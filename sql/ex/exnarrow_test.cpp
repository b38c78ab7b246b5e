// The narrowing routines at the edges of each width, with truncation toward
// zero and not-a-number refused, and nothing written on a refusal.
#include "sql/ex/exnarrow.h"

#include <gtest/gtest.h>

#include <limits>

#include "ut/src/uterrno.h"

namespace {

// Runs tables of edge values through the narrowing routines and compares the return code as well
// as the output. In the table loops the output starts at 77, so a write on a refusal would show.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr int kOvf = ERR_DATA_CVT_OVERFLOW;

// out counts only when rc is 0; in refused rows it is a filler, and 77 is expected instead.
struct Case {
    double in;
    int rc;
    std::int32_t out;
};

TEST(ExNarrow, Int32ToInt16) {
    const struct {
        std::int32_t in;
        int rc;
    } cases[] = {{32767, 0}, {-32768, 0}, {32768, kOvf}, {-32769, kOvf}, {-5, 0}, {INT32_MAX, kOvf}};
    for (const auto& c : cases) {
        std::int16_t out = 77;
        EXPECT_EQ(exInt32ToInt16(c.in, &out), c.rc) << c.in;
        EXPECT_EQ(out, c.rc == 0 ? c.in : 77) << c.in;
    }
}

TEST(ExNarrow, DoubleToInt32AndInt16) {
    // 2147483647.9 would truncate to a fitting value but is refused, because the range is checked
    // before the truncation.
    const Case to32[] = {{2.7, 0, 2},
                         {-2.7, 0, -2},
                         {2147483647.0, 0, INT32_MAX},
                         {2147483647.9, kOvf, 0},
                         {-2147483648.0, 0, INT32_MIN},
                         {-2147483648.5, kOvf, 0},
                         {1e300, kOvf, 0},
                         {kNan, kOvf, 0}};
    for (const auto& c : to32) {
        std::int32_t out = 77;
        EXPECT_EQ(exDoubleToInt32(c.in, &out), c.rc) << c.in;
        EXPECT_EQ(out, c.rc == 0 ? c.out : 77) << c.in;
    }
    // Here the fraction goes first, in the 32-bit step: 32767.9 becomes 32767 and passes the
    // 16-bit check. 3e9 already fails in the 32-bit step.
    const Case to16[] = {{32767.9, 0, 32767}, {-32768.9, 0, -32768}, {32768.0, kOvf, 0},
                         {-32769.0, kOvf, 0}, {3e9, kOvf, 0},         {kNan, kOvf, 0}};
    for (const auto& c : to16) {
        std::int16_t out = 77;
        EXPECT_EQ(exDoubleToInt16(c.in, &out), c.rc) << c.in;
        EXPECT_EQ(out, c.rc == 0 ? c.out : 77) << c.in;
    }
}

TEST(ExNarrow, FloatToInt32AndInt16) {
    // 2147483520 is the largest float below 2^31, since floats of that size lie 128 apart.
    const struct {
        float in;
        int rc;
        std::int32_t out;
    } to32[] = {{2147483648.0f, kOvf, 0},    {-2147483648.0f, 0, INT32_MIN}, {2147483520.0f, 0, 2147483520},
                {-2.5f, 0, -2},               {std::numeric_limits<float>::quiet_NaN(), kOvf, 0},
                {std::numeric_limits<float>::infinity(), kOvf, 0}};
    for (const auto& c : to32) {
        std::int32_t out = 77;
        EXPECT_EQ(exFloatToInt32(c.in, &out), c.rc) << c.in;
        EXPECT_EQ(out, c.rc == 0 ? c.out : 77) << c.in;
    }
    std::int16_t s = 77;
    EXPECT_EQ(exFloatToInt16(32767.5f, &s), 0);
    EXPECT_EQ(s, 32767);
    EXPECT_EQ(exFloatToInt16(32768.0f, &s), kOvf);
    // Below the 16-bit range as given, but truncation toward zero brings it to -32768, which fits.
    EXPECT_EQ(exFloatToInt16(-32768.5f, &s), 0);
    EXPECT_EQ(s, -32768);
}

}  // namespace
