#include "eng/jn/jnwrite.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "eng/jn/jnimage.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jntran.h"
#include "eng/jn/jnwfx.h"
#include "ut/src/uterrno.h"

namespace {

using JnWrite = JnWriteFixture;

// A record of `len` bytes of kind EXTPG, body filled with a pattern.
int bigRecord(db_act* act, std::uint32_t len) {
    unsigned char h[32] = {};
    jnInitHead(h, len, JN_EXTPG);
    int rc = jnWrite(act, nullptr, h, 32);
    if (rc != 0) return rc;
    std::vector<unsigned char> body(len - 32);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i);
    return jnWriteData(act, body.data(), static_cast<int>(body.size()), 1);
}

int usedOf(JournalControl* jc, int back) {
    int idx = ((jc->curRing - back) % jc->nRing + jc->nRing) % jc->nRing;
    return leGet16(jc->ringStart + static_cast<std::size_t>(idx) * JN_BLOCK + 8);
}

TEST_F(JnWrite, ALongRecordFillsWholeBlocksAndAShortHeaderNeverSplits) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    JournalAddress before = jc->cur;
    ASSERT_EQ(bigRecord(act, 1000), 0);
    EXPECT_EQ(jnDistance(jc->nFiles, jc->nBlocks, before, jc->cur), 3);
    EXPECT_EQ(usedOf(jc, 2), 488);
    EXPECT_EQ(usedOf(jc, 1), 488);
    EXPECT_EQ(usedOf(jc, 0), 24);
    // 24 + 444 = 468 used leaves 20 bytes: a 36-byte header goes to a new block.
    ASSERT_EQ(bigRecord(act, 444), 0);
    EXPECT_EQ(usedOf(jc, 0), 468);
    JournalAddress filled = jc->cur;
    ASSERT_EQ(serial(5), 0);
    const JournalTxEntry& e = jc->tx[act->tr->slot];
    EXPECT_EQ(e.lastB, jnAdvance(jc->nFiles, jc->nBlocks, filled, 1));
    EXPECT_EQ(e.lastO, JN_PAYLOAD_OFF);
    EXPECT_EQ(usedOf(jc, 1), 468);
    // The body read back across the blocks it spans.
    unsigned char got[8];
    ASSERT_EQ(jnRead(act, jnAdvance(jc->nFiles, jc->nBlocks, before, 1), 16 + 32 + 484, 8, got), 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], static_cast<unsigned char>(484 + i));
}

TEST_F(JnWrite, CommitForcesOnceAndOnlyWhenTheTransactionWrote) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    JournalAddress start = jnAdvance(jc->nFiles, jc->nBlocks, jc->cur, 1);
    const std::int64_t syncs = jc->nSyncs;
    ASSERT_EQ(call(RQ_COMMIT), 0);
    EXPECT_EQ(jc->nSyncs, syncs);
    EXPECT_EQ(jc->pending, 0);

    for (std::uint32_t v = 1; v <= 3; ++v) ASSERT_EQ(serial(v), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    EXPECT_EQ(jc->nSyncs, syncs + 1);
    EXPECT_EQ(jc->tx[act->tr->slot].lastB, 0u);
    EXPECT_EQ(jc->tx[act->tr->slot].firstB, 0u);
    std::vector<JnFileRec> recs = fileRecords(start, jc->cur);
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].pvB, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(recs[i].type, JN_SERN);
    EXPECT_EQ(recs[3].type, JN_CTXN);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(recs[i].pvB, recs[i - 1].block);
        EXPECT_EQ(recs[i].pvO, recs[i - 1].off);
        EXPECT_EQ(recs[i].txIdx, act->tr->slot);
    }
    // The reserve of the ended transaction went back to the journal.
    EXPECT_EQ(jc->reserved, 0);
    EXPECT_EQ(act->tr->jnReserve, 0);
}

