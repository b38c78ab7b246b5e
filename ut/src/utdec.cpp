// Packed-decimal arithmetic, rescale, comparison and integer conversions.
//
// Every operation takes its operands apart into sign and binary magnitude
// first and writes the result last, so a result buffer may be an operand.
// Truncation is always of the magnitude, which is what dropping digits of a
// nines-complement value does too.
#include <algorithm>
#include <cstring>

#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/utdecnum.h"
#include "ut/src/uttrace.h"

namespace {

// The magnitude of n brought to scale, truncating dropped digits. The caller
// makes sure the result stays below 10^19.
std::uint64_t atScale(const DecNum& n, int scale) {
    // Division drops digits toward zero and multiplication appends zeros: 1.55 is magnitude 155 at
    // scale 2, so scale 1 gives 155 / 10 = 15, while 1.5 brought to scale 3 gives 15 * 100 = 1500.
    if (n.scale > scale) return n.mag / utDecPow10[n.scale - scale];
    return n.mag * utDecPow10[scale - n.scale];
}

// Shared core of utDecAdd and utDecSub; the operands are copies, so their scales can be changed
// here. The result's shape comes from the operands' digit counts, not from the sum: 99.9 + 0.1 has
// 2 and 0 integer digits, so m is 2 plus 1 for the carry, the scale is 1, and 999 + 1 = 1000 is
// packed as DEC(4,1).
int addSigned(DecNum a, DecNum b, PackedDecimal* out) {
    // A zero's scale counts as at most 1, so an empty fraction of a zero
    // does not take room from the integer digits.
    if (a.mag == 0 && a.scale > 1) a.scale = 1;
    if (b.mag == 0 && b.scale > 1) b.scale = 1;
    int ia = utDecEffPrecision(a) - a.scale;
    int ib = utDecEffPrecision(b) - b.scale;
    int m = std::max({ia, ib, 0});
    if (m < DEC_MAX_PRECISION) ++m;
    // Integer digits take priority over the fraction. 1234567890123456.6 + 0.06 gives m = 17, so
    // the scale becomes 0 and both fractions are cut off.
    int scale = std::min(std::max(a.scale, b.scale), DEC_MAX_PRECISION - m);
    int precision = m + scale;
    if (precision < 1) precision = 1;
    // Both magnitudes now have at most m + scale digits, which is never above 17, so the sum stays
    // below 2 * 10^17 and fits an int64.
    auto sa = static_cast<std::int64_t>(atScale(a, scale));
    auto sb = static_cast<std::int64_t>(atScale(b, scale));
    std::int64_t sum = (a.neg ? -sa : sa) + (b.neg ? -sb : sb);
    std::uint64_t mag = sum < 0 ? static_cast<std::uint64_t>(-sum) : static_cast<std::uint64_t>(sum);
    // Reached only when m was 17 before the carry digit could be added: 99999999999999999 + 1
    // gives 10^17, one digit too many.
    if (mag >= utDecPow10[precision]) return DEC_OVERFLOW;
    utDecPack(sum < 0, mag, precision, scale, out);
    return DEC_OK;
}

}  // namespace

int utDecAdd(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out) {
    DecNum x, y;
    if (utDecUnpack(a, &x) != 0 || utDecUnpack(b, &y) != 0) return DEC_OVERFLOW;
    return addSigned(x, y, out);
}

int utDecSub(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out) {
    DecNum x, y;
    if (utDecUnpack(a, &x) != 0 || utDecUnpack(b, &y) != 0) return DEC_OVERFLOW;
    // Only the unpacked copy changes sign; b's own bytes are not touched.
    y.neg = !y.neg;
    return addSigned(x, y, out);
}

