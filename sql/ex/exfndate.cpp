// The date and time built-in functions. A DATE is an INT day number
// (1 ... 3652061), a TIME an INT in tenths of a millisecond (0 ... 864000000),
// a TIMESTAMP a DEC day number whose fraction is the part of the day. A
// result that cannot be formed is the overflow value one step beyond the
// range, so that the error shows where the value is stored or converted.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "sql/ex/exfnint.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"

namespace {

// The index is the result of weekdayOf, with Sunday as 0. The first three letters differ for every
// day, which the short form in exFnNextDay relies on.
const char* const WeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// One row of the unit table; length is the number of bytes in keyword, so the search compares
// without measuring it.
struct TimestampInterval {
    std::int16_t code;
    std::int16_t length;
    const char* keyword;
};

// The order matters. exFnTimestampadd treats everything up to TSI_WEEK as a fixed span of time and
// the rest as calendar steps, and it uses the distance from TSI_FRAC_SECOND as an array index.
enum : std::int16_t {
    TSI_FRAC_SECOND = 1001,
    TSI_SECOND = 1002,
    TSI_MINUTE = 1003,
    TSI_HOUR = 1004,
    TSI_DAY = 1005,
    TSI_WEEK = 1006,
    TSI_MONTH = 1007,
    TSI_QUARTER = 1008,
    TSI_YEAR = 1009,
};

// A long and a short keyword per unit, searched in order up to code -1.
const TimestampInterval TimestampIntervals[] = {
    {TSI_FRAC_SECOND, 19, "SQL_TSI_FRAC_SECOND"}, {TSI_FRAC_SECOND, 1, "f"},
    {TSI_SECOND, 14, "SQL_TSI_SECOND"},           {TSI_SECOND, 1, "s"},
    {TSI_MINUTE, 14, "SQL_TSI_MINUTE"},           {TSI_MINUTE, 1, "m"},
    {TSI_HOUR, 12, "SQL_TSI_HOUR"},               {TSI_HOUR, 1, "h"},
    {TSI_DAY, 11, "SQL_TSI_DAY"},                 {TSI_DAY, 1, "D"},
    {TSI_WEEK, 12, "SQL_TSI_WEEK"},               {TSI_WEEK, 1, "W"},
    {TSI_MONTH, 13, "SQL_TSI_MONTH"},             {TSI_MONTH, 1, "M"},
    {TSI_QUARTER, 15, "SQL_TSI_QUARTER"},         {TSI_QUARTER, 1, "Q"},
    {TSI_YEAR, 12, "SQL_TSI_YEAR"},               {TSI_YEAR, 1, "Y"},
    {-1, 0, ""},
};

constexpr std::int64_t MONTH_LIMIT = 119988;  // 9999 years of months

// n characters of a and b equal without regard to ASCII letter case.
bool sameLetters(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only a to z are folded, by hand, so the locale has no influence; other bytes must match
        // exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// 0 is Sunday and 6 is Saturday: day 1 gives 6 and day 2 gives 0. The result indexes WeekdayNames,
// so callers check first that the day number is valid.
int weekdayOf(std::int32_t days) { return (days + 5) % 7; }

int monthLength(int year, int month) {
    // Entry 0 is filler, because months count from 1.
    static const int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) return utIsLeapYear(year) ? 29 : 28;
    return lengths[month];
}

// A date or time argument: false (6104) for another kind.
bool dayArg(const ValueCell& c, std::int32_t* out) { return exArgInt(c, out); }

// n months after the day; false when the result cannot be formed.
bool addMonths(std::int32_t days, std::int64_t n, std::int32_t* out) {
    int year, month, day;
    if (utDaysToDate(days, &year, &month, &day, nullptr) != 0) return false;
    std::int64_t y = year;
    // The month is counted on from January of the starting year and may leave 1 to 12; the
    // branches below carry whole years over. The sum is 64 bits wide because a count of quarters
    // arrives here multiplied by 3.
    std::int64_t m = month + n;
    if (n >= 0) {
        if (n > MONTH_LIMIT || m > MONTH_LIMIT) return false;
        // A multiple of 12 is December of the year before the quotient. November plus 13 months
        // gives 24, so the year grows by 24 / 12 - 1 = 1 and the month is 12.
        if (m % 12 == 0) {
            y += m / 12 - 1;
            m = 12;
        } else {
            y += m / 12;
            m %= 12;
        }
        if (y > 9999) return false;
    } else {
        if (n < -MONTH_LIMIT || m < -MONTH_LIMIT) return false;
        if (m < 1) {
            // Division truncates toward zero, so month 0 is December one year back. January minus
            // 13 months gives -12: the year drops by 1 + 1 = 2 and the month becomes 12.
            y -= 1 - m / 12;
            m = m % 12 + 12;
            if (y < 1) return false;
        }
    }
    int len = monthLength(static_cast<int>(y), static_cast<int>(m));
    // A day that the target month lacks becomes its last day, so 31 January plus one month is 28
    // or 29 February.
    if (day > len) day = len;
    return utDateToDays(static_cast<int>(y), static_cast<int>(m), day, out) == 0;
}

// n years after the day; 29 February becomes 28 February in a common year.
bool addYears(std::int32_t days, std::int64_t n, std::int32_t* out) {
    // Keeps the year sum small. No count beyond these bounds could reach a year from 1 to 9999
    // anyway.
    if (n < -32768 || n > 32767) return false;
    int year, month, day;
    if (utDaysToDate(days, &year, &month, &day, nullptr) != 0) return false;
    std::int64_t y = year + n;
    if (y < 1 || y > 9999) return false;
    if (month == 2 && day == 29 && !utIsLeapYear(static_cast<int>(y))) day = 28;
    return utDateToDays(static_cast<int>(y), month, day, out) == 0;
}

// Hours or minutes added to a time, wrapped round midnight.
int addTimeUnits(int count, ValueCell* args, std::int64_t modulus, double unit) {
    if (count < 2) return ERR_SQL_INTERNAL;
    std::int32_t t, n;
    // A NULL time gives NULL, but a NULL count gives the time back unchanged.
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnCell(args, args[0]);
    if (!dayArg(args[0], &t) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    // A value that is no time is passed on as it is, so an overflow value from an inner call
    // survives further additions.
    if (utCheckTime(t) != 0) return exReturnCell(args, args[0]);
    // Whole days do not change the time of day, so they are dropped before the multiplication,
    // which keeps the sum within an INT.
    double v = t + static_cast<double>(n % modulus) * unit;
    if (v < INT32_MIN || v > INT32_MAX) return exReturnInt(args, EX_TIME_OVERFLOW);
    std::int32_t r = static_cast<std::int32_t>(v) % UT_MAX_TIME;
    // The remainder keeps the sign of the sum. 01:00 minus 2 hours is -36000000, and adding one
    // day gives 828000000, which is 23:00.
    if (r < 0) r += UT_MAX_TIME;
    return exReturnInt(args, r);
}

// One date argument, or NULL: the split date of the day. 8052 for a day
// number that is no date.
struct DateParts {
    // The day number is kept beside its parts because the weekday and the week are computed from
    // it.
    std::int32_t days;
    int year, month, day, yday;
};
// Has three outcomes: an error code, *null set with p not filled in, or a filled p. Callers test
// the code first, then null.
int dateOf(int count, ValueCell* args, DateParts* p, bool* null) {
    *null = false;
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) {
        *null = true;
        return 0;
    }
    if (!dayArg(args[0], &p->days)) return ERR_SQL_INTERNAL;
    // A bad day is an error here, while the functions that add to a date hand it back.
    if (utDaysToDate(p->days, &p->year, &p->month, &p->day, &p->yday) != 0) return ERR_INVALID_DATE;
    return 0;
}

// A date function whose INT result comes from the split date.
template <typename F>
int datePart(int count, ValueCell* args, F part) {
    DateParts p;
    bool null;
    int rc = dateOf(count, args, &p, &null);
    if (rc != 0) return rc;
    if (null) return exReturnNull(args);
    std::int32_t v = 0;
    // The callback may fail with a code of its own, as in exFnWeek; v is returned only when it
    // gives 0.
    rc = part(p, &v);
    return rc != 0 ? rc : exReturnInt(args, v);
}

// One time argument split into its parts; 8056 for a value that is no time.
struct TimeParts {
    int hour, minute, second;
};
// Works like datePart, except that the callback returns its value directly and cannot fail.
template <typename F>
int timePart(int count, ValueCell* args, F part) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    std::int32_t t;
    if (!dayArg(args[0], &t)) return ERR_SQL_INTERNAL;
    TimeParts p;
    std::int32_t rest;
    // The range is checked before the split, so utTimeToHms sees only valid times.
    if (utCheckTime(t) != 0 || utTimeToHms(t, &p.hour, &p.minute, &p.second, &rest) != 0) return ERR_INVALID_TIME;
    return exReturnInt(args, part(p));
}

