// Conversion of DEFAULT constants into a column's stored form.
#include "sql/cg/cgdefcvt.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "eng/engut/engle.h"
#include "sql/ex/exnarrow.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Converts the bytes of a constant of one SQL type into the little-endian stored image of another.
// cgCvtDefaultValue checks the source type and length, then picks a from function by source type;
// that function switches on the target type and writes through the put functions. An Out travels
// along, carrying the destination and wanted length in, and the written length and any warning
// back. A result of 100 or more is an error and leaves the caller's type and length as they were;
// anything lower means the image is valid.
constexpr double kFloatMax = 3.4028234663852886e38;
constexpr std::int16_t kNullKind = static_cast<std::int16_t>(0xF000);
constexpr int kOvf = ERR_DATA_CVT_OVERFLOW;

// What the conversion writes: the image, its length, and the warning.
struct Out {
    unsigned char* dst;
    // Selects the stored width: 2 means a short integer and 4 a single float, while other values
    // give a 4-byte integer or an 8-byte float. For text it is the room to fill.
    std::int16_t tgtLen;
    std::int16_t len = 0;
    // Kept apart from the return code, so that a warning can accompany a successful conversion.
    int warn = 0;
};

bool isDec(int sdt) { return sdt == SDT_DEC || sdt == SDT_MON; }

// When the narrowing to 2 bytes fails, its code is returned with nothing written, so 70000 for a
// 2-byte column leaves the destination as it was.
int putInt(Out& o, std::int32_t v) {
    if (o.tgtLen == 2) {
        std::int16_t n = 0;
        const int rc = exInt32ToInt16(v, &n);
        if (rc != 0) return rc;
        lePut16(o.dst, static_cast<std::uint16_t>(n));
        o.len = 2;
    } else {
        lePut32(o.dst, static_cast<std::uint32_t>(v));
        o.len = 4;
    }
    return 0;
}

// Integers and day numbers skip the range check, since every 32-bit value lies far inside the
// range of a float.
int putFlt(Out& o, double v, bool checkRange) {
    if (o.tgtLen == 4) {
        if (checkRange && (v > kFloatMax || v < -kFloatMax)) return kOvf;
        // The bits are taken with memcpy and stored through lePut32, so the image has the same
        // byte order on every host.
        const float f = static_cast<float>(v);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        lePut32(o.dst, bits);
        o.len = 4;
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        lePut32(o.dst, static_cast<std::uint32_t>(bits));
        lePut32(o.dst + 4, static_cast<std::uint32_t>(bits >> 32));
        o.len = 8;
    }
    return 0;
}

// Fits the value to the target's precision and scale; a failed rescale counts as overflow. The
// length comes from the rescaled value, not from o.tgtLen.
int putDec(Out& o, const PackedDecimal& d, std::int16_t prec, std::int16_t scale) {
    PackedDecimal r{};
    if (utDecRescale(&d, static_cast<std::uint16_t>(prec), static_cast<std::uint16_t>(scale), &r) != 0) return kOvf;
    const int n = utDecLen(&r);
    std::memcpy(o.dst, &r, static_cast<std::size_t>(n));
    o.len = static_cast<std::int16_t>(n);
    return 0;
}

// Always writes 4 bytes, whatever the target length. Times from text are stored through it as
// well.
int putDay(Out& o, std::int32_t day) {
    lePut32(o.dst, static_cast<std::uint32_t>(day));
    o.len = 4;
    return 0;
}

// The warning rule of every narrowing to an integer or a day number: the
// stored value differs from the constant, in either direction.
void warnIfDiffers(Out& o, double stored, double constant) {
    if (stored != constant) o.warn = ERR_DATA_CVT_TRUNCATED;
}

std::int32_t readInt(const unsigned char* src, std::int16_t len) {
    // The cast through int16_t keeps the sign: the bytes FF FF read as -1, not 65535.
    return len == 2 ? static_cast<std::int16_t>(leGet16(src)) : static_cast<std::int32_t>(leGet32(src));
}

