// The parameter text scanner: a character value bound for a numeric, date or
// time parameter is read with the SQL lexer as exactly one literal (numbers,
// quoted strings, the {d}, {t} and {ts} clauses) and converted into the
// parameter's SDT, so that a parameter accepts what SQL text accepts.
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiparam.h"
#include "cli/odbc/odblk.h"
#include "ut/src/lxscan.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// Area for the value of one token. It is the whole stack area for a text of up to kShortText
// characters and the margin added to the text length for a longer one.
constexpr int kTokenArea = 260;
constexpr int kShortText = 128;
// The largest finite float, written as a double, so that storeFlt can compare before it narrows.
constexpr double kFloatMax = 3.4028234663852886e38;

// Where one converted value goes. v is the size of out in bytes and picks the width: 2 or 4 for
// INT, 4 or 8 for FLT. precision and scale matter only to DEC and TIMESTAMP targets. out belongs
// to the caller.
struct Target {
    CCMD* s;
    int sdt;
    std::int32_t v;
    int precision;
    int scale;
    unsigned char* out;
};

int overflow(const Target& t, std::int32_t v1 = 0, std::int32_t v2 = 0, std::int32_t v3 = 0) {
    return API_POST(t.s, ERR_DATA_CVT_OVERFLOW, v1, v2, v3);
}

// memcpy rather than a cast pointer, since out is a plain byte address with no promised alignment.
void put16(unsigned char* out, std::int16_t v) { std::memcpy(out, &v, 2); }
void put32(unsigned char* out, std::int32_t v) { std::memcpy(out, &v, 4); }

// A whole number (after truncation toward zero) into an INT of t.v bytes; 63
// when the fraction was dropped.
int storeIntFromDouble(const Target& t, double d) {
    const double lo = t.v == 2 ? -32768.0 : -2147483648.0;
    const double hi = t.v == 2 ? 32767.0 : 2147483647.0;
    // The bounds are tested before truncation, and in negated form so that NaN fails too; the
    // casts below would be undefined for either. With v = 2, 40000 is refused.
    if (!(d >= lo && d <= hi)) return overflow(t);
    const double w = std::trunc(d);
    if (t.v == 2) put16(t.out, static_cast<std::int16_t>(w));
    else put32(t.out, static_cast<std::int32_t>(w));
    // 12.5 stores 12 and -12.5 stores -12, both with the truncation code, while 32767.0 stores
    // without it.
    return w != d ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
}

// An 8-byte target takes the double as it is. For 4 bytes, warnInexact decides whether rounding is
// reported: fromApprox asks for it, the exact kinds do not, so 0.1e0 gives 63 and 0.1 gives 0.
int storeFlt(const Target& t, double d, bool warnInexact) {
    if (t.v == 8) {
        std::memcpy(t.out, &d, 8);
        return RTN_OK;
    }
    // NaN needs its own test because every ordered comparison with it is false.
    if (std::fabs(d) > kFloatMax || std::isnan(d)) return overflow(t);
    const float f = static_cast<float>(d);
    std::memcpy(t.out, &f, 4);
    return warnInexact && static_cast<double>(f) != d ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
}

// Rescales into a local first, so a value that does not fit the parameter's precision and scale
// leaves out untouched. v1 only goes into the posted error.
int storeDec(const Target& t, const PackedDecimal& d, int failCode, std::int32_t v1) {
    PackedDecimal r{};
    if (utDecRescale(&d, static_cast<std::uint16_t>(t.precision), static_cast<std::uint16_t>(t.scale), &r) != 0)
        return API_POST(t.s, ERR_DATA_CVT_OVERFLOW, failCode == 0 ? v1 : failCode, t.precision, t.scale);
    // Clears all t.v bytes, so that any the store does not write are zero and not remains of an
    // earlier value.
    std::memset(t.out, 0, static_cast<std::size_t>(t.v));
    utDecStore(&r, {t.out, static_cast<std::size_t>(t.v)});
    return RTN_OK;
}

// A day number from a double: within the 32-bit range and a valid day.
int storeDayFromDouble(const Target& t, double d, bool checkDay) {
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return overflow(t);
    const double w = std::trunc(d);
    const auto day = static_cast<std::int32_t>(w);
    // The range test above made the cast valid; this one asks whether the number is a day at all.
    // Callers that start from a timestamp pass checkDay false.
    if (checkDay && utCheckDays(day) != 0) return overflow(t, day);
    put32(t.out, day);
    return w != d ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
}

// Converts a timestamp value (kind 30 or a read quoted text) to the target.
int fromTimestamp(const Target& t, const PackedDecimal& ts) {
    double d = 0.0;
    switch (t.sdt) {
    case PSDT_INT:
        utDecToDbl(&ts, &d);
        return storeIntFromDouble(t, d);
    case PSDT_FLT:
        utDecToDbl(&ts, &d);
        return storeFlt(t, d, false);
    case PSDT_DEC: return storeDec(t, ts, 0, 0);
    case PSDT_DATE:
        utDecToDbl(&ts, &d);
        return storeDayFromDouble(t, d, false);
    // Stored as it stands, without a rescale to the parameter's precision and scale.
    case PSDT_TIMESTAMP:
        std::memset(t.out, 0, static_cast<std::size_t>(t.v));
        utDecStore(&ts, {t.out, static_cast<std::size_t>(t.v)});
        return RTN_OK;
    default: return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, 0, 0);
    }
}

