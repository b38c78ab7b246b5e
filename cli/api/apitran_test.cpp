// SQLTransact against the scripted peer: one connection and the whole
// environment, a CDCB shared by two handles ended once, the live-connect
// counts restored, the transport codes of a transaction, and the pending
// results released or kept by the cursor commit behaviour.
#include <gtest/gtest.h>

#include <string>

#include "cli/api/apicmd.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "ut/src/uterrno.h"

namespace {

// A statement allocated through the engine, then put in a state with result
// memory as an execution leaves it.
CCMD* stmtWithResults(TuPeerEnv& t, HDBC h, int slot, std::uint32_t state, std::int16_t hasResultSet) {
    t.peer.add(tuReply(0, 0, slot));
    HSTMT hs = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
    auto* s = static_cast<CCMD*>(hs);
    CDCB* c = s->conn;
    void* mem = nullptr;
    EXPECT_EQ(utHeapAlloc(c->heap, HEAP_LVL_CMD, 64, &mem, &s->resultKey), 0);
    EXPECT_EQ(utHeapMark(c->heap, HEAP_LVL_CMD, &s->resultKey), 0);
    EXPECT_EQ(utHeapAlloc(c->heap, HEAP_LVL_CMD, 8192, &mem, &s->resultKey), 0);
    s->rows = static_cast<RowCursor*>(mem);
    s->paramBlock = static_cast<unsigned char*>(mem);
    s->state = state;
    s->colCount = 2;
    s->hasResultSet = hasResultSet;
    return s;
}

bool released(const CCMD* s) { return s->rows == nullptr && s->paramBlock == nullptr; }

constexpr std::uint32_t kOpenByExecute = 6 | STATE_FROM_EXECUTE;
constexpr std::uint32_t kOpenByDirect = 5 | STATE_FROM_EXECDIRECT;

TEST(Transact, CommitAndRollBackOneConnection) {
    struct Case {
        UWORD type;
        int kind;
    };
    for (const Case& k : {Case{SQL_COMMIT, 12}, Case{SQL_ROLLBACK, 13}}) {
        TuPeerEnv t;
        HDBC h = t.connected(4);
        CCMD* a = stmtWithResults(t, h, 0, kOpenByExecute, 1);
        CCMD* b = stmtWithResults(t, h, 1, kOpenByDirect, 1);
        CCMD* p = stmtWithResults(t, h, 2, 4 | STATE_FROM_EXECUTE, 0);
        const std::size_t before = t.sent();
        t.peer.add(tuReply(0));
        EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, k.type), SQL_SUCCESS) << k.kind;
        ASSERT_EQ(t.sent(), before + 1);
        EXPECT_EQ(t.request(before).header, tuHeaderImage(k.kind, 0, 0, 0, 4, 0));
        for (CCMD* s : {a, b, p}) EXPECT_TRUE(released(s)) << k.kind;
        EXPECT_EQ(a->state, 3u);
        EXPECT_EQ(b->state, 1u);
        EXPECT_EQ(p->state, 2u);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, 0);
    }
}

TEST(Transact, TypeOutOfRange) {
    TuPeerEnv t;
    HDBC h = t.connected(4);
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, 2), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_INV_TRANX_OPTION);
    EXPECT_EQ(SQLTransact(t.henv, SQL_NULL_HDBC, 2), SQL_ERROR);
    EXPECT_EQ(static_cast<HenvBlock*>(t.henv)->lastCode, ERR_INV_TRANX_OPTION);
    EXPECT_EQ(t.sent(), 3u);
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, SQL_NULL_HDBC, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLTransact(t.henv, t.henv, 0), SQL_INVALID_HANDLE);
}

TEST(Transact, NotConnected) {
    TuPeerEnv t;
    HDBC h = t.alloc();
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_SESSION_UNCONNECTED);
    // The environment-wide pass has nothing to do.
    EXPECT_EQ(SQLTransact(t.henv, SQL_NULL_HDBC, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), 0u);
}

// Two environment handles share the one environment record: the pass
// reaches the handles of both; a CDCB shared by two handles is committed
// once and its code given to both; the live-connect counts come back.
TEST(Transact, WholeEnvironment) {
    TuPeerEnv t;
    HENV henv2 = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&henv2), SQL_SUCCESS);
    HDBC h1 = t.connected(4, "DB1");
    HDBC h2 = t.alloc();
    ASSERT_EQ(t.connect(h2, "DB1"), SQL_SUCCESS);
    HDBC h3 = t.connected(5, "DB2");
    HDBC unconnected = t.alloc();
    ASSERT_EQ(TuPeerEnv::cdcb(h1), TuPeerEnv::cdcb(h2));
    CCMD* s = stmtWithResults(t, h3, 0, kOpenByExecute, 1);

    // Handles newest first: DB2's commit, then DB1's, which fails.
    std::size_t before = t.sent();
    t.peer.add(tuReply(0));
    t.peer.add(tuErrorReply(6505, 30, "svtran", "no"));
    EXPECT_EQ(SQLTransact(henv2, SQL_NULL_HDBC, SQL_COMMIT), SQL_ERROR);
    ASSERT_EQ(t.sent(), before + 2);
    EXPECT_EQ(t.request(before).header, tuHeaderImage(12, 0, 0, 0, 5, 0));
    EXPECT_EQ(t.request(before + 1).header, tuHeaderImage(12, 0, 0, 0, 4, 0));
    EXPECT_EQ(TuPeerEnv::dbc(h1)->lastCode, 6505);
    EXPECT_EQ(TuPeerEnv::dbc(h2)->lastCode, 6505);
    EXPECT_EQ(TuPeerEnv::dbc(h3)->lastCode, 0);
    EXPECT_EQ(static_cast<HenvBlock*>(henv2)->lastCode, 6505);
    EXPECT_EQ(TuPeerEnv::cdcb(h1)->liveConnects, 2);
    EXPECT_EQ(TuPeerEnv::cdcb(h3)->liveConnects, 1);
    EXPECT_EQ(TuPeerEnv::cdcb(unconnected)->liveConnects, 0);
    EXPECT_TRUE(released(s));

    before = t.sent();
    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLTransact(t.henv, SQL_NULL_HDBC, SQL_ROLLBACK), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), before + 2);
    EXPECT_EQ(t.request(before + 1).header, tuHeaderImage(13, 0, 0, 0, 4, 0));
    EXPECT_EQ(TuPeerEnv::dbc(h2)->lastCode, 0);
    EXPECT_EQ(TuPeerEnv::cdcb(h1)->liveConnects, 2);
    EXPECT_EQ(SQLFreeEnv(henv2), SQL_SUCCESS);
}

