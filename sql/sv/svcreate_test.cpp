// The creating connect with the double of the compile and execute steps:
// the statement lists in order and the users they run as, the security
// set-up by DB_SECUR with SYSADM's password from DB_SAPWD, the warnings of
// the registry and the built-in functions, and failures that shut the new
// database down again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sv/svsec.h"
#include "sql/sv/svsessfx_test.h"

namespace {

// The last entry is not a CREATE BUILTIN FUNCTION text and has to be passed over, so only two of
// the three reach the creation's list.
const char* const kDeclarations[] = {
    "CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE",
    "CREATE BUILTIN FUNCTION libbd.PI() RETURNS DEC(17,16)",
    "CREATE SYNONYM SYSUSERFUNC FOR SYSUSERFUNCVIEW",
};

// Starts without a database, since the creating login is what is tested. The double records each
// statement with its user instead of compiling it, and work() builds the real tables where later
// steps read them.
class SvCreate : public SvSessionDb {
protected:
    explicit SvCreate(const std::string& extra = "") : SvSessionDb("NEWDB", extra) {}

    void SetUp() override {
        scaInitSystemCatalog();
        installDouble();
        svSetBuiltinDeclarations(kDeclarations, 3);
        svDouble().work = [this](SCMD* st, const std::string& text) {
            // The blank after the table name keeps the prefix from matching a longer name. The
            // tables are made on the session that is creating the database, at the point in the
            // list where the statement stands.
            if (text.rfind("CREATE TABLE SYSTEM.SYSUSERFUNC ", 0) == 0) makeCatalogTablesOn(st->session);
            if (text.rfind("CREATE TABLE SYSTEM.SYSAUTHUSER ", 0) == 0) makeSecurityTablesOn(st->session);
            return 0;
        };
        netInitBlock(&mb);
        mb.mode = NET_MODE_IN_PROCESS;
        ASSERT_EQ(sviAllocDCB(&ss), 0);
    }
    void TearDown() override {
        // Only a session that is still connected may be used here; after a failed creation or a
        // logout there is no engine connection to reach through act.
        if (ss != nullptr && ss->engineSessionId > 0 && mb.sessionEnded == 0) {
            ss->rb->act->dbm->multiUser = 0;
            call(NET_REQ_DISCONNECT, 0, 1);
        }
        // The installed list outlives the fixture, so it is taken out again before the next test.
        svSetBuiltinDeclarations(nullptr, 0);
        SvSessionDb::TearDown();
    }
    void configure(const std::string& extra) { db.configure(extra); }
    // The texts the double ran, from the first that starts with from.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : svDouble().ran) out.push_back(r.text);
        return out;
    }
    // Gives the place of the first statement with this beginning in the order they ran, or -1 if
    // there is none. Callers compare two places to check the order of the lists.
    int indexOf(const std::string& start) const {
        const auto& ran = svDouble().ran;
        for (std::size_t k = 0; k < ran.size(); ++k)
            if (ran[k].text.rfind(start, 0) == 0) return static_cast<int>(k);
        return -1;
    }
    // A new session logging in to the created (running) database.
    SvReply again(const char* user, const char* password) {
        // A session that a failed login has already ended is not disconnected again, only freed.
        if (ss != nullptr && mb.sessionEnded == 0) {
            // The database stays up for the next session.
            ss->rb->act->dbm->multiUser = 1;
            call(NET_REQ_DISCONNECT);
        }
        sviFreeDCB(ss);
        mb.sessionEnded = 0;
        EXPECT_EQ(sviAllocDCB(&ss), 0);
        return login(user, password);
    }
    // The flag started tells whether the failure comes after the engine has started the database,
    // and so which of the two checks at the end applies.
    void expectFailure(const std::string& section, const std::string& failOn, int code, bool started);
    // The database is down when it starts again; it is shut down after.
    void expectDown() {
        ASSERT_EQ(db.start(false), 0) << "the database was left running";
        EXPECT_EQ(db.shutdown(), 0);
        db.abandon();
    }
};

