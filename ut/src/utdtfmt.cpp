// DATE and TIME values as text, format codes by pattern, and the text forms
// of TimeVal and Interval values.
#include "ut/src/utdtfmt.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Writes dates, times, time values and intervals as text, and reads the last two back. The DATE
// and TIME writers look up a width by format code, build the text in a local buffer and copy just
// the field, without a NUL; a value that cannot be shown becomes a mask from these tables, with
// result 0. utTsToStr chains the two writers. The time value and interval writers instead end
// their text with a NUL and leave it empty if it does not fit, while their readers preset the
// output to a failure value before parsing.
const char* const kDateMask[UT_DATE_FORMATS] = {
    "**/**/**",   "**-**-**",   "**/***/**",  "**-***-**",   "**/**/****", "**-**-****",
    "****/**/**", "****-**-**", "**/***/****", "**-***-****", "**.**.****",
};

// Indexed by format code, like the date masks. Each mask must be at least as long as its format's
// width, because utTimeToStr copies that many bytes from it.
const char* const kTimeMask[UT_TIME_FORMATS] = {
    "**:**:**.***", "**:**:**",    "**:**",    "**",    "**:**:**.*** **", "**:**:** **",
    "**:** **",     "** **",       "** **:**:**.***", "** **:**:**", "** **:**", "** **",
};

}  // namespace

const char* utDateFormatName(int code) {
    if (code < 0 || code >= UT_DATE_FORMATS) code = 0;
    return DateFormatTable[code].pattern;
}

const char* utTimeFormatName(int code) {
    if (code < 0 || code >= UT_TIME_FORMATS) code = 0;
    return TimeFormatTable[code].pattern;
}

int utFindFormat(const DtFormatRow* table, std::string_view pattern, std::int32_t* out) {
    if (!table || !out) return ERR_UT_INTERNAL;
    // The length test keeps a lone quote, which is both front and back, from being taken for a
    // pair.
    if (pattern.size() >= 2 && pattern.front() == '\'' && pattern.back() == '\'')
        pattern = pattern.substr(1, pattern.size() - 2);
    *out = -1;
    // The table must end with a row of code -1, the only thing that stops the search; the first
    // matching row wins.
    for (const DtFormatRow* row = table; row->code != -1; ++row) {
        if (pattern == row->pattern) {
            *out = row->code;
            break;
        }
    }
    return 0;
}

int utDateToStr(int format, int year, int month, int day, char* out, std::size_t size) {
    if (format < 0 || format >= UT_DATE_FORMATS) return ERR_INVALID_DATE_FORMAT;
    const std::size_t width = static_cast<std::size_t>(DateFormatTable[format].width);
    if (!out || size < width) return ERR_DATA_CVT_OVERFLOW;
    // snprintf adds a NUL that the field has no room for, so the text is built here and only width
    // bytes are copied out.
    char buf[32];
    // The two-digit forms show year - 1900 in two places, which only the
    // years 1900-1999 fill; others would spill over the field.
    bool shown = utCheckDate(year, month, day) == 0 && (format > 3 || (year >= 1900 && year <= 1999));
    // The caller gets 0 here as well, so only the asterisks tell that the date was not shown.
    if (!shown) {
        std::memcpy(out, kDateMask[format], width);
        return 0;
    }
    // The lookup comes after the shown test because month has to be a checked month number before
    // it serves as an index.
    const char* name = utMonthNames[month - 1];
    switch (format) {
    case 0: std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", month, day, year - 1900); break;
    case 1: std::snprintf(buf, sizeof buf, "%02d-%02d-%02d", month, day, year - 1900); break;
    case 2: std::snprintf(buf, sizeof buf, "%02d/%3s/%02d", day, name, year - 1900); break;
    case 3: std::snprintf(buf, sizeof buf, "%02d-%3s-%02d", day, name, year - 1900); break;
    case 4: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", month, day, year); break;
    case 5: std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", month, day, year); break;
    case 6: std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, day); break;
    case 7: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day); break;
    case 8: std::snprintf(buf, sizeof buf, "%02d/%3s/%04d", day, name, year); break;
    case 9: std::snprintf(buf, sizeof buf, "%02d-%3s-%04d", day, name, year); break;
    // Format 10 puts the day first: 1 February 2003 is 01.02.2003, where format 4 gives
    // 02/01/2003.
    default: std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year); break;
    }
    std::memcpy(out, buf, width);
    return 0;
}

