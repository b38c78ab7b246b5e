/*
 * Turns values into the bytes of a wanted type, along two separate paths. utStoreValue and
 * utStoreValueType dispatch on the cell's kind, mostly to a store function that converts the value
 * and takes memory from the work pool; the caller's outputs are set once that has succeeded or
 * merely cut a text. utCvtKeyValue dispatches on the column's type instead, lets a keyFor function
 * fill a local KeyOut for numbers, and copies it out after success. A constant that the column
 * cannot hold may become a neighbouring value or a marker, chosen by the comparison.
 */
#include "ut/src/utcolval.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <span>

#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

int allocBytes(Pool* work, std::size_t n, unsigned char** out) {
    void* p = nullptr;
    int rc = utPoolAlloc(work, &p, n, 1);
    // The pool's own code goes up unchanged, and *out is left alone.
    if (rc != 0) return rc;
    *out = static_cast<unsigned char*>(p);
    return 0;
}

// Callers have checked the length with scalarLength, so a length other than 4 is 8 here.
double cellDouble(const ValueCell& c) {
    if (c.length == 4) {
        float f;
        std::memcpy(&f, c.payload, 4);
        return f;
    }
    double d;
    std::memcpy(&d, c.payload, 8);
    return d;
}

// Text and binary values: trailing pad bytes of the source dropped, cut to
// the target length (63), padded with the target's pad byte.
int storeBytes(const ValueCell& cell, unsigned char srcPad, std::uint16_t tk, int tl, Pool* work,
               const unsigned char** data, std::int16_t* length) {
    const unsigned char* src = vcPtr(cell);
    // Trailing pad goes before the length test, so only real content counts as cut: "abc  " into
    // CHAR 3 gives no warning, while "abcd" is delivered as "abc" with the warning. A value of
    // nothing but pad shrinks to 0 bytes.
    int n = std::max<int>(cell.length, 0);
    while (n > 0 && src[n - 1] == srcPad) --n;
    unsigned char* buf = nullptr;
    int rc = allocBytes(work, static_cast<std::size_t>(tl), &buf);
    if (rc != 0) return rc;
    int warn = 0;
    if (n > tl) {
        n = tl;
        warn = ERR_DATA_CVT_TRUNCATED;
    }
    if (n > 0) std::memcpy(buf, src, static_cast<std::size_t>(n));
    // The fill depends on the target, not the source: the BIN bytes 41 00 00 stored into CHAR 3
    // become 41 20 20.
    std::memset(buf + n, tk == VK_CHAR ? 0x20 : 0x00, static_cast<std::size_t>(tl - n));
    *length = static_cast<std::int16_t>(tl);
    *data = buf;
    return warn;
}

int storeDec(const PackedDecimal& d, std::uint8_t tgpre, std::uint8_t tgsca, Pool* work, const unsigned char** data,
             std::int16_t* length) {
    // Starting from a copy lets a target precision of 0 skip the rescale and deliver the value
    // with its own precision and scale.
    PackedDecimal r = d;
    if (tgpre != 0 && utDecRescale(&d, tgpre, tgsca, &r) != 0) return ERR_PD_OVERFLOW;
    unsigned char* buf = nullptr;
    int rc = allocBytes(work, DEC_BUF_SIZE, &buf);
    if (rc != 0) return rc;
    // The buffer has room for the largest decimal, but the length delivered is only what this
    // value needs.
    int len = utDecLen(&r);
    std::memcpy(buf, &r, static_cast<std::size_t>(len));
    *length = static_cast<std::int16_t>(len);
    *data = buf;
    return 0;
}

// T alone sets the size and the length delivered, so callers must cast to the exact target type
// first; an int passed for a 2-byte column would deliver 4 bytes.
template <typename T>
int storeScalar(T v, Pool* work, const unsigned char** data, std::int16_t* length) {
    unsigned char* buf = nullptr;
    int rc = allocBytes(work, sizeof v, &buf);
    if (rc != 0) return rc;
    std::memcpy(buf, &v, sizeof v);
    *length = static_cast<std::int16_t>(sizeof v);
    *data = buf;
    return 0;
}