// Serves plain integers and {d} literals alike, as both arrive as a 32-bit number. For DATE and
// TIMESTAMP that number is taken as a day and must pass utCheckDays, so 0 is refused.
int fromInteger(const Target& t, std::int32_t v) {
    PackedDecimal d{};
    switch (t.sdt) {
    case PSDT_INT:
        if (t.v == 2) {
            if (v < -32768 || v > 32767) return overflow(t, v);
            put16(t.out, static_cast<std::int16_t>(v));
        } else {
            put32(t.out, v);
        }
        return RTN_OK;
    case PSDT_FLT: return storeFlt(t, static_cast<double>(v), false);
    case PSDT_DEC:
        utI32ToDec(v, &d);
        return storeDec(t, d, 0, v);
    case PSDT_DATE:
        if (utCheckDays(v) != 0) return overflow(t, v);
        put32(t.out, v);
        return RTN_OK;
    case PSDT_TIMESTAMP:
        if (utCheckDays(v) != 0) return overflow(t, v);
        utI32ToDec(v, &d);
        return storeDec(t, d, 0, v);
    default: return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, 0, 0);
    }
}

// The literal arrives as digit text plus a scale. INT, FLT and DATE go through a double; DEC and
// TIMESTAMP convert from the digits directly, so they do not pick up binary rounding.
int fromExact(const Target& t, const LxToken& tok) {
    const std::int16_t scale = lxTokDecScale(tok);
    const char* digits = lxTokDecText(tok);
    double d = 0.0;
    PackedDecimal dec{};
    switch (t.sdt) {
    case PSDT_INT:
        utDecStrToDouble(digits, static_cast<std::int16_t>(tok.length), scale, &d);
        return storeIntFromDouble(t, d);
    case PSDT_FLT:
        utDecStrToDouble(digits, static_cast<std::int16_t>(tok.length), scale, &d);
        return storeFlt(t, d, false);
    case PSDT_DATE:
        utDecStrToDouble(digits, static_cast<std::int16_t>(tok.length), scale, &d);
        return storeDayFromDouble(t, d, true);
    case PSDT_DEC:
    case PSDT_TIMESTAMP: {
        // A positive result means the value does not fit, a negative one that fraction digits were
        // dropped. For precision 9 and scale 3, 1234567 needs seven whole digits where six are
        // left and overflows; 1.2345 is stored with code 63.
        const int rc = utStrToDec(digits, tok.length, static_cast<std::uint8_t>(scale), &dec,
                                  static_cast<std::uint8_t>(t.precision), static_cast<std::uint8_t>(t.scale));
        if (rc > 0) return overflow(t, 0, t.precision, t.scale);
        // Only the whole part is checked as a day; dec keeps its fraction, so 729026.5 is stored
        // with its half day.
        if (t.sdt == PSDT_TIMESTAMP) {
            std::int32_t day = 0;
            if (utDecToI32(&dec, &day) != 0) return overflow(t, 0, t.precision, t.scale);
            const int dc = utCheckDays(day);
            if (dc != 0) return API_POST(t.s, dc, day, 0, 0);
        }
        std::memset(t.out, 0, static_cast<std::size_t>(t.v));
        utDecStore(&dec, {t.out, static_cast<std::size_t>(t.v)});
        return rc < 0 ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
    }
    default: return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, 0, 0);
    }
}

int fromApprox(const Target& t, double d) {
    PackedDecimal dec{};
    switch (t.sdt) {
    case PSDT_INT: return storeIntFromDouble(t, d);
    case PSDT_FLT: return storeFlt(t, d, true);
    case PSDT_DATE: return storeDayFromDouble(t, d, true);
    case PSDT_DEC:
        if (utDblToDec(d, &dec) != 0) return overflow(t);
        return storeDec(t, dec, 0, 0);
    case PSDT_TIMESTAMP:
        // The range must be tested before the cast in the next line, which is undefined for a
        // larger double or NaN.
        if (!(d >= -2147483648.0 && d <= 2147483647.0)) return overflow(t);
        if (utCheckDays(static_cast<std::int32_t>(std::trunc(d))) != 0) return overflow(t);
        if (utDblToDec(d, &dec) != 0) return overflow(t);
        return storeDec(t, dec, 0, 0);
    default: return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, 0, 0);
    }
}

