/*
 * Runs the buffer pool against a small page store of three or four frames, so that a handful of
 * page requests is enough to force misses, evictions and refusals. Each test builds its own store
 * with one file, takes pages with pageGet and gives them back with pageUnpin; some then check that
 * pin and held counts are back at zero. File operations and control-block fields that a test
 * replaces or spoils are put back before it goes on to use the pool again.
 */
#include "eng/buf/buf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eng/db/dbcb.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pgstore.h"
#include "testutil/tupgstore.h"
#include "ut/src/uterrno.h"

namespace {

int g_writes = 0;
int countingWrite(PlFile f, const void* b, std::size_t n, std::int64_t off, std::size_t* done) {
    // Counts the call and still passes it to the system's write, so the page really reaches its
    // file.
    ++g_writes;
    return plSystemFileOps()->pwrite(f, b, n, off, done);
}

TEST(BufPool, AllFramesPinnedRefusesTheNextMiss) {
    TuPageStore s(4);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 10), 0);
    unsigned char* pg[5] = {};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pageGet(s.act(), 0, static_cast<std::uint32_t>(i + 1), &pg[i], PG_READ), 0);
    // Pages 1 to 4 pin all four frames, so the search for a victim finds no frame with nPin 0.
    // Once they are unpinned the same request succeeds.
    EXPECT_EQ(pageGet(s.act(), 0, 6, &pg[4], PG_READ), ERR_NO_BUF_PG);
    EXPECT_STREQ(s.rb()->msgText, "enlarge value of DB_NBUFS in qvconfig.ini and restart database");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(pageUnpin(s.act(), pg[i]), 0);
    EXPECT_EQ(pageGet(s.act(), 0, 6, &pg[4], PG_READ), 0);
    EXPECT_EQ(pageUnpin(s.act(), pg[4]), 0);
    EXPECT_EQ(pageUnpin(s.act(), pg[4]), ERR_PG_UNPIN);  // not held any more
}

TEST(BufPool, DamagedStampFailsAndLeavesNoValidFrame) {
    TuPageStore s(4);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 10), 0);
    std::string path = s.dir().file("f0.db");
    PlFile f = PL_NO_FILE;
    ASSERT_EQ(plFileOpen(path.c_str(), PL_OPEN_RW, &f), 0);
    // The stamp is the clock's: its bits flipped differ whatever it read.
    unsigned char b = 0;
    std::size_t got = 0;
    ASSERT_EQ(plFileRead(f, &b, 1, 3 * 4096 + PGO_JSTAMP2, &got), 0);
    b ^= 0x5A;
    ASSERT_EQ(plFileWrite(f, &b, 1, 3 * 4096 + PGO_JSTAMP2), 0);
    plFileClose(f);
    unsigned char* pg = nullptr;
    // The second round shows that the failed read cleared BF_OK: a frame left valid would be found
    // in the pool and returned without the stamps being compared again.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(pageGet(s.act(), 0, 3, &pg, PG_READ), ERR_PG_INV_UTIM2);
    EXPECT_EQ(pg, nullptr);
    // A page goes on the held stack only after a successful read, so the failure leaves nothing to
    // unpin.
    EXPECT_EQ(s.act()->nHeld, 0);
    EXPECT_EQ(bufMaxPins(s.act()), 0);
}

TEST(BufPool, BlobFilesLoadOnlyGroupPages) {
    TuPageStore s(4, 8);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 1, 1, 300), 0);
    unsigned char* pg = nullptr;
    // In a file whose unit is not the page size, pageGet accepts only multiples of PE_GROUP: 5 is
    // refused before a frame is taken, 252 is read.
    EXPECT_EQ(pageGet(s.act(), 1, 5, &pg, PG_READ), ERR_INV_FL_NUM);
    ASSERT_EQ(pageGet(s.act(), 1, 252, &pg, PG_READ), 0);
    EXPECT_EQ(pgMark(pg), PAGE_MARK_PE);
    EXPECT_EQ(pgPno(pg), 252u);
    EXPECT_EQ(pageUnpin(s.act(), pg), 0);
}

TEST(BufPool, NewPageBeyondTheFile) {
    TuPageStore s(3);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 10), 0);
    unsigned char* pg = nullptr;
    // PG_NEW skips both the range check and the read, so page 40 can be made in a file of 10
    // pages. The frame stays clean, and its eviction writes nothing.
    ASSERT_EQ(pageGet(s.act(), 0, 40, &pg, PG_NEW), 0);
    ASSERT_EQ(pageUnpin(s.act(), pg), 0);
    ASSERT_EQ(pageGet(s.act(), 0, 40, &pg, PG_READ), 0);  // still in the pool
    ASSERT_EQ(pageUnpin(s.act(), pg), 0);
    // Four other pages through three frames push page 40 out, so the next request must go to the
    // file, where 40 is not below 10.
    for (std::uint32_t p = 1; p <= 4; ++p) {
        ASSERT_EQ(pageGet(s.act(), 0, p, &pg, PG_READ), 0);
        ASSERT_EQ(pageUnpin(s.act(), pg), 0);
    }
    EXPECT_EQ(pageGet(s.act(), 0, 40, &pg, PG_READ), ERR_PG_NUM);
    EXPECT_EQ(s.rb()->errVal3, 10);
}

