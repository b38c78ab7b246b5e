/*
 * Checks the byte-order converters by writing one layout twice, in the host's order and with every
 * number reversed, then converting one image and comparing it with the other. A Builder describes
 * the layout once, Img writes it in the chosen order, and expectConverts compares the bytes and
 * the returned count. Received blocks start from the foreign image, while utSwapRow starts from
 * the native one, because each reads its counts and offsets in that order. Refused segments are
 * compared with a copy taken before the call, since a converter must not leave them half
 * converted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"
#include "ut/src/utval.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one image in our own byte order or in the other one, so that a
// converter can be checked against the same layout written both ways.
struct Img {
    // True writes each number reversed against the host's order, whichever that is, so the image
    // comparisons do not depend on the machine.
    bool foreign;
    Bytes b;

    // The width written is that of T. A plain int literal would therefore take four bytes, which
    // is why the layouts go through i16 and i32.
    template <class T>
    Img& put(T v) {
        unsigned char t[sizeof v];
        std::memcpy(t, &v, sizeof v);
        if (foreign) std::reverse(t, t + sizeof v);
        b.insert(b.end(), t, t + sizeof v);
        return *this;
    }
    Img& i16(int v) { return put(static_cast<std::int16_t>(v)); }
    Img& i32(std::int32_t v) { return put(v); }
    // Raw bytes are the same in both images, so a converter that swaps any of them fails the
    // comparison unless they read the same reversed.
    Img& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // The two reserved bytes of a ParamBlock entry.
    Img& pad2() { return u8(0).u8(0); }
    Img& u8(int v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
};

using Builder = std::function<void(Img&)>;

Bytes build(const Builder& f, bool foreign) {
    Img img{foreign, {}};
    f(img);
    return img.b;
}

// The converter turns the image of one order into the other, and answers
// want.
void expectConverts(UtSwapFn fn, const Builder& f, bool fromForeign, int want) {
    // Both images come from the same builder, so a number left unswapped, swapped at the wrong
    // width or swapped twice shows up as a difference.
    Bytes in = build(f, fromForeign);
    const Bytes out = build(f, !fromForeign);
    EXPECT_EQ(fn(in.data(), static_cast<int>(in.size())), want);
    EXPECT_EQ(in, out);
}

// Every segment shorter than minLength is refused and left untouched; the copy
// has exactly the given length so that any read past it is caught.
void expectTruncationRefused(UtSwapFn fn, const Bytes& image, int minLength) {
    for (int len = 0; len < minLength; ++len) {
        Bytes segment(image.begin(), image.begin() + len);
        const Bytes before = segment;
        // An empty vector's data() may or may not be null; passing null explicitly makes length 0
        // the same call everywhere.
        EXPECT_EQ(fn(segment.empty() ? nullptr : segment.data(), len), -ERR_NET_UNDERFLOW) << "length " << len;
        EXPECT_EQ(segment, before) << "length " << len;
    }
}

// Eight different bytes without a NUL: the string takes the whole literal, and a reversed row id
// would not go unnoticed.
const std::string kRowId1 = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string kRowId2 = "\x11\x12\x13\x14\x15\x16\x17\x18";

// One row of INT 4, CHAR 5, FLT 8: 6 bytes of directory, values up to 23,
// one byte of padding.
void row3(Img& img, std::int32_t i, const std::string& chars, double d) {
    // End offsets count from the start of the row, directory included: 6 + 4 = 10, 10 + 5 = 15, 15
    // + 8 = 23. The FLT thus starts at an odd offset, which the byte-wise swap has to cope with.
    img.put(tcMake(VK_INT, 10)).put(tcMake(VK_CHAR, 15)).put(tcMake(VK_FLT, 23));
    img.i32(i).raw(chars).put(d).u8(0);
}

// All row ids stand together before the first row. The sizes are 4 bytes of head, 2 * 8 of ids and
// 2 * 24 of rows, 68 in all.
void kind7(Img& img) {
    img.u8(7).u8(3).i16(2).raw(kRowId1).raw(kRowId2);
    row3(img, 0x01020304, "hello", 1.5);
    row3(img, -2, "world", -1e300);
}

}  // namespace

TEST(UtSwapPrimitives, ReverseTheirWidthOnly) {
    unsigned char f[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(utSwap2(f, 2), 0);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[2], 3);
    // The calls build on each other. After utSwap2 the bytes start 2 1 3 4, and utSwap4 makes them
    // 4 3 1 2; given length 9, it still leaves the fifth byte alone.
    EXPECT_EQ(utSwap4(f, 9), 0);
    EXPECT_EQ(f[0], 4);
    EXPECT_EQ(f[3], 2);
    EXPECT_EQ(f[4], 5);
    EXPECT_EQ(utSwap8(f, 8), 0);
    EXPECT_EQ(f[0], 8);
    EXPECT_EQ(f[8], 9);
    const Bytes before(f, f + 9);
    EXPECT_EQ(utSwapNone(f, 9), 0);
    EXPECT_EQ(utSwapWord8(f, 9), 0);
    EXPECT_EQ(Bytes(f, f + 9), before);
    // One byte less than the width is refused by each routine, and the array must come through all
    // four calls unchanged.
    EXPECT_EQ(utSwap2(f, 1), -ERR_NET_UNDERFLOW);
    EXPECT_EQ(utSwap4(f, 3), -ERR_NET_UNDERFLOW);
    EXPECT_EQ(utSwap8(f, 7), -ERR_NET_UNDERFLOW);
    EXPECT_EQ(utSwapWord8(f, 7), -ERR_NET_UNDERFLOW);
    EXPECT_EQ(Bytes(f, f + 9), before);
}

TEST(UtSwapFixed, HeadersAndBlocks) {
    // size is both the expected length of the image and the shortest length the converter accepts.
    // The "ab" in the three-word case fills bytes 2 and 3, which are not swapped.
    struct Case { const char* name; UtSwapFn fn; Builder f; int size; };
    const Case cases[] = {
        {"request header", utSwapRequestHeader,
         [](Img& i) { i.i32(0x51535153).i16(3).i16(-4).i16(5).i16(6).i32(700000).i32(-8); }, 20},
        {"reply header", utSwapReplyHeader,
         [](Img& i) { i.i32(99).i16(0x0102).i16(-1).i32(1 << 20).i32(-77).i32(123456); }, 20},
        {"error block head", utSwap4x4, [](Img& i) { i.i32(1).i32(-2).i32(0x01020304).i32(70000); }, 16},
        {"three words", utSwap3Words, [](Img& i) { i.i16(0x1234).raw("ab").i16(-3).i16(0x0102); }, 8},
        {"error queue", utSwapTable64,
         [](Img& i) {
             // Two words, 79 letters and a NUL make a row of 4 + 80 = 84 bytes. The NUL is
             // appended as a character because it belongs to the row's size.
             for (int r = 0; r < 64; ++r) i.i16(6000 + r).i16(r - 32).raw(std::string(79, static_cast<char>('A' + r % 26)) + '\0');
         },
         64 * 84},
    };
    for (const Case& c : cases) {
        // Names the case in failures raised inside the helpers, whose own line numbers are the
        // same for every case.
        SCOPED_TRACE(c.name);
        // Checks the builder before the converter is judged by it; a mismatch ends the test.
        ASSERT_EQ(static_cast<int>(build(c.f, false).size()), c.size);
        // These converters work on fixed positions and read no counts, so one routine serves both
        // directions.
        expectConverts(c.fn, c.f, false, 0);
        expectConverts(c.fn, c.f, true, 0);
        // Converting twice gives back the segment as it was.
        Bytes twice = build(c.f, false);
        c.fn(twice.data(), c.size);
        c.fn(twice.data(), c.size);
        EXPECT_EQ(twice, build(c.f, false));
        expectTruncationRefused(c.fn, build(c.f, true), c.size);
    }
}

TEST(UtSwapColumnList, CountsThenRows) {
    const std::string name18 = "COLUMN_NAME_18CHAR";
    const Builder both = [&](Img& i) {
        i.i16(2).i16(1);
        // A column row is five words and an 18-byte name, 28 bytes; the parameter row below is
        // five words and two raw bytes, 12. The image has 4 + 2 * 28 + 12 = 72 bytes.
        for (int r = 0; r < 2; ++r) i.i16(2).i16(30 + r).i16(1).i16(0).i16(1).raw(name18);
        i.i16(0).i16(4).i16(10).i16(0).i16(1).raw("zz");
    };
    expectConverts(utSwapColumnList, both, true, 1);
    const Bytes image = build(both, true);
    // The size implied by the two counts is checked before any row is visited, so even one missing
    // byte refuses the list.
    expectTruncationRefused(utSwapColumnList, image, static_cast<int>(image.size()));

    const Builder columnsOnly = [&](Img& i) {
        i.i16(1).i16(0).i16(4).i16(8).i16(15).i16(2).i16(1).raw(name18);
    };
    // With no parameters the result 0 is a count as well as success.
    expectConverts(utSwapColumnList, columnsOnly, true, 0);

    // Four bytes are enough for the head, so the answer is about the negative count and not about
    // the length.
    Bytes negative = build([](Img& i) { i.i16(-1).i16(0); }, true);
    EXPECT_EQ(utSwapColumnList(negative.data(), 4), -ERR_NET_INV_RB);
}

TEST(UtSwapValues, RowBlockKind7) {
    expectConverts(utSwapValues, kind7, true, 7);
    const Bytes image = build(kind7, true);
    ASSERT_EQ(image.size(), 4u + 16 + 2 * 24);
    // The padding byte of the last row need not be sent.
    Bytes unpadded(image.begin(), image.end() - 1);
    // Only the values of a row must fit. The round-up to an even offset after the last row is not
    // checked against the length, so 67 of the 68 bytes are enough.
    EXPECT_EQ(utSwapValues(unpadded.data(), static_cast<int>(unpadded.size())), 7);
    expectTruncationRefused(utSwapValues, image, static_cast<int>(image.size()) - 1);
}

TEST(UtSwapValues, OtherKinds) {
    const std::string longRef = std::string(8, '\xFF');
    const std::string tableId = "TBLID\x01\x02\x03";
    // want is the row count for kinds 4 and 5 and the kind itself for the others.
    struct Case { const char* name; Builder f; int want; };
    const Case cases[] = {
        {"kind 6 small int, float, blob reference, null",
         [&](Img& i) {
             i.u8(6).u8(4).i16(1);
             // The directory takes 8 bytes, so the values end at 8 + 2 = 10, 10 + 4 = 14 and 14 +
             // 23 = 37. The null repeats 37 and holds no bytes.
             i.put(tcMake(VK_INT, 10)).put(tcMake(VK_FLT, 14)).put(tcMake(VK_BLOB, 37)).put(tcMake(VK_NULL, 37));
             // The blob reference is 8 + 4 + 8 + 3 = 23 bytes, of which only the 32-bit length at
             // its offset 8 is swapped. One zero byte pads the row from 37 to 38.
             i.i16(-5).put(2.5f).raw(longRef).i32(3).raw(tableId).raw("abc").u8(0);
         },
         6},
        {"kind 1 row ids only", [&](Img& i) { i.u8(1).u8(0).i16(2).raw(kRowId1).raw(kRowId2); }, 1},
        {"kind 4 shared directory",
         [&](Img& i) {
             // The shared directory is stored once, yet offsets count as if its 4 bytes stood
             // before each row: the INT ends at 4 + 2 = 6 and the CHAR at 9.
             i.u8(4).u8(2).i16(2).put(tcMake(VK_INT, 6)).put(tcMake(VK_CHAR, 9));
             i.i16(7).raw("abc").u8(0).i16(-7).raw("xyz").u8(0);
         },
         2},
        {"kind 5 shared directory with row ids and an OID",
         [&](Img& i) {
             // After a directory of 4 bytes the OID ends at 12 and the INT at 16. The OID must
             // keep its byte order, like the row ids.
             i.u8(5).u8(2).i16(2).raw(kRowId1).raw(kRowId2).put(tcMake(VK_OID, 12)).put(tcMake(VK_INT, 16));
             i.raw(kRowId2).i32(1).raw(kRowId1).i32(-1);
         },
         2},
        {"no rows", [&](Img& i) { i.u8(7).u8(3).i16(0); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectConverts(utSwapValues, c.f, true, c.want);
    }
}

TEST(UtSwapValues, MalformedBlocksAreRefusedUntouched) {
    // The two codes separate bad structure from missing bytes. The INT ending at 4000 counts as
    // missing bytes because the fit is checked before the width.
    struct Case { const char* name; Builder f; int want; };
    const Case cases[] = {
        {"unknown kind", [](Img& i) { i.u8(3).u8(0).i16(0); }, -ERR_NET_INV_RB},
        {"negative row count", [](Img& i) { i.u8(6).u8(0).i16(-1); }, -ERR_NET_INV_RB},
        {"offsets running backwards",
         [](Img& i) { i.u8(6).u8(2).i16(1).put(tcMake(VK_CHAR, 8)).put(tcMake(VK_CHAR, 6)).raw("abcd"); },
         -ERR_NET_INV_RB},
        {"offset inside the directory",
         [](Img& i) { i.u8(6).u8(2).i16(1).put(tcMake(VK_CHAR, 2)).put(tcMake(VK_CHAR, 6)).raw("ab"); },
         -ERR_NET_INV_RB},
        {"integer of three bytes",
         [](Img& i) { i.u8(6).u8(1).i16(1).put(tcMake(VK_INT, 5)).raw("abc").u8(0); }, -ERR_NET_INV_RB},
        {"short blob reference",
         [](Img& i) { i.u8(6).u8(1).i16(1).put(tcMake(VK_BLOB, 10)).raw("12345678"); }, -ERR_NET_INV_RB},
        {"offset past the block",
         [](Img& i) { i.u8(6).u8(1).i16(1).put(tcMake(VK_INT, 4000)).i32(1); }, -ERR_NET_UNDERFLOW},
        {"more rows than sent",
         [](Img& i) { i.u8(7).u8(1).i16(200).raw(kRowId1); }, -ERR_NET_UNDERFLOW},
        {"second row damaged after a sound first",
         [](Img& i) {
             // The first INT runs from 2 to 6 and is valid; the second ends at 7 and has five
             // bytes. A converter working in a single pass would already have swapped the first
             // row when it met the second.
             i.u8(6).u8(1).i16(2).put(tcMake(VK_INT, 6)).i32(9);
             i.put(tcMake(VK_INT, 7)).raw("abcde").u8(0);
         },
         -ERR_NET_INV_RB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes segment = build(c.f, true);
        const Bytes before = segment;
        EXPECT_EQ(utSwapValues(segment.data(), static_cast<int>(segment.size())), c.want);
        EXPECT_EQ(segment, before);
    }
}

TEST(UtSwapRow, ParamBlockOnTheWayOut) {
    // INTEGER 1, NULL, VARCHAR "abc", DATE, DOUBLE, SMALLINT, OID, long value.
    const std::string blobId = "BLOBID\x09\x0A";
    const Builder f = [&](Img& i) {
        const int dir = 8 * 9;
        // Offsets count from the start of the block, where the directory takes 72 bytes: entry 0
        // and eight columns. The NULL repeats the previous end, and the long value takes 8 + 4 + 8
        // = 20 bytes, from dir + 29 to dir + 49.
        const int ends[8] = {dir + 4, dir + 4, dir + 7, dir + 11, dir + 19, dir + 21, dir + 29, dir + 49};
        const int types[8] = {0, 13, 3, 8, 4, 0, 6, -2};
        i.i16(0).pad2().i32(dir);
        for (int k = 0; k < 8; ++k) i.i16(types[k]).pad2().i32(ends[k]);
        i.i32(1).raw("abc").i32(730000).put(3.25).i16(-2).raw(kRowId1);
        i.raw(blobId).i32(100000).raw(std::string(8, '\0'));
    };
    // The source is the native image, since utSwapRow reads the directory size and end offsets
    // before swapping them.
    expectConverts(utSwapRow, f, false, 8);
    const Bytes image = build(f, false);
    // The last value ends at the last byte, with no padding, so every shorter length is refused.
    expectTruncationRefused(utSwapRow, image, static_cast<int>(image.size()));

    // An INTEGER 1 travels as 00 00 00 01.
    Bytes one = build([](Img& i) { i.i16(0).pad2().i32(16).i16(0).pad2().i32(20).i32(1); }, false);
    ASSERT_EQ(utSwapRow(one.data(), static_cast<int>(one.size())), 1);
    // This check names actual byte values, so unlike the image comparisons it holds only on a
    // little-endian host, where 1 starts as 01 00 00 00. The value begins at 16, after two
    // directory entries.
    EXPECT_EQ(Bytes(one.begin() + 16, one.end()), (Bytes{0, 0, 0, 1}));

    // In the last two cases the directory ends at 16: an end offset of 12 would run backwards, and
    // one of 22 gives the float six bytes, neither 4 nor 8.
    struct Bad { const char* name; Builder f; int want; };
    const Bad bad[] = {
        {"directory size not a multiple of 8", [](Img& i) { i.i16(0).pad2().i32(12).i32(0); }, -ERR_NET_INV_RB},
        {"directory past the block", [](Img& i) { i.i16(0).pad2().i32(16); }, -ERR_NET_UNDERFLOW},
        {"end offset below the previous",
         [](Img& i) { i.i16(0).pad2().i32(16).i16(2).pad2().i32(12); }, -ERR_NET_INV_RB},
        {"float of 6 bytes",
         [](Img& i) { i.i16(0).pad2().i32(16).i16(4).pad2().i32(22).raw("123456"); }, -ERR_NET_INV_RB},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.name);
        Bytes segment = build(c.f, false);
        const Bytes before = segment;
        EXPECT_EQ(utSwapRow(segment.data(), static_cast<int>(segment.size())), c.want);
        // The directory is swapped only after all values pass, and the checking pass swaps
        // nothing, so a refused row can still be read in native order.
        EXPECT_EQ(segment, before);
    }
}
