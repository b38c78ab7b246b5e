// The figures of one table-pass run, fed row by row: which values count,
// how the four bounds move, and the truncation of estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "eng/engut/engle.h"
#include "eng/statis/st.h"
#include "ut/src/utval.h"

namespace {

// A row image: directory, then the values.
struct Row {
    std::vector<unsigned char> img;
};
// The kind field holds just the kind bits; row() adds the value's end offset to them.
struct Col {
    std::uint16_t kind;
    std::string bytes;
};
// Word 0 holds where the values begin, and each later word a column's kind with the offset where
// its value ends. An INT and the text abc give a 6-byte directory with the offsets 6, 10 and 13,
// 13 being the image's size.
Row row(const std::vector<Col>& cols) {
    Row r;
    const int hl = 2 * static_cast<int>(cols.size() + 1);
    r.img.resize(static_cast<std::size_t>(hl));
    lePut16(r.img.data(), static_cast<std::uint16_t>(hl));
    for (std::size_t i = 0; i < cols.size(); ++i) {
        r.img.insert(r.img.end(), cols[i].bytes.begin(), cols[i].bytes.end());
        lePut16(r.img.data() + 2 * (i + 1), static_cast<std::uint16_t>(cols[i].kind | r.img.size()));
    }
    return r;
}
Col cInt(std::int32_t v) {
    std::string b(4, '\0');
    lePut32(reinterpret_cast<unsigned char*>(b.data()), static_cast<std::uint32_t>(v));
    return Col{VK_INT, b};
}
Col cText(const std::string& s) { return Col{VK_CHAR, s}; }
Col cNull() { return Col{VK_NULL, ""}; }
// Eight bytes long, so a BLOB counted by mistake would show in the length sum.
Col cBlob() { return Col{VK_BLOB, std::string(8, '\x41')}; }

// Owns the arrays that the block only points to. The first index of types and vals picks the
// bound: 0 lowest, 1 second lowest, 2 highest, 3 second highest.
class Figures : public ::testing::Test {
protected:
    static constexpr int kCols = 3;
    float lenSum[kCols]{};
    std::int32_t distinct[kCols]{};
    std::uint16_t types[4][kCols]{};
    unsigned char vals[4][kCols * ST_VALUE_MAX]{};
    ColumnStatBlock cb{};