// A transport that breaks while a transaction ends: the connection is lost
// and the transaction's own codes tell so.
TEST(Transact, TransportCodesOfATransaction) {
    struct Case {
        int code;
        int want;
    };
    for (const Case& k : {Case{ERR_CANT_SND_SRV, ERR_CONN_FAILURE}, Case{ERR_CANT_RD_SRV, ERR_CONN_FAIL_IN_TRANX},
                          Case{20901, 20901}}) {
        TuPeerEnv t;
        HDBC h = t.connected(4);
        HDBC other = t.connected(5, "DB2");
        TuPeerReply r = tuErrorReply(k.code, 1, "net", "broken");
        r.sessionEnded = 1;
        t.peer.add(r);
        t.peer.add(tuReply(0));
        EXPECT_EQ(SQLTransact(t.henv, SQL_NULL_HDBC, SQL_COMMIT), SQL_ERROR) << k.code;
        // The pass went on with the other connection.
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, 0) << k.code;
        EXPECT_EQ(TuPeerEnv::dbc(other)->lastCode, k.want) << k.code;
        EXPECT_EQ(TuPeerEnv::dbc(other)->session, API_SESSION_LOST);
        EXPECT_EQ(TuPeerEnv::cdcb(other)->liveConnects, 0);
        EXPECT_EQ(TuPeerEnv::cdcb(h)->liveConnects, 1);

        t.peer.add(r);
        EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_ROLLBACK), SQL_ERROR);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, k.want);
    }
}

// Cursor commit behaviour 2: a commit keeps the results and the states of
// statements with a result set; 1 releases every statement's results.
TEST(Transact, CursorCommitBehaviour) {
    for (std::int16_t mode : {1, 2}) {
        TuPeerEnv t;
        HDBC h = t.connected(4);
        TuPeerEnv::cdcb(h)->cursorCommit = mode;
        CCMD* open = stmtWithResults(t, h, 0, kOpenByExecute, 1);
        CCMD* none = stmtWithResults(t, h, 1, 2, 0);
        t.peer.add(tuReply(0));
        EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_TRUE(released(none)) << mode;
        EXPECT_EQ(released(open), mode == 1) << mode;
        EXPECT_EQ(open->state, mode == 1 ? 3u : kOpenByExecute) << mode;
        // A roll back releases everything whatever the behaviour.
        open->rows = reinterpret_cast<RowCursor*>(open);
        t.peer.add(tuReply(0));
        EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_ROLLBACK), SQL_SUCCESS);
        EXPECT_TRUE(released(open)) << mode;
        EXPECT_EQ(open->state, 3u) << mode;
    }
}

// A commit that the engine answers with a rolled-back code (10000-19999,
// 10027 among them) releases every statement's results, also those kept over
// a commit; the local commit of autocommit sends nothing.
TEST(Transact, RolledBackReplyAndLocalCommit) {
    for (int code : {10005, static_cast<int>(ERR_USER_ABORT_TRN)}) {
        TuPeerEnv t;
        HDBC h = t.connected(4);
        CDCB* c = TuPeerEnv::cdcb(h);
        c->cursorCommit = 2;
        CCMD* open = stmtWithResults(t, h, 0, kOpenByExecute, 1);
        t.peer.add(tuErrorReply(code, 1, "svtran", "rolled back"));
        EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT), SQL_ERROR);
        EXPECT_TRUE(released(open)) << code;
        EXPECT_EQ(open->state, 3u) << code;
        EXPECT_EQ(TuPeerEnv::dbc(h)->session, 4);
    }
    TuPeerEnv t;
    HDBC h = t.connected(4);
    CCMD* s = stmtWithResults(t, h, 0, kOpenByDirect, 1);
    const std::size_t before = t.sent();
    EXPECT_EQ(apiEndTran(TuPeerEnv::cdcb(h), 0), 0);
    EXPECT_EQ(t.sent(), before);
    EXPECT_TRUE(released(s));
    EXPECT_EQ(s->state, 1u);
}

TEST(Transact, RefusedWhileAStatementWaitsForData) {
    TuPeerEnv t;
    HDBC h = t.connected(4);
    CCMD* s = stmtWithResults(t, h, 0, 8 | STATE_FROM_EXECUTE, 0);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLTransact(SQL_NULL_HENV, h, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_FUNC_SEQUENCE);
    EXPECT_EQ(t.sent(), before);
    EXPECT_FALSE(released(s));
    s->state = 1;
}

}  // namespace