// Rounds a time down to the start of its interval of the given number of minutes. With 15, 10:37
// gives 37 - 37 % 15 = 30, so 10:30; with 60 the minute becomes 0.
int timeBegin(int count, ValueCell* args, int minutes) {
    return timePart(count, args, [minutes](const TimeParts& p) {
        // The code of utHmsToTime is not looked at, so t starts out as the overflow value and not
        // as an undefined one.
        std::int32_t t = EX_TIME_OVERFLOW;
        utHmsToTime(p.hour, p.minute - p.minute % minutes, 0, 0, &t);
        return t;
    });
}

// The unit of TIMESTAMPADD and TIMESTAMPDIFF; 8060 when there is none.
int intervalOf(const ValueCell& c, std::int16_t* code) {
    const char* text;
    std::int32_t len;
    // A NULL unit is an error, not a NULL result.
    if (exIsNull(c) || !exArgText(c, &text, &len)) return ERR_INVALID_DATETIME_INTERVAL;
    for (const TimestampInterval* r = TimestampIntervals; r->code != -1; ++r) {
        if (len < r->length) continue;
        // The keyword must end where the text ends or at a blank or zero byte. "D  " is therefore
        // a day, while "Day" matches no row.
        if (len > r->length && text[r->length] != '\0' && text[r->length] != ' ') continue;
        // Letter case counts here, because "M" is the month and "m" the minute.
        if (std::memcmp(text, r->keyword, static_cast<std::size_t>(r->length)) == 0) {
            *code = r->code;
            return 0;
        }
    }
    return ERR_INVALID_DATETIME_INTERVAL;
}

