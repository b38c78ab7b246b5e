// Narrowing of numbers to the integer widths of stored columns. The code
// generator's constant conversions and the executor's column conversions
// share these, so that a value outside the target width is refused the
// same way everywhere: 0, or ERR_DATA_CVT_OVERFLOW with nothing written.
#pragma once
#include <cstdint>

int exInt32ToInt16(std::int32_t value, std::int16_t* out);
// Truncated toward zero; not-a-number and values outside the target width
// are refused.
int exDoubleToInt32(double value, std::int32_t* out);
int exDoubleToInt16(double value, std::int16_t* out);
int exFloatToInt32(float value, std::int32_t* out);
int exFloatToInt16(float value, std::int16_t* out);