int utTimeToStr(int format, int hour, int minute, int second, std::int32_t rest, char* out,
                std::size_t size) {
    if (format < 0 || format >= UT_TIME_FORMATS) return ERR_INVALID_TIME_FORMAT;
    const std::size_t width = static_cast<std::size_t>(TimeFormatTable[format].width);
    if (!out) return ERR_DATA_CVT_OVERFLOW;
    const std::size_t shortBy = size >= width ? 0 : width - size;
    const bool cuttable = format == 0 || format == 4 || format == 8;
    // Four is the length of the point and three millisecond digits. Formats 0 and 8 end with them,
    // so a plain cut loses only fraction; format 4 has the marker behind them and is rebuilt
    // below.
    if (shortBy > (cuttable ? 4u : 0u)) return ERR_DATA_CVT_OVERFLOW;

    // rest outside its range would print more than three millisecond digits.
    const bool valid = utCheckHms(hour, minute, second) == 0 && rest >= 0 && rest <= 9999;
    // The last digit is dropped, not rounded: 9999 gives 999, so the seconds never need a carry.
    const int ms = rest / 10;
    // The twelve-hour forms read back as they print under the texts' rule
    // ("pm" adds 12, "am" keeps the hour): past noon is PM with the hour
    // less 12, noon itself and the hours before it are AM as they stand
    // (12:30 prints 00:30 PM, 24:00 prints 12:00 PM).
    const bool pm = hour > 12 || (hour == 12 && (minute != 0 || second != 0 || rest != 0));
    const int h12 = pm ? hour - 12 : hour;
    const char* mark = pm ? "PM" : "AM";

    char buf[48];
    int n;
    if (format == 4 && shortBy > 0) {
        // Fraction digits give way so that the marker still fits.
        if (shortBy == 4) {
            n = valid ? std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h12, minute, second, mark)
                      : std::snprintf(buf, sizeof buf, "**:**:** **");
        } else {
            // Short by 2 leaves one digit, as in "01:02:03.9 PM" for 987 ms; short by 3 leaves
            // none but keeps the point. The digits are cut, not rounded.
            int digits = 3 - static_cast<int>(shortBy);
            char msText[16];
            std::snprintf(msText, sizeof msText, "%03d", ms);
            n = valid ? std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%.*s %s", h12, minute, second,
                                      digits, msText, mark)
                      : std::snprintf(buf, sizeof buf, "**:**:**.%.*s **", digits, "***");
        }
        // n equals the size given, as each pattern above is exactly shortBy characters under the
        // full width.
        std::memcpy(out, buf, static_cast<std::size_t>(n));
        return ERR_EXCEED_BUF;
    }

    if (!valid) {
        std::memcpy(buf, kTimeMask[format], width);
    } else {
        switch (format) {
        case 0: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", hour, minute, second, ms); break;
        case 1: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second); break;
        case 2: std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute); break;
        case 3: std::snprintf(buf, sizeof buf, "%02d", hour); break;
        case 4: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d %s", h12, minute, second, ms, mark); break;
        case 5: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h12, minute, second, mark); break;
        case 6: std::snprintf(buf, sizeof buf, "%02d:%02d %s", h12, minute, mark); break;
        case 7: std::snprintf(buf, sizeof buf, "%02d %s", h12, mark); break;
        case 8: std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d.%03d", mark, h12, minute, second, ms); break;
        case 9: std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", mark, h12, minute, second); break;
        case 10: std::snprintf(buf, sizeof buf, "%s %02d:%02d", mark, h12, minute); break;
        default: std::snprintf(buf, sizeof buf, "%s %02d", mark, h12); break;
        }
    }
    // Only formats 0 and 8 get here with shortBy above 0. The shortened text is in out even though
    // the result is ERR_EXCEED_BUF.
    std::memcpy(out, buf, width - shortBy);
    return shortBy ? ERR_EXCEED_BUF : 0;
}

