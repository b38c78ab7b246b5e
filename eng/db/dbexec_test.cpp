/*
 * Drives the request dispatcher through db_call1 with stub handlers and a fake storage core, and
 * checks the status, the handler counts and the transaction state each request leaves behind. The
 * fixture builds a started database with one act and one con by hand and points act->tr at a
 * FakeTran, which the fake core's functions read and change. A test sets fields of the global g to
 * tell the stubs what to return or damage, then reads back from g what they saw. SetUp resets g
 * and the handler table first, so nothing carries over from one test to the next.
 */
#include "eng/db/dbexec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eng/db/dbapi.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbcore.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

// A transaction as the fake storage core keeps it.
struct FakeTran {
    bool aborted = false;
    bool hasSp = false;
    // The tests meet two values here: -1 for the live internal savepoint and -2 once the bracket
    // end has retired it.
    std::int32_t spNumber = 0;
    // Stands for the journal position: a stub "writes" by raising it, and the dispatcher sees
    // written work as a mark that has moved.
    std::uint32_t jnWord = 0;
    int aborts = 0;
    // The id an abort hands out for the transaction that follows; the tests look for this 100 in
    // rb.tranId.
    std::int32_t nextId = 100;
    int abortResult = 0;
    int unpins = 0;
};

// Valid only for an act whose tr was set from a FakeTran, as SetUp does; the cast merely undoes
// the one made there.
FakeTran* ft(db_act* act) { return reinterpret_cast<FakeTran*>(act->tr); }

// The initialisers are positional, so the functions must stay in the order of the members of
// DbCoreOps.
const DbCoreOps kFakeCore = {
    [](db_act* a) { return ft(a)->aborted ? 1 : 0; },
    [](db_act* a) { ft(a)->aborted = true; },
    [](db_act* a, std::int32_t* n) {
        *n = ft(a)->spNumber;
        return ft(a)->hasSp ? 1 : 0;
    },
    [](db_act* a, std::int32_t n) { ft(a)->spNumber = n; },
    [](db_act* a, DbJnMark* m) { *m = DbJnMark{ft(a)->jnWord, 0}; },
    [](db_act* a, std::int32_t* id) {
        ++ft(a)->aborts;
        // Clearing the mark makes the transaction usable again, so the next request is not refused
        // for the same abort.
        ft(a)->aborted = false;
        *id = ft(a)->nextId;
        return ft(a)->abortResult;
    },
    [](db_act* a, cdbBuf*) {
        // Only counts and leaves act->nHeld alone, so the zero that PinnedPagesAreReleased finds
        // there has to come from the dispatcher's side.
        ++ft(a)->unpins;
        return 0;
    },
    [](db_act*) { return 0; },
};

// What the stub handlers saw and do.
struct Stub {
    int calls = 0;
    int result = 0;
    bool writeJournal = false;
    bool abortTran = false;
    bool leavePage = false;
    int spCalls = 0;
    std::int32_t spIWord1 = 0;
    int spResult = 0;
    int rbCalls = 0;
    std::int32_t rbIWord1 = 0;
    int shutdowns = 0;
    int reentry = 0;
};
Stub g;

