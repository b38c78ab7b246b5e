/*
 * Drives the transaction requests through the dispatcher and checks what they leave behind:
 * journal records read back from the files, the savepoint list, transaction ids and slots,
 * temporary tables and deferred file deletions. A stub registered as RQ_INSERT plays the data
 * change: it journals one record whose value the test picks and can then fail on demand, so that
 * the undo after a failure can be watched. Arguments and answers travel in the shared request
 * block rb.
 */
#include "eng/db/dbtxn.h"

#include <gtest/gtest.h>

#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnwfx.h"
#include "ut/src/uterrno.h"

namespace {

// Request 43 stands in for a statement that changes data: it journals a
// table serial of value iWord1 and fails with iWord2 when that is non-zero.
int changeStub(db_act* act) {
    OID t{7, 0, 1, 0};
    // The record is written before the failure is reported, so a failing statement has work to
    // undo.
    int rc = jnWriteSerial(act, t, static_cast<std::uint32_t>(act->rb->iWord1));
    if (rc != 0) return rc;
    return act->rb->iWord2 != 0 ? ENG_ERRL(act, act->rb->iWord2) : 0;
}

class DbTxn : public JnWriteFixture {
protected:
    void SetUp() override {
        JnWriteFixture::SetUp();
        // Set after the base set-up, so that the stub replaces whatever handler that registered.
        dbSetHandler(RQ_INSERT, EngineDispatchEntry{changeStub, nullptr});
    }
    int change(std::int32_t v, std::int32_t failWith = 0, std::uint8_t stmt = 0) {
        rb.iWord2 = failWith;
        rb.stmtFlags = stmt;
        int rc = call(RQ_INSERT, v);
        // Cleared so that the next request does not inherit the failure code.
        rb.iWord2 = 0;
        return rc;
    }
    int sernValue(const JnFileRec& r) { return static_cast<int>(leGet32(r.head.data() + JNH_SERN_NEW)); }
};

TEST_F(DbTxn, RequestsLeaveExactlyTheExpectedRecords) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    const std::int32_t t1 = rb.tranId;
    EXPECT_EQ(call(RQ_BEGIN_TRAN), ERR_NESTED_TX);
    EXPECT_EQ(rb.tranId, t1);
    const JournalAddress start = jnAdvance(jc->nFiles, jc->nBlocks, jc->cur, 1);

    ASSERT_EQ(change(1), 0);
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    EXPECT_EQ(rb.iWord2, 1);
    ASSERT_EQ(change(2), 0);
    ASSERT_EQ(change(3), 0);
    // Undo adds a roll-back record and removes nothing: changes 2 and 3 stay in the journal, which
    // makes the six records expected below.
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 1), 0);
    ASSERT_EQ(change(4), 0);
    ASSERT_EQ(call(RQ_COMMIT, 0), 0);
    // The commit has already opened the next transaction, whose id is now in the block.
    EXPECT_NE(rb.tranId, t1);
    EXPECT_EQ(tranIsActive(act, t1), ERR_NO_MORE_REC);
    EXPECT_EQ(tranIsActive(act, rb.tranId), 0);

    std::vector<JnFileRec> r = fileRecords(start, jc->cur);
    ASSERT_EQ(r.size(), 6u);
    const int want[] = {JN_SERN, JN_SERN, JN_SERN, JN_RSV, JN_SERN, JN_CTXN};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i].type, want[i]) << i;
    EXPECT_EQ(sernValue(r[0]), 1);
    EXPECT_EQ(sernValue(r[4]), 4);
    // The roll-back names the last record before the savepoint, and the
    // chain continues from the roll-back record.
    EXPECT_EQ(leGet32(r[3].head.data() + JNH_RSVB), r[0].block);
    EXPECT_EQ(leGet16(r[3].head.data() + JNH_RSVO), r[0].off);
    EXPECT_EQ(r[4].pvB, r[3].block);
    EXPECT_EQ(r[4].pvO, r[3].off);

    // An abort of a transaction without records writes nothing; with one it
    // writes its abort record.
    const JournalAddress cur = jc->cur;
    const std::int32_t t2 = rb.tranId;
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_NE(rb.tranId, t2);
    EXPECT_EQ(jc->cur, cur);
    ASSERT_EQ(change(5), 0);
    ASSERT_EQ(call(RQ_ABORT), 0);
    // The abort's record has to be flushed before the files are read. The empty abort added none,
    // so 6 + 2 records are found.
    ASSERT_EQ(jnFlushBlocks(act, jc->cur, 0), 0);
    r = fileRecords(start, jc->cur);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[6].type, JN_SERN);
    EXPECT_EQ(r[7].type, JN_ATXN);

    // A checkpoint writes the status and reports the backup mode.
    const std::int64_t ckp = jc->nCheckpoints;
    const std::uint32_t copy = jc->stsIo.first;
    ASSERT_EQ(call(6), 0);
    EXPECT_EQ(rb.iWord2, 0);
    EXPECT_EQ(jc->nCheckpoints, ckp + 1);
    EXPECT_NE(jc->stsIo.first, copy);
    dbm->backupMode = 1;
    ASSERT_EQ(call(6), 0);
    EXPECT_EQ(rb.iWord2, 1);
    dbm->backupMode = 0;
}

