// Compiled predicates run on the evaluator, and a block copied to another
// address selects the same rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ut/src/uteval.h"
#include "ut/src/uteval_testkit.h"
#include "ut/src/utpdtext.h"

namespace {

// The row travels to the callbacks as the untyped ctx3 pointer, hence the const_cast. The work
// pool is released on success and failure alike, so afterwards the tests read only the kind and
// the integer of out.
int eval(const PredBlock* b, const std::vector<ValueCell>& row, ValueCell* out) {
    Pool work{};
    void* ctx3 = const_cast<std::vector<ValueCell>*>(&row);
    int rc = utCvtValue(b, &work, nullptr, nullptr, 0, ctx3, nullptr, nullptr, out);
    utPoolFree(work.head);
    return rc;
}

TEST(PredEval, CopiedBlockSelectsTheSameRows) {
    evtest::registerCallbacks();
    const char* texts[] = {
        "#1 > 5 && #2 == 'ab'",
        "#1 IN (1 3 [7 9]) || #2 LIKE 'a%'",
        "#1 * 2 + 1 >= 11 && #3 != 2.5",
        "( #1 == 4 || #1 == 6 ) && #2 != 'zz'",
    };
    const std::string ab = "ab", zz = "zz", ax = "ax  ";
    std::vector<std::vector<ValueCell>> rows;
    for (int a = 0; a < 11; ++a)
        for (const std::string* s : {&ab, &zz, &ax})
            rows.push_back({evtest::intCell(a), evtest::strCell(*s), evtest::dblCell(a / 2.0)});
    // With a null in column 1 the result need not be an INT, which is why kinds are compared first
    // and only INT results are counted. This makes 11 * 3 + 1 = 34 rows.
    rows.push_back({evtest::nullCell(), evtest::strCell(ab), evtest::nullCell()});

    for (const char* text : texts) {
        alignas(8) unsigned char buf[2048];
        std::int16_t len = 0;
        ASSERT_EQ(0, utGetPred(text, buf, sizeof buf, &len, 0, 0, nullptr, 6)) << text;
        // 64-bit elements keep the copy aligned. The two extra ones cover the shift by 8 bytes and
        // a length that is no multiple of 8.
        std::vector<std::uint64_t> other(static_cast<std::size_t>(len) / 8 + 2, 0);
        auto* moved = reinterpret_cast<unsigned char*>(other.data()) + 8;
        std::memcpy(moved, buf, static_cast<std::size_t>(len));
        // Spoils what lies behind the original block, while the copy has zeros there, so reading
        // past len could make the two results differ.
        std::memset(buf + len, 0xEE, 16);
        int selected = 0;
        for (const auto& row : rows) {
            ValueCell x{}, y{};
            const int rx = eval(reinterpret_cast<PredBlock*>(buf), row, &x);
            const int ry = eval(reinterpret_cast<PredBlock*>(moved), row, &y);
            ASSERT_EQ(0, rx) << text;
            ASSERT_EQ(rx, ry) << text;
            ASSERT_EQ(x.kind, y.kind) << text;
            if (x.kind == VK_INT) {
                EXPECT_EQ(vcInt(x), vcInt(y)) << text;
                selected += vcInt(x) != 0;
            }
        }
        // Some rows but not all must be selected; otherwise two evaluations that ignore the
        // predicate would agree as well.
        EXPECT_GT(selected, 0) << text;
        EXPECT_LT(selected, static_cast<int>(rows.size())) << text;
    }
}

TEST(PredEval, RowsSelectedMatchTheText) {
    evtest::registerCallbacks();
    alignas(8) unsigned char buf[2048];
    std::int16_t len = 0;
    // The range is given high bound first and must still select 5 to 9; with 1 added and 6
    // removed, 1 5 7 8 9 remain.
    ASSERT_EQ(0, utGetPred("#1 IN ([9 5] 1) && #1 != 6", buf, sizeof buf, &len, 0, 0, nullptr, 6));
    std::string got;
    for (int a = 0; a < 11; ++a) {
        ValueCell x{};
        ASSERT_EQ(0, eval(reinterpret_cast<PredBlock*>(buf), {evtest::intCell(a)}, &x));
        if (x.kind == VK_INT && vcInt(x)) got += std::to_string(a) + " ";
    }
    EXPECT_EQ("1 5 7 8 9 ", got);
}

}  // namespace
