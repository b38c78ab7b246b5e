// Narrowing of numbers to stored integer widths.
#include "sql/ex/exnarrow.h"

#include <cmath>

#include "ut/src/uterrno.h"

int exInt32ToInt16(std::int32_t value, std::int16_t* out) {
    if (value < INT16_MIN || value > INT16_MAX) return ERR_DATA_CVT_OVERFLOW;
    *out = static_cast<std::int16_t>(value);
    return 0;
}

int exDoubleToInt32(double value, std::int32_t* out) {
    // The comparisons are false for not-a-number, so it is refused too.
    if (!(value <= 2147483647.0 && value >= -2147483648.0)) return ERR_DATA_CVT_OVERFLOW;
    *out = static_cast<std::int32_t>(std::trunc(value));
    return 0;
}

int exDoubleToInt16(double value, std::int16_t* out) {
    std::int32_t wide = 0;
    int rc = exDoubleToInt32(value, &wide);
    if (rc != 0) return rc;
    return exInt32ToInt16(wide, out);
}

int exFloatToInt32(float value, std::int32_t* out) {
    // 2147483647 is not a float: the nearest one, 2^31, already overflows.
    if (!(value < 2147483648.0f && value >= -2147483648.0f)) return ERR_DATA_CVT_OVERFLOW;
    *out = static_cast<std::int32_t>(std::trunc(value));
    return 0;
}

int exFloatToInt16(float value, std::int16_t* out) { return exDoubleToInt16(static_cast<double>(value), out); }
