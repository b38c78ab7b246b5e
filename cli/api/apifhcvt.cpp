// The converter of fetched values: every value that reaches the application
// from a RowBlock is turned here from the engine's form (its ValueKind,
// length and bytes, with the column's SDT) into the C type that the
// application asked for. Texts are written within the target length, the
// terminator included; character, binary and long values can be taken in
// pieces, the column's binding counting what was already returned, and a
// long value can go to a client file.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apicvtfast.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odblk.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

// The defaults are placeholders, not a real date. They stay in place when a day number or
// timestamp cannot be taken apart, because dateParts and tsParts write the parts only on success,
// so a caller can format or store them without looking at the code.
struct DateParts {
    int year = 9999;
    int month = 99;
    int day = 99;
};
// The same placeholder rule as for DateParts: every field keeps 99 unless timeParts or tsParts
// succeeds.
struct TimeParts {
    int hour = 99;
    int minute = 99;
    int second = 99;
    std::int32_t rest = 99;  // tenths of a millisecond in a text
};

// The value is copied out byte by byte because it may lie at any address within a row, where a
// direct 4-byte read could be misaligned. The bytes are taken in the machine's own order.
std::int32_t readI32(const unsigned char* v) {
    std::int32_t x = 0;
    std::memcpy(&x, v, sizeof x);
    return x;
}

std::int16_t readI16(const unsigned char* v) {
    std::int16_t x = 0;
    std::memcpy(&x, v, sizeof x);
    return x;
}

// Any length other than 4 is read as 8 bytes, so the length must be 4 or 8. A 4-byte value widens
// to double without loss.
double readFlt(const unsigned char* v, std::int32_t n) {
    if (n == 4) {
        float f = 0;
        std::memcpy(&f, v, sizeof f);
        return f;
    }
    double d = 0;
    std::memcpy(&d, v, sizeof d);
    return d;
}

// An INT value of 2 or 4 bytes (checked when the block was read).
std::int32_t readInt(const unsigned char* v, std::int32_t n) { return n == 4 ? readI32(v) : readI16(v); }

// Every failure of the decimal library becomes ERR_API_INTERNAL, and nothing is posted here; the
// caller posts it with the length and type it knows.
int loadDec(const unsigned char* v, std::int32_t n, PackedDecimal* d) {
    *d = PackedDecimal{};
    return utDecLoad(std::span<const std::uint8_t>(v, static_cast<std::size_t>(n)), d) == 0 ? RTN_OK
                                                                                          : ERR_API_INTERNAL;
}

// Leaves *p untouched on failure, so a caller that ignores the returned code still has the
// placeholders to write.
int dateParts(std::int32_t days, DateParts* p) {
    int y = 0, m = 0, d = 0;
    const int rc = utDaysToDate(days, &y, &m, &d, nullptr);
    if (rc == RTN_OK) *p = DateParts{y, m, d};
    return rc;
}

// Like dateParts, it fills *p only on success and hands back the library's code.
int timeParts(std::int32_t time, TimeParts* p) {
    int h = 0, m = 0, s = 0;
    std::int32_t rest = 0;
    const int rc = utTimeToHms(time, &h, &m, &s, &rest);
    if (rc == RTN_OK) *p = TimeParts{h, m, s, rest};
    return rc;
}

// A timestamp's parts; placeholders when it is none. Returns the library's
// code.
int tsParts(const PackedDecimal* ts, DateParts* dp, TimeParts* tp, std::int32_t* nanos) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::int32_t ns = 0;
    const int rc = utTsToParts(ts, &y, &mo, &d, &h, &mi, &s, &ns);
    // Nanoseconds are cut, not rounded, to tenths of a millisecond for the text: 123456789 gives
    // 1234. The full count goes out through nanos for a timestamp structure. On failure the parts
    // keep their placeholders and nanos gets nine nines.
    if (rc == RTN_OK) {
        *dp = DateParts{y, mo, d};
        *tp = TimeParts{h, mi, s, ns / 100000};
        *nanos = ns;
    } else {
        *nanos = 999999999;
    }
    return rc;
}

// A format code outside the table falls back to the width of row 0, so the table must have at
// least one row.
int formatWidth(const DtFormatRow* table, int count, int code) {
    return code >= 0 && code < count ? table[code].width : table[0].width;
}

// Copies a text whole and terminates it; the caller made sure it fits.
void putText(void* target, const char* text, std::int32_t n) {
    auto* out = static_cast<char*>(target);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
}