TEST_F(JnWrite, StatusCopiesAlternateAndDescribeTheJournal) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(serial(1), 0);
    EXPECT_EQ(jc->stsIo.first, 6u);
    ASSERT_EQ(jnWriteStatus(act, jc->freeBlocks), 0);
    EXPECT_EQ(jc->stsIo.first, 0u);
    EXPECT_EQ(jc->pending, 0);
    unsigned char sts[JN_STS_BLOCKS * JN_BLOCK];
    ASSERT_EQ(plFileRead(jc->files[0].fd, sts, sizeof sts, 6 * JN_BLOCK), 0);
    EXPECT_EQ(std::memcmp(sts, sts + 5 * JN_BLOCK + JN_PAYLOAD_END, 8), 0);
    EXPECT_EQ(leGet32(sts + 8), jc->cur);
    // The transaction's slot in the table carried by the status blocks.
    const int slot = act->tr->slot;
    const unsigned char* e = sts + (slot * JN_TXENTRY_SIZE) / JN_TXCHUNK * JN_BLOCK + 24 + (slot * JN_TXENTRY_SIZE) % JN_TXCHUNK;
    EXPECT_EQ(leGet32(e), jc->tx[slot].lastB);
    ASSERT_EQ(jnWriteStatus(act, jc->freeBlocks), 0);
    EXPECT_EQ(jc->stsIo.first, 6u);
    unsigned char first[JN_BLOCK];
    ASSERT_EQ(plFileRead(jc->files[0].fd, first, JN_BLOCK, 0), 0);
    EXPECT_NE(std::memcmp(first, sts, 8), 0);   // a newer stamp, in the other copy
}

TEST_F(JnWrite, TheRingWrapsOverTwoSmallFilesWithCheckpoints) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    std::vector<int> filesSeen;
    const std::int32_t usable = jnUsable(jc);
    std::int64_t blocksWritten = 0;
    for (int i = 0; i < 200; ++i) {
        JournalAddress before = jc->cur;
        ASSERT_EQ(bigRecord(act, 700), 0) << i;
        ASSERT_EQ(serial(static_cast<std::uint32_t>(i)), 0) << i;
        ASSERT_EQ(call(RQ_COMMIT), 0) << i;
        blocksWritten += jnDistance(jc->nFiles, jc->nBlocks, before, jc->cur);
        int f = jnAddrFile(jc->cur);
        if (filesSeen.empty() || filesSeen.back() != f) filesSeen.push_back(f);
        ASSERT_GE(jc->freeBlocks - jc->reserved, 0);
    }
    EXPECT_GT(blocksWritten, 3 * usable);
    ASSERT_GE(filesSeen.size(), 5u);
    EXPECT_EQ(filesSeen[0], 0);
    EXPECT_EQ(filesSeen[1], 1);
    EXPECT_EQ(filesSeen[2], 0);
    EXPECT_GT(jc->nCheckpoints, 0);
    // The last transaction lies intact in the files.
    ASSERT_EQ(bigRecord(act, 700), 0);
    JournalAddress first = jc->tx[act->tr->slot].firstB;
    ASSERT_EQ(serial(99), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    std::vector<JnFileRec> recs = fileRecords(first, jc->cur);
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[recs.size() - 3].type, JN_EXTPG);
    EXPECT_EQ(recs[recs.size() - 2].type, JN_SERN);
    EXPECT_EQ(recs.back().type, JN_CTXN);
}

