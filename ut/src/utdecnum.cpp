// Packed decimals taken apart and put together, the normal form, and the
// byte-form helpers for rows, keys and messages.
#include "ut/src/utdecnum.h"

#include <algorithm>
#include <cstring>

// Converts between the packed bytes of a decimal and a sign, binary magnitude and scale.
// utDecUnpack reads the digit nibbles for utDecNormalize, which sizes the significant part, and
// for utDecLoad, which rejects malformed bytes; utDecPack goes the other way. A negative value
// holds the nines' complement of its digits, so its sign, pad and leading zeros are all 9, and
// leading bytes can be dropped without changing the value.
const std::uint64_t utDecPow10[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

namespace {

// Digit bytes of a precision byte, limited to what a 17-digit value has so
// that a damaged precision byte never leads past the value.
int digitBytes(int precision) {
    return std::min(precision, DEC_MAX_PRECISION) / 2 + 1;
}

int nibble(const PackedDecimal* a, int i) {
    std::uint8_t b = a->digits[i / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

}  // namespace

int utDecUnpack(const PackedDecimal* a, DecNum* n) {
    int bad = 0;
    int precision = a->precision;
    int scale = a->scale;
    if (precision < 1 || precision > DEC_MAX_PRECISION) bad = 1;
    precision = std::min(precision, DEC_MAX_PRECISION);
    if (scale > precision) {
        bad = 1;
        scale = precision;
    }
    int nibbles = 2 * digitBytes(precision);
    int sign = nibble(a, 0);
    if (sign != 0 && sign != 9) bad = 1;
    n->neg = (sign == 9);
    // Precision 4 takes 6 nibbles, so first is 2: a sign and a pad. Precision 5 also takes 6, so
    // first is 1 and there is no pad.
    int first = nibbles - precision;  // after the sign and any pad
    for (int i = 1; i < first; ++i)
        if (nibble(a, i) != sign) bad = 1;
    std::uint64_t mag = 0;
    for (int i = first; i < nibbles; ++i) {
        int d = nibble(a, i);
        if (d > 9) {
            bad = 1;
            // The cap keeps mag below 10^17 even for a malformed value; under a negative sign the
            // 9 adds 0.
            d = 9;
        }
        mag = mag * 10 + static_cast<std::uint64_t>(n->neg ? 9 - d : d);
    }
    n->mag = mag;
    n->scale = scale;
    return bad;
}

int utDecDigitCount(std::uint64_t v) {
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

int utDecDigitCount128(unsigned __int128 v) {
    int n = 0;
    while (v != 0) {
        v /= 10;
        ++n;
    }
    return n;
}

int utDecEffPrecision(const DecNum& n) {
    if (n.mag == 0) return 1;
    // 0.05 has mag 5 and scale 2: one digit is counted, but the scale needs two.
    return std::max(utDecDigitCount(n.mag), n.scale);
}

void utDecPack(bool neg, std::uint64_t mag, int precision, int scale, PackedDecimal* out) {
    int bytes = precision / 2 + 1;
    std::uint8_t digits[10] = {};
    // Goes from the last byte up, two digits a turn: -123 at precision 3 gives 01 23, complemented
    // to 98 76. Nibbles are at most 9, so the subtraction never borrows.
    for (int i = bytes - 1; i >= 0; --i) {
        int lo = static_cast<int>(mag % 10);
        mag /= 10;
        int hi = static_cast<int>(mag % 10);
        mag /= 10;
        digits[i] = static_cast<std::uint8_t>((hi << 4) | lo);
        if (neg) digits[i] = static_cast<std::uint8_t>(0x99 - digits[i]);
    }
    // A sign or pad nibble left as 0 by the loop above is the positive sign;
    // complemented it became 9.
    out->precision = static_cast<std::uint8_t>(precision);
    out->scale = static_cast<std::uint8_t>(scale);
    std::memcpy(out->digits, digits, static_cast<std::size_t>(bytes));
}

int utDecNormalize(const PackedDecimal* a, DecView* view) {
    DecNum n;
    int bad = utDecUnpack(a, &n);
    int eff = utDecEffPrecision(n);
    view->precision = static_cast<std::uint8_t>(eff);
    view->scale = static_cast<std::uint8_t>(n.scale);
    view->bytes = static_cast<std::uint8_t>(eff / 2 + 1);
    // Points into a, so the view must not outlive it. For 123 at precision 9, the view covers the
    // last 2 of 5 digit bytes.
    view->last = &a->digits[digitBytes(a->precision) - 1];
    return bad;
}

int utDecLen(const PackedDecimal* a) {
    return std::min(a->precision / 2 + 3, DEC_BUF_SIZE);
}

int utDecLoad(std::span<const std::uint8_t> bytes, PackedDecimal* out) {
    if (bytes.size() < 2) return DEC_OVERFLOW;
    int precision = bytes[0];
    if (precision < 1 || precision > DEC_MAX_PRECISION || bytes[1] > precision) return DEC_OVERFLOW;
    // Two leading bytes plus the digit bytes; input beyond that is ignored.
    std::size_t len = static_cast<std::size_t>(precision / 2 + 3);
    if (bytes.size() < len) return DEC_OVERFLOW;
    PackedDecimal v{};
    std::memcpy(&v, bytes.data(), len);
    DecNum n;
    // The nibbles are checked in a local copy, so a failure leaves out untouched.
    if (utDecUnpack(&v, &n) != 0) return DEC_OVERFLOW;
    *out = v;
    return DEC_OK;
}

int utDecStore(const PackedDecimal* a, std::span<std::uint8_t> out) {
    std::size_t len = static_cast<std::size_t>(utDecLen(a));
    if (out.size() < len) return DEC_OVERFLOW;
    std::memcpy(out.data(), a, len);
    return DEC_OK;
}
