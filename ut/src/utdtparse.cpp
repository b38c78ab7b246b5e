// The pattern parser and the DATE and TIME text readers.
#include <climits>
#include <cstring>

#include "ut/src/utdate.h"
#include "ut/src/utdtpriv.h"

namespace {

// Plain ASCII ranges, so the locale plays no part and a negative char simply does not match.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends a digit to a field; false when a pattern of many letters would
// make the field overflow.
bool appendDigit(int& field, char c) {
    // The largest field let through is 214748363; with a 9 appended it becomes 2147483639, still
    // below INT_MAX.
    if (field > (INT_MAX - 9) / 10) return false;
    field = field * 10 + (c - '0');
    return true;
}

// name holds three upper-case letters without a terminator, hence memcmp. An unknown name gives 0,
// which utParsePattern does not refuse but hands on as the month.
int monthByName(const char* name) {
    for (int i = 0; i < 12; ++i)
        if (std::memcmp(name, utMonthNames[i], 3) == 0) return i + 1;
    return 0;
}

enum Marker { kNone, kAm, kPm };

}  // namespace

// Walks pattern and text side by side, with one pattern letter standing for at most one digit in
// the number fields. Under mm/dd/yy the text 1/5/96 works: the second m meets the slash, takes
// nothing and moves on. Any output pointer may be null. The fields are written only on success or
// truncation, but count grows on failure too, by the characters read up to that point.
int utParsePattern(std::string_view pattern, std::string_view text, int* year, int* month, int* day,
                   int* hour, int* minute, int* second, std::int32_t* nanoseconds, int* count) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::int32_t ns = 0;
    bool afterHour = false;
    Marker marker = kNone;
    int rc = 0;
    std::size_t p = 0, t = 0;
    const std::size_t pn = pattern.size(), tn = text.size();
    // Past the end this yields a NUL, which is no digit or letter, so the tests below need no
    // bounds check of their own.
    auto here = [&]() { return t < tn ? text[t] : '\0'; };
    auto fail = [&](int code) {
        if (count) *count += static_cast<int>(t);
        return code;
    };
    // A field letter whose digit is optional: "d", "s", "h", and "m" as minute or month.
    auto optional = [&](int& field) {
        // A missing digit is fine; false comes back only when the field would overflow.
        if (isDigit(here())) {
            if (!appendDigit(field, here())) return false;
            ++t;
        }
        ++p;
        return true;
    };

    while (p < pn) {
        char c = pattern[p];
        if (c < ' ' || c > 'y') return fail(ERR_INVALID_DATE_FORMAT);
        switch (c) {
        case ' ': case '-': case '.': case '/': case ':':
            if (here() != c || t >= tn) return fail(ERR_INVALID_DATE_FORMAT);
            ++t;
            ++p;
            break;
        case 'y':
            // Unlike the other number letters, each y demands a digit, so a yyyy pattern refuses a
            // two-digit year.
            if (!isDigit(here()) || !appendDigit(y, here())) return fail(ERR_INVALID_DATE_FORMAT);
            ++t;
            ++p;
            break;
        case 'd':
            if (!optional(d)) return fail(ERR_INVALID_DATE_FORMAT);
            break;
        case 's':
            if (!optional(s)) return fail(ERR_INVALID_DATE_FORMAT);
            break;
        case 'h':
            afterHour = true;
            if (!optional(h)) return fail(ERR_INVALID_DATE_FORMAT);
            break;
        case 'm':
            // The letter m is a month until an h has been seen and a minute from then on.
            if (afterHour) {
                if (!optional(mi)) return fail(ERR_INVALID_DATE_FORMAT);
            } else if (p + 1 < pn && pattern[p + 1] == 'o') {
                // t never passes tn, so the unsigned difference cannot wrap.
                if (tn - t < 3 || !isLetter(text[t]) || !isLetter(text[t + 1]) ||
                    !isLetter(text[t + 2]))
                    return fail(ERR_INVALID_DATE_FORMAT);
                char name[3] = {upper(text[t]), upper(text[t + 1]), upper(text[t + 2])};
                mo = monthByName(name);
                t += 3;
                p = p + 3 < pn ? p + 3 : pn;
            } else if (!optional(mo)) {
                return fail(ERR_INVALID_DATE_FORMAT);
            }
            break;
        case 'f': {
            if (!isDigit(here())) return fail(ERR_INVALID_TIME_FORMAT);
            // The three pattern letters are used up at once, which lets the text have fewer digits
            // than that.
            p = p + 3 < pn ? p + 3 : pn;
            int value = 0, digits = 0;
            while (digits < 3 && isDigit(here())) {
                value = value * 10 + (here() - '0');
                ++digits;
                ++t;
            }
            // Digits after the third are dropped, even zeros, and the result becomes a warning
            // while parsing goes on.
            while (isDigit(here())) {
                rc = ERR_DATA_CVT_TRUNCATED;
                ++t;
            }
            ns = value;
            // Scales by the digits read: .12 is value 12 with 2 digits, and seven multiplications
            // make 120000000 nanoseconds.
            for (int i = digits; i < 9; ++i) ns *= 10;
            break;
        }
        case 't': {
            char a = upper(here());
            if ((a != 'A' && a != 'P') || tn - t < 2 || upper(text[t + 1]) != 'M')
                return fail(ERR_INVALID_TIME_FORMAT);
            marker = a == 'A' ? kAm : kPm;
            t += 2;
            p = p + 2 < pn ? p + 2 : pn;
            break;
        }
        default:
            return fail(ERR_INVALID_DATE_FORMAT);
        }
    }
    // Text left over after the pattern is an error; the search through the formats relies on this
    // to pass over patterns that are too short.
    if (t != tn) return fail(ERR_INVALID_DATE_FORMAT);

    // The marker's rule of this system's time texts: "pm" adds 12 to the
    // hour as written and "am" leaves it, so 12:30 am is 12:30, 00:30 pm is
    // 12:30 and 12:00 pm is 24:00; an hour above 12 with pm comes out above
    // 24 and is refused by the time check.
    if (marker == kPm) h += 12;

    if (count) *count += static_cast<int>(t);
    if (year) *year = y;
    if (month) *month = mo;
    if (day) *day = d;
    if (hour) *hour = h;
    if (minute) *minute = mi;
    if (second) *second = s;
    if (nanoseconds) *nanoseconds = ns;
    return rc;
}

