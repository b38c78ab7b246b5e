// SQLConnect and SQLDisconnect against the scripted peer: the argument
// checks, the configured user and password, sharing one session among the
// handles of one database, user and password, the create and start modes,
// the options and format words that follow a login, and the logout.
#include <gtest/gtest.h>

#include <string>

#include "cli/api/apierr.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odconn.h"
#include "testutil/tuconn.h"
#include "ut/src/uterrno.h"

namespace {

// The ODBC prototypes take non-const text although SQLConnect just reads it, hence the cast. A
// null pointer stays null, which the absent-argument cases need.
UCHAR* u(const char* s) { return reinterpret_cast<UCHAR*>(const_cast<char*>(s)); }

// Passing null environment and statement handles makes SQLError report for the connection. The
// result starts at 0, so a call that stores no native code cannot look like the expected error.
SDWORD nativeError(HDBC h) {
    UCHAR state[6] = {};
    UCHAR msg[256] = {};
    SDWORD native = 0;
    SWORD len = 0;
    SQLError(SQL_NULL_HENV, h, SQL_NULL_HSTMT, state, &native, msg, sizeof msg, &len);
    return native;
}

TEST(Connect, ArgumentChecks) {
    struct Case {
        const char* db;
        SWORD dbLen;
        const char* user;
        SWORD userLen;
        const char* pwd;
        SWORD pwdLen;
        int code;
        // Null in the rows that are refused, since no login body is built for them.
        const char* loginDb;    // the login's database when it connects
        const char* loginUser;
    };
    // The rows sit on both sides of each limit: 18 characters of database name connect and 19 do
    // not, and nine characters are too many for a user or a password. Of the negative lengths,
    // SQL_NTS is accepted while -1, -4 and -5 are refused. In the last two rows an explicit length
    // cuts "db1xyz" to three characters and the user to eight, and a null user and password count
    // as empty despite their length of 5.
    const Case cases[] = {
        {"abcdefghijklmnopqr", SQL_NTS, "U", SQL_NTS, "", SQL_NTS, 0, "ABCDEFGHIJKLMNOPQR", "U"},
        {"abcdefghijklmnopqrs", SQL_NTS, "U", SQL_NTS, "", SQL_NTS, ERR_EXCEED_MAX_DBNAME, nullptr, nullptr},
        {"", SQL_NTS, "U", SQL_NTS, "", SQL_NTS, ERR_INV_DBNAME, nullptr, nullptr},
        {"DB1", 0, "U", SQL_NTS, "", SQL_NTS, ERR_INV_DBNAME, nullptr, nullptr},
        {nullptr, SQL_NTS, "U", SQL_NTS, "", SQL_NTS, ERR_INV_BUFFER_LEN, nullptr, nullptr},
        {"DB1", -5, "U", SQL_NTS, "", SQL_NTS, ERR_INV_BUFFER_LEN, nullptr, nullptr},
        {"DB1", SQL_NTS, "U", -1, "", SQL_NTS, ERR_INV_BUFFER_LEN, nullptr, nullptr},
        {"DB1", SQL_NTS, "U", SQL_NTS, "", -4, ERR_INV_BUFFER_LEN, nullptr, nullptr},
        {"DB1", SQL_NTS, "ABCDEFGHI", SQL_NTS, "", SQL_NTS, ERR_EXCEED_MAX_USRNAME, nullptr, nullptr},
        {"DB1", SQL_NTS, "U", SQL_NTS, "ABCDEFGHI", SQL_NTS, ERR_EXCEED_MAX_PWD, nullptr, nullptr},
        {"db1xyz", 3, "ABCDEFGHI", 8, "pw", SQL_NTS, 0, "DB1", "ABCDEFGH"},
        {"db1", SQL_NTS, nullptr, 5, nullptr, 5, 0, "DB1", ""},
    };
    for (const Case& c : cases) {
        const std::string what = c.db != nullptr ? c.db : "(null)";
        TuPeerEnv t;
        HDBC h = t.alloc();
        // Replies are scripted just for the rows that connect; the others must fail before
        // anything is sent, which the count of 0 below confirms.
        if (c.code == 0) t.scriptLogin(4);
        RETCODE ret = SQLConnect(h, u(c.db), c.dbLen, u(c.user), c.userLen, u(c.pwd), c.pwdLen);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, c.code) << what;
        if (c.code != 0) {
            EXPECT_EQ(ret, SQL_ERROR) << what;
            EXPECT_EQ(t.sent(), 0u) << what;
            EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_NONE) << what;
            // The code must be both in the handle's lastCode and retrievable through SQLError,
            // because the refusal is posted on the CDCB as well as returned.
            EXPECT_EQ(nativeError(h), c.code) << what;
            continue;
        }
        EXPECT_EQ(ret, SQL_SUCCESS) << what;
        // One login makes three requests when no option differs from its default: the login, the
        // question for the format word, and the word sent back.
        ASSERT_EQ(t.sent(), 3u) << what;
        EXPECT_EQ(t.request(0).decoded.kind, NET_REQ_CONNECT);
        const char* pwd = c.pwd != nullptr ? c.pwd : "";
        EXPECT_EQ(t.request(0).body, tuLoginBody(c.loginDb, c.loginUser, pwd)) << what;
        EXPECT_EQ(TuPeerEnv::dbc(h)->session, 4);
        EXPECT_STREQ(TuPeerEnv::cdcb(h)->dbName, c.loginDb);
        EXPECT_EQ(TuPeerEnv::cdcb(h)->liveConnects, 1);
        // A connected handle refuses a second connect.
        EXPECT_EQ(t.connect(h, "DB1"), SQL_ERROR);
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_SESSION_EXISTED);
        // Still three, so the refusal was decided locally.
        EXPECT_EQ(t.sent(), 3u);
    }
}