int storeInt(std::int32_t v, std::uint16_t tk, int tl, std::uint8_t tgpre, std::uint8_t tgsca, Pool* work,
             const unsigned char** data, std::int16_t* length) {
    if (tk == VK_INT) {
        if (tl == 2) {
            if (v < -32768 || v > 32767) return ERR_PD_OVERFLOW;
            return storeScalar(static_cast<std::int16_t>(v), work, data, length);
        }
        return storeScalar(v, work, data, length);
    }
    if (tk == VK_FLT) {
        // A float holds 24 significant bits, so large integers may be rounded without an error:
        // 16777217 is stored as 16777216.
        if (tl == 4) return storeScalar(static_cast<float>(v), work, data, length);
        return storeScalar(static_cast<double>(v), work, data, length);
    }
    if (tk == VK_DEC) {
        PackedDecimal d;
        utI32ToDec(v, &d);
        return storeDec(d, tgpre, tgsca, work, data, length);
    }
    return ERR_API_INTERNAL;
}

int storeFlt(double v, std::uint16_t tk, int tl, std::uint8_t tgpre, std::uint8_t tgsca, Pool* work,
             const unsigned char** data, std::int16_t* length) {
    if (tk == VK_INT) {
        // A NaN fails every range test, so it is refused explicitly before
        // the truncating conversion.
        if (tl == 2) {
            // The test looks at the value before truncation, so 32767.5 is refused, while -12.9
            // passes and is stored as -12.
            if (std::isnan(v) || v > 32767.0 || v < -32768.0) return ERR_PD_OVERFLOW;
            return storeScalar(static_cast<std::int16_t>(std::trunc(v)), work, data, length);
        }
        // The test must precede the cast, since converting a double outside the int32 range is
        // undefined behaviour.
        if (std::isnan(v) || v > 2147483647.0 || v < -2147483648.0) return ERR_PD_OVERFLOW;
        return storeScalar(static_cast<std::int32_t>(std::trunc(v)), work, data, length);
    }
    if (tk == VK_FLT) {
        if (tl == 4) {
            // Infinities are refused here too. A NaN makes the test false and is delivered as a
            // float NaN.
            if (std::fabs(v) > 3.4028234663852886e+38) return ERR_PD_OVERFLOW;
            return storeScalar(static_cast<float>(v), work, data, length);
        }
        return storeScalar(v, work, data, length);
    }
    if (tk == VK_DEC) {
        PackedDecimal d;
        // Two steps can overflow: the conversion to a decimal here, and the fit to the target's
        // precision and scale in storeDec.
        if (utDblToDec(v, &d) != 0) return ERR_PD_OVERFLOW;
        return storeDec(d, tgpre, tgsca, work, data, length);
    }
    return ERR_API_INTERNAL;
}

int storeFromDec(const PackedDecimal& d, std::uint16_t tk, int tl, std::uint8_t tgpre, std::uint8_t tgsca,
                 Pool* work, const unsigned char** data, std::int16_t* length) {
    if (tk == VK_INT) {
        if (tl == 2) {
            std::int16_t v;
            // The conversion does the range check itself, so v is used only after it returned 0.
            if (utDecToI16(&d, &v) != 0) return ERR_PD_OVERFLOW;
            return storeScalar(v, work, data, length);
        }
        std::int32_t v;
        if (utDecToI32(&d, &v) != 0) return ERR_PD_OVERFLOW;
        return storeScalar(v, work, data, length);
    }
    if (tk == VK_FLT) {
        if (tl == 4) {
            float f;
            utDecToFlt(&d, &f);
            return storeScalar(f, work, data, length);
        }
        double v;
        utDecToDbl(&d, &v);
        return storeScalar(v, work, data, length);
    }
    if (tk == VK_DEC) return storeDec(d, tgpre, tgsca, work, data, length);
    return ERR_API_INTERNAL;
}

