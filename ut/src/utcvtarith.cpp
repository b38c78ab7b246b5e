// Overflow-checked INT and FLT arithmetic, byte packing and BCD helpers.
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "ut/src/utcvt.h"

namespace {

// Stores the result before judging it, so after an overflow the output holds the infinity or NaN,
// unlike the integer routines. NaN needs its own test because it compares false against both
// bounds.
int checkDouble(double r, double* out) {
    *out = r;
    return (std::isnan(r) || r > DBL_MAX || r < -DBL_MAX) ? DEC_OVERFLOW : DEC_OK;
}

}  // namespace

int utDblAdd(double a, double b, double* out) { return checkDouble(a + b, out); }
int utDblSub(double a, double b, double* out) { return checkDouble(a - b, out); }
int utDblMul(double a, double b, double* out) { return checkDouble(a * b, out); }

int utDblDiv(double a, double b, double* out) {
    // Returns before anything is stored, so the caller's output keeps its old value.
    if (b == 0.0) return DEC_DIV_BY_ZERO;  // -0.0 too
    // A quotient that runs out of range is an overflow like the other three.
    return checkDouble(a / b, out);
}

int utI32Add(std::int32_t a, std::int32_t b, std::int32_t* out) {
    std::int32_t r;
    // The builtin detects the overflow without undefined behaviour, and the wrapped sum stays in
    // the local, leaving the output untouched.
    if (__builtin_add_overflow(a, b, &r)) return DEC_OVERFLOW;
    *out = r;
    return DEC_OK;
}

int utI32Sub(std::int32_t a, std::int32_t b, std::int32_t* out) {
    std::int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) return DEC_OVERFLOW;
    *out = r;
    return DEC_OK;
}

int utI32Mul(std::int32_t a, std::int32_t b, std::int32_t* out) {
    // Exact: every product that fits is returned, -2147483648 included.
    std::int32_t r;
    if (__builtin_mul_overflow(a, b, &r)) return DEC_OVERFLOW;
    *out = r;
    return DEC_OK;
}

int utI32Div(std::int32_t a, std::int32_t b, std::int32_t* out) {
    if (b == 0) return DEC_DIV_BY_ZERO;
    // The one quotient that does not fit: 2147483648 is one above the maximum, and the division
    // itself would be undefined.
    if (a == INT32_MIN && b == -1) return DEC_OVERFLOW;
    *out = a / b;
    return DEC_OK;
}

// Places bytes big-endian from byte position shift, counted from the most significant end; the
// rest of the word is zero. Shift 2 with 12 34 uses bit shifts 8 and 0 and gives 0x00001234.
int utBytesToU32(std::uint32_t* out, std::int32_t shift, const std::uint8_t* bytes, std::int32_t count) {
    if (out == nullptr || count < 0 || shift < 0 || shift + count > 4 || (bytes == nullptr && count > 0))
        return DEC_OVERFLOW;
    std::uint32_t v = 0;
    for (std::int32_t i = 0; i < count; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (24 - 8 * (shift + i));
    *out = v;
    return DEC_OK;
}

int utU32ToBytes(std::uint8_t* out, std::uint32_t value, std::int32_t count) {
    if (count < 0 || count > 4 || (out == nullptr && count > 0)) return DEC_OVERFLOW;
    // Writes the low count bytes, highest first: 0x11223344 with count 3 shifts by 16, 8 and 0,
    // giving 22 33 44.
    for (std::int32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
    return DEC_OK;
}

namespace {

// Peels decimal digits off the low end into successive nibbles; digits may be 8 at most, and
// higher decimal digits are dropped.
std::uint32_t toBcd(std::uint32_t v, int digits) {
    std::uint32_t r = 0;
    for (int i = 0; i < digits; ++i) {
        r |= (v % 10) << (4 * i);
        v /= 10;
    }
    return r;
}

std::uint32_t fromBcd(std::uint32_t bcd, int digits) {
    std::uint32_t r = 0;
    for (int i = digits - 1; i >= 0; --i) r = r * 10 + ((bcd >> (4 * i)) & 0x0F);
    return r;
}

}  // namespace

int utBinToBcd32(std::uint32_t value, std::uint32_t* high, std::uint32_t* low) {
    *low = toBcd(value % 100000000U, 8);
    *high = toBcd(value / 100000000U, 2);
    return DEC_OK;
}

int utBinToBcd16(std::uint16_t value, std::uint32_t* out) {
    *out = toBcd(value, 5);
    return DEC_OK;
}

std::uint32_t utBcdToBin32(std::uint32_t bcd) { return fromBcd(bcd, 8); }
std::uint32_t utBcdToBin16(std::uint32_t bcd) { return fromBcd(bcd, 5); }

std::uint64_t utBcdToBin40(std::uint32_t high, std::uint32_t low) {
    // The widening comes before the multiplication because the high part times 100000000 can
    // exceed 32 bits: 42 and 94967295 make 4294967295.
    return static_cast<std::uint64_t>(fromBcd(high, 8)) * 100000000ULL + fromBcd(low, 8);
}