// A decimal of value / 10^10 (a day count with ten fraction digits), or
// false when it does not fit 17 digits.
bool dayDecimal(__int128 units, PackedDecimal* out) {
    bool neg = units < 0;
    unsigned __int128 mag = neg ? static_cast<unsigned __int128>(-units) : static_cast<unsigned __int128>(units);
    // Below 10^17 the number has at most 17 digits, and it also fits the 64-bit type it is cast
    // to. With ten fraction digits this leaves seven for the days.
    if (mag >= static_cast<unsigned __int128>(100000000000000000ULL)) return false;
    std::string digits = std::to_string(static_cast<unsigned long long>(mag));
    if (neg) digits.insert(0, 1, '-');
    // The digits carry no decimal point; the scale of 10 places it, so 15000000000 becomes 1.5
    // days.
    return utStrToDec(digits.c_str(), static_cast<std::int32_t>(digits.size()), 10, out, 17, 10) == 0;
}

// Nanoseconds as a day fraction in units of 1e-10 day (8640 ns), half away
// from zero.
__int128 nsToUnits(__int128 ns) { return ns >= 0 ? (ns + 4320) / 8640 : -((-ns + 4320) / 8640); }

// The local calendar time of seconds since 1970; false when it cannot be had.
bool localTime(std::int64_t seconds, std::tm* tm) {
    std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, tm) != nullptr;
}