// The payload bytes an INT, FLT or DEC cell of this length holds, or -1.
int scalarLength(const ValueCell& c) {
    switch (c.kind) {
    case VK_INT: return (c.length == 1 || c.length == 2 || c.length == 4) ? c.length : -1;
    case VK_FLT: return (c.length == 4 || c.length == 8) ? c.length : -1;
    case VK_DEC: return (c.length >= 1 && c.length <= DEC_BUF_SIZE) ? c.length : -1;
    default: return -1;
    }
}

int storeAsIs(const ValueCell& cell, Pool* work, const unsigned char** data, std::uint16_t* kind,
              std::int16_t* length) {
    switch (cell.kind) {
    case VK_NULL:
        *kind = VK_NULL;
        *length = cell.length;
        *data = nullptr;
        return 0;
    case VK_CHAR:
    case VK_BIN:
    case VK_OID:
    case VK_BLOB:
        if (cell.length < 0) return ERR_API_INTERNAL;
        *kind = cell.kind;
        *length = cell.length;
        *data = vcPtr(cell);
        // Only the address is handed on, so the bytes must stay valid for as long as the caller
        // uses the result.
        return 0;
    case VK_INT:
    case VK_FLT:
    case VK_DEC: {
        int n = scalarLength(cell);
        if (n < 0) return ERR_API_INTERNAL;
        unsigned char* buf = nullptr;
        int rc = allocBytes(work, static_cast<std::size_t>(n), &buf);
        if (rc != 0) return rc;
        // Numbers live inside the cell, which utStoreValueType holds as a by-value parameter. A
        // pointer into the payload would dangle after the return, hence the copy in work memory.
        std::memcpy(buf, cell.payload, static_cast<std::size_t>(n));
        *kind = cell.kind;
        *length = cell.length;
        *data = buf;
        return 0;
    }
    default: return ERR_API_INTERNAL;
    }
}

}  // namespace

int utStoreValueType(std::uint16_t tgcd, std::uint8_t tgpre, std::uint8_t tgsca, Pool* work, ValueCell cell,
                     const unsigned char** data, std::uint16_t* kind, std::int16_t* length) {
    if (tgcd == 0) return storeAsIs(cell, work, data, kind, length);
    // NULL is settled before the target type is decoded, so it is accepted for every declared
    // type.
    if (cell.kind == VK_NULL) {
        *kind = VK_NULL;
        *length = 0;
        *data = nullptr;
        return 0;
    }
    std::uint16_t tk = tcKind(tgcd);
    int tl = tcNum(tgcd);
    // Any other declared length is brought to the full size, so an INT target is 2 or 4 bytes and
    // a FLT target 4 or 8 from here on.
    if (tk == VK_INT && tl != 2) tl = 4;
    if (tk == VK_FLT && tl != 4) tl = 8;

    const unsigned char* d = nullptr;
    std::int16_t len = 0;
    int rc;
    switch (cell.kind) {
    case VK_CHAR:
    case VK_BIN:
        // Text and binary values convert into each other but not into numbers.
        if (tk != VK_CHAR && tk != VK_BIN) return ERR_API_INTERNAL;
        rc = storeBytes(cell, cell.kind == VK_CHAR ? 0x20 : 0x00, tk, tl, work, &d, &len);
        break;
    case VK_OID:
        if (tk != VK_OID) return ERR_API_INTERNAL;
        // VK_BIN is passed only to get zero bytes as fill; the kind reported below is still tk,
        // which is OID.
        rc = storeBytes(cell, 0x00, VK_BIN, tl, work, &d, &len);
        break;
    case VK_BLOB:
        // The blob's identifier stays where it is; its own length tells how
        // many bytes lie behind the address.
        if (tk != VK_BLOB || cell.length < 0) return ERR_API_INTERNAL;
        d = vcPtr(cell);
        len = cell.length;
        rc = 0;
        break;
    case VK_INT:
        if (scalarLength(cell) < 0) return ERR_API_INTERNAL;
        rc = storeInt(vcInt(cell), tk, tl, tgpre, tgsca, work, &d, &len);
        break;
    case VK_FLT:
        if (scalarLength(cell) < 0) return ERR_API_INTERNAL;
        rc = storeFlt(cellDouble(cell), tk, tl, tgpre, tgsca, work, &d, &len);
        break;
    case VK_DEC: {
        if (scalarLength(cell) < 0) return ERR_API_INTERNAL;
        PackedDecimal pd;
        std::memcpy(&pd, cell.payload, sizeof pd);
        // storeFromDec takes tl after the adjustment above, so a declared INT length of 1 is
        // converted as a 4-byte integer.
        rc = storeFromDec(pd, tk, tl, tgpre, tgsca, work, &d, &len);
        break;
    }
    default: return ERR_API_INTERNAL;
    }
    // Truncation is the one nonzero code that still delivers a value, and it is returned at the
    // end so that the caller learns of the cut.
    if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) return rc;
    *kind = tk;
    *length = len;
    *data = d;
    return rc;
}

