// Packed decimal <-> double, float and digit text.
#include "ut/src/utcvt.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "ut/src/utdecnum.h"

namespace {

// The doubles 1.0 .. 1e18, all exact.
constexpr double kPow10[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                               1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

// Entry k: the decimal digits of 2^k - 1, the most integer digits a value
// below 2^k can have.
constexpr auto kFltDigitTable = [] {
    struct Table {
        int v[61];
    } t{};
    for (int k = 0; k <= 60; ++k) {
        std::uint64_t x = (k == 0) ? 0 : ((1ULL << k) - 1);
        int n = 0;
        while (x != 0) {
            x /= 10;
            ++n;
        }
        t.v[k] = n;
    }
    return t;
}();

constexpr std::uint64_t kE8 = 100000000ULL;

}  // namespace

int utFltDigits(float f) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    int index = static_cast<int>((bits >> 23) & 0xFF) - 126;
    index = std::clamp(index, 0, 60);
    return kFltDigitTable.v[index];
}

int utDecToDbl(const PackedDecimal* a, double* out) {
    DecNum n;
    utDecUnpack(a, &n);
    int eff = utDecEffPrecision(n);
    int scale = n.scale;
    int intDigits = std::max(0, eff - scale);
    int bytes = eff / 2 + 1;
    double r;
    if (bytes <= 4) {
        // At most seven digits: one exact integer and one division.
        r = static_cast<double>(n.mag) / kPow10[scale];
    } else if (intDigits == 17) {
        std::uint64_t top = n.mag / (kE8 * kE8);
        std::uint64_t mid = n.mag / kE8 % kE8;
        std::uint64_t low = n.mag % kE8;
        r = static_cast<double>(top) * 1e16 + static_cast<double>(mid) * 1e8;
        r += static_cast<double>(low);
    } else if (intDigits >= 8) {
        // The first eight significant digits and the eight after them; a
        // seventeenth digit is below what a double keeps.
        int rest = eff - 8;
        std::uint64_t high = n.mag / utDecPow10[rest];
        std::uint64_t tail = n.mag % utDecPow10[rest];
        std::uint64_t low = rest >= 8 ? tail / utDecPow10[rest - 8] : tail * utDecPow10[8 - rest];
        r = static_cast<double>(high) * kPow10[intDigits - 8];
        r += static_cast<double>(low) / kPow10[16 - intDigits];
    } else {
        // Few integer digits, more than four digit bytes: two groups taken at
        // the nibbles of the normal form (sign nibble 0 first), after a
        // leading all-zero byte.
        int nibbles = 2 * bytes;
        int nib[20] = {};
        std::uint64_t m = n.mag;
        for (int i = nibbles - 1; i >= nibbles - eff; --i) {
            nib[i] = static_cast<int>(m % 10);
            m /= 10;
        }
        int start = (nib[0] == 0 && nib[1] == 0) ? 2 : 0;
        std::uint64_t g1 = 0;
        for (int i = start; i < start + 8; ++i) g1 = g1 * 10 + static_cast<std::uint64_t>(nib[i]);
        int lastG1 = start + 7;
        int e = scale - (nibbles - 1 - lastG1);
        std::uint64_t g2 = 0;
        for (int i = lastG1 + 1; i <= lastG1 + 8; ++i)
            g2 = g2 * 10 + static_cast<std::uint64_t>(i < nibbles ? nib[i] : 0);
        r = static_cast<double>(g1) / kPow10[e];
        r += static_cast<double>(g2) / kPow10[e + 8];
    }
    *out = n.neg ? -r : r;
    return DEC_OK;
}

int utDecToFlt(const PackedDecimal* a, float* out) {
    double d;
    utDecToDbl(a, &d);
    *out = static_cast<float>(d);
    return DEC_OK;
}

int utDblToDec(double v, PackedDecimal* out) {
    if (std::isnan(v)) return DEC_OVERFLOW;
    double mag = std::fabs(v);
    if (mag < 1e-17) {
        utDecPack(false, 0, 1, 0, out);
        return DEC_OK;
    }
    if (mag >= 1e17) return DEC_OVERFLOW;
    int scale;
    double x;
    if (mag < 1.0) {
        scale = 17;
        x = mag * 1e17;
    } else {
        scale = std::max(0, 17 - utFltDigits(static_cast<float>(mag)));
        x = mag * kPow10[scale];
        if (x < 1e16) {
            x *= 10.0;
            ++scale;
        }
        // A product rounded up onto 1e17 would need an eighteenth digit.
        if (x >= 1e17 && scale > 0) {
            --scale;
            x = mag * kPow10[scale];
        }
    }
    // Cut, never rounded, into two groups of digits.
    double high = std::trunc(x * 1e-8);
    double low = std::trunc(x - high * 1e8);
    // The two products above are rounded; keep each group within its digits.
    if (low < 0) {
        high -= 1;
        low += 1e8;
    } else if (low >= 1e8) {
        high += 1;
        low -= 1e8;
    }
    std::uint64_t digits = static_cast<std::uint64_t>(high) * kE8 + static_cast<std::uint64_t>(low);
    if (digits >= utDecPow10[17]) digits = utDecPow10[17] - 1;
    utDecPack(v < 0, digits, 17, scale, out);
    return DEC_OK;
}

