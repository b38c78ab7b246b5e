/*
 * Checks the SQL date, time and timestamp built-ins by name: each case looks a function up with
 * fn, runs it through a Call with argument cells, requires a return code, then reads the result
 * from the same Call. Dates are day numbers from 1 to 3652061, times are ten-thousandths of a
 * second, and timestamps are packed decimals. The recurring distinction is between results that
 * cannot be formed, which mostly come back as an overflow value with code 0, and bad arguments,
 * which yield an error code. The clock tests replace process-wide clock hooks, so they must put
 * them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "sql/ex/exfnint.h"
#include "sql/ex/exfntestkit.h"

namespace {

using namespace exfntest;

// Each constant is one step past the last valid value: 3652061 is 9999-12-31 and 864000000 is a
// full day of ticks. They repeat EX_DATE_OVERFLOW and EX_TIME_OVERFLOW as literals, so changing
// the header values makes these tests fail.
constexpr std::int32_t DATE_OVER = 3652062;
constexpr std::int32_t TIME_OVER = 864000001;

// One row stands for the call fn(d, n). The loop demands return code 0 for every row, so want is
// always a day number, even where the sum leaves the calendar.
struct DateCase {
    const char* fn;
    std::int32_t d;
    std::int32_t n;
    std::int32_t want;
};

TEST(ExFnDate, AddingToDates) {
    // Month and year steps keep the day of the month but clamp it to the target month's length:
    // 2000-01-31 plus one month is 2000-02-29, and 2000-02-29 plus one year is 2001-02-28. Leaving
    // the range is not symmetric: one month before 0001-01-01 gives -1, whereas one day before day
    // 1 gives the overflow day. Adding INT32_MAX days to day 10 does not fit in 32 bits and must
    // still end as the overflow day.
    const DateCase cases[] = {
        {"ADD_MONTHS", dayOf(2000, 1, 31), 1, dayOf(2000, 2, 29)},
        {"ADD_MONTHS", dayOf(2001, 1, 31), 1, dayOf(2001, 2, 28)},
        {"ADD_MONTHS", dayOf(2001, 3, 31), -1, dayOf(2001, 2, 28)},
        {"ADD_MONTHS", dayOf(2001, 12, 15), 12, dayOf(2002, 12, 15)},
        {"ADD_MONTHS", dayOf(2001, 1, 15), -1, dayOf(2000, 12, 15)},
        {"ADD_MONTHS", dayOf(2001, 1, 15), -13, dayOf(1999, 12, 15)},
        {"ADD_MONTHS", dayOf(2001, 5, 15), -12, dayOf(2000, 5, 15)},
        {"ADD_MONTHS", dayOf(9999, 12, 1), 1, DATE_OVER},
        {"ADD_MONTHS", dayOf(1, 1, 1), -1, -1},
        {"ADD_MONTHS", dayOf(2001, 1, 1), 119988, DATE_OVER},
        {"ADD_YEARS", dayOf(2000, 2, 29), 1, dayOf(2001, 2, 28)},
        {"ADD_YEARS", dayOf(2000, 2, 29), 4, dayOf(2004, 2, 29)},
        {"ADD_YEARS", dayOf(2000, 6, 1), -1999, dayOf(1, 6, 1)},
        {"ADD_YEARS", dayOf(2000, 6, 1), 8000, DATE_OVER},
        {"ADD_YEARS", dayOf(2000, 6, 1), 40000, DATE_OVER},
        {"ADD_DAYS", 3652061, 1, DATE_OVER},
        {"ADD_DAYS", 1, -1, DATE_OVER},
        {"ADD_DAYS", dayOf(2000, 12, 31), 1, dayOf(2001, 1, 1)},
        {"ADD_DAYS", 10, INT32_MAX, DATE_OVER},
    };
    for (const DateCase& c : cases) {
        Call call;
        ASSERT_EQ(call(fn(c.fn), {I(c.d), I(c.n)}), 0) << c.fn;
        EXPECT_EQ(call.i(), c.want) << c.fn << " " << c.d << " " << c.n;
    }
}

TEST(ExFnDate, NullAndInvalidArgumentsComeBackUnchanged) {
    for (const char* name : {"ADD_DAYS", "ADD_MONTHS", "ADD_YEARS"}) {
        Call call;
        // A null amount leaves the date as it was, while a null date gives null.
        ASSERT_EQ(call(fn(name), {I(dayOf(2000, 1, 1)), N()}), 0);
        EXPECT_EQ(call.i(), dayOf(2000, 1, 1)) << name;
        ASSERT_EQ(call(fn(name), {N(), I(1)}), 0);
        EXPECT_TRUE(call.isNull()) << name;
        // Day 0 lies below the valid range. It is handed back untouched with code 0, so an invalid
        // date passes through instead of raising an error here.
        ASSERT_EQ(call(fn(name), {I(0), I(1)}), 0);
        EXPECT_EQ(call.i(), 0) << name;
    }
    for (const char* name : {"ADD_HOURS", "ADD_MINS", "ADD_SECS"}) {
        Call call;
        ASSERT_EQ(call(fn(name), {I(TIME_OVER), I(1)}), 0);
        EXPECT_EQ(call.i(), TIME_OVER) << name;
        ASSERT_EQ(call(fn(name), {I(5), N()}), 0);
        EXPECT_EQ(call.i(), 5) << name;
    }
    Call call;
    // A wrong cell kind, unlike an invalid value, is an error: a double where an integer date is
    // expected answers 6104.
    EXPECT_EQ(call(fn("ADD_DAYS"), {D(1.0), I(1)}), 6104);
}

TEST(ExFnDate, AddingToTimesWrapsRoundMidnight) {
    // Times wrap modulo one day in both directions, and no date is carried. Minus 4321 minutes is
    // three whole days and one minute, so midnight becomes 23:59. For INT32_MIN seconds the C++
    // remainder by 86400 is -11648; adding 86400 makes it 74752 seconds, which is 20:45:52.
    struct {
        const char* fn;
        std::int32_t t, n, want;
    } cases[] = {
        {"ADD_HOURS", timeOf(23, 0, 0), 2, timeOf(1, 0, 0)},
        {"ADD_HOURS", timeOf(23, 0, 0), -25, timeOf(22, 0, 0)},
        {"ADD_HOURS", timeOf(1, 0, 0), -2, timeOf(23, 0, 0)},
        {"ADD_MINS", timeOf(23, 59, 0), 2, timeOf(0, 1, 0)},
        {"ADD_MINS", timeOf(0, 0, 0), -1440 * 3 - 1, timeOf(23, 59, 0)},
        {"ADD_SECS", timeOf(23, 59, 59), 2, timeOf(0, 0, 1)},
        {"ADD_SECS", timeOf(0, 0, 0), INT32_MIN, timeOf(0, 0, 0) + ((INT32_MIN % 86400) + 86400) * 10000},
    };
    for (const auto& c : cases) {
        Call call;
        ASSERT_EQ(call(fn(c.fn), {I(c.t), I(c.n)}), 0);
        EXPECT_EQ(call.i(), c.want) << c.fn << " " << c.n;
    }
}

TEST(ExFnDate, DifferencesAndParts) {
    std::int32_t d = dayOf(2004, 8, 15);  // a Sunday
    // Weekdays count from Sunday as 1, so day 1 of the calendar, answering 7, is a Saturday. Weeks
    // also start on Sunday and the first may be short: 2004-01-01 is a Thursday in week 1, and
    // Sunday 2004-01-04 opens week 2. Day 228 is 224 days, or 32 weeks, after that Sunday, hence
    // week 34. The TBEG functions round down to the start of their interval and drop ticks, so
    // 13:47:30 plus 5 ticks becomes 13:45:00 for TBEG5.
    struct {
        const char* fn;
        std::int32_t arg, want;
    } parts[] = {
        {"DAYOFMONTH", d, 15}, {"DAYOFWEEK", d, 1}, {"DAYOFWEEK", 1, 7}, {"DAYOFYEAR", d, 228},
        {"MONTH", d, 8},       {"YEAR", d, 2004},   {"QUARTER", d, 3},   {"QUARTER", dayOf(2004, 12, 31), 4},
        {"WEEK", dayOf(2004, 1, 1), 1}, {"WEEK", dayOf(2004, 1, 4), 2}, {"WEEK", d, 34},
        {"DATE", d, d},        {"LAST_DAY", dayOf(2004, 2, 3), dayOf(2004, 2, 29)},
        {"LAST_DAY", dayOf(1900, 2, 3), dayOf(1900, 2, 28)}, {"LAST_DAY", 0, 0},
        {"HOUR", timeOf(13, 45, 30) + 1234, 13}, {"MINUTE", timeOf(13, 45, 30), 45}, {"SECOND", timeOf(13, 45, 30), 30},
        {"TBEG5", timeOf(13, 47, 30) + 5, timeOf(13, 45, 0)}, {"TBEG15", timeOf(13, 47, 30), timeOf(13, 45, 0)},
        {"TBEG30", timeOf(13, 29, 59), timeOf(13, 0, 0)}, {"TBEG60", timeOf(13, 59, 59), timeOf(13, 0, 0)},
        {"INVDATE", d, 0}, {"INVDATE", 0, 1}, {"INVDATE", 3652062, 1}, {"INVTIME", 864000000, 0},
        {"INVTIME", -1, 1},
    };
    for (const auto& c : parts) {
        Call call;
        ASSERT_EQ(call(fn(c.fn), {I(c.arg)}), 0) << c.fn;
        EXPECT_EQ(call.i(), c.want) << c.fn << " " << c.arg;
    }
    Call call;
    // The part functions cannot express an overflow in their result, so an invalid date is error
    // 8052 here and an invalid time is 8056 in the next loop. Null still gives null.
    for (const char* name : {"DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "MONTH", "YEAR", "QUARTER", "WEEK", "DAYNAME",
                             "MONTHNAME"}) {
        EXPECT_EQ(call(fn(name), {I(3652062)}), 8052) << name;
        ASSERT_EQ(call(fn(name), {N()}), 0) << name;
        EXPECT_TRUE(call.isNull()) << name;
    }
    for (const char* name : {"HOUR", "MINUTE", "SECOND", "TBEG5", "TBEG15", "TBEG30", "TBEG60"}) {
        EXPECT_EQ(call(fn(name), {I(TIME_OVER)}), 8056) << name;
        ASSERT_EQ(call(fn(name), {N()}), 0);
        EXPECT_TRUE(call.isNull());
    }
    // The INV functions never answer null: 0 means valid, 1 invalid and -1 a null argument.
    for (const char* name : {"INVDATE", "INVTIME", "INVTIMESTAMP"}) {
        ASSERT_EQ(call(fn(name), {N()}), 0);
        EXPECT_EQ(call.i(), -1) << name;
    }
    // The difference is first minus second, so 2004-03-01 against 2004-02-01 gives 29 in a leap
    // year.
    ASSERT_EQ(call(fn("DAYS_BETWEEN"), {I(dayOf(2004, 3, 1)), I(dayOf(2004, 2, 1))}), 0);
    EXPECT_EQ(call.i(), 29);
    EXPECT_EQ(call(fn("DAYS_BETWEEN"), {I(1), I(0)}), 8052);
    ASSERT_EQ(call(fn("DAYS_BETWEEN"), {I(1), N()}), 0);
    EXPECT_TRUE(call.isNull());
    // Partial seconds are cut off: one hour less 5 ticks is 3599.9995 seconds and answers 3599.
    ASSERT_EQ(call(fn("SECS_BETWEEN"), {I(timeOf(1, 0, 0)), I(timeOf(0, 0, 0) + 5)}), 0);
    EXPECT_EQ(call.i(), 3599);
    EXPECT_EQ(call(fn("SECS_BETWEEN"), {I(0), I(TIME_OVER)}), 8056);
    // DAYNAME gives the full name in mixed case, while MONTHNAME gives three capital letters.
    ASSERT_EQ(call(fn("DAYNAME"), {I(d)}), 0);
    EXPECT_EQ(call.s(), "Sunday");
    ASSERT_EQ(call(fn("DAYNAME"), {I(d + 3)}), 0);
    EXPECT_EQ(call.s(), "Wednesday");
    ASSERT_EQ(call(fn("MONTHNAME"), {I(d)}), 0);
    EXPECT_EQ(call.s(), "AUG");
}

TEST(ExFnDate, NextDayMatchesWeekdayNames) {
    std::int32_t sunday = dayOf(2004, 8, 15);
    Call call;
    // The result is strictly later than the start, so asking for Sunday on a Sunday gives plus 7.
    // Case and trailing blanks do not matter, but the name must be the three-letter or the full
    // form: "Su", "Sundays" and "Wed-" all answer 8061.
    struct {
        const char* w;
        int rc;
        std::int32_t want;
    } cases[] = {
        {"sun", 0, sunday + 7},     {"SUNDAY", 0, sunday + 7},   {"Sun      ", 0, sunday + 7},
        {"monday   ", 0, sunday + 1}, {"Sat", 0, sunday + 6},    {"saturdayX", 8061, 0},
        {"Su", 8061, 0},            {"Sundays", 8061, 0},        {"xyz", 8061, 0},
        {"tuesday", 0, sunday + 2}, {"Wed-", 8061, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn("NEXT_DAY"), {I(sunday), call.S(c.w)}), c.rc) << c.w;
        if (c.rc == 0) {
            EXPECT_EQ(call.i(), c.want) << c.w;
        }
    }
    // A null weekday is treated as a bad name, not as a null argument; only a null date gives
    // null.
    EXPECT_EQ(call(fn("NEXT_DAY"), {I(sunday), N()}), 8061);
    ASSERT_EQ(call(fn("NEXT_DAY"), {N(), call.S("sun")}), 0);
    EXPECT_TRUE(call.isNull());
    // The Sunday after this Friday would be 3652063, yet the answer is exactly the overflow day
    // and not the raw sum.
    ASSERT_EQ(call(fn("NEXT_DAY"), {I(3652061), call.S("sun")}), 0);  // a Friday
    EXPECT_EQ(call.i(), DATE_OVER);
}

TEST(ExFnDate, MdyAndHms) {
    Call call;
    ASSERT_EQ(call(fn("MDY"), {I(2), I(29), I(2004)}), 0);
    EXPECT_EQ(call.i(), dayOf(2004, 2, 29));
    // A day that does not exist gives the overflow day with code 0, so the failure surfaces only
    // when the value is used. HMS does the same below with minute 60.
    ASSERT_EQ(call(fn("MDY"), {I(2), I(29), I(2003)}), 0);
    EXPECT_EQ(call.i(), DATE_OVER);
    ASSERT_EQ(call(fn("MDY"), {I(9), I(5), I(1752)}), 0);  // lost in the calendar change
    EXPECT_EQ(call.i(), DATE_OVER);
    ASSERT_EQ(call(fn("MDY"), {I(2), N(), I(2003)}), 0);
    EXPECT_TRUE(call.isNull());
    ASSERT_EQ(call(fn("HMS"), {I(13), I(5), I(9)}), 0);
    EXPECT_EQ(call.i(), timeOf(13, 5, 9));
    ASSERT_EQ(call(fn("HMS"), {I(13), I(60), I(9)}), 0);
    EXPECT_EQ(call.i(), TIME_OVER);
    ASSERT_EQ(call(fn("HMS"), {I(13), I(1), N()}), 0);
    EXPECT_TRUE(call.isNull());
}

TEST(ExFnDate, CurrentDateAndTimeAreLocal) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    Call call;
    ASSERT_EQ(call(fn("CURDATE"), {}), 0);
    // The year is the year count plus 1900, whatever the count.
    std::int32_t today = call.i();
    std::int32_t want = dayOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // One day of slack covers midnight passing between reading the clock above and the call.
    EXPECT_LE(std::abs(today - want), 1);
    ASSERT_EQ(call(fn("CURTIME"), {}), 0);
    // CURTIME has whole seconds only, so the tick count is a multiple of 10000.
    EXPECT_EQ(call.i() % 10000, 0);
    EXPECT_GE(call.i(), 0);
    EXPECT_LT(call.i(), 864000000);

    // A year before 1995 is the year count plus 1900, not plus 2000.
    exFnSetHostClock([](std::int64_t* s, std::int32_t* us) {
        *s = 631195200;  // 1990-01-01 12:00:00 UTC
        *us = 0;
        return 0;
    });
    std::time_t past = 631195200;
    // The expected values go through localtime_r as well, so the test holds in whatever time zone
    // it runs.
    localtime_r(&past, &tm);
    ASSERT_EQ(call(fn("CURDATE"), {}), 0);
    EXPECT_EQ(call.i(), dayOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    ASSERT_EQ(call(fn("CURTIME"), {}), 0);
    EXPECT_EQ(call.i(), timeOf(tm.tm_hour, tm.tm_min, tm.tm_sec));
    // A nonzero status from the clock becomes 6104.
    exFnSetHostClock([](std::int64_t*, std::int32_t*) { return 1; });
    EXPECT_EQ(call(fn("CURDATE"), {}), 6104);
    EXPECT_EQ(call(fn("CURTIME"), {}), 6104);
    // The hook outlives this test; null puts the system clock back for whatever runs next.
    exFnSetHostClock(nullptr);

    // NOW reads the storage engine's clock.
    exFnSetTimeOfDay(nullptr);
    // With no engine clock installed NOW fails; it does not fall back on the host clock.
    EXPECT_EQ(call(fn("NOW"), {}), 6104);
    exFnSetTimeOfDay([](std::int64_t* s, std::int32_t* us) {
        *s = 1092571200;  // 2004-08-15 12:00:00 UTC
        *us = 250000;
        return 0;
    });
    ASSERT_EQ(call(fn("NOW"), {}), 0);
    std::time_t fixed = 1092571200;
    localtime_r(&fixed, &tm);
    PackedDecimal ts = call.dec();
    int y, mo, d, h, mi, s;
    std::int32_t ns;
    ASSERT_EQ(utTsToParts(&ts, &y, &mo, &d, &h, &mi, &s, &ns), 0);
    EXPECT_EQ(y, tm.tm_year + 1900);
    EXPECT_EQ(mo, tm.tm_mon + 1);
    EXPECT_EQ(d, tm.tm_mday);
    EXPECT_EQ(h, tm.tm_hour);
    EXPECT_EQ(mi, tm.tm_min);
    // The clock's 250000 microseconds must arrive as 250000000 nanoseconds.
    EXPECT_EQ(ns, 250000000);
    EXPECT_EQ(call.result().length, 11);
    // The clock's own code, 9005, is not passed on; the caller sees 6104.
    exFnSetTimeOfDay([](std::int64_t*, std::int32_t*) { return 9005; });
    EXPECT_EQ(call(fn("NOW"), {}), 6104);
    exFnSetTimeOfDay(nullptr);
}

TEST(ExFnDate, TimestampAdd) {
    Call call;
    ValueCell base = Ts(2004, 8, 15, 10, 30, 0);
    // One-letter units are case-sensitive: "M" is months and "m" is minutes. Steps carry into the
    // date, so 10:30 minus 11 hours is 23:30 the day before, and "f" counts nanoseconds, 500000000
    // being half a second.
    struct {
        const char* unit;
        std::int32_t n;
        ValueCell want;
    } cases[] = {
        {"D", 1, Ts(2004, 8, 16, 10, 30, 0)},
        {"SQL_TSI_DAY ", 1, Ts(2004, 8, 16, 10, 30, 0)},
        {"SQL_TSI_HOUR", -11, Ts(2004, 8, 14, 23, 30, 0)},
        {"m", 45, Ts(2004, 8, 15, 11, 15, 0)},
        {"s", 3600 * 24, Ts(2004, 8, 16, 10, 30, 0)},
        {"W", 2, Ts(2004, 8, 29, 10, 30, 0)},
        {"M", 6, Ts(2005, 2, 15, 10, 30, 0)},
        {"Q", 2, Ts(2005, 2, 15, 10, 30, 0)},
        {"SQL_TSI_QUARTER", -4, Ts(2003, 8, 15, 10, 30, 0)},
        {"Y", -4, Ts(2000, 8, 15, 10, 30, 0)},
        {"f", 500000000, Ts(2004, 8, 15, 10, 30, 0, 500000000)},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(call(fn("TIMESTAMPADD"), {call.S(c.unit), I(c.n), base}), 0) << c.unit;
        PackedDecimal got = call.dec(), want{};
        // The expected cell holds its decimal as raw payload bytes, so it is copied into a
        // PackedDecimal before the two are compared by value.
        std::memcpy(&want, c.want.payload, sizeof want);
        EXPECT_EQ(utDecCmp(&got, &want), 0) << c.unit << " " << call.decValue();
    }
    // Results that cannot be formed are the overflow day, which no column takes.
    for (auto [unit, n] : {std::pair{"Y", 8000}, {"M", 119988}, {"D", INT32_MAX}, {"h", INT32_MAX}}) {
        ASSERT_EQ(call(fn("TIMESTAMPADD"), {call.S(unit), I(n), base}), 0) << unit;
        // The overflow has no time part: the 10:30 of the base is dropped.
        EXPECT_DOUBLE_EQ(call.decValue(), 3652062.0) << unit;
        PackedDecimal over = call.dec();
        std::int32_t d, s, ns;
        EXPECT_NE(utSplitTs(&over, &d, &s, &ns), 0);
    }
    // A unit must match in full and in case: a prefix such as "SQL_TSI_DA" and a longer
    // "SQL_TSI_DAYS" both fail.
    for (const char* bad : {"d", "DAY", "SQL_TSI_DAYS", "", "SQL_TSI_DA"})
        EXPECT_EQ(call(fn("TIMESTAMPADD"), {call.S(bad), I(1), base}), 8060) << bad;
    EXPECT_EQ(call(fn("TIMESTAMPADD"), {N(), I(1), base}), 8060);
    // A null amount still yields a decimal, while a null timestamp yields null.
    ASSERT_EQ(call(fn("TIMESTAMPADD"), {call.S("D"), N(), base}), 0);
    EXPECT_EQ(call.result().kind, VK_DEC);
    ASSERT_EQ(call(fn("TIMESTAMPADD"), {call.S("D"), I(1), N()}), 0);
    EXPECT_TRUE(call.isNull());
}

TEST(ExFnDate, TimestampDiff) {
    Call call;
    ValueCell a = Ts(2004, 8, 15, 10, 0, 0), b = Ts(2004, 8, 15, 11, 30, 0);
    // The result is the second timestamp minus the first, as a fractional count: 10:00 to 11:30 is
    // 1.5 hours, and swapping the arguments gives -90 minutes.
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("SQL_TSI_HOUR"), a, b}), 0);
    EXPECT_NEAR(call.d(), 1.5, 1e-6);
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("m"), b, a}), 0);
    EXPECT_NEAR(call.d(), -90, 1e-4);
    ValueCell c = Ts(2004, 11, 13, 10, 0, 0);  // 90 days after a
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("Q"), a, c}), 0);
    EXPECT_NEAR(call.d(), 1.0, 1e-9);  // a quarter is three months of 30 days
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("M"), a, c}), 0);
    EXPECT_NEAR(call.d(), 3.0, 1e-9);
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("W"), a, c}), 0);
    EXPECT_NEAR(call.d(), 90.0 / 7, 1e-9);
    // Units have fixed lengths, not calendar ones: a year is 365 days even though 2004 is a leap
    // year.
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("Y"), a, c}), 0);
    EXPECT_NEAR(call.d(), 90.0 / 365, 1e-9);
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("s"), a, b}), 0);
    // The tolerance widens as the unit shrinks, because the same error in elapsed time is a larger
    // number of seconds than of hours.
    EXPECT_NEAR(call.d(), 5400, 1e-3);
    EXPECT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("x"), a, b}), 8060);
    // The unit is checked before nulls, so a null unit with a null timestamp is still 8060.
    EXPECT_EQ(call(fn("TIMESTAMPDIFF"), {N(), N(), b}), 8060);
    ASSERT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("s"), N(), b}), 0);
    EXPECT_TRUE(call.isNull());
    PackedDecimal bad{};
    utI32ToDec(-5, &bad);
    EXPECT_EQ(call(fn("TIMESTAMPDIFF"), {call.S("s"), a, Dec(bad)}), 8059);
}

TEST(ExFnDate, TimestampParts) {
    Call call;
    ValueCell ts = Ts(2004, 8, 15, 10, 30, 15, 250000000);
    ASSERT_EQ(call(fn("DATEPART"), {ts}), 0);
    EXPECT_EQ(call.i(), dayOf(2004, 8, 15));
    ASSERT_EQ(call(fn("TIMEPART"), {ts}), 0);
    // A quarter of a second is 2500 ticks, so TIMEPART keeps the fraction.
    EXPECT_EQ(call.i(), timeOf(10, 30, 15) + 2500);
    ASSERT_EQ(call(fn("INVTIMESTAMP"), {ts}), 0);
    EXPECT_EQ(call.i(), 0);
    PackedDecimal bad{};
    utI32ToDec(3652062, &bad);
    ASSERT_EQ(call(fn("INVTIMESTAMP"), {Dec(bad)}), 0);
    EXPECT_EQ(call.i(), 1);
    // The day just past the range gives the overflow time with code 0, not an error.
    ASSERT_EQ(call(fn("TIMEPART"), {Dec(bad)}), 0);
    EXPECT_EQ(call.i(), TIME_OVER);
    ASSERT_EQ(call(fn("DATEPART"), {N()}), 0);
    EXPECT_TRUE(call.isNull());
    PackedDecimal huge{};
    // Seventeen nines are too large even for a 32-bit day number, and DATEPART reports 8059.
    utStrToDec("99999999999999999", 17, 0, &huge, 17, 0);
    EXPECT_EQ(call(fn("DATEPART"), {Dec(huge)}), 8059);
}

}  // namespace
