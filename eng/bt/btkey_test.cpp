/*
 * Checks how index keys are compared and how their bytes are laid out, with hand-built buffers and
 * a null session in place of a running engine. Small builders turn C++ values into a kind plus raw
 * bytes; the tests compare those as single columns, or wrap them in a directory of end offsets to
 * form whole key records. Comparison results are matched as exactly -1, 0 or 1. Each test builds
 * its own data, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "eng/bt/btkey.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// One column value as the comparison takes it. The length is passed on as b.size(), so it alone
// tells a 4-byte float from an 8-byte one.
struct Val {
    std::uint16_t kind;
    std::vector<unsigned char> b;
};
Val i32(std::int32_t v) {
    Val x{VK_INT, std::vector<unsigned char>(4)};
    lePut32(x.b.data(), static_cast<std::uint32_t>(v));
    return x;
}
Val f64(double d) {
    Val x{VK_FLT, std::vector<unsigned char>(8)};
    std::memcpy(x.b.data(), &d, 8);
    return x;
}
Val f32(float f) {
    Val x{VK_FLT, std::vector<unsigned char>(4)};
    std::memcpy(x.b.data(), &f, 4);
    return x;
}
Val dec(std::int32_t v) {
    // Only the utDecLen bytes in use are copied, so the value's length follows its digits and not
    // the size of PackedDecimal.
    PackedDecimal d;
    utI32ToDec(v, &d);
    Val x{VK_DEC, std::vector<unsigned char>(static_cast<std::size_t>(utDecLen(&d)))};
    std::memcpy(x.b.data(), &d, x.b.size());
    return x;
}
Val chr(const char* s) { return Val{VK_CHAR, std::vector<unsigned char>(s, s + std::strlen(s))}; }
Val null() { return Val{VK_NULL, {}}; }
Val bin0() { return Val{VK_BIN, {}}; }

int cmp(const Val& a, const Val& b) {
    return btCmpCol(a.kind, static_cast<int>(a.b.size()), a.b.data(), b.kind, static_cast<int>(b.b.size()), b.b.data());
}

TEST(BtKey, ColumnComparisonIsExactAcrossNumbers) {
    struct {
        Val a, b;
        int want;
    } cases[] = {
        {i32(3), f64(3.0), 0},
        {i32(3), dec(3), 0},
        {f32(3.0f), dec(3), 0},
        // 2^24 + 1 has no 4-byte float: compared by value it stays above 2^24.
        {i32(16777217), f64(16777216.0), 1},
        {i32(16777217), f32(16777216.0f), 1},
        {dec(16777217), f64(16777216.0), 1},
        {i32(-5), dec(-4), -1},
        {chr("ab"), chr("ab   "), 0},
        {chr("ab"), chr("abc"), -1},
        {null(), null(), 0},
        {i32(7), null(), -1},
        {chr("zz"), i32(0), -1},   // by kind number: CHAR before INT
        {bin0(), i32(-100), -1},
        {dec(1), null(), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmp(c.a, c.b), c.want);
        // The swapped call must give the mirrored sign, or a sort and a search could disagree
        // about the same two values.
        EXPECT_EQ(cmp(c.b, c.a), -c.want);
    }
}

// A key of one column plus the row OID, as a contiguous record.
std::vector<unsigned char> key1(const Val& v, std::uint32_t oid) {
    std::vector<unsigned char> k(6 + v.b.size() + 8);
    lePut16(k.data(), 6);
    // A directory word is the kind with the column's end offset in the low bits. For a 4-byte INT
    // the words are VK_INT | 10 and VK_OID | 18, and the record is 18 bytes long.
    lePut16(k.data() + 2, static_cast<std::uint16_t>(v.kind | (6 + v.b.size())));
    lePut16(k.data() + 4, static_cast<std::uint16_t>(VK_OID | k.size()));
    if (!v.b.empty()) std::memcpy(k.data() + 6, v.b.data(), v.b.size());
    // Writes the first 4 of the 8 OID bytes; the others keep the zeros the vector was made with.
    lePut32(k.data() + 6 + v.b.size(), oid);
    return k;
}

// Keys of one integer column compare by value, descending columns turned
// round, whatever the width of the integer.
TEST(BtKey, IntegerKeysCompareByValue) {
    // Pairs around sign changes, byte borders and the limits. 255 and 256 would come out in the
    // wrong order if little-endian bytes were compared from the front, and INT32_MIN against
    // INT32_MAX overflows a plain subtraction.
    const std::int32_t values[] = {INT32_MIN, INT32_MIN + 1, -65536, -256, -1, 0, 1, 255, 256, 65535, INT32_MAX - 1, INT32_MAX};
    auto key = [](std::int32_t v, int width, unsigned char* k) {
        lePut16(k, 4);
        lePut16(k + 2, static_cast<std::uint16_t>(VK_INT | (4 + width)));
        if (width == 4) lePut32(k + 4, static_cast<std::uint32_t>(v));
        else lePut16(k + 4, static_cast<std::uint16_t>(v));
    };
    for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{0x80}})
        for (std::int32_t a : values)
            for (std::int32_t b : values)
                for (int wa : {2, 4})
                    for (int wb : {2, 4}) {
                        // A 2-byte key cannot hold these values: the cast would cut 65535 down to
                        // -1 and the expected order would no longer apply.
                        if ((wa == 2 && (a < INT16_MIN || a > INT16_MAX)) || (wb == 2 && (b < INT16_MIN || b > INT16_MAX)))
                            continue;
                        unsigned char ka[8], kb[8];
                        key(a, wa, ka);
                        key(b, wb, kb);
                        int want = (a > b) - (a < b);
                        if (flag) want = -want;
                        int col = 0;
                        EXPECT_EQ(btCmpKey(nullptr, ka, ka, kb, kb, &flag, 1, &col), want) << a << " " << b;
                        // col reports the deciding column, counted from 1; equal keys give one
                        // past the last column compared, here 2.
                        EXPECT_EQ(col, want == 0 ? 2 : 1);
                    }
}

TEST(BtKey, NullAndInfiniteKeyOrderByDirection) {
    for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{0x80}}) {
        std::uint8_t flags[18] = {flag};
        auto v = key1(i32(5), 1), n = key1(null(), 1);
        int r = btCmpKey(nullptr, v.data(), v.data(), n.data(), n.data(), flags, 1);
        EXPECT_EQ(r, flag ? 1 : -1);   // NULL last ascending, first descending
        unsigned char inf[64];
        // A column byte holds the column number in its low bits and 0x80 for descending.
        std::uint8_t cols[16] = {static_cast<std::uint8_t>(1 | flag)};
        btMakeInfEntry(cols, 1, 2, OID{9, 1, 0, 0}, inf);
        // The infinite entry stays above a value and above NULL in both directions, so the
        // descending flag must not turn it round.
        for (const auto& k : {v, n}) EXPECT_EQ(btCmpKey(nullptr, k.data(), k.data(), inf, inf, flags, 2), -1);
    }
}

TEST(BtKey, KeyDirectoryOfRowAndLengthLimit) {
    BtScanInfo info;
    ca_bt row{};
    row.ncBt = 2;
    row.ncKey = 3;
    row.btCols[0] = 3;   // a column the row does not have: NULL
    row.btCols[1] = 1;
    ASSERT_EQ(btInitScanInfo(&info, OID{1, 1, 1, 0}, row), 0);
    for (int textLen : {1006, 1007}) {
        // Row of two columns: CHAR(textLen), INT.
        std::vector<unsigned char> r(6 + textLen + 4);
        lePut16(r.data(), 6);
        lePut16(r.data() + 2, static_cast<std::uint16_t>(VK_CHAR | (6 + textLen)));
        lePut16(r.data() + 4, static_cast<std::uint16_t>(VK_INT | (10 + textLen)));
        unsigned char dir[8];
        int len = 0;
        int rc = btMakeKeyDir(nullptr, &info, r.data(), dir, &len);
        // 8 directory bytes + text + 8 OID bytes.
        EXPECT_EQ(len, 16 + textLen);
        EXPECT_EQ(rc, len <= 1024 ? 0 : ERR_IDX_KEY_LONG);
        if (rc == 0) {
            // The offsets describe a contiguous key although only the directory was written. The
            // NULL takes no bytes and ends where the directory does, at 8; the text ends at 8 +
            // textLen and the OID at len.
            EXPECT_EQ(btDirWord(dir, 1), VK_NULL | 8);
            EXPECT_EQ(btDirWord(dir, 2), VK_CHAR | (8 + textLen));
            EXPECT_EQ(btDirWord(dir, 3), VK_OID | len);
        }
    }
}

TEST(BtKey, CatalogRowRoundTrip) {
    ca_bt row{};
    row.inUse = 1;
    row.ncTb = 5;
    row.ncBt = 2;
    row.ncKey = 3;
    row.oidTb = OID{10, 1, 2, 0};
    row.oidRoot = OID{44, 1, 0, 0};
    // Column 3, descending; the flag bit has to survive the round trip in the same byte.
    row.btCols[0] = 0x83;
    row.btCols[1] = 2;
    unsigned char img[CA_BT_SIZE];
    caBtEncode(row, img);
    EXPECT_EQ(img[4], 2);   // key columns at offset 4
    EXPECT_EQ(img[6], 3);   // compared columns at offset 6
    EXPECT_EQ(img[40], 0x83);
    ca_bt back = caBtDecode(img);
    EXPECT_EQ(back.ncKey, 3);
    EXPECT_TRUE(oidEqual(back.oidRoot, row.oidRoot));
    EXPECT_TRUE(caBtValid(back));
    // Five compared columns cannot fit an index of two key columns, so the decoded row must be
    // refused.
    img[6] = 5;
    EXPECT_FALSE(caBtValid(caBtDecode(img)));
}

}  // namespace