    // Also called by a test between runs, so it resets the sums and bounds itself instead of
    // relying on the member initializers.
    void SetUp() override {
        cb.mark = ST_COLUMN_MARK;
        cb.count = kCols;
        for (int i = 0; i < kCols; ++i) cb.cols[i] = static_cast<std::uint8_t>(i + 1);
        cb.lenSum = lenSum;
        cb.distinct = distinct;
        cb.lowType = types[0];
        cb.lowVal = vals[0];
        cb.low2Type = types[1];
        cb.low2Val = vals[1];
        cb.highType = types[2];
        cb.highVal = vals[2];
        cb.high2Type = types[3];
        cb.high2Val = vals[3];
        for (int i = 0; i < kCols; ++i) {
            lenSum[i] = 0.0f;
            stResetBounds(&cb, i);
        }
    }
    // Offsets in a row count from the start of its image, so the same pointer serves as directory
    // and base.
    void feed(const Row& r) { stColRow(nullptr, &cb, r.img.data(), r.img.data()); }
    std::int32_t intOf(int which, int col) { return static_cast<std::int32_t>(leGet32(vals[which] + ST_VALUE_MAX * col)); }
};

TEST_F(Figures, BoundsStartSoThatTheFirstValueTakesBoth) {
    for (int i = 0; i < kCols; ++i) {
        EXPECT_EQ(types[0][i], VK_NULL);
        EXPECT_EQ(types[1][i], VK_NULL);
        EXPECT_EQ(types[2][i], VK_BIN);
        EXPECT_EQ(types[3][i], VK_BIN);
    }
    // 5 becomes both lowest and highest, and the start words it displaces move into the second
    // bounds.
    feed(row({cInt(5), cNull(), cNull()}));
    EXPECT_EQ(types[0][0], VK_INT | 4);
    EXPECT_EQ(intOf(0, 0), 5);
    EXPECT_EQ(intOf(2, 0), 5);
    EXPECT_EQ(types[1][0], VK_NULL) << "the start value moved down";
    EXPECT_EQ(types[3][0], VK_BIN);
}

TEST_F(Figures, FourBoundsFollowEveryOrderOfArrival) {
    // The last order repeats values: bounds follow rows, not distinct values, so 2, 2, 4, 4 gives
    // 2 as second lowest and 4 as second highest.
    const std::vector<std::vector<int>> orders = {{1, 2, 3, 4}, {4, 3, 2, 1}, {3, 1, 4, 2}, {2, 4, 1, 3}, {2, 2, 4, 4}};
    for (const auto& order : orders) {
        SetUp();
        for (int v : order) feed(row({cInt(v)}));
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(intOf(0, 0), sorted[0]);
        EXPECT_EQ(intOf(1, 0), sorted[1]);
        EXPECT_EQ(intOf(2, 0), sorted.back());
        EXPECT_EQ(intOf(3, 0), sorted[sorted.size() - 2]);
        EXPECT_FLOAT_EQ(lenSum[0], 16.0f);
    }
}

TEST_F(Figures, BlobsNullsAndMissingColumnsAddNothing) {
    feed(row({cBlob(), cNull()}));   // no third column at all
    feed(row({cBlob(), cText("abc"), cInt(1)}));
    EXPECT_FLOAT_EQ(lenSum[0], 0.0f);
    EXPECT_EQ(types[0][0], VK_NULL);
    EXPECT_FLOAT_EQ(lenSum[1], 3.0f);
    EXPECT_FLOAT_EQ(lenSum[2], 4.0f);
    cb.cols[2] = 0;   // a column number no row has
    feed(row({cInt(1), cInt(1), cInt(1)}));
    EXPECT_FLOAT_EQ(lenSum[2], 4.0f);
}

TEST_F(Figures, LongValuesAreCutToTwelveBytesButCountInFull) {
    feed(row({cText(std::string(30, 'm'))}));
    // Differs from the first text only past byte 12, so both are kept as the same 12 bytes, while
    // the sum takes 30 + 13 = 43.
    feed(row({cText(std::string(12, 'm') + "a")}));
    EXPECT_FLOAT_EQ(lenSum[0], 43.0f);
    EXPECT_EQ(types[0][0], VK_CHAR | 12);
    EXPECT_EQ(types[1][0], VK_CHAR | 12);
    EXPECT_EQ(std::memcmp(vals[0], std::string(12, 'm').data(), 12), 0);
}

TEST(Estimates, TruncateTowardZeroAndCapAtTheLargestWord) {
    EXPECT_EQ(stTrunc(0.0f), 0);
    EXPECT_EQ(stTrunc(1.99f), 1);
    EXPECT_EQ(stTrunc(-0.5f), 0);
    // 2147483520 is the largest float below 2^31, so it still converts exactly; the next float,
    // 2^31 itself, is capped.
    EXPECT_EQ(stTrunc(2147483520.0f), 2147483520);
    EXPECT_EQ(stTrunc(2147483648.0f), 0x7FFFFFFF);
    EXPECT_EQ(stTrunc(1e30f), 0x7FFFFFFF);
    EXPECT_EQ(stTrunc(std::numeric_limits<float>::quiet_NaN()), 0x7FFFFFFF);
}

TEST(Sampling, TheGeneratorRepeatsFromItsStartWithinItsRange) {
    stStart(42);
    std::vector<int> a;
    for (int i = 0; i < 1000; ++i) a.push_back(stRand());
    stStart(42);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(stRand(), a[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](int v) { return v >= 0 && v <= 32767; }));
    // The range check alone would also pass for a generator stuck on small values; this one asks
    // that the upper part is reached.
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 30000);
}

}  // namespace