// The login's request images: the login itself (w1 the body length, w2 the
// connect mode, w3 in-process, e the protocol version), the format word
// asked for and sent back.
TEST(Connect, RequestsOfALogin) {
    TuPeerEnv t;
    HDBC h = t.alloc();
    t.scriptLogin(7);
    ASSERT_EQ(t.connect(h, "DB1", "U", "pw"), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), 3u);
    const TuBytes body = tuLoginBody("DB1", "U", "pw");
    EXPECT_EQ(t.request(0).header, tuHeaderImage(10, static_cast<int>(body.size()), 0, 1, 0, 512));
    // Session 7 appears from the second request on, while the login carried 0: the CDCB has to
    // hold the new id before the first option call.
    EXPECT_EQ(t.request(1).header, tuHeaderImage(15, 1405, 0, 0, 7, 0));
    // With no format keys configured the engine's own word goes back unchanged.
    EXPECT_EQ(t.request(2).header, tuHeaderImage(14, 1405, 0, 0, 7, TU_ENGINE_FORMATS));
    EXPECT_TRUE(t.request(1).body.empty());
}

TEST(Connect, FailedLoginLeavesTheHandleUnconnected) {
    TuPeerEnv t;
    HDBC h = t.alloc();
    t.peer.add(tuErrorReply(ERR_CONN_INV_PWD, 120, "scalogin.cpp", "bad"));
    EXPECT_EQ(t.connect(h, "DB1", "U", "x"), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_NONE);
    CDCB* c = TuPeerEnv::cdcb(h);
    EXPECT_EQ(c->sessionId, API_SESSION_NONE);
    EXPECT_EQ(c->liveConnects, 0);
    // Line and text come from the peer's error reply, so they show that the engine's error was
    // taken over into the CDCB's record.
    EXPECT_EQ(c->err.blk.line, 120);
    EXPECT_STREQ(c->err.blk.text, "bad");
    EXPECT_EQ(nativeError(h), ERR_CONN_INV_PWD);
    // The texts are stored after a successful login, so a refused password does not stay in the
    // CDCB.
    EXPECT_EQ(c->password[0], '\0');
    // The next connect logs in again.
    t.scriptLogin(3);
    EXPECT_EQ(t.connect(h, "DB1", "U", "pw"), SQL_SUCCESS);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, 3);
}