int utStrToDec(const char* text, std::int32_t length, std::uint8_t fracDigits, PackedDecimal* out,
               std::uint8_t precision, std::uint8_t scale) {
    if (out == nullptr || precision < 1 || precision > DEC_MAX_PRECISION || scale > precision || length < 0 ||
        (text == nullptr && length > 0))
        return DEC_OVERFLOW;
    out->precision = precision;
    out->scale = scale;
    bool neg = false;
    if (length > 0 && (text[0] == '+' || text[0] == '-')) {
        neg = text[0] == '-';
        ++text;
        --length;
    }
    if (length == 0) return DEC_OVERFLOW;
    for (std::int32_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9') return DEC_OVERFLOW;

    // Fraction digit k (1-based after the point); a fraction count above the
    // text's length means leading zeros after the point.
    std::int32_t frac = fracDigits;
    auto fracDigit = [&](std::int32_t k) -> int {
        std::int32_t i = length - frac + k - 1;
        return (k <= frac && i >= 0) ? text[i] - '0' : 0;
    };
    int rc = DEC_OK;
    for (std::int32_t k = frac; k > scale; --k)
        if (fracDigit(k) != 0) {
            rc = DEC_DIGITS_DROPPED;
            break;
        }

    std::int32_t intLen = std::max<std::int32_t>(0, length - frac);
    if (length == 1 && frac == 0 && text[0] == '0') intLen = 0;  // plain zero fits any scale
    if (intLen > precision - scale) return DEC_OVERFLOW;
    std::uint64_t mag = 0;
    for (std::int32_t i = 0; i < intLen; ++i) mag = mag * 10 + static_cast<std::uint64_t>(text[i] - '0');
    for (int k = 1; k <= scale; ++k) mag = mag * 10 + static_cast<std::uint64_t>(fracDigit(k));
    utDecPack(neg, mag, precision, scale, out);
    return rc;
}

int utDecToStr(const PackedDecimal* a, char* buf, std::int32_t width, std::int32_t fracDigits) {
    if (a == nullptr || buf == nullptr || width < 2 || fracDigits < -1 || fracDigits >= width - 1)
        return DEC_OVERFLOW;
    DecNum n;
    utDecUnpack(a, &n);
    char* p = buf;
    char* const end = buf + width - 1;  // where the terminator goes
    // A negative zero is shown as zero.
    if (n.neg && n.mag != 0) *p++ = '-';
    int count = utDecDigitCount(n.mag);
    int scale = n.scale;
    int want = fracDigits == -1 ? scale : fracDigits;
    char ds[20];
    {
        std::uint64_t m = n.mag;
        for (int i = count - 1; i >= 0; --i) {
            ds[i] = static_cast<char>('0' + m % 10);
            m /= 10;
        }
    }
    std::ptrdiff_t room = end - p;
    int written = 0;
    if (scale >= count) {
        if (room < scale + 2) {
            *p = '\0';
            return DEC_OVERFLOW;
        }
        *p++ = '0';
        *p++ = '.';
        for (int k = 0; k < scale && written < want; ++k, ++written)
            *p++ = k < scale - count ? '0' : ds[k - (scale - count)];
    } else {
        int intDigits = count - scale;
        std::ptrdiff_t need = scale > 0 ? count + 1 : (want == 0 ? count : count + want + 1);
        if (room < need) {
            *p = '\0';
            return DEC_OVERFLOW;
        }
        for (int i = 0; i < intDigits; ++i) *p++ = ds[i];
        if (scale > 0) {
            *p++ = '.';
            for (int k = 0; k < scale && written < want; ++k, ++written) *p++ = ds[intDigits + k];
        } else if (want > 0) {
            *p++ = '.';
        }
    }
    for (; written < want && p < end; ++written) *p++ = '0';
    *p = '\0';
    return written < want ? DEC_OVERFLOW : DEC_OK;
}

void utDecStrToDouble(const char* text, std::int16_t length, std::int16_t scale, double* out) {
    if (out == nullptr) return;
    *out = 0.0;
    if (text == nullptr || length <= 0) return;
    // The digits with a decimal exponent rather than a point: the same
    // correctly rounded double, whatever the length of the text.
    std::string s(text, static_cast<std::size_t>(length));
    if (s[0] == '+') s.erase(0, 1);
    s += 'e';
    s += std::to_string(-static_cast<int>(scale));
    double d = 0.0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec == std::errc() && ptr == s.data() + s.size()) *out = d;
}
