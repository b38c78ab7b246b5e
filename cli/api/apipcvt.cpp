// The converters of bound parameter values, one per C type class, each with
// a case per SDT that the binding matrix lets through. They write the value
// form of the ParamBlock at the place the builder reserved for it; character
// values for numbers, dates and times go through the parameter text scanner.
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apilong.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/utdtfmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

constexpr std::int32_t kDateTextMax = 39;   // longest DATE or TIMESTAMP text taken
constexpr std::int32_t kTimeTextMax = 45;   // longest TIME text: quoted, it fills the work area
// Room for the longest TIME text and the two quotes scanDateText puts round it: 45 + 2 = 47 bytes.
// Raising kTimeTextMax above 46 without raising this would write past the area.
constexpr int kWrapArea = 48;
// The largest finite float. apiCvtFloat compares a double with it before narrowing, because
// converting a value out of float's range is undefined.
constexpr double kFloatMax = 3.4028234663852886e38;

int post(CCMD* s, int code, std::int32_t v1 = 0, std::int32_t v2 = 0, std::int32_t v3 = 0) {
    return API_POST(s, code, v1, v2, v3);
}

// Asked of the described column type, not of the bound one: a long value or a file name bound to
// any other column is refused with ERR_TYPE_MISMATCH.
bool isLongSdt(int sdt) { return sdt == PSDT_LCHR || sdt == PSDT_LBIN || sdt == PSDT_FILE; }

// A long value for a file-object column is stored by a put-data upload
// first and travels as the LongDataRef that the upload fills in place.
int uploadValue(CCMD* s, ParamCvt* c, const void* data, std::int32_t n) {
    c->typeWord = PSDT_LONGREF;
    // The upload writes a whole reference at c->out, so the room is checked before it starts. The
    // builder reserves PARAM_LONGREF_SIZE, not the data length, for long values going to a
    // PSDT_FILE column.
    if (c->room < PARAM_LONGREF_SIZE) return post(s, ERR_API_INTERNAL, c->room);
    const int rc = apiUploadBuffer(s, data, n, c->out);
    if (rc != RTN_OK) return rc;
    c->written = PARAM_LONGREF_SIZE;
    return RTN_OK;
}

// The caller keeps n within the reserved room. With n = 0 the source may be null, which decodeHex
// relies on; a negative n copies nothing and is left in written, where the builder refuses it.
int copyBytes(ParamCvt* c, const void* src, std::int32_t n) {
    if (n > 0) std::memcpy(c->out, src, static_cast<std::size_t>(n));
    c->written = n;
    return RTN_OK;
}

// Hexadecimal text to bytes; limit -1 keeps every byte, else at most limit
// (63 when more were decoded).
int decodeHex(CCMD* s, ParamCvt* c, std::int32_t limit) {
    // The text is decoded into a work buffer, not into the block, because the builder may have
    // reserved less than the decoded size. Ten digits for a BIN of length 3 get 3 bytes of room:
    // five bytes are decoded, the first three copied, and the truncation code returned.
    const char* text = static_cast<const char*>(c->rec->value);
    if (c->length == 0) return copyBytes(c, nullptr, 0);
    std::vector<unsigned char> work(static_cast<std::size_t>(c->length / 2 + 1));
    int got = 0;
    const int rc = utHexToBin(text, c->length, work.data(), static_cast<int>(work.size()), &got);
    if (rc != RTN_OK) return post(s, rc, c->length);
    if (limit >= 0 && got > limit) {
        copyBytes(c, work.data(), limit);
        return ERR_DATA_CVT_TRUNCATED;
    }
    return copyBytes(c, work.data(), got);
}

// A long binary text that does not decode ends the block: what the
// statement already put for it is cancelled first.
int cancelAfter(CCMD* s, int code) {
    // The original code is kept unless the cancel itself fails with 100 or more; a warning from
    // the cancel does not hide why the value was refused.
    const int cancel = apiCancelPutData(s);
    return cancel >= 100 ? cancel : code;
}

// Hexadecimal text decoded and stored as a file object.
int uploadHex(CCMD* s, ParamCvt* c) {
    // The whole text is decoded before the upload begins, so a bad digit is found before any byte
    // of this value is sent; only what earlier parameters put remains to be cancelled. An empty
    // text skips the decoder and is uploaded with length 0.
    const char* text = static_cast<const char*>(c->rec->value);
    std::vector<unsigned char> work(static_cast<std::size_t>(c->length / 2 + 1));
    int got = 0;
    const int rc = c->length == 0 ? RTN_OK : utHexToBin(text, c->length, work.data(), static_cast<int>(work.size()), &got);
    if (rc != RTN_OK) return cancelAfter(s, post(s, rc, c->length));
    return uploadValue(s, c, work.data(), got);
}

