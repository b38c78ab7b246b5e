// The calendar, TIME values, the clock and the TimeVal form.
#include "ut/src/utdate.h"

#include <cerrno>
#include <ctime>

// Each row's position equals its code, so the table can be indexed by code; keep that when adding
// rows. The last row, code -1, ends a search.
const DtFormatRow DateFormatTable[UT_DATE_FORMATS + 1] = {
    {0, "mm/dd/yy", 8},     {1, "mm-dd-yy", 8},       {2, "dd/mon/yy", 9},
    {3, "dd-mon-yy", 9},    {4, "mm/dd/yyyy", 10},    {5, "mm-dd-yyyy", 10},
    {6, "yyyy/mm/dd", 10},  {7, "yyyy-mm-dd", 10},    {8, "dd/mon/yyyy", 11},
    {9, "dd-mon-yyyy", 11}, {10, "dd.mm.yyyy", 10},   {-1, "UNKNOWN", 0},
};

const DtFormatRow TimeFormatTable[UT_TIME_FORMATS + 1] = {
    {0, "hh:mm:ss.fff", 12},    {1, "hh:mm:ss", 8},     {2, "hh:mm", 5},
    {3, "hh", 2},               {4, "hh:mm:ss.fff tt", 15}, {5, "hh:mm:ss tt", 11},
    {6, "hh:mm tt", 8},         {7, "hh tt", 5},        {8, "tt hh:mm:ss.fff", 15},
    {9, "tt hh:mm:ss", 11},     {10, "tt hh:mm", 8},    {11, "tt hh", 5},
    {-1, "UNKNOWN", 0},
};

const char* const utMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

namespace {

// Clock failures are reported as this base plus the system error number.
constexpr int kSysErrorBase = 9000;

constexpr int kMonthLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The month must be 1 to 12, since it indexes the table unchecked. September 1752 counts its full
// 30 days here; the eleven dropped dates are dealt with by the callers.
int monthLen(int year, int month) {
    if (month == 2) return utIsLeapYear(year) ? 29 : 28;
    return kMonthLen[month - 1];
}

// The Gregorian count of 2 September 1752, the last Julian date.
constexpr std::int32_t kLastJulianGregorianCount = 639785;

// Takes the whole years before the date and the day of its year; every fourth year adds a day,
// centuries included.
std::int32_t julianCount(std::int32_t y, std::int32_t d) { return 365 * y + y / 4 + d; }

}  // namespace

// Shifting byte by byte keeps the stored order little-endian whatever the host's own order is.
void utTimeValEncode(const TimeVal& tv, unsigned char out[8]) {
    auto put = [&](int at, std::int32_t v) {
        std::uint32_t u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(u >> (8 * i));
    };
    put(0, tv.sec);
    put(4, tv.usec);
}

TimeVal utTimeValDecode(const unsigned char in[8]) {
    auto get = [&](int at) {
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
        return static_cast<std::int32_t>(u);
    };
    return TimeVal{get(0), get(4)};
}

std::int64_t utTimeValSeconds(const TimeVal& tv) {
    // The mark has to be caught before the unsigned reading, which would turn it into 4294967295.
    if (tv.sec == -1) return UT_TIMEVAL_INVALID;
    return static_cast<std::uint32_t>(tv.sec);
}

int utTimeValSetSeconds(TimeVal* tv, std::int64_t seconds) {
    // -1 passes as the invalid mark. 4294967295 is refused because its 32 bits would be that same
    // mark.
    if (seconds < UT_TIMEVAL_INVALID || seconds > UT_TIMEVAL_MAX_SECONDS) {
        tv->sec = -1;
        return ERR_INVALID_TIMESTAMP;
    }
    tv->sec = static_cast<std::int32_t>(static_cast<std::uint32_t>(seconds));
    return 0;
}

