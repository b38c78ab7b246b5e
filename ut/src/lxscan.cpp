// The lexical scanner: a reader over the text with one character of
// lookahead, and one routine per token family. Every failure is recorded in
// the token (code, file, line, values, detail text); nothing is raised.
#include "ut/src/lxscan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

// Classes of the bytes: 0 NUL, 21 name characters, 25 digits, 26 and 27 the
// quotes, the punctuation classes equal to their token kinds, 1 the rest.
constexpr std::uint16_t lxBuildClass(int c) {
    if (c == 0) return LXC_END;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '#' || c == '$' ||
        c == '@')
        return LXC_LETTER;
    if (c >= '0' && c <= '9') return LXC_DIGIT;
    switch (c) {
    case ':': return LXC_COLON;
    case ',': return LXC_COMMA;
    case '.': return LXC_DOT;
    case '=': return LXC_EQ;
    case '>': return LXC_GT;
    case '<': return LXC_LT;
    case '(': return LXC_LPAREN;
    case '-': return LXC_MINUS;
    case '!': return LXC_EXCL;
    case '%': return LXC_PERCENT;
    case '+': return LXC_PLUS;
    case '?': return LXC_QUESTION;
    case ')': return LXC_RPAREN;
    case ';': return LXC_SEMI;
    case '/': return LXC_SLASH;
    case '*': return LXC_STAR;
    case '\'': return LXC_QUOTE;
    case '"': return LXC_DQUOTE;
    default: return LXC_OTHER;
    }
}

struct LxClassTable {
    std::uint16_t c[256];
    constexpr LxClassTable() : c() {
        for (int i = 0; i < 256; ++i) c[i] = lxBuildClass(i);
    }
};
constexpr LxClassTable lxClassTable{};

const std::uint16_t lxCharClass[256] = {
#define LX_C4(n) lxClassTable.c[n], lxClassTable.c[n + 1], lxClassTable.c[n + 2], lxClassTable.c[n + 3]
#define LX_C16(n) LX_C4(n), LX_C4(n + 4), LX_C4(n + 8), LX_C4(n + 12)
#define LX_C64(n) LX_C16(n), LX_C16(n + 16), LX_C16(n + 32), LX_C16(n + 48)
    LX_C64(0), LX_C64(64), LX_C64(128), LX_C64(192)
#undef LX_C64
#undef LX_C16
#undef LX_C4
};