// Reads the host's clock, not the storage engine's clock that exFnNow uses. CURDATE and CURTIME
// each take their own reading, so the two can fall on different sides of midnight.
bool nowLocal(std::tm* tm) {
    std::int64_t seconds = 0;
    std::int32_t micro = 0;
    return exFnHostClock()(&seconds, &micro) == 0 && localTime(seconds, tm);
}

// INVDATE and INVTIME: 0 when check passes, 1 when not, -1 for NULL.
int validity(int count, ValueCell* args, int (*check)(std::int32_t)) {
    if (count < 1) return ERR_SQL_INTERNAL;
    std::int32_t v;
    // NULL has an answer of its own, -1, so the result of these tests is never NULL.
    if (exIsNull(args[0])) return exReturnInt(args, -1);
    if (!dayArg(args[0], &v)) return ERR_SQL_INTERNAL;
    return exReturnInt(args, check(v) != 0 ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding to dates and times

int exFnAddDays(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    // With a NULL count the date comes back unchanged, and with a NULL date the result is NULL.
    // The other functions that add to a date or time do the same.
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnCell(args, args[0]);
    std::int32_t d, n;
    if (!dayArg(args[0], &d) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    // An invalid day, such as the overflow value of an inner call, goes through unchanged and not
    // as an error.
    if (utCheckDays(d) != 0) return exReturnCell(args, args[0]);
    // Summed in 64 bits, as a large count would overflow an INT before the range test.
    std::int64_t r = static_cast<std::int64_t>(d) + n;
    return exReturnInt(args, r < UT_MIN_DAYS || r > UT_MAX_DAYS ? EX_DATE_OVERFLOW : static_cast<std::int32_t>(r));
}

int exFnAddMonths(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnCell(args, args[0]);
    std::int32_t d, n, r;
    if (!dayArg(args[0], &d) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (utCheckDays(d) != 0) return exReturnCell(args, args[0]);
    // The direction shows in the result: past the last date it is the overflow value, before the
    // first one it is -1. Neither is a valid day.
    if (!addMonths(d, n, &r)) r = n >= 0 ? EX_DATE_OVERFLOW : -1;
    return exReturnInt(args, r);
}

int exFnAddYears(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnCell(args, args[0]);
    std::int32_t d, n, r;
    if (!dayArg(args[0], &d) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (utCheckDays(d) != 0) return exReturnCell(args, args[0]);
    // Unlike in exFnAddMonths, both directions give the same overflow value.
    if (!addYears(d, n, &r)) r = EX_DATE_OVERFLOW;
    return exReturnInt(args, r);
}

// The last two arguments are the units in a day, beyond which the count repeats, and the length of
// one unit in tenths of a millisecond: 3600 * 10000 for an hour, 60 * 10000 for a minute.
int exFnAddHours(int count, ValueCell* args) { return addTimeUnits(count, args, 24, 36000000.0); }
int exFnAddMins(int count, ValueCell* args) { return addTimeUnits(count, args, 1440, 600000.0); }

int exFnAddSecs(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnCell(args, args[0]);
    std::int32_t t, n;
    if (!dayArg(args[0], &t) || !exArgInt(args[1], &n)) return ERR_SQL_INTERNAL;
    if (utCheckTime(t) != 0) return exReturnCell(args, args[0]);
    // Whole days of seconds are dropped first, then the sum wraps at midnight. 23:59:59 is
    // 863990000; two more seconds make 864010000, which leaves 10000, or 00:00:01.
    std::int64_t r = (t + static_cast<std::int64_t>(n % 86400) * 10000) % UT_MAX_TIME;
    if (r < 0) r += UT_MAX_TIME;
    return exReturnInt(args, static_cast<std::int32_t>(r));
}

// ---------------------------------------------------------------------------
// Differences

int exFnDaysBetween(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    std::int32_t a, b;
    if (!dayArg(args[0], &a) || !dayArg(args[1], &b)) return ERR_SQL_INTERNAL;
    // A difference has no overflow value that could show a bad day, so this is an error.
    if (utCheckDays(a) != 0 || utCheckDays(b) != 0) return ERR_INVALID_DATE;
    // The result is never negative, so the order of the arguments does not matter.
    return exReturnInt(args, a > b ? a - b : b - a);
}

int exFnSecsBetween(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1])) return exReturnNull(args);
    std::int32_t a, b;
    if (!dayArg(args[0], &a) || !dayArg(args[1], &b)) return ERR_SQL_INTERNAL;
    if (utCheckTime(a) != 0 || utCheckTime(b) != 0) return ERR_INVALID_TIME;
    // A part of a second is cut off: a distance of 19999 units is 1 second.
    return exReturnInt(args, (a > b ? a - b : b - a) / 10000);
}

// ---------------------------------------------------------------------------
// Calendar days

int exFnLastDay(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    std::int32_t d, r;
    int year, month, day;
    if (!dayArg(args[0], &d)) return ERR_SQL_INTERNAL;
    // r is used only when both conversions succeed; otherwise the argument goes back unchanged.
    if (utDaysToDate(d, &year, &month, &day, nullptr) != 0 ||
        utDateToDays(year, month, monthLength(year, month), &r) != 0)
        return exReturnCell(args, args[0]);
    return exReturnInt(args, r);
}

int exFnNextDay(int count, ValueCell* args) {
    if (count < 2) return ERR_SQL_INTERNAL;
    const char* w;
    std::int32_t len;
    // The weekday is checked before the date, so a wrong name is an error even when the date is
    // NULL.
    if (exIsNull(args[1])) return ERR_INVALID_WEEKDAY;
    if (!exArgText(args[1], &w, &len)) return ERR_SQL_INTERNAL;
    if (len < 3) return ERR_INVALID_WEEKDAY;
    int target = -1;
    // Three letters, ended by the length, a blank or a zero byte, are the short form. Any other
    // text must be a full name, so "Satur" is refused. The length test comes first, so w[3] is not
    // read in a text of three bytes.
    bool shortForm = len == 3 || w[3] == '\0' || w[3] == ' ';
    for (int i = 0; i < 7 && target < 0; ++i) {
        const char* name = WeekdayNames[i];
        int l = static_cast<int>(std::strlen(name));
        if (shortForm) {
            if (sameLetters(w, name, 3)) target = i;
        } else if (len >= l && (len == l || w[l] == '\0' || w[l] == ' ') &&
                   sameLetters(w, name, l)) {
            target = i;
        }
    }
    if (target < 0) return ERR_INVALID_WEEKDAY;
    if (exIsNull(args[0])) return exReturnCell(args, args[0]);
    std::int32_t d;
    if (!dayArg(args[0], &d)) return ERR_SQL_INTERNAL;
    if (utCheckDays(d) != 0) return exReturnCell(args, args[0]);
    // The difference is -6 to 6. Adding 7 when it is not positive gives 1 to 7, so a date already
    // on the wanted weekday moves a full week. Day 1 is a Saturday; for Sunday, 0 - 6 + 7 = 1
    // leads to day 2.
    int k = target - weekdayOf(d);
    if (k <= 0) k += 7;
    std::int64_t r = static_cast<std::int64_t>(d) + k;
    return exReturnInt(args, r > UT_MAX_DAYS ? EX_DATE_OVERFLOW : static_cast<std::int32_t>(r));
}

int exFnDate(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    // The argument goes back as it came, with no check of its kind or range.
    return exReturnCell(args, args[0]);
}

int exFnDayofmonth(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = p.day;
        return 0;
    });
}
// Counts from 1 for Sunday to 7 for Saturday, one more than weekdayOf.
int exFnDayofweek(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = weekdayOf(p.days) + 1;
        return 0;
    });
}
int exFnDayofyear(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = p.yday;
        return 0;
    });
}
int exFnMonth(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = p.month;
        return 0;
    });
}
int exFnYear(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = p.year;
        return 0;
    });
}
// Integer division groups the months by three: March gives 2 / 3 + 1 = 1 and April 3 / 3 + 1 = 2.
int exFnQuarter(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        *v = (p.month - 1) / 3 + 1;
        return 0;
    });
}