TEST_F(DbTxn, SavepointNumbersRiseAndStayInRange) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    EXPECT_EQ(rb.iWord2, 1);
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    EXPECT_EQ(rb.iWord2, 2);
    // Jumping from 2 to 7 is allowed, as numbers need to rise but not to be consecutive.
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 7), 0);
    struct Case {
        std::int32_t n;
        int want;
        std::int32_t value;
    };
    // After 7: a lower number, the same number, the top number asked for explicitly, and a
    // negative one.
    const Case bad[] = {{5, ERR_INV_SV_PNT, 5}, {7, ERR_INV_SV_PNT, 7}, {32767, ERR_INV_SV_PNT, 32767}, {-3, ERR_INV_SV_PNT, -3}};
    for (const Case& c : bad) {
        EXPECT_EQ(call(RQ_SET_SAVEPOINT, c.n), c.want) << c.n;
        EXPECT_EQ(rb.errVal1, c.value) << c.n;
    }
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 32766), 0);
    // The top number 32767 is reached through 0, and after it no further savepoint fits.
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    EXPECT_EQ(rb.iWord2, 32767);
    EXPECT_EQ(call(RQ_SET_SAVEPOINT, 0), ERR_INV_SV_PNT);
    EXPECT_EQ(rb.errVal1, 32767);
    // A negative number other than the internal one is ignored without an error, and the
    // transaction is not marked for roll-back.
    EXPECT_EQ(call(RQ_ROLLBACK_SAVEPOINT, -5), 0);
    EXPECT_EQ(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
}

TEST_F(DbTxn, RollingBackToASavepointKeepsItAndDropsNewerOnes) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    for (int n : {1, 2, 4}) ASSERT_EQ(call(RQ_SET_SAVEPOINT, n), 0);
    // There is no 3 between 2 and 4, and the nearest older savepoint is not taken instead.
    EXPECT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 3), ERR_INV_SV_PNT);
    EXPECT_EQ(rb.errVal1, 3);
    ASSERT_EQ(call(RQ_COMMIT), 0);

    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(change(n), 0);
        ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    }
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 2), 0);
    EXPECT_EQ(act->tr->lastSavepoint, 2);
    int count = 0;
    for (SP* sp = act->tr->savepoints; sp != nullptr; sp = sp->next) ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(act->tr->savepoints->number, 2);
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 2), 0);   // again: it is still there
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    EXPECT_EQ(rb.iWord2, 3);
}