namespace {

// A TIMESTAMP value: precision 17 and scale 10 take 2 + 9 bytes.
constexpr std::int32_t LX_TS_LENGTH = 11;
// Largest decimal constant, and the bounds of floating-point exponents.
constexpr int LX_DEC_DIGITS = 17;
constexpr int LX_FLT_MIN_EXP = -307;
constexpr int LX_FLT_MAX_EXP = 309;
// Significant digits handed to the conversion of floating-point constants;
// further digits only decide rounding, so a sticky digit stands for them.
constexpr int LX_FLT_DIGITS = 400;
// Hexadecimal constants are limited to what a 16-bit length holds.
constexpr int LX_HEX_MAX_BYTES = 32767;
// Detail text of syntax errors: the token's characters, cut to 74.
constexpr int LX_DETAIL_CHARS = 74;

// The cursor over the text. pos is the index of the character last read
// (-1 before the first); it stops at last + 1, where the text has ended.
struct LxReader {
    const unsigned char* text;
    std::int32_t last;
    std::int32_t pos;
    unsigned char cur;
    std::uint16_t curClass;
    unsigned char next;
    std::uint16_t nextClass;
};

// The byte at index i, or 0xFF outside the text (class 0 there).
inline unsigned char rdByte(const LxReader& r, std::int64_t i) {
    return (i >= 0 && i <= r.last) ? r.text[i] : 0xFF;
}
inline std::uint16_t rdClass(const LxReader& r, std::int64_t i) {
    return (i >= 0 && i <= r.last) ? lxCharClass[r.text[i]] : std::uint16_t(LXC_END);
}
// The byte k places after the current one.
inline unsigned char rdPeek(const LxReader& r, int k) { return rdByte(r, std::int64_t(r.pos) + k); }
inline std::uint16_t rdPeekClass(const LxReader& r, int k) {
    return rdClass(r, std::int64_t(r.pos) + k);
}

void rdSet(LxReader& r, std::int32_t pos) {
    r.pos = pos;
    r.cur = rdByte(r, pos);
    r.curClass = rdClass(r, pos);
    r.next = rdByte(r, std::int64_t(pos) + 1);
    r.nextClass = rdClass(r, std::int64_t(pos) + 1);
}

inline void rdAdvance(LxReader& r) {
    if (r.pos <= r.last) rdSet(r, r.pos + 1);
}

// Moves onto the character that caused an error, unless the text has ended
// there, so that the error's position names it.
inline void rdTakeOffender(LxReader& r) {
    if (r.nextClass != LXC_END) rdAdvance(r);
}

inline bool isAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Scanning state of one call.
struct LxScan {
    LxReader r;
    LxToken* tok;
    std::int32_t maxLength;  // the caller's maximum value length
    std::int32_t cap;        // bytes that may be stored: min(maxLength, valueSize)
};

void setError(LxToken* t, int code, int line, std::int32_t v0 = 0) {
    t->error = static_cast<std::int16_t>(code);
    t->line = line;
    t->file = LX_SOURCE_FILE;
    t->values[0] = v0;
    t->values[1] = 0;
    t->values[2] = 0;
}
#define LX_ERROR(t, code, ...) setError((t), (code), __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// 6002: kind 1, the end at the position reached, and the token's characters
// as detail text.
void syntaxError(LxScan& s, int line) {
    LxToken* t = s.tok;
    setError(t, ERR_SYNTAX_ERROR, line);
    t->kind = LX_SYNTAX;
    std::int32_t to = s.r.pos > s.r.last ? s.r.last : s.r.pos;
    int n = to >= t->start ? to - t->start + 1 : 0;
    const char* from = reinterpret_cast<const char*>(s.r.text) + t->start;
    if (n > LX_DETAIL_CHARS)
        std::snprintf(t->text, sizeof t->text, "\"%.*s...\"", LX_DETAIL_CHARS, from);
    else
        std::snprintf(t->text, sizeof t->text, "\"%.*s\"", n, from);
}
#define LX_SYNTAX_ERROR(s) syntaxError((s), __LINE__)

// Characters that may follow the suffix letter of a typed constant. A
// carriage return counts as the line feed it comes with.
inline bool endsSuffix(unsigned char c, std::uint16_t cls) {
    return cls == LXC_END || c == ',' || c == ')' || c == ' ' || c == '\n' || c == '\t' ||
           c == '\r';
}

// Reads a quoted text whose opening quote is the current character into the
// value area (doubled quotes taken as one). Characters beyond what may be
// stored are counted but dropped (6001); the end of the text before the
// closing quote gives missing. The length is the number of characters stored.
void readQuoted(LxScan& s, unsigned char quote, int missing) {
    LxToken* t = s.tok;
    std::int32_t n = 0;
    bool dropped = false;
    for (;;) {
        if (s.r.nextClass == LXC_END) {
            rdAdvance(s.r);
            t->length = n;
            LX_ERROR(t, missing);
            return;
        }
        rdAdvance(s.r);
        if (s.r.cur == quote) {
            if (s.r.next != quote) break;
            rdAdvance(s.r);
        }
        if (n < s.cap)
            t->value[n++] = s.r.cur;
        else
            dropped = true;
    }
    t->length = n;
    if (dropped) LX_ERROR(t, ERR_LX_INTERNAL);
}

inline bool fits(const LxToken* t, std::int32_t bytes) {
    return t->value && t->valueSize >= bytes;
}

// The constant that a suffix or brace letter asks for; 0 for any other letter.
int constantKind(unsigned char letter) {
    switch (lower(letter)) {
    case 'd': return LX_DATE;
    case 't': return LX_TIME;
    case 'x': return LX_HEX;
    default: return 0;
    }
}

// Turns the string now in the value area into a constant of the given kind
// (LX_DATE, LX_TIME, LX_TIMESTAMP, LX_HEX); kind 0 is a syntax error.
// Nothing is done when the string already failed.
void makeConstant(LxScan& s, int kind) {
    LxToken* t = s.tok;
    if (t->error != 0) return;
    // The converters get their own copy: the value area is overwritten with
    // the result.
    std::string str(reinterpret_cast<const char*>(t->value), std::size_t(t->length));
    int count = 0;
    int rc;
    switch (kind) {
    case LX_DATE:
    case LX_TIME: {
        std::int32_t v = 0;
        rc = kind == LX_DATE ? utStrToDate(t->dateFormat, str, &v, &count)
                             : utStrToTime(t->timeFormat, str, &v, &count);
        if ((rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) || count < t->length) {
            LX_ERROR(t, kind == LX_DATE ? ERR_INVALID_DATE_FORMAT : ERR_INVALID_TIME_FORMAT);
            return;
        }
        if (!fits(t, 4)) {
            LX_ERROR(t, ERR_LX_INTERNAL);
            return;
        }
        t->kind = static_cast<std::int16_t>(kind);
        t->length = 4;
        std::memcpy(t->value, &v, 4);
        return;
    }
    case LX_TIMESTAMP: {
        PackedDecimal ts{};
        rc = utStrToTs(t->dateFormat, t->timeFormat, str, &ts, &count);
        if ((rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) || count < t->length) {
            LX_ERROR(t, ERR_INVALID_TIMESTAMP_FORMAT);
            return;
        }
        if (!fits(t, LX_TS_LENGTH)) {
            LX_ERROR(t, ERR_LX_INTERNAL);
            return;
        }
        t->kind = LX_TIMESTAMP;
        t->length = LX_TS_LENGTH;
        std::memcpy(t->value, &ts, LX_TS_LENGTH);
        return;
    }
    case LX_HEX: {
        std::int32_t n = t->length;
        int bytes = 0;
        rc = utHexToBin(str.data(), n, t->value, s.cap, &bytes);
        if (rc == ERR_QUOTE_NO_HEX || rc == ERR_ODD_NUM_HEX) {
            LX_ERROR(t, rc);
            return;
        }
        if (rc == ERR_UT_INV_HEX) {
            LX_ERROR(t, ERR_INVALID_HEX_CHAR);
            for (unsigned char c : str) {
                if (!(isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'f'))) {
                    t->text[0] = static_cast<char>(c);
                    t->text[1] = 0;
                    break;
                }
            }
            return;
        }
        if (rc != 0) {
            LX_ERROR(t, ERR_LX_INTERNAL);
            return;
        }
        if (bytes > LX_HEX_MAX_BYTES) {
            LX_ERROR(t, ERR_INVALID_HEX_CHAR);
            return;
        }
        t->kind = LX_HEX;
        t->length = bytes;
        return;
    }
    default:
        LX_SYNTAX_ERROR(s);
        return;
    }
}