// The next piece of a character or binary value: bytes not yet returned.
std::int32_t remainingOf(const ColumnBinding* b, std::int32_t length) {
    // A missing binding means that nothing was returned yet. A count at or past the length gives
    // 0, never a negative rest: of 10 bytes with 4 returned, 6 remain; with 10 returned, 0.
    const std::int32_t done = b != nullptr ? b->returned : 0;
    return done >= 0 && done < length ? length - done : 0;
}

// Counts n more bytes as returned. A complete value also loses its pointer in the binding, which
// is where apiServeRow notes an unbound value, so no later piece can be taken from it. Values that
// are delivered whole pass 0 and true.
void advance(ColumnBinding* b, std::int32_t n, bool complete) {
    if (b == nullptr) return;
    b->returned += n;
    if (complete) b->value = nullptr;
}

// The next piece of a long value as characters or bytes; 64 when more of
// it remains.
int longPiece(CCMD* s, ColumnBinding* b, const unsigned char* v, void* target, std::int32_t tl, int cType,
              std::int32_t* out) {
    bool more = false;
    const int rc = apiLongToBuffer(s, b, v, target, tl, cType, &more, out);
    // A failure goes back as it is, before the flag for a remaining rest is looked at.
    if (rc >= NET_CODE_FAILURE) return rc;
    if (more) return API_POST(s, ERR_DATA_TRUNCATED, *out, tl, 0);
    return rc;
}

// The next piece of a LONG VARBINARY value as hexadecimal text: as many
// bytes as the target holds digits for, two digits a byte.
int longHexPiece(CCMD* s, ColumnBinding* b, const unsigned char* v, char* text, std::int32_t tl, std::int32_t* out) {
    // Half of the target without its terminator gives the bytes that fit, plus one byte that is
    // never counted as data below. With tl 11 the area is 6, and 5 bytes become 10 digits and a
    // terminator. With tl 0 the area is still 1, so the length can be asked for.
    const std::int32_t area = (tl > 0 ? (tl - 1) / 2 : 0) + 1;
    void* mem = nullptr;
    const int arc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(area), &mem, &s->resultKey);
    if (arc != RTN_OK) return API_POST(s, arc, area, 0, 0);
    auto* piece = static_cast<unsigned char*>(mem);
    bool more = false;
    std::int32_t rest = 0;
    const int rc = apiLongToBuffer(s, b, v, piece, area, SQL_C_CHAR, &more, &rest);
    if (rc >= NET_CODE_FAILURE) return rc;
    // The length is reported in digits, twice the bytes. 0x3fffffff doubled is 2147483646 and
    // still fits 32 bits; one byte more would overflow.
    if (rest > 0x3fffffff) return API_POST(s, ERR_REST_DATA_LEN_OVERFLOW, rest, 0, 0);
    *out = 2 * rest;
    // rest counts what was left before this piece, so it can exceed the piece itself. With rest 20
    // and area 6, 5 bytes are written as digits while *out says 40.
    const std::int32_t n = rest < area - 1 ? rest : area - 1;
    static const char hex[] = "0123456789abcdef";
    // Without a target length not even the terminator may be written; only *out is set.
    if (tl > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            text[2 * i] = hex[piece[i] >> 4];
            text[2 * i + 1] = hex[piece[i] & 0xF];
        }
        text[2 * n] = '\0';
    }
    if (more) return API_POST(s, ERR_DATA_TRUNCATED, *out, tl, 0);
    return rc;
}