int utStoreValue(const PredBlock* expr, Pool* work, void* /*context*/, ValueCell cell, const unsigned char** data,
                 std::uint16_t* kind, std::int16_t* length) {
    // Only the three type fields of the block matter here; the context is not used.
    return utStoreValueType(expr->tgcd, expr->tgpre, expr->tgsca, work, cell, data, kind, length);
}

// ---------------------------------------------------------------------------
// Key values

namespace {

// Holds a numeric or time key until its conversion has succeeded, so that an error leaves the
// caller's outputs untouched.
struct KeyOut {
    std::int16_t sdt = SDT_NULL;
    std::int16_t length = 0;
    unsigned char bytes[DEC_BUF_SIZE] = {};
};

// Leaves bytes alone: a marker is told by its SDT and length, and utCvtKeyValue copies no bytes
// for it.
void setMarker(KeyOut* k, std::int16_t sdt, std::int16_t length) {
    k->sdt = sdt;
    k->length = length;
}

// Below every value, above every value, never equal to one.
void markBelow(KeyOut* k) { setMarker(k, SDT_BIN, 0); }
void markAbove(KeyOut* k) { setMarker(k, SDT_NULL, 0); }

void setInt(KeyOut* k, std::int32_t v) {
    k->sdt = SDT_INT;
    k->length = 4;
    std::memcpy(k->bytes, &v, 4);
}

// Dates are handled as integers and timestamps as decimals, both as sources and as column types.
bool isIntSdt(std::int16_t s) { return s == SDT_INT || s == SDT_DATE; }
bool isDecSdt(std::int16_t s) { return s == SDT_DEC || s == SDT_TIMESTAMP; }

// A 2-byte source is sign extended, so -2 stays -2 in the 4-byte key.
int readSrcInt(std::int16_t len, const void* src, std::int32_t* out) {
    if (len == 2) {
        std::int16_t v;
        std::memcpy(&v, src, 2);
        *out = v;
        return 0;
    }
    if (len == 4) {
        std::memcpy(out, src, 4);
        return 0;
    }
    return ERR_PD_INV_SDT;
}

int readSrcDbl(std::int16_t len, const void* src, double* out) {
    if (len == 4) {
        float f;
        std::memcpy(&f, src, 4);
        *out = f;
        return 0;
    }
    if (len == 8) {
        std::memcpy(out, src, 8);
        return 0;
    }
    return ERR_PD_INV_SDT;
}

int readSrcDec(std::int16_t len, const void* src, PackedDecimal* out) {
    if (len < 1 || len > DEC_BUF_SIZE) return ERR_PD_INV_SDT;
    std::memset(out, 0, sizeof *out);
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(src), static_cast<std::size_t>(len));
    // The load serves as the check of the source bytes; any failure is reported as a bad source.
    return utDecLoad(bytes, out) == 0 ? 0 : ERR_PD_INV_SDT;
}

