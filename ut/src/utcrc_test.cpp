#include "ut/src/utcrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

// Known values of the check (RFC 3720, appendix B.4, and the usual
// "123456789" test string).
TEST(UtCrc32c, KnownValues) {
    const char* digits = "123456789";
    EXPECT_EQ(utCrc32c(0, digits, 9), 0xE3069283u);
    EXPECT_EQ(utCrc32cPortable(0, digits, 9), 0xE3069283u);
    std::vector<unsigned char> zeros(32, 0), ones(32, 0xFF), up(32), down(32);
    for (int i = 0; i < 32; ++i) {
        up[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
        down[static_cast<std::size_t>(i)] = static_cast<unsigned char>(31 - i);
    }
    EXPECT_EQ(utCrc32c(0, zeros.data(), 32), 0x8A9136AAu);
    EXPECT_EQ(utCrc32c(0, ones.data(), 32), 0x62A8AB43u);
    EXPECT_EQ(utCrc32c(0, up.data(), 32), 0x46DD794Eu);
    EXPECT_EQ(utCrc32c(0, down.data(), 32), 0x113FDB5Cu);
    EXPECT_EQ(utCrc32c(0, nullptr, 0), 0u);
}

// Both ways give the same values at every length and alignment, and a
// check continued over pieces equals the check of the whole.
TEST(UtCrc32c, BothWaysAgreeAndPiecesJoin) {
    std::mt19937 rng(7);
    std::vector<unsigned char> buf(4096 + 16);
    for (auto& b : buf) b = static_cast<unsigned char>(rng());
    for (std::size_t off = 0; off < 9; ++off)
        for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 63u, 500u, 4092u, 4096u}) {
            const std::uint32_t a = utCrc32c(0, buf.data() + off, n);
            EXPECT_EQ(a, utCrc32cPortable(0, buf.data() + off, n)) << off << " " << n;
            for (std::size_t cut : {std::size_t{0}, n / 3, n}) {
                const std::uint32_t part = utCrc32c(utCrc32c(0, buf.data() + off, cut), buf.data() + off + cut, n - cut);
                EXPECT_EQ(part, a) << off << " " << n << " " << cut;
            }
        }
}
