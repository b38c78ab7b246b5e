// Environment and connection handles through the calls: allocation and
// freeing with their refusals and last codes, the shared environment record,
// and handles that are freed or were never the library's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "testutil/tuclient.h"
#include "ut/src/uterrno.h"

namespace {

// The SQLSTATE and native code that SQLError reports next for the handles.
std::string nextState(HENV henv, HDBC hdbc, SDWORD* native = nullptr) {
    // Five characters of SQLSTATE and the terminator. The statement handle stays null, so the
    // error comes from the connection or the environment that the caller passes. The answer "none"
    // covers every return but SQL_SUCCESS, an invalid handle included, and leaves native as it
    // was.
    UCHAR state[6] = {};
    UCHAR msg[256];
    SWORD len = 0;
    SDWORD n = 0;
    if (SQLError(henv, hdbc, SQL_NULL_HSTMT, state, &n, msg, sizeof msg, &len) != SQL_SUCCESS) return "none";
    if (native != nullptr) *native = n;
    return reinterpret_cast<char*>(state);
}

// Expects an empty record list at the start, so it holds only while the tests that ran before it
// in the same process have freed their environments.
TEST(EnvHandle, AllocRefusesMissingOutBeforeAllocating) {
    EXPECT_EQ(apiEnvList(), nullptr);
    EXPECT_EQ(SQLAllocEnv(nullptr), SQL_ERROR);
    EXPECT_EQ(apiEnvList(), nullptr);
}

TEST(EnvHandle, TwoEnvironmentsShareOneRecord) {
    HENV a = SQL_NULL_HENV, b = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&a), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocEnv(&b), SQL_SUCCESS);
    // The two handles are separate blocks, but both point to the one record, whose refCount counts
    // the handles: 2 here.
    ASSERT_NE(a, b);
    EnvRecord* rec = static_cast<HenvBlock*>(a)->env;
    EXPECT_EQ(static_cast<HenvBlock*>(b)->env, rec);
    EXPECT_EQ(rec->refCount, 2);
    EXPECT_EQ(apiEnvList(), rec);
    EXPECT_EQ(rec->next, nullptr);

    // Connections of either environment are on the one record's list.
    HDBC da = SQL_NULL_HDBC, db = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(a, &da), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(b, &db), SQL_SUCCESS);
    // New connections go to the front of the list: db was allocated last and heads it, da follows,
    // although they came through different environment handles.
    EXPECT_EQ(rec->conns, static_cast<HdbcBlock*>(db));
    EXPECT_EQ(rec->conns->next, static_cast<HdbcBlock*>(da));
    EXPECT_EQ(SQLFreeConnect(da), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(db), SQL_SUCCESS);

    // The first free only takes the count from 2 to 1 and the record stays listed. The second one
    // brings it to nothing and empties the list.
    EXPECT_EQ(SQLFreeEnv(a), SQL_SUCCESS);
    EXPECT_EQ(apiEnvList(), rec);
    EXPECT_EQ(rec->refCount, 1);
    EXPECT_EQ(SQLFreeEnv(b), SQL_SUCCESS);
    EXPECT_EQ(apiEnvList(), nullptr);
}

// The client has one connection that was allocated but not connected. That alone is enough to
// refuse the environment's release.
TEST(EnvHandle, FreeWhileConnectionsRemain) {
    TuClient t;
    EXPECT_EQ(SQLFreeEnv(t.henv), SQL_ERROR);
    EXPECT_EQ(t.env()->lastCode, ERR_FREE_ENV_BEFORE_FREE_CONN);
    EXPECT_EQ(nextState(t.henv, SQL_NULL_HDBC), "S1010");
    EXPECT_EQ(nextState(t.henv, SQL_NULL_HDBC), "none");  // reported once, not again

    // With an open session on the connection the refusal gets a different native code. The
    // SQLSTATE is S1010 in both cases, so only the native code tells the caller whether to
    // disconnect first or just free the connection.
    t.setSession(7);
    EXPECT_EQ(SQLFreeEnv(t.henv), SQL_ERROR);
    SDWORD native = 0;
    EXPECT_EQ(nextState(t.henv, SQL_NULL_HDBC, &native), "S1010");
    EXPECT_EQ(native, ERR_FREE_ENV_BEFORE_DISCON);
}

