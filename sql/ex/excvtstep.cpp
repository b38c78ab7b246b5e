// Shared conversion steps of constants, parameters and defaults.
#include "sql/ex/excvtstep.h"

#include <cmath>
#include <cstring>

#include "ut/src/utcvt.h"
#include "ut/src/utdate.h"
#include "ut/src/uterrno.h"

// Turns single values into the form a column stores, keeping no state between calls. Integers and
// doubles first become a decimal and then pass through one rescaling step, so precision and scale
// are checked in one place. Numeric outputs are written only once their checks have passed; cut
// text is still written and answered with its own code.
int exRescale(const PackedDecimal* src, int precision, int scale, PackedDecimal* out) {
    if (precision < 1 || precision > DEC_MAX_PRECISION || scale < 0 || scale > precision) return ERR_DATA_CVT_OVERFLOW;
    PackedDecimal r{};
    if (utDecRescale(src, static_cast<std::uint16_t>(precision), static_cast<std::uint16_t>(scale), &r) != 0)
        return ERR_DATA_CVT_OVERFLOW;
    *out = r;
    return 0;
}

int exIntToDec(std::int32_t v, int precision, int scale, PackedDecimal* out) {
    PackedDecimal d{};
    utI32ToDec(v, &d);
    return exRescale(&d, precision, scale, out);
}

int exDblToDec(double v, int precision, int scale, PackedDecimal* out) {
    PackedDecimal d{};
    if (utDblToDec(v, &d) != 0) return ERR_DATA_CVT_OVERFLOW;
    return exRescale(&d, precision, scale, out);
}

int exCheckDay(std::int32_t days) { return utCheckDays(days); }

int exDblToFloat(double v, float* out) {
    constexpr double kFloatMax = 3.4028234663852886e38;
    // NaN needs its own test because it compares false with both limits; the comparisons catch the
    // infinities.
    if (std::isnan(v) || v > kFloatMax || v < -kFloatMax) return ERR_DATA_CVT_OVERFLOW;
    *out = static_cast<float>(v);
    return 0;
}

int exDecToDay(const PackedDecimal* a, std::int32_t* out) {
    std::int32_t d = 0;
    if (utDecToI32(a, &d) != 0 || exCheckDay(d) != 0) return ERR_DATA_CVT_OVERFLOW;
    *out = d;
    return 0;
}

int exPadText(unsigned char* dst, const unsigned char* src, int srcLen, int width, unsigned char fill) {
    // With width 5, two bytes are copied and three filled; with srcLen 5 and width 3, three are
    // copied and the cut is reported.
    const int n = srcLen < width ? srcLen : width;
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
    if (width > n) std::memset(dst + n, fill, static_cast<std::size_t>(width - n));
    return srcLen > width ? ERR_DATA_CVT_TRUNCATED : 0;
}