int stubWork(db_act* a) {
    ++g.calls;
    if (g.writeJournal) ++ft(a)->jnWord;
    if (g.abortTran) ft(a)->aborted = true;
    if (g.leavePage) {
        // Any non-null address does as a pinned page here, since the fake unpin never reads
        // through it.
        a->held[0] = reinterpret_cast<cdbBuf*>(&g);
        a->nHeld = 1;
    }
    return g.result;
}
int stubSetSp(db_act* a) {
    ++g.spCalls;
    g.spIWord1 = a->rb->iWord1;
    // A failing set leaves the transaction without a savepoint, so a later rollback has nothing to
    // return to.
    if (g.spResult == 0) {
        ft(a)->hasSp = true;
        ft(a)->spNumber = -1;
    }
    return g.spResult;
}
int stubRollbackSp(db_act* a) {
    ++g.rbCalls;
    g.rbIWord1 = a->rb->iWord1;
    return 0;
}
int stubShutdown(db_act** a) {
    ++g.shutdowns;
    *a = nullptr;
    return 0;
}
// Calls the dispatcher again with the block that is still being served; the inner answer goes to g
// because the outer request itself succeeds.
int stubReenter(db_act* a) {
    g.reentry = db_call1(a->rb);
    return 0;
}
int stubConnect(db_act*) { return g.result; }
int stubDisconnect(db_act**) { return 0; }

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g = Stub{};
        dbResetHandlers();
        dbSetCoreOps(&kFakeCore);
        dbSetHandler(35, EngineDispatchEntry{stubWork, nullptr});
        dbSetHandler(12, EngineDispatchEntry{stubWork, nullptr});
        dbSetHandler(RQ_SET_SAVEPOINT, EngineDispatchEntry{stubSetSp, nullptr});
        dbSetHandler(RQ_ROLLBACK_SAVEPOINT, EngineDispatchEntry{stubRollbackSp, nullptr});
        dbSetHandler(RQ_SHUTDOWN, EngineDispatchEntry{nullptr, stubShutdown});

        ASSERT_EQ(dbAllocDcca(64 * 1024, &dbm), 0);
        std::strcpy(dbm->name, "TESTDB");
        dbm->nameLen = 6;
        dbm->state = DB_ST_STARTED;
        int slot = -1;
        ASSERT_EQ(dbTakeStartedSlot(dbm, &slot), 0);
        // Taking blocks from the pools needs an act, and the real one comes out of such a pool, so
        // a temporary one on the stack serves until then.
        db_act boot{};
        boot.mark = DB_ACT_MARK;
        boot.dbm = dbm;
        ASSERT_EQ(dbInitPools(&boot, dbm), 0);
        void* b = nullptr;
        ASSERT_EQ(utcbGet(&boot, &dbm->actPool, &b), 0);
        act = static_cast<db_act*>(b);
        ASSERT_EQ(utcbGet(&boot, &dbm->conPool, &b), 0);
        con = static_cast<CON*>(b);
        act->dbm = dbm;
        act->con = con;
        act->tr = reinterpret_cast<tran*>(&tr);
        // No connect request runs here, so the lists are linked by hand; the connect test later
        // expects this act to be the head again.
        dbm->actList = act;
        dbm->conList = con;
        rb = RB{};
        rb.mark = RB_MARK;
        rb.act = act;
        rb.busy = 1;
    }
    void TearDown() override {
        dbSetCoreOps(nullptr);
        dbResetHandlers();
        // A test with a fatal result may already have released the database, and a second release
        // would free the memory twice.
        if (live()) dbReleaseDatabase(dbm);
    }
    // Compares addresses only and never reads through dbm, so it can be asked after the memory has
    // been given back.
    bool live() const {
        for (const auto& s : StartedDatabaseTable)
            if (s.dbm == dbm) return true;
        return false;
    }
    std::int32_t call(int code) {
        rb.code = code;
        return db_call1(&rb);
    }

    dbMain* dbm = nullptr;
    db_act* act = nullptr;
    CON* con = nullptr;
    FakeTran tr;
    RB rb{};
};

TEST_F(DispatchTest, RefusedBlocks) {
    rb.mark = 0;
    EXPECT_EQ(call(35), -1);
    EXPECT_EQ(rb.status, ERR_INV_RB_MARK);
    EXPECT_EQ(rb.msgText[0], '\0');
    EXPECT_EQ(g.calls, 0);

    // The upper half is that of a valid mark and only the lower half differs, so this counts as a
    // version mismatch: 0x0100 appears in the text as hex 100.
    rb.mark = 0x52420100;
    EXPECT_EQ(call(35), -1);
    EXPECT_EQ(rb.status, ERR_VER_NOT_COMP);
    EXPECT_STREQ(rb.msgText, ", client version is  100, server version is  200");

    rb.mark = RB_MARK;
    rb.act = nullptr;
    EXPECT_EQ(call(35), -1);
    EXPECT_EQ(rb.status, ERR_NOT_CONN);
    EXPECT_EQ(g.calls, 0);
}

TEST_F(DispatchTest, BusyBlockRunsOnceAndIsNotReentered) {
    dbSetHandler(35, EngineDispatchEntry{stubReenter, nullptr});
    std::int32_t before = rb.status;
    (void)before;
    EXPECT_EQ(call(35), 0);
    EXPECT_EQ(g.reentry, -1);  // the inner call was refused
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(rb.busy, 1);     // the gate, not the engine, clears it
    EXPECT_EQ(engBreakFlags(&rb, 3), 1);
}

TEST_F(DispatchTest, CodesWithoutHandler) {
    for (int code : {0, 20, 31, 36, 37, 38, 40, 68, -1, 1000}) {
        // The call answers 0 although the request failed: -1 is kept for blocks refused outright,
        // and the failure itself is read from rb.status.
        EXPECT_EQ(call(code), 0) << code;
        EXPECT_EQ(rb.status, ERR_INV_FN_CODE) << code;
        if (code != -1) {
            EXPECT_EQ(rb.errVal1, code);
        }
    }
    EXPECT_EQ(tr.aborts, 0);
    // SetUp installs no stub for this code, yet it succeeds, unlike the unserved codes above.
    EXPECT_EQ(call(RQ_LOCK_TABLE), 0);
    EXPECT_EQ(rb.status, 0);
    // A handler not present in this build answers, never pretends.
    EXPECT_EQ(call(43), 0);
    EXPECT_EQ(rb.status, ERR_INV_FN_CODE);
}