TEST_F(JnWrite, AFullJournalAbortsOrRollsTheStatementBack) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    int rc = 0;
    for (int i = 0; i < 1000 && rc == 0; ++i) rc = bigRecord(act, 400);
    EXPECT_EQ(rc, ERR_JNL_FULL_ART);
    EXPECT_NE(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
    EXPECT_GE(jc->freeBlocks - jc->reserved, 0);
    // A marked transaction is answered 11421 and aborted by the dispatcher;
    // the abort's own record always finds its reserved room.
    ASSERT_EQ(call(RQ_ABORT), ERR_DEADLOCK);
    EXPECT_EQ(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
    ASSERT_EQ(jnFlushBlocks(act, jc->cur, 0), 0);
    EXPECT_EQ(typesSinceStart().back(), JN_ATXN);

    ASSERT_EQ(call(RQ_SET_SAVEPOINT, -1), 0);
    rc = 0;
    for (int i = 0; i < 1000 && rc == 0; ++i) rc = bigRecord(act, 400);
    EXPECT_EQ(rc, ERR_JNL_FULL_SVP);
    EXPECT_EQ(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
    EXPECT_EQ(rb.status, ERR_JNL_FULL_SVP);
    EXPECT_GT(rb.errVal1, 0);
}

// Journal I/O that fails until told otherwise.
bool g_failWrites = false;
int failingWrite(PlFile f, const void* buf, std::size_t n, std::int64_t off, std::size_t* done) {
    if (g_failWrites) return EIO;
    return plSystemFileOps()->pwrite(f, buf, n, off, done);
}

TEST_F(JnWrite, AFailedJournalWriteIsNeverReportedAsDone) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(serial(1), 0);
    PlFileOps ops = *plSystemFileOps();
    ops.pwrite = failingWrite;
    g_failWrites = true;
    const PlFileOps* old = plSetFileOps(&ops);
    EXPECT_EQ(jnCommit(act), ERR_FL_WRITE);
    g_failWrites = false;
    plSetFileOps(old);
    // The disk may work again; the journal does not pretend it does.
    EXPECT_EQ(jnFlushBlocks(act, jc->cur, 1), ERR_FL_WRITE);
    EXPECT_EQ(serial(2), ERR_FL_WRITE);
    EXPECT_EQ(jnWriteStatus(act, jc->freeBlocks), ERR_FL_WRITE);
    EXPECT_EQ(jc->failed, ERR_FL_WRITE);
}

std::vector<PlFile> g_synced;
int countingSync(PlFile f) {
    g_synced.push_back(f);
    return plSystemFileOps()->sync(f);
}

TEST_F(JnWrite, AFullRingWritesEveryFilledBlockAtOnceAndForcesNone) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    const JournalAddress start = jnAdvance(jc->nFiles, jc->nBlocks, jc->cur, 1);
    // Records of 900 bytes take two blocks each; the ring fills up.
    int records = 0;
    while (jc->pending < jc->nRing - 1) {
        ASSERT_EQ(bigRecord(act, 900), 0);
        ++records;
    }
    const std::int64_t syncs = jc->nSyncs, writes = jc->nBlockWrites;
    ASSERT_EQ(bigRecord(act, 900), 0);
    ++records;
    // The record that found no room sent every filled block but the current
    // one out, in one write (two where the run passes the ring's end) and
    // without forcing it.
    EXPECT_LE(jc->nBlockWrites, writes + 2);
    EXPECT_EQ(jc->nSyncs, syncs);
    EXPECT_LE(jc->pending, 3);
    // Another ring's worth of records costs a write or two, not one per record.
    const std::int64_t writes2 = jc->nBlockWrites;
    for (int i = 0; i < jc->nRing / 2; ++i, ++records) ASSERT_EQ(bigRecord(act, 900), 0);
    EXPECT_LE(jc->nBlockWrites, writes2 + 4);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    std::vector<JnFileRec> recs = fileRecords(start, jc->cur);
    ASSERT_EQ(recs.size(), static_cast<std::size_t>(records + 1));
    for (int i = 0; i < records; ++i) EXPECT_EQ(recs[static_cast<std::size_t>(i)].type, JN_EXTPG);
    EXPECT_EQ(recs.back().type, JN_CTXN);
}

