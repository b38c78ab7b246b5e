// The statistics file's value texts, key lines and number readers.
#include "sql/ex/exstsfile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utstr.h"
#include "ut/src/uttrim.h"
#include "ut/src/utval.h"

namespace {

// A key's code is its position plus 1, for exStatReadLine as for exStatKeyField, so moving an
// entry renumbers the keys after it. Shorter keys are padded with blanks to 8 characters, which
// lines up the equal signs in the file.
constexpr const char* kKeys[EX_STS_KEYS] = {
    "DBname  ", "TBowner ", "TBname  ", "TBpages ", "TBrows  ", "TBavlen ", "COname  ",
    "COtype  ", "COdist  ", "COavlen ", "COlow   ", "COhigh  ", "IXname  ", "IXpages ",
    "IXlevel ", "IXleaf  ", "IXdist  ", "IXdistc1", "IXcount ",
};
// The same format numbers serve the writers and the readers below. Changing them on one side only
// would make unloaded dates and times unreadable for LOAD.
constexpr int kDateFormat = 7, kTimeFormat = 1;
// Written when the stored value is no valid date or time. exStatParseValue recognises exactly
// these texts and turns them into a zero image, which the next unload writes as an empty value.
constexpr const char* kNoTs = "****-**-** **:**:**";
constexpr const char* kNoDate = "****-**-**";
constexpr const char* kNoTime = "**:**:**";

// Looks at the whole image, not just at the bytes that the column's type uses.
bool allBytes(const unsigned char* v, unsigned char b) {
    for (int k = 0; k < EX_STS_IMAGE; ++k)
        if (v[k] != b) return false;
    return true;
}

// A text that a line cannot carry as it stands: a control character would
// end or split the line, "//" would start a comment when it is read back.
bool needsHex(const unsigned char* v, int n) {
    // Looking ahead only while k + 1 < n keeps the test inside the value. A single slash is
    // harmless: a/b stays text, a//b goes to hex.
    for (int k = 0; k < n; ++k) {
        if (v[k] < 0x20 || v[k] == 0x7F) return true;
        if (v[k] == '/' && k + 1 < n && v[k + 1] == '/') return true;
    }
    return false;
}

// Writes the whole image, zero bytes included, so the length does not depend on the value: two
// digits a byte, the quotes, the x and the terminator. The byte 0x4A becomes 4a.
void hexText(const unsigned char* v, char* text) {
    static const char kDigits[] = "0123456789abcdef";
    char* p = text;
    *p++ = '\'';
    for (int k = 0; k < EX_STS_IMAGE; ++k) {
        *p++ = kDigits[v[k] >> 4];
        *p++ = kDigits[v[k] & 0xF];
    }
    *p++ = '\'';
    *p++ = 'x';
    *p = 0;
}

// snprintf into the value area; a text that would not fit is a fault of
// the caller's format choice, never a cut value.
template <typename... A>
bool put(char* text, const char* format, A... args) {
    // snprintf returns the length that the full text needs, without the terminator. A result equal
    // to the area's size therefore already means a cut text, hence the strict comparison.
    const int k = std::snprintf(text, EX_STS_VALUE_TEXT, format, args...);
    return k >= 0 && k < EX_STS_VALUE_TEXT;
}

// Fixed notation spells out the whole magnitude: 1e300 needs 301 digits before the point. When
// that does not fit, 17 significant digits with an exponent are used, enough to read the same
// double back.
int formatDouble(double d, char* text) {
    if (put(text, "%lf", d)) return 0;
    return put(text, "%.17g", d) ? 0 : ERR_STS_INTERNAL;
}

// The timestamp is held as a double and goes through a packed decimal to its parts. A conversion
// error is returned, but parts that form no valid date or time give the star text with success, so
// one odd bound does not stop an unload.
int formatTimestamp(const unsigned char* value, char* text) {
    double d = 0;
    std::memcpy(&d, value, sizeof d);
    PackedDecimal dec{};
    if (utDblToDec(d, &dec) > 0) return ERR_INVALID_DATE;
    int y = 9999, mo = 99, da = 99, h = 99, mi = 99, se = 99;
    std::int32_t ns = 0;
    // A failed split puts the out-of-range parts back, whatever it had already stored, so that the
    // check below fails and the stars are written.
    if (utTsToParts(&dec, &y, &mo, &da, &h, &mi, &se, &ns) != 0) {
        y = 9999;
        mo = da = h = mi = se = 99;
    }
    if (utCheckDate(y, mo, da) != 0 || utCheckHms(h, mi, se) != 0) return put(text, "%s", kNoTs) ? 0 : ERR_STS_INTERNAL;
    // The fraction is left out: 0 is passed in place of ns, so the text is exact to the second.
    return utTsToStr(kDateFormat, kTimeFormat, y, mo, da, h, mi, se, 0, text, EX_STS_VALUE_TEXT) > 0 ? ERR_STS_INTERNAL : 0;
}

int formatDate(const unsigned char* value, char* text) {
    int y = 9999, mo = 99, da = 99, yd = 0;
    // The 99s preset above are no valid month or day. The check runs only after a successful
    // conversion, and either failure leads to the stars.
    if (utDaysToDate(static_cast<std::int32_t>(leGet32(value)), &y, &mo, &da, &yd) != 0 || utCheckDate(y, mo, da) != 0)
        return put(text, "%s", kNoDate) ? 0 : ERR_STS_INTERNAL;
    return utDateToStr(kDateFormat, y, mo, da, text, EX_STS_VALUE_TEXT) > 0 ? ERR_STS_INTERNAL : 0;
}

int formatTime(const unsigned char* value, char* text) {
    int h = 99, mi = 99, se = 99;
    std::int32_t rest = 0;
    if (utTimeToHms(static_cast<std::int32_t>(leGet32(value)), &h, &mi, &se, &rest) != 0 || utCheckHms(h, mi, se) != 0)
        return put(text, "%s", kNoTime) ? 0 : ERR_STS_INTERNAL;
    return utTimeToStr(kTimeFormat, h, mi, se, 0, text, EX_STS_VALUE_TEXT) > 0 ? ERR_STS_INTERNAL : 0;
}

int formatText(const unsigned char* value, char* text) {
    // The value may fill the image with no zero byte behind it, so the length is bounded. Text
    // ends at the first zero byte, while trailing blanks are kept and written inside the quotes.
    const int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(value), EX_STS_IMAGE));
    if (needsHex(value, n)) {
        hexText(value, text);
        return 0;
    }
    char* p = text;
    *p++ = '\'';
    // A quote in the value is doubled, so it's becomes 'it''s'. The result can take up to twice n
    // characters plus two quotes and the terminator.
    for (int k = 0; k < n; ++k) {
        if (value[k] == '\'') *p++ = '\'';
        *p++ = static_cast<char>(value[k]);
    }
    *p++ = '\'';
    *p = 0;
    return 0;
}