// Weeks start on Sunday; the week of 1 January is week 1.
int exFnWeek(int count, ValueCell* args) {
    return datePart(count, args, [](const DateParts& p, std::int32_t* v) {
        // j is the day number of 1 January. (day + 5) / 7 grows by one each Sunday, so the
        // difference of the two quotients counts the Sundays since then. If 1 January is day 1, a
        // Saturday, day 2 gives 7 / 7 - 6 / 7 + 1 = week 2.
        std::int32_t j;
        // The cast gives both return statements the type int, which a lambda with a deduced result
        // type requires.
        if (utDateToDays(p.year, 1, 1, &j) != 0) return static_cast<int>(ERR_SQL_INTERNAL);
        *v = (p.days + 5) / 7 - (j + 5) / 7 + 1;
        return 0;
    });
}

int exFnDayname(int count, ValueCell* args) {
    DateParts p;
    bool null;
    int rc = dateOf(count, args, &p, &null);
    if (rc != 0) return rc;
    if (null) return exReturnNull(args);
    // The name lies in static storage, so its address can be returned without allocating a buffer.
    const char* name = WeekdayNames[weekdayOf(p.days)];
    return exReturnText(args, name, static_cast<std::int64_t>(std::strlen(name)));
}

int exFnMonthname(int count, ValueCell* args) {
    DateParts p;
    bool null;
    int rc = dateOf(count, args, &p, &null);
    if (rc != 0) return rc;
    if (null) return exReturnNull(args);
    // Always three letters, unlike the full names of exFnDayname.
    return exReturnText(args, utMonthNames[p.month - 1], 3);
}