TEST_F(JnWrite, APageWhoseRecordsAForceCoveredNeedsNoOtherForce) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(bigRecord(act, 900), 0);
    const JournalAddress early = jc->cur;
    ASSERT_EQ(call(RQ_COMMIT), 0);
    // A large transaction fills the ring: blocks go to the file unforced.
    const std::int64_t writes = jc->nBlockWrites;
    while (jc->nBlockWrites == writes) ASSERT_EQ(bigRecord(act, 900), 0);
    const JournalAddress late = jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, jc->pending);
    const std::int64_t syncs = jc->nSyncs;
    // A page whose newest record lies before the commit's force.
    ASSERT_EQ(jnForcePage(act, early), 0);
    EXPECT_EQ(jc->nSyncs, syncs);
    // A page whose record went out unforced: the journal is forced, once.
    ASSERT_EQ(jnForcePage(act, late), 0);
    EXPECT_EQ(jc->nSyncs, syncs + 1);
    ASSERT_EQ(jnForcePage(act, late), 0);
    ASSERT_EQ(jnForcePage(act, early), 0);
    EXPECT_EQ(jc->nSyncs, syncs + 1);
    // Still in the ring: written and forced.
    while (jc->pending < 3) ASSERT_EQ(bigRecord(act, 900), 0);
    ASSERT_EQ(jnForcePage(act, jnStepBack(jc->nFiles, jc->nBlocks, jc->cur, 1)), 0);
    EXPECT_EQ(jc->nSyncs, syncs + 2);
    ASSERT_EQ(call(RQ_COMMIT), 0);
}

TEST_F(JnWrite, AFlushIntoTheNextFileForcesBothFilesInOrder) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    // Commit small transactions until the current block nears the end of file 0.
    while (jnAddrBlock(jc->cur) < blocks - 4) {
        ASSERT_EQ(serial(1), 0);
        ASSERT_EQ(call(RQ_COMMIT), 0);
    }
    ASSERT_EQ(jnAddrFile(jc->cur), 0);
    PlFileOps ops = *plSystemFileOps();
    ops.sync = countingSync;
    g_synced.clear();
    const PlFileOps* old = plSetFileOps(&ops);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(bigRecord(act, 900), 0);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    plSetFileOps(old);
    ASSERT_EQ(jnAddrFile(jc->cur), 1);
    ASSERT_EQ(g_synced.size(), 2u);
    EXPECT_EQ(g_synced[0], jc->files[0].fd);
    EXPECT_EQ(g_synced[1], jc->files[1].fd);
}

TEST_F(JnWrite, PageRecordsFollowThePagesJournalState) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    std::vector<unsigned char> page(4096, 0);
    unsigned char* p = page.data();
    lePut32(p + PG_PN, 77);
    lePut16(p + PG_FN, 0);
    OID owner{9, 0, 2, 0};
    ASSERT_EQ(jnWritePgAlloc(act, p, owner, OID{}, OID{}, 0, 1, 1), 0);
    EXPECT_EQ(std::memcmp(p, "GPGP", 4), 0);
    EXPECT_EQ(leGet16(p + PG_FLAGS), 0x4000 | PG_FLAG_NJL);
    EXPECT_EQ(leGet16(p + 44), 4082);
    EXPECT_EQ(leGet16(p + 40), 4010);
    EXPECT_EQ(std::memcmp(p + PG_CREATED, p + PG_STAMP, 8), 0);
    const JournalAddress pgaBlock = leGet32(p + PG_JNB);
    EXPECT_EQ(pgaBlock, jc->tx[act->tr->slot].lastB);

    // Changed by the transaction that allocated it, after its newest
    // savepoint: no record, but a new stamp.
    unsigned char h[54] = {};
    jnInitHead(h, 54, JN_PGUD);
    lePut16(h + JNH_DATAOFF, 100);
    lePut16(h + JNH_DATALEN, 1);
    JournalAddress cur = jc->cur;
    const std::int64_t n = jc->nRecords;
    Serial before = utSerialDecode(p + PG_STAMP);
    ASSERT_EQ(jnWrite(act, p, h, 54), 0);
    ASSERT_EQ(jnEndWrite(act), 0);
    EXPECT_EQ(jc->nRecords, n);
    EXPECT_EQ(jc->cur, cur);
    EXPECT_GT(utCmpSerial(utSerialDecode(p + PG_STAMP), before), 0);

    // After a savepoint the change is journaled and the page leaves NJL;
    // the page's image goes first, since its unjournaled changes are in no
    // record.
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    ASSERT_EQ(jnWrite(act, p, h, 54), 0);
    ASSERT_EQ(jnEndWrite(act), 0);
    EXPECT_EQ(jc->nRecords, n + 2);
    EXPECT_EQ(leGet16(p + PG_FLAGS) & PG_FLAG_NJL, 0);
    unsigned char rec[54];
    ASSERT_EQ(jnRead(act, leGet32(p + PG_JNB), leGet16(p + PG_JNO), 48, rec), 0);
    EXPECT_EQ(leGet32(rec + JNH_PN), 77u);
    EXPECT_EQ(leGet16(rec + JNH_FLAG), 0x4000);
    ASSERT_EQ(jnRead(act, leGet32(rec + JNH_PVJPB), leGet16(rec + JNH_PVJPO), 54, rec), 0);
    EXPECT_EQ(leGet16(rec + JNH_TYPE), JN_PGJN);
    EXPECT_EQ(leGet32(rec + JNH_PVJPB), pgaBlock);
    EXPECT_EQ(leGet16(rec + 48), 72);     // header only below the free area
    EXPECT_EQ(leGet16(rec + 50), 4082);   // and the empty slot directory above
    ASSERT_EQ(call(RQ_COMMIT), 0);
}

}  // namespace