TEST(ConnHandle, AllocRefusalsAndDefaults) {
    TuClient t;
    // The environment handle is checked before the out pointer: with both bad the answer is an
    // invalid handle. With a live environment the missing out is an ordinary error, and its code
    // is kept on that environment.
    EXPECT_EQ(SQLAllocConnect(SQL_NULL_HENV, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocConnect(t.henv, nullptr), SQL_ERROR);
    EXPECT_EQ(t.env()->lastCode, ERR_INV_ARG_VAL);
    // The one connection is the client's own, so the refused call has added nothing to the count.
    EXPECT_EQ(t.env()->connCount, 1);

    HdbcBlock* d = t.dbc();
    EXPECT_EQ(d->mark, HDBC_MARK);
    // The session is recorded twice, in the handle block and in the CDCB, and both start as not
    // connected.
    EXPECT_EQ(d->session, API_SESSION_NONE);
    EXPECT_EQ(d->henv, t.env());
    CDCB* c = d->cdcb;
    ASSERT_NE(apiCdcbOf(c), nullptr);
    EXPECT_EQ(c->sessionId, API_SESSION_NONE);
    EXPECT_NE(c->heap, nullptr);
    EXPECT_NE(c->msg, nullptr);
    // The queue pointer leads into the CDCB itself, so a plain copy of the block would still point
    // to the queue area of the old one.
    EXPECT_EQ(c->queue, &c->queueArea);
    EXPECT_EQ(c->autocommit, 1);
    EXPECT_EQ(c->connectMode, 0);
    EXPECT_EQ(c->shutdownAtDisconnect, 0);
    EXPECT_EQ(c->loginTimeout, 0);
    EXPECT_EQ(c->dateIn, 11);
    EXPECT_EQ(c->dateOut, 7);
    EXPECT_EQ(c->timeIn, 12);
    EXPECT_EQ(c->timeOut, 1);
    EXPECT_EQ(c->verbose, 0);
    EXPECT_EQ(c->boundHandles, 1);
    EXPECT_EQ(c->liveConnects, 0);
    EXPECT_EQ(c->env, t.env()->env);
}

TEST(ConnHandle, AllocDCBRefusals) {
    TuClient t;
    CDCB* c = nullptr;
    // A record filled with zeros was never set up by SQLAllocEnv, so its mark does not match and
    // the call refuses it before the out is of any use.
    EnvRecord bad{};
    EXPECT_EQ(apiAllocDCB(&bad, &c), ERR_INV_ENV_HANDLE);
    EXPECT_EQ(apiAllocDCB(t.env()->env, nullptr), ERR_INV_ARG_VAL);
    EXPECT_EQ(apiFreeDCB(nullptr), ERR_INV_DCB_HANDLE);
}

// An open session blocks the release, a lost one does not: there is no session left to disconnect,
// and the handle could otherwise never be given back.
TEST(ConnHandle, FreeRefusedWhileConnectedAllowedWhenLost) {
    TuClient t;
    t.setSession(3);
    EXPECT_EQ(SQLFreeConnect(t.hdbc), SQL_ERROR);
    EXPECT_EQ(t.dbc()->lastCode, ERR_FREE_DCB_BEFORE_DISCON);
    SDWORD native = 0;
    EXPECT_EQ(nextState(SQL_NULL_HENV, t.hdbc, &native), "S1010");
    EXPECT_EQ(native, ERR_FREE_DCB_BEFORE_DISCON);

    // Both copies of the session are set, since the handle block and the CDCB each keep their own.
    t.dbc()->session = API_SESSION_LOST;
    t.cdcb()->sessionId = API_SESSION_LOST;
    EXPECT_EQ(SQLFreeConnect(t.hdbc), SQL_SUCCESS);
    EXPECT_EQ(t.env()->connCount, 0);
    // The client still holds the freed handle; clearing it keeps the address from being used
    // again.
    t.hdbc = SQL_NULL_HDBC;
}

TEST(ConnHandle, FreeingTheConnectionEndsItsStatementHandles) {
    TuClient t;
    CCMD* s1 = t.addStmt(0);
    CCMD* s2 = t.addStmt(1);
    // Shows that the statement is live before the release, so the null answers further down come
    // from freeing the connection and not from a block that was never known.
    ASSERT_EQ(apiCmdOf(s1), s1);
    ASSERT_EQ(SQLFreeConnect(t.hdbc), SQL_SUCCESS);
    t.hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(apiCmdOf(s1), nullptr);
    EXPECT_EQ(apiCmdOf(s2), nullptr);
    UCHAR msg[64];
    // Only the statement handle is given, so the refusal can come from nothing else. The statement
    // was never freed by itself; it ended with its connection.
    EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, s2, nullptr, nullptr, msg, sizeof msg, nullptr),
              SQL_INVALID_HANDLE);
}

