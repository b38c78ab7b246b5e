// Numeric conversions between packed decimals and doubles, floats and digit
// text; overflow-checked INT and FLT arithmetic for the operator evaluator;
// the binary/BCD helpers; the directory check and the 80-character name
// fields of file objects.
//
// Result codes: 0 done, 1 overflow (or bad arguments), 3 division by zero,
// -1 significant digits dropped. Nothing here raises or allocates; callers
// choose the error code (1 becomes ERR_PD_OVERFLOW in expressions and
// ERR_DATA_CVT_OVERFLOW in row building, 3 ERR_PD_DIV_BY_ZERO).
#pragma once
#include <cstddef>
#include <cstdint>

#include "ut/src/utdec.h"

constexpr int DEC_DIGITS_DROPPED = -1;

// ---------------------------------------------------------------------------
// Decimal <-> double, float, text

// The decimal as a double, built from at most two exactly converted groups of
// eight digits; always 0.
int utDecToDbl(const PackedDecimal* a, double* out);
// utDecToDbl narrowed to a float; always 0.
int utDecToFlt(const PackedDecimal* a, float* out);
// A double as DEC(17, s) with the 17 leading digits truncated (never rounded);
// a magnitude below 1e-17 gives DEC(1,0) zero. 1 (nothing written) for a
// magnitude of 1e17 or more or not a number. Callers bring the result to their
// precision with utDecRescale.
int utDblToDec(double v, PackedDecimal* out);

// Digit text without a point, optionally led by "+" or "-" (length counts the
// sign); the last fracDigits digits are the fraction. Into out as DEC(precision,
// scale), extra fraction digits truncated: 0 exact, -1 significant fraction
// digits were dropped, 1 the integer digits do not fit, a character is not a
// digit, or precision/scale are not valid. "-0" gives a negative zero.
int utStrToDec(const char* text, std::int32_t length, std::uint8_t fracDigits, PackedDecimal* out,
               std::uint8_t precision, std::uint8_t scale);

// The value as text into buf of width bytes (terminator included) with
// fracDigits fraction digits (-1: the value's scale), truncated, never
// rounded; a value with a scale always shows its point ("12." for 12.5 with
// no fraction digits, "0." for zero of scale 0). 1 when width < 2, fracDigits
// < -1 or >= width - 1, the integer digits do not fit, or not every asked-for
// fraction digit could be written; buf then may hold a partial text.
int utDecToStr(const PackedDecimal* a, char* buf, std::int32_t width, std::int32_t fracDigits);

// Digit text (optionally signed) with scale digits after an implied point, as
// a double; at most 22 characters are taken. 0.0 when nothing can be read.
void utDecStrToDouble(const char* text, std::int16_t length, std::int16_t scale, double* out);

// ---------------------------------------------------------------------------
// Checked arithmetic

// out = a + b, a - b, a x b; 1 when the result lies beyond +-DBL_MAX or is not
// a number (out is written either way).
int utDblAdd(double a, double b, double* out);
int utDblSub(double a, double b, double* out);
int utDblMul(double a, double b, double* out);
// 3 when b is 0.0 or -0.0 (nothing written); 1 when the quotient lies beyond
// +-DBL_MAX or is not a number; else out = a / b and 0.
int utDblDiv(double a, double b, double* out);

// 32-bit integer operations; 1 when the exact result does not fit (nothing
// written), utI32Div 3 when b is 0 and a / b truncated toward zero.
int utI32Add(std::int32_t a, std::int32_t b, std::int32_t* out);
int utI32Sub(std::int32_t a, std::int32_t b, std::int32_t* out);
int utI32Mul(std::int32_t a, std::int32_t b, std::int32_t* out);
int utI32Div(std::int32_t a, std::int32_t b, std::int32_t* out);

// ---------------------------------------------------------------------------
// Byte packing and BCD

// count bytes big-endian into *out, the first at bit 24 - 8 x shift (shift 0
// left-aligned, shift 4 - count right-aligned), other bits 0. 1 (nothing
// written) unless 0 <= count, 0 <= shift and shift + count <= 4.
int utBytesToU32(std::uint32_t* out, std::int32_t shift, const std::uint8_t* bytes, std::int32_t count);
// The low count bytes of value, most significant first; 1 unless 0 <= count <= 4.
int utU32ToBytes(std::uint8_t* out, std::uint32_t value, std::int32_t count);

// Ten BCD digits of value: the low eight in *low, the top two in *high.
int utBinToBcd32(std::uint32_t value, std::uint32_t* high, std::uint32_t* low);
// Five BCD digits of value.
int utBinToBcd16(std::uint16_t value, std::uint32_t* out);
// The binary value of eight BCD digits, of up to five, of two words holding
// up to ten (high: the top two).
std::uint32_t utBcdToBin32(std::uint32_t bcd);
std::uint32_t utBcdToBin16(std::uint32_t bcd);
std::uint64_t utBcdToBin40(std::uint32_t high, std::uint32_t low);

// Most integer digits a value of f's binary exponent can have (the number of
// decimal digits of 2^k - 1 where 2^k is the next power above f).
int utFltDigits(float f);

// ---------------------------------------------------------------------------
// Directory check and file-object name fields

constexpr int UT_CHECKDIR_READ = 2;
constexpr int UT_CHECKDIR_READ_WRITE = 3;
// Size of the message buffer utCheckDir writes into (the request block's
// message text).
constexpr std::size_t UT_CHECKDIR_MSG_SIZE = 80;

// Checks that path is a directory with read (mode 2) or read and write (mode
// 3) access. 0, or 859 ERR_DIR_NOT_EXIST, 9000 + errno when the look-up fails
// otherwise, 857 ERR_DIR_IS_NOT_DIR, 858 ERR_DIR_NO_WRITE_RIGHT, 860
// ERR_DIR_NO_READ_RIGHT. On an error " : arg" goes into msg (when not null;
// at most UT_CHECKDIR_MSG_SIZE bytes, terminated).
int utCheckDir(const char* path, std::int32_t mode, char* msg, const char* arg);

constexpr std::size_t UT_FIELD80 = 80;

// Copies text (at most 80 characters are taken) into the 80-character field
// and fills the rest with blanks; no terminator. Returns 0.
int utPad80(const char* text, char field[UT_FIELD80]);
// The field without its trailing blanks, terminated, into out (at least 81
// bytes); the first character is always kept, so an all-blank field gives
// one blank. Returns 0.
int utTrim80(const char field[UT_FIELD80], char* out);