// A string, and the suffix letter that may make it a typed constant.
void scanString(LxScan& s) {
    LxToken* t = s.tok;
    LxReader& r = s.r;
    t->kind = LX_STRING;
    readQuoted(s, '\'', ERR_SINGLE_QUOTE_MISSING);
    if (t->error == ERR_SINGLE_QUOTE_MISSING || !isAsciiLetter(r.next)) return;
    unsigned char c2 = rdPeek(r, 2);
    if (lower(r.next) == 't' && lower(c2) == 's' && endsSuffix(rdPeek(r, 3), rdPeekClass(r, 3))) {
        rdAdvance(r);
        rdAdvance(r);
        makeConstant(s, LX_TIMESTAMP);
        return;
    }
    if (!endsSuffix(c2, rdPeekClass(r, 2))) return;  // the letter starts the next token
    rdAdvance(r);
    makeConstant(s, constantKind(r.cur));
}

// "{d '...'}", "{t '...'}", "{ts '...'}", "{x '...'}"; the current
// character is the brace. Any failure leaves kind 1.
void scanBraced(LxScan& s) {
    LxToken* t = s.tok;
    LxReader& r = s.r;
    t->kind = LX_SYNTAX;
    if (!isAsciiLetter(r.next)) {
        rdTakeOffender(r);
        LX_SYNTAX_ERROR(s);
        return;
    }
    rdAdvance(r);
    int kind = constantKind(r.cur);
    if (kind == LX_TIME) {
        if (r.next == 's' || r.next == 'S') {
            rdAdvance(r);
            kind = LX_TIMESTAMP;
        } else if (r.next != ' ') {
            rdTakeOffender(r);
            LX_ERROR(t, ERR_INV_CONST_DEF);
            return;
        }
    }
    while (r.next == ' ') rdAdvance(r);
    if (r.next != '\'') {
        rdTakeOffender(r);
        LX_ERROR(t, ERR_INV_CONST_DEF);
        return;
    }
    rdAdvance(r);
    readQuoted(s, '\'', ERR_SINGLE_QUOTE_MISSING);
    if (t->error == 0) {
        while (r.next == ' ') rdAdvance(r);
        makeConstant(s, kind);
    }
    if (t->error == 0) {
        if (r.next == '}') {
            rdAdvance(r);
            return;
        }
        rdTakeOffender(r);
        LX_ERROR(t, ERR_INV_CONST_DEF);
    } else if (t->error != ERR_SYNTAX_ERROR) {
        // Whatever went wrong inside the braces, the caller reports the
        // constant as a whole.
        LX_ERROR(t, ERR_INV_CONST_DEF);
        t->text[0] = 0;
    }
    t->kind = LX_SYNTAX;
    t->length = 0;
}

