/*
 * Runs blob requests against a test database and checks small values at the edges of their store:
 * reading, sharing, dropping, appending, copying and matching. The Small fixture installs the
 * handlers and the match readers, and its helpers fill the request block, send it and take back
 * the id, since a write may answer with a new one. Later groups look at the transaction's pending
 * state and at the flag bits of values in a table that is not journaled. The request block keeps
 * its fields between calls, so a test sets the words it depends on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "eng/blob/bbfx_test.h"
#include "eng/blob/bbsml.h"
#include "eng/db/dbexec.h"
#include "eng/engut/utpdeng.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

class Small : public BlobDb {
protected:
    void SetUp() override {
        BlobDb::SetUp();
        bbInstall();
    }
    void TearDown() override {
        // The match readers are set without a connection, so they would outlast this test if they
        // were not cleared here.
        utpdSetBlobReaders(nullptr);
        BlobDb::TearDown();
    }
    // Each call starts with control id 0, so a read does not go on from the block of an earlier
    // one.
    std::vector<unsigned char> read(const BlobId& id, std::int32_t offset, std::int32_t n, int* rc) {
        std::int32_t ctl = 0;
        std::vector<unsigned char> out;
        *rc = get(id, 1, offset, n, &ctl, &out);
        return out;
    }
    // Changes *id to the id the request answers; a test that still needs the old value keeps its
    // own copy of the id first.
    int append(BlobId* id, const std::vector<unsigned char>& v, int flags = BB_PIECE_FIRST | BB_PIECE_LAST) {
        rb()->oidRec = *id;
        rb()->iWord1 = flags;
        rb()->iWord2 = 0;
        rb()->pRec = const_cast<unsigned char*>(v.data());
        rb()->szRec = static_cast<std::int32_t>(v.size());
        int rc = req(RQ_BLOB_APPEND);
        *id = rb()->oidRec;
        return rc;
    }
    // The BLOB match of a stored value.
    int match(const BlobId& id, std::uint32_t count, const std::string& pat, std::int32_t* found) {
        // The operand is the 8-byte encoded id followed by the value's length as a 32-bit number
        // at byte 8.
        unsigned char op[UTPD_BLOB_OPERAND] = {};
        oidEncode(id, op);
        lePut32(op + 8, count);
        ValueCell cell{};
        vcSetPtr(cell, VK_BLOB, op, UTPD_BLOB_OPERAND);
        Pool work{};
        int rc = utpdBlobMatch(act(), &work, &cell, pat.data(), static_cast<std::int32_t>(pat.size()), 2, found);
        utPoolFree(work.head);
        return rc;
    }
};

TEST_F(Small, StoreReadShareAndDrop) {
    // 3950 bytes is the longest whole value that is stored small; one more would go to the huge
    // store.
    const auto v = pattern(3950, 2);
    BlobId id = put(v);
    ASSERT_EQ(id.ver, BB_FLAG | BB_SMALL);
    int rc = 0;
    EXPECT_TRUE(read(id, 0, 5000, &rc) == v);
    EXPECT_EQ(rc, 0);
    // Ten bytes are asked for with one left, so the read gives 1 byte. Offset 3950 equals the
    // length and is already refused.
    auto tail = read(id, 3949, 10, &rc);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0], v[3949]);
    read(id, 3950, 10, &rc);
    EXPECT_EQ(rc, ERR_BLOB_INV_POS);
    // Three references, two drops, the value stays; the third drop ends it.
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, id), 0);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    EXPECT_TRUE(read(id, 0, 5000, &rc) == v);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    read(id, 0, 10, &rc);
    EXPECT_EQ(rc, ERR_INV_REC_ID);
    // In a tolerant read a dropped value is a warning.
    std::int32_t ctl = 0;
    std::vector<unsigned char> out;
    EXPECT_EQ(get(id, 1 | BB_GET_TOLERANT, 0, 10, &ctl, &out), ERR_BLOB_HAD_DROP);
}

TEST_F(Small, TheEmptyValueReadsBack) {
    // Offset 0 equals the length here too, yet an empty value accepts it and answers no bytes;
    // offset 1 is refused. A reader can thus start any value at 0 without knowing its length.
    BlobId id = put({});
    ASSERT_EQ(bbKind(id), BB_SMALL);
    int rc = -1;
    EXPECT_TRUE(read(id, 0, 10, &rc).empty());
    EXPECT_EQ(rc, 0);
    read(id, 1, 10, &rc);
    EXPECT_EQ(rc, ERR_BLOB_INV_POS);
}

TEST_F(Small, AppendsKeepSmallGrowHugeAndLeaveSharedValuesAlone) {
    // 3000 + 900 = 3900 bytes still fit the record limit of 3986, so the value stays small; 200
    // more make 4100 and it turns huge.
    const auto a = pattern(3000, 3), b = pattern(900, 4), c = pattern(200, 5);
    BlobId id = put(a);
    BlobId grown = id;
    ASSERT_EQ(append(&grown, b), 0);
    ASSERT_EQ(bbKind(grown), BB_SMALL);
    auto ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    int rc = 0;
    EXPECT_TRUE(read(grown, 0, 9000, &rc) == ab);
    // A piece without the first-piece flag is appended too.
    BlobId more = grown;
    ASSERT_EQ(append(&more, c, BB_PIECE_LAST), 0);
    auto abc = ab;
    abc.insert(abc.end(), c.begin(), c.end());
    ASSERT_EQ(bbKind(more), BB_HUGE);
    EXPECT_TRUE(read(more, 0, 9000, &rc) == abc);
    // A shared small value is copied, not changed.
    BlobId s = put(a);
    ASSERT_EQ(simple(RQ_BLOB_ADDREF, s), 0);
    BlobId other = s;
    // 3200 bytes would fit one record, but the other reference still expects the old 3000, so the
    // append answers with a different id.
    ASSERT_EQ(append(&other, c), 0);
    EXPECT_FALSE(oidEqual(other, s));
    EXPECT_TRUE(read(s, 0, 9000, &rc) == a);
    auto ac = a;
    ac.insert(ac.end(), c.begin(), c.end());
    EXPECT_TRUE(read(other, 0, 9000, &rc) == ac);
    // A copy is a value of its own.
    ASSERT_EQ(simple(RQ_BLOB_COPY, s), 0);
    const BlobId copy = rb()->oidAux;
    ASSERT_EQ(bbKind(copy), BB_SMALL);
    // Two deletes use up the references of the put and the addref. The copy must still read
    // afterwards, which shows that it does not live in its source's record.
    ASSERT_EQ(simple(RQ_BLOB_DELETE, s), 0);
    ASSERT_EQ(simple(RQ_BLOB_DELETE, s), 0);
    EXPECT_TRUE(read(copy, 0, 9000, &rc) == a);
}

TEST_F(Small, AnInternalTemporaryTableHoldsNoBlob) {
    // 10 bytes take the small path and 10000 the huge one, so the refusal is checked in both
    // stores.
    rb()->oidTb = OID{1, 0, 1, OID_KIND_ITT};
    int rc = 0;
    put(pattern(10), 0, &rc);
    EXPECT_EQ(rc, ERR_BLOB_CAN_NOT_ITT);
    put(pattern(10000), 0, &rc);
    EXPECT_EQ(rc, ERR_BLOB_CAN_NOT_ITT);
}

TEST_F(Small, MatchFindsAPatternAcrossFramesAndPieces) {
    auto v = pattern(40000, 6);
    const std::string pat = "needle-across-the-edge";
    // Across the root's end (14616) and across a read piece's end (2 x 3996).
    for (std::size_t at : {std::size_t{14616 - 7}, std::size_t{2 * 3996 - 5}}) {
        // The pattern has 22 bytes. At 14609 it has 7 before the root's end and 15 after; at 7987
        // it has 5 before byte 7992 and 17 after. A matcher that looked at each piece alone would
        // miss both.
        auto w = v;
        std::memcpy(w.data() + at, pat.data(), pat.size());
        BlobId id = put(w, 10000);
        ASSERT_EQ(bbKind(id), BB_HUGE);
        // -1 is neither answer, so a match that leaves *found unset fails the test.
        std::int32_t found = -1;
        ASSERT_EQ(match(id, static_cast<std::uint32_t>(w.size()), pat, &found), 0);
        EXPECT_EQ(found, 1) << at;
        ASSERT_EQ(match(id, static_cast<std::uint32_t>(w.size()), "needle-nowhere-in-it", &found), 0);
        EXPECT_EQ(found, 0);
    }
    auto s = pattern(3000, 7);
    std::memcpy(s.data() + 2990, "tail", 4);
    BlobId small = put(s);
    std::int32_t found = -1;
    ASSERT_EQ(match(small, 3000, "tail", &found), 0);
    EXPECT_EQ(found, 1);
}

}  // namespace

namespace {

class Requests : public BlobDb {};

TEST_F(Requests, AreInstalledAndPendingWorkIsVisibleToTheTransaction) {
    bbInstall();
    for (int code = RQ_BLOB_GET; code <= RQ_BLOB_RENAME_FO; ++code) {
        // Setting an empty entry hands back the one it replaces, which is how the installed
        // handler is seen. The loop leaves these entries empty, hence the reset after it.
        EngineDispatchEntry e = dbSetHandler(code, EngineDispatchEntry{});
        EXPECT_NE(e.byAct, nullptr) << code;
    }
    dbResetHandlers();
    utpdSetBlobReaders(nullptr);
    EXPECT_EQ(bbTxnHasFrames(act()), 0);
    const auto v = pattern(30000, 1);
    rb()->oidRec = OID{};
    // With the first-piece flag alone the value is unfinished, so it counts as pending work of the
    // transaction.
    rb()->iWord1 = BB_PIECE_FIRST;
    rb()->iWord2 = 0;
    rb()->pRec = const_cast<unsigned char*>(v.data());
    rb()->szRec = 20000;
    ASSERT_EQ(req(RQ_BLOB_PUT), 0);
    EXPECT_EQ(bbTxnHasFrames(act()), 1);
    EXPECT_NE(act()->tr->pendingFrames, nullptr);
    // The close takes the put id in iWord1 and the close type in iWord2, so the id is saved before
    // iWord2 is overwritten.
    const std::int32_t putId = rb()->iWord2;
    rb()->iWord1 = BB_PIECE_LAST;
    rb()->szRec = 10000;
    ASSERT_EQ(req(RQ_BLOB_PUT), 0);
    rb()->iWord1 = putId;
    rb()->iWord2 = BB_CLOSE_KEEP;
    ASSERT_EQ(req(RQ_BLOB_CLOSE), 0);
    EXPECT_EQ(bbTxnHasFrames(act()), 0);
    EXPECT_EQ(act()->tr->pendingFrames, nullptr);
    // Control ids and put ids come from one counter.
    std::int32_t ctl = 0;
    std::vector<unsigned char> out;
    ASSERT_EQ(get(rb()->oidRec, 1, 0, 10, &ctl, &out), 0);
    EXPECT_GT(ctl, putId);
    // Clearing an open id works, 0 stands for no block and succeeds, and a number that was not
    // given out is an error.
    EXPECT_EQ(bbClearId(act(), ctl), 0);
    EXPECT_EQ(bbClearId(act(), 0), 0);
    EXPECT_EQ(bbClearId(act(), 12345), ERR_BLOB_INV_ID);
}

}  // namespace

namespace {

TEST_F(Requests, ATableThatIsNotJournaledMarksItsBlobs) {
    ca_tb t{};
    t.inUse = CA_ROW_USED;
    t.nCol = 2;
    t.noJnl = 1;
    t.oidTs = CA_SYSTEM_TS;
    // bbCheckTable compares the version in the table row with the one in the request, so this must
    // be the version the fixture's requests send.
    t.verTb = Serial{0x61000000, 0x1000};
    unsigned char b[CA_TB_SIZE];
    caTbEncode(t, b);
    putBytes(2, 2, b, CA_TB_SIZE);
    rb()->oidTb = OID{2, 0, 2, OID_KIND_NOJNL};
    // One size for each store: 100 bytes stay small and 20000 go huge, and both ids must carry the
    // BB_NOJNL bit.
    for (std::size_t n : {std::size_t{100}, std::size_t{20000}}) {
        const auto v = pattern(n, 3);
        BlobId id = put(v, 8000);
        EXPECT_EQ(id.ver, BB_NOJNL | BB_FLAG | (n < 3951 ? BB_SMALL : BB_HUGE)) << n;
        std::int32_t ctl = 0;
        std::vector<unsigned char> out;
        ASSERT_EQ(get(id, 1, 0, static_cast<std::int32_t>(n), &ctl, &out), 0);
        EXPECT_TRUE(out == v);
        EXPECT_EQ(simple(RQ_BLOB_DELETE, id), 0);
    }
}

}  // namespace