TEST_F(DbTxn, AFailedStatementUndoesOnlyItsOwnWork) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    ASSERT_EQ(change(1), 0);
    const std::int32_t id = rb.tranId;
    // The bracket flag has an internal savepoint set before the statement, so the failure is
    // undone up to it: the caller gets the statement's own code and change 1 survives.
    EXPECT_EQ(change(2, ERR_UNIQ_VIOLATE, RB_BRACKET_BEGIN), ERR_UNIQ_VIOLATE);
    EXPECT_EQ(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
    SP* internal = act->tr->savepoints;
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->number, SP_RETIRED);
    // A user savepoint takes over the retired internal block.
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    // The same address shows that the block was reused instead of a new one being allocated.
    EXPECT_EQ(act->tr->savepoints, internal);
    EXPECT_EQ(internal->number, 1);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    std::vector<int> t = typesSinceStart();
    const std::vector<int> want = {JN_SERN, JN_SERN, JN_RSV, JN_CTXN};
    EXPECT_EQ(t, want);

    // Without an internal savepoint a failure that wrote to the journal costs
    // the whole transaction.
    ASSERT_EQ(change(3), 0);
    // The id is put into the block by hand so that the checks below show the failure replacing it.
    const std::int32_t before = rb.tranId = act->tr->id;
    // The whole transaction is rolled back and a new one started, and the code tells this in place
    // of the unique violation.
    EXPECT_EQ(change(4, ERR_UNIQ_VIOLATE), ERR_RTXN_NO_ISP);
    EXPECT_NE(rb.tranId, before);
    EXPECT_NE(rb.tranId, id);
    EXPECT_EQ(act->tr->flags & TRAN_MUST_ROLLBACK, 0);
    ASSERT_EQ(jnFlushBlocks(act, jc->cur, 0), 0);
    EXPECT_EQ(typesSinceStart().back(), JN_ATXN);
}

TEST_F(DbTxn, SlotsIdsAndTheirLimit) {
    std::vector<db_act*> all{act};
    // act is the first connection, so slots - 1 more take up the remaining slots.
    for (int i = 1; i < slots; ++i) all.push_back(connect());
    for (db_act* a : all) {
        ASSERT_EQ(call(RQ_BEGIN_TRAN, 0, a), 0);
        // The low five bits of an id are its slot: 37 is 32 + 5, which means slot 5.
        EXPECT_EQ(rb.tranId & 31, a->tr->slot);
    }
    db_act* extra = connect();
    EXPECT_EQ(call(RQ_BEGIN_TRAN, 0, extra), ERR_NUM_TX_EXC);
    EXPECT_EQ(rb.errVal1, slots);
    EXPECT_STREQ(rb.msgText, "setting in qvconfig.ini=20");
    // A slot's restarts keep the slot and change the id.
    const std::int32_t old = all[5]->tr->id;
    ASSERT_EQ(call(RQ_COMMIT, 0, all[5]), 0);
    EXPECT_NE(rb.tranId, old);
    EXPECT_EQ(rb.tranId & 31, all[5]->tr->slot);
    // Ending a transaction whole gives its slot to the next begin.
    ASSERT_EQ(tranRollback(all[5], nullptr, 1), 0);
    EXPECT_EQ(all[5]->tr, nullptr);
    EXPECT_EQ(call(RQ_BEGIN_TRAN, 0, extra), 0);
}

TEST_F(DbTxn, TemporaryTablesLiveUntilTheTransactionCloses) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    OID id{};
    IttCb* cb = nullptr;
    ASSERT_EQ(ittCreate(act, &id, &cb, 2), 0);
    // 1 keeps the temporary tables across the commit, 0 drops them, and 2 is refused before
    // anything happens.
    ASSERT_EQ(call(RQ_COMMIT, 1), 0);
    EXPECT_EQ(ittFind(act, id, &cb), 0);
    EXPECT_EQ(call(RQ_COMMIT, 2), ERR_INV_IWORD1);
    EXPECT_EQ(ittFind(act, id, &cb), 0);   // nothing was done
    ASSERT_EQ(call(RQ_COMMIT, 0), 0);
    EXPECT_EQ(ittFind(act, id, &cb), ERR_NO_SUCH_ITT);
    ASSERT_EQ(ittCreate(act, &id, &cb, 2), 0);
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(ittFind(act, id, &cb), ERR_NO_SUCH_ITT);
    EXPECT_EQ(act->tr->nTempTables, 0);
}

// A statement that makes a temporary table (its id kept here) before its
// change, and fails as changeStub does.
OID g_made{};
int tempStub(db_act* act) {
    IttCb* cb = nullptr;
    // Made before the change, so that a failure leaves a table to take back.
    int rc = ittCreate(act, &g_made, &cb, 1);
    return rc != 0 ? rc : changeStub(act);
}