// Digits of a number as written. For integers and decimals: the first
// integer digits (after leading zeros) and the first fraction digits, with
// exact counts. For floating-point constants: the significant digits from
// the first non-zero one on, the zeros before it, and a sticky mark for
// non-zero digits beyond those kept. Counts saturate far beyond any limit.
struct LxDigits {
    char intd[LX_DEC_DIGITS + 1];
    char frac[LX_DEC_DIGITS];
    std::int64_t intCount = 0;   // integer digits written
    std::int64_t fracSeen = 0;   // fraction digits read
    std::int64_t fracCount = 0;  // fraction digits up to the last non-zero one
    char sig[LX_FLT_DIGITS + 2];
    int nsig = 0;
    std::int64_t lead = 0;       // zeros before the first significant digit
    bool sticky = false;
};

constexpr std::int64_t LX_COUNT_LIMIT = std::int64_t(1) << 40;

void addSignificant(LxDigits& d, unsigned char c) {
    if (d.nsig == 0 && c == '0') {
        if (d.lead < LX_COUNT_LIMIT) ++d.lead;
    } else if (d.nsig < LX_FLT_DIGITS) {
        d.sig[d.nsig++] = static_cast<char>(c);
    } else if (c != '0') {
        d.sticky = true;
    }
}

void addIntDigit(LxDigits& d, unsigned char c) {
    if (d.intCount < LX_DEC_DIGITS + 1) d.intd[d.intCount] = static_cast<char>(c);
    if (d.intCount < LX_COUNT_LIMIT) ++d.intCount;
    addSignificant(d, c);
}

void addFracDigit(LxDigits& d, unsigned char c) {
    if (d.fracSeen < LX_DEC_DIGITS) d.frac[d.fracSeen] = static_cast<char>(c);
    if (d.fracSeen < LX_COUNT_LIMIT) ++d.fracSeen;
    if (c != '0') d.fracCount = d.fracSeen;
    addSignificant(d, c);
}