// An INT column's key for a double: out of range or not integral becomes a
// marker or the neighbour that keeps the comparison's meaning on integers.
void intKeyFromDouble(std::int16_t op, double v, KeyOut* k) {
    std::int16_t neverLen = KEY_NEVER_EQ_INT_LEN;
    // Tested first because a NaN would slip through both range tests below and reach the casts to
    // int.
    if (std::isnan(v)) {
        // No integer compares with a NaN in any way.
        setMarker(k, SDT_CHR, neverLen);
        return;
    }
    // Both range tests must precede the casts below, which are undefined for values outside int32.
    // With -3e9 as the constant, the marker below every value makes x > -3e9 hold for all integers
    // and x < -3e9 for none; equality gets the never-equal marker.
    if (v < -2147483648.0) {
        if (op == KEY_OP_EQL) setMarker(k, SDT_CHR, neverLen);
        else markBelow(k);
        return;
    }
    if (v > 2147483647.0) {
        if (op == KEY_OP_EQL) setMarker(k, SDT_CHR, neverLen);
        else markAbove(k);
        return;
    }
    double f = std::floor(v);
    // An integral value such as 7.0 is exact as 7 and needs no rounding, whatever the operator.
    if (f == v) {
        setInt(k, static_cast<std::int32_t>(v));
        return;
    }
    switch (op) {
    case KEY_OP_GRT:
    // For 2.5 the floor 2 selects the same integers: x > 2.5 means x > 2, and x <= 2.5 means x <=
    // 2. Rounding up would lose 3 from the first and add 3 to the second.
    case KEY_OP_LEQ: setInt(k, static_cast<std::int32_t>(f)); return;
    // For < and >= the ceiling is exact: x < 2.5 means x < 3, and x >= 2.5 means x >= 3.
    case KEY_OP_LES:
    case KEY_OP_GEQ:
    case KEY_OP_NEQ: setInt(k, static_cast<std::int32_t>(std::ceil(v))); return;
    // Equality with a fraction holds for no integer, so the key must match none.
    default: setMarker(k, SDT_CHR, neverLen); return;
    }
}

void intKeyFromDec(std::int16_t op, const PackedDecimal& d, KeyOut* k) {
    std::int16_t neverLen = KEY_NEVER_EQ_INT_LEN;
    // The two range tests come first because the result code of utDecToI32 below is not looked at.
    // 2147483647.5 already counts as above the range, which is why ip + 1 further down cannot
    // overflow.
    if (utDecCmpI32(&d, INT32_MAX) > 0) {
        if (op == KEY_OP_EQL) setMarker(k, SDT_CHR, neverLen);
        else markAbove(k);
        return;
    }
    if (utDecCmpI32(&d, INT32_MIN) < 0) {
        if (op == KEY_OP_EQL) setMarker(k, SDT_CHR, neverLen);
        else markBelow(k);
        return;
    }
    std::int32_t ip = 0;
    utDecToI32(&d, &ip);
    // ip has lost the fraction, and c tells on which side of it the value lies: 2.5 gives ip 2 and
    // c 1, -2.5 gives ip -2 and c -1.
    int c = utDecCmpI32(&d, ip);
    if (c == 0) {
        setInt(k, ip);
        return;
    }
    // The value lies strictly between ip and its neighbour away from zero,
    // which is inside the INT range because the value is.
    switch (op) {
    case KEY_OP_GRT:
    // This is the floor: 2.5 stays at 2, while -2.5 goes to -3, so that x > -2.5 becomes x > -3
    // and still includes -2.
    case KEY_OP_LEQ: setInt(k, c < 0 ? ip - 1 : ip); return;
    case KEY_OP_LES:
    // This is the ceiling: 2.5 goes to 3, while -2.5 stays at -2, so x >= -2.5 becomes x >= -2.
    case KEY_OP_GEQ: setInt(k, c > 0 ? ip + 1 : ip); return;
    default: setMarker(k, SDT_CHR, neverLen); return;
    }
}