int utDecMul(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out) {
    DecNum x, y;
    if (utDecUnpack(a, &x) != 0 || utDecUnpack(b, &y) != 0) return DEC_OVERFLOW;
    bool neg = x.neg != y.neg;
    // Two 17-digit magnitudes give up to 34 digits, which needs the 128-bit type.
    unsigned __int128 p = static_cast<unsigned __int128>(x.mag) * y.mag;
    int scale = x.scale + y.scale;
    // 2.50 x 4 is 250 * 4 = 1000 at scale 2 and becomes 10 at scale 0. Stripping comes before the
    // digit count, so such zeros take no room from the 17 digits.
    while (scale > 0 && p != 0 && p % 10 == 0) {
        p /= 10;
        --scale;
    }
    int digits = utDecDigitCount128(p);
    if (digits - scale > DEC_MAX_PRECISION) return DEC_OVERFLOW;
    // A product below 1 may have fewer digits than its scale: 0.05 x 0.1 is 5 at scale 3, and
    // precision must be at least 3 to hold it.
    int precision = std::max(digits, scale);
    if (precision > DEC_MAX_PRECISION) {
        // The check above guarantees that drop is at most scale, so only fraction digits are lost
        // and scale does not go negative. After the division p is below 10^17 and fits 64 bits
        // again.
        int drop = precision - DEC_MAX_PRECISION;
        p /= utDecPow10[drop];
        scale -= drop;
        precision = DEC_MAX_PRECISION;
    }
    // Truncation can also end here: 0.00000001 x 0.0000000001 is 1 at scale 18, and dropping one
    // digit leaves 0.
    if (p == 0) {
        utDecPack(neg, 0, 1, 0, out);
        return DEC_OK;
    }
    utDecPack(neg, static_cast<std::uint64_t>(p), precision, scale, out);
    return DEC_OK;
}

int utDecDiv(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out) {
    DecNum x, y;
    int badX = utDecUnpack(a, &x);
    int badY = utDecUnpack(b, &y);
    // Tested before the malformed codes, so a zero divisor reports DEC_DIV_BY_ZERO even when the
    // dividend is malformed.
    if (y.mag == 0) return DEC_DIV_BY_ZERO;
    if (badX != 0 || badY != 0) return DEC_OVERFLOW;
    // Returns a positive zero whatever the divisor's sign, unlike utDecMul, which keeps the sign.
    if (x.mag == 0) {
        utDecPack(false, 0, 1, 0, out);
        return DEC_OK;
    }
    bool neg = x.neg != y.neg;
    // Long division of the dividend's digits (then zeros) by the divisor; the
    // quotient digit after dividend digit i has the decimal exponent e.
    int nx = utDecDigitCount(x.mag);
    std::uint64_t rem = 0;
    std::uint64_t q = 0;
    int count = 0;
    int first = 0;
    // For 100 / 7, nx is 3 and the steps have e = 2, 1, 0, -1 and so on. The first non-zero digit,
    // 10 / 7 = 1, comes at e = 1. The remainder is below 10^17, so multiplying it by 10 cannot
    // overflow.
    for (int i = 0;; ++i) {
        int d = i < nx ? static_cast<int>(x.mag / utDecPow10[nx - 1 - i] % 10) : 0;
        rem = rem * 10 + static_cast<std::uint64_t>(d);
        std::uint64_t digit = rem / y.mag;
        rem %= y.mag;
        int e = nx - 1 - i + y.scale - x.scale;
        if (count == 0 && digit != 0) {
            if (e >= DEC_MAX_PRECISION) return DEC_OVERFLOW;  // more than 17 integer digits
            first = e;
        }
        // Zeros before the first non-zero digit are not counted, later ones are.
        if (count > 0 || digit != 0) {
            q = q * 10 + digit;
            ++count;
        }
        // Stops at 17 digits or at the 17th decimal place, since the scale cannot go past 17. What
        // is left in rem is dropped, which truncates the quotient.
        if (count == DEC_MAX_PRECISION || e <= -DEC_MAX_PRECISION) break;
    }
    // This is the last digit's exponent with its sign changed: 100 / 7 has 17 digits from e = 1,
    // so the scale is 17 - 1 - 1 = 15. With no digit found the quotient is below 10^-17 and q is
    // 0.
    int scale = count > 0 ? count - 1 - first : DEC_MAX_PRECISION;
    utDecPack(neg, q, DEC_MAX_PRECISION, scale, out);
    return DEC_OK;
}