void makeInteger(LxScan& s, const LxDigits& d, bool negative) {
    LxToken* t = s.tok;
    t->kind = LX_INT;
    std::int64_t v = 0;
    if (d.intCount > 10) {
        v = LX_COUNT_LIMIT;  // beyond either bound
    } else {
        for (std::int64_t i = 0; i < d.intCount; ++i) v = v * 10 + (d.intd[i] - '0');
    }
    if (negative) v = -v;
    if (v < INT32_MIN) {
        LX_ERROR(t, ERR_INT_TOO_SMALL, INT32_MIN);
        std::snprintf(t->text, sizeof t->text, ": %ld", long(INT32_MIN));
        return;
    }
    if (v > INT32_MAX) {
        LX_ERROR(t, ERR_INT_TOO_LARGE, INT32_MAX);
        std::snprintf(t->text, sizeof t->text, ": %ld", long(INT32_MAX));
        return;
    }
    if (!fits(t, 4)) {
        LX_ERROR(t, ERR_LX_INTERNAL);
        return;
    }
    std::int32_t iv = static_cast<std::int32_t>(v);
    t->length = 4;
    std::memcpy(t->value, &iv, 4);
}

void makeDecimal(LxScan& s, const LxDigits& d, bool negative) {
    LxToken* t = s.tok;
    t->kind = LX_DEC;
    if (d.intCount > LX_DEC_DIGITS) {
        LX_ERROR(t, ERR_DEC_EXCEED_MAX_DIGIT, LX_DEC_DIGITS);
        std::snprintf(t->text, sizeof t->text, ": %d", LX_DEC_DIGITS);
        return;
    }
    if (!fits(t, 2 + 1 + LX_DEC_DIGITS)) {
        LX_ERROR(t, ERR_LX_INTERNAL);
        return;
    }
    int intDigits = static_cast<int>(d.intCount);
    // Fraction digits beyond 17 digits in all are dropped, and then the
    // trailing zeros of what is kept.
    std::int64_t keep = d.fracCount;
    if (keep > LX_DEC_DIGITS - intDigits) keep = LX_DEC_DIGITS - intDigits;
    while (keep > 0 && d.frac[keep - 1] == '0') --keep;
    std::int16_t scale = static_cast<std::int16_t>(keep);
    std::memcpy(t->value, &scale, 2);
    char* out = reinterpret_cast<char*>(t->value) + 2;
    int n = 0;
    out[n++] = negative ? '-' : '+';
    for (int i = 0; i < intDigits; ++i) out[n++] = d.intd[i];
    for (std::int64_t i = 0; i < keep; ++i) out[n++] = d.frac[i];
    if (n == 1) out[n++] = '0';
    t->length = n;
}

void makeFloat(LxScan& s, LxDigits& d, bool negative, std::int64_t exponent) {
    LxToken* t = s.tok;
    t->kind = LX_FLOAT;
    if (!fits(t, 8)) {
        LX_ERROR(t, ERR_LX_INTERNAL);
        return;
    }
    double v = 0.0;
    if (d.nsig > 0) {
        // The value is 0.D x 10^e with D the significant digits; the range
        // is judged on e, so that zeros in front of the first significant
        // digit count, in the fraction as well.
        std::int64_t e = d.intCount - d.lead + exponent;
        if (e < LX_FLT_MIN_EXP) {
            LX_ERROR(t, ERR_FLT_UNDERFLOW, LX_FLT_MIN_EXP);
            std::snprintf(t->text, sizeof t->text, ": %d", LX_FLT_MIN_EXP);
            return;
        }
        if (e <= LX_FLT_MAX_EXP) {
            // Digits dropped beyond those kept can only decide a rounding: a
            // final 1 keeps the value on their side of every halfway point.
            if (d.sticky) d.sig[d.nsig++] = '1';
            d.sig[d.nsig] = 0;
            char buf[LX_FLT_DIGITS + 32];
            std::snprintf(buf, sizeof buf, "%se%lld", d.sig, static_cast<long long>(e - d.nsig));
            v = std::strtod(buf, nullptr);  // no decimal point: locale-independent
        }
        if (e > LX_FLT_MAX_EXP || std::isinf(v)) {
            if (negative) {
                LX_ERROR(t, ERR_MIN_FLT, LX_FLT_MAX_EXP);
                std::snprintf(t->text, sizeof t->text, ": -%d", LX_FLT_MAX_EXP);
            } else {
                LX_ERROR(t, ERR_MAX_FLT, LX_FLT_MAX_EXP);
                std::snprintf(t->text, sizeof t->text, ": %d", LX_FLT_MAX_EXP);
            }
            return;
        }
    }
    if (negative) v = -v;
    t->length = 8;
    std::memcpy(t->value, &v, 8);
}