namespace {

int dateByFormat(int format, std::string_view text, std::int32_t* out, int* count) {
    int y, mo, d;
    int rc = utParsePattern(DateFormatTable[format].pattern, text, &y, &mo, &d, nullptr, nullptr,
                            nullptr, nullptr, count);
    if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) return rc;
    // 96 becomes 1996 and 05 becomes 1905, so these formats cannot reach 2000.
    if (format <= 3) y += 1900;  // the two-digit years
    std::int32_t days;
    int rc2 = utDateToDays(y, mo, d, &days);
    if (rc2) return rc2;
    *out = days;
    return rc;
}

// Truncation counts as read, since the fields have been filled in.
bool parsed(int rc) { return rc == 0 || rc == ERR_DATA_CVT_TRUNCATED; }

}  // namespace

int utStrToDate(int format, std::string_view text, std::int32_t* out, int* count) {
    if (text.empty()) return ERR_INVALID_DATE_FORMAT;
    if (format == UT_DATE_FORMAT_ANY) {
        int rc = ERR_INVALID_DATE_FORMAT, used = 0;
        // The first pattern that fits decides. If its date then proves invalid, that error is
        // returned and no later format is tried.
        for (int f = 0; f < UT_DATE_FORMATS; ++f) {
            used = 0;
            rc = utParsePattern(DateFormatTable[f].pattern, text, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, &used);
            if (parsed(rc)) {
                // The trial has already counted these characters, and the second parse counts them
                // again.
                used = 0;
                rc = dateByFormat(f, text, out, &used);
                break;
            }
        }
        if (count) *count += used;
        return rc;
    }
    if (format < 0 || format >= UT_DATE_FORMATS || DateFormatTable[format].code != format)
        return ERR_SQL_INTERNAL;
    return dateByFormat(format, text, out, count);
}

int utParseTimeParts(int format, std::string_view text, int* hour, int* minute, int* second,
                     std::int32_t* nanoseconds, int* count) {
    if (text.empty()) return ERR_INVALID_TIME_FORMAT;
    int h, mi, s, used = 0, rc = ERR_INVALID_TIME_FORMAT;
    std::int32_t ns;
    if (format == UT_TIME_FORMAT_ANY) {
        for (int f = 0; f < UT_TIME_FORMATS; ++f) {
            used = 0;
            rc = utParsePattern(TimeFormatTable[f].pattern, text, nullptr, nullptr, nullptr, &h, &mi,
                                &s, &ns, &used);
            if (parsed(rc)) break;
        }
    } else if (format < 0 || format >= UT_TIME_FORMATS || TimeFormatTable[format].code != format) {
        return ERR_SQL_INTERNAL;
    } else {
        rc = utParsePattern(TimeFormatTable[format].pattern, text, nullptr, nullptr, nullptr, &h, &mi,
                            &s, &ns, &used);
    }
    // The count grows even when the text is refused.
    if (count) *count += used;
    if (!parsed(rc)) return rc;
    int rc2 = utCheckHms(h, mi, s);
    std::int32_t time;
    // The time itself is thrown away; the conversion runs only so that the outputs stay untouched
    // when the parts do not make a valid time.
    if (!rc2) rc2 = utHmsToTime(h, mi, s, ns, &time);
    if (rc2) return rc2;
    *hour = h;
    *minute = mi;
    *second = s;
    *nanoseconds = ns;
    return rc;
}

int utStrToTime(int format, std::string_view text, std::int32_t* out, int* count) {
    int h, mi, s;
    std::int32_t ns;
    int rc = utParseTimeParts(format, text, &h, &mi, &s, &ns, count);
    if (!parsed(rc)) return rc;
    int rc2 = utHmsToTime(h, mi, s, ns, out);
    // An error from the conversion wins over a truncation warning, which is otherwise passed on
    // with the time stored.
    return rc2 ? rc2 : rc;
}