int exFnMdy(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1]) || exIsNull(args[2])) return exReturnNull(args);
    std::int32_t m, d, y, r;
    if (!exArgInt(args[0], &m) || !exArgInt(args[1], &d) || !exArgInt(args[2], &y)) return ERR_SQL_INTERNAL;
    // The arguments come as month, day, year, but the conversion takes the year first. An
    // impossible date such as 31 February gives the overflow value, not an error.
    if (utDateToDays(y, m, d, &r) != 0) r = EX_DATE_OVERFLOW;
    return exReturnInt(args, r);
}

// ---------------------------------------------------------------------------
// Times of the day

int exFnHour(int count, ValueCell* args) {
    return timePart(count, args, [](const TimeParts& p) { return p.hour; });
}
int exFnMinute(int count, ValueCell* args) {
    return timePart(count, args, [](const TimeParts& p) { return p.minute; });
}
int exFnSecond(int count, ValueCell* args) {
    return timePart(count, args, [](const TimeParts& p) { return p.second; });
}

int exFnHms(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0]) || exIsNull(args[1]) || exIsNull(args[2])) return exReturnNull(args);
    std::int32_t h, m, s, r;
    if (!exArgInt(args[0], &h) || !exArgInt(args[1], &m) || !exArgInt(args[2], &s)) return ERR_SQL_INTERNAL;
    // Parts that form no time give the overflow value, as in exFnMdy.
    if (utHmsToTime(h, m, s, 0, &r) != 0) r = EX_TIME_OVERFLOW;
    return exReturnInt(args, r);
}

int exFnTbeg5(int count, ValueCell* args) { return timeBegin(count, args, 5); }
int exFnTbeg15(int count, ValueCell* args) { return timeBegin(count, args, 15); }
int exFnTbeg30(int count, ValueCell* args) { return timeBegin(count, args, 30); }
int exFnTbeg60(int count, ValueCell* args) { return timeBegin(count, args, 60); }

// ---------------------------------------------------------------------------
// The clock. Local time comes from the thread-safe conversion of 64-bit
// seconds; the year is the conversion's year count plus 1900.