// A number; the current character is its sign, its point or its first digit.
void scanNumber(LxScan& s) {
    LxToken* t = s.tok;
    LxReader& r = s.r;
    t->kind = LX_INT;
    bool negative = false;
    if (r.cur == '+' || r.cur == '-') {
        t->isSigned = 1;
        negative = r.cur == '-';
        rdAdvance(r);
    }
    while (r.cur == '0' && (isDigit(r.next) || r.next == '.')) rdAdvance(r);
    LxDigits d;
    bool point = false;
    if (isDigit(r.cur)) {
        addIntDigit(d, r.cur);
        while (isDigit(r.next)) {
            rdAdvance(r);
            addIntDigit(d, r.cur);
        }
        if (r.next == '.') {
            rdAdvance(r);
            point = true;
        }
    } else {
        point = true;  // the current character is the point
    }
    if (point) {
        while (isDigit(r.next)) {
            rdAdvance(r);
            addFracDigit(d, r.cur);
        }
    }
    if (isAsciiLetter(r.next)) {
        unsigned char c2 = rdPeek(r, 2);
        if (lower(r.next) != 'e' || !(c2 == '+' || c2 == '-' || isDigit(c2))) {
            rdAdvance(r);
            LX_SYNTAX_ERROR(s);
            return;
        }
        rdAdvance(r);
        bool expNegative = false;
        if (r.next == '+' || r.next == '-') {
            rdAdvance(r);
            expNegative = r.cur == '-';
        }
        if (!isDigit(r.next)) {
            rdTakeOffender(r);
            LX_SYNTAX_ERROR(s);
            return;
        }
        std::int64_t exponent = 0;
        while (isDigit(r.next)) {
            rdAdvance(r);
            if (exponent < 1000000000) exponent = exponent * 10 + (r.cur - '0');
        }
        makeFloat(s, d, negative, expNegative ? -exponent : exponent);
        return;
    }
    if (point)
        makeDecimal(s, d, negative);
    else
        makeInteger(s, d, negative);
}