// Writes a value as terminated text. The kind picks the branch, and within it the column's SDT
// tells a date, time or timestamp from a plain number. The length goes to *out before the target
// is checked, so a call with length 0 still learns how much room is needed.
int toChar(CCMD* s, const ColumnDescription* desc, ColumnBinding* b, std::uint16_t kind, std::int32_t length,
           const unsigned char* v, void* target, std::int32_t tl, std::int32_t* out) {
    const CDCB* c = s->conn;
    const int sdt = desc->sdt;
    auto* text = static_cast<char*>(target);
    // From here on tl is 0 or more, and once a branch has dealt with 0, tl - 1 is a valid index
    // for the terminator.
    if (tl < 0) tl = 0;
    switch (kind) {
    case VK_CHAR: {
        const std::int32_t remaining = remainingOf(b, length);
        *out = remaining;
        // This leaves before advance, so the value stays whole for the next call.
        if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, remaining, tl, 0);
        // One byte is kept for the terminator. With 10 bytes remaining and tl 5, 4 are copied,
        // *out says 10 and the code is ERR_DATA_TRUNCATED; the binding then counts 4 as returned
        // and 6 remain.
        const std::int32_t n = remaining < tl - 1 ? remaining : tl - 1;
        int rc = RTN_OK;
        if (n < remaining) rc = API_POST(s, ERR_DATA_TRUNCATED, remaining, tl, 0);
        putText(target, reinterpret_cast<const char*>(v), n);
        advance(b, n, n == remaining);
        // Trimming comes after advance, so the binding counts the blanks as returned and the next
        // piece starts at the right byte. The loop stops at one character: a text of blanks keeps
        // a single blank, and an empty one stays empty. For "ab" and two blanks, *out becomes 2.
        if (s->trimBlanks != 0) {
            std::int32_t kept = n;
            while (kept > 1 && text[kept - 1] == ' ') --kept;
            text[kept] = '\0';
            *out = kept;
        }
        return rc;
    }
    case VK_INT: {
        // Dates and times arrive as 4-byte integers too, so they must be picked out before the
        // value is printed as a number.
        if (sdt == SDT_DATE) {
            if (length != 4) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
            const int width = formatWidth(DateFormatTable, UT_DATE_FORMATS, c->dateOut);
            *out = width;
            if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, tl, width, 0);
            DateParts p;
            // The code is ignored on purpose of the placeholders: a number that is no date is
            // formatted from the 9999 and 99 of DateParts.
            dateParts(readI32(v), &p);
            const int rc = utDateToStr(c->dateOut, p.year, p.month, p.day, text, static_cast<std::size_t>(tl - 1));
            if (rc != RTN_OK) return API_POST(s, rc, tl, width, 0);
            // The terminator goes behind the formatted width or on the last byte of the target,
            // whichever comes first: width 10 with tl 11 puts it at index 10.
            text[width < tl - 1 ? width : tl - 1] = '\0';
            advance(b, 0, true);
            return RTN_OK;
        }
        if (sdt == SDT_TIME) {
            if (length != 4) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
            const int width = formatWidth(TimeFormatTable, UT_TIME_FORMATS, c->timeOut);
            *out = width;
            if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, tl, width, 0);
            TimeParts p;
            timeParts(readI32(v), &p);
            int rc = utTimeToStr(c->timeOut, p.hour, p.minute, p.second, p.rest, text,
                                 static_cast<std::size_t>(tl - 1));
            // A time that does not fit is cut rather than refused. *out is lowered to the
            // characters kept, so the terminator below lands on the last byte of the target. Any
            // other failure is reported as an overflow.
            if (rc == ERR_EXCEED_BUF) {
                rc = ERR_DATA_TRUNCATED;
                *out = tl - 1;
            } else if (rc != RTN_OK) {
                return API_POST(s, ERR_DATA_CVT_OVERFLOW, tl, width, 0);
            }
            text[*out < tl - 1 ? *out : tl - 1] = '\0';
            advance(b, 0, true);
            return rc;
        }
        // The longest number, -2147483648, takes 11 characters and the terminator, so 16 bytes are
        // enough.
        char buf[16];
        const int n = length == 4 ? std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(readI32(v)))
                                  : std::snprintf(buf, sizeof buf, "%d", static_cast<int>(readI16(v)));
        *out = n;
        if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, n, tl, 0);
        // A number is written whole or not at all, since losing digits would change its value. For
        // -12345 the target needs 7 bytes.
        if (n > tl - 1) return API_POST(s, ERR_DATA_CVT_OVERFLOW, n, tl, 0);
        putText(target, buf, n);
        advance(b, 0, true);
        return RTN_OK;
    }
    case VK_FLT: {
        const double x = readFlt(v, length);
        char buf[400];
        // Printing without decimals first measures the integer part with its sign. The buffer
        // holds even the largest double, which has 309 digits.
        const int w = std::snprintf(buf, sizeof buf, "%.0f", x);
        *out = w;
        if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, w, tl, 0);
        if (w > tl - 1) return API_POST(s, ERR_DATA_CVT_OVERFLOW, w, tl, 0);
        // What the integer part leaves free goes to decimals, less one byte for the point and one
        // for the terminator. For 3.14159 with tl 10, w is 1 and decimals is 7, giving 3.1415900,
        // 9 characters. A target that just holds the integer part gives a negative count, hence
        // the floor of 0.
        int decimals = tl - 2 - w;
        if (decimals < 0) decimals = 0;
        int n = length == 8 ? std::snprintf(buf, sizeof buf, "%*.*lf", w, decimals, x)
                            : std::snprintf(buf, sizeof buf, "%*.*f", w, decimals, x);
        if (n < 0) n = 0;
        // snprintf returns the length it wanted, which for a large target can exceed the buffer.
        // The count is cut first to what the buffer holds and then to what the target holds, or
        // putText would read or write too far.
        if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
        if (n > tl - 1) n = tl - 1;
        *out = n;
        putText(target, buf, n);
        advance(b, 0, true);
        return RTN_OK;
    }
    case VK_DEC: {
        PackedDecimal d{};
        if (loadDec(v, length, &d) != RTN_OK) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        // A timestamp travels as a packed decimal, so only the SDT tells it from a number.
        if (sdt == SDT_TIMESTAMP) {
            const int dw = formatWidth(DateFormatTable, UT_DATE_FORMATS, c->dateOut);
            // The text is the date, one separator and the time; widths of 10 and 8 give 19.
            const int tw = formatWidth(TimeFormatTable, UT_TIME_FORMATS, c->timeOut);
            *out = dw + tw + 1;
            if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, tl, *out, 0);
            DateParts dp;
            TimeParts tp;
            std::int32_t ns = 0;
            // As with dates, the code is ignored and a value that is no timestamp is formatted
            // from the placeholders.
            tsParts(&d, &dp, &tp, &ns);
            int rc = utTsToStr(c->dateOut, c->timeOut, dp.year, dp.month, dp.day, tp.hour, tp.minute, tp.second,
                               tp.rest, text, static_cast<std::size_t>(tl - 1));
            if (rc == ERR_EXCEED_BUF) {
                rc = ERR_DATA_TRUNCATED;
                *out = tl - 1;
            } else if (rc != RTN_OK) {
                return API_POST(s, ERR_DATA_CVT_OVERFLOW, tl, 0, 0);
            }
            text[*out < tl - 1 ? *out : tl - 1] = '\0';
            advance(b, 0, true);
            return rc;
        }
        char full[48];
        if (utDecToStr(&d, full, sizeof full, -1) != 0) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        const auto n = static_cast<std::int32_t>(std::strlen(full));
        *out = n;
        if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, n, tl, 0);
        // The value counts as taken before its fit is known, so a decimal that is cut below is not
        // continued by a later piece.
        advance(b, 0, true);
        if (n <= tl - 1) {
            putText(target, full, n);
            return RTN_OK;
        }
        // Fraction digits are dropped, never integer digits nor the point.
        const char* point = std::strchr(full, '.');
        // The point and all digits before it must fit. 123.45 with tl 5 becomes "123." with
        // ERR_DATA_TRUNCATED; with tl 4 the four characters up to the point exceed the 3
        // available, and it is an overflow.
        if (point != nullptr && point - full + 1 <= tl - 1) {
            putText(target, full, tl - 1);
            return API_POST(s, ERR_DATA_TRUNCATED, n, tl, d.scale);
        }
        return API_POST(s, ERR_DATA_CVT_OVERFLOW, n, tl, d.scale);
    }
    case VK_BIN:
    case VK_OID: {
        const std::int32_t remaining = remainingOf(b, length);
        *out = 2 * remaining;
        if (tl == 0) return API_POST(s, ERR_DATA_TRUNCATED, remaining, tl, 0);
        std::int32_t n = remaining;
        int rc = RTN_OK;
        // Only whole bytes are written, two digits each, so the next piece starts on a byte. With
        // 8 bytes remaining and tl 10, n is 4: 8 digits, the terminator, and one byte of the
        // target unused.
        if (2 * remaining > tl - 1) {
            n = (tl - 1) / 2;
            rc = API_POST(s, ERR_DATA_TRUNCATED, remaining, tl, 0);
        }
        static const char hex[] = "0123456789abcdef";
        for (std::int32_t i = 0; i < n; ++i) {
            text[2 * i] = hex[v[i] >> 4];
            text[2 * i + 1] = hex[v[i] & 0xF];
        }
        text[2 * n] = '\0';
        advance(b, n, n == remaining);
        return rc;
    }
    // Long values share one kind; the SDT decides whether the bytes are text already or must be
    // spelled out as hexadecimal.
    case VK_BLOB:
        if (sdt == SDT_LCHR || sdt == SDT_FILE) return longPiece(s, b, v, target, tl, SQL_C_CHAR, out);
        if (sdt == SDT_LBIN) return longHexPiece(s, b, v, text, tl, out);
        return API_POST(s, ERR_API_INTERNAL, sdt, 0, 0);
    default:
        return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, kind, sdt, 0);
    }
}