// Quoted text is read only for TIME, DATE and TIMESTAMP, using the connection's input formats;
// '12' for an INT is a type mismatch, found before any parsing.
int fromString(const Target& t, const LxToken& tok) {
    const CDCB* c = t.s->conn;
    const std::string_view text(reinterpret_cast<const char*>(tok.value), static_cast<std::size_t>(tok.length));
    if (t.sdt == PSDT_TIME) {
        std::int32_t tm = 0;
        const int rc = utStrToTime(c->timeIn, text, &tm, nullptr);
        // Truncation is a warning here: the time is still stored and the code handed on. Other
        // failures are posted and nothing is written.
        if (rc != RTN_OK && rc != ERR_DATA_CVT_TRUNCATED) return API_POST(t.s, rc, 0, 0, 0);
        put32(t.out, tm);
        return rc;
    }
    if (t.sdt != PSDT_DATE && t.sdt != PSDT_TIMESTAMP) return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, 0, 0);
    PackedDecimal ts{};
    const int rc = utStrToTs(c->dateIn, c->timeIn, text, &ts, nullptr);
    if (rc != RTN_OK && rc != ERR_DATA_CVT_TRUNCATED) return API_POST(t.s, rc, 0, 0, 0);
    const int cv = fromTimestamp(t, ts);
    // A code from the store step wins; otherwise a truncation met while parsing is still reported.
    return cv != RTN_OK ? cv : rc;
}

// Picks the conversion by token kind. A break means that kind and target do not go together and
// leads to the type mismatch at the end: TIME accepts only a time literal or quoted text, and a
// time literal fits only TIME.
int convertToken(const Target& t, const LxToken& tok) {
    switch (tok.kind) {
    case LX_INT:
    case LX_DATE:
        if (t.sdt == PSDT_TIME) break;
        return fromInteger(t, lxTokInt(tok));
    case LX_DEC:
        if (t.sdt == PSDT_TIME) break;
        return fromExact(t, tok);
    case LX_FLOAT:
        if (t.sdt == PSDT_TIME) break;
        return fromApprox(t, lxTokDouble(tok));
    case LX_TIME:
        if (t.sdt != PSDT_TIME) break;
        std::memcpy(t.out, tok.value, 4);
        return RTN_OK;
    case LX_TIMESTAMP: {
        if (t.sdt == PSDT_TIME) break;
        PackedDecimal ts{};
        if (utDecLoad({tok.value, static_cast<std::size_t>(DEC_BUF_SIZE)}, &ts) != 0)
            return API_POST(t.s, ERR_CANNOT_CVT_DATA, 0, 0, 0);
        return fromTimestamp(t, ts);
    }
    case LX_STRING:
        return fromString(t, tok);
    default:
        return API_POST(t.s, ERR_CANNOT_CVT_DATA, tok.kind, 0, 0);
    }
    return API_POST(t.s, ERR_TYPE_MISMATCH, t.sdt, tok.kind, 0);
}

}  // namespace

// Returns 0, the truncation code with a value stored, or an error posted on the statement. out
// must have room for valueLength bytes.
int apiScanParamText(CCMD* s, const char* text, std::int32_t length, int sdt, std::int32_t valueLength, int precision,
                     int scale, unsigned char* out) {
    switch (sdt) {
    case PSDT_INT: case PSDT_FLT: case PSDT_DEC: case PSDT_TIMESTAMP: case PSDT_DATE: case PSDT_TIME: break;
    default: return API_POST(s, ERR_API_INTERNAL, sdt, 0, 0);
    }
    // A null text counts as empty, and with length 0 the loop below never reads it.
    if (text == nullptr || length < 0) length = 0;
    std::int32_t k = length;
    while (k > 0 && text[k - 1] == ' ') --k;

    // Short texts scan in a fixed area; longer ones need room for a value as
    // long as the text itself.
    unsigned char small[kTokenArea];
    std::unique_ptr<unsigned char[]> large;
    unsigned char* area = small;
    std::int32_t areaSize = kTokenArea;
    // Measured after the trailing blanks are gone, so 12 followed by 300 blanks stays in the small
    // area. A quoted text of 302 characters gets 302 + 260 = 562 bytes.
    if (k > kShortText) {
        areaSize = k + kTokenArea;
        // The nothrow form lets a failed allocation come back as an error code. The buffer is
        // owned here until convertToken has finished with the token.
        large.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(areaSize)]);
        if (!large) return API_POST(s, ERR_OUT_OF_MEM, areaSize, 0, 0);
        area = large.get();
    }
    LxToken tok;
    lxTokenInit(&tok, area, areaSize);
    tok.dateFormat = s->conn->dateIn;
    tok.timeFormat = s->conn->timeIn;
    // The scan starts before the first character, and its limit k - 1 is the index of the last
    // one.
    std::int32_t pos = -1;
    lxScanToken(text, &pos, k - 1, areaSize, 0, &tok);
    if (tok.error != 0) {
        // Posts under the line and file recorded in the token, not those of this call, and returns
        // the lexer's own code.
        apiPostError(s, tok.error, tok.line, tok.file, tok.values[0], tok.values[1], tok.values[2]);
        apiSetErrorText(s, "%.79s", tok.text);
        return tok.error;
    }
    // The one literal must reach the last character that is not a trailing blank. In "1 2" the
    // token ends at index 0 and not 2, so the text is refused.
    if (tok.end != k - 1) return API_POST(s, ERR_INV_PARM_VAL_OR_LEN, tok.end, k - 1, 0);
    return convertToken(Target{s, sdt, valueLength, precision, scale, out}, tok);
}