// The operator matters only for float and decimal sources, since an integer source is exact and
// needs no rounding.
int keyForInt(std::int16_t op, std::int16_t srcSdt, std::int16_t srcLen, const void* src, KeyOut* k) {
    if (isIntSdt(srcSdt)) {
        std::int32_t v;
        int rc = readSrcInt(srcLen, src, &v);
        if (rc != 0) return rc;
        setInt(k, v);
        return 0;
    }
    if (srcSdt == SDT_FLT) {
        double v;
        int rc = readSrcDbl(srcLen, src, &v);
        if (rc != 0) return rc;
        intKeyFromDouble(op, v, k);
        return 0;
    }
    if (isDecSdt(srcSdt)) {
        PackedDecimal d;
        int rc = readSrcDec(srcLen, src, &d);
        if (rc != 0) return rc;
        intKeyFromDec(op, d, k);
        return 0;
    }
    return ERR_PD_INCOM_TYP;
}

// Takes no operator: a 32-bit integer or a 4-byte float widens to double unchanged, so these
// sources need no rounding by comparison.
int keyForFlt(std::int16_t srcSdt, std::int16_t srcLen, const void* src, KeyOut* k) {
    double v;
    if (isIntSdt(srcSdt)) {
        std::int32_t i;
        int rc = readSrcInt(srcLen, src, &i);
        if (rc != 0) return rc;
        v = i;
    } else if (srcSdt == SDT_FLT) {
        int rc = readSrcDbl(srcLen, src, &v);
        if (rc != 0) return rc;
    } else if (isDecSdt(srcSdt)) {
        PackedDecimal d;
        int rc = readSrcDec(srcLen, src, &d);
        if (rc != 0) return rc;
        utDecToDbl(&d, &v);
    } else {
        return ERR_PD_INCOM_TYP;
    }
    k->sdt = SDT_FLT;
    k->length = 8;
    std::memcpy(k->bytes, &v, 8);
    return 0;
}

int keyForDec(std::int16_t op, std::int16_t srcSdt, std::int16_t srcLen, const void* src, KeyOut* k) {
    PackedDecimal d;
    // Converted sources put all DEC_BUF_SIZE bytes of d into the key, so bytes the digits do not
    // use must have a fixed value.
    std::memset(&d, 0, sizeof d);
    if (isIntSdt(srcSdt)) {
        std::int32_t i;
        int rc = readSrcInt(srcLen, src, &i);
        if (rc != 0) return rc;
        if (srcLen == 2) utI16ToDec(static_cast<std::int16_t>(i), &d);
        else utI32ToDec(i, &d);
    } else if (srcSdt == SDT_FLT) {
        double v;
        int rc = readSrcDbl(srcLen, src, &v);
        if (rc != 0) return rc;
        // Comes before the bounds test, which a NaN would fail on both sides and so pass on to
        // utDblToDec.
        if (std::isnan(v)) {
            setMarker(k, SDT_CHR, KEY_NEVER_EQ_DEC_LEN);
            return 0;
        }
        // Values this large, infinities included, are not converted. For a constant of 2e17
        // equality gets the never-equal marker and the range operators the one above every value;
        // -2e17 gets the one below.
        if (v <= -1e17 || v >= 1e17) {
            if (op == KEY_OP_EQL) setMarker(k, SDT_CHR, KEY_NEVER_EQ_DEC_LEN);
            else if (v < 0) markBelow(k);
            else markAbove(k);
            return 0;
        }
        if (utDblToDec(v, &d) != 0) return ERR_PD_OVERFLOW;
    } else if (isDecSdt(srcSdt)) {
        int rc = readSrcDec(srcLen, src, &d);
        if (rc != 0) return rc;
        // d was loaded only to check the source. The key takes the source's own bytes and length,
        // so its precision and scale stay as they were.
        k->sdt = SDT_DEC;
        k->length = srcLen;
        std::memcpy(k->bytes, src, static_cast<std::size_t>(srcLen));
        return 0;
    } else {
        return ERR_PD_INCOM_TYP;
    }
    k->sdt = SDT_DEC;
    k->length = DEC_BUF_SIZE;
    std::memcpy(k->bytes, &d, DEC_BUF_SIZE);
    return 0;
}

}  // namespace