// SQL_C_LONG (wide) and SQL_C_SHORT.
int toInteger(CCMD* s, const ColumnDescription* desc, std::uint16_t kind, std::int32_t length,
              const unsigned char* v, bool wide, void* target, std::int32_t* out) {
    const int sdt = desc->sdt;
    // The result is held in 64 bits, so both ranges can be checked before it is narrowed. A
    // failure leaves the target unwritten, while a lost fraction still stores the integer.
    const std::int64_t lo = wide ? -2147483648LL : -32768;
    const std::int64_t hi = wide ? 2147483647LL : 32767;
    std::int64_t result = 0;
    int rc = RTN_OK;
    switch (kind) {
    case VK_INT:
        // The integer behind a date or time is an internal count, so it is refused rather than
        // handed out as a number.
        if (sdt == SDT_DATE || sdt == SDT_TIME) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
        result = readInt(v, length);
        if (result < lo || result > hi) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
        break;
    case VK_FLT: {
        const double x = readFlt(v, length);
        // The untruncated value is tested, so 32767.5 overflows a short. A 4-byte float needs >=
        // because it cannot hold 2147483647: the nearest value is 2147483648, which is already out
        // of range.
        const bool over = wide ? (length == 4 ? (x >= 2147483648.0 || x < -2147483648.0)
                                              : (x > 2147483647.0 || x < -2147483648.0))
                               : (x > 32767.0 || x < -32768.0);
        // NaN compares false with both bounds and needs its own test; casting it to an integer
        // would be undefined.
        if (over || std::isnan(x)) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
        result = static_cast<std::int64_t>(std::trunc(x));
        if (static_cast<double>(result) < x) rc = ERR_DATA_CVT_TRUNCATED;
        break;
    }
    case VK_DEC: {
        if (sdt == SDT_TIMESTAMP) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
        PackedDecimal d{};
        if (loadDec(v, length, &d) != RTN_OK) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        if (wide) {
            std::int32_t i = 0;
            if (utDecToI32(&d, &i) != 0) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
            result = i;
            // Comparing the integer with the decimal reveals a lost fraction: 12.5 equals no
            // integer, so ERR_DATA_CVT_TRUNCATED is posted and the integer is still delivered.
            if (utDecCmpI32(&d, i) != 0) rc = API_POST(s, ERR_DATA_CVT_TRUNCATED, 0, 0, 0);
        } else {
            std::int16_t i = 0;
            if (utDecToI16(&d, &i) != 0) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
            result = i;
            if (utDecCmpI16(&d, i) != 0) rc = API_POST(s, ERR_DATA_CVT_TRUNCATED, 0, 0, 0);
        }
        break;
    }
    case VK_CHAR:
    case VK_BLOB:
        return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, kind, sdt, 0);
    default:
        return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
    }
    // No target length reaches this function, so the application's buffer must hold 4 bytes for a
    // long or 2 for a short. memcpy allows it to be unaligned.
    if (wide) {
        const auto r = static_cast<std::int32_t>(result);
        std::memcpy(target, &r, sizeof r);
        *out = 4;
    } else {
        const auto r = static_cast<std::int16_t>(result);
        std::memcpy(target, &r, sizeof r);
        *out = 2;
    }
    return rc;
}