int utTsToStr(int dateFormat, int timeFormat, int year, int month, int day, int hour, int minute,
              int second, std::int32_t rest, char* out, std::size_t size) {
    // This call must come first: it rejects a bad dateFormat before the code indexes the width
    // table, and a size below the date's width before the subtraction below.
    int rc = utDateToStr(dateFormat, year, month, day, out, size);
    if (rc) return rc;
    const std::size_t dateWidth = static_cast<std::size_t>(DateFormatTable[dateFormat].width);
    // At least one byte must remain after the blank; without this test, a size equal to dateWidth
    // would wrap in the unsigned subtraction. The date is already in out when this fails.
    if (size <= dateWidth + 1) return ERR_DATA_CVT_OVERFLOW;
    out[dateWidth] = ' ';
    return utTimeToStr(timeFormat, hour, minute, second, rest, out + dateWidth + 1,
                       size - dateWidth - 1);
}

int utTimeValToStr(TimeVal time, char* text, std::size_t size) {
    if (!text || size == 0) return ERR_DATA_CVT_OVERFLOW;
    std::time_t secs = static_cast<std::time_t>(utTimeValSeconds(time));
    std::tm tm{};
    if (!localtime_r(&secs, &tm)) {
        text[0] = '\0';
        return ERR_INVALID_TIMESTAMP;
    }
    char buf[UT_TIMEVAL_TEXT_SIZE * 2];
    // tm_year already counts from 1900, so 2005 prints as 105, a form proc_str_to_time turns back
    // into 2005. This text is local time, however, while that routine reads universal time.
    int n = std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_year, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The microseconds are a plain count, not a decimal fraction: 5 prints as " 5", without
    // leading zeros.
    if (time.usec != 0)
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %ld",
                           static_cast<long>(time.usec));
    // n leaves out the NUL, so a text of exactly size characters does not fit either.
    if (static_cast<std::size_t>(n) >= size) {
        text[0] = '\0';
        return ERR_DATA_CVT_OVERFLOW;
    }
    std::memcpy(text, buf, static_cast<std::size_t>(n) + 1);
    return 0;
}

int proc_time_to_str(TimeVal time, char* text, int /*flags*/) {
    // No size is passed in, so the caller's text must hold UT_TIMEVAL_TEXT_SIZE bytes.
    return utTimeValToStr(time, text, UT_TIMEVAL_TEXT_SIZE);
}