// User and password from the section when the call gives none, through an
// upper-cased database name that names the section whatever its case.
TEST(Connect, ConfiguredUserAndPassword) {
    struct Case {
        const char* user;
        const char* pwd;
        const char* loginUser;
        const char* loginPwd;
    };
    // The third row is the subtle one: BOB without a password logs in with an empty one, because
    // the configured password is used just when the user is missing too. In the second row the
    // given password is kept and joined to the configured user.
    const Case cases[] = {
        {"", "", "ALICE", "s3cret"},
        {"", "given", "ALICE", "given"},
        {"BOB", "", "BOB", ""},
        {"BOB", "given", "BOB", "given"},
    };
    for (const Case& c : cases) {
        TuPeerEnv t;
        // The section is written as MyDb, the calls say mydb and MyDB, and the login body must say
        // MYDB.
        t.win.dir().write("qvconfig.ini", "[MyDb]\nDB_USRID = ALICE\nDB_PASWD = s3cret\n");
        HDBC h = t.alloc();
        t.scriptLogin(5);
        ASSERT_EQ(t.connect(h, "mydb", c.user, c.pwd), SQL_SUCCESS) << c.user << "/" << c.pwd;
        EXPECT_EQ(t.request(0).body, tuLoginBody("MYDB", c.loginUser, c.loginPwd)) << c.user << "/" << c.pwd;
        // The same names in another case share the session.
        HDBC h2 = t.alloc();
        // Empty names match here because the configured ones are filled in before the search;
        // compared as given, the empty user would differ from the stored ALICE and be refused.
        EXPECT_EQ(t.connect(h2, "MyDB", c.user, c.pwd), SQL_SUCCESS);
        EXPECT_EQ(TuPeerEnv::cdcb(h2), TuPeerEnv::cdcb(h));
        EXPECT_EQ(t.sent(), 3u);
    }
}

TEST(Connect, SharingOneSession) {
    TuPeerEnv t;
    HDBC h1 = t.connected(9, "DB1", "U", "pw");
    CDCB* shared = TuPeerEnv::cdcb(h1);
    HDBC h2 = t.alloc();
    CDCB* own2 = TuPeerEnv::cdcb(h2);
    EXPECT_EQ(t.connect(h2, "DB1", "U", "pw"), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), 3u);  // one login for both
    EXPECT_EQ(TuPeerEnv::cdcb(h2), shared);
    EXPECT_EQ(TuPeerEnv::dbc(h2)->session, 9);
    EXPECT_EQ(shared->liveConnects, 2);
    EXPECT_EQ(shared->boundHandles, 2);
    // The second handle's own CDCB is parked, with no handle bound to it, until that handle
    // disconnects.
    EXPECT_EQ(t.env()->spares, own2);
    EXPECT_EQ(own2->boundHandles, 0);

    struct Refusal {
        const char* db;
        const char* user;
        const char* pwd;
        int mode;  // option 1402 before the connect
        int code;
    };
    // Each row spoils one condition of sharing: the user, the password, then the connect mode. The
    // last two rows carry the right user and password, since a mismatch there would be reported
    // before the mode is looked at.
    const Refusal refusals[] = {
        {"DB1", "V", "pw", 0, ERR_CANNOT_CONN_TWICE},
        {"DB1", "U", "other", 0, ERR_CONN_INV_PWD},
        {"DB1", "U", "pw", 1, ERR_ENG_START},
        {"DB1", "U", "pw", 2, ERR_ENG_START},
    };
    for (const Refusal& r : refusals) {
        HDBC h = t.alloc();
        ASSERT_EQ(SQLSetConnectOption(h, 1402, static_cast<UPTRWORD>(r.mode)), SQL_SUCCESS);
        EXPECT_EQ(t.connect(h, r.db, r.user, r.pwd), SQL_ERROR) << r.user << r.pwd << r.mode;
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, r.code);
        EXPECT_EQ(TuPeerEnv::dbc(h)->session, API_SESSION_NONE);
        // A refused handle keeps its own CDCB, where the error was posted, and the shared one's
        // counts do not move.
        EXPECT_NE(TuPeerEnv::cdcb(h), shared);
    }
    EXPECT_EQ(t.sent(), 3u);
    EXPECT_EQ(shared->liveConnects, 2);

    // Another database has a session of its own.
    HDBC h3 = t.alloc();
    t.scriptLogin(10);
    EXPECT_EQ(t.connect(h3, "DB2", "V", "x"), SQL_SUCCESS);
    EXPECT_NE(TuPeerEnv::cdcb(h3), shared);
    // Three requests for DB1 and three for DB2; the four refusals in between added none.
    EXPECT_EQ(t.sent(), 6u);
}

