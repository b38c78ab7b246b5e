// The condition test's truth rule: only a non-zero INT holds; NULL, other
// kinds and failed evaluations do not. The storage engine's condition test
// gives the same answers for the same programs.
#include "sql/ex/excond.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eng/engut/utpdeng.h"
#include "sql/ex/exevalfx_test.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval_testkit.h"

namespace {

using namespace exeval;
using evtest::Builder;

// Runs small compiled conditions through exTestCondition and compares the flag with the expected
// truth value. Builder writes each program in prefix order, operator first, and the EvalSession
// base supplies the statement st. The first test puts the same program to both overloads, the SQL
// one and the storage engine's, so a difference in their truth rule shows up. The other two cover
// failing programs and columns read from a row image.
class Condition : public EvalSession {};

TEST_F(Condition, OnlyANonZeroIntHolds) {
    const std::vector<unsigned char> none;
    const struct {
        const char* what;
        Builder program;
        int holds;
    } cases[] = {
        {"1 = 1", Builder().op(PDOP_EQ).i(1).i(1), 1},
        {"1 = 2", Builder().op(PDOP_EQ).i(1).i(2), 0},
        {"NULL = 1", Builder().op(PDOP_EQ).value(VK_NULL, none).i(1), 0},
        {"NOT (NULL = 1)", Builder().op(PDOP_NOT).op(PDOP_EQ).value(VK_NULL, none).i(1), 0},
        {"NULL = 1 OR 1 = 1", Builder().op(PDOP_OR).op(PDOP_EQ).value(VK_NULL, none).i(1).op(PDOP_EQ).i(1).i(1), 1},
        {"NULL = 1 AND 1 = 2", Builder().op(PDOP_AND).op(PDOP_EQ).value(VK_NULL, none).i(1).op(PDOP_EQ).i(1).i(2), 0},
        {"NULL = 1 AND 1 = 1", Builder().op(PDOP_AND).op(PDOP_EQ).value(VK_NULL, none).i(1).op(PDOP_EQ).i(1).i(1), 0},
        {"NULL IS NULL", Builder().op(PDOP_ISNULL).value(VK_NULL, none), 1},
        {"the INT 5", Builder().i(5), 1},
        {"the INT 0", Builder().i(0), 0},
        {"the FLT 1.0", Builder().f(1.0), 0},
        {"a text", Builder().s("1"), 0},
        {"NULL", Builder().value(VK_NULL, none), 0},
    };
    for (const auto& c : cases) {
        const auto prog = c.program.build();
        // Starts at -1, which is neither answer, so a call that left the flag unset would fail the
        // comparison.
        std::int16_t flag = -1;
        ASSERT_EQ(exTestCondition(evtest::blk(prog), st, nullptr, 1, nullptr, nullptr, nullptr, &flag), 0) << c.what;
        EXPECT_EQ(flag, c.holds) << c.what;
        // The 32-bit flag selects the storage engine's overload, which runs here without a
        // statement.
        std::int32_t engine = -1;
        ASSERT_EQ(exTestCondition(evtest::blk(prog), nullptr, nullptr, 1, nullptr, nullptr, nullptr, &engine), 0)
            << c.what;
        EXPECT_EQ(engine, c.holds) << "storage engine: " << c.what;
    }
}

TEST_F(Condition, AFailedEvaluationDoesNotHold) {
    const auto prog = Builder().op(PDOP_EQ).i(1).build();   // an operand short
    std::int16_t flag = -1;
    EXPECT_EQ(exTestCondition(evtest::blk(prog), st, nullptr, 1, nullptr, nullptr, nullptr, &flag),
              ERR_PD_INVALID_OPR);
    EXPECT_EQ(flag, 0);
    // Reads as 1 / 0 = 1: the failure arises in the left operand and must still come out of the
    // whole condition.
    const auto div = Builder().op(PDOP_EQ).op(PDOP_DIV).i(1).i(0).i(1).build();
    EXPECT_NE(exTestCondition(evtest::blk(div), st, nullptr, 1, nullptr, nullptr, nullptr, &flag), 0);
    EXPECT_EQ(flag, 0);
}

// A column constraint of a row image: columns above 127 are read at their
// own number, and no column answers for another with the same low seven
// bits.
TEST_F(Condition, RowImageColumnsAbove127) {
    // The map gives the values their column numbers: 2 holds 2, 130 holds 7, 250 holds 300. The
    // low seven bits of 130 are 2 and those of 250 are 122, so column 122, which the row lacks,
    // must read as NULL and not as 300.
    const RowImage row({rawInt(2), rawInt(7), rawInt(300)});
    std::uint8_t map[3] = {2, 130, 250};
    const struct {
        int column;
        bool testNull;
        int holds;
    } cases[] = {{130, true, 0}, {2, true, 0}, {250, false, 1}, {122, true, 1}, {2, false, 0}};
    for (const auto& c : cases) {
        // column IS NULL, or column > 100
        const auto prog = c.testNull ? Builder().op(PDOP_ISNULL).col(c.column).build()
                                     : Builder().op(PDOP_GT).col(c.column).i(100).build();
        std::int16_t flag = -1;
        // The 3 passed as ctx2 matches the three values of the row and the three entries of the
        // map.
        ASSERT_EQ(exTestCondition(evtest::blk(prog), st, reinterpret_cast<void*>(std::intptr_t{3}), 1,
                                  const_cast<unsigned char*>(row.values.data()),
                                  const_cast<unsigned char*>(row.dir.data()), map, &flag),
                  0);
        EXPECT_EQ(flag, c.holds) << c.column;
    }
}

}  // namespace
