/*
 * Tests how frames of the buffer pool are shared, held and reused, on a store with six frames and
 * a file 0 of 20 pages. The tests pin pages through pageGet, look up the frame behind the address
 * and compare its counters with those of the request. The later tests push more pages through than
 * there are frames, to show which frames a miss may take.
 */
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
    // With this mode bit set, a plain PG_READ pin also enters the request's shared list.
    s.act()->mode |= ACT_TOLERANT;
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 3, &a, PG_READ), 0);  // miss
    ASSERT_EQ(pageGet(s.act(), 0, 3, &b, PG_READ), 0);  // hit
    cdbBuf* f = bufFrameOf(s.act(), a);
    ASSERT_NE(f, nullptr);
    // Each of the two reads counts once as a share and once as a pin, although both return the
    // same frame.
    EXPECT_EQ(f->nSh, 2);
    EXPECT_EQ(f->nPin, 2);
    EXPECT_TRUE(f->flg & BF_SH);
    EXPECT_EQ(s.act()->nFrames, 2);
    // A shared frame is never made some request's current or held frame.
    EXPECT_EQ(bufSetCurrent(s.act(), f), 0);
    // The call reports success but leaves the flag clear, so its return code alone does not tell
    // whether the frame became current.
    EXPECT_FALSE(f->flg & BF_IUP);
    bufReleaseCurrent(s.act(), f);
    // The mode is dropped before the unpins, so they must recognise the shares from what was
    // recorded at pin time.
    s.act()->mode &= static_cast<std::uint8_t>(~ACT_TOLERANT);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
    EXPECT_EQ(f->nSh, 1);
    // BF_SH describes the frame, not one reader, and stays until the last share is gone.
    EXPECT_TRUE(f->flg & BF_SH);
    ASSERT_EQ(pageUnpin(s.act(), b), 0);
    EXPECT_EQ(f->nSh, 0);
    EXPECT_EQ(f->nPin, 0);
    EXPECT_FALSE(f->flg & BF_SH);
    EXPECT_EQ(s.act()->nFrames, 0);
}

TEST_F(BufShare, FullSharedListLeavesOrdinaryPins) {
    s.act()->mode |= ACT_TOLERANT;
    // One entry more than the shared list can take.
    unsigned char* pg[ACT_MAX_FRAMES + 1] = {};
    for (int i = 0; i <= ACT_MAX_FRAMES; ++i) ASSERT_EQ(pageGet(s.act(), 0, 2, &pg[i], PG_READ), 0);
    cdbBuf* f = bufFrameOf(s.act(), pg[0]);
    EXPECT_EQ(s.act()->nFrames, ACT_MAX_FRAMES);
    EXPECT_EQ(f->nSh, ACT_MAX_FRAMES);
    // The last read finds the list full: nFrames and nSh stop at ACT_MAX_FRAMES, and only nPin
    // counts it.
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
    // The result is 0 even though nothing is shared, so the counters below are the real check.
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
    // The frame is no longer in the list, so a second drop is refused and takes no pin.
    EXPECT_EQ(bufDropShared(s.act(), f), ERR_PG_UNPIN);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
    EXPECT_EQ(f->nPin, 0);
}

// Reads each page of [from, to) of file 0 and lets it go again.
void cycle(db_act* act, std::uint32_t from, std::uint32_t to) {
    // The end is exclusive: cycle(act, 4, 20) reads pages 4 to 19. No page stays pinned, so each
    // read may reuse the frame of an earlier one.
    for (std::uint32_t p = from; p < to; ++p) {
        unsigned char* pg = nullptr;
        ASSERT_EQ(pageGet(act, 0, p, &pg, PG_READ), 0) << p;
        ASSERT_EQ(pageUnpin(act, pg), 0) << p;
    }
}

// The numbers alone prove nothing, because a dropped frame keeps its fno and pno; BF_OK must be
// set too.
bool holdsPage(const cdbBuf* f, std::uint32_t pno) { return (f->flg & BF_OK) && f->fno == 0 && f->pno == pno; }

TEST_F(BufShare, AHeldFrameIsNeverTakenForAnotherPage) {
    unsigned char* a = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 3, &a, PG_READ), 0);
    cdbBuf* f = bufFrameOf(s.act(), a);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(bufHoldFrame(s.act(), f), 0);
    ASSERT_EQ(pageUnpin(s.act(), a), 0);
    // From here only the hold protects the frame.
    ASSERT_EQ(f->nPin, 0);
    // Sixteen other pages through six frames: every unpinned frame but the
    // held one is reused, some more than once.
    cycle(s.act(), 4, 20);
    EXPECT_TRUE(holdsPage(f, 3));
    unsigned char* again = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 3, &again, PG_READ), 0);
    // The same address shows that the page never left its frame.
    EXPECT_EQ(again, a);
    ASSERT_EQ(pageUnpin(s.act(), again), 0);
    // Released, the frame is an ordinary candidate again.
    ASSERT_EQ(bufReleaseFrame(s.act(), f), 0);
    cycle(s.act(), 4, 20);
    EXPECT_FALSE(holdsPage(f, 3));
    EXPECT_EQ(bufMaxPins(s.act()), 0);
}

// Pages 1 and 2 are held without a pin and pages 3 to 6 are pinned, which uses up all six frames
// before page 10 is asked for.
TEST_F(BufShare, FramesPinnedOrHeldLeaveNoneForAMiss) {
    unsigned char* pg[6] = {};
    cdbBuf* held[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pageGet(s.act(), 0, static_cast<std::uint32_t>(i + 1), &pg[i], PG_READ), 0);
        held[i] = bufFrameOf(s.act(), pg[i]);
        ASSERT_EQ(bufHoldFrame(s.act(), held[i]), 0);
        ASSERT_EQ(pageUnpin(s.act(), pg[i]), 0);
    }
    for (int i = 2; i < 6; ++i) ASSERT_EQ(pageGet(s.act(), 0, static_cast<std::uint32_t>(i + 1), &pg[i], PG_READ), 0);
    unsigned char* extra = nullptr;
    EXPECT_EQ(pageGet(s.act(), 0, 10, &extra, PG_READ), ERR_NO_BUF_PG);
    // The user sees this text, so it is compared word for word.
    EXPECT_STREQ(s.rb()->msgText, "enlarge value of DB_NBUFS in qvconfig.ini and restart database");
    // The failed miss must not have disturbed the held pages.
    EXPECT_TRUE(holdsPage(held[0], 1));
    EXPECT_TRUE(holdsPage(held[1], 2));
    // One hold ended: that frame serves the miss.
    ASSERT_EQ(bufReleaseFrame(s.act(), held[0]), 0);
    ASSERT_EQ(pageGet(s.act(), 0, 10, &extra, PG_READ), 0);
    // It has to be this very frame, as the other five are still pinned or held.
    EXPECT_EQ(bufFrameOf(s.act(), extra), held[0]);
    EXPECT_TRUE(holdsPage(held[1], 2));
    ASSERT_EQ(pageUnpin(s.act(), extra), 0);
    for (int i = 2; i < 6; ++i) ASSERT_EQ(pageUnpin(s.act(), pg[i]), 0);
    ASSERT_EQ(bufReleaseFrame(s.act(), held[1]), 0);
}

}  // namespace