// Counts the non-empty parts of text cut at "/", "." and "-".
int dateParts(const char* text, std::int32_t n) {
    // A part starts at a character that follows a separator or the beginning, so repeated
    // separators add nothing: "1996-02-28" gives 3, "1996--02" gives 2, "19960228" gives 1 and an
    // empty text 0.
    int parts = 0;
    bool inPart = false;
    for (std::int32_t i = 0; i < n; ++i) {
        const bool sep = text[i] == '/' || text[i] == '.' || text[i] == '-';
        if (!sep && !inPart) ++parts;
        inPart = !sep;
    }
    return parts;
}

// Puts quotes round a bare date or time before the parameter scanner sees it. Text that already
// starts with a brace or a quote goes through unchanged, and so does a DATE or TIMESTAMP text with
// fewer than three parts.
int scanDateText(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    const char* text = static_cast<const char*>(r->value);
    const std::int32_t limit = r->sdt == PSDT_TIME ? kTimeTextMax : kDateTextMax;
    // This limit also guards the copy into the work area further down, so it has to come first.
    if (c->length > limit) return post(s, ERR_DATA_CVT_OVERFLOW, c->length, limit);
    // The value has a fixed width, so written is set ahead of the scan; when the scan fails, the
    // builder returns without using it.
    c->written = r->valueLength;
    bool wrap = false;
    // The length is tested first so that text[0] is not read from an empty value. An empty TIME is
    // still wrapped and reaches the scanner as two quotes; an empty DATE has no parts and goes as
    // it is.
    if (c->length == 0 || (text[0] != '{' && text[0] != '\''))
        wrap = r->sdt == PSDT_TIME || dateParts(text, c->length) >= 3;
    if (!wrap) return apiScanParamText(s, text, c->length, r->sdt, r->valueLength, r->precision, r->scale, c->out);
    char area[kWrapArea];
    area[0] = '\'';
    std::memcpy(area + 1, text, static_cast<std::size_t>(c->length));
    area[c->length + 1] = '\'';
    return apiScanParamText(s, area, c->length + 2, r->sdt, r->valueLength, r->precision, r->scale, c->out);
}

// Values follow each other in the block without padding, so c->out can be at an odd address after
// a text of five bytes. The bytes are therefore copied, not stored through a typed pointer.
void putValue(ParamCvt* c, const void* v, int n) {
    std::memcpy(c->out, v, static_cast<std::size_t>(n));
    c->written = n;
}

// A double into INT (2 or 4 bytes): truncated toward zero, 63 when a
// positive value loses a fraction.
int doubleToInt(CCMD* s, ParamCvt* c, double d) {
    const bool small = c->rec->valueLength == 2;
    const double lo = small ? -32768.0 : -2147483648.0;
    const double hi = small ? 32767.0 : 2147483647.0;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The test is on the value before truncation: 32767.5 overflows a 2-byte INT
    // although its whole part would fit.
    if (!(d >= lo && d <= hi)) return post(s, ERR_DATA_CVT_OVERFLOW);
    const double w = std::trunc(d);
    if (small) {
        const auto v = static_cast<std::int16_t>(w);
        putValue(c, &v, 2);
    } else {
        const auto v = static_cast<std::int32_t>(w);
        putValue(c, &v, 4);
    }
    // 2.7 becomes 2, which is less than 2.7, and gives the warning; -2.7 becomes -2, which is
    // greater, and gives RTN_OK.
    return w < d ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
}

// A decimal takes 12 bytes whatever its precision, so the room must be at least that large.
// Clearing first makes any byte the store does not touch zero.
void storeDec(ParamCvt* c, const PackedDecimal& d) {
    std::memset(c->out, 0, 12);
    utDecStore(&d, {c->out, 12});
    c->written = 12;
}

// Blanks up to the value length, then the text of a date or time over them.
int textInto(CCMD* s, ParamCvt* c, int rc) {
    // The formatter has already run when its result arrives here. A text too long for the value is
    // only a warning, and written keeps the full width set by blankValue; other failures are
    // posted and end the build.
    if (rc == ERR_EXCEED_BUF) return ERR_DATA_CVT_TRUNCATED;
    if (rc != RTN_OK) return post(s, rc, c->rec->valueLength);
    return RTN_OK;
}

// Has to run before the formatter, which writes over the blanks. A negative value length counts as
// 0, as in the builder's reserve, since memset would take it as a huge size.
void blankValue(ParamCvt* c) {
    const std::int32_t v = c->rec->valueLength > 0 ? c->rec->valueLength : 0;
    std::memset(c->out, ' ', static_cast<std::size_t>(v));
    c->written = v;
}

