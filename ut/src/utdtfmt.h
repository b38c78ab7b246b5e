// Date and time text: DATE, TIME and TIMESTAMP values written by the codes of
// DateFormatTable and TimeFormatTable, format codes found by their pattern,
// and the text forms of the configuration file's TimeVal and Interval values.
//
// Formatted dates and times are fixed-width fields of exactly the format's
// width and are not NUL-terminated. Every routine returns 0 or an error code
// from uterrno.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ut/src/utdate.h"
#include "ut/src/utexport.h"

// A count of seconds; its text is "%d-%d:%d:%d" (days, hours, minutes,
// seconds), with a leading "-" for a negative interval.
using Interval = std::int32_t;

// Buffers for the text of a TimeVal and of an Interval, NUL included.
constexpr std::size_t UT_TIMEVAL_TEXT_SIZE = 32;
constexpr std::size_t UT_INTERVAL_TEXT_SIZE = 24;

// The pattern text of a format; codes outside the table give format 0's.
const char* utDateFormatName(int code);
const char* utTimeFormatName(int code);

// The code of the row of table (DateFormatTable or TimeFormatTable) whose
// pattern equals the text; one pair of enclosing single quotes is ignored,
// as configuration values may carry them. out is -1 when no row matches.
int utFindFormat(const DtFormatRow* table, std::string_view pattern, std::int32_t* out);

// A date as text into out[0 ... width-1]. 8050 for a bad format, 5002
// (ERR_DATA_CVT_OVERFLOW) when size is below the width. A date that does
// not exist, or that a two-digit-year format cannot show, is written as the
// format's mask of asterisks.
int utDateToStr(int format, int year, int month, int day, char* out, std::size_t size);

// A time as text; rest is in tenths of a millisecond (0 ... 9999). 8054 for a
// bad format. Formats 0, 4 and 8 accept a size short of the width by up to 4
// (the text is cut, or format 4 drops fraction digits first) with 5338
// (ERR_EXCEED_BUF); shorter, or any other format short of its width, 5002.
// Twelve-hour forms read 00:xx as 12:xx AM, 12:xx as 12:xx PM, and 24:00:00
// as 12:00:00 AM.
int utTimeToStr(int format, int hour, int minute, int second, std::int32_t rest, char* out,
                std::size_t size);

// The date text, one blank and the time text into out; 5002 when nothing of
// the time fits.
int utTsToStr(int dateFormat, int timeFormat, int year, int month, int day, int hour, int minute,
              int second, std::int32_t rest, char* out, std::size_t size);

// A TimeVal as local time: "yy/mm/dd hh:mm:ss" with yy the years since 1900
// (105 for 2005), then " usec" when the microseconds are not 0; NUL-ended.
// The text never exceeds UT_TIMEVAL_TEXT_SIZE bytes; flags is not used.
extern "C" UT_EXPORT int proc_time_to_str(TimeVal time, char* text, int flags);

// The same into a buffer of the given size; 5002 when it does not fit.
int utTimeValToStr(TimeVal time, char* text, std::size_t size);

// Text "year/month/day hour:minute:second [usec]" (fields split at "/", ":"
// and blanks; any may be missing) to a TimeVal, read as universal time.
// A negative year counts as positive; years 0-69 mean 2000-2069, 70-99
// 1970-1999, 100-999 the years since 1900 (as proc_time_to_str writes them),
// and no year at all 1970. A month below 1 is January and a day of 0 the
// first. A month above 12, a day beyond its month, or a moment outside
// 1970 ... 2106 gives seconds -1 with result 0; text that is not such
// numeric fields gives 8058 (ERR_INVALID_TIMESTAMP_FORMAT) and seconds -1.
// Hours, minutes and seconds are added as they stand. flags is not used.
extern "C" UT_EXPORT int proc_str_to_time(TimeVal* out, const char* text, int flags);

// An interval as "%d-%d:%d:%d" (NUL-ended, at most UT_INTERVAL_TEXT_SIZE
// bytes): 93784 is "1-2:3:4".
extern "C" UT_EXPORT int proc_intervl_to_str(Interval seconds, char* text);

// The same into a buffer of the given size; 5002 when it does not fit.
int utIntervalToStr(Interval seconds, char* text, std::size_t size);

// Text "days-hours:minutes:seconds" (fields split at "-" or ":", at most
// four, missing ones 0; a leading "-" negates the whole) to an Interval.
// 8060 (ERR_INVALID_DATETIME_INTERVAL) for text that is not such fields or a
// sum outside the i32 range; out is then 0.
extern "C" UT_EXPORT int proc_str_to_intervl(Interval* out, const char* text);