TEST_F(SvCreate, AnUnsecuredDatabaseRunsTheListsInOrderAsSystem) {
    configure("DB_SECUR = 0");
    SvReply r = login("ANY", "", SV_CONNECT_CREATE);
    ASSERT_EQ(r.h.code, 0) << r.e.text << " " << r.e.line;
    EXPECT_EQ(r.h.a, ss->sessionId);
    const int a = indexOf("CREATE TABLE SYSTEM.SYSUSERFUNC");
    const int b = indexOf("CREATE VIEW SYSTEM.SYSTABLEVIEW");
    const int c = indexOf("CREATE BUILTIN FUNCTION libbd.ABS");
    ASSERT_EQ(a, 0);
    EXPECT_GT(b, a);
    EXPECT_GT(c, b);
    EXPECT_EQ(indexOf("CREATE TABLE SYSTEM.SYSAUTHUSER"), -1) << "no security tables";
    for (const auto& ran : svDouble().ran) EXPECT_EQ(ran.user, "SYSTEM  ") << ran.text;
    // List C: the declarations, then the view, the synonym for it, a commit.
    const std::vector<std::string> all = texts();
    ASSERT_GE(all.size(), 6u);
    // List C has five texts here: two declarations, the view, the synonym and the commit. The
    // sixth from the end therefore belongs to the list before it and must not be a declaration.
    EXPECT_EQ(all[all.size() - 6].rfind("CREATE BUILTIN FUNCTION", 0), std::string::npos) << "the declarations come first";
    EXPECT_EQ(all[all.size() - 5], "CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE");
    EXPECT_EQ(all[all.size() - 4], "CREATE BUILTIN FUNCTION libbd.PI() RETURNS DEC(17,16)");
    EXPECT_EQ(all[all.size() - 3].rfind("CREATE VIEW SYSTEM.SYSUSERFUNCVIEW", 0), 0u);
    EXPECT_EQ(all[all.size() - 2], "CREATE SYNONYM SYSUSERFUNC FOR SYSTEM.SYSUSERFUNCVIEW");
    EXPECT_EQ(all.back(), "COMMIT");
    EXPECT_EQ(user(), "QUILLON ");
    EXPECT_EQ(ss->userBlock->securitySwitch, 0);
    EXPECT_EQ(ss->optionWord & SDCB_OPT_SYSTEM, 0) << "the system bit ends with the creation";
    EXPECT_EQ(ss->creating, 0);
}

TEST_F(SvCreate, ASecuredDatabaseAcceptsSysadmWithTheEmptyPassword) {
    configure("DB_SECUR = 1");
    SvReply r = login("SYSADM", "", SV_CONNECT_CREATE);
    ASSERT_EQ(r.h.code, 0) << r.e.text << " " << r.e.line;
    // The security tables come after the views and before the built-in functions. With DB_SECUR =
    // 0 they are not created at all.
    const int sec = indexOf("CREATE TABLE SYSTEM.SYSAUTHUSER");
    EXPECT_GT(sec, indexOf("CREATE VIEW SYSTEM.SYSSYNONYMVIEW"));
    EXPECT_LT(sec, indexOf("CREATE BUILTIN FUNCTION"));
    EXPECT_EQ(svDouble().ran[static_cast<std::size_t>(sec)].user, "SYSTEM  ");
    EXPECT_EQ(user(), "SYSADM  ");
    EXPECT_EQ(ss->userBlock->securitySwitch, 1);
    EXPECT_EQ(ss->userBlock->user->dba, 1);
    // Shows that passwords are really checked from now on: the new session with "x" is refused,
    // and the next one with the empty password is let in.
    EXPECT_EQ(again("SYSADM", "x").h.code, ERR_CONN_INV_PWD);
    EXPECT_EQ(again("SYSADM", "").h.code, 0);
}

TEST_F(SvCreate, DbSapwdGivesSysadmItsPassword) {
    configure("DB_SECUR = 1\nDB_SAPWD = adminpw1X");
    // The creating login itself still passes with the empty password; the one from DB_SAPWD counts
    // for the sessions after it. Its nine characters are cut to eight, so adminpw1 matches.
    ASSERT_EQ(login("SYSADM", "", SV_CONNECT_CREATE).h.code, 0);
    EXPECT_EQ(again("SYSADM", "").h.code, ERR_CONN_INV_PWD);
    EXPECT_EQ(again("SYSADM", "adminpw1").h.code, 0) << "the first eight characters";
}