int utDecRescale(const PackedDecimal* src, std::uint16_t precision, std::uint16_t scale,
                 PackedDecimal* out) {
    if (scale == 0xFFFF) scale = src->scale;
    // Runs after the 0xFFFF substitution, so a kept scale can take this path too. memmove is
    // needed because out may be src.
    if (precision == src->precision && scale == src->scale) {
        std::memmove(out, src, static_cast<std::size_t>(utDecLen(src)));
        return DEC_OK;
    }
    if (precision < 1 || precision > DEC_MAX_PRECISION || scale > precision) return DEC_OVERFLOW;
    DecNum n;
    if (utDecUnpack(src, &n) != 0) return DEC_OVERFLOW;
    // Zero is exempt because DEC(1,0) zero counts as one integer digit, yet it must fit DEC(1,1).
    // 123.45 has 5 - 2 = 3 integer digits and is refused by DEC(3,1), which has room for 2.
    if (n.mag != 0 && utDecEffPrecision(n) - n.scale > precision - scale) return DEC_OVERFLOW;
    std::uint64_t mag = atScale(n, scale);
    utDecPack(n.neg, mag, precision, scale, out);
    return DEC_OK;
}

int utDecCmp(const PackedDecimal* a, const PackedDecimal* b) {
    if (a == b) return 0;
    DecNum x, y;
    utDecUnpack(a, &x);
    utDecUnpack(b, &y);
    // Zero gets sign 0 whatever its neg flag, which makes -0 and +0 equal.
    int sx = x.mag == 0 ? 0 : (x.neg ? -1 : 1);
    int sy = y.mag == 0 ? 0 : (y.neg ? -1 : 1);
    if (sx != sy) return sx < sy ? -1 : 1;
    if (sx == 0) return 0;
    int scale = std::max(x.scale, y.scale);
    // Aligning to the larger scale may multiply 17 digits by up to 10^17, hence 128 bits. 9
    // against 10.00 becomes 900 against 1000.
    unsigned __int128 mx = static_cast<unsigned __int128>(x.mag) * utDecPow10[scale - x.scale];
    unsigned __int128 my = static_cast<unsigned __int128>(y.mag) * utDecPow10[scale - y.scale];
    int c = mx < my ? -1 : (mx > my ? 1 : 0);
    // Among negative values the larger magnitude is the smaller number: for -1 against -10, c is
    // -1 and the result 1.
    return sx < 0 ? -c : c;
}

int utDecCmpI32(const PackedDecimal* a, std::int32_t b) {
    PackedDecimal t;
    // The integer is widened and a is not truncated, so 2147483647.5 compares above 2147483647.
    utI32ToDec(b, &t);
    return utDecCmp(a, &t);
}

int utI32CmpDec(std::int32_t a, const PackedDecimal* b) {
    PackedDecimal t;
    utI32ToDec(a, &t);
    return utDecCmp(&t, b);
}

int utDecCmpI16(const PackedDecimal* a, std::int16_t b) {
    PackedDecimal t;
    utI16ToDec(b, &t);
    return utDecCmp(a, &t);
}

int utI16CmpDec(std::int16_t a, const PackedDecimal* b) {
    PackedDecimal t;
    utI16ToDec(a, &t);
    return utDecCmp(&t, b);
}

int utDecCmpDbl(const PackedDecimal* a, double b) {
    double x;
    // The conversion rounds, so decimals that differ only in their last digits can compare equal
    // to the same double.
    utDecToDbl(a, &x);
    return x < b ? -1 : (x > b ? 1 : 0);
}

int utDblCmpDec(double a, const PackedDecimal* b) {
    double y;
    utDecToDbl(b, &y);
    return a < y ? -1 : (a > y ? 1 : 0);
}

int utI32ToDec(std::int32_t v, PackedDecimal* out) {
    // The magnitude is taken as unsigned, so -2147483648 converts as well.
    std::uint64_t mag = v < 0 ? 0ULL - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                              : static_cast<std::uint64_t>(v);
    // Ten digits hold the largest magnitude, 2147483648.
    utDecPack(v < 0, mag, 10, 0, out);
    return DEC_OK;
}

int utI16ToDec(std::int16_t v, PackedDecimal* out) {
    // Widening before the negation lets -32768 become 32768.
    std::uint64_t mag = static_cast<std::uint64_t>(v < 0 ? -static_cast<std::int32_t>(v) : v);
    utDecPack(v < 0, mag, 5, 0, out);
    return DEC_OK;
}