int exFnCurdate(int, ValueCell* args) {
    std::tm tm{};
    std::int32_t d;
    // The month of std::tm counts from 0, hence the added 1.
    if (!nowLocal(&tm) || utDateToDays(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, &d) != 0)
        return ERR_SQL_INTERNAL;
    vcSetInt(args[0], d);
    return exReturnCell(args, args[0]);
}

int exFnCurtime(int, ValueCell* args) {
    std::tm tm{};
    std::int32_t t;
    // A leap second reads as the last second of its minute.
    if (!nowLocal(&tm) || utHmsToTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, &t) != 0)
        return ERR_SQL_INTERNAL;
    vcSetInt(args[0], t);
    return exReturnCell(args, args[0]);
}

int exFnNow(int, ValueCell* args) {
    // NOW depends on the installed engine clock and does not fall back on the host's clock:
    // without one it fails.
    ExTimeOfDayFn clock = exFnTimeOfDay();
    std::int64_t seconds = 0;
    std::int32_t micro = 0;
    std::tm tm{};
    // The pointer is tested before the call, and the microseconds before they are multiplied by
    // 1000 to make nanoseconds below.
    if (clock == nullptr || clock(&seconds, &micro) != 0 || micro < 0 || micro > 999999 ||
        !localTime(seconds, &tm))
        return ERR_SQL_INTERNAL;
    PackedDecimal ts;
    if (utPartsToTs(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec, micro * 1000, &ts) != 0)
        return ERR_SQL_INTERNAL;
    return exReturnDec(args, ts);
}

// ---------------------------------------------------------------------------
// Timestamps

int exFnTimestampadd(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    std::int16_t unit;
    // The unit is settled before the NULL tests, so an unknown or NULL unit is an error even when
    // another argument is NULL.
    int rc = intervalOf(args[0], &unit);
    if (rc != 0) return rc;
    std::int32_t n, day, sec, ns;
    PackedDecimal ts;
    // As with dates, a NULL count gives the timestamp back unchanged.
    if (exIsNull(args[1]) || exIsNull(args[2])) return exReturnCell(args, args[2]);
    if (!exArgInt(args[1], &n) || !exArgDec(args[2], &ts)) return ERR_SQL_INTERNAL;
    // A decimal that is no timestamp is passed through, so an earlier overflow value is kept.
    if (utSplitTs(&ts, &day, &sec, &ns) != 0) return exReturnCell(args, args[2]);

    PackedDecimal overflow, out;
    // A day is 10^10 units. The overflow day number is scaled up in the same way, so the result is
    // a DEC like every other timestamp.
    dayDecimal(static_cast<__int128>(EX_DATE_OVERFLOW) * 10000000000LL, &overflow);
    bool ok;
    if (unit <= TSI_WEEK) {
        // Indexed by the distance from TSI_FRAC_SECOND, so the entries must stay in the order of
        // the codes: nanosecond, second, minute, hour.
        static const std::int64_t nsPer[] = {1LL, 1000000000LL, 60000000000LL, 3600000000000LL};
        // 128 bits are needed: the largest count of hours in nanoseconds is about 7.7 * 10^21,
        // beyond 64 bits. One second becomes (1000000000 + 4320) / 8640 = 115741 units, or
        // 0.0000115741 day.
        __int128 units = unit == TSI_DAY    ? static_cast<__int128>(n) * 10000000000LL
                         : unit == TSI_WEEK ? static_cast<__int128>(n) * 70000000000LL
                                            : nsToUnits(static_cast<__int128>(n) * nsPer[unit - TSI_FRAC_SECOND]);
        PackedDecimal delta;
        ok = dayDecimal(units, &delta) && utDecAdd(&ts, &delta, &out) == 0;
    } else {
        std::int32_t newDay;
        // Months, quarters and years differ in length, so the step is made on the calendar day. A
        // quarter is three months, multiplied in 64 bits.
        ok = unit == TSI_YEAR ? addYears(day, n, &newDay)
                              : addMonths(day, unit == TSI_QUARTER ? static_cast<std::int64_t>(n) * 3 : n, &newDay);
        // The time of day is carried over unchanged. newDay is read only when the step succeeded.
        ok = ok && utMakeTs(newDay, sec, ns, &out) == 0;
    }
    return exReturnDec(args, ok ? out : overflow);
}