std::size_t valueSize(const ParamCvt* c) {
    return static_cast<std::size_t>(c->rec->valueLength > 0 ? c->rec->valueLength : 0);
}

// Converts into a local first, so an impossible date such as 1996-02-30 is posted with its three
// parts and leaves the block and written untouched.
int dateValue(CCMD* s, ParamCvt* c, int y, int m, int d) {
    std::int32_t days = 0;
    const int rc = utDateToDays(y, m, d, &days);
    if (rc != RTN_OK) return post(s, rc, y, m, d);
    putValue(c, &days, 4);
    return RTN_OK;
}

// The fraction is passed as 0, so a caller that has one must report its loss itself, as
// apiCvtTimestamp does.
int timeValue(CCMD* s, ParamCvt* c, int h, int mi, int sec) {
    std::int32_t t = 0;
    const int rc = utHmsToTime(h, mi, sec, 0, &t);
    if (rc != RTN_OK) return post(s, rc, h, mi, sec);
    putValue(c, &t, 4);
    return RTN_OK;
}

// The date and time forms have one size each, 4 bytes for DATE and TIME and 11 for TIMESTAMP.
// Demanding exactly that value length keeps the write equal to the room the builder reserved.
int fixedLength(CCMD* s, const ParamCvt* c, std::int32_t want) {
    return c->rec->valueLength == want ? RTN_OK : post(s, ERR_DATA_CVT_OVERFLOW, c->rec->valueLength, want);
}

}  // namespace