// Damages one thing at a time and repairs it before the next call, since all the calls share one
// act and one database.
TEST_F(DispatchTest, DeadDatabaseOrConnection) {
    act->mark = 0x12345678;
    call(35);
    EXPECT_EQ(rb.status, ERR_ACT_INV_ECP);
    EXPECT_STREQ(rb.errFile, "dbexec.cpp");
    act->mark = DB_ACT_MARK;

    act->dbm = nullptr;
    call(35);
    EXPECT_EQ(rb.status, ERR_DB_INV_ECP);
    act->dbm = dbm;

    // The mark half is intact and the version differs, shown in hex as 500100 against 500200; the
    // next value breaks the mark itself and gets another error.
    dbm->version = 0x4B500100;
    call(35);
    EXPECT_EQ(rb.status, ERR_VER_NOT_COMP);
    EXPECT_STREQ(rb.msgText, ", program version is 500200, started database version is 500100");
    EXPECT_EQ(rb.act, nullptr);
    // The version mismatch cleared the handle, so it is put back for the next call.
    rb.act = act;
    dbm->version = 0x11111111;
    call(35);
    EXPECT_EQ(rb.status, ERR_INV_DB_MARK);
    dbm->version = DBMAIN_VERSION;
    rb.act = act;

    act->con = nullptr;
    EXPECT_EQ(call(35), 0);
    EXPECT_EQ(rb.status, ERR_INV_CON_CB);  // dbExec answered 20919, status kept
    EXPECT_EQ(g.calls, 0);
    act->con = con;

    // The bit is added to the started state, not put in its place. The count of 1 below covers the
    // whole test, so none of the earlier failures ran the shutdown handler.
    dbm->state |= DB_ST_TERMINATED;
    call(35);
    EXPECT_EQ(rb.status, ERR_ENG_SHT_DOW);
    EXPECT_EQ(g.shutdowns, 1);  // above 20000: the connection is dropped
    EXPECT_EQ(rb.act, nullptr);
}

TEST_F(DispatchTest, BreakIsReportedOnce) {
    engBreakFlags(&rb, 0);
    call(35);
    EXPECT_EQ(rb.status, ERR_INT_BRK_KEY);
    EXPECT_EQ(g.calls, 0);
    EXPECT_EQ(rb.brk, RB_BRK_ASKED | RB_BRK_SEEN);
    EXPECT_EQ(rb.act, act);
    EXPECT_EQ(g.shutdowns, 0);
    // Both flags are still set, but a reported break no longer stops a request, so this one runs.
    call(35);
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(g.calls, 1);
    engBreakFlags(&rb, 0);  // still reported: no new break until cleared
    EXPECT_EQ(rb.brk, RB_BRK_ASKED | RB_BRK_SEEN);
    engBreakFlags(&rb, 2);
    EXPECT_EQ(rb.brk, 0);
}

TEST_F(DispatchTest, TransactionNeededAbove12) {
    act->tr = nullptr;
    call(35);
    EXPECT_EQ(rb.status, ERR_TX_NOT_ACTIVE);
    // Code 12 is the last that runs without a transaction; the same stub under code 35 was refused
    // just before.
    call(12);
    EXPECT_EQ(rb.status, 0);
    act->tr = reinterpret_cast<tran*>(&tr);
    // The transaction is already aborted when the request arrives: the handler is not run (calls
    // stays at 1 from code 12), the abort is completed and the new id 100 returned.
    tr.aborted = true;
    call(35);
    EXPECT_EQ(rb.status, ERR_DEADLOCK);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(tr.aborts, 1);
    EXPECT_EQ(rb.tranId, 100);
}

TEST_F(DispatchTest, FailureRollsBackToInternalSavepoint) {
    rb.stmtFlags = RB_BRACKET_BEGIN;
    // The dispatcher borrows iWord1 to pass -1 to the savepoint handlers, so the caller's 7 must
    // be back afterwards.
    rb.iWord1 = 7;
    g.result = 500;
    g.writeJournal = true;
    call(35);
    EXPECT_EQ(g.spCalls, 1);
    EXPECT_EQ(g.spIWord1, -1);
    EXPECT_EQ(g.rbCalls, 1);
    EXPECT_EQ(g.rbIWord1, -1);
    EXPECT_EQ(rb.iWord1, 7);
    EXPECT_EQ(rb.stmtFlags, 0);
    EXPECT_EQ(rb.status, 500);
    // Going back to the savepoint undid the statement, so the transaction itself survives the 500.
    EXPECT_EQ(tr.aborts, 0);
}

