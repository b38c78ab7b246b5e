// Dates, times and timestamps: the calendar (Julian up to 2 September 1752,
// Gregorian from 14 September 1752), TIME values in tenths of a millisecond,
// TIMESTAMP values as packed decimals, the TimeVal of configuration values,
// and the pattern parser that reads date, time and timestamp text.
//
// Value forms:
//   DATE       i32 day number, 1 = 1 January of year 1 ... 3652061 = 31 December 9999
//   TIME       i32 tenths of a millisecond since midnight, 0 ... 864000000 (24:00:00)
//   TIMESTAMP  packed decimal, precision 17, scale 10: day number + fraction of the day
//
// Every routine returns 0 or an error code from uterrno.h. Month lengths are
// worked out for the year at hand on every call: the module keeps no state,
// so any thread may convert dates at any time.
#pragma once
#include <cstdint>
#include <string_view>

#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

constexpr std::int32_t UT_MIN_DAYS = 1;
constexpr std::int32_t UT_MAX_DAYS = 3652061;
constexpr std::int32_t UT_LAST_JULIAN_DAY = 639798;    // 2 September 1752
constexpr std::int32_t UT_FIRST_GREGORIAN_DAY = 639799; // 14 September 1752
constexpr std::int32_t UT_MAX_TIME = 864000000;        // 24:00:00
constexpr int UT_TS_PRECISION = 17;
constexpr int UT_TS_SCALE = 10;

// Seconds since 1 January 1970 and microseconds, as stored in configuration
// values: 8 bytes, two little-endian i32 words. The seconds word is read as
// unsigned so that it reaches 7 February 2106; the all-ones word (-1) is the
// mark of an unreadable time and is never a moment of its own.
struct TimeVal {
    std::int32_t sec;
    std::int32_t usec;
};
static_assert(sizeof(TimeVal) == 8, "a TimeVal is 8 bytes");

constexpr std::int64_t UT_TIMEVAL_INVALID = -1;
constexpr std::int64_t UT_TIMEVAL_MAX_SECONDS = 4294967294LL; // 2106-02-07 06:28:14

// The stored 8 bytes of a TimeVal, and back.
void utTimeValEncode(const TimeVal& tv, unsigned char out[8]);
TimeVal utTimeValDecode(const unsigned char in[8]);

// The seconds of a TimeVal in 64 bits: -1 for the invalid mark, else the
// word read as unsigned (0 ... 4294967294).
std::int64_t utTimeValSeconds(const TimeVal& tv);

// Stores 64-bit seconds into tv (microseconds untouched). -1 and
// 0 ... UT_TIMEVAL_MAX_SECONDS fit; anything else stores -1 and returns
// 8059 (ERR_INVALID_TIMESTAMP).
int utTimeValSetSeconds(TimeVal* tv, std::int64_t seconds);

// One row of a format table; a table ends with the row {-1, "UNKNOWN", 0}.
struct DtFormatRow {
    std::int32_t code;
    const char* pattern;
    std::int32_t width;
};

constexpr int UT_DATE_FORMATS = 11;   // codes 0 ... 10
constexpr int UT_TIME_FORMATS = 12;   // codes 0 ... 11
constexpr int UT_DATE_FORMAT_ANY = 11; // the date parser tries 0 ... 10
constexpr int UT_TIME_FORMAT_ANY = 12; // the time parser tries 0 ... 11

extern const DtFormatRow DateFormatTable[UT_DATE_FORMATS + 1];
extern const DtFormatRow TimeFormatTable[UT_TIME_FORMATS + 1];

// "JAN" ... "DEC".
extern const char* const utMonthNames[12];

// 1 when February of the year has 29 days (every fourth year up to 1752,
// the Gregorian rule from 1753 on), else 0.
int utIsLeapYear(int year);

// 8052 (ERR_INVALID_DATE) unless the date exists: year 1-9999, month 1-12,
// day within the month, and not 3-13 September 1752.
int utCheckDate(int year, int month, int day);