TEST_F(DbTxn, AFailedStatementDropsOnlyTheTablesItMade) {
    dbSetHandler(RQ_INSERT, EngineDispatchEntry{tempStub, nullptr});
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    IttCb* cb = nullptr;
    ASSERT_EQ(change(1, 0, RB_BRACKET_BEGIN), 0);
    const OID first = g_made;
    ASSERT_EQ(change(2, 0, RB_BRACKET_BEGIN), 0);
    const OID second = g_made;
    EXPECT_EQ(change(3, ERR_UNIQ_VIOLATE, RB_BRACKET_BEGIN), ERR_UNIQ_VIOLATE);
    EXPECT_EQ(ittFind(act, g_made, &cb), ERR_NO_SUCH_ITT);
    EXPECT_EQ(ittFind(act, first, &cb), 0);
    EXPECT_EQ(ittFind(act, second, &cb), 0);
    EXPECT_EQ(act->tr->nTempTables, 2);

    // A user savepoint takes back the tables made after it, and only those.
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    ASSERT_EQ(change(4, 0, RB_BRACKET_BEGIN), 0);
    const OID later = g_made;
    // At the savepoint there were 2 tables; with one of those dropped by hand and the later one
    // undone, 1 is left, so the roll-back cannot simply restore the old count.
    ASSERT_EQ(ittDrop(act, second), 0);   // an older table gone meanwhile
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 1), 0);
    EXPECT_EQ(ittFind(act, later, &cb), ERR_NO_SUCH_ITT);
    EXPECT_EQ(ittFind(act, first, &cb), 0);
    EXPECT_EQ(act->tr->nTempTables, 1);
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(act->tr->nTempTables, 0);
}

TEST_F(DbTxn, DeferredDeletionsAndCreatedTablesFollowSavepoints) {
    ASSERT_EQ(call(RQ_BEGIN_TRAN), 0);
    std::string a = dir.write("a.FOB", "a"), b = dir.write("b.FOB", "b");
    const std::uint8_t v0[8] = {};
    // File a is deferred before the savepoint and b after it, so the roll-back withdraws just b's
    // deletion and the commit carries out a's.
    ASSERT_EQ(tranDeferDelete(act, a.c_str()), 0);
    ASSERT_EQ(tranAddCreatedTable(act, OID{1, 0, 1, 0x80}, v0), 0);
    ASSERT_EQ(call(RQ_SET_SAVEPOINT, 0), 0);
    ASSERT_EQ(tranDeferDelete(act, b.c_str()), 0);
    std::uint8_t later[8];
    Serial s{};
    // Drawn after the savepoint's own serial, which marks table 2 as newer than the savepoint.
    utNextSerial(act, &s, &dbm->serial);
    utSerialEncode(s, later);
    ASSERT_EQ(tranAddCreatedTable(act, OID{2, 0, 1, 0x80}, later), 0);
    ASSERT_EQ(call(RQ_ROLLBACK_SAVEPOINT, 1), 0);
    ASSERT_NE(tranCreatedTables(act->con), nullptr);
    EXPECT_EQ(tranCreatedTables(act->con)->table.pno, 1u);
    EXPECT_EQ(tranCreatedTables(act->con)->next, nullptr);
    ASSERT_EQ(call(RQ_COMMIT), 0);
    EXPECT_FALSE(plFileExists(a.c_str()));
    EXPECT_TRUE(plFileExists(b.c_str()));
    EXPECT_NE(tranCreatedTables(act->con), nullptr);   // a commit keeps the list
    // Table 3 belongs to the transaction the commit opened; the abort takes it off the list and
    // leaves table 1 from the committed one.
    ASSERT_EQ(tranAddCreatedTable(act, OID{3, 0, 1, 0x80}, later), 0);
    ASSERT_EQ(call(RQ_ABORT), 0);
    EXPECT_EQ(tranCreatedTables(act->con)->table.pno, 1u);   // only this transaction's go
}

}  // namespace