// The length in c was measured by the builder and is never negative here; the text need not end in
// a zero byte, so each case works from the length.
int apiCvtChar(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    const char* text = static_cast<const char*>(r->value);
    c->typeWord = r->sdt;
    switch (r->sdt) {
    case PSDT_INT:
    case PSDT_FLT:
    case PSDT_DEC:
        c->written = r->valueLength;
        return apiScanParamText(s, text, c->length, r->sdt, r->valueLength, r->precision, r->scale, c->out);
    case PSDT_BIN: return decodeHex(s, c, r->valueLength);
    case PSDT_CHR:
    case PSDT_VAR:
        // Fifteen letters for a length of 10 leave ten bytes and the truncation code, which the
        // builder treats as a warning. A shorter text is copied as it is, without blanks added,
        // for CHR as well as VAR.
        if (c->length > r->valueLength) {
            copyBytes(c, text, r->valueLength);
            return ERR_DATA_CVT_TRUNCATED;
        }
        return copyBytes(c, text, c->length);
    case PSDT_TIMESTAMP:
    case PSDT_DATE:
    case PSDT_TIME: return scanDateText(s, c);
    case PSDT_LCHR:
    case PSDT_LBIN:
        if (!isLongSdt(c->describedSdt)) return post(s, ERR_TYPE_MISMATCH, r->sdt, c->describedSdt);
        if (c->describedSdt == PSDT_FILE) {
            if (r->sdt == PSDT_LCHR) return uploadValue(s, c, text, c->length);
            return uploadHex(s, c);
        }
        // Long text is copied whole: the bound precision does not cut it, and the builder reserved
        // the full length.
        if (r->sdt == PSDT_LCHR) return copyBytes(c, text, c->length);
        // With limit -1 nothing is cut, so what matters here is a code of 100 or more, which also
        // cancels the long data already put.
        if (const int rc = decodeHex(s, c, -1); rc >= 100) return cancelAfter(s, rc);
        return RTN_OK;
    case PSDT_FILE:
        if (c->describedSdt != PSDT_FILE) return post(s, ERR_TYPE_MISMATCH, r->sdt, c->describedSdt);
        return copyBytes(c, text, c->length);
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}

int apiCvtBinary(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    c->typeWord = r->sdt;
    if (r->sdt == PSDT_BIN) {
        if (c->length > r->valueLength) {
            copyBytes(c, r->value, r->valueLength);
            return ERR_DATA_CVT_TRUNCATED;
        }
        return copyBytes(c, r->value, c->length);
    }
    if (r->sdt != PSDT_LBIN) return post(s, ERR_API_INTERNAL, r->sdt);
    if (!isLongSdt(c->describedSdt)) return post(s, ERR_TYPE_MISMATCH, r->sdt, c->describedSdt);
    // The bytes are already binary, so they are uploaded straight from the application's buffer,
    // without the decoding step of uploadHex.
    if (c->describedSdt == PSDT_FILE) return uploadValue(s, c, r->value, c->length);
    return copyBytes(c, r->value, c->length);
}

// The bound value is a file's name, not its data. The upload leaves a reference in the block, so
// the type word is PSDT_LONGREF whichever long type the column has; only a PSDT_FILE column adds
// the file-object flag.
int apiCvtFileName(CCMD* s, ParamCvt* c) {
    c->typeWord = PSDT_LONGREF;
    if (!isLongSdt(c->describedSdt)) return post(s, ERR_TYPE_MISMATCH, c->rec->sdt, c->describedSdt);
    if (c->room < PARAM_LONGREF_SIZE) return post(s, ERR_API_INTERNAL, c->room);
    const int f = c->describedSdt == PSDT_FILE ? API_PIECE_FILE_OBJECT : 0;
    const int rc = apiUploadFile(s, static_cast<const char*>(c->rec->value), c->length, c->out, f);
    if (rc != RTN_OK) return rc;
    c->written = PARAM_LONGREF_SIZE;
    return RTN_OK;
}

int apiCvtInteger(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    // Decides how many bytes are read from the application: four for the two long types, two for
    // every other type of this class. A short is then widened with its sign, so -2 stays -2.
    const bool wide = r->cType == SQL_C_LONG || r->cType == API_C_SLONG;
    std::int32_t v = 0;
    if (wide) {
        std::memcpy(&v, r->value, 4);
    } else {
        std::int16_t h = 0;
        std::memcpy(&h, r->value, 2);
        v = h;
    }
    c->typeWord = r->sdt;
    PackedDecimal d{};
    switch (r->sdt) {
    case PSDT_INT:
        if (r->valueLength == 4) {
            putValue(c, &v, 4);
        } else {
            // Checked before narrowing, which would otherwise turn 40000 into -25536 without
            // notice.
            if (v < -32768 || v > 32767) return post(s, ERR_DATA_CVT_OVERFLOW, v);
            const auto h = static_cast<std::int16_t>(v);
            putValue(c, &h, 2);
        }
        return RTN_OK;
    case PSDT_DEC: {
        const int rc = wide ? utI32ToDec(v, &d) : utI16ToDec(static_cast<std::int16_t>(v), &d);
        if (rc != RTN_OK) return post(s, rc, v);
        storeDec(c, d);
        return RTN_OK;
    }
    case PSDT_FLT:
        if (r->valueLength == 4) {
            // A float holds 24 significant bits, so large integers are rounded without a warning:
            // 16777217 is sent as 16777216. The 8-byte form below is exact.
            const auto f = static_cast<float>(v);
            putValue(c, &f, 4);
        } else {
            const auto x = static_cast<double>(v);
            putValue(c, &x, 8);
        }
        return RTN_OK;
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}

int apiCvtFloat(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    // A float source is kept in f as well as widened into d, so that a 4-byte FLT gets the
    // original value back without a range test.
    const bool single = r->cType == SQL_C_FLOAT;
    float f = 0.0F;
    double d = 0.0;
    if (single) {
        std::memcpy(&f, r->value, 4);
        d = f;
    } else {
        std::memcpy(&d, r->value, 8);
    }
    c->typeWord = r->sdt;
    PackedDecimal dec{};
    switch (r->sdt) {
    case PSDT_INT: return doubleToInt(s, c, d);
    case PSDT_DEC:
        if (utDblToDec(d, &dec) != RTN_OK) return post(s, ERR_DATA_CVT_OVERFLOW);
        storeDec(c, dec);
        return RTN_OK;
    case PSDT_FLT:
        if (r->valueLength == 8) {
            putValue(c, &d, 8);
            return RTN_OK;
        }
        if (!single) {
            // The negated comparison refuses NaN and the infinities along with doubles too large
            // for a float, such as 1e39.
            if (!(std::fabs(d) <= kFloatMax)) return post(s, ERR_DATA_CVT_OVERFLOW);
            f = static_cast<float>(d);
        }
        putValue(c, &f, 4);
        return RTN_OK;
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}

int apiCvtDate(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    DATE_STRUCT ds;
    std::memcpy(&ds, r->value, sizeof ds);
    c->typeWord = r->sdt;
    int rc = RTN_OK;
    switch (r->sdt) {
    case PSDT_DATE:
        if ((rc = fixedLength(s, c, 4)) != RTN_OK) return rc;
        return dateValue(s, c, ds.year, ds.month, ds.day);
    case PSDT_TIMESTAMP: {
        if ((rc = fixedLength(s, c, 11)) != RTN_OK) return rc;
        PackedDecimal ts{};
        // A date bound to a timestamp gets midnight as its time.
        rc = utPartsToTs(ds.year, ds.month, ds.day, 0, 0, 0, 0, &ts);
        if (rc != RTN_OK) return post(s, rc, ds.year, ds.month, ds.day);
        // Stored in 11 bytes directly, since storeDec writes 12 and would run past the room that
        // fixedLength has just confirmed.
        utDecStore(&ts, {c->out, 11});
        c->written = 11;
        return RTN_OK;
    }
    case PSDT_CHR:
        blankValue(c);
        return textInto(s, c, utDateToStr(s->conn->dateOut, ds.year, ds.month, ds.day, reinterpret_cast<char*>(c->out),
                                          valueSize(c)));
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}

int apiCvtTime(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    TIME_STRUCT t;
    std::memcpy(&t, r->value, sizeof t);
    c->typeWord = r->sdt;
    int rc = RTN_OK;
    switch (r->sdt) {
    case PSDT_TIME:
        if ((rc = fixedLength(s, c, 4)) != RTN_OK) return rc;
        return timeValue(s, c, t.hour, t.minute, t.second);
    case PSDT_TIMESTAMP: {
        if ((rc = fixedLength(s, c, 11)) != RTN_OK) return rc;
        int y = 0, m = 0, d = 0;
        // A time bound to a timestamp is completed with the current date at each execution, so the
        // same bound value gives another timestamp on another day.
        utToday(&y, &m, &d);
        PackedDecimal ts{};
        rc = utPartsToTs(y, m, d, t.hour, t.minute, t.second, 0, &ts);
        if (rc != RTN_OK) return post(s, rc, t.hour, t.minute, t.second);
        utDecStore(&ts, {c->out, 11});
        c->written = 11;
        return RTN_OK;
    }
    case PSDT_CHR:
        blankValue(c);
        return textInto(s, c, utTimeToStr(s->conn->timeOut, t.hour, t.minute, t.second, 0,
                                          reinterpret_cast<char*>(c->out), valueSize(c)));
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}

int apiCvtTimestamp(CCMD* s, ParamCvt* c) {
    const ParamRecord* r = c->rec;
    TIMESTAMP_STRUCT t;
    std::memcpy(&t, r->value, sizeof t);
    c->typeWord = r->sdt;
    int rc = RTN_OK;
    switch (r->sdt) {
    case PSDT_DATE:
        if ((rc = fixedLength(s, c, 4)) != RTN_OK) return rc;
        if ((rc = dateValue(s, c, t.year, t.month, t.day)) != RTN_OK) return rc;
        // The day is already stored when this is decided, so the lost time of day is only a
        // warning: 1996-02-28 13:00 goes as 1996-02-28 with the truncation code.
        return (t.hour | t.minute | t.second) != 0 || t.fraction != 0 ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
    case PSDT_TIME:
        if ((rc = fixedLength(s, c, 4)) != RTN_OK) return rc;
        if ((rc = timeValue(s, c, t.hour, t.minute, t.second)) != RTN_OK) return rc;
        return t.fraction != 0 ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
    case PSDT_TIMESTAMP: {
        if ((rc = fixedLength(s, c, 11)) != RTN_OK) return rc;
        // Bounds the unsigned fraction before it is cast to a signed 32-bit value below;
        // 1000000000 itself still passes to the conversion.
        if (t.fraction > 1000000000U) return post(s, ERR_DATA_CVT_OVERFLOW, static_cast<std::int32_t>(t.fraction));
        PackedDecimal ts{};
        if (utPartsToTs(t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<std::int32_t>(t.fraction),
                        &ts) != RTN_OK)
            return post(s, ERR_DATA_CVT_OVERFLOW, t.year, t.month, t.day);
        utDecStore(&ts, {c->out, 11});
        c->written = 11;
        // The fraction is in nanoseconds, and anything finer than a millisecond gives the warning:
        // 123000000 leaves no remainder, 123456789 leaves 456789.
        return t.fraction % 1000000U != 0 ? ERR_DATA_CVT_TRUNCATED : RTN_OK;
    }
    case PSDT_CHR:
        blankValue(c);
        // The formatter gets the fraction in ten-thousandths of a second: 123456789 becomes 1234.
        // The digits dropped by this division raise no warning.
        return textInto(s, c, utTsToStr(s->conn->dateOut, s->conn->timeOut, t.year, t.month, t.day, t.hour, t.minute,
                                        t.second, static_cast<std::int32_t>(t.fraction / 100000U),
                                        reinterpret_cast<char*>(c->out), valueSize(c)));
    default: return post(s, ERR_API_INTERNAL, r->sdt);
    }
}