// A database being created is open to nobody else in the process; the login
// carries the create marker in place of the user and the create mode.
TEST(Connect, CreateModeRefusesEveryOtherConnect) {
    TuPeerEnv t;
    HDBC h1 = t.alloc();
    ASSERT_EQ(SQLSetConnectOption(h1, 1402, 2), SQL_SUCCESS);
    t.scriptLogin(2);
    ASSERT_EQ(t.connect(h1, "NEWDB", "SYSADM", "pw"), SQL_SUCCESS);
    // The marker takes the place of SYSADM in the body, but the password given with the call still
    // travels.
    const TuBytes body = tuLoginBody("NEWDB", API_CREATE_MARKER, "pw");
    EXPECT_EQ(t.request(0).header, tuHeaderImage(10, static_cast<int>(body.size()), 2, 1, 0, 512));
    EXPECT_EQ(t.request(0).body, body);
    EXPECT_STREQ(TuPeerEnv::cdcb(h1)->user, API_CREATE_MARKER);
    // Even SYSADM, the name given at the creating connect, is refused, because the CDCB stores the
    // marker and not that name.
    for (const char* user : {"SYSADM", "OTHER", ""}) {
        HDBC h = t.alloc();
        EXPECT_EQ(t.connect(h, "NEWDB", user, "pw"), SQL_ERROR) << user;
        EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_ENG_NOT_STR);
    }
    EXPECT_EQ(t.sent(), 3u);
}

TEST(Disconnect, SharingHandleSendsNothingAndTheLastLogsOut) {
    TuPeerEnv t;
    HDBC h1 = t.connected(9, "DB1", "U", "pw");
    HDBC h2 = t.alloc();
    CDCB* own2 = TuPeerEnv::cdcb(h2);
    ASSERT_EQ(t.connect(h2, "DB1", "U", "pw"), SQL_SUCCESS);
    CDCB* shared = TuPeerEnv::cdcb(h1);
    EXPECT_STREQ(shared->password, "pw");

    // No logout reply has been scripted yet, and none is needed: liveConnects goes from 2 to 1, so
    // the session stays open for the first handle.
    EXPECT_EQ(SQLDisconnect(h2), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), 3u);
    // The handle gets its parked CDCB back, which leaves the spare list empty and counts one bound
    // handle again.
    EXPECT_EQ(TuPeerEnv::cdcb(h2), own2);
    EXPECT_EQ(own2->boundHandles, 1);
    EXPECT_EQ(TuPeerEnv::dbc(h2)->session, API_SESSION_NONE);
    EXPECT_EQ(shared->liveConnects, 1);
    EXPECT_EQ(shared->boundHandles, 1);
    EXPECT_EQ(t.env()->spares, nullptr);

    t.peer.add(tuLogoutReply());
    EXPECT_EQ(SQLDisconnect(h1), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), 4u);
    // Kind 11 carries session 9, and the 0 in the third place means that the database is not to be
    // shut down.
    EXPECT_EQ(t.request(3).header, tuHeaderImage(11, 0, 0, 0, 9, 0));
    EXPECT_EQ(TuPeerEnv::dbc(h1)->session, API_SESSION_NONE);
    // Compares the whole field and not just its first byte, so that no tail of the password is
    // left behind a leading zero.
    EXPECT_EQ(std::string(shared->password, sizeof shared->password), std::string(sizeof shared->password, '\0'));
    EXPECT_EQ(shared->sessionId, API_SESSION_NONE);
    EXPECT_EQ(shared->liveConnects, 0);
    // Not connected any more: 5305.
    EXPECT_EQ(SQLDisconnect(h1), SQL_ERROR);
    EXPECT_EQ(TuPeerEnv::dbc(h1)->lastCode, ERR_SESSION_UNCONNECTED);
}