TEST(BufPool, CleanFrameIsNotWrittenAndPinsCount) {
    TuPageStore s(4);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 10), 0);
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(s.act(), 0, 2, &pg, PG_READ), 0);
    cdbBuf* f = bufFrameOf(s.act(), pg + 100);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pgGet32(pg, PGO_FRAMEREF), f->index);
    PlFileOps ops = *plSystemFileOps();
    ops.pwrite = countingWrite;
    const PlFileOps* old = plSetFileOps(&ops);
    // Only EXPECT checks run while the counting write is installed; they do not leave the test on
    // failure, so the old operations are always restored below.
    g_writes = 0;
    EXPECT_EQ(pagePut(s.act(), f), 0);
    EXPECT_EQ(g_writes, 0);
    bufSetDirty(s.act(), f);
    EXPECT_EQ(pagePut(s.act(), f), 0);
    EXPECT_EQ(g_writes, 1);
    plSetFileOps(old);
    // The second pin gives the frame two entries on the held stack, so it takes two unpins to
    // bring nPin from 2 to 0.
    ASSERT_EQ(pagePin(s.act(), pg + 8), 0);
    EXPECT_EQ(f->nPin, 2);
    ASSERT_EQ(pageUnpin(s.act(), pg), 0);
    ASSERT_EQ(pageUnpin(s.act(), pg + 4000), 0);
    EXPECT_EQ(f->nPin, 0);
    EXPECT_EQ(s.act()->nHeld, 0);
}

// The frame of an address as the store's accessor finds it: the reference
// for the pin path's own look-up.
cdbBuf* referenceFrameOf(db_act* act, const void* addr) {
    PgStore* st = pgStoreOf(act);
    BufPool* pool = st != nullptr && st->pool.nBufs != 0 ? &st->pool : nullptr;
    if (pool == nullptr || addr == nullptr) return nullptr;
    auto a = reinterpret_cast<std::uintptr_t>(addr), base = reinterpret_cast<std::uintptr_t>(pool->pages);
    if (a < base) return nullptr;
    // Frame i owns the i-th page of the pool's memory, so the division maps any byte to its frame:
    // offset 4103 gives 1. With four frames, offset 16383 gives 3 and 16384 gives 4, which is
    // refused.
    std::uintptr_t i = (a - base) / PG_PAGE_SIZE;
    if (i >= pool->nBufs) return nullptr;
    return &pool->first[i];
}

TEST(BufPool, FrameOfAnAddressMatchesTheStoresAccessor) {
    TuPageStore s(4);
    OID ts = s.addTs(false);
    ASSERT_EQ(s.addFile(ts, 0, 0, 10), 0);
    db_act* act = s.act();
    BufPool* pool = bufPoolOf(act);
    ASSERT_NE(pool, nullptr);
    const auto* base = pool->pages;
    const std::size_t span = static_cast<std::size_t>(pool->nBufs) * PG_PAGE_SIZE;
    std::vector<const unsigned char*> addrs{nullptr, base, base + 1, base + span - 1, base + span, base + span + 7};
    // 997 does not divide the page size, so the samples fall at differing places inside the pages.
    for (std::size_t off = 0; off < span; off += 997) addrs.push_back(base + off);
    unsigned char outside[16];
    addrs.push_back(outside);
    // The database block, its version and the store's mark each spoilt in
    // turn: every look-up then finds nothing, as the accessor does.
    dbMain* dbm = act->dbm;
    PgStore* st = dbm->pgStore;
    // Round 0 spoils nothing and is the baseline; each later round breaks one link on the way from
    // the request to the pool.
    for (int spoil = 0; spoil < 4; ++spoil) {
        if (spoil == 1) act->dbm = nullptr;
        if (spoil == 2) dbm->version ^= 1;
        if (spoil == 3) st->mark ^= 1;
        for (const unsigned char* a : addrs) {
            EXPECT_EQ(bufFrameOf(act, a), referenceFrameOf(act, a)) << spoil << " " << static_cast<const void*>(a);
            EXPECT_EQ(bufPoolOf(act), spoil == 0 ? pool : nullptr) << spoil;
        }
        // dbm was saved because act->dbm is null in round 1. A second XOR with 1 restores the
        // version or mark, which the pageGet below depends on.
        act->dbm = dbm;
        if (spoil == 2) dbm->version ^= 1;
        if (spoil == 3) st->mark ^= 1;
    }
    // An unpin by any address inside the page lets go of its frame.
    unsigned char* pg = nullptr;
    ASSERT_EQ(pageGet(act, 0, 2, &pg, PG_READ), 0);
    cdbBuf* f = bufFrameOf(act, pg);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->nPin, 1);
    EXPECT_EQ(pageUnpin(act, pg + PG_PAGE_SIZE - 1), 0);
    EXPECT_EQ(f->nPin, 0);
    EXPECT_EQ(pageUnpin(act, pg), ERR_PG_UNPIN);
}

}  // namespace