TEST_F(DispatchTest, FailureWithoutSavepoint) {
    struct Case {
        bool journal;
        int result;
        int status;
        int aborts;
    };
    const Case cases[] = {
        {false, 500, 500, 0},               // nothing written: the transaction stays
        {true, 500, ERR_RTXN_NO_ISP, 1},    // written and no way back but the abort
        {false, 10500, 10500, 1},           // 10000 and above always abort
        {false, 99, 99, 0},                 // a warning leaves all as it is
    };
    for (const Case& c : cases) {
        // A fresh transaction sets the abort count and the journal word to zero, so each row's
        // expected count stands for itself.
        tr = FakeTran{};
        g.result = c.result;
        g.writeJournal = c.journal;
        call(35);
        EXPECT_EQ(rb.status, c.status) << c.result;
        EXPECT_EQ(tr.aborts, c.aborts) << c.result;
        // rb is not reset between rows, so an id left by an earlier abort would prove nothing for
        // a row without one.
        if (c.aborts != 0) {
            EXPECT_EQ(rb.tranId, 100);
        }
    }
    tr = FakeTran{};
    g.result = 500;
    g.writeJournal = true;
    call(35);
    // The status now names the missing savepoint, so the handler's own 500 survives only in the
    // message text and in errVal1.
    EXPECT_EQ(std::string(rb.msgText), std::string(" : ") + utRetCode(500));
    EXPECT_EQ(rb.errVal1, 500);
}

TEST_F(DispatchTest, RetiredSavepointIsNotRolledBack) {
    tr.hasSp = true;
    tr.spNumber = -1;
    rb.stmtFlags = RB_BRACKET_END;
    g.result = 500;
    call(35);
    // The bracket end turned -1 into -2 although the request failed. Nothing was journalled
    // either, so the 500 stands without rollback or abort.
    EXPECT_EQ(tr.spNumber, -2);
    EXPECT_EQ(g.rbCalls, 0);
    EXPECT_EQ(rb.status, 500);
}

TEST_F(DispatchTest, AbortDuringRequest) {
    // The handler returns 0 here, yet the request must not look successful, because its work went
    // with the transaction.
    g.abortTran = true;
    call(35);
    EXPECT_EQ(rb.status, ERR_XB_ABO_RES);
    EXPECT_EQ(tr.aborts, 1);
    EXPECT_EQ(rb.tranId, 100);

    g.result = 5;  // a warning is no success once the work was undone
    call(35);
    EXPECT_EQ(rb.status, ERR_XB_ABO_RES);

    // When the abort itself fails, its result replaces the usual status and no new transaction id
    // is given out.
    tr.abortResult = 11500;
    g.result = 0;
    call(35);
    EXPECT_EQ(rb.status, 11500);
    EXPECT_EQ(rb.tranId, 0);
}

TEST_F(DispatchTest, PinnedPagesAreReleased) {
    // The handler returns 0, so the error comes from the leftover page alone.
    g.leavePage = true;
    call(35);
    EXPECT_EQ(rb.status, ERR_PG_UNPIN);
    EXPECT_EQ(rb.errVal1, 1);
    EXPECT_EQ(rb.errVal2, 0);
    EXPECT_EQ(tr.unpins, 1);
    EXPECT_EQ(act->nHeld, 0);
    EXPECT_EQ(tr.aborts, 1);  // 11005 is above 10000
}

TEST_F(DispatchTest, FatalResultDropsConnection) {
    g.result = 20001;
    call(35);
    EXPECT_EQ(g.shutdowns, 1);
    EXPECT_EQ(rb.act, nullptr);
    EXPECT_EQ(rb.status, 20001);
}

// The shutdown after a fatal result either releases the database itself
// (and clears the handle) or refuses and leaves it: either way the memory
// is given back exactly once (a second release is a double free).
int stubShutdownReleasing(db_act** a) {
    ++g.shutdowns;
    // The release needs the act to find the database, so it must come before the handle is
    // cleared.
    dbReleaseDatabase((*a)->dbm);
    *a = nullptr;
    return ERR_ENG_SHT_DOW;
}
// Leaves both handle and database in place, so the release is left to the caller.
int stubShutdownRefusing(db_act**) {
    ++g.shutdowns;
    return ERR_ENG_SHT_DOW;
}