TEST(Disconnect, FailedLogoutKeepsTheHandleConnected) {
    TuPeerEnv t;
    HDBC h = t.connected(9);
    t.peer.add(tuErrorReply(6848, 40, "svdiscon", "no"));
    EXPECT_EQ(SQLDisconnect(h), SQL_ERROR);
    // A refused logout changes neither the session word nor the connect count, so the handle still
    // counts as connected.
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, 9);
    EXPECT_EQ(TuPeerEnv::cdcb(h)->liveConnects, 1);
    EXPECT_EQ(nativeError(h), 6848);
}

// Shutting the database down at the disconnect of a shared CDCB ends the
// session under the other handles: they report the lost connection.
TEST(Disconnect, ShutdownOnASharedCdcbLosesTheOthers) {
    TuPeerEnv t;
    HDBC h1 = t.connected(9);
    HDBC h2 = t.alloc();
    CDCB* own2 = TuPeerEnv::cdcb(h2);
    ASSERT_EQ(t.connect(h2, "DB1"), SQL_SUCCESS);
    CDCB* shared = TuPeerEnv::cdcb(h1);
    // Option 1403 asks for the shutdown at disconnect. It is kept in the CDCB until the logout, so
    // the request count stays at 3.
    ASSERT_EQ(SQLSetConnectOption(h1, 1403, 1), SQL_SUCCESS);
    EXPECT_EQ(t.sent(), 3u);  // a local option

    t.peer.add(tuLogoutReply());
    EXPECT_EQ(SQLDisconnect(h1), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), 4u);
    // The 1 in the third place is the shutdown request; an ordinary logout has 0 there.
    EXPECT_EQ(t.request(3).header, tuHeaderImage(11, 0, 1, 0, 9, 0));
    EXPECT_EQ(TuPeerEnv::dbc(h1)->session, API_SESSION_NONE);
    // The second handle did not disconnect itself, so it is marked lost and not merely
    // unconnected. It returns to its own CDCB, which is marked too, and the old shared one is left
    // bound to the first handle alone.
    EXPECT_EQ(TuPeerEnv::dbc(h2)->session, API_SESSION_LOST);
    EXPECT_EQ(TuPeerEnv::cdcb(h2), own2);
    EXPECT_EQ(own2->sessionId, API_SESSION_LOST);
    EXPECT_EQ(shared->boundHandles, 1);
    EXPECT_EQ(shared->liveConnects, 0);
    EXPECT_EQ(nativeError(h2), ERR_NET_OR_SERVER_FAILED);
    // A lost handle connects again.
    t.scriptLogin(11);
    // The lost mark does not count as an open session, so this connect gets past the check for an
    // existing one and makes a login of its own.
    EXPECT_EQ(t.connect(h2, "DB1"), SQL_SUCCESS);
    EXPECT_EQ(TuPeerEnv::dbc(h2)->session, 11);
}

TEST(Connect, OptionsSentAfterTheLoginOnlyWhenTheyDiffer) {
    struct Case {
        const char* section;
        std::vector<std::pair<int, int>> sent;  // option, value after 1405
        std::int16_t autocommit, cursorCommit, keepInt;
    };
    // Defaults that are written out count the same as missing keys, so the first two rows send
    // nothing extra. The last row sends three options for its four keys: DB_KPINT is stored in the
    // CDCB without a request.
    const Case cases[] = {
        {"DB_LTIMO = 5\nDB_ATCMT = 1\nDB_CBMOD = 1\n", {}, 1, 0, 0},
        {"", {}, 1, 0, 0},
        {"DB_LTIMO = 9\n", {{1107, 9}}, 1, 0, 0},
        {"DB_LTIMO = 9\nDB_ATCMT = 0\nDB_CBMOD = 2\nDB_KPINT = 1\n", {{1107, 9}, {102, 0}, {1126, 2}}, 0, 2, 1},
    };
    for (const Case& c : cases) {
        TuPeerEnv t;
        t.win.dir().write("qvconfig.ini", std::string("[DB1]\n") + c.section);
        HDBC h = t.alloc();
        t.scriptLogin(3);
        // Each extra option needs a reply of its own, queued behind those of the login.
        for (std::size_t i = 0; i < c.sent.size(); ++i) t.peer.add(tuReply(0));
        ASSERT_EQ(t.connect(h, "DB1"), SQL_SUCCESS) << c.section;
        ASSERT_EQ(t.sent(), 3 + c.sent.size()) << c.section;
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            // Checks the order as well: lock timeout, autocommit, then cursor commit, following
            // the three requests of the login.
            EXPECT_EQ(t.request(3 + i).header, tuHeaderImage(14, c.sent[i].first, 0, 0, 3, c.sent[i].second));
        }
        CDCB* cd = TuPeerEnv::cdcb(h);
        // These fields must hold the right values even in the rows where nothing was sent for
        // them.
        EXPECT_EQ(cd->autocommit, c.autocommit);
        EXPECT_EQ(cd->cursorCommit, c.cursorCommit);
        EXPECT_EQ(cd->opt1127, c.keepInt);
        EXPECT_EQ(cd->loginTimeout, 5);
    }
}