namespace {

// The integer part of a, fraction dropped, when it lies within -lowMag..high.
int decToInt(const PackedDecimal* a, std::uint64_t high, std::uint64_t lowMag, std::int64_t* out) {
    DecNum n;
    if (utDecUnpack(a, &n) != 0) return DEC_OVERFLOW;
    std::uint64_t whole = n.mag / utDecPow10[n.scale];
    // The negative range reaches one further than the positive one. The fraction is already gone,
    // so -32768.5 is checked as 32768 and still fits an int16.
    if (whole > (n.neg ? lowMag : high)) return DEC_OVERFLOW;
    *out = n.neg ? -static_cast<std::int64_t>(whole) : static_cast<std::int64_t>(whole);
    return DEC_OK;
}

}  // namespace

int utDecToI32(const PackedDecimal* a, std::int32_t* out) {
    std::int64_t v;
    int rc = decToInt(a, 2147483647ULL, 2147483648ULL, &v);
    // On overflow v is not set and *out keeps its old value.
    if (rc == DEC_OK) *out = static_cast<std::int32_t>(v);
    return rc;
}

int utDecToI16(const PackedDecimal* a, std::int16_t* out) {
    std::int64_t v;
    int rc = decToInt(a, 32767ULL, 32768ULL, &v);
    if (rc == DEC_OK) *out = static_cast<std::int16_t>(v);
    return rc;
}

int utDecNeg(const PackedDecimal* a, PackedDecimal* out) {
    int len = utDecLen(a);
    std::memmove(out, a, static_cast<std::size_t>(len));
    // With nibbles of 0 to 9 the subtraction never borrows, so each digit and the sign nibble are
    // complemented on their own: 00 01 25 becomes 99 98 74.
    for (int i = 0; i < len - 2; ++i) out->digits[i] = static_cast<std::uint8_t>(0x99 - out->digits[i]);
    return DEC_OK;
}

int utDumpDec(const PackedDecimal* a) {
    if (a == nullptr) return DEC_OVERFLOW;
    utTrace("{\npre = %d\nsca = %d\n", a->precision, a->scale);
    int bytes = utDecLen(a) - 2;
    // utDecLen is at most 12, so at most 10 digit bytes are printed; the zero fill ends the
    // string.
    char hex[2 * 10 + 1] = {};
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        hex[2 * i] = kHex[a->digits[i] >> 4];
        hex[2 * i + 1] = kHex[a->digits[i] & 0x0F];
    }
    if (bytes > 0)
        utTrace("\ndump '%s'\n", hex);
    else
        utTrace("\ndump 'null'\n");
    // Fits a sign, "0.", 17 fraction digits and the terminator.
    char text[21];
    if (utDecToStr(a, text, static_cast<std::int32_t>(sizeof text), -1) == 0) utTrace("value = '%s' ", text);
    utTrace("}\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Mixed operand families

#define DEC_MIXED(OP)                                                              \
    int utI32##OP##Dec(std::int32_t a, const PackedDecimal* b, PackedDecimal* out) { \
        PackedDecimal t;                                                           \
        utI32ToDec(a, &t);                                                         \
        return utDec##OP(&t, b, out);                                              \
    }                                                                              \
    int utDec##OP##I32(const PackedDecimal* a, std::int32_t b, PackedDecimal* out) { \
        PackedDecimal t;                                                           \
        utI32ToDec(b, &t);                                                         \
        return utDec##OP(a, &t, out);                                              \
    }                                                                              \
    int utDbl##OP##Dec(double a, const PackedDecimal* b, double* out) {            \
        double y;                                                                  \
        utDecToDbl(b, &y);                                                         \
        return utDbl##OP(a, y, out);                                               \
    }                                                                              \
    int utDec##OP##Dbl(const PackedDecimal* a, double b, double* out) {            \
        double x;                                                                  \
        utDecToDbl(a, &x);                                                         \
        return utDbl##OP(x, b, out);                                               \
    }

// Each line defines four functions. OP is pasted into the names of the utDec and utDbl routines
// they call, so it must match both.
DEC_MIXED(Add)
DEC_MIXED(Sub)
DEC_MIXED(Mul)
DEC_MIXED(Div)

#undef DEC_MIXED
