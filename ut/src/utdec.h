// Packed decimals: the value form of DECIMAL, MONEY and TIMESTAMP, kept as it
// is in rows, keys, value cells and client messages.
//
// Byte form (utDecLen bytes, at most 12; every routine accepts a 12-byte
// buffer):
//   0      precision, 1 to 17 digits
//   1      scale, 0 to precision digits after the point
//   2 ...  precision / 2 + 1 digit bytes of two 4-bit digits, most significant
//          first. The first nibble is the sign digit (0 positive, 9 negative);
//          an even precision has a pad nibble equal to the sign after it; the
//          digits are right-aligned, the last `scale` of them the fraction.
// A negative value is the nines complement of its magnitude over all digit
// bytes (each byte 0x99 minus itself): -12.5 as DEC(4,1) is 04 01 99 98 74,
// 123 as DEC(3,0) is 03 00 01 23, -123 is 03 00 98 76. All digit bytes 0x99
// is a negative zero, equal to zero everywhere.
//
// Result codes of the arithmetic, rescale and integer conversions: 0 done,
// 1 overflow (the value does not fit, or an operand is not a well-formed
// decimal), 3 division by zero. On a non-zero code the result buffer may hold
// a partly written value. No routine allocates memory. A result buffer may be
// the same as an operand; results are written over their own utDecLen bytes
// only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

struct PackedDecimal {
    std::uint8_t precision;
    std::uint8_t scale;
    std::uint8_t digits[10];
};
static_assert(sizeof(PackedDecimal) == 12, "a packed decimal buffer is 12 bytes");

constexpr int DEC_MAX_PRECISION = 17;
constexpr int DEC_BUF_SIZE = 12;

enum DecResult : int {
    DEC_OK = 0,
    DEC_OVERFLOW = 1,
    DEC_DIV_BY_ZERO = 3,
};

// Working view of a value in normal form: leading digit bytes that carry only
// the sign are dropped, so precision is the effective one (significant digits,
// at least the scale; a zero has 1 in one byte). last points at the least
// significant digit byte of the value viewed, which must outlive the view; a
// view is never stored.
struct DecView {
    std::uint8_t precision;
    std::uint8_t scale;
    std::uint8_t bytes;
    const std::uint8_t* last;
};

// Fills view with a's normal form. 0, or 1 when a is malformed (precision
// outside 1-17, scale above precision, a sign or pad nibble other than 0/9, a
// digit above 9); the view is then made from the bytes as far as they can be
// read, clamped to 17 digits.
int utDecNormalize(const PackedDecimal* a, DecView* view);

// Byte length of a including its two header bytes: precision / 2 + 3 (never
// more than 12, also for a malformed precision byte).
int utDecLen(const PackedDecimal* a);

// Reads a decimal from bytes of a row, key or message: 0, or 1 when the bytes
// are shorter than the length its precision gives or it is malformed.
int utDecLoad(std::span<const std::uint8_t> bytes, PackedDecimal* out);
// Writes a's utDecLen bytes to out: 0, or 1 when out is too short.
int utDecStore(const PackedDecimal* a, std::span<std::uint8_t> out);

// out = a + b. Result precision from the operands' integer digits (one more
// for the carry while below 17) plus the larger scale, cut so that the result
// has at most 17 digits; fraction digits that do not fit are truncated in each
// operand before the sum. A negative zero sum is returned as zero.
int utDecAdd(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out);
// out = a - b, as a + (-b).
int utDecSub(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out);
// out = a x b: the exact product without trailing fraction zeros, truncated
// to 17 digits; 1 when more than 17 integer digits. A zero product is DEC(1,0),
// a negative zero when exactly one operand is negative.
int utDecMul(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out);
// out = a / b: 17 quotient digits from the first non-zero one, truncated,
// precision 17 (scale cut to 17); 1 for more than 17 integer digits; 3 when b
// is zero. A zero dividend gives DEC(1,0) zero.
int utDecDiv(const PackedDecimal* a, const PackedDecimal* b, PackedDecimal* out);

// src in precision and scale (scale 0xFFFF keeps src's scale); fraction digits
// beyond the scale are truncated toward zero. 1 when the integer digits do not
// fit or the target is not a valid precision and scale. Unchanged precision
// and scale copy the value as it is.
int utDecRescale(const PackedDecimal* src, std::uint16_t precision, std::uint16_t scale,
                 PackedDecimal* out);

// -1, 0 or 1 by numeric value, whatever the precisions and scales; -0 == +0.
int utDecCmp(const PackedDecimal* a, const PackedDecimal* b);
int utDecCmpI32(const PackedDecimal* a, std::int32_t b);
int utI32CmpDec(std::int32_t a, const PackedDecimal* b);
int utDecCmpI16(const PackedDecimal* a, std::int16_t b);
int utI16CmpDec(std::int16_t a, const PackedDecimal* b);
// Compared as doubles (utDecToDbl), -1, 0, 1 in the order of the arguments.
int utDecCmpDbl(const PackedDecimal* a, double b);
int utDblCmpDec(double a, const PackedDecimal* b);

// DEC(10,0) and DEC(5,0) of an integer; always 0.
int utI32ToDec(std::int32_t v, PackedDecimal* out);
int utI16ToDec(std::int16_t v, PackedDecimal* out);
// The integer part (fraction dropped); 1 when it is outside the type's range.
int utDecToI32(const PackedDecimal* a, std::int32_t* out);
int utDecToI16(const PackedDecimal* a, std::int16_t* out);

// out = -a (the digit bytes complemented); always 0.
int utDecNeg(const PackedDecimal* a, PackedDecimal* out);

// Trace dump: precision, scale, the digit bytes in hex and the value as text.
int utDumpDec(const PackedDecimal* a);

// Mixed operands for the operator evaluator. The integer is converted with
// utI32ToDec and the decimal routine called; with a double the decimal is
// converted with utDecToDbl and the checked double operation computes a double
// result. Operand order is kept (utDblDivDec divides the double by the
// decimal).
int utI32AddDec(std::int32_t a, const PackedDecimal* b, PackedDecimal* out);
int utI32SubDec(std::int32_t a, const PackedDecimal* b, PackedDecimal* out);
int utI32MulDec(std::int32_t a, const PackedDecimal* b, PackedDecimal* out);
int utI32DivDec(std::int32_t a, const PackedDecimal* b, PackedDecimal* out);
int utDecAddI32(const PackedDecimal* a, std::int32_t b, PackedDecimal* out);
int utDecSubI32(const PackedDecimal* a, std::int32_t b, PackedDecimal* out);
int utDecMulI32(const PackedDecimal* a, std::int32_t b, PackedDecimal* out);
int utDecDivI32(const PackedDecimal* a, std::int32_t b, PackedDecimal* out);
int utDblAddDec(double a, const PackedDecimal* b, double* out);
int utDblSubDec(double a, const PackedDecimal* b, double* out);
int utDblMulDec(double a, const PackedDecimal* b, double* out);
int utDblDivDec(double a, const PackedDecimal* b, double* out);
int utDecAddDbl(const PackedDecimal* a, double b, double* out);
int utDecSubDbl(const PackedDecimal* a, double b, double* out);
int utDecMulDbl(const PackedDecimal* a, double b, double* out);
int utDecDivDbl(const PackedDecimal* a, double b, double* out);
