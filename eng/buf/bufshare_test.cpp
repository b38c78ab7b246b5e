#include <gtest/gtest.h>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

struct BufShare : ::testing::Test {
    TuPageStore s{6};
    void SetUp() override {
        OID ts = s.addTs(false);
        ASSERT_EQ(s.addFile(ts, 0, 0, 20), 0);
    }
};

TEST_F(BufShare, DirtyReadSharesAndUnpinUndoesIt) {
    s.act()->mode |= ACT_TOLERANT;
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 3, &a, PG_READ), 0);  // miss
    ASSERT_EQ(pageGet(s.act(), 0, 3, &b, PG_READ), 0);  // hit
    cdbBuf* f = bufFrameOf(s.act(), a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nSh, 2);
    EXPECT_EQ(f->nPin, 2);
    EXPECT_TRUE(f->flg & BF_SH);
    EXPECT_EQ(s.act()->nFrames, 2);
    // A shared frame is never made some request's current or held frame.
    EXPECT_EQ(bufSetCurrent(s.act(), f), 0);
    EXPECT_FALSE(f->flg & BF_IUP);
    bufReleaseCurrent(s.act(), f);
    s.act()->mode &= static_cast<std::uint8_t>(~ACT_TOLERANT);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
    EXPECT_EQ(f->nSh, 1);
    EXPECT_TRUE(f->flg & BF_SH);
    ASSERT_EQ(pageUnpin(s.act(), b), 0);
    EXPECT_EQ(f->nSh, 0);
    EXPECT_EQ(f->nPin, 0);
    EXPECT_FALSE(f->flg & BF_SH);
    EXPECT_EQ(s.act()->nFrames, 0);
}

TEST_F(BufShare, FullSharedListLeavesOrdinaryPins) {
    s.act()->mode |= ACT_TOLERANT;
    unsigned char* pg[ACT_MAX_FRAMES + 1] = {};
    for (int i = 0; i <= ACT_MAX_FRAMES; ++i) ASSERT_EQ(pageGet(s.act(), 0, 2, &pg[i], PG_READ), 0);
    cdbBuf* f = bufFrameOf(s.act(), pg[0]);
    EXPECT_EQ(s.act()->nFrames, ACT_MAX_FRAMES);
    EXPECT_EQ(f->nSh, ACT_MAX_FRAMES);
    EXPECT_EQ(f->nPin, ACT_MAX_FRAMES + 1);
    for (int i = 0; i <= ACT_MAX_FRAMES; ++i) ASSERT_EQ(pageUnpin(s.act(), pg[i]), 0);
    EXPECT_EQ(f->nPin, 0);
    EXPECT_EQ(f->nSh, 0);
    EXPECT_EQ(bufMaxPins(s.act()), 0);
}

TEST_F(BufShare, FrameChangedByARequestIsNotShared) {
    unsigned char* a = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 4, &a, PG_READ_CUR), 0);
    cdbBuf* f = bufFrameOf(s.act(), a);
    EXPECT_EQ(bufShare(s.act(), f), 0);
    EXPECT_EQ(f->nSh, 0);
    EXPECT_EQ(s.act()->nFrames, 0);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
}

TEST_F(BufShare, HoldCountsOrLinksAndReleaseUndoes) {
    unsigned char* a = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 5, &a, PG_READ), 0);
    cdbBuf* f = bufFrameOf(s.act(), a);
    // An ordinary frame: counted.
    ASSERT_EQ(bufHoldFrame(s.act(), f), 0);
    EXPECT_EQ(s.act()->holdFrame, f);
    EXPECT_EQ(f->nHold, 1);
    ASSERT_EQ(bufReleaseFrame(s.act(), f), 0);
    EXPECT_EQ(f->nHold, 0);
    EXPECT_EQ(s.act()->holdFrame, nullptr);
    ASSERT_EQ(bufReleaseFrame(s.act(), f), 0);  // never below zero
    EXPECT_EQ(f->nHold, 0);
    // A shared frame: linked, and its former link restored.
    db_act other{};
    ASSERT_EQ(bufShare(s.act(), f), 0);
    f->link = &other;
    ASSERT_EQ(bufHoldFrame(s.act(), f), 0);
    EXPECT_EQ(f->link, s.act());
    EXPECT_EQ(s.act()->linkedFrame, f);
    EXPECT_EQ(f->nHold, 0);
    ASSERT_EQ(bufReleaseFrame(s.act(), f), 0);
    EXPECT_EQ(f->link, &other);
    EXPECT_EQ(s.act()->linkedFrame, nullptr);
    // Dropping it from the shared list takes the shared pin.
    f->nPin += 1;
    ASSERT_EQ(bufDropShared(s.act(), f), 0);
    EXPECT_EQ(f->link, nullptr);
    EXPECT_FALSE(f->flg & BF_SH);
    EXPECT_EQ(f->nPin, 1);
    EXPECT_EQ(bufDropShared(s.act(), f), ERR_PG_UNPIN);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
    EXPECT_EQ(f->nPin, 0);
}

}  // namespace