double readFlt(const unsigned char* src, std::int16_t len) {
    if (len == 4) {
        const std::uint32_t bits = leGet32(src);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The low word comes first, mirroring putFlt.
    const std::uint64_t bits = leGet32(src) | (static_cast<std::uint64_t>(leGet32(src + 4)) << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

PackedDecimal readDec(const unsigned char* src, std::int16_t len) {
    PackedDecimal d{};
    // The copy is clamped to the struct at both ends, and bytes beyond a short source stay zero
    // from the initialiser.
    std::memcpy(&d, src, static_cast<std::size_t>(len > DEC_BUF_SIZE ? DEC_BUF_SIZE : (len < 0 ? 0 : len)));
    return d;
}

// A narrowed double as the target integer.
int fltToInt(Out& o, double v, bool fourByteSource, std::int32_t* stored) {
    int rc;
    if (o.tgtLen == 2) {
        std::int16_t n = 0;
        // A 4-byte source was widened exactly by readFlt, so casting back to float restores the
        // original value for the float helper.
        rc = fourByteSource ? exFloatToInt16(static_cast<float>(v), &n) : exDoubleToInt16(v, &n);
        *stored = n;
    } else {
        rc = fourByteSource ? exFloatToInt32(static_cast<float>(v), stored) : exDoubleToInt32(v, stored);
    }
    return rc;
}

int fromInt(Out& o, std::int32_t v, std::int16_t srcLen, std::int16_t tgt, std::int16_t prec, std::int16_t scale) {
    PackedDecimal d{};
    switch (tgt) {
    case SDT_INT: return putInt(o, v);
    case SDT_FLT: return putFlt(o, v, false);
    case SDT_DEC: case SDT_MON:
        utI32ToDec(v, &d);
        return putDec(o, d, prec, scale);
    case SDT_TIMESTAMP: {
        // An integer given for a timestamp is taken as a day number and must be a valid one; the
        // checker's own code is returned if it is not.
        const int rc = utCheckDays(v);
        if (rc != 0) return rc;
        utI32ToDec(v, &d);
        return putDec(o, d, prec, scale);
    }
    case SDT_DATE:
        // The error depends on the source's width: a 2-byte integer reports overflow, a 4-byte one
        // an invalid date integer.
        if (utCheckDays(v) != 0) return srcLen == 2 ? kOvf : ERR_INVALID_DATE_INTEGER;
        return putDay(o, v);
    default: return ERR_TYPE_MISMATCH;
    }
}

int fromFlt(Out& o, double v, std::int16_t srcLen, std::int16_t tgt, std::int16_t prec, std::int16_t scale) {
    PackedDecimal d{};
    std::int32_t n = 0;
    switch (tgt) {
    case SDT_INT: {
        const int rc = fltToInt(o, v, srcLen == 4, &n);
        if (rc != 0) return rc;
        // The result needs no test, because fltToInt has already narrowed the value to the
        // target's width.
        putInt(o, n);
        warnIfDiffers(o, n, v);
        return 0;
    }
    case SDT_FLT: return putFlt(o, v, true);
    case SDT_DEC: case SDT_MON:
        if (utDblToDec(v, &d) != 0) return kOvf;
        return putDec(o, d, prec, scale);
    case SDT_TIMESTAMP: {
        // A float cannot hold 2147483647; its nearest value is 2147483648. A 4-byte source may
        // therefore pass this bound, and the test on whole below refuses it.
        const double hi = srcLen == 4 ? 2147483648.0 : 2147483647.0;
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(v >= -2147483648.0 && v <= hi)) return kOvf;
        const double whole = std::trunc(v);
        // The bound is tested first, so the cast to int32_t is reached only with a value that
        // fits.
        if (whole > 2147483647.0 || utCheckDays(static_cast<std::int32_t>(whole)) != 0) return kOvf;
        if (utDblToDec(v, &d) != 0) return kOvf;
        const int rc = putDec(o, d, prec, scale);
        if (rc == 0 && srcLen == 8 && whole < v) o.warn = ERR_DATA_CVT_TRUNCATED;
        return rc;
    }
    case SDT_DATE: {
        if (exDoubleToInt32(v, &n) != 0 || utCheckDays(n) != 0) return kOvf;
        putDay(o, n);
        warnIfDiffers(o, n, v);
        return 0;
    }
    default: return ERR_TYPE_MISMATCH;
    }
}

int fromDec(Out& o, const PackedDecimal& d, std::int16_t tgt, std::int16_t prec, std::int16_t scale) {
    std::int32_t n = 0;
    double x = 0;
    switch (tgt) {
    case SDT_INT: {
        // The 2-byte case goes through its own narrowing so that too large a value fails here;
        // putInt then cannot fail and its result is ignored.
        if (o.tgtLen == 2) {
            std::int16_t s = 0;
            if (utDecToI16(&d, &s) != 0) return kOvf;
            n = s;
        } else if (utDecToI32(&d, &n) != 0) {
            return kOvf;
        }
        putInt(o, n);
        // The stored integer is compared with the source: 12.5 kept as 12 differs and warns, while
        // 12.0 does not.
        if (utDecCmpI32(&d, n) != 0) o.warn = ERR_DATA_CVT_TRUNCATED;
        return 0;
    }
    case SDT_FLT:
        utDecToDbl(&d, &x);
        return putFlt(o, x, true);
    case SDT_DEC: case SDT_MON: {
        const int rc = putDec(o, d, prec, scale);
        // The warning goes by scale, not by value: 1.50 stored with scale 1 warns although the
        // dropped digit is zero.
        if (rc == 0 && scale < d.scale) o.warn = ERR_DATA_CVT_TRUNCATED;
        return rc;
    }
    case SDT_TIMESTAMP: {
        // Only the conversion to a day number is validated here; the decimal itself, fraction
        // included, is what gets stored.
        if (utDecToI32(&d, &n) != 0 || utCheckDays(n) != 0) return kOvf;
        const int rc = putDec(o, d, prec, scale);
        if (rc == 0 && scale < d.scale) o.warn = ERR_DATA_CVT_TRUNCATED;
        return rc;
    }
    case SDT_DATE:
        if (utDecToI32(&d, &n) != 0 || utCheckDays(n) != 0) return kOvf;
        putDay(o, n);
        if (utDecCmpI32(&d, n) != 0) o.warn = ERR_DATA_CVT_TRUNCATED;
        return 0;
    default: return ERR_TYPE_MISMATCH;
    }
}

int fromTimestamp(Out& o, const PackedDecimal& ts, std::int16_t tgt, std::int16_t prec, std::int16_t scale) {
    std::int32_t n = 0;
    double x = 0;
    switch (tgt) {
    case SDT_INT: {
        if (utDecToI32(&ts, &n) != 0) return kOvf;
        // Unlike in fromDec, the value has been narrowed only to 32 bits so far, so a 2-byte
        // target can still fail in putInt and the result must be tested.
        const int rc = putInt(o, n);
        if (rc == 0 && utDecCmpI32(&ts, n) != 0) o.warn = ERR_DATA_CVT_TRUNCATED;
        return rc;
    }
    case SDT_FLT:
        utDecToDbl(&ts, &x);
        return putFlt(o, x, true);
    case SDT_DEC: {
        const int rc = putDec(o, ts, prec, scale);
        if (rc == 0 && scale < ts.scale) o.warn = ERR_DATA_CVT_TRUNCATED;
        // Replaces the length set by putDec with one taken from the declared precision: 15 gives 2
        // + 7 + 1 = 10, matching the column length computed in cgCheckTypeDef.
        o.len = static_cast<std::int16_t>(2 + prec / 2 + 1);
        return rc;
    }
    case SDT_TIMESTAMP: {
        // Timestamp to timestamp is a plain copy without rescaling, limited to the size of the
        // decimal buffer.
        const int n2 = o.tgtLen > DEC_BUF_SIZE ? DEC_BUF_SIZE : o.tgtLen;
        std::memcpy(o.dst, &ts, static_cast<std::size_t>(n2));
        o.len = static_cast<std::int16_t>(n2);
        return 0;
    }
    case SDT_DATE: {
        std::int32_t secs = 0, ns = 0;
        // Only the day part is kept; the seconds and nanoseconds are dropped without a warning.
        const int rc = utSplitTs(&ts, &n, &secs, &ns);
        if (rc != 0) return rc;
        return putDay(o, n);
    }
    default: return ERR_TYPE_MISMATCH;
    }
}

// The day number is taken as already valid, so no target checks it again.
int fromDate(Out& o, std::int32_t day, std::int16_t tgt, std::int16_t prec, std::int16_t scale) {
    PackedDecimal d{};
    switch (tgt) {
    case SDT_INT: return putInt(o, day);
    case SDT_FLT: return putFlt(o, day, false);
    case SDT_DEC: case SDT_TIMESTAMP:
        utI32ToDec(day, &d);
        return putDec(o, d, prec, scale);
    case SDT_DATE: return putDay(o, day);
    default: return ERR_TYPE_MISMATCH;
    }
}

// Character and binary constants lose their trailing fill (blanks for
// text targets, zero bytes for BIN) and must then fit; the image is filled
// up to the target length.
int fromText(Out& o, SCMD* stmt, const unsigned char* src, std::int16_t srcLen, std::int16_t tgt) {
    std::string_view text(reinterpret_cast<const char*>(src), static_cast<std::size_t>(srcLen < 0 ? 0 : srcLen));
    const SDCB* s = stmt->session;
    switch (tgt) {
    case SDT_BIN: case SDT_CHR: case SDT_VAR: {
        const char fill = tgt == SDT_BIN ? '\0' : ' ';
        while (!text.empty() && text.back() == fill) text.remove_suffix(1);
        int rc = 0;
        std::size_t n = text.size();
        // The length is judged after the fill is stripped: three letters and a blank fit a 3-byte
        // target, four letters do not. In the second case the first 3 bytes are still written,
        // along with the error code.
        if (n > static_cast<std::size_t>(o.tgtLen)) {
            n = static_cast<std::size_t>(o.tgtLen);
            rc = ERR_PD_CHAR_BIN_TRUNC;
        }
        std::memmove(o.dst, text.data(), n);
        // Must follow the move, since with a shared buffer the bytes being filled may still be
        // source text. Two letters and two blanks with target 4 come out as the same 4 bytes.
        if (o.tgtLen > static_cast<std::int16_t>(n)) std::memset(o.dst + n, fill, static_cast<std::size_t>(o.tgtLen) - n);
        o.len = o.tgtLen;
        return rc;
    }
    case SDT_TIMESTAMP: {
        PackedDecimal ts{};
        // The text is read by the session's input formats, so what a literal means depends on the
        // session that runs the definition.
        const int rc = utStrToTs(s->formats[SDCB_FMT_DATE_IN], s->formats[SDCB_FMT_TIME_IN], text, &ts, nullptr);
        if (rc >= 100) return rc;
        // A code below 100 becomes the warning and the value is stored.
        o.warn = rc;
        std::memcpy(o.dst, &ts, 11);
        o.len = 11;
        return 0;
    }
    case SDT_DATE: case SDT_TIME: {
        std::int32_t v = 0;
        const int rc = tgt == SDT_DATE ? utStrToDate(s->formats[SDCB_FMT_DATE_IN], text, &v, nullptr)
                                       : utStrToTime(s->formats[SDCB_FMT_TIME_IN], text, &v, nullptr);
        if (rc >= 100) return rc;
        o.warn = rc;
        // Dates and times are both 4-byte integers, so one writer serves the two.
        return putDay(o, v);
    }
    // Text is never parsed as a number: the default '12' on an integer column is a type mismatch.
    default: return ERR_TYPE_MISMATCH;
    }
}

}  // namespace

int cgCvtDefaultValue(SCMD* stmt, const unsigned char* src, std::int16_t srcSdt, std::int16_t srcLen,
                      std::int16_t /*srcPrec*/, std::int16_t /*srcScale*/, unsigned char* dst, std::int16_t tgtSdt,
                      std::int16_t* sdtOut, std::int16_t* tgtLen, std::int16_t precision, std::int16_t scale,
                      std::int16_t nullable) {
    // A null writes no image and leaves *tgtLen alone; the caller recognises it by the kind put in
    // *sdtOut.
    if (srcSdt == SDT_NULL) {
        if (nullable == 0) return ERR_INS_NULL_ON_NONULL_COL;
        *sdtOut = kNullKind;
        return 0;
    }
    if (srcSdt < 0 || srcSdt > SDT_NULL || srcSdt == SDT_TID || srcSdt == SDT_LCHR || srcSdt == SDT_LBIN)
        return ERR_SQL_INTERNAL;
    // The readers trust the length they are given: readInt takes anything but 2 as 4 bytes and
    // readFlt anything but 4 as 8. Other widths are therefore refused here, before a byte is read.
    const bool sized = srcLen >= 0 && (srcSdt == SDT_INT ? (srcLen == 2 || srcLen == 4)
                                       : srcSdt == SDT_FLT ? (srcLen == 4 || srcLen == 8)
                                       : srcSdt == SDT_DATE || srcSdt == SDT_TIME ? srcLen == 4
                                       : isDec(srcSdt) || srcSdt == SDT_TIMESTAMP ? srcLen <= DEC_BUF_SIZE
                                                                                   : true);
    if (!sized || *tgtLen < 0) return ERR_SQL_INTERNAL;
    // dst may be src: the numeric sources are read before anything is
    // written, and text moves with memmove.
    Out o{dst, *tgtLen};
    int rc;
    switch (srcSdt) {
    case SDT_INT: rc = fromInt(o, readInt(src, srcLen), srcLen, tgtSdt, precision, scale); break;
    case SDT_FLT: rc = fromFlt(o, readFlt(src, srcLen), srcLen, tgtSdt, precision, scale); break;
    case SDT_DEC: case SDT_MON: rc = fromDec(o, readDec(src, srcLen), tgtSdt, precision, scale); break;
    case SDT_TIMESTAMP:
        // A timestamp converts to DEC but not to MONEY.
        rc = isDec(tgtSdt) && tgtSdt == SDT_MON ? ERR_TYPE_MISMATCH
                                                 : fromTimestamp(o, readDec(src, srcLen), tgtSdt, precision, scale);
        break;
    case SDT_DATE: rc = fromDate(o, readInt(src, 4), tgtSdt, precision, scale); break;
    case SDT_TIME:
        // A time converts only to a time, and its bytes move unchanged; memmove is used because
        // source and destination may be the same buffer.
        if (tgtSdt != SDT_TIME) {
            rc = ERR_TYPE_MISMATCH;
        } else {
            std::memmove(dst, src, static_cast<std::size_t>(srcLen));
            o.len = srcLen;
            rc = 0;
        }
        break;
    // Source types without a case of their own, the character and binary ones among them, are
    // handled as text.
    default: rc = fromText(o, stmt, src, srcLen, tgtSdt); break;
    }
    if (rc >= 100) return rc;
    *sdtOut = tgtSdt;
    *tgtLen = o.len;
    // A successful call can return a nonzero warning, so callers must test for 100 or more rather
    // than for nonzero.
    return o.warn;
}