// SQL_C_DOUBLE (wide) and SQL_C_FLOAT.
int toFloating(CCMD* s, const ColumnDescription* desc, std::uint16_t kind, std::int32_t length,
               const unsigned char* v, bool wide, void* target, std::int32_t* out) {
    const int sdt = desc->sdt;
    double x = 0;
    int rc = RTN_OK;
    switch (kind) {
    case VK_INT:
        if (sdt == SDT_DATE || sdt == SDT_TIME) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
        x = readInt(v, length);
        break;
    case VK_FLT:
        x = readFlt(v, length);
        // Only an 8-byte value can exceed the range of a float; the bound is the largest finite
        // float, so an infinity is refused as well.
        if (!wide && length == 8 && (x > 3.4028234663852886e38 || x < -3.4028234663852886e38)) {
            return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
        }
        break;
    case VK_DEC: {
        if (sdt == SDT_TIMESTAMP) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
        PackedDecimal d{};
        if (loadDec(v, length, &d) != RTN_OK) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        if (wide) {
            if (utDecToDbl(&d, &x) != 0) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
        } else {
            float f = 0;
            if (utDecToFlt(&d, &f) != 0) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, 0, 0);
            // The float goes back into x so that the comparison below sees the value as it will be
            // stored, rounding included.
            x = f;
        }
        if (utDecCmpDbl(&d, x) != 0) rc = API_POST(s, ERR_DATA_CVT_TRUNCATED, 0, 0, 0);
        break;
    }
    case VK_CHAR:
    case VK_BLOB:
        return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, kind, sdt, 0);
    default:
        return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
    }
    // As with integers, the size is fixed, 8 or 4 bytes, and the caller's buffer must provide it.
    if (wide) {
        std::memcpy(target, &x, sizeof x);
        *out = 8;
    } else {
        const auto f = static_cast<float>(x);
        std::memcpy(target, &f, sizeof f);
        *out = 4;
    }
    return rc;
}