// Accepts three forms: bare text, 'text' and 'hex'x. The first two write just the bytes they have
// and rely on exStatParseValue having zeroed the image.
int parseText(const char* text, unsigned char* image) {
    const std::size_t len = std::strlen(text);
    if (text[0] != '\'') {
        std::memcpy(image, text, len < EX_STS_IMAGE ? len : EX_STS_IMAGE);
        return 0;
    }
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (len >= 2 && text[len - 1] == '\'') {
        int out = 0;
        for (std::size_t k = 1; k + 1 < len; ++k) {
            char c = text[k];
            if (c == '\'') {
                // An inner quote needs a partner before the closing quote. In 'a'b' the quote at 2
                // is followed by b, and in 'a'' the next quote is the closing one at 3, so both
                // are refused.
                if (k + 2 >= len || text[k + 1] != '\'') return ERR_STS_INVALID_STR;
                ++k;
            }
            // Characters beyond the image are dropped, but the loop goes on so that their quotes
            // are still checked.
            if (out < EX_STS_IMAGE) image[out++] = static_cast<unsigned char>(c);
        }
        return 0;
    }
    if (len >= 3 && (text[len - 1] == 'x' || text[len - 1] == 'X') && text[len - 2] == '\'') {
        char digits[EX_STS_LINE] = {};
        // Two quotes and the x make up the 3: '4142'x has length 7 and gives the 4 digits from
        // position 1. The buffer starts zeroed and its last byte is never written, so the digits
        // stay terminated.
        std::memcpy(digits, text + 1, len - 3 < sizeof digits - 1 ? len - 3 : sizeof digits - 1);
        return exStatParseHex(digits, image, EX_STS_IMAGE);
    }
    return ERR_STS_INVALID_STR;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A code out of range gives an empty string rather than null, so the result can be printed without
// a test.
const char* exStatKeyField(int code) { return code >= 1 && code <= EX_STS_KEYS ? kKeys[code - 1] : ""; }

// The counterpart of exStatParseValue: length picks the width of integers and floats, and scale is
// used for decimals only. On success, text is always terminated.
int exStatFormatValue(int type, int length, int, int scale, const unsigned char* value, char* text) {
    // The date and time writers fill their width without a terminator.
    std::memset(text, 0, EX_STS_VALUE_TEXT);
    // An image that is all zeros or all blanks stands for no value, whatever the type, and leaves
    // the text empty with code 0. This is how a column never measured is written.
    if (allBytes(value, 0) || allBytes(value, ' ')) return 0;
    switch (type) {
        case SDT_INT:
            // The cast to a signed 16-bit type restores the sign: the bytes FE FF are 65534
            // unsigned and must be written as -2.
            if (length == 2) return put(text, "%d", static_cast<int>(static_cast<std::int16_t>(leGet16(value)))) ? 0 : ERR_STS_INTERNAL;
            if (length == 4) return put(text, "%ld", static_cast<long>(static_cast<std::int32_t>(leGet32(value)))) ? 0 : ERR_STS_INTERNAL;
            return ERR_STS_INTERNAL;
        case SDT_BIN:
        case SDT_LBIN: hexText(value, text); return 0;
        case SDT_CHR:
        case SDT_VAR:
        case SDT_LCHR: return formatText(value, text);
        case SDT_FLT: {
            if (length == 4) {
                float f = 0;
                std::memcpy(&f, value, sizeof f);
                return put(text, "%f", static_cast<double>(f)) ? 0 : formatDouble(f, text);
            }
            if (length != 8) return ERR_STS_INTERNAL;
            double d = 0;
            std::memcpy(&d, value, sizeof d);
            return formatDouble(d, text);
        }
        // A decimal's bound is held as a four-byte float, whatever the column's length. With scale
        // 2 the value 12.5 is written 12.50, and a negative scale counts as 0 because printf would
        // take a negative precision as none given.
        case SDT_DEC: {
            float f = 0;
            std::memcpy(&f, value, sizeof f);
            const int decimals = scale < 0 ? 0 : scale;
            if (put(text, "%.*f", decimals, static_cast<double>(f))) return 0;
            return put(text, "%.9g", static_cast<double>(f)) ? 0 : ERR_STS_INTERNAL;
        }
        case SDT_TIMESTAMP: return formatTimestamp(value, text);
        case SDT_DATE: return formatDate(value, text);
        case SDT_TIME: return formatTime(value, text);
        // An unknown type gives an empty text and no error here, while exStatParseValue refuses
        // it.
        default: return 0;
    }
}

// Cuts the line in place, so key and value point into the caller's buffer and live no longer than
// it does. A line without an equal sign gives a null value, whereas COdist = gives an empty one.
// Blanks on the right are left for the caller to trim.
void exStatSplitLine(char* line, char** key, char** value) {
    // The cut comes first and ignores quotes, which is why formatText writes a value containing
    // two slashes as hex.
    if (char* c = std::strstr(line, "//"); c != nullptr) *c = 0;
    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    *key = p;
    char* eq = std::strchr(p, '=');
    if (eq == nullptr) {
        *value = nullptr;
        return;
    }
    *eq = 0;
    char* v = eq + 1;
    while (*v == ' ' || *v == '\t') ++v;
    *value = v;
}

// Returns the next line whose key is known, passing over blank lines, comments and unknown keys
// but counting them. The value is copied out because line is local, so the caller's buffer must be
// able to take a whole line of EX_STS_LINE.
int exStatReadLine(std::FILE* file, std::uint32_t* lineCount, int* code, char* value) {
    for (;;) {
        char line[EX_STS_LINE];
        if (std::fgets(line, sizeof line, file) == nullptr) return ERR_STS_END_FILE;
        ++*lineCount;
        std::size_t n = std::strlen(line);
        // The line feed must go first, since the carriage return then stands last. A final line
        // without a line end passes through both tests unchanged.
        if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
        if (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        char* k = nullptr;
        char* v = nullptr;
        exStatSplitLine(line, &k, &v);
        exTrimRight(k, 0);
        if (*k == 0) continue;
        // Tested before the key is looked up, so a line without an equal sign is an error even
        // when its key is unknown.
        if (v == nullptr) return ERR_STS_SYNTAX;
        exTrimRight(v, 0);
        for (int c = 1; c <= EX_STS_KEYS; ++c) {
            if (utStrCmpPad(k, kKeys[c - 1], 10) != 0) continue;
            *code = c;
            std::memcpy(value, v, std::strlen(v) + 1);
            return 0;
        }
    }
}

int exStatParseInt(const char* text, std::int32_t* value) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Summed in a double, which holds these magnitudes exactly and cannot wrap as a 32-bit integer
    // would. The loop lets 2147483648 through because it is valid after a minus sign, and the
    // later test refuses it without one.
    double v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        v = v * 10 + (*p - '0');
        if (v > 2147483648.0) return ERR_STS_INVALID_INT;
    }
    // A fraction is read and dropped, so 12.7 gives 12. At least one digit must stand before the
    // point, so .5 is refused, as is an exponent like 1e5.
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p) {}
    if (*p != 0 || digits == 0) return ERR_STS_INVALID_INT;
    if (!negative && v > 2147483647.0) return ERR_STS_INVALID_INT;
    *value = static_cast<std::int32_t>(negative ? -v : v);
    return 0;
}