void scanIdentifier(LxScan& s, int upper) {
    LxToken* t = s.tok;
    LxReader& r = s.r;
    t->kind = LX_IDENT;
    while (r.nextClass == LXC_LETTER || r.nextClass == LXC_DIGIT) rdAdvance(r);
    std::int32_t n = r.pos - t->start + 1;
    if (n > s.cap) {
        LX_ERROR(t, ERR_LX_INTERNAL);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        unsigned char c = r.text[t->start + i];
        t->value[i] = (upper && c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    t->length = n;
}

}  // namespace

void lxTokenInit(LxToken* tok, void* area, std::int32_t areaSize) {
    if (!tok) return;
    std::memset(tok, 0, sizeof *tok);
    tok->value = static_cast<unsigned char*>(area);
    tok->valueSize = area ? (areaSize > 0 ? areaSize : 0) : 0;
    tok->dateFormat = UT_DATE_FORMAT_ANY;
    tok->timeFormat = UT_TIME_FORMAT_ANY;
}

std::int32_t lxScanToken(const char* text, std::int32_t* position, std::int32_t last,
                         std::int32_t maxLength, int upper, LxToken* tok) {
    if (!tok) return position ? *position : -1;
    if (!text || last < -1) last = -1;
    if (last > INT32_MAX - 1) last = INT32_MAX - 1;  // the end position last + 1 must fit
    std::int32_t p = position ? *position : -1;
    if (p < -1) p = -1;
    if (p > last) p = last;

    tok->kind = LX_END;
    tok->error = 0;
    tok->length = 0;
    tok->isSigned = 0;
    tok->line = 0;
    tok->values[0] = tok->values[1] = tok->values[2] = 0;
    tok->file = nullptr;
    tok->text[0] = 0;

    LxScan s;
    s.r.text = reinterpret_cast<const unsigned char*>(text);
    s.r.last = last;
    s.tok = tok;
    s.maxLength = maxLength > 0 ? maxLength : 0;
    std::int32_t size = tok->value ? tok->valueSize : 0;
    s.cap = s.maxLength < size ? s.maxLength : size;
    if (s.cap < 0) s.cap = 0;
    rdSet(s.r, p);
    LxReader& r = s.r;

    do rdAdvance(r);
    while (r.cur == ' ' || r.cur == '\t' || r.cur == '\n' || r.cur == '\r');
    tok->start = r.pos;
    tok->kind = static_cast<std::int16_t>(r.curClass);

    // A sign or point before a digit starts a number; a brace a constant.
    constexpr std::uint16_t kBrace = 0xFFFF;
    std::uint16_t kind = r.curClass;
    if ((r.cur == '+' || r.cur == '-') &&
        (isDigit(r.next) || (r.next == '.' && isDigit(rdPeek(r, 2)))))
        kind = LXC_DIGIT;
    else if (r.cur == '.' && isDigit(r.next))
        kind = LXC_DIGIT;
    else if (r.cur == '{')
        kind = kBrace;

    switch (kind) {
    case LXC_END: break;
    case LXC_OTHER:
        LX_SYNTAX_ERROR(s);
        tok->kind = static_cast<std::int16_t>(r.cur);
        break;
    case LXC_GT:
        if (r.next == '=') {
            rdAdvance(r);
            tok->kind = LX_GE;
        }
        break;
    case LXC_LT:
        if (r.next == '=') {
            rdAdvance(r);
            tok->kind = LX_LE;
        } else if (r.next == '>') {
            rdAdvance(r);
            tok->kind = LX_NE;
        }
        break;
    case LXC_EXCL:
        if (r.next == '=') {
            rdAdvance(r);
            tok->kind = LX_NE;
        }
        break;
    case LXC_LETTER: scanIdentifier(s, upper); break;
    case LXC_DIGIT: scanNumber(s); break;
    case LXC_QUOTE: scanString(s); break;
    case LXC_DQUOTE: readQuoted(s, '"', ERR_DOUBLE_QUOTE_MISSING); break;
    case kBrace: scanBraced(s); break;
    default: break;  // one-character punctuation
    }
    tok->end = r.pos;
    if (position) *position = r.pos;
    return r.pos;
}

namespace {

int genId(const char* name, std::size_t n, char quote, char* out, int* count) {
    int doubled = 0;
    bool plain = n > 0 && lxCharClass[static_cast<unsigned char>(name[0])] == LXC_LETTER;
    for (std::size_t i = 1; plain && i < n; ++i) {
        std::uint16_t c = lxCharClass[static_cast<unsigned char>(name[i])];
        plain = c == LXC_LETTER || c == LXC_DIGIT;
    }
    std::size_t o = 0;
    if (plain) {
        std::memcpy(out, name, n);
        o = n;
    } else {
        out[o++] = quote;
        for (std::size_t i = 0; i < n; ++i) {
            if (name[i] == quote) {
                out[o++] = quote;
                ++doubled;
            }
            out[o++] = name[i];
        }
        out[o++] = quote;
    }
    out[o] = 0;
    if (count) *count = doubled;
    return plain ? 1 : 0;
}

}  // namespace

int utGenIdStr(const char* name, char quote, char* out) {
    if (!out) return 0;
    if (!name) name = "";
    return genId(name, std::strlen(name), quote, out, nullptr);
}

int utQuoteIdStr(const char* name, int length, char* out, int* count) {
    if (count) *count = 0;
    if (!out) return 0;
    std::size_t n = 0;
    if (name && length > 0) {
        const void* nul = std::memchr(name, 0, std::size_t(length));
        n = nul ? std::size_t(static_cast<const char*>(nul) - name) : std::size_t(length);
    }
    return genId(name ? name : "", n, '"', out, count);
}
