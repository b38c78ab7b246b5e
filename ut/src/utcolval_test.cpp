/*
 * Checks two conversions: a value cell stored in the form of a declared type, and a constant
 * turned into a key for a column of a given type. Small builders make the inputs, store() and
 * key() run a conversion and gather its result code and outputs in one struct, and the tests
 * compare these, mostly from tables of cases. Stored bytes may lie in the test's pool or in the
 * source text, so both must outlive the result, while key bytes are written into the result struct
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "ut/src/utcolval.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"

namespace {

// Frees the pool's chain when the test ends, on a failed ASSERT too; a Stored result that points
// into the pool must not be read after that.
struct PoolGuard {
    Pool pool{};
    ~PoolGuard() { utPoolFree(pool.head); }
};

// The last frac digits are the fraction, so dec("25", 1, 2, 1) is 2.5. Expecting 0 also fails the
// test if a fraction digit would be dropped.
PackedDecimal dec(const char* digits, int frac, int precision, int scale) {
    PackedDecimal d{};
    EXPECT_EQ(utStrToDec(digits, static_cast<std::int32_t>(std::strlen(digits)), static_cast<std::uint8_t>(frac), &d,
                         static_cast<std::uint8_t>(precision), static_cast<std::uint8_t>(scale)),
              0);
    return d;
}

ValueCell intCell(std::int32_t v) {
    ValueCell c{};
    vcSetInt(c, v);
    return c;
}
ValueCell dblCell(double v) {
    ValueCell c{};
    vcSetDouble(c, v);
    return c;
}
ValueCell decCell(const PackedDecimal& d) {
    ValueCell c{};
    c.kind = VK_DEC;
    c.length = static_cast<std::int16_t>(utDecLen(&d));
    std::memcpy(c.payload, &d, 12);
    return c;
}
// The cell refers to the bytes of s instead of holding them, so s must live as long as the cell is
// used.
ValueCell ptrCell(std::uint16_t kind, const std::string& s) {
    ValueCell c{};
    vcSetPtr(c, kind, s.data(), static_cast<std::int16_t>(s.size()));
    return c;
}

std::string decText(const unsigned char* p) {
    PackedDecimal d{};
    // Only the value's own length is copied, since the stored bytes may end before a full
    // PackedDecimal does; the rest of d stays zero.
    std::memcpy(&d, p, static_cast<std::size_t>(utDecLen(reinterpret_cast<const PackedDecimal*>(p))));
    char buf[40];
    EXPECT_EQ(utDecToStr(&d, buf, sizeof buf, -1), 0);
    return buf;
}

struct Stored {
    int rc;
    const unsigned char* data;
    std::uint16_t kind;
    std::int16_t length;
};

// The cell is a copy that is gone on return, so the bytes of an inline number can be read
// afterwards only because they were put into the pool. The start values, rc -1 among them, show up
// when a call sets nothing.
Stored store(PoolGuard& g, std::uint16_t tgcd, ValueCell cell, std::uint8_t pre = 0, std::uint8_t sca = 0) {
    Stored s{-1, nullptr, 0, 0};
    s.rc = utStoreValueType(tgcd, pre, sca, &g.pool, cell, &s.data, &s.kind, &s.length);
    return s;
}

}  // namespace

TEST(UtStoreValue, TextAndBinaryTargets) {
    PoolGuard g;
    using namespace std::string_literals;
    // The size of want is also the expected length; the s suffix on the literals keeps their zero
    // bytes, which a plain C string would end at.
    struct Case { std::uint16_t srcKind; std::string src; std::uint16_t tgcd; int rc; std::string want; };
    // Cutting is an error only when it loses something: "ab" with three blanks fits CHAR 4, and
    // BIN may lose trailing zeros, but "abcde" in CHAR 3 is reported and still delivers "abc". The
    // fill follows the target: blanks for CHAR, zeros for BIN.
    const Case cases[] = {
        {VK_CHAR, "ab   ", tcMake(VK_CHAR, 4), 0, "ab  "},
        {VK_CHAR, "abcde", tcMake(VK_CHAR, 3), ERR_DATA_CVT_TRUNCATED, "abc"},
        {VK_CHAR, "ab", tcMake(VK_BIN, 4), 0, "ab\0\0"s},
        {VK_BIN, "ab\0\0\0"s, tcMake(VK_BIN, 3), 0, "ab\0"s},
        {VK_BIN, "ab\0"s, tcMake(VK_CHAR, 4), 0, "ab  "},
        {VK_OID, "12345678", tcMake(VK_OID, 8), 0, "12345678"},
        {VK_CHAR, "x", tcMake(VK_CHAR, 0), ERR_DATA_CVT_TRUNCATED, ""},
    };
    for (const Case& c : cases) {
        Stored s = store(g, c.tgcd, ptrCell(c.srcKind, c.src));
        ASSERT_EQ(s.rc, c.rc) << c.src;
        EXPECT_EQ(s.kind, tcKind(c.tgcd));
        // Stops here on a mismatch, because the next check reads want.size() bytes from the
        // result.
        ASSERT_EQ(s.length, static_cast<std::int16_t>(c.want.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data), c.want.size()), c.want);
    }
    // Text is not parsed into a number, and an OID does not become BIN even at the same length.
    EXPECT_EQ(store(g, tcMake(VK_INT, 4), ptrCell(VK_CHAR, "1")).rc, ERR_API_INTERNAL);
    EXPECT_EQ(store(g, tcMake(VK_BIN, 8), ptrCell(VK_OID, "12345678")).rc, ERR_API_INTERNAL);
}

TEST(UtStoreValue, NumberTargets) {
    PoolGuard g;
    struct Case { ValueCell cell; std::uint16_t tgcd; int rc; double want; };
    // The range is tested before the fraction is cut: 32767.5 overflows a 2-byte INT although its
    // whole part would fit. Otherwise the cut goes toward zero, -1.9 to -1 and 123.456 to 123.
    const Case cases[] = {
        {intCell(40000), tcMake(VK_INT, 2), ERR_PD_OVERFLOW, 0},
        {intCell(-32768), tcMake(VK_INT, 2), 0, -32768},
        {intCell(40000), tcMake(VK_INT, 4), 0, 40000},
        {intCell(40000), tcMake(VK_INT, 3), 0, 40000},  // another INT length counts as 4
        {dblCell(32767.5), tcMake(VK_INT, 2), ERR_PD_OVERFLOW, 0},
        {dblCell(-1.9), tcMake(VK_INT, 4), 0, -1},
        {dblCell(2147483647.0), tcMake(VK_INT, 4), 0, 2147483647.0},
        {dblCell(2147483648.0), tcMake(VK_INT, 4), ERR_PD_OVERFLOW, 0},
        {dblCell(std::nan("")), tcMake(VK_INT, 4), ERR_PD_OVERFLOW, 0},
        {dblCell(1e39), tcMake(VK_FLT, 4), ERR_PD_OVERFLOW, 0},
        {dblCell(1.5), tcMake(VK_FLT, 4), 0, 1.5},
        {intCell(7), tcMake(VK_FLT, 8), 0, 7.0},
        {decCell(dec("123456", 3, 6, 3)), tcMake(VK_INT, 4), 0, 123},
        {decCell(dec("99999", 0, 5, 0)), tcMake(VK_INT, 2), ERR_PD_OVERFLOW, 0},
        {decCell(dec("25", 1, 2, 1)), tcMake(VK_FLT, 8), 0, 2.5},
    };
    for (const Case& c : cases) {
        Stored s = store(g, c.tgcd, c.cell);
        ASSERT_EQ(s.rc, c.rc) << c.want;
        if (s.rc != 0) continue;
        double got = 0;
        // The bytes are read back at the width that was reported, so a wrong length shows up as a
        // wrong value or a failed check.
        if (s.kind == VK_INT && s.length == 2) {
            std::int16_t v;
            std::memcpy(&v, s.data, 2);
            got = v;
        } else if (s.kind == VK_INT) {
            std::int32_t v;
            std::memcpy(&v, s.data, 4);
            got = v;
            EXPECT_EQ(s.length, 4);
        } else if (s.kind == VK_FLT && s.length == 4) {
            float v;
            std::memcpy(&v, s.data, 4);
            got = v;
        } else {
            ASSERT_EQ(s.kind, VK_FLT);
            ASSERT_EQ(s.length, 8);
            std::memcpy(&got, s.data, 8);
        }
        // Exact comparison works because each expected value has an exact form in its target type.
        EXPECT_EQ(got, c.want);
    }
}

TEST(UtStoreValue, DecimalTargets) {
    PoolGuard g;
    ValueCell v = decCell(dec("123456", 3, 6, 3));  // 123.456
    // DEC(5,2) leaves three integer digits, so 123.456 fits and loses its last digit by
    // truncation; DEC(4,2) leaves two, and 123 overflows.
    Stored s = store(g, tcMake(VK_DEC, 12), v, 5, 2);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.kind, VK_DEC);
    EXPECT_EQ(decText(s.data), "123.45");
    EXPECT_EQ(s.length, utDecLen(reinterpret_cast<const PackedDecimal*>(s.data)));
    EXPECT_EQ(store(g, tcMake(VK_DEC, 12), v, 4, 2).rc, ERR_PD_OVERFLOW);

    // With precision and scale left at 0 an INT gets ten digits, enough for 2147483647.
    s = store(g, tcMake(VK_DEC, 12), intCell(7));
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.length, 8);
    EXPECT_EQ(s.data[0], 10);  // precision 10, scale 0
    EXPECT_EQ(s.data[1], 0);
    EXPECT_EQ(decText(s.data), "7");

    s = store(g, tcMake(VK_DEC, 12), dblCell(2.5), 4, 1);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(decText(s.data), "2.5");
    // 1e17 has eighteen digits, the first magnitude utDblToDec refuses.
    EXPECT_EQ(store(g, tcMake(VK_DEC, 12), dblCell(1e17)).rc, ERR_PD_OVERFLOW);
}

TEST(UtStoreValue, NullAndUndeclaredTargets) {
    PoolGuard g;
    ValueCell n{};
    vcSetNull(n);
    // Set by hand to show which length is reported: a declared type gives 0, no declared type
    // leaves this 5.
    n.length = 5;
    Stored s = store(g, tcMake(VK_CHAR, 4), n);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.kind, VK_NULL);
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.data, nullptr);
    s = store(g, 0, n);  // no declared type: the cell's own length stays
    EXPECT_EQ(s.kind, VK_NULL);
    EXPECT_EQ(s.length, 5);

    std::string text = "hello";
    s = store(g, 0, ptrCell(VK_CHAR, text));
    EXPECT_EQ(s.data, reinterpret_cast<const unsigned char*>(text.data()));  // by its own address
    EXPECT_EQ(s.length, 5);
    ValueCell i = intCell(-3);
    s = store(g, 0, i);
    ASSERT_EQ(s.rc, 0);
    EXPECT_NE(s.data, i.payload);  // a copy in work memory
    std::int32_t v;
    std::memcpy(&v, s.data, 4);
    EXPECT_EQ(v, -3);

    // No inline INT has nine bytes; the cell is refused with or without a declared type.
    ValueCell bad = intCell(1);
    bad.length = 9;
    EXPECT_EQ(store(g, 0, bad).rc, ERR_API_INTERNAL);
    EXPECT_EQ(store(g, tcMake(VK_INT, 4), bad).rc, ERR_API_INTERNAL);

    // Through the block's declared type.
    PredBlock b{};
    // The target now comes from the block, and 40000 overflows the 2-byte INT as it did when the
    // type was passed directly.
    b.tgcd = tcMake(VK_INT, 2);
    const unsigned char* data = nullptr;
    std::uint16_t kind = 0;
    std::int16_t len = 0;
    EXPECT_EQ(utStoreValue(&b, &g.pool, nullptr, intCell(40000), &data, &kind, &len), ERR_PD_OVERFLOW);
}

namespace {

struct Key {
    int rc;
    std::int16_t sdt, length;
    unsigned char bytes[16];
};

// Outputs start as -99 and 0xEE, so a test can tell what the conversion wrote and what it left
// alone.
Key key(std::int16_t op, std::int16_t tsdt, std::int16_t tlen, std::int16_t ssdt, std::int16_t slen, const void* src,
        int pad = 0) {
    Key k{};
    std::memset(k.bytes, 0xEE, sizeof k.bytes);
    k.sdt = -99;
    k.length = -99;
    k.rc = utCvtKeyValue(op, tsdt, tlen, ssdt, slen, src, pad, &k.sdt, &k.length, k.bytes);
    return k;
}

std::int32_t keyInt(const Key& k) {
    std::int32_t v;
    std::memcpy(&v, k.bytes, 4);
    return v;
}

// The outcomes for an INT column: a usable integer, a marker below or above all its values, or a
// marker that equals none of them.
enum Want { W_INT, W_BELOW, W_ABOVE, W_NEVER };

}  // namespace

TEST(UtCvtKeyValue, FloatAndDecimalConstantsForAnIntColumn) {
    PackedDecimal big = dec("3000000000", 0, 10, 0), nbig = dec("-3000000000", 0, 10, 0);
    PackedDecimal pos = dec("25", 1, 2, 1), neg = dec("-25", 1, 2, 1);
    struct Case { std::int16_t op; int kind; double f; const PackedDecimal* d; Want want; std::int32_t v; };
    // The constant moves to the integer that keeps the comparison's meaning: col > 2.5 is col > 2
    // and col <= 2.5 is col <= 2, so these round down; col >= 2.5 is col >= 3 and col < 2.5 is col
    // < 3, so these round up. For -2.5 that gives -3 and -2. No integer equals 2.5, so EQL and NEQ
    // get the never marker.
    const Case cases[] = {
        {KEY_OP_GRT, 0, 2.5, nullptr, W_INT, 2},   {KEY_OP_GEQ, 0, 2.5, nullptr, W_INT, 3},
        {KEY_OP_LEQ, 0, 2.5, nullptr, W_INT, 2},   {KEY_OP_LES, 0, 2.5, nullptr, W_INT, 3},
        {KEY_OP_EQL, 0, 2.5, nullptr, W_NEVER, 0}, {KEY_OP_GRT, 0, -2.5, nullptr, W_INT, -3},
        {KEY_OP_LES, 0, -2.5, nullptr, W_INT, -2}, {KEY_OP_EQL, 0, 4.0, nullptr, W_INT, 4},
        {KEY_OP_LES, 0, 3e9, nullptr, W_ABOVE, 0}, {KEY_OP_GRT, 0, -3e9, nullptr, W_BELOW, 0},
        {KEY_OP_EQL, 0, 3e9, nullptr, W_NEVER, 0}, {KEY_OP_GRT, 0, std::nan(""), nullptr, W_NEVER, 0},
        {KEY_OP_LES, 1, 0, &big, W_ABOVE, 0},      {KEY_OP_EQL, 1, 0, &big, W_NEVER, 0},
        {KEY_OP_GRT, 1, 0, &nbig, W_BELOW, 0},     {KEY_OP_GRT, 1, 0, &pos, W_INT, 2},
        {KEY_OP_GEQ, 1, 0, &pos, W_INT, 3},        {KEY_OP_GRT, 1, 0, &neg, W_INT, -3},
        {KEY_OP_LES, 1, 0, &neg, W_INT, -2},       {KEY_OP_NEQ, 1, 0, &pos, W_NEVER, 0},
    };
    for (const Case& c : cases) {
        Key k = c.kind == 0 ? key(c.op, SDT_INT, 4, SDT_FLT, 8, &c.f)
                            : key(c.op, SDT_INT, 4, SDT_DEC, static_cast<std::int16_t>(utDecLen(c.d)), c.d);
        ASSERT_EQ(k.rc, 0);
        switch (c.want) {
        case W_INT:
            EXPECT_EQ(k.sdt, SDT_INT);
            EXPECT_EQ(k.length, 4);
            EXPECT_EQ(keyInt(k), c.v) << c.op << " " << c.f;
            break;
        case W_BELOW: EXPECT_EQ(k.sdt, SDT_BIN); EXPECT_EQ(k.length, 0); break;
        // Markers are told apart by a type other than INT together with the length. This one looks
        // the same as the key of a null constant.
        case W_ABOVE: EXPECT_EQ(k.sdt, SDT_NULL); EXPECT_EQ(k.length, 0); break;
        case W_NEVER: EXPECT_EQ(k.sdt, SDT_CHR); EXPECT_EQ(k.length, KEY_NEVER_EQ_INT_LEN); break;
        }
    }
}

TEST(UtCvtKeyValue, OtherTargets) {
    std::int16_t i2 = -7;
    Key k = key(KEY_OP_EQL, SDT_FLT, 8, SDT_INT, 2, &i2);
    ASSERT_EQ(k.rc, 0);
    double d;
    std::memcpy(&d, k.bytes, 8);
    EXPECT_EQ(k.sdt, SDT_FLT);
    EXPECT_EQ(d, -7.0);

    // The key takes the full 12 bytes even for a value as short as -7.
    k = key(KEY_OP_EQL, SDT_DEC, 12, SDT_INT, 2, &i2);
    ASSERT_EQ(k.rc, 0);
    EXPECT_EQ(k.sdt, SDT_DEC);
    EXPECT_EQ(k.length, 12);
    EXPECT_EQ(decText(k.bytes), "-7");

    double f = 12.25;
    k = key(KEY_OP_GEQ, SDT_TIMESTAMP, 12, SDT_FLT, 8, &f);
    ASSERT_EQ(k.rc, 0);
    PackedDecimal got{};
    std::memcpy(&got, k.bytes, 12);
    EXPECT_EQ(got.precision, 17);
    EXPECT_EQ(utDecCmpDbl(&got, 12.25), 0);
    // Beyond 17 digits no decimal key can be built, so the operator picks a marker: nothing equals
    // 2e17, nothing is greater than it, and everything is greater than -2e17.
    double huge = 2e17;
    k = key(KEY_OP_EQL, SDT_DEC, 12, SDT_FLT, 8, &huge);
    EXPECT_EQ(k.sdt, SDT_CHR);
    EXPECT_EQ(k.length, KEY_NEVER_EQ_DEC_LEN);
    k = key(KEY_OP_GRT, SDT_DEC, 12, SDT_FLT, 8, &huge);
    EXPECT_EQ(k.sdt, SDT_NULL);
    huge = -2e17;
    k = key(KEY_OP_GRT, SDT_DEC, 12, SDT_FLT, 8, &huge);
    EXPECT_EQ(k.sdt, SDT_BIN);

    // With pad set the key is filled to the column's length, CHR with blanks and BIN with zeros;
    // without it the key keeps the length of the constant.
    k = key(KEY_OP_EQL, SDT_CHR, 5, SDT_CHR, 3, "abc", 1);
    ASSERT_EQ(k.rc, 0);
    EXPECT_EQ(k.length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k.bytes), 5), "abc  ");
    k = key(KEY_OP_EQL, SDT_CHR, 5, SDT_CHR, 3, "abc", 0);
    EXPECT_EQ(k.length, 3);
    EXPECT_EQ(k.bytes[3], 0xEE);  // nothing beyond the value
    k = key(KEY_OP_EQL, SDT_BIN, 4, SDT_BIN, 2, "ab", 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k.bytes), 4), std::string("ab\0\0", 4));
    // A constant longer than the column is cut to the column's length, and a VAR column gets a CHR
    // key.
    k = key(KEY_OP_EQL, SDT_VAR, 2, SDT_CHR, 4, "abcd", 0);
    EXPECT_EQ(k.length, 2);
    EXPECT_EQ(k.sdt, SDT_CHR);

    std::int32_t t = 123;
    k = key(KEY_OP_EQL, SDT_TIME, 4, SDT_TIME, 4, &t);
    ASSERT_EQ(k.rc, 0);
    EXPECT_EQ(keyInt(k), 123);
}

TEST(UtCvtKeyValue, NullAndRefusals) {
    // A null is accepted whatever the target: SDT_MON takes it here but refuses an INT below.
    const std::int16_t targets[] = {SDT_INT, SDT_FLT, SDT_DEC, SDT_CHR, SDT_TIME, SDT_MON, SDT_LCHR};
    for (std::int16_t t : targets) {
        Key k = key(KEY_OP_EQL, t, 4, SDT_NULL, 0, nullptr);
        EXPECT_EQ(k.rc, 0);
        EXPECT_EQ(k.sdt, SDT_NULL);
        EXPECT_EQ(k.length, 0);
    }
    // Serves as the source of every row, whatever type and length the row claims. Lengths 8 and 40
    // reach past these four bytes, so the refusal must come before the source is read.
    std::int32_t i = 1;
    struct Case { std::int16_t tsdt, ssdt, slen; int rc; };
    const Case cases[] = {
        {SDT_MON, SDT_INT, 4, ERR_PD_INV_SDT},   {SDT_TID, SDT_INT, 4, ERR_PD_INV_SDT},
        {SDT_INT, SDT_INT, 1, ERR_PD_INV_SDT},   {SDT_INT, SDT_INT, 8, ERR_PD_INV_SDT},
        {SDT_INT, SDT_CHR, 4, ERR_PD_INCOM_TYP}, {SDT_FLT, SDT_BIN, 4, ERR_PD_INCOM_TYP},
        {SDT_DEC, SDT_TIME, 4, ERR_PD_INCOM_TYP}, {SDT_TIME, SDT_INT, 4, ERR_PD_INCOM_TYP},
        {SDT_FLT, SDT_FLT, 6, ERR_PD_INV_SDT},   {SDT_INT, SDT_DEC, 40, ERR_PD_INV_SDT},
    };
    for (const Case& c : cases) {
        Key k = key(KEY_OP_EQL, c.tsdt, 4, c.ssdt, c.slen, &i);
        EXPECT_EQ(k.rc, c.rc) << c.tsdt << "/" << c.ssdt;
        EXPECT_EQ(k.sdt, -99);  // nothing written
        EXPECT_EQ(k.bytes[0], 0xEE);
    }
}