// Allows -1, the figure of a table never measured, so that an unloaded file can be loaded again.
// From -2 down it is refused, and value is left untouched on failure.
int exStatParseCount(const char* text, std::int32_t* value) {
    std::int32_t v = 0;
    if (exStatParseInt(text, &v) != 0 || v < -1) return ERR_STS_INVALID_INT;
    *value = v;
    return 0;
}

int exStatParseFloat(const char* text, double* value) {
    if (*text == 0) return ERR_STS_INVALID_FLOAT;
    // strtod alone would also take leading blanks, inf, nan and hexadecimal floats; limiting the
    // characters first keeps those out.
    for (const char* p = text; *p != 0; ++p)
        if (std::strchr("0123456789-+.eE", *p) == nullptr) return ERR_STS_INVALID_FLOAT;
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    // A text the conversion does not take whole, or a magnitude no double
    // holds, is no figure.
    if (end == nullptr || *end != 0 || !std::isfinite(d)) return ERR_STS_INVALID_FLOAT;
    *value = d;
    return 0;
}

int exStatParseHex(const char* text, unsigned char* bytes, int n) {
    const std::size_t len = std::strlen(text);
    // The length and the digits are checked in full before bytes is touched, so a refused text
    // changes nothing. A short text is filled up with zeros, and digits beyond n bytes are checked
    // but not stored.
    if (len % 2 != 0) return ERR_STS_INVALID_HEX;
    for (std::size_t k = 0; k < len; ++k)
        if (hexDigit(text[k]) < 0) return ERR_STS_INVALID_HEX;
    std::memset(bytes, 0, static_cast<std::size_t>(n));
    for (std::size_t k = 0; k + 1 < len && k / 2 < static_cast<std::size_t>(n); k += 2)
        bytes[k / 2] = static_cast<unsigned char>(hexDigit(text[k]) << 4 | hexDigit(text[k + 1]));
    return 0;
}

