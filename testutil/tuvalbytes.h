// Stored forms of values for tests that compare row and entry bytes:
// little-endian integers, floats and doubles as their bytes, packed
// decimals from digit text, and texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/utle.h"

namespace tuval {

using Bytes = std::vector<unsigned char>;

inline Bytes i16(int v) {
    Bytes b(2);
    lePut16(b.data(), static_cast<std::uint16_t>(v));
    return b;
}
inline Bytes i32(std::int32_t v) {
    Bytes b(4);
    lePut32(b.data(), static_cast<std::uint32_t>(v));
    return b;
}
inline Bytes f32(float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
inline Bytes f64(double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}
// digits with frac of them after the point, as DEC(p, s).
inline Bytes dec(const char* digits, int frac, int p, int s) {
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d,
                         static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(s)),
              0);
    return Bytes(reinterpret_cast<unsigned char*>(&d), reinterpret_cast<unsigned char*>(&d) + utDecLen(&d));
}
inline Bytes txt(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace tuval
