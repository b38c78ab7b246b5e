/*
 * Checks the text forms of dates, times, timestamps, intervals and time values in both directions:
 * what a value prints as and what a text reads back to. dateText and timeText print into a buffer
 * filled with '#', because those fields carry no terminator and their length has to come from the
 * format tables. Most tests run a table of cases through one loop, and several result variables
 * start at a value that no row expects, so that a call which writes nothing is noticed. UtcScope
 * pins the time zone while time values make their round trip.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ut/src/utdtfmt.h"

namespace {

// Gives an empty string when the call fails, so a match with a mask also proves that rc was 0.
std::string dateText(int format, int y, int m, int d, std::size_t size, int* rc) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    *rc = utDateToStr(format, y, m, d, buf, size);
    // A format outside 0 to 10 borrows row 0, as this lookup runs before rc is looked at.
    std::size_t w = static_cast<std::size_t>(DateFormatTable[format < 0 || format > 10 ? 0 : format].width);
    return *rc ? std::string() : std::string(buf, w);
}

std::string timeText(int format, int h, int m, int s, std::int32_t rest, std::size_t size, int* rc) {
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    *rc = utTimeToStr(format, h, m, s, rest, buf, size);
    // ERR_EXCEED_BUF still leaves a usable, shortened text, so it is compared like a success.
    if (*rc != 0 && *rc != ERR_EXCEED_BUF) return std::string();
    std::size_t w = static_cast<std::size_t>(TimeFormatTable[format].width);
    // Format 4 is 15 wide: with size 14 the byte checked is buf[14], with size 32 it is buf[15].
    EXPECT_EQ(buf[w < size ? w : size], '#') << "wrote past the field";
    return std::string(buf, w < size ? w : size);
}

// Local time is universal time for the life of the object.
class UtcScope {
public:
    UtcScope() {
        const char* tz = std::getenv("TZ");
        had_ = tz != nullptr;
        // Copied, because the setenv below may invalidate the pointer from getenv.
        if (had_) old_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcScope() {
        // A TZ that was not set must become unset again, which is not the same as empty.
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

}  // namespace

TEST(UtDateText, EveryFormatPrintsAndParses) {
    struct Case { int format; const char* text; };
    const Case cases[] = {
        {0, "01/05/96"},    {1, "01-05-96"},    {2, "05/JAN/96"},   {3, "05-JAN-96"},
        {4, "01/05/1996"},  {5, "01-05-1996"},  {6, "1996/01/05"},  {7, "1996-01-05"},
        {8, "05/JAN/1996"}, {9, "05-JAN-1996"}, {10, "05.01.1996"},
    };
    std::int32_t want = 0;
    // The day number is made without any text, which gives the parser an independent value to
    // meet.
    ASSERT_EQ(utDateToDays(1996, 1, 5, &want), 0);
    for (const Case& c : cases) {
        int rc;
        EXPECT_EQ(dateText(c.format, 1996, 1, 5, 32, &rc), c.text) << c.format;
        EXPECT_EQ(rc, 0);
        std::int32_t n = 0;
        EXPECT_EQ(utStrToDate(c.format, c.text, &n, nullptr), 0) << c.format;
        EXPECT_EQ(n, want) << c.format;
        // -2 is neither a format code nor the -1 reported for an unknown name.
        std::int32_t code = -2;
        EXPECT_EQ(utFindFormat(DateFormatTable, utDateFormatName(c.format), &code), 0);
        EXPECT_EQ(code, c.format);
    }
}

TEST(UtDateText, MasksAndErrors) {
    int rc;
    // Formats 0 to 3 print the year less 1900 in two digits. 2001 would need 101, so the field is
    // masked, yet the call returns 0.
    EXPECT_EQ(dateText(0, 2001, 1, 5, 8, &rc), "**/**/**");
    EXPECT_EQ(dateText(3, 1899, 12, 31, 9, &rc), "**-***-**");  // year - 1900 would be negative
    EXPECT_EQ(dateText(2, 1900, 1, 1, 9, &rc), "01/JAN/00");
    EXPECT_EQ(dateText(7, 2001, 2, 29, 10, &rc), "****-**-**");
    // 10 September 1752 is among the days skipped when Britain adopted the Gregorian calendar.
    EXPECT_EQ(dateText(9, 1752, 9, 10, 11, &rc), "**-***-****");
    EXPECT_EQ(dateText(8, 9999, 12, 31, 11, &rc), "31/DEC/9999");
    EXPECT_EQ(dateText(10, 1, 1, 1, 10, &rc), "01.01.0001");
    char buf[16];
    // A date that does not fit is an error, not a shortened text: format 7 needs 10 characters and
    // gets 9.
    EXPECT_EQ(utDateToStr(7, 1996, 1, 5, buf, 9), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(utDateToStr(11, 1996, 1, 5, buf, 16), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utDateToStr(-1, 1996, 1, 5, buf, 16), ERR_INVALID_DATE_FORMAT);
}

TEST(UtTimeText, EveryFormatPrintsAndParses) {
    struct Case { int format; const char* text; };
    const Case cases[] = {
        {0, "13:05:09.120"},    {1, "13:05:09"},    {2, "13:05"},       {3, "13"},
        {4, "01:05:09.120 PM"}, {5, "01:05:09 PM"}, {6, "01:05 PM"},    {7, "01 PM"},
        {8, "PM 01:05:09.120"}, {9, "PM 01:05:09"}, {10, "PM 01:05"},   {11, "PM 01"},
    };
    for (const Case& c : cases) {
        int rc;
        // The rest counts 1/10000 seconds, so 1200 prints as .120; utHmsToTime takes the same
        // fraction as 120000000 nanoseconds.
        EXPECT_EQ(timeText(c.format, 13, 5, 9, 1200, 32, &rc), c.text) << c.format;
        EXPECT_EQ(rc, 0);
        std::int32_t t = -1, want = 0;
        EXPECT_EQ(utStrToTime(c.format, c.text, &t, nullptr), 0) << c.format;
        bool frac = c.format == 0 || c.format == 4 || c.format == 8;
        // The precision repeats every four formats, and reading returns only what was printed:
        // format 6 shows 01:05 PM, so 13:05:00 is expected without the 9 seconds.
        int parts = c.format % 4;  // 0, 1: h:m:s; 2: h:m; 3: h
        ASSERT_EQ(utHmsToTime(13, parts == 3 ? 0 : 5, parts >= 2 ? 0 : 9, frac ? 120000000 : 0, &want), 0);
        EXPECT_EQ(t, want) << c.format;
        std::int32_t code = -2;
        EXPECT_EQ(utFindFormat(TimeFormatTable, utTimeFormatName(c.format), &code), 0);
        EXPECT_EQ(code, c.format);
    }
}

// PM starts only after 12:00:00, and the hour is then printed less 12: noon is 12:00 AM, 12:30 is
// 00:30 PM and 24:00 is 12:00 PM. Reading adds 12 for PM, which brings each row back to its own
// hour.
TEST(UtTimeText, TwelveHourFormsReadAsTheyPrint) {
    struct Case { int h, m; const char* text; int backH; };
    const Case cases[] = {
        {0, 0, "00:00:00 AM", 0},   {0, 30, "00:30:00 AM", 0}, {11, 59, "11:59:00 AM", 11},
        {12, 0, "12:00:00 AM", 12}, {12, 30, "00:30:00 PM", 12}, {23, 0, "11:00:00 PM", 23},
        {24, 0, "12:00:00 PM", 24},
    };
    for (const Case& c : cases) {
        int rc;
        EXPECT_EQ(timeText(5, c.h, c.m, 0, 0, 11, &rc), c.text) << c.h;
        std::int32_t t = -1;
        ASSERT_EQ(utStrToTime(5, c.text, &t, nullptr), 0) << c.text;
        // 12:30 is 45000 seconds, hence 450000000; 24:00 gives 864000000 and still fits 32 bits.
        EXPECT_EQ(t, (c.backH * 3600 + c.m * 60) * 10000) << c.text;
    }
}

// Only the fraction can be shortened, and the marker stays: format 4 loses digits at sizes 14, 13
// and 12 and the point at 11. At 10 the seconds no longer fit, which is ERR_DATA_CVT_OVERFLOW.
// Format 1 has no fraction to give up and fails at 7.
TEST(UtTimeText, ShortFields) {
    struct Case { int format; std::size_t size; int rc; const char* text; };
    const Case cases[] = {
        {4, 15, 0, "01:05:00.000 PM"}, {4, 14, ERR_EXCEED_BUF, "01:05:00.00 PM"},
        {4, 13, ERR_EXCEED_BUF, "01:05:00.0 PM"}, {4, 12, ERR_EXCEED_BUF, "01:05:00. PM"},
        {4, 11, ERR_EXCEED_BUF, "01:05:00 PM"}, {4, 10, ERR_DATA_CVT_OVERFLOW, ""},
        {0, 12, 0, "13:05:00.000"}, {0, 11, ERR_EXCEED_BUF, "13:05:00.00"}, {0, 8, ERR_EXCEED_BUF, "13:05:00"},
        {0, 7, ERR_DATA_CVT_OVERFLOW, ""}, {8, 11, ERR_EXCEED_BUF, "PM 01:05:00"},
        {8, 10, ERR_DATA_CVT_OVERFLOW, ""}, {1, 7, ERR_DATA_CVT_OVERFLOW, ""}, {5, 10, ERR_DATA_CVT_OVERFLOW, ""},
        {3, 1, ERR_DATA_CVT_OVERFLOW, ""}, {11, 5, 0, "PM 01"}, {2, 40, 0, "13:05"},
    };
    for (const Case& c : cases) {
        int rc;
        EXPECT_EQ(timeText(c.format, 13, 5, 0, 0, c.size, &rc), c.text) << c.format << "/" << c.size;
        EXPECT_EQ(rc, c.rc) << c.format << "/" << c.size;
    }
    int rc;
    // A mask is shortened by the same rule as a real time.
    EXPECT_EQ(timeText(4, 25, 0, 0, 0, 13, &rc), "**:**:**.* **");
    EXPECT_EQ(timeText(4, 25, 0, 0, 0, 11, &rc), "**:**:** **");
    EXPECT_EQ(timeText(0, 10, 20, 30, 1234, 12, &rc), "10:20:30.123");
    // A rest of 10000 would be a whole second, so the time counts as invalid.
    EXPECT_EQ(timeText(0, 10, 20, 30, 10000, 12, &rc), "**:**:**.***");
    // Hour 24 is valid as 24:00:00 exactly; one second more masks the field.
    EXPECT_EQ(timeText(9, 24, 0, 1, 0, 11, &rc), "** **:**:**");
    EXPECT_EQ(timeText(1, 24, 0, 0, 0, 8, &rc), "24:00:00");
    char buf[16];
    EXPECT_EQ(utTimeToStr(12, 1, 0, 0, 0, buf, 16), ERR_INVALID_TIME_FORMAT);
    EXPECT_EQ(utTimeToStr(-1, 1, 0, 0, 0, buf, 16), ERR_INVALID_TIME_FORMAT);
}

TEST(UtTsText, DateBlankTime) {
    char buf[40];
    std::memset(buf, '#', sizeof buf);
    // Date 10, blank 1 and time 12 make 23 characters; the '#' after them shows that no terminator
    // is written.
    EXPECT_EQ(utTsToStr(7, 0, 1996, 1, 5, 10, 20, 30, 1230, buf, 23), 0);
    EXPECT_EQ(std::string(buf, 24), "1996-01-05 10:20:30.123#");
    // The time gets what date and blank leave: 19 - 11 = 8 characters, just enough for whole
    // seconds. Size 11 leaves it none, and 9 is too short even for the date.
    EXPECT_EQ(utTsToStr(7, 0, 1996, 1, 5, 10, 20, 30, 1230, buf, 19), ERR_EXCEED_BUF);
    EXPECT_EQ(std::string(buf, 19), "1996-01-05 10:20:30");
    EXPECT_EQ(utTsToStr(7, 0, 1996, 1, 5, 10, 20, 30, 0, buf, 11), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(utTsToStr(7, 0, 1996, 1, 5, 10, 20, 30, 0, buf, 9), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(utTsToStr(11, 0, 1996, 1, 5, 10, 20, 30, 0, buf, 40), ERR_INVALID_DATE_FORMAT);
    EXPECT_EQ(utTsToStr(7, 12, 1996, 1, 5, 10, 20, 30, 0, buf, 40), ERR_INVALID_TIME_FORMAT);
}

TEST(UtFormatNames, LookUp) {
    std::int32_t code = 0;
    EXPECT_EQ(utFindFormat(DateFormatTable, "'dd.mm.yyyy'", &code), 0);
    EXPECT_EQ(code, 10);
    EXPECT_EQ(utFindFormat(TimeFormatTable, "hh:mm tt", &code), 0);
    EXPECT_EQ(code, 6);
    // Names are matched by case, and an unknown one is reported as code -1 with result 0, not as
    // an error.
    EXPECT_EQ(utFindFormat(TimeFormatTable, "HH:MM", &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(utFindFormat(DateFormatTable, "UNKNOWN", &code), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(utFindFormat(DateFormatTable, "'", &code), 0);
    EXPECT_EQ(code, -1);
    // A code outside the table gets the name of format 0.
    EXPECT_STREQ(utDateFormatName(11), "mm/dd/yy");
    EXPECT_STREQ(utDateFormatName(-3), "mm/dd/yy");
    EXPECT_STREQ(utTimeFormatName(12), "hh:mm:ss.fff");
    EXPECT_STREQ(utTimeFormatName(11), "tt hh");
}

TEST(UtInterval, TextRoundTrips) {
    // INT_MIN is the hard value here, since its magnitude does not fit an int.
    const Interval values[] = {0, 1, 59, 60, 3599, 3600, 86399, 86400, 93784, INT_MAX, -1, -93784, INT_MIN};
    for (Interval v : values) {
        char text[UT_INTERVAL_TEXT_SIZE];
        ASSERT_EQ(proc_intervl_to_str(v, text), 0);
        Interval back = 7;
        ASSERT_EQ(proc_str_to_intervl(&back, text), 0) << text;
        EXPECT_EQ(back, v) << text;
    }
    char text[UT_INTERVAL_TEXT_SIZE];
    // 93784 is 86400 + 2 * 3600 + 3 * 60 + 4. A negative interval carries one sign in front for
    // the whole text.
    proc_intervl_to_str(93784, text);
    EXPECT_STREQ(text, "1-2:3:4");
    proc_intervl_to_str(-93784, text);
    EXPECT_STREQ(text, "-1-2:3:4");
    proc_intervl_to_str(INT_MIN, text);
    EXPECT_STREQ(text, "-24855-3:14:8");
    // Unlike the date and time fields, an interval needs room for its terminator: seven characters
    // take 8 bytes.
    EXPECT_EQ(utIntervalToStr(93784, text, 7), ERR_DATA_CVT_OVERFLOW);
    EXPECT_EQ(utIntervalToStr(93784, text, 8), 0);
}

TEST(UtInterval, Reading) {
    struct Case { const char* text; int rc; Interval v; };
    // Numbers count by position, not by separator: 1:30 is 1 day and 30 hours, 86400 + 108000 =
    // 194400, and a lone 7 is seven days. INT_MAX is 24855-3:14:7, so 8 seconds pass only with a
    // minus sign.
    const Case cases[] = {
        {"1:30", 0, 194400},        {"1-2:3:4", 0, 93784},   {"0-0:0:5", 0, 5},
        {"", 0, 0},                 {"  7 ", 0, 604800},     {"1 - 2 : 3 : 4", 0, 93784},
        {"24855-3:14:7", 0, INT_MAX}, {"24855-3:14:8", ERR_INVALID_DATETIME_INTERVAL, 0},
        {"-24855-3:14:8", 0, INT_MIN}, {"1-2:3:4:5", ERR_INVALID_DATETIME_INTERVAL, 0},
        {"abc", ERR_INVALID_DATETIME_INTERVAL, 0}, {"1x", ERR_INVALID_DATETIME_INTERVAL, 0},
        {"1 2", ERR_INVALID_DATETIME_INTERVAL, 0}, {"12345678901", ERR_INVALID_DATETIME_INTERVAL, 0},
        {"1-+2", ERR_INVALID_DATETIME_INTERVAL, 0}, {"1::30", 0, 194400},
    };
    for (const Case& c : cases) {
        Interval v = 9;
        EXPECT_EQ(proc_str_to_intervl(&v, c.text), c.rc) << c.text;
        // A refused text sets the interval to 0 instead of leaving the 9.
        EXPECT_EQ(v, c.v) << c.text;
    }
    Interval v = 9;
    EXPECT_EQ(proc_str_to_intervl(&v, nullptr), ERR_INVALID_DATETIME_INTERVAL);
}

TEST(UtTimeValText, RoundTripsInUniversalTime) {
    UtcScope utc;
    struct Case { std::int64_t secs; std::int32_t usec; const char* text; };
    // The year is printed less 1900 and may take three digits, so 2000 is 100. Microseconds follow
    // only when they are not 0, without leading zeros.
    const Case cases[] = {
        {0, 0, "70/01/01 00:00:00"},
        {820800000, 0, "96/01/05 00:00:00"},
        {820800000, 5, "96/01/05 00:00:00 5"},
        {946684799, 999999, "99/12/31 23:59:59 999999"},
        {946684800, 0, "100/01/01 00:00:00"},
        {2147483647, 0, "138/01/19 03:14:07"},
        {2147483648LL, 0, "138/01/19 03:14:08"},
        {UT_TIMEVAL_MAX_SECONDS, 0, "206/02/07 06:28:14"},
    };
    for (const Case& c : cases) {
        TimeVal tv{0, c.usec};
        ASSERT_EQ(utTimeValSetSeconds(&tv, c.secs), 0);
        char text[UT_TIMEVAL_TEXT_SIZE];
        ASSERT_EQ(proc_time_to_str(tv, text, 0), 0);
        EXPECT_STREQ(text, c.text);
        TimeVal back{1, 1};
        ASSERT_EQ(proc_str_to_time(&back, text, 0), 0) << text;
        EXPECT_EQ(utTimeValSeconds(back), c.secs) << text;
        EXPECT_EQ(back.usec, c.usec) << text;
    }
    // The mark of an unreadable time prints as the second before 1970.
    char text[UT_TIMEVAL_TEXT_SIZE];
    EXPECT_EQ(proc_time_to_str(TimeVal{-1, 0}, text, 0), 0);
    EXPECT_STREQ(text, "69/12/31 23:59:59");
    char small[8];
    EXPECT_EQ(utTimeValToStr(TimeVal{0, 0}, small, sizeof small), ERR_DATA_CVT_OVERFLOW);
    EXPECT_STREQ(small, "");
}

TEST(UtTimeValText, Reading) {
    struct Case { const char* text; int rc; std::int64_t secs; };
    // A text of the wrong shape returns an error, while a well-formed one that names no usable
    // time returns 0 with the seconds at -1. Year 96 is 1996, but 69 is 2069 and 105 is 2005.
    // 2106/02/07 06:28:15 is second 4294967295, whose 32 bits are those of -1, so it cannot be
    // told from the mark.
    const Case cases[] = {
        {"96/13/01", 0, -1},                  {"96/02/30", 0, -1},
        {"96/02/29 00:00:00", 0, 825552000},  {"05/06/15 12:00:00", 0, 1118836800},
        {"105/06/15 12:00:00", 0, 1118836800}, {"2005/06/15 12:00:00", 0, 1118836800},
        {"69/01/01", 0, 3124224000LL},        {"0/01/01", 0, 946684800},
        {"", 0, 0},                           {"96/00/00", 0, 820454400},
        {"-96/01/01", 0, 820454400},          {"96/01/05 25:00:00", 0, 820800000 + 90000},
        {"1960/01/01", 0, -1},                {"2106/02/07 06:28:15", 0, -1},
        {"96//01//05   00:00:00", 0, 820800000}, {"96/01/05 00:00:00 1000000", ERR_INVALID_TIMESTAMP_FORMAT, -1},
        {"96/01/05 x", ERR_INVALID_TIMESTAMP_FORMAT, -1}, {"96-01-05", ERR_INVALID_TIMESTAMP_FORMAT, -1},
        {"1/2/3 4:5:6 7 8", ERR_INVALID_TIMESTAMP_FORMAT, -1}, {"1234567890/1/1", ERR_INVALID_TIMESTAMP_FORMAT, -1},
        {"96/-1/05", 0, 820800000},           {"96/01/-5", 0, -1},
    };
    for (const Case& c : cases) {
        TimeVal tv{5, 5};
        EXPECT_EQ(proc_str_to_time(&tv, c.text, 0), c.rc) << c.text;
        EXPECT_EQ(utTimeValSeconds(tv), c.secs) << c.text;
        if (c.secs == -1) {
            EXPECT_EQ(tv.usec, 0) << c.text;
        }
    }
    TimeVal tv{5, 5};
    // Null is an error, whereas the empty string reads as second 0.
    EXPECT_EQ(proc_str_to_time(&tv, nullptr, 0), ERR_INVALID_TIMESTAMP_FORMAT);
    EXPECT_EQ(tv.sec, -1);
}