// The image is zeroed first, so the bytes behind a short value are always zero. An empty text is a
// zero image for the character and binary types but an error for integers and floats.
int exStatParseValue(int type, int length, unsigned char* image, const char* text) {
    std::memset(image, 0, EX_STS_IMAGE);
    switch (type) {
        case SDT_INT: {
            std::int32_t v = 0;
            if (const int rc = exStatParseInt(text, &v); rc != 0) return rc;
            if (length == 2) {
                // Without this range check the store below would wrap: 40000 would come back as
                // -25536.
                if (v < -32768 || v > 32767) return ERR_STS_INVALID_INT;
                lePut16(image, static_cast<std::uint16_t>(v));
                return 0;
            }
            if (length != 4) return ERR_STS_INTERNAL;
            lePut32(image, static_cast<std::uint32_t>(v));
            return 0;
        }
        case SDT_BIN:
        case SDT_CHR:
        case SDT_VAR:
        case SDT_LCHR:
        case SDT_LBIN: return parseText(text, image);
        case SDT_FLT:
        case SDT_DEC: {
            double d = 0;
            if (const int rc = exStatParseFloat(text, &d); rc != 0) return rc;
            if (type == SDT_FLT && length == 8) {
                std::memcpy(image, &d, sizeof d);
                return 0;
            }
            if (type == SDT_FLT && length != 4) return ERR_STS_INTERNAL;
            const float f = static_cast<float>(d);
            std::memcpy(image, &f, sizeof f);
            return 0;
        }
        case SDT_TIMESTAMP: {
            if (std::strcmp(text, kNoTs) == 0) return 0;
            PackedDecimal dec{};
            // A truncation code still delivers a value, so it is accepted here and for dates and
            // times. Other codes go back to the caller with the image still zero.
            if (const int rc = utStrToTs(kDateFormat, kTimeFormat, text, &dec, nullptr); rc != 0 && rc != ERR_DATA_CVT_TRUNCATED)
                return rc;
            double d = 0;
            if (utDecToDbl(&dec, &d) > 0) return ERR_INVALID_DATE;
            std::memcpy(image, &d, sizeof d);
            return 0;
        }
        case SDT_DATE: {
            if (std::strcmp(text, kNoDate) == 0) return 0;
            std::int32_t days = 0;
            if (const int rc = utStrToDate(kDateFormat, text, &days, nullptr); rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) return rc;
            lePut32(image, static_cast<std::uint32_t>(days));
            return 0;
        }
        case SDT_TIME: {
            if (std::strcmp(text, kNoTime) == 0) return 0;
            std::int32_t t = 0;
            if (const int rc = utStrToTime(kTimeFormat, text, &t, nullptr); rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) return rc;
            lePut32(image, static_cast<std::uint32_t>(t));
            return 0;
        }
        default: return ERR_STS_INTERNAL;
    }
}
