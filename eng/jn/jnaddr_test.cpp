/*
 * Checks the journal ring arithmetic on small made-up rings, including wraps between files and
 * within a single file, then the free block count on a journal control built by hand.
 */
#include "eng/jn/jnaddr.h"

#include <gtest/gtest.h>

namespace {

JournalAddress A(int f, int b) { return jnMakeAddr(f, b); }

TEST(JnAddr, DistanceAdvanceAndStepBackAroundTwoFiles) {
    const int F = 2, N = 2000;
    EXPECT_EQ(jnDistance(F, N, A(0, 12), A(1, 12)), 1988);
    EXPECT_EQ(jnDistance(F, N, A(1, 12), A(0, 12)), 1988);
    EXPECT_EQ(jnDistance(F, N, A(0, 500), A(0, 500)), 0);
    // One block back is the longest way forward: 3976 usable blocks less one.
    EXPECT_EQ(jnDistance(F, N, A(0, 501), A(0, 500)), 2 * 1988 - 1);
    EXPECT_EQ(jnAdvance(F, N, A(0, 1999), 1), A(1, 12));
    EXPECT_EQ(jnAdvance(F, N, A(1, 1999), 1), A(0, 12));
    EXPECT_EQ(jnAdvance(F, N, A(0, 12), 1988 * 2), A(0, 12));
    EXPECT_EQ(jnStepBack(F, N, A(0, 12), 1), A(1, 1999));
    // One step reaches block 12 of file 1, and the other 1988 cross all of file 0.
    EXPECT_EQ(jnStepBack(F, N, A(1, 13), 1989), A(0, 12));
    // Advance and step back undo each other for every distance round the circle.
    for (int n : {0, 1, 487, 1987, 1988, 1989, 3975}) {
        JournalAddress a = A(1, 700);
        JournalAddress b = jnAdvance(F, N, a, n);
        EXPECT_EQ(jnStepBack(F, N, b, n), a) << n;
        // 3975 is the largest distance on this ring; 3976 would land on the start and measure 0.
        EXPECT_EQ(jnDistance(F, N, a, b), n) << n;
    }
}

TEST(JnAddr, OneFileWrapsToItsFirstJournalBlock) {
    const int N = 100;
    EXPECT_EQ(jnAdvance(1, N, A(0, 99), 1), A(0, 12));
    EXPECT_EQ(jnDistance(1, N, A(0, 50), A(0, 40)), 88 - 10);
    EXPECT_EQ(jnStepBack(1, N, A(0, 12), 2), A(0, 98));
}

TEST(JnAddr, FreeBlocksAfterTheOldestTransaction) {
    JournalControl jc{};
    JournalTxEntry tx[JN_MAX_SLOTS] = {};
    jc.nFiles = 2;
    jc.nBlocks = 2000;
    jc.tx = tx;
    jc.cur = A(1, 40);
    std::int32_t free = 0;
    JournalAddress oldest = 0;
    jnFreeBlocksOf(&jc, &free, &oldest);
    EXPECT_EQ(free, 2 * 1988);
    // With no transaction on record the whole ring is free and oldest keeps its earlier value.
    EXPECT_EQ(oldest, 0u);
    tx[3].firstB = jc.cur;
    tx[3].lastB = jc.cur;
    jnFreeBlocksOf(&jc, &free, &oldest);
    EXPECT_EQ(free, 2 * 1988 - 1);
    tx[9].firstB = A(0, 30);
    tx[9].lastB = A(1, 20);
    jnFreeBlocksOf(&jc, &free, &oldest);
    // The span is 1999 blocks, which outranks slot 3's single block and leaves 1977 free.
    EXPECT_EQ(free, 2 * 1988 - (1988 - 30 + 40 + 1));
    EXPECT_EQ(oldest, A(0, 30));
}

}  // namespace
