/*
 * Drives the serials and the time of day from a fake clock whose time the tests set and whose
 * readings they count. The clock and its counter are globals shared by the tests, so the fixture
 * resets them before each one and puts the system clock back afterwards.
 */
#include "eng/engut/engtime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::int64_t g_sec = 1700000000;
std::int32_t g_usec = 500000;
int g_reads = 0;
void fakeClock(std::int64_t* sec, std::int32_t* usec) {
    ++g_reads;
    *sec = g_sec;
    *usec = g_usec;
}

struct Clock : ::testing::Test {
    void SetUp() override {
        g_sec = 1700000000;
        g_usec = 500000;
        g_reads = 0;
        engSetClock(fakeClock);
    }
    void TearDown() override { engSetClock(nullptr); }
};

TEST_F(Clock, InitTakesTheClock) {
    Serial s{};
    utInitSerial(&s);
    EXPECT_EQ(s.w0, 1700000000u);
    EXPECT_EQ(s.w1, 500000u << 12);
    EXPECT_TRUE(utSerialValid(s));
    EXPECT_FALSE(utSerialValid(Serial{SERIAL_MIN_VALID - 1, 0}));
}

TEST_F(Clock, DrawsRiseWithoutReadingTheClockEachTime) {
    Serial c{};
    utInitSerial(&c);
    // The initial serial read the clock too; only the draws should count.
    g_reads = 0;
    Serial prev = c;
    for (int i = 0; i < 300; ++i) {
        Serial s{};
        utNextSerial(nullptr, &s, &c);
        EXPECT_EQ(utCmpSerial(prev, s), -1) << i;
        prev = s;
    }
    // Draws 1 to 255 fill the low byte, draw 256 reads the clock, and the last 44 do not.
    EXPECT_LE(g_reads, 2);
}

TEST_F(Clock, CounterAheadOfClockCountsOn) {
    // A low byte of 0xFF makes the next draw read the clock.
    Serial c{1700000100, 0xFFu};
    Serial s{};
    utNextSerial(nullptr, &s, &c);
    EXPECT_EQ(s.w0, 1700000100u);
    EXPECT_EQ(s.w1, 0x100u);
    g_sec = 1700000200;
    c = Serial{1700000100, 0x1FFu};
    utNextSerial(nullptr, &s, &c);
    EXPECT_EQ(s.w0, 1700000200u);  // the clock passed it
    EXPECT_EQ(s.w1, 500000u << 12);
}

TEST_F(Clock, CarryAndTheEndOfTheSecondsRange) {
    // Ahead of the clock, so it steps, and the full word 1 carries into the seconds.
    Serial c{1800000000, 0xFFFFFFFFu};
    utTouchSerial(nullptr, &c);
    EXPECT_EQ(c.w0, 1800000001u);
    EXPECT_EQ(c.w1, 0u);
    // Beyond 2106 the seconds stay at their top: serials never run back.
    g_sec = 0x100000005LL;
    Serial s{};
    utInitSerial(&s);
    EXPECT_EQ(s.w0, 0xFFFFFFFFu);
    // Also ahead of the clamped clock, but the step has nowhere to carry and leaves it unchanged.
    Serial top{0xFFFFFFFFu, 0xFFFFFFFFu};
    utTouchSerial(nullptr, &top);
    EXPECT_EQ(top.w0, 0xFFFFFFFFu);
    EXPECT_EQ(top.w1, 0xFFFFFFFFu);
}

TEST_F(Clock, TimeOfDayToTheMillisecond) {
    g_usec = 123456;
    EngTimeVal tv{};
    EngTimeZone tz{};
    EXPECT_EQ(engTimeOfDay(&tv, &tz), 0);
    EXPECT_EQ(tv.tv_sec, 1700000000);
    EXPECT_EQ(tv.tv_usec, 123000);
    // One reading serves both the time and the zone.
    EXPECT_EQ(g_reads, 1);
    EXPECT_EQ(engTimeOfDay(nullptr, nullptr), 0);
}

TEST(SerialImage, EightBytesLittleEndian) {
    unsigned char b[8];
    utSerialEncode(Serial{0x01020304, 0xA0B0C0D0}, b);
    const unsigned char want[8] = {4, 3, 2, 1, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    Serial s = utSerialDecode(b);
    EXPECT_EQ(s.w0, 0x01020304u);
    EXPECT_EQ(s.w1, 0xA0B0C0D0u);
}

}  // namespace
