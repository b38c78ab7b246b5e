#include "sql/sca/scasec.h"

#include <gtest/gtest.h>

#include <cstring>

#include "sql/lx/lxsess.h"

namespace {

std::uint64_t bytes(const std::uint8_t b[8]) {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | b[k];
    return v;
}
void put(std::uint64_t v, std::uint8_t b[8]) {
    for (int k = 7; k >= 0; --k, v >>= 8) b[k] = static_cast<std::uint8_t>(v);
}

}  // namespace

TEST(PasswordCipher, PublishedVectorsEncipherAsTheStandardSays) {
    struct Case {
        std::uint64_t key, plain, cipher;
    };
    const Case cases[] = {
        {0x133457799BBCDFF1ull, 0x0123456789ABCDEFull, 0x85E813540F0AB405ull},
        {0x0123456789ABCDEFull, 0x4E6F772069732074ull, 0x3FA40E8A984D4815ull},   // "Now is t"
        // The parity bit of each key byte is not part of the key.
        {0x0023456789ABCDEFull, 0x4E6F772069732074ull, 0x3FA40E8A984D4815ull},
    };
    for (const Case& c : cases) {
        SDCB s{};
        std::uint8_t key[8], in[8], out[8];
        put(c.key, key);
        put(c.plain, in);
        secSetPasswordKeyValue(&s, key);
        secSetPasswordKey(&s);
        secEncryptBlock(&s, in, out);
        EXPECT_EQ(bytes(out), c.cipher) << std::hex << c.key;
    }
}

TEST(PasswordCipher, EachSessionKeepsItsOwnKeyAndTheDefaultKeyIsStable) {
    SDCB a{}, b{};
    secSetPasswordKey(&a);   // default key
    const std::uint8_t other[8] = {'O', 'T', 'H', 'E', 'R', 'K', 'E', 'Y'};
    secSetPasswordKeyValue(&b, other);
    secSetPasswordKey(&b);
    std::uint8_t field[8], x[8], y[8], z[8];
    secPasswordField(nullptr, 0, field);
    EXPECT_EQ(std::memcmp(field, "        ", 8), 0);
    secEncryptBlock(&a, field, x);
    secEncryptBlock(&b, field, y);
    EXPECT_NE(std::memcmp(x, y, 8), 0);
    // Setting b's key left a's round keys alone.
    secEncryptBlock(&a, field, z);
    EXPECT_EQ(std::memcmp(x, z, 8), 0);
    // One character more changes the stored form; the ninth and later do not.
    secPasswordField("secret", 6, field);
    secEncryptBlock(&a, field, y);
    EXPECT_NE(std::memcmp(x, y, 8), 0);
    std::uint8_t f10[8], f8[8];
    secPasswordField("abcdefghij", 10, f10);
    secPasswordField("abcdefgh", 8, f8);
    EXPECT_EQ(std::memcmp(f10, f8, 8), 0);
}
