/*
 * Checks the block pools, the started-database table and the padded compare against real DCCA
 * areas, without starting an engine. The pool tests share a fixture that builds one area and a
 * hand-made db_act, while the table test fills the process-wide slots and therefore needs them all
 * free when it begins.
 */
#include "eng/db/dbcb.h"

#include <gtest/gtest.h>

#include <cstring>

#include "eng/db/dbrb.h"
#include "ut/src/uterrno.h"

namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(dbAllocDcca(16 * 1024, &dbm), 0);
        act.mark = DB_ACT_MARK;
        act.dbm = dbm;
        rb.mark = RB_MARK;
        // The allocation errors leave their values in this request block, where the tests read
        // them back.
        act.rb = &rb;
    }
    // Also runs when the allocation in SetUp failed; dbm is then still null, which the release
    // accepts.
    void TearDown() override { dbReleaseDatabase(dbm); }
    dbMain* dbm = nullptr;
    db_act act{};
    RB rb{};
};

TEST_F(PoolTest, AllocSizesAndBounds) {
    void* p = nullptr;
    EXPECT_EQ(utcbAlloc(&act, 0, &p), ERR_EXC_SHM);
    EXPECT_EQ(utcbAlloc(&act, 0x1000000, &p), ERR_EXC_SHM);
    unsigned char* before = dbm->dccaNext;
    EXPECT_EQ(utcbAlloc(&act, 5, &p), 0);
    EXPECT_EQ(p, before);
    EXPECT_EQ(dbm->dccaNext, before + 8);
    std::size_t left = static_cast<std::size_t>(dbm->dccaLimit - dbm->dccaNext);
    // The area size and dccaNext are multiples of 8, so left is too and the request misses by
    // exactly 8. The refusal must not move dccaNext, or the exact fit below would fail.
    EXPECT_EQ(utcbAlloc(&act, left + 8, &p), ERR_EXC_SHM);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(rb.errVal1, static_cast<std::int32_t>(left + 8));
    EXPECT_EQ(rb.errVal2, 8);
    EXPECT_EQ(utcbAlloc(&act, left, &p), 0);  // the last byte can be used
    EXPECT_EQ(utcbAlloc(&act, 8, &p), ERR_EXC_SHM);
    EXPECT_EQ(utcbAlloc(nullptr, 8, &p), ERR_ACT_INV_ECP);
    dbm->dccaNext = dbm->dccaEnd + 8;  // damaged area words
    EXPECT_EQ(utcbAlloc(&act, 8, &p), ERR_DB_INV_ECP);
}

TEST_F(PoolTest, GetGrowsAndPutChecksTheMark) {
    ASSERT_EQ(dbInitPools(&act, dbm), 0);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(utcbGet(&act, &dbm->actPool, &a), 0);
    EXPECT_EQ(dbm->actPool.freeList, nullptr);  // one block per growth
    std::uint32_t mark;
    std::memcpy(&mark, a, 4);
    EXPECT_EQ(mark, DB_ACT_MARK);
    ASSERT_EQ(utcbGet(&act, &dbm->actPool, &b), 0);
    EXPECT_NE(a, b);

    unsigned char* next = dbm->dccaNext;
    void* f = nullptr;
    // The setup left four free blocks, so the fifth get is the one that grows the pool.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(utcbGet(&act, &dbm->fcPool, &f), 0);
    EXPECT_EQ(dbm->dccaNext, next + 4u * dbm->fcPool.blockSize);  // one growth of four

    // A db_act handed to the CON pool is refused and left as it was.
    EXPECT_EQ(utcbPut(&act, &dbm->conPool, a), ERR_ACC_FB_BLK);
    std::memcpy(&mark, a, 4);
    EXPECT_EQ(mark, DB_ACT_MARK);

    EXPECT_EQ(utcbPut(&act, &dbm->actPool, a), 0);
    EXPECT_EQ(std::memcmp(a, "EERF", 4), 0);
    EXPECT_EQ(utcbPut(&act, &dbm->actPool, a), ERR_ACC_FB_BLK);  // not twice
    // The list was empty before the put, so the block just returned is the one handed out.
    void* again = nullptr;
    ASSERT_EQ(utcbGet(&act, &dbm->actPool, &again), 0);
    EXPECT_EQ(again, a);
}

TEST(StartedTable, SlotsByName) {
    dbMain* d[DB_MAX_STARTED + 1] = {};
    // One database more than there are slots; the last, "DB16", finds the table full.
    for (int i = 0; i <= DB_MAX_STARTED; ++i) {
        ASSERT_EQ(dbAllocDcca(4096, &d[i]), 0);
        std::snprintf(d[i]->name, sizeof d[i]->name, "DB%d", i);
        d[i]->nameLen = static_cast<std::uint8_t>(std::strlen(d[i]->name));
    }
    int slot = -1;
    for (int i = 0; i < DB_MAX_STARTED; ++i) ASSERT_EQ(dbTakeStartedSlot(d[i], &slot), 0);
    EXPECT_EQ(dbTakeStartedSlot(d[DB_MAX_STARTED], &slot), ERR_OUT_OF_MEM);
    EXPECT_EQ(dbFindStarted("DB3", 3), 3);
    EXPECT_EQ(dbFindStarted("DB", 2), -1);
    dbReleaseDatabase(d[3]);
    EXPECT_EQ(dbFindStarted("DB3", 3), -1);
    std::strcpy(d[DB_MAX_STARTED]->name, "DB4");
    d[DB_MAX_STARTED]->nameLen = 3;
    // Slot 3 is free again by now, so this refusal comes from the name alone.
    EXPECT_EQ(dbTakeStartedSlot(d[DB_MAX_STARTED], &slot), ERR_ENG_START);  // same name
    for (int i = 0; i <= DB_MAX_STARTED; ++i)
        if (i != 3) dbReleaseDatabase(d[i]);
}

TEST(CmpPadded, BlankPadding) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        int want;
    };
    // "abcX" and "abcY" part at index 3 of 4, hence -1. The last pair differs only at index 5,
    // beyond n, and so counts as equal.
    const Case cases[] = {
        {"abc", "abc", 5, 0},   {"abc", "abc  ", 5, 0}, {"abc  ", "abc", 5, 0},
        {"abcX", "abcY", 4, -1}, {"abd", "abc", 5, 3},  {"abc", "abcd", 5, -2},
        {"abcdef", "abcdeg", 5, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(engCmpPadded(c.a, c.b, c.n), c.want) << c.a << "|" << c.b;
}

}  // namespace