namespace {

// A plain range test, independent of the locale and well defined for negative char values, unlike
// std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Days from 1 January 1970 in the Gregorian calendar.
std::int64_t daysFromEpoch(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Days since 1 March: April is month 1 and gives (153 + 2) / 5 = 31, January is month 10 and
    // gives 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 shifts the zero to 1970. For 1 January 1970, era 4
    // gives 584388 and doe is 135080, which add up to 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

bool gregorianLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads one number of at most nine digits with an optional sign; false for
// anything else.
bool readField(const char*& p, std::int64_t* out) {
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    int digits = 0;
    std::int64_t v = 0;
    while (isDigit(*p)) {
        // Nine digits keep the later products, such as hours times 3600, far inside 64 bits.
        if (++digits > 9) return false;
        v = v * 10 + (*p++ - '0');
    }
    if (digits == 0) return false;
    *out = neg ? -v : v;
    return true;
}

}  // namespace

int proc_str_to_time(TimeVal* out, const char* text, int /*flags*/) {
    if (!out) return ERR_UT_INTERNAL;
    // Set first, so each early return below, with or without an error code, leaves -1 as the sign
    // that no time was read.
    out->sec = -1;
    out->usec = 0;
    if (!text) return ERR_INVALID_TIMESTAMP_FORMAT;
    // year, month, day, hour, minute, second, microseconds
    std::int64_t f[7] = {0, 0, 0, 0, 0, 0, 0};
    int nf = 0;
    const char* p = text;
    for (;;) {
        while (*p == '/' || *p == ':' || *p == ' ') ++p;
        if (!*p) break;
        // An eighth field is an error. Runs of separators count as one, so a field cannot be left
        // empty in the middle, only missing at the end.
        if (nf == 7 || !readField(p, &f[nf])) return ERR_INVALID_TIMESTAMP_FORMAT;
        ++nf;
        if (*p && *p != '/' && *p != ':' && *p != ' ') return ERR_INVALID_TIMESTAMP_FORMAT;
    }
    if (nf == 7 && (f[6] < 0 || f[6] > 999999)) return ERR_INVALID_TIMESTAMP_FORMAT;

    std::int64_t year = f[0] < 0 ? -f[0] : f[0];
    // The field count tells empty text, which means 1970, from a written year 0, which means 2000.
    // Further on, 85 becomes 1985 and 105 becomes 2005.
    if (nf == 0) year = 1970;
    else if (year < 70) year += 2000;
    else if (year < 1000) year += 1900;  // two digits, or years since 1900 as written out
    std::int64_t month = f[1] < 1 ? 1 : f[1];
    // Only 0 is replaced; a negative day fails the length test below, whereas a negative month
    // became January above.
    std::int64_t day = f[2] == 0 ? 1 : f[2];
    // Has to precede the kLen lookup, which month indexes.
    if (month > 12) return 0;
    static constexpr int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int len = month == 2 && gregorianLeap(year) ? 29 : kLen[month - 1];
    if (day < 1 || day > len) return 0;
    // Hours, minutes and seconds have no range check of their own and carry over: "1970/1/1
    // 25:0:0" gives 90000 seconds. Only the total is tested.
    const std::int64_t secs = daysFromEpoch(year, static_cast<int>(month), static_cast<int>(day)) * 86400 +
                              f[3] * 3600 + f[4] * 60 + f[5];
    if (secs < 0 || secs > UT_TIMEVAL_MAX_SECONDS) return 0;
    utTimeValSetSeconds(out, secs);
    out->usec = static_cast<std::int32_t>(f[6]);
    return 0;
}

int utIntervalToStr(Interval seconds, char* text, std::size_t size) {
    if (!text || size == 0) return ERR_DATA_CVT_OVERFLOW;
    // Widened before the sign change, since the lowest 32-bit value has no positive counterpart in
    // 32 bits.
    std::int64_t v = seconds;
    const bool neg = v < 0;
    if (neg) v = -v;
    char buf[UT_INTERVAL_TEXT_SIZE * 2];
    // The sign is printed apart from the days, because those may be 0: -5 gives "-0-0:0:5".
    int n = std::snprintf(buf, sizeof buf, "%s%d-%d:%d:%d", neg ? "-" : "", static_cast<int>(v / 86400),
                          static_cast<int>(v % 86400 / 3600), static_cast<int>(v % 3600 / 60),
                          static_cast<int>(v % 60));
    if (static_cast<std::size_t>(n) >= size) {
        text[0] = '\0';
        return ERR_DATA_CVT_OVERFLOW;
    }
    std::memcpy(text, buf, static_cast<std::size_t>(n) + 1);
    return 0;
}

int proc_intervl_to_str(Interval seconds, char* text) {
    return utIntervalToStr(seconds, text, UT_INTERVAL_TEXT_SIZE);
}

int proc_str_to_intervl(Interval* out, const char* text) {
    if (!out) return ERR_UT_INTERNAL;
    *out = 0;
    if (!text) return ERR_INVALID_DATETIME_INTERVAL;
    const char* p = text;
    while (*p == ' ') ++p;
    const bool neg = *p == '-';
    if (neg) ++p;
    // Units go by position from the left, so "5" alone is five days, 432000 seconds, and not five
    // seconds.
    static constexpr std::int64_t kUnit[4] = {86400, 3600, 60, 1};
    std::int64_t sum = 0;
    int nf = 0;
    // Fields are numbers, blanks around them allowed, split by runs of "-" and ":".
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Refuses a fifth field and, as one "-" was already taken as the sign, a second one in
        // front of the first number.
        if (nf == 4 || !isDigit(*p)) return ERR_INVALID_DATETIME_INTERVAL;
        std::int64_t v = 0;
        int digits = 0;
        while (isDigit(*p)) {
            // Four fields of ten digits total below 10^15, so the sum cannot overflow before the
            // range test.
            if (++digits > 10) return ERR_INVALID_DATETIME_INTERVAL;
            v = v * 10 + (*p++ - '0');
        }
        sum += v * kUnit[nf++];
        while (*p == ' ') ++p;
        if (!*p) break;
        // Blanks alone do not split fields: "1 2" fails here. A trailing separator is accepted, so
        // "1-" is one day.
        if (*p != '-' && *p != ':') return ERR_INVALID_DATETIME_INTERVAL;
        while (*p == '-' || *p == ':' || *p == ' ') ++p;
    }
    // Negated before the range test, so -2147483648 is accepted while 2147483648 is not.
    if (neg) sum = -sum;
    if (sum < INT32_MIN || sum > INT32_MAX) return ERR_INVALID_DATETIME_INTERVAL;
    *out = static_cast<Interval>(sum);
    return 0;
}