// Hands over the engine's bytes unchanged. Characters, binary values and row ids can be taken in
// pieces, numbers only whole, and long values through longPiece.
int toBinary(CCMD* s, const ColumnDescription* desc, ColumnBinding* b, std::uint16_t kind, std::int32_t length,
             const unsigned char* v, void* target, std::int32_t tl, std::int32_t* out) {
    if (tl < 0) tl = 0;
    switch (kind) {
    case VK_BIN:
    case VK_CHAR:
    case VK_OID: {
        const std::int32_t remaining = remainingOf(b, length);
        *out = remaining;
        // There is no terminator, so the whole target is used: 10 bytes with tl 4 come as 4, 4 and
        // 2, the first two with ERR_DATA_TRUNCATED. An empty value copies nothing and is complete
        // at once.
        const std::int32_t n = remaining < tl ? remaining : tl;
        int rc = RTN_OK;
        if (n < remaining) rc = API_POST(s, ERR_DATA_TRUNCATED, remaining, tl, 0);
        if (n > 0) std::memcpy(target, v, static_cast<std::size_t>(n));
        advance(b, n, n == remaining);
        return rc;
    }
    case VK_INT:
    case VK_FLT:
    case VK_DEC:
        // Part of a number's bytes would mean nothing, so a short target is refused before
        // anything is copied.
        if (tl < length) return API_POST(s, ERR_DATA_CVT_OVERFLOW, length, tl, 0);
        std::memcpy(target, v, static_cast<std::size_t>(length));
        *out = length;
        advance(b, 0, true);
        return RTN_OK;
    case VK_BLOB:
        return longPiece(s, b, v, target, tl, SQL_C_BINARY, out);
    default:
        return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, kind, desc->sdt, 0);
    }
}

// Writes the 6 bytes of the ODBC date structure: signed year at 0, month at 2, day at 4. Copying
// by offset spares the target any alignment.
void putDate(void* target, const DateParts& p) {
    const std::int16_t y = static_cast<std::int16_t>(p.year);
    const std::uint16_t md[2] = {static_cast<std::uint16_t>(p.month), static_cast<std::uint16_t>(p.day)};
    auto* o = static_cast<unsigned char*>(target);
    std::memcpy(o, &y, 2);
    std::memcpy(o + 2, md, 4);
}

// Three 2-byte fields, 6 bytes in all; the time structure has no fraction, so rest is dropped.
void putTime(void* target, const TimeParts& p) {
    const std::uint16_t t[3] = {static_cast<std::uint16_t>(p.hour), static_cast<std::uint16_t>(p.minute),
                                static_cast<std::uint16_t>(p.second)};
    std::memcpy(target, t, 6);
}

// The date fills bytes 0 to 5, the time 6 to 11 and the fraction, in nanoseconds, 12 to 15: 16
// bytes in all.
void putTimestamp(void* target, const DateParts& d, const TimeParts& t, std::uint32_t fraction) {
    auto* o = static_cast<unsigned char*>(target);
    putDate(o, d);
    putTime(o + 6, t);
    std::memcpy(o + 12, &fraction, 4);
}