TEST_F(DispatchTest, FatalResultReleasesDatabaseOnce) {
    for (DbRefHandler h : {stubShutdownReleasing, stubShutdownRefusing}) {
        // The first round released the database, so the fixture is built anew. SetUp also clears g
        // and the handlers, which is why both are set after it and shutdowns is 1 in each round.
        if (!live()) SetUp();
        g.result = 20001;
        dbSetHandler(RQ_SHUTDOWN, EngineDispatchEntry{nullptr, h});
        call(35);
        EXPECT_EQ(g.shutdowns, 1);
        EXPECT_EQ(rb.act, nullptr);
        EXPECT_EQ(rb.status, 20001);
        EXPECT_FALSE(live());
    }
}

TEST_F(DispatchTest, CountersGrowOnSuccess) {
    call(35);
    call(35);
    g.result = 500;
    call(35);
    // Two of the three calls succeeded; the one that ended with 500 is not counted.
    EXPECT_EQ(con->counters[CON_CNT_SCANS], 2);
}

TEST_F(DispatchTest, ConnectFindsStartedDatabase) {
    dbm->multiUser = 1;
    dbSetHandler(RQ_CONNECT, EngineDispatchEntry{stubConnect, nullptr});
    dbSetHandler(RQ_DISCONNECT, EngineDispatchEntry{nullptr, stubDisconnect});
    struct Case {
        const char* name;
        int status;
    };
    const std::string longName(81, 'A');
    // The long name begins with the six letters of TESTDB, so a comparison of only that length
    // would wrongly find the database.
    const Case cases[] = {
        {"TESTDB", 0},
        {"OTHER", ERR_ENG_NOT_STR},
        {"TESTDB_WITH_A_LONG_NAME", ERR_ENG_NOT_STR},
        {"TEST-DB", ERR_INV_DBNAME},
        {"", ERR_INV_DBNAME},
        {longName.c_str(), ERR_DBNM_TOO_LONG},
    };
    for (const Case& c : cases) {
        RB r{};
        r.mark = RB_MARK;
        r.code = RQ_CONNECT;
        r.pRec = const_cast<char*>(c.name);
        EXPECT_EQ(db_call1(&r), 0);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status != 0) {
            EXPECT_EQ(r.act, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(r.act, nullptr);
        EXPECT_EQ(r.act->dbm, dbm);
        // The new act is linked in at the head of the list, in front of the fixture's own.
        EXPECT_EQ(dbm->actList, r.act);
        // Disconnect clears r.act, so the address is kept to check that the block went back to its
        // pool with the free mark.
        db_act* made = r.act;
        r.code = RQ_DISCONNECT;
        // The connect stub creates no connection, and a request on an act without one is refused,
        // so the fixture's con is lent.
        r.act->con = con;
        EXPECT_EQ(db_call1(&r), 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.act, nullptr);
        EXPECT_EQ(dbm->actList, act);
        EXPECT_EQ(made->mark, CB_FREE_MARK);
    }
    // A failed connect leaves no block of the database behind.
    g.result = ERR_CON_EXIST;
    RB r{};
    r.mark = RB_MARK;
    r.code = RQ_CONNECT;
    r.pRec = const_cast<char*>("TESTDB");
    db_call1(&r);
    EXPECT_EQ(r.status, ERR_CON_EXIST);
    EXPECT_EQ(r.act, nullptr);
    EXPECT_EQ(dbm->actList, act);
    EXPECT_TRUE(live());
}

TEST(ColumnMap, ListAndDefault) {
    std::uint8_t map[5];
    // The first value goes to column 3 and the second to column 1, so the map reads 2 for column
    // 1, 1 for column 3 and 0 elsewhere.
    const std::uint8_t list[] = {3, 1};
    EXPECT_EQ(dbColumnMap(nullptr, list, 2, 5, map), 0);
    const std::uint8_t want[] = {2, 0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(map, want, 5), 0);
    EXPECT_EQ(dbColumnMap(nullptr, nullptr, 2, 5, map), 0);
    const std::uint8_t want2[] = {1, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(map, want2, 5), 0);
    const std::uint8_t bad[] = {6};
    EXPECT_EQ(dbColumnMap(nullptr, bad, 1, 5, map), ERR_INV_NCOL);
    // Without a list the count itself is checked: six values do not fit five columns.
    EXPECT_EQ(dbColumnMap(nullptr, nullptr, 6, 5, map), ERR_INV_NCOL);
}

}  // namespace