namespace {

std::int64_t g_lastOff = -1;
int capturingWrite(PlFile, const void*, std::size_t n, std::int64_t off, std::size_t* done) {
    g_lastOff = off;
    if (done != nullptr) *done = n;
    return 0;
}

TEST_F(JnWrite, BlocksBeyondFourGigabytesKeepTheirOffsets) {
    PlFileOps ops = *plSystemFileOps();
    ops.pwrite = capturingWrite;
    const PlFileOps* old = plSetFileOps(&ops);
    const std::int32_t saved = jc->nBlocks;
    jc->nBlocks = static_cast<std::int32_t>(JN_BLOCK_MASK);   // an 8 GB file
    JnIo io{0, 1, JN_BLOCK_MASK - 1, 1, jc->ringStart};
    EXPECT_EQ(jnWriteIo(act, &io, 0, 0), 0);
    EXPECT_EQ(g_lastOff, static_cast<std::int64_t>(JN_BLOCK_MASK - 1) * JN_BLOCK);
    io.first = JN_BLOCK_MASK;   // one past the file's end
    EXPECT_EQ(jnWriteIo(act, &io, 0, 0), ERR_ENG_INTNL);
    jc->nBlocks = saved;
    plSetFileOps(old);
}

}  // namespace

namespace {

// The image test as it was written first: the page's journal stamp decoded
// and compared as a serial with the journal's.
bool imageDueRef(const JournalControl* jc, const unsigned char* page) {
    return jc != nullptr && utCmpSerial(utSerialDecode(page + 4), jc->stamp) < 0;
}

}  // namespace

TEST(JnImageDue, AgreesWithTheSerialComparisonOverGeneratedStamps) {
    // Words near the edges of both halves, equal and neighbouring words, so
    // that the first word's tie and the unsigned order both decide cases.
    const std::uint32_t words[] = {0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                                   0x12345678u, 0x12345679u};
    JournalControl jc{};
    unsigned char page[4096] = {};
    std::uint32_t rnd = 12345;
    auto next = [&] {
        rnd = rnd * 1103515245u + 12345u;
        return words[(rnd >> 16) % (sizeof words / sizeof words[0])];
    };
    int due = 0, notDue = 0;
    for (int i = 0; i < 20000; ++i) {
        jc.stamp = Serial{next(), next()};
        const Serial p = (i % 4 == 0) ? jc.stamp : Serial{next(), next()};
        utSerialEncode(p, page + 4);
        const bool want = imageDueRef(&jc, page);
        ASSERT_EQ(jnImageDue(&jc, page), want) << std::hex << p.w0 << ' ' << p.w1 << " vs " << jc.stamp.w0 << ' '
                                               << jc.stamp.w1;
        (want ? due : notDue) += 1;
    }
    EXPECT_GT(due, 1000);
    EXPECT_GT(notDue, 1000);
    EXPECT_FALSE(jnImageDue(nullptr, page));
}
