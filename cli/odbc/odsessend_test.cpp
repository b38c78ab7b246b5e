// Sessions that end without a logout, in-process on the real engine: after
// each way a logged-in session can end (a request of kind 0, 21, 22 or 23, a
// second login, a body cut short, the handle freed after a transport
// failure) a new login succeeds at once, the dead session's uncommitted rows
// are gone and its committed ones are there.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cli/api/apicmd.h"
#include "cli/api/apilost.h"
#include "cli/include/qvapi.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmul.h"
#include "cli/odbc/odblk.h"
#include "plat/plmsgbox.h"
#include "testutil/tusql.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kDb = "ENDDB";

int quietBox(const char*, const char*, unsigned) { return PL_IDOK; }

CDCB* cdcbOf(HDBC dbc) { return static_cast<HdbcBlock*>(dbc)->cdcb; }

// Puts one raw request on the connection's block and hands it to the engine,
// as the in-process transport does; the engine ends the session, and the
// flush frees its block. The handle is then given up as lost.
void rawRequest(HDBC dbc, const RequestHeader& h, const void* body, std::int32_t length) {
    CDCB* c = cdcbOf(dbc);
    MessageBlock* b = c->msg;
    ASSERT_EQ(netmulPut(b, &h, utSwapRequestHeader, sizeof h), 0);
    if (length > 0) {
        ASSERT_EQ(netmulPut(b, body, nullptr, length), 0);
    }
    EXPECT_EQ(netmulFlush(b), 0);
    EXPECT_EQ(b->mul.session, nullptr) << "the engine did not end the session";
    apiConnLost(c, ERR_NET_UNDERFLOW);
}

class SessionEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        win_ = new TuWinDirScope;
        netmulSetEngineLibrary(QVSQLR32_PATH);
        win_->dir().write("qvconfig.ini", std::string("[") + kDb + "]\nDB_DBDIR = " + win_->dir().path() +
                                              "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n");
        HENV env = SQL_NULL_HENV;
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_TRUE(tusql::createWithTable(env, kDb));
        SQLFreeEnv(env);
    }
    static void TearDownTestSuite() {
        netmulSetEngineLibrary(nullptr);
        delete win_;
        win_ = nullptr;
    }
    void SetUp() override {
        old_ = plSetMessageBoxHook(quietBox);
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLFreeEnv(env);
        plSetMessageBoxHook(old_);
    }

    // A session with committed rows and uncommitted ones, and a cursor
    // left open on its own statement; ended by end, which leaves the handle
    // free to be freed. Then a new login must work at once and see exactly
    // the committed rows.
    void endsCleanly(const char* what, const std::function<void(HDBC, HSTMT)>& end) {
        SCOPED_TRACE(what);
        HDBC a = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocConnect(env, &a), SQL_SUCCESS);
        ASSERT_EQ(tusql::connect(a, kDb), SQL_SUCCESS) << tusql::native(a);
        ASSERT_EQ(SQLSetConnectOption(a, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
        const long before = tusql::count(a, "SELECT COUNT(*) FROM T");
        ASSERT_GE(before, 0);
        ASSERT_TRUE(tusql::insertRows(a, 1000 + static_cast<int>(before), 5, "kept"));
        ASSERT_EQ(SQLTransact(SQL_NULL_HENV, a, SQL_COMMIT), SQL_SUCCESS);
        ASSERT_TRUE(tusql::insertRows(a, 5000, 7, "lost"));
        HSTMT open = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(a, &open), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(open, tusql::text("SELECT ID FROM T"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(open), SQL_SUCCESS);

        end(a, open);
        EXPECT_EQ(SQLFreeConnect(a), SQL_SUCCESS);

        HDBC b = SQL_NULL_HDBC;
        ASSERT_EQ(SQLAllocConnect(env, &b), SQL_SUCCESS);
        EXPECT_EQ(tusql::connect(b, kDb), SQL_SUCCESS) << tusql::native(b);
        EXPECT_EQ(tusql::count(b, "SELECT COUNT(*) FROM T"), before + 5);
        EXPECT_EQ(tusql::count(b, "SELECT COUNT(*) FROM T WHERE TAG = 'lost'"), 0);
        EXPECT_EQ(SQLDisconnect(b), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeConnect(b), SQL_SUCCESS);
        EXPECT_EQ(netmulLiveSessions(), 0);
    }

    static TuWinDirScope* win_;
    HENV env = SQL_NULL_HENV;
    PlMessageBoxHook old_ = nullptr;
};
TuWinDirScope* SessionEnd::win_ = nullptr;

TEST_F(SessionEnd, EveryWayOfEndingReleasesTheDatabase) {
    for (int kind : {0, 21, 22, 23}) {
        const std::string what = "kind " + std::to_string(kind);
        endsCleanly(what.c_str(), [kind](HDBC a, HSTMT) {
            rawRequest(a, netRequestHeader(kind, 0, 0, 0, cdcbOf(a)->sessionId), nullptr, 0);
        });
    }
    endsCleanly("a second login", [](HDBC a, HSTMT) {
        unsigned char body[NET_LOGIN_BODY_MAX];
        std::int16_t n = 0;
        ASSERT_EQ(netPackLogin(kDb, "SYSADM", "", NET_LOCAL_CLIENT, body, sizeof body, &n), 0);
        rawRequest(a, netRequestHeader(NET_REQ_CONNECT, n, 0, NET_LOGIN_IN_PROCESS, 0, NET_PROTOCOL_VERSION), body, n);
    });
    endsCleanly("a body cut short", [](HDBC a, HSTMT open) {
        // The statement of the open cursor announces 100 bytes of text and
        // has 6.
        const char text[] = "SELECT";
        const std::int32_t id = static_cast<CCMD*>(open)->stmtId;
        rawRequest(a,
                   netRequestHeader(NET_REQ_EXEC_DIRECT, 100, netHighWord(NET_ROW_BLOCK_SIZE),
                                    netLowWord(NET_ROW_BLOCK_SIZE), id, 0),
                   text, sizeof text - 1);
    });
    endsCleanly("freed after a transport failure", [](HDBC a, HSTMT) {
        // The next request fails in the transport (a put refused before it
        // reaches the engine): the connection is lost with its engine
        // session still open, and freeing the handle must end it.
        cdcbOf(a)->msg->error.pending = ERR_NET_OVERFLOW;
        EXPECT_FALSE(tusql::exec(a, "INSERT INTO T VALUES (9999, 'lost')"));
        EXPECT_NE(cdcbOf(a)->msg->mul.session, nullptr);
        EXPECT_EQ(SQLDisconnect(a), SQL_ERROR);
    });
}

// Without a logout the handle cannot be freed while its session works; the
// session then stays as it was.
TEST_F(SessionEnd, AWorkingSessionIsNotFreedUnderIt) {
    HDBC a = SQL_NULL_HDBC;
    ASSERT_EQ(SQLAllocConnect(env, &a), SQL_SUCCESS);
    ASSERT_EQ(tusql::connect(a, kDb), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(a), SQL_ERROR);
    EXPECT_GE(tusql::count(a, "SELECT COUNT(*) FROM T"), 0);
    EXPECT_EQ(SQLDisconnect(a), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(a), SQL_SUCCESS);
}

}  // namespace