int utCvtKeyValue(std::int16_t op, std::int16_t targetSdt, std::int16_t targetLength, std::int16_t srcSdt,
                  std::int16_t srcLength, const void* src, int pad, std::int16_t* outSdt, std::int16_t* outLength,
                  void* out) {
    // Tested before the target type, so a NULL constant succeeds even for a column type that is
    // refused below.
    if (srcSdt == SDT_NULL) {
        *outSdt = SDT_NULL;
        *outLength = 0;
        return 0;
    }
    // Number and time keys are built here first, while text keys are written straight to out and
    // return from inside the switch.
    KeyOut k;
    int rc;
    switch (targetSdt) {
    case SDT_INT:
    case SDT_DATE: rc = keyForInt(op, srcSdt, srcLength, src, &k); break;
    case SDT_FLT: rc = keyForFlt(srcSdt, srcLength, src, &k); break;
    case SDT_DEC:
    case SDT_TIMESTAMP: rc = keyForDec(op, srcSdt, srcLength, src, &k); break;
    case SDT_BIN:
    case SDT_CHR:
    case SDT_VAR: {
        // Checked before any write, since a negative length would become a huge size in the copy
        // or the fill.
        if (srcLength < 0 || targetLength < 0) return ERR_PD_INV_SDT;
        // For a target length of 3, "abcde" becomes "abc". "ab" becomes "ab" plus a blank and
        // length 3 with pad set, and stays "ab" with length 2 without it.
        int n = std::min(srcLength, targetLength);
        int total = (pad != 0) ? targetLength : n;
        unsigned char* o = static_cast<unsigned char*>(out);
        if (n > 0) std::memcpy(o, src, static_cast<std::size_t>(n));
        // The column's type picks the fill byte, although the SDT reported below is the source's.
        if (total > n) std::memset(o + n, targetSdt == SDT_BIN ? 0x00 : 0x20, static_cast<std::size_t>(total - n));
        *outSdt = srcSdt;
        *outLength = static_cast<std::int16_t>(total);
        return 0;
    }
    case SDT_TIME:
        if (srcSdt != SDT_TIME) return ERR_PD_INCOM_TYP;
        // The upper limit is the size of the buffer in KeyOut that the copy below fills.
        if (srcLength < 0 || srcLength > DEC_BUF_SIZE) return ERR_PD_INV_SDT;
        k.sdt = SDT_TIME;
        k.length = srcLength;
        if (srcLength > 0) std::memcpy(k.bytes, src, static_cast<std::size_t>(srcLength));
        rc = 0;
        break;
    default: return ERR_PD_INV_SDT;
    }
    if (rc != 0) return rc;
    *outSdt = k.sdt;
    *outLength = k.length;
    // A never-equal marker has a length but no bytes behind it, so the copy is tied to the SDTs
    // that carry a value; for markers out is not written.
    if (k.length > 0 && (k.sdt == SDT_INT || k.sdt == SDT_FLT || k.sdt == SDT_DEC || k.sdt == SDT_TIME))
        std::memcpy(out, k.bytes, static_cast<std::size_t>(k.length));
    return 0;
}