// SQL_C_DATE, SQL_C_TIME and SQL_C_TIMESTAMP.
int toDateTime(CCMD* s, const ColumnDescription* desc, std::uint16_t kind, std::int32_t length,
               const unsigned char* v, int cType, void* target, std::int32_t* out) {
    // A date converts to a date or timestamp, a time to a time or timestamp, and a timestamp to
    // all three. The size is fixed by the C type, so no target length is checked.
    const int sdt = desc->sdt;
    *out = cType == SQL_C_TIMESTAMP ? 16 : 6;
    if (kind == VK_CHAR || kind == VK_BLOB) return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, kind, sdt, 0);
    if (kind == VK_INT && (sdt == SDT_DATE || sdt == SDT_TIME)) {
        if (length != 4) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        const std::int32_t x = readI32(v);
        if (sdt == SDT_DATE) {
            if (cType == SQL_C_TIME) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
            DateParts p;
            const int rc = dateParts(x, &p);
            if (cType == SQL_C_DATE) {
                putDate(target, p);
                return RTN_OK;
            }
            // A date has no time of day, so the timestamp is set to midnight.
            putTimestamp(target, p, TimeParts{0, 0, 0, 0}, 0);
            return rc;
        }
        if (cType == SQL_C_DATE) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
        TimeParts p;
        const int rc = timeParts(x, &p);
        if (cType == SQL_C_TIME) {
            putTime(target, p);
            return rc;
        }
        // A time has no date, so the timestamp takes today's. If the clock cannot be read, the
        // placeholders remain.
        DateParts today;
        int y = 0, m = 0, d = 0;
        if (utToday(&y, &m, &d) == RTN_OK) today = DateParts{y, m, d};
        putTimestamp(target, today, p, 0);
        return rc;
    }
    if (kind == VK_DEC && sdt == SDT_TIMESTAMP) {
        PackedDecimal d{};
        if (loadDec(v, length, &d) != RTN_OK) return API_POST(s, ERR_API_INTERNAL, length, sdt, 0);
        DateParts dp;
        TimeParts tp;
        std::int32_t ns = 0;
        const int rc = tsParts(&d, &dp, &tp, &ns);
        if (cType == SQL_C_DATE) {
            putDate(target, dp);
            return RTN_OK;
        }
        if (cType == SQL_C_TIME) {
            putTime(target, tp);
            return rc;
        }
        // The full nanoseconds go out here, not the shortened rest that is kept for texts.
        putTimestamp(target, dp, tp, static_cast<std::uint32_t>(ns));
        return RTN_OK;
    }
    // Plain numbers, binary values and row ids end here.
    return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, sdt, 0);
}

// The C type that SQL_C_DEFAULT stands for.
int defaultCType(const ColumnDescription* desc) {
    // Integers and floats go by the length of the column description, not of the single value.
    // Decimals become text, which needs no binary rounding. A type not listed gives SQL_C_DEFAULT
    // back, which apiConvertValue then refuses as an invalid C type.
    switch (desc->sdt) {
    case SDT_INT:
        return desc->length == 4 ? SQL_C_LONG : SQL_C_SHORT;
    case SDT_FLT:
        return desc->length == 8 ? SQL_C_DOUBLE : SQL_C_FLOAT;
    case SDT_BIN:
    case SDT_TID:
    case SDT_LBIN:
        return SQL_C_BINARY;
    case SDT_CHR:
    case SDT_VAR:
    case SDT_DEC:
    case SDT_LCHR:
    case SDT_FILE:
        return SQL_C_CHAR;
    case SDT_TIMESTAMP:
        return SQL_C_TIMESTAMP;
    case SDT_DATE:
        return SQL_C_DATE;
    case SDT_TIME:
        return SQL_C_TIME;
    default:
        return SQL_C_DEFAULT;
    }
}

}  // namespace

