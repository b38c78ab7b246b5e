// The process-wide tables: an equal entry is handed out again, sizes and
// indexes outside the table are refused.
#include "plat/plslots.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PlTable, EqualEntriesShareOnePlaceAndBadCallsAreRefused) {
    unsigned char a[16], b[16], out[16];
    std::memset(a, 1, sizeof a);
    std::memset(b, 2, sizeof b);
    std::int32_t ia = -1, ib = -1, again = -1;
    ASSERT_EQ(plTableAdd(PL_TABLE_FN_DESCS, a, sizeof a, &ia), 0);
    ASSERT_EQ(plTableAdd(PL_TABLE_FN_DESCS, b, sizeof b, &ib), 0);
    ASSERT_EQ(plTableAdd(PL_TABLE_FN_DESCS, a, sizeof a, &again), 0);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(again, ia);
    ASSERT_EQ(plTableGet(PL_TABLE_FN_DESCS, ib, out, sizeof out), 0);
    EXPECT_EQ(std::memcmp(out, b, sizeof b), 0);
    // Another size, a table or an index that does not exist.
    EXPECT_EQ(plTableAdd(PL_TABLE_FN_DESCS, a, 8, &again), -1);
    EXPECT_EQ(plTableGet(PL_TABLE_FN_DESCS, ib, out, 8), -1);
    EXPECT_EQ(plTableAdd(PL_TABLES, a, sizeof a, &again), -1);
    EXPECT_EQ(plTableGet(PL_TABLE_FN_DESCS, -1, out, sizeof out), -1);
    EXPECT_EQ(plTableGet(PL_TABLE_FN_DESCS, PL_TABLE_ENTRIES, out, sizeof out), -1);
}

}  // namespace