TEST(Connect, RefusedConfiguredOptionIsAWarning) {
    TuPeerEnv t;
    t.win.dir().write("qvconfig.ini", "[DB1]\nDB_LTIMO = -7\nDB_CTIMO = 12\n");
    HDBC h = t.alloc();
    t.scriptLogin(3);
    // This reply answers the fourth request, the lock timeout of -7. The engine's 853 does not
    // reach the caller as the result; it becomes ERR_CONN_OPT_SET_FAIL, and the session stays
    // open.
    t.peer.add(tuErrorReply(853, 10, "ciset", "timeout value is invalid"));
    EXPECT_EQ(t.connect(h, "DB1"), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(TuPeerEnv::dbc(h)->lastCode, ERR_CONN_OPT_SET_FAIL);
    EXPECT_EQ(TuPeerEnv::dbc(h)->session, 3);
    EXPECT_EQ(TuPeerEnv::cdcb(h)->loginTimeout, 12);
}

// The engine's format word sets the six words; the section's format names
// then replace the words they name, and the result goes back to the engine.
TEST(Connect, FormatWordsAndFormatKeys) {
    struct Case {
        const char* section;
        std::int32_t engine;
        std::int16_t words[4];
    };
    // The engine's word holds one format in four bits, lowest first, so 0x4321 gives 1, 2, 3, 4
    // for date in, date out, time in and time out. In the third row DD.MM.YYYY names no format
    // because case matters, so date in stays 1, while the time key turns the engine's 5 into 4.
    const Case cases[] = {
        {"", 0x654321, {1, 2, 3, 4}},
        {"DB_DAIFM = 'dd.mm.yyyy'\nDB_DAOFM = dd-mon-yy\nDB_TMIFM = hh:mm tt\nDB_TMOFM = tt hh\n", 0x4321,
         {10, 3, 6, 11}},
        {"DB_DAIFM = DD.MM.YYYY\nDB_TMOFM = hh:mm:ss.fff tt\n", 0x5321, {1, 2, 3, 4}},
        {"DB_DAOFM = dd.mm.yyyy\n", 0x4321, {1, 10, 3, 4}},
    };
    for (const Case& c : cases) {
        TuPeerEnv t;
        t.win.dir().write("qvconfig.ini", std::string("[DB1]\n") + c.section);
        HDBC h = t.alloc();
        t.scriptLogin(3, c.engine);
        ASSERT_EQ(t.connect(h, "DB1"), SQL_SUCCESS) << c.section;
        CDCB* cd = TuPeerEnv::cdcb(h);
        std::int16_t words[4] = {cd->dateIn, cd->dateOut, cd->timeIn, cd->timeOut};
        const std::int16_t want[4] = {c.words[0], c.words[1], c.words[2], c.words[3]};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], want[i]) << c.section << " word " << i;
        // Rebuilds the word that must go back. The second row's 10, 3, 6, 11 pack to 0xB63A, and
        // the first row keeps the upper 0x65 of 0x654321, so the fifth and sixth formats are
        // returned to the engine unchanged.
        const std::int32_t packed = want[0] | want[1] << 4 | want[2] << 8 | want[3] << 12 |
                                    (c.engine & 0xFF0000);
        EXPECT_EQ(t.request(2).header, tuHeaderImage(14, 1405, 0, 0, 3, packed)) << c.section;
        // Setting 1405 itself clears the fifth and sixth words.
        EXPECT_EQ(cd->format5, 0);
        EXPECT_EQ(cd->format6, 0);
    }
}

}  // namespace