// Resolves the C type, refuses what cannot be converted and passes the rest to the converter for
// that type. Codes below NET_CODE_FAILURE, truncation among them, come with a value delivered;
// from that code on the conversion was refused.
int apiConvertValue(CCMD* s, const ColumnDescription* desc, ColumnBinding* b, std::uint16_t kind,
                    std::int32_t length, const unsigned char* value, int cType, void* target,
                    std::int32_t targetLength, std::int32_t* outLength) {
    // apiServeRow calls here only after apiConvertCommon has declined the value; the attempt is
    // repeated for a caller that did not make it.
    std::int32_t direct = 0;
    if (apiConvertCommon(s, desc, b, kind, length, value, cType, target, targetLength, &direct)) {
        if (outLength != nullptr) *outLength = direct;
        return RTN_OK;
    }
    // The default must be resolved first, so that the switch below sees a definite type. The
    // signed names then fold into the plain ones, and the converters need to know only SQL_C_LONG
    // and SQL_C_SHORT.
    if (cType == SQL_C_DEFAULT) cType = defaultCType(desc);
    if (cType == API_C_SLONG) cType = SQL_C_LONG;
    if (cType == API_C_SSHORT) cType = SQL_C_SHORT;
    switch (cType) {
    case API_C_UTINYINT:
    case API_C_STINYINT:
    case API_C_ULONG:
    case API_C_USHORT:
    case SQL_C_BIT:
        // API_C_ULONG and API_C_USHORT pass apiFetchCType, so a column can be bound to them;
        // unless apiConvertCommon took the value, the refusal comes only with the fetch.
        return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, cType, 0, 0);
    case SQL_C_CHAR:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_BINARY:
    case SQL_C_TINYINT:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
        break;
    default:
        return API_POST(s, ERR_INV_C_TYPE, cType, 0, 0);
    }
    if (cType == SQL_C_TINYINT) {
        // The value goes to the client file that the target names.
        if (kind != VK_BLOB) return API_POST(s, ERR_TYPE_INCOMPATIBLE, kind, 0, 0);
        std::int32_t out = 0;
        // targetLength is here the length given for the file name, not the size of a buffer, and a
        // negative one is passed as 0.
        const int rc = apiLongToFile(s, b, value, static_cast<const char*>(target),
                                     targetLength > 0 ? targetLength : 0, &out);
        if (rc < NET_CODE_FAILURE && outLength != nullptr) *outLength = out;
        return rc;
    }
    std::int32_t out = 0;
    int rc = RTN_OK;
    // NULL is tested before the target, because it writes nothing there: only the length tells the
    // application, so a missing buffer is no error.
    if (kind == VK_NULL) {
        out = SQL_NULL_DATA;
        advance(b, 0, true);
    } else if (target == nullptr) {
        return API_POST(s, ERR_INV_ARG_VAL, cType, 0, 0);
    } else {
        switch (cType) {
        case SQL_C_CHAR:
            rc = toChar(s, desc, b, kind, length, value, target, targetLength, &out);
            break;
        case SQL_C_LONG:
        case SQL_C_SHORT:
            rc = toInteger(s, desc, kind, length, value, cType == SQL_C_LONG, target, &out);
            break;
        case SQL_C_FLOAT:
        case SQL_C_DOUBLE:
            rc = toFloating(s, desc, kind, length, value, cType == SQL_C_DOUBLE, target, &out);
            break;
        case SQL_C_BINARY:
            rc = toBinary(s, desc, b, kind, length, value, target, targetLength, &out);
            break;
        default:
            rc = toDateTime(s, desc, kind, length, value, cType, target, &out);
            break;
        }
        // Character and binary conversions call advance themselves, since they may leave a rest.
        // The other types deliver everything in one call and are completed here. After a failure
        // the value's pointer stays, so it can still be asked for as another type.
        if (rc < NET_CODE_FAILURE && cType != SQL_C_CHAR && cType != SQL_C_BINARY) advance(b, 0, true);
    }
    // The length is written even when the converter failed, for instance the room that an
    // overflowing text needs. apiServeRow returns on a failure before it copies this length to the
    // application.
    if (outLength != nullptr) *outLength = out;
    return rc;
}

// The C types that apiBindCol accepts. This is wider than what can be converted: whether a type
// suits the column is decided by apiConvertValue when a value is there.
bool apiFetchCType(int cType) {
    switch (cType) {
    case API_C_ULONG:
    case API_C_USHORT:
    case API_C_SLONG:
    case API_C_SSHORT:
    case SQL_C_TINYINT:
    case SQL_C_BINARY:
    case SQL_C_CHAR:
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_DEFAULT:
        return true;
    default:
        return false;
    }
}

// Types whose size follows from the type itself. apiBindCol accepts a negative buffer length only
// for these. SQL_C_DEFAULT is not among them, as it can turn out to be character or binary, where
// the length limits what is written.
bool apiFixedCType(int cType) {
    switch (cType) {
    case SQL_C_SHORT:
    case API_C_SSHORT:
    case API_C_USHORT:
    case SQL_C_LONG:
    case API_C_SLONG:
    case API_C_ULONG:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
        return true;
    default:
        return false;
    }
}
