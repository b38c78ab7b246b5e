// TIMESTAMP values: a packed decimal of precision 17 and scale 10 holding the
// day number and the elapsed fraction of the day.
#include "ut/src/utdate.h"
#include "ut/src/utdtpriv.h"

namespace {

// 8640 nanoseconds times 10^10 units is exactly this number, so a whole day converts to units with
// no remainder.
constexpr std::int64_t kNsPerDay = 86400LL * 1000000000LL;
// One unit of the tenth fraction digit is 8640 nanoseconds of a day.
constexpr std::int64_t kNsPerUnit = 8640;
constexpr std::int64_t kUnitsPerDay = 10000000000LL;

// The 17 digits of a non-negative value below 10^17 as DEC(17,10).
void storeTs(std::int64_t v, PackedDecimal* out) {
    std::uint8_t nib[18];
    nib[0] = 0;  // sign digit: positive
    for (int i = 17; i >= 1; --i) {
        nib[i] = static_cast<std::uint8_t>(v % 10);
        v /= 10;
    }
    out->precision = UT_TS_PRECISION;
    out->scale = UT_TS_SCALE;
    // Two digits go into each byte, the even index in the high half. Day 1 at noon, 15000000000
    // units, is stored as 00 00 00 01 50 followed by zeros.
    for (int b = 0; b < 9; ++b) out->digits[b] = static_cast<std::uint8_t>(nib[2 * b] << 4 | nib[2 * b + 1]);
    out->digits[9] = 0;
}

bool parsed(int rc) { return rc == 0 || rc == ERR_DATA_CVT_TRUNCATED; }

}  // namespace

// The result is written only after every check has passed, so a refused call leaves it as it was.
int utMakeTs(std::int32_t days, std::int32_t seconds, std::int32_t nanoseconds, PackedDecimal* out) {
    int rc = utCheckDays(days);
    if (rc) return rc;
    if (seconds < 0 || nanoseconds < 0 || nanoseconds > 999999999) return ERR_INVALID_TIMESTAMP;
    // Even the largest 32-bit second count fits 64 bits after this multiplication, so the range
    // can be checked afterwards. Exactly 86400 seconds is allowed and becomes the start of the
    // next day.
    const std::int64_t ns = static_cast<std::int64_t>(seconds) * 1000000000LL + nanoseconds;
    if (ns > kNsPerDay) return ERR_INVALID_TIMESTAMP;
    const std::int64_t fraction = (ns + kNsPerUnit / 2) / kNsPerUnit;  // half up
    // A whole day's fraction is the next day, which the last day has not.
    if (days == UT_MAX_DAYS && fraction >= kUnitsPerDay) return ERR_INVALID_TIMESTAMP;
    storeTs(static_cast<std::int64_t>(days) * kUnitsPerDay + fraction, out);
    return 0;
}

int utSplitTs(const PackedDecimal* ts, std::int32_t* days, std::int32_t* seconds,
              std::int32_t* nanoseconds) {
    DecView view;
    // The digits are read straight from ts below, so the decimal has to pass this check before its
    // precision and scale are used as indexes.
    if (!ts || utDecNormalize(ts, &view) != 0) return ERR_INVALID_TIMESTAMP;
    const int precision = ts->precision, scale = ts->scale;
    const int bytes = precision / 2 + 1;
    const bool negative = (ts->digits[0] >> 4) == 9;
    // The digits are the last `precision` nibbles of the digit bytes.
    std::int64_t whole = 0, fraction = 0, denominator = 1;
    // Takes any precision and scale, not just 17 and 10. For DEC(4,2) the digits lie in halves 2
    // to 5 and the fraction begins at half 4.
    for (int i = 2 * bytes - precision; i < 2 * bytes; ++i) {
        int nibble = i % 2 ? ts->digits[i / 2] & 0x0F : ts->digits[i / 2] >> 4;
        if (negative) nibble = 9 - nibble;
        if (i < 2 * bytes - scale) {
            whole = whole * 10 + nibble;
        } else {
            fraction = fraction * 10 + nibble;
            denominator *= 10;
        }
    }
    if (negative && (whole != 0 || fraction != 0)) return ERR_INVALID_TIMESTAMP;
    // Milliseconds of the day, rounded half up: fraction * 86400000 / 10^scale.
    using u128 = unsigned __int128;
    // Doubling and adding the denominator rounds half up without floating point. For 0.0057870370
    // the exact result is 499999.9968, which becomes 500000 milliseconds. The product can outgrow
    // 64 bits when the scale is large, hence the wider type.
    const u128 twice = static_cast<u128>(fraction) * 86400000u * 2 + static_cast<u128>(denominator);
    std::int64_t ms = static_cast<std::int64_t>(twice / (static_cast<u128>(denominator) * 2));
    std::int64_t secs = ms / 1000;
    ms %= 1000;
    // The fraction is below one, so rounding can reach 86400 seconds but not pass it, and a single
    // carry into the day is enough.
    if (secs >= 86400) {
        secs -= 86400;
        ++whole;
    }
    // Compared while still 64 bits wide, since the cast below would cut a larger number down to
    // some other day.
    if (whole > UT_MAX_DAYS) return whole > INT32_MAX ? ERR_INVALID_TIMESTAMP : ERR_INVALID_DATE_INTEGER;
    int rc = utCheckDays(static_cast<std::int32_t>(whole));
    if (rc) return rc;
    if (days) *days = static_cast<std::int32_t>(whole);
    if (seconds) *seconds = static_cast<std::int32_t>(secs);
    if (nanoseconds) *nanoseconds = static_cast<std::int32_t>(ms * 1000000);
    return 0;
}