int exFnTimestampdiff(int count, ValueCell* args) {
    if (count < 3) return ERR_SQL_INTERNAL;
    std::int16_t unit;
    int rc = intervalOf(args[0], &unit);
    if (rc != 0) return rc;
    if (exIsNull(args[1]) || exIsNull(args[2])) return exReturnNull(args);
    PackedDecimal a, b;
    if (!exArgDec(args[1], &a) || !exArgDec(args[2], &b)) return ERR_SQL_INTERNAL;
    std::int32_t da, sa, na, db, sb, nb;
    // Here a bad timestamp is an error, while exFnTimestampadd hands it back.
    if (utSplitTs(&a, &da, &sa, &na) != 0 || utSplitTs(&b, &db, &sb, &nb) != 0) return ERR_INVALID_TIMESTAMP;
    // Each timestamp becomes a day count with a fraction; noon, 43200 seconds, adds 0.5.
    double x = da + (sa + na * 1e-9) / 86400.0;
    double y = db + (sb + nb * 1e-9) / 86400.0;
    // Positive when the third argument is the later one.
    double days = y - x;
    double r = 0;
    switch (unit) {
    // The result keeps its fraction: 36 hours are 1.5 days. Months, quarters and years are fixed
    // lengths here and not calendar steps, so a span of 366 days is 366 / 365, slightly more than
    // one year.
    case TSI_FRAC_SECOND: r = days * 86400000000000.0; break;
    case TSI_SECOND: r = days * 86400.0; break;
    case TSI_MINUTE: r = days * 1440.0; break;
    case TSI_HOUR: r = days * 24.0; break;
    case TSI_DAY: r = days; break;
    case TSI_WEEK: r = days / 7.0; break;
    case TSI_MONTH: r = days / 30.0; break;
    case TSI_QUARTER: r = days / 90.0; break;  // three months of 30 days
    // Only TSI_YEAR is left, since intervalOf returns no code that is not in its table.
    default: r = days / 365.0; break;
    }
    return exReturnDouble(args, r);
}

int exFnDatepart(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    PackedDecimal ts;
    std::int32_t d;
    if (!exArgDec(args[0], &ts)) return ERR_SQL_INTERNAL;
    if (utDecToI32(&ts, &d) != 0) return ERR_INVALID_TIMESTAMP;
    return exReturnInt(args, d);
}

int exFnTimepart(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnNull(args);
    PackedDecimal ts;
    std::int32_t d, s, ns;
    if (!exArgDec(args[0], &ts)) return ERR_SQL_INTERNAL;
    // A value that cannot be split gives the overflow time, not the error that exFnDatepart
    // returns.
    if (utSplitTs(&ts, &d, &s, &ns) != 0) return exReturnInt(args, EX_TIME_OVERFLOW);
    // Both parts are brought to tenths of a millisecond and finer digits are cut off. For 1.5
    // seconds this is 10000 + 500000000 / 100000 = 15000.
    return exReturnInt(args, s * 10000 + ns / 100000);
}

// ---------------------------------------------------------------------------
// Validity tests: 0 valid, 1 invalid, -1 for NULL

int exFnInvdate(int count, ValueCell* args) { return validity(count, args, utCheckDays); }
int exFnInvtime(int count, ValueCell* args) { return validity(count, args, utCheckTime); }

int exFnInvtimestamp(int count, ValueCell* args) {
    if (count < 1) return ERR_SQL_INTERNAL;
    if (exIsNull(args[0])) return exReturnInt(args, -1);
    PackedDecimal ts;
    std::int32_t d, s, ns;
    if (!exArgDec(args[0], &ts)) return ERR_SQL_INTERNAL;
    // A timestamp counts as valid when utSplitTs can take it apart, the same test that the other
    // timestamp functions apply.
    return exReturnInt(args, utSplitTs(&ts, &d, &s, &ns) != 0 ? 1 : 0);
}
