// The steps that every conversion of a value into a column's stored form
// shares, whether it runs at preparation (constants) or at execution
// (parameters, defaults): rescaling a decimal, the day-number check, the
// float range, and cutting or padding a text to the column. Each answers 0,
// 63 for a value that lost characters, or the refusal's code; nothing is
// recorded here.
#pragma once
#include <cstdint>

#include "ut/src/utdec.h"

// src in (precision, scale): 0 or ERR_DATA_CVT_OVERFLOW.
int exRescale(const PackedDecimal* src, int precision, int scale, PackedDecimal* out);
// An integer as DEC(10,0) rescaled to (precision, scale).
int exIntToDec(std::int32_t v, int precision, int scale, PackedDecimal* out);
// A double as a decimal in (precision, scale): ERR_DATA_CVT_OVERFLOW when it
// does not fit.
int exDblToDec(double v, int precision, int scale, PackedDecimal* out);
// 0 or 8053 (ERR_INVALID_DATE_INTEGER) outside 1 ... 3652061.
int exCheckDay(std::int32_t days);
// A double as a float: ERR_DATA_CVT_OVERFLOW beyond the float range.
int exDblToFloat(double v, float* out);
// The integer part of a decimal as a day number: 0, or
// ERR_DATA_CVT_OVERFLOW when it is no 32-bit integer or no valid day.
int exDecToDay(const PackedDecimal* a, std::int32_t* out);

// Copies the first min(srcLen, width) bytes of src into dst and fills dst up
// to width with fill; 63 when src was longer than width, else 0.
int exPadText(unsigned char* dst, const unsigned char* src, int srcLen, int width, unsigned char fill);