int utIsLeapYear(int year) {
    // Under the Julian rule 1700 is a leap year; under the Gregorian rule it would not be.
    if (year <= 1752) return year % 4 == 0 ? 1 : 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

int utCheckDate(int year, int month, int day) {
    // The month range is settled first because monthLen relies on it.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return ERR_INVALID_DATE;
    if (day > monthLen(year, month)) return ERR_INVALID_DATE;
    if (year == 1752 && month == 9 && day >= 3 && day <= 13) return ERR_INVALID_DATE;
    return 0;
}

int utCheckDays(std::int32_t days) {
    return days < UT_MIN_DAYS || days > UT_MAX_DAYS ? ERR_INVALID_DATE_INTEGER : 0;
}

int utDateToDays(int year, int month, int day, std::int32_t* out) {
    int rc = utCheckDate(year, month, day);
    if (rc) return rc;
    std::int32_t d = day;
    for (int m = 1; m < month; ++m) d += monthLen(year, m);
    std::int32_t y = year - 1;
    // Both counts are needed to pick the calendar. For 2 September 1752, y is 1751 and d is 246: g
    // is 639785, not above the limit, so the Julian count 639798 is used. For 14 September d is
    // 258, g is 639797, and adding 2 gives 639799, the next day number.
    std::int32_t g = 365 * y + y / 4 - y / 100 + y / 400 + d;
    // The Gregorian count runs two days behind the Julian one at the switch:
    // 14 September 1752 follows 2 September directly.
    *out = g > kLastJulianGregorianCount ? g + 2 : julianCount(y, d);
    return 0;
}

int utDaysToDate(std::int32_t days, int* year, int* month, int* day, int* yday) {
    int rc = utCheckDays(days);
    if (rc) return rc;
    std::int32_t y, doy;  // whole years before the date, day of its year (1-based)
    if (days > UT_LAST_JULIAN_DAY) {
        // Takes off the two-day offset of utDateToDays and makes the count zero-based. Day 639799
        // gives 639796, which splits into 4 x 400, 1 x 100, 12 x 4 and 3 years (1751) with 257
        // days left, hence day 258 of 1752.
        std::int32_t n = days - 2 - 1;
        std::int32_t c400 = n / 146097, r = n % 146097;
        std::int32_t c100 = r / 36524;
        if (c100 == 4) c100 = 3;  // last day of a 400-year cycle
        r -= c100 * 36524;
        std::int32_t c4 = r / 1461;
        r %= 1461;
        std::int32_t c1 = r / 365;
        if (c1 == 4) c1 = 3;  // last day of a leap year
        doy = r - c1 * 365 + 1;
        y = c400 * 400 + c100 * 100 + c4 * 4 + c1;
    } else {
        // Julian years repeat every 1461 days with no century exception, so the two outer cycles
        // fall away.
        std::int32_t n = days - 1;
        std::int32_t c4 = n / 1461, r = n % 1461;
        std::int32_t c1 = r / 365;
        if (c1 == 4) c1 = 3;
        doy = r - c1 * 365 + 1;
        y = c4 * 4 + c1;
    }
    int yr = y + 1;
    // The walk uses full month lengths, matching utDateToDays: day 258 of 1752 less the 244 days
    // to the end of August is 14 September. So yday jumps from 246 to 258 across the switch.
    int m = 1, d = doy;
    while (m < 12 && d > monthLen(yr, m)) d -= monthLen(yr, m++);
    if (year) *year = yr;
    if (month) *month = m;
    if (day) *day = d;
    if (yday) *yday = doy;
    return 0;
}

int utCheckHms(int hour, int minute, int second) {
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return ERR_INVALID_TIME;
    if (hour == 24 && (minute != 0 || second != 0)) return ERR_INVALID_TIME;
    return 0;
}

int utCheckTime(std::int32_t time) {
    return time < 0 || time > UT_MAX_TIME ? ERR_INVALID_TIME_INTEGER : 0;
}

int utHmsToTime(int hour, int minute, int second, std::int32_t nanoseconds, std::int32_t* out) {
    int rc = utCheckHms(hour, minute, second);
    if (rc) return rc;
    // A fraction of a second beyond 24:00:00 is past the end of the day.
    if (nanoseconds < 0 || nanoseconds > 999999999) return ERR_INVALID_TIME;
    // Nanoseconds are cut, not rounded. The largest sum, 864009999, fits in 32 bits and is then
    // caught by the limit check; 24:00:00 with less than 100000 ns still passes, as that fraction
    // vanishes.
    std::int32_t t = (hour * 3600 + minute * 60 + second) * 10000 + nanoseconds / 100000;
    if (t > UT_MAX_TIME) return ERR_INVALID_TIME;
    *out = t;
    return 0;
}

int utTimeToHms(std::int32_t time, int* hour, int* minute, int* second, std::int32_t* rest) {
    int rc = utCheckTime(time);
    if (rc) return rc;
    if (rest) *rest = time % 10000;
    if (second) *second = time / 10000 % 60;
    if (minute) *minute = time / 600000 % 60;
    // The hour is not reduced modulo 24, so 864000000 gives back 24:00:00 rather than midnight.
    if (hour) *hour = time / 600000 / 60;
    return 0;
}

int utToday(int* year, int* month, int* day) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The re-entrant localtime_r fills the caller's own struct, so threads share no buffer. EINVAL
    // stands in when errno is zero, which keeps the code distinct from a bare 9000.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &tm))
        return kSysErrorBase + (errno ? errno : EINVAL);
    if (year) *year = tm.tm_year + 1900;
    if (month) *month = tm.tm_mon + 1;
    if (day) *day = tm.tm_mday;
    return 0;
}

int utTodayDays(std::int32_t* out) {
    int y, m, d;
    int rc = utToday(&y, &m, &d);
    if (rc) return rc;
    return utDateToDays(y, m, d, out);
}

int utGetTime(TimeVal* out) {
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return kSysErrorBase + errno;
    out->usec = 0;
    // A clock beyond the storable range leaves the invalid mark in the seconds and returns
    // ERR_INVALID_TIMESTAMP.
    return utTimeValSetSeconds(out, ts.tv_sec);
}