// 8053 (ERR_INVALID_DATE_INTEGER) outside 1 ... 3652061.
int utCheckDays(std::int32_t days);

// A date to its day number.
int utDateToDays(int year, int month, int day, std::int32_t* out);

// A day number to its date; yday (1 ... 366) may be null.
int utDaysToDate(std::int32_t days, int* year, int* month, int* day, int* yday);

// 8056 (ERR_INVALID_TIME) unless 0-24 hours, 0-59 minutes, 0-59 seconds, and
// 24 only as 24:00:00.
int utCheckHms(int hour, int minute, int second);

// 8057 (ERR_INVALID_TIME_INTEGER) outside 0 ... 864000000.
int utCheckTime(std::int32_t time);

// Hours, minutes, seconds and nanoseconds (0 ... 999999999, cut to tenths of
// a millisecond) to a TIME; 8056 when the parts or the sum are no time.
int utHmsToTime(int hour, int minute, int second, std::int32_t nanoseconds, std::int32_t* out);

// A TIME to its parts; rest is the tenths of a millisecond (0 ... 9999).
int utTimeToHms(std::int32_t time, int* hour, int* minute, int* second, std::int32_t* rest);

// Today's local date, and as a day number.
int utToday(int* year, int* month, int* day);
int utTodayDays(std::int32_t* out);

// The current time with 0 microseconds; 9000 + errno when the clock fails.
int utGetTime(TimeVal* out);

// A TIMESTAMP from a day number, the seconds of the day (0 ... 86400) and
// nanoseconds (0 ... 999999999): day + (seconds + ns / 1e9) / 86400, the
// fraction rounded half up at the tenth decimal place. 8053 for a bad day
// number, 8059 (ERR_INVALID_TIMESTAMP) for bad seconds or nanoseconds.
int utMakeTs(std::int32_t days, std::int32_t seconds, std::int32_t nanoseconds, PackedDecimal* out);

// A TIMESTAMP to its day number, whole seconds and nanoseconds (whole
// milliseconds, rounded half up, carried into the seconds and the next day).
// Any precision and scale is accepted; 8059 for a negative or malformed
// value, 8053 when the day number is no date.
int utSplitTs(const PackedDecimal* ts, std::int32_t* days, std::int32_t* seconds,
              std::int32_t* nanoseconds);

// Date and time parts to a TIMESTAMP.
int utPartsToTs(int year, int month, int day, int hour, int minute, int second,
                std::int32_t nanoseconds, PackedDecimal* out);

// A TIMESTAMP to its date and time parts. Every output may be null.
int utTsToParts(const PackedDecimal* ts, int* year, int* month, int* day, int* hour, int* minute,
                int* second, std::int32_t* nanoseconds);

// Text to a DATE by a date format (0-10, or 11 to try them all).
// count, when not null, grows by the number of text characters read (on
// failure: the characters read before the fault). 0 or 63 on success.
int utStrToDate(int format, std::string_view text, std::int32_t* out, int* count);

// Text to a TIME by a time format (0-11, or 12 to try them all). 0 or 63
// (ERR_DATA_CVT_TRUNCATED: fraction digits beyond three dropped) on success.
int utStrToTime(int format, std::string_view text, std::int32_t* out, int* count);

// "date" or "date time" text to a TIMESTAMP (leading blanks skipped).
// 0 or 63 on success.
int utStrToTs(int dateFormat, int timeFormat, std::string_view text, PackedDecimal* out, int* count);

// The pattern parser behind the three above: walks pattern and text
// together ("yyyy", "mm", "dd", "mon", "hh", "mm" after "hh", "ss", "fff",
// "tt", and the separators blank - . / :). Outputs may be null; a field
// that the pattern does not hold is left 0. "tt" makes the hour a twelve-hour
// clock reading (12 am is midnight, 12 pm noon). 0, 63, 8050 or 8054.
int utParsePattern(std::string_view pattern, std::string_view text, int* year, int* month, int* day,
                   int* hour, int* minute, int* second, std::int32_t* nanoseconds, int* count);