// A creation that fails: the reply, the ended session, and no database
// left running.
void SvCreate::expectFailure(const std::string& section, const std::string& failOn, int code, bool started) {
    configure(section);
    svDouble().failOn = failOn;
    SvReply r = login("SYSADM", "", SV_CONNECT_CREATE);
    EXPECT_EQ(r.h.code, code);
    EXPECT_EQ(r.bytes.size(), 128u);
    EXPECT_EQ(mb.sessionEnded, 1);
    // The engine session must be gone from the control block too, whether or not the engine was
    // reached.
    EXPECT_EQ(ss->engineSessionId, 0);
    if (started) {
        ASSERT_NO_FATAL_FAILURE(expectDown());
    } else {
        EXPECT_EQ(ss->rb->code, 0) << "no engine request";
    }
}

// The value 5 is refused only when the security step is reached. The database is running by then
// and has to be shut down again.
TEST_F(SvCreate, AnInvalidSecuritySettingFails) { expectFailure("DB_SECUR = 5", "", ERR_INV_INI_PAR, true); }
TEST_F(SvCreate, AFailingFirstListFails) {
    // The failing text is an index, not the first statement, so the list has to stop in the middle
    // and hand on the code 6000.
    expectFailure("DB_SECUR = 0", "CREATE UNIQUE INDEX FUNC_NAME ON SYSTEM.SYSUSERFUNC (FUNC_NAME)", 6000, true);
}
TEST_F(SvCreate, AFailingViewListFails) {
    expectFailure("DB_SECUR = 0", "CREATE SYNONYM SYSTABLE FOR SYSTEM.SYSTABLEVIEW", 6000, true);
}
TEST_F(SvCreate, AFailingSecurityListFails) {
    // DB_SECUR must be 1 here, because otherwise the list with this statement does not run.
    expectFailure("DB_SECUR = 1", "CREATE UNIQUE INDEX SSUID ON SYSTEM.SYSAUTHUSER (USER_NAME)", 6000, true);
}
TEST_F(SvCreate, AnInvalidPasswordKeyFailsBeforeTheEngine) {
    // Nine characters are one too many for a key. The key is read before the first engine request,
    // so there is no database to shut down.
    expectFailure("DB_PWKEY = NINECHARS", "", ERR_INV_INI_PAR, false);
}

TEST_F(SvCreate, TheBuiltinFunctionsAndTheRegistryOnlyWarn) {
    configure("DB_SECUR = 0");
    // The same kind of failure that ends the creation in the earlier lists gives only a warning in
    // list C: the reply has a code but keeps the short form of 20 bytes, and the session stays.
    svDouble().failOn = "CREATE BUILTIN FUNCTION libbd.ABS(DOUBLE) RETURNS DOUBLE";
    SvReply r = login("ANY", "", SV_CONNECT_CREATE);
    EXPECT_EQ(r.h.code, ERR_LOAD_LIB_WARNING);
    EXPECT_EQ(r.bytes.size(), 20u);
    EXPECT_EQ(mb.sessionEnded, 0);
    EXPECT_EQ(call(NET_REQ_COMMIT).h.code, 0) << "a working session";
}

TEST_F(SvCreate, ARegistryWarningIsKept) {
    configure("DB_SECUR = 0");
    // The first hook answers 7 in place of the registry, and the creating login must hand that
    // code on without ending the session.
    svSetSessionHooks(SvSessionHooks{[](SDCB*) { return 7; }, nullptr, nullptr, svdCursorOpen});
    SvReply r = login("ANY", "", SV_CONNECT_CREATE);
    EXPECT_EQ(r.h.code, 7);
    // A connect takes the registry's answer in place of earlier warnings.
    svSetSessionHooks(SvSessionHooks{[](SDCB*) { return 0; }, nullptr, nullptr, svdCursorOpen});
    EXPECT_EQ(again("ANY", "").h.code, 0);
}

}  // namespace
