/*
 * Checks the calendar, clock, TimeVal, pattern and timestamp functions against fixed values and at
 * the edges of their ranges. Dates become day numbers counted from 1 for 0001-01-01, times become
 * ten-thousandths of a second since midnight, and a timestamp joins the two as a decimal whose
 * fraction is the elapsed part of the day. The tests follow that build-up: day and time
 * conversions come first, then the texts read into them, and last the timestamps made from both.
 * Small helpers build expected day numbers and raw decimals, so that stored digits can be checked
 * without going through the code under test. Many cases also check that a refused input leaves the
 * caller's result unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ut/src/utdate.h"

namespace {

// Expected values in later tests come from here. A failed conversion is reported with its date and
// the test goes on.
int dayOf(int y, int m, int d) {
    std::int32_t n = 0;
    EXPECT_EQ(utDateToDays(y, m, d, &n), 0) << y << "-" << m << "-" << d;
    return n;
}

// The digits of a packed decimal as text, with a point before the scale.
std::string decText(const PackedDecimal& p) {
    std::string digits;
    int bytes = p.precision / 2 + 1;
    // The value fills the last `precision` half-bytes. With precision 17 there are 9 bytes or 18
    // halves, so reading starts at half 1, after the sign; with precision 4 there are 3 bytes and
    // it starts at half 2.
    for (int i = 2 * bytes - p.precision; i < 2 * bytes; ++i)
        digits += static_cast<char>('0' + (i % 2 ? p.digits[i / 2] & 0xF : p.digits[i / 2] >> 4));
    digits.insert(digits.size() - p.scale, ".");
    // Leading zeros are dropped, but one stays in front of the point: 0000001.5 gives 1.5 and
    // 0000000.5 gives 0.5.
    std::size_t nz = digits.find_first_not_of('0');
    return digits.substr(nz == std::string::npos || digits[nz] == '.' ? nz - 1 : nz);
}

// Writes the digits directly, so that tests can make values utMakeTs would refuse, such as day 0.
// The second argument counts units of the tenth decimal place: 57870370 means 0.0057870370.
PackedDecimal tsOf(std::int64_t whole, std::int64_t fraction10) {
    // DEC(17,10) from an integer part and ten fraction digits.
    PackedDecimal p{};
    p.precision = 17;
    p.scale = 10;
    std::int64_t v = whole * 10000000000LL + fraction10;
    // Fills from the last digit backwards. An odd index is the low half of its byte and an even
    // one the high half, and each write keeps the other half. Half 0 stays zero, the sign of a
    // positive number.
    for (int i = 17; i >= 1; --i) {
        int nib = static_cast<int>(v % 10);
        v /= 10;
        p.digits[i / 2] = static_cast<std::uint8_t>(i % 2 ? (p.digits[i / 2] & 0xF0) | nib
                                                          : (p.digits[i / 2] & 0x0F) | nib << 4);
    }
    return p;
}

}  // namespace

TEST(UtCalendar, EveryDayNumberRoundTripsThroughItsDate) {
    // The walk starts from an imaginary day 0 of January in year 1, so the first real date already
    // counts as its successor.
    int py = 1, pm = 1, pd = 0;
    for (std::int32_t n = UT_MIN_DAYS; n <= UT_MAX_DAYS; ++n) {
        int y, m, d, yd;
        ASSERT_EQ(utDaysToDate(n, &y, &m, &d, &yd), 0) << n;
        ASSERT_EQ(utCheckDate(y, m, d), 0) << n;
        std::int32_t back = 0;
        ASSERT_EQ(utDateToDays(y, m, d, &back), 0) << n;
        ASSERT_EQ(back, n);
        // Consecutive day numbers are consecutive dates, so no valid date is skipped.
        bool nextDay = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1) ||
                       (y == py + 1 && m == 1 && d == 1 && pm == 12) ||
                       (y == 1752 && m == 9 && d == 14 && pd == 2);
        ASSERT_TRUE(n == 1 || nextDay) << n << ": " << y << "-" << m << "-" << d;
        py = y, pm = m, pd = d;
    }
    // Ending on 9999-12-31 ties the last day number to the last date the calendar supports.
    EXPECT_EQ(py, 9999);
    EXPECT_EQ(pm, 12);
    EXPECT_EQ(pd, 31);
}

// The calendar changes from Julian to Gregorian here: 2 September 1752 is followed by 14
// September. The two have neighbouring day numbers, and the eleven dates between them do not
// exist.
TEST(UtCalendar, SwitchOf1752) {
    EXPECT_EQ(dayOf(1752, 9, 2), 639798);
    EXPECT_EQ(dayOf(1752, 9, 14), 639799);
    for (int d = 3; d <= 13; ++d) {
        // The 7 must survive each refused date, which shows that the result is written only on
        // success.
        std::int32_t n = 7;
        EXPECT_EQ(utDateToDays(1752, 9, d, &n), ERR_INVALID_DATE) << d;
        EXPECT_EQ(n, 7);
    }
    int y, m, d, yd;
    ASSERT_EQ(utDaysToDate(639798, &y, &m, &d, &yd), 0);
    // Packing the parts as yyyymmdd compares all three at once: 1752 * 10000 + 9 * 100 + 2 is
    // 17520902.
    EXPECT_EQ(y * 10000 + m * 100 + d, 17520902);
    ASSERT_EQ(utDaysToDate(639799, &y, &m, &d, nullptr), 0);
    EXPECT_EQ(y * 10000 + m * 100 + d, 17520914);
}

TEST(UtCalendar, LeapYearsAndRanges) {
    struct Case { int y, m, d, rc; };
    // Up to the switch every fourth year is a leap year, so 1700 has a 29 February. After it,
    // century years need to divide by 400, so 1900 has none and 2000 has one. The remaining rows
    // step just outside the year, month and day limits and into the gap of September 1752.
    const Case cases[] = {
        {1700, 2, 29, 0},  {1900, 2, 29, ERR_INVALID_DATE}, {2000, 2, 29, 0},
        {1752, 2, 29, 0},  {1753, 2, 29, ERR_INVALID_DATE}, {4, 2, 29, 0},
        {1, 1, 1, 0},      {0, 12, 31, ERR_INVALID_DATE},   {9999, 12, 31, 0},
        {10000, 1, 1, ERR_INVALID_DATE}, {2001, 0, 1, ERR_INVALID_DATE}, {2001, 13, 1, ERR_INVALID_DATE},
        {2001, 4, 31, ERR_INVALID_DATE}, {2001, 1, 0, ERR_INVALID_DATE}, {2001, 1, 32, ERR_INVALID_DATE},
        {1752, 9, 2, 0},   {1752, 9, 3, ERR_INVALID_DATE},  {1752, 9, 13, ERR_INVALID_DATE},
    };
    for (const Case& c : cases) EXPECT_EQ(utCheckDate(c.y, c.m, c.d), c.rc) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(utIsLeapYear(1700), 1);
    EXPECT_EQ(utIsLeapYear(1800), 0);
    EXPECT_EQ(utIsLeapYear(2000), 1);
    EXPECT_EQ(utIsLeapYear(2100), 0);
    EXPECT_EQ(dayOf(1, 1, 1), 1);
    EXPECT_EQ(dayOf(9999, 12, 31), 3652061);
}

TEST(UtCalendar, DayNumberBounds) {
    // Both neighbours of the valid range 1 to 3652061 are tried, along with the extremes of the
    // type, where careless arithmetic on the number would overflow.
    const std::int32_t bad[] = {0, -1, 3652062, INT32_MIN, INT32_MAX};
    for (std::int32_t n : bad) {
        EXPECT_EQ(utCheckDays(n), ERR_INVALID_DATE_INTEGER) << n;
        int y = 0;
        EXPECT_EQ(utDaysToDate(n, &y, nullptr, nullptr, nullptr), ERR_INVALID_DATE_INTEGER) << n;
    }
    EXPECT_EQ(utCheckDays(1), 0);
    EXPECT_EQ(utCheckDays(3652061), 0);
}

TEST(UtTime, ChecksAndConversions) {
    struct Case { int h, m, s, rc; };
    // 24:00:00 is accepted as the end of the day, but nothing later is, so minutes and seconds
    // must be zero with hour 24.
    const Case hms[] = {
        {0, 0, 0, 0},  {23, 59, 59, 0}, {24, 0, 0, 0}, {24, 0, 1, ERR_INVALID_TIME}, {24, 1, 0, ERR_INVALID_TIME},
        {25, 0, 0, ERR_INVALID_TIME}, {-1, 0, 0, ERR_INVALID_TIME}, {0, 60, 0, ERR_INVALID_TIME},
        {0, 0, 60, ERR_INVALID_TIME}, {0, -1, 0, ERR_INVALID_TIME},
    };
    for (const Case& c : hms) EXPECT_EQ(utCheckHms(c.h, c.m, c.s), c.rc) << c.h << ":" << c.m << ":" << c.s;
    EXPECT_EQ(utCheckTime(-1), ERR_INVALID_TIME_INTEGER);
    EXPECT_EQ(utCheckTime(0), 0);
    // 86400 seconds of 10000 units each make 864000000, the one value that stands for 24:00:00.
    EXPECT_EQ(utCheckTime(864000000), 0);
    EXPECT_EQ(utCheckTime(864000001), ERR_INVALID_TIME_INTEGER);

    std::int32_t t = -5;
    EXPECT_EQ(utHmsToTime(10, 20, 30, 123456789, &t), 0);
    // 10:20:30 is 37230 seconds, or 372300000 units. The 123456789 nanoseconds add 1234 units of
    // 100000 each, and what is left over is cut off, not rounded.
    EXPECT_EQ(t, 372301234);
    int h, m, s;
    std::int32_t rest;
    EXPECT_EQ(utTimeToHms(t, &h, &m, &s, &rest), 0);
    EXPECT_EQ(h * 10000 + m * 100 + s, 102030);
    EXPECT_EQ(rest, 1234);
    EXPECT_EQ(utHmsToTime(24, 0, 0, 0, &t), 0);
    EXPECT_EQ(t, UT_MAX_TIME);
    // No fraction past the end of the day, and no nanoseconds beyond a second.
    t = -5;
    // 100000 nanoseconds is the smallest fraction that counts as a unit, so this is exactly one
    // unit past the largest time.
    EXPECT_EQ(utHmsToTime(24, 0, 0, 100000, &t), ERR_INVALID_TIME);
    EXPECT_EQ(utHmsToTime(1, 0, 0, 1000000000, &t), ERR_INVALID_TIME);
    EXPECT_EQ(utHmsToTime(1, 0, 0, -1, &t), ERR_INVALID_TIME);
    EXPECT_EQ(t, -5);
    EXPECT_EQ(utTimeToHms(864000001, &h, &m, &s, &rest), ERR_INVALID_TIME_INTEGER);
    EXPECT_EQ(utTimeToHms(UT_MAX_TIME, &h, &m, &s, &rest), 0);
    EXPECT_EQ(h, 24);
}

TEST(UtTimeVal, StoredFormAndSecondsPast2038) {
    TimeVal tv{0, 0};
    // 2147483648 is one more than a signed 32-bit integer can hold, so reading the seconds back
    // has to treat the stored field as unsigned.
    EXPECT_EQ(utTimeValSetSeconds(&tv, 2147483648LL), 0);  // 2038-01-19 03:14:08
    EXPECT_EQ(utTimeValSeconds(tv), 2147483648LL);
    tv.usec = 250000;
    unsigned char b[8];
    utTimeValEncode(tv, b);
    // Both fields are stored with their low byte first: 2147483648 is hex 80000000, and 250000 is
    // hex 3D090, which gives 90 D0 03 00.
    const unsigned char want[8] = {0x00, 0x00, 0x00, 0x80, 0x90, 0xD0, 0x03, 0x00};
    EXPECT_EQ(std::memcmp(b, want, 8), 0);
    TimeVal back = utTimeValDecode(b);
    EXPECT_EQ(back.sec, tv.sec);
    EXPECT_EQ(back.usec, 250000);

    EXPECT_EQ(utTimeValSetSeconds(&tv, UT_TIMEVAL_MAX_SECONDS), 0);
    EXPECT_EQ(utTimeValSeconds(tv), UT_TIMEVAL_MAX_SECONDS);
    // -1 is accepted as the mark of an invalid time and reads back as UT_TIMEVAL_INVALID, not as a
    // large unsigned number. Other negative values are refused.
    EXPECT_EQ(utTimeValSetSeconds(&tv, -1), 0);
    EXPECT_EQ(utTimeValSeconds(tv), UT_TIMEVAL_INVALID);
    EXPECT_EQ(utTimeValSetSeconds(&tv, UT_TIMEVAL_MAX_SECONDS + 1), ERR_INVALID_TIMESTAMP);
    EXPECT_EQ(tv.sec, -1);
    EXPECT_EQ(utTimeValSetSeconds(&tv, -2), ERR_INVALID_TIMESTAMP);

    // Starting from 1 in both fields shows that utGetTime sets the microseconds to zero as well as
    // filling in the seconds.
    TimeVal now{1, 1};
    ASSERT_EQ(utGetTime(&now), 0);
    EXPECT_EQ(now.usec, 0);
    // The bound lies in November 2023, so the test needs a machine whose clock is set later than
    // that.
    EXPECT_GT(utTimeValSeconds(now), 1700000000LL);
    std::int32_t today = 0;
    ASSERT_EQ(utTodayDays(&today), 0);
    EXPECT_EQ(utCheckDays(today), 0);
}

TEST(UtPattern, OptionalDigitsAndMonthNames) {
    std::int32_t n = 0;
    int count = 0;
    // Month and day may drop their leading zero, and the count gives the six characters really
    // read, not the width of the format.
    EXPECT_EQ(utStrToDate(0, "1/5/96", &n, &count), 0);
    EXPECT_EQ(n, dayOf(1996, 1, 5));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(utStrToDate(8, "05/jan/1996", &n, nullptr), 0);
    EXPECT_EQ(n, dayOf(1996, 1, 5));
    EXPECT_EQ(utStrToDate(2, "5/Dec/99", &n, nullptr), 0);
    EXPECT_EQ(n, dayOf(1999, 12, 5));
    // Three letters that name no month have the right form but a wrong value, so the code differs
    // from that of a digit inside the name or a name cut short, which are format errors.
    EXPECT_EQ(utStrToDate(2, "05/XYZ/99", &n, nullptr), ERR_INVALID_DATE);   // no such month
    EXPECT_EQ(utStrToDate(2, "05/J1N/99", &n, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utStrToDate(2, "05/JA", &n, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utStrToDate(6, "1996/2/3", &n, nullptr), 0);
    EXPECT_EQ(n, dayOf(1996, 2, 3));
    EXPECT_EQ(utStrToDate(6, "996/02/03", &n, nullptr), ERR_INVALID_DATE_FORMAT);  // "y" needs its digit
    EXPECT_EQ(utStrToDate(0, "02/30/96", &n, nullptr), ERR_INVALID_DATE);
    // The text fits the format, but the day falls in the gap of September 1752, so the calendar
    // check refuses it after parsing.
    EXPECT_EQ(utStrToDate(7, "1752-09-10", &n, nullptr), ERR_INVALID_DATE);
    // Two-digit years are years of the 1900s.
    EXPECT_EQ(utStrToDate(1, "01-05-01", &n, nullptr), 0);
    EXPECT_EQ(n, dayOf(1901, 1, 5));
}

TEST(UtPattern, TwelveHourClock) {
    struct Case { const char* text; int rc; int h, m, s; };
    // A pm marker adds 12 to the hour and am adds nothing. So 12:30 am stays 12:30, 00:30 pm
    // becomes 12:30, and 12:00:00 pm becomes 24:00:00, the end of the day. 12:30 pm and 13:00 pm
    // would pass 24:00:00 and are refused as times, while a marker that is misspelt or cut short
    // is a format error.
    const Case cases[] = {
        {"12:30:00 am", 0, 12, 30, 0}, {"12:00:00 am", 0, 12, 0, 0},  {"12:00:00 pm", 0, 24, 0, 0},
        {"12:30:00 PM", ERR_INVALID_TIME, 0, 0, 0}, {"00:30:00 pm", 0, 12, 30, 0}, {"00:30:00 am", 0, 0, 30, 0},
        {"01:05:00 pm", 0, 13, 5, 0},  {"11:59:59 Pm", 0, 23, 59, 59}, {"11:59:59 aM", 0, 11, 59, 59},
        {"13:00:00 am", 0, 13, 0, 0},  {"13:00:00 pm", ERR_INVALID_TIME, 0, 0, 0},
        {"12:00:00 xm", ERR_INVALID_TIME_FORMAT, 0, 0, 0}, {"12:00:00 a", ERR_INVALID_TIME_FORMAT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::int32_t t = -1;
        ASSERT_EQ(utStrToTime(5, c.text, &t, nullptr), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(t, (c.h * 3600 + c.m * 60 + c.s) * 10000) << c.text;
        }
    }
    std::int32_t t = 0;
    // Here the marker comes before the time, so it must be remembered until the hour is read: 1 pm
    // is hour 13, and .4 of a second is 4000 units.
    EXPECT_EQ(utStrToTime(8, "PM 01:02:03.4", &t, nullptr), 0);
    EXPECT_EQ(t, (13 * 3600 + 2 * 60 + 3) * 10000 + 4000);
}

TEST(UtPattern, FractionAndErrors) {
    std::int32_t t = 0;
    int count = 0;
    // Three fraction digits are kept; the rest are dropped with a warning.
    EXPECT_EQ(utStrToTime(0, "10:20:30.12345", &t, &count), ERR_DATA_CVT_TRUNCATED);
    EXPECT_EQ(t, 372301230);
    // The count includes the two dropped digits, since they were read and only their value was
    // lost.
    EXPECT_EQ(count, 14);
    EXPECT_EQ(utStrToTime(0, "10:20:30.5", &t, nullptr), 0);
    // A single fraction digit means tenths, so .5 becomes 5000 units and not 5.
    EXPECT_EQ(t % 10000, 5000);
    EXPECT_EQ(utStrToTime(0, "10:20:30.", &t, nullptr), ERR_INVALID_TIME_FORMAT);
    EXPECT_EQ(utStrToTime(1, "24:00:00", &t, nullptr), 0);
    EXPECT_EQ(t, UT_MAX_TIME);
    EXPECT_EQ(utStrToTime(1, "24:00:01", &t, nullptr), ERR_INVALID_TIME);
    // The fraction counts as well: a millisecond after 24:00:00 is already outside the day.
    EXPECT_EQ(utStrToTime(0, "24:00:00.001", &t, nullptr), ERR_INVALID_TIME);
    // A text that ends before its pattern and one that runs on after it both return the date
    // format code, even from the time reader; an empty text returns the time format code.
    EXPECT_EQ(utStrToTime(1, "10:20", &t, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utStrToTime(1, "10:20:30x", &t, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utStrToTime(1, "", &t, nullptr), ERR_INVALID_TIME_FORMAT);
    // A format number outside the table is the caller's mistake and not the text's, so it has a
    // code of its own.
    EXPECT_EQ(utStrToTime(13, "10", &t, nullptr), ERR_SQL_INTERNAL);
    EXPECT_EQ(utStrToTime(-1, "10", &t, nullptr), ERR_SQL_INTERNAL);

    std::int32_t n = 0;
    EXPECT_EQ(utStrToDate(0, "", &n, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utStrToDate(12, "1/5/96", &n, nullptr), ERR_SQL_INTERNAL);
    EXPECT_EQ(utStrToDate(-1, "1/5/96", &n, nullptr), ERR_SQL_INTERNAL);
    // The readers add to the count rather than set it, so it has to be cleared before a call whose
    // own length is wanted.
    count = 0;
    EXPECT_EQ(utStrToDate(0, "01-05-96", &n, &count), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(count, 2);  // stopped at the "-"

    int y = 0;
    EXPECT_EQ(utParsePattern("yyyy", "19a6", &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_INVALID_DATE_FORMAT);
    // Text and pattern are equal here, yet the parse fails, so an unknown pattern letter is not
    // taken as a literal to be matched.
    EXPECT_EQ(utParsePattern("q", "q", &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utParsePattern("z", "z", &y, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERR_INVALID_DATE_FORMAT);
    // Forty digits in one field would overflow an int, so so long a run must be refused before its
    // value is used.
    EXPECT_EQ(utParsePattern(std::string(40, 'd'), std::string(40, '9'), nullptr, nullptr, &y, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              ERR_INVALID_DATE_FORMAT);
}

TEST(UtPattern, AnyFormatTriesEachInTurn) {
    struct Case { const char* text; int y, m, d; };
    // With / and - the two-digit number in front is the month, but with dots it is the day, so
    // 05.01.1996 is 5 January.
    const Case dates[] = {
        {"01/05/96", 1996, 1, 5}, {"01-05-96", 1996, 1, 5}, {"05/JAN/96", 1996, 1, 5},
        {"05-jan-96", 1996, 1, 5}, {"01/05/1996", 1996, 1, 5}, {"1996/01/05", 1996, 1, 5},
        {"1996-01-05", 1996, 1, 5}, {"05/JAN/1996", 1996, 1, 5}, {"05-JAN-1996", 1996, 1, 5},
        {"05.01.1996", 1996, 1, 5},
    };
    for (const Case& c : dates) {
        std::int32_t n = 0;
        int count = 0;
        EXPECT_EQ(utStrToDate(UT_DATE_FORMAT_ANY, c.text, &n, &count), 0) << c.text;
        EXPECT_EQ(n, dayOf(c.y, c.m, c.d)) << c.text;
        // Formats that were tried and failed must leave nothing in the count; only the length read
        // by the matching one may show.
        EXPECT_EQ(count, static_cast<int>(std::strlen(c.text))) << c.text;
    }
    std::int32_t n = 0;
    EXPECT_EQ(utStrToDate(UT_DATE_FORMAT_ANY, "hello", &n, nullptr), ERR_INVALID_DATE_FORMAT);

    struct TCase { const char* text; std::int32_t t; };
    // Ten-thousandths of a second: 10:20:30.400 is 37230 * 10000 + 4000, or 372304000, and pm adds
    // twelve hours, 432000000, to give 804304000.
    const TCase times[] = {
        {"10:20:30.400", 372304000}, {"10:20:30", 372300000}, {"10:20", 372000000}, {"10", 360000000},
        {"10:20:30.400 pm", 804304000}, {"10:20:30 PM", 804300000}, {"10:20 am", 372000000},
        {"10 pm", 792000000}, {"PM 10:20:30.400", 804304000}, {"AM 10:20:30", 372300000},
        {"pm 10:20", 804000000}, {"am 10", 360000000},
    };
    for (const TCase& c : times) {
        std::int32_t t = -1;
        EXPECT_EQ(utStrToTime(UT_TIME_FORMAT_ANY, c.text, &t, nullptr), 0) << c.text;
        EXPECT_EQ(t, c.t) << c.text;
    }
}

TEST(UtTimestamp, MakeAndSplit) {
    PackedDecimal ts{};
    // 43200 seconds are half a day, so day 1 becomes 1.5.
    ASSERT_EQ(utMakeTs(1, 43200, 0, &ts), 0);
    EXPECT_EQ(ts.precision, 17);
    EXPECT_EQ(ts.scale, 10);
    EXPECT_EQ(decText(ts), "1.5000000000");
    // The first half-byte is the sign and 17 digits follow, seven before the point. The 1 is
    // therefore the low half of the fourth byte and the 5 the high half of the fifth.
    const std::uint8_t want[9] = {0x00, 0x00, 0x00, 0x01, 0x50, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(ts.digits, want, 9), 0);

    ASSERT_EQ(utMakeTs(UT_MAX_DAYS, 86399, 999000000, &ts), 0);
    // 86399.999 seconds is 9999999884.26 units of 8640 nanoseconds, stored as 9999999884. Reading
    // it back gives 86399998.998 milliseconds, and rounding restores the exact 999.
    EXPECT_EQ(decText(ts), "3652061.9999999884");
    std::int32_t d, s, ns;
    ASSERT_EQ(utSplitTs(&ts, &d, &s, &ns), 0);
    EXPECT_EQ(d, UT_MAX_DAYS);
    EXPECT_EQ(s, 86399);
    EXPECT_EQ(ns, 999000000);

    // Rounding to whole milliseconds carries into the seconds and the next day.
    PackedDecimal late = tsOf(5, 9999999999LL);
    ASSERT_EQ(utSplitTs(&late, &d, &s, &ns), 0);
    EXPECT_EQ(d, 6);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ns, 0);
    PackedDecimal half = tsOf(5, 57870370);  // 0.0057870370 day = 499.99999... s
    ASSERT_EQ(utSplitTs(&half, &d, &s, &ns), 0);
    EXPECT_EQ(s, 500);
    EXPECT_EQ(ns, 0);

    EXPECT_EQ(utMakeTs(0, 0, 0, &ts), ERR_INVALID_DATE_INTEGER);
    EXPECT_EQ(utMakeTs(1, 86401, 0, &ts), ERR_INVALID_TIMESTAMP);
    EXPECT_EQ(utMakeTs(1, 86400, 1, &ts), ERR_INVALID_TIMESTAMP);
    EXPECT_EQ(utMakeTs(1, -1, 0, &ts), ERR_INVALID_TIMESTAMP);
    // 86400 seconds means the start of the next day. The last day has none, while the day before
    // it can still carry over, as the case with UT_MAX_DAYS - 1 shows.
    EXPECT_EQ(utMakeTs(UT_MAX_DAYS, 86400, 0, &ts), ERR_INVALID_TIMESTAMP);
    EXPECT_EQ(utMakeTs(UT_MAX_DAYS, 86399, 999999999, &ts), ERR_INVALID_TIMESTAMP);  // rounds to the next day
    EXPECT_EQ(utMakeTs(UT_MAX_DAYS - 1, 86400, 0, &ts), 0);
    EXPECT_EQ(decText(ts), "3652061.0000000000");
    EXPECT_EQ(utMakeTs(1, 0, 1000000000, &ts), ERR_INVALID_TIMESTAMP);

    PackedDecimal zero = tsOf(0, 5000000000LL);
    EXPECT_EQ(utSplitTs(&zero, &d, &s, &ns), ERR_INVALID_DATE_INTEGER);
    PackedDecimal neg = tsOf(3, 0);
    utDecNeg(&neg, &neg);
    EXPECT_EQ(utSplitTs(&neg, &d, &s, &ns), ERR_INVALID_TIMESTAMP);
    PackedDecimal bad = tsOf(3, 0);
    // A and B are not decimal digits, so the value is refused before its digits are used. The next
    // case has a scale greater than its precision, which would leave fewer than no digits before
    // the point.
    bad.digits[4] = 0xAB;
    EXPECT_EQ(utSplitTs(&bad, &d, &s, &ns), ERR_INVALID_TIMESTAMP);
    bad = tsOf(3, 0);
    bad.scale = 18;
    EXPECT_EQ(utSplitTs(&bad, &d, &s, &ns), ERR_INVALID_TIMESTAMP);
    EXPECT_EQ(utSplitTs(nullptr, &d, &s, &ns), ERR_INVALID_TIMESTAMP);

    // Other precisions and scales, as arithmetic may leave them: 12.25 (DEC(4,2)).
    PackedDecimal small{};
    // Precision 4 takes three bytes, and the first two half-bytes hold no digit of the value. The
    // digits 12.25 mean day 12 and a quarter of a day, 21600 seconds.
    small.precision = 4;
    small.scale = 2;
    small.digits[0] = 0x00;
    small.digits[1] = 0x12;
    small.digits[2] = 0x25;
    ASSERT_EQ(utSplitTs(&small, &d, &s, &ns), 0);
    EXPECT_EQ(d, 12);
    EXPECT_EQ(s, 21600);
}

TEST(UtTimestamp, PartsRoundTrip) {
    struct Case { int y, mo, d, h, mi, s, ms; };
    // The rows take in the first and last moments of the range, both sides of the 1752 switch, a
    // single millisecond, a leap day and a time past the signed 32-bit second count.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0, 0},        {1752, 9, 2, 23, 59, 59, 999}, {1752, 9, 14, 0, 0, 0, 1},
        {1996, 1, 5, 10, 20, 30, 123}, {2000, 2, 29, 12, 0, 0, 500}, {9999, 12, 31, 23, 59, 59, 999},
        {2038, 1, 19, 3, 14, 8, 0},
    };
    for (const Case& c : cases) {
        PackedDecimal ts{};
        ASSERT_EQ(utPartsToTs(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms * 1000000, &ts), 0) << c.y;
        int y, mo, d, h, mi, s;
        std::int32_t ns;
        ASSERT_EQ(utTsToParts(&ts, &y, &mo, &d, &h, &mi, &s, &ns), 0) << c.y;
        EXPECT_EQ(y * 10000 + mo * 100 + d, c.y * 10000 + c.mo * 100 + c.d);
        EXPECT_EQ(h * 10000 + mi * 100 + s, c.h * 10000 + c.mi * 100 + c.s) << c.y;
        EXPECT_EQ(ns, c.ms * 1000000) << c.y;
    }
    PackedDecimal ts{};
    EXPECT_EQ(utPartsToTs(2001, 2, 29, 0, 0, 0, 0, &ts), ERR_INVALID_DATE);
    EXPECT_EQ(utPartsToTs(2001, 2, 28, 24, 0, 1, 0, &ts), ERR_INVALID_TIME);
    // 24:00:00 is the start of the next day.
    ASSERT_EQ(utPartsToTs(2001, 2, 28, 24, 0, 0, 0, &ts), 0);
    int y, mo, d, h;
    // Parts that are not wanted may be passed as null.
    ASSERT_EQ(utTsToParts(&ts, &y, &mo, &d, &h, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mo * 100 + d, 301);
    EXPECT_EQ(h, 0);
}

TEST(UtTimestamp, Text) {
    PackedDecimal ts{};
    int count = 0;
    EXPECT_EQ(utStrToTs(7, 0, "  1996-01-05 10:20:30.123", &ts, &count), 0);
    // Two leading blanks, ten characters of date, the blank between and twelve of time make 25.
    EXPECT_EQ(count, 25);
    int y, mo, d, h, mi, s;
    std::int32_t ns;
    ASSERT_EQ(utTsToParts(&ts, &y, &mo, &d, &h, &mi, &s, &ns), 0);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 19960105);
    EXPECT_EQ(h * 10000 + mi * 100 + s, 102030);
    EXPECT_EQ(ns, 123000000);

    // A text without a time part means midnight, so the fraction is zero.
    EXPECT_EQ(utStrToTs(0, 12, "01/05/96", &ts, nullptr), 0);
    EXPECT_EQ(decText(ts), std::to_string(dayOf(1996, 1, 5)) + ".0000000000");
    // The second blank belongs to the time part; only the first one after the date divides the
    // text. Hour 0 with pm is noon, half a day.
    EXPECT_EQ(utStrToTs(0, 12, "01/05/96 00:00:00 pm", &ts, nullptr), 0);
    EXPECT_EQ(decText(ts), std::to_string(dayOf(1996, 1, 5)) + ".5000000000");
    EXPECT_EQ(utStrToTs(0, 0, "01/05/96 10:20:30.12345", &ts, nullptr), ERR_DATA_CVT_TRUNCATED);

    // Each refused text below must leave the last accepted value as it was, byte for byte, which
    // the comparison at the end checks.
    PackedDecimal keep = ts;
    EXPECT_EQ(utStrToTs(0, 0, "", &ts, nullptr), ERR_INVALID_TIMESTAMP_FORMAT);
    EXPECT_EQ(utStrToTs(0, 0, "   ", &ts, nullptr), ERR_INVALID_TIMESTAMP_FORMAT);
    // The blank after the date announces a time, so an empty time part is an error, while a date
    // with no blank after it is complete.
    EXPECT_EQ(utStrToTs(0, 0, "01/05/96 ", &ts, nullptr), ERR_INVALID_TIME_FORMAT);
    EXPECT_EQ(utStrToTs(0, 1, "01/05/96 25:00:00", &ts, nullptr), ERR_INVALID_TIME);
    EXPECT_EQ(utStrToTs(0, 1, "02/30/96 10:00:00", &ts, nullptr), ERR_INVALID_DATE);
    EXPECT_EQ(utStrToTs(0, 1, "01-05-96 10:00:00", &ts, nullptr), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(std::memcmp(&keep, &ts, sizeof ts), 0);
}