// Freed handles are never read again (the sanitizers would see a read of freed
// memory), and a block that merely looks like a handle is not one.
TEST(Handles, FreedAndForeignHandlesAnswerInvalidHandle) {
    HENV henv = SQL_NULL_HENV;
    HDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocEnv(&henv), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(henv, &hdbc), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeConnect(hdbc), SQL_SUCCESS);
    UCHAR buf[32];
    SWORD len = 0;
    UWORD flag = 0;
    // The same address goes to each call that takes a connection. Every one must answer from the
    // set of live handles, because looking at the mark would already read freed memory.
    EXPECT_EQ(SQLFreeConnect(hdbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetInfo(hdbc, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetFunctions(hdbc, 1, &flag), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLError(SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT, nullptr, nullptr, buf, sizeof buf, &len),
              SQL_INVALID_HANDLE);
    // The connection is gone by now, otherwise the environment would refuse to be freed.
    ASSERT_EQ(SQLFreeEnv(henv), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeEnv(henv), SQL_INVALID_HANDLE);
    HDBC out = SQL_NULL_HDBC;
    EXPECT_EQ(SQLAllocConnect(henv, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLError(henv, SQL_NULL_HDBC, SQL_NULL_HSTMT, nullptr, nullptr, buf, sizeof buf, &len),
              SQL_INVALID_HANDLE);

    // Blocks with the right marks that the library never handed out.
    HenvBlock fakeEnv{};
    // The marks are right on purpose: a check of the mark alone would accept these blocks, so what
    // turns them away is that they are not among the live handles.
    fakeEnv.mark = HENV_MARK;
    HdbcBlock fakeDbc{};
    fakeDbc.mark = HDBC_MARK;
    CCMD fakeStmt{};
    fakeStmt.mark = CCMD_MARK;
    EXPECT_EQ(SQLFreeEnv(&fakeEnv), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocConnect(&fakeEnv, &out), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(&fakeDbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetInfo(&fakeDbc, SQL_DRIVER_ODBC_VER, buf, sizeof buf, &len), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, &fakeStmt, nullptr, nullptr, buf, sizeof buf, &len),
              SQL_INVALID_HANDLE);
    // Null handles get the same answer as freed and foreign ones.
    EXPECT_EQ(SQLFreeEnv(SQL_NULL_HENV), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(SQL_NULL_HDBC), SQL_INVALID_HANDLE);
}

// The opposite case to the foreign blocks: the address is a live handle, but the mark does not
// match. Both conditions must hold before a call uses the block.
TEST(Handles, LiveHandleWithClearedMarkIsRefused) {
    TuClient t;
    t.dbc()->mark = 0;
    EXPECT_EQ(SQLFreeConnect(t.hdbc), SQL_INVALID_HANDLE);
    // The mark is put back so that the next refusal can only come from the CDCB. A connection
    // handle is valid only if the CDCB behind it is valid too.
    t.dbc()->mark = HDBC_MARK;
    t.cdcb()->mark = 0;
    EXPECT_EQ(SQLFreeConnect(t.hdbc), SQL_INVALID_HANDLE);
    // With both marks restored the client's handle is usable again when the test ends.
    t.cdcb()->mark = CDCB_MARK;
}

}  // namespace