int utPartsToTs(int year, int month, int day, int hour, int minute, int second,
                std::int32_t nanoseconds, PackedDecimal* out) {
    std::int32_t days, time;
    int rc = utDateToDays(year, month, day, &days);
    if (!rc) rc = utHmsToTime(hour, minute, second, nanoseconds, &time);
    // The time counts ten-thousandths of a second: 372301234 splits into 37230 seconds and
    // 123400000 nanoseconds. 24:00:00 gives 86400 seconds, which utMakeTs carries into the next
    // day.
    if (!rc) rc = utMakeTs(days, time / 10000, time % 10000 * 100000, out);
    return rc;
}

int utTsToParts(const PackedDecimal* ts, int* year, int* month, int* day, int* hour, int* minute,
                int* second, std::int32_t* nanoseconds) {
    std::int32_t days, secs, ns;
    int rc = utSplitTs(ts, &days, &secs, &ns);
    if (rc) return rc;
    int y, mo, d, h, mi, s;
    rc = utDaysToDate(days, &y, &mo, &d, nullptr);
    // The seconds are below 86400 here, so the product fits 32 bits and the hour is at most 23.
    // The nanoseconds are whole milliseconds, so the division loses nothing.
    if (!rc) rc = utTimeToHms(secs * 10000 + ns / 100000, &h, &mi, &s, nullptr);
    if (rc) return rc;
    if (year) *year = y;
    if (month) *month = mo;
    if (day) *day = d;
    if (hour) *hour = h;
    if (minute) *minute = mi;
    if (second) *second = s;
    if (nanoseconds) *nanoseconds = ns;
    return 0;
}

int utStrToTs(int dateFormat, int timeFormat, std::string_view text, PackedDecimal* out, int* count) {
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    if (lead == text.size()) return ERR_INVALID_TIMESTAMP_FORMAT;
    // The first blank after the date ends it. Later blanks stay in the time part, as in "12:00:00
    // pm".
    const std::size_t blank = text.find(' ', lead);
    const std::string_view datePart =
        text.substr(lead, blank == std::string_view::npos ? std::string_view::npos : blank - lead);
    // Starts with the leading blanks, and both readers add what they read, so the total is a
    // position in the whole text.
    int used = static_cast<int>(lead);
    std::int32_t days;
    int rc = utStrToDate(dateFormat, datePart, &days, &used);
    int seconds = 0;
    std::int32_t ns = 0;
    if (parsed(rc) && blank != std::string_view::npos) {
        used += 1;  // the blank between date and time
        int h, mi, s;
        rc = utParseTimeParts(timeFormat, text.substr(blank + 1), &h, &mi, &s, &ns, &used);
        if (parsed(rc)) seconds = h * 3600 + mi * 60 + s;
    }
    // Added to the caller's count on failure too, to show how far reading got.
    if (count) *count += used;
    if (!parsed(rc)) return rc;
    int rc2 = utMakeTs(days, seconds, ns, out);
    // An error from building the value outranks a truncation warning from reading it.
    return rc2 ? rc2 : rc;
}
