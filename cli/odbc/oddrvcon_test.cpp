// SQLDriverConnect on the real engine, loaded in-process: strings that
// name everything, the user and password of the configuration file, the
// login prompt installed by the test and the default one, the completed
// string and its cut, the data source kept from the previous call, and a
// password whose letter case counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/include/qvapi.h"
#include "cli/net/netmul.h"
#include "cli/odbc/oddrvcon.h"
#include "plat/pllogin.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

UCHAR* u(const char* s) { return reinterpret_cast<UCHAR*>(const_cast<char*>(s)); }

const std::string kSection =
    "DB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\nDB_NTRAN = 4\n";

// What the prompt was shown, how often, and what it types.
int prompts = 0;
std::string shownSource, shownUser;
std::string typedUser, typedPassword;
int promptAnswer = 1;

int scriptedPrompt(void*, PlLoginFields* f) {
    ++prompts;
    shownSource = f->dataSource;
    shownUser = f->user;
    std::snprintf(f->user, sizeof f->user, "%s", typedUser.c_str());
    std::snprintf(f->password, sizeof f->password, "%s", typedPassword.c_str());
    return promptAnswer;
}

class DriverConnect : public ::testing::Test {
protected:
    // One database for the suite: created by the first connect, with the
    // user BOB whose password has small letters. Every later connect
    // starts the database again, so BOB may start it.
    static void SetUpTestSuite() {
        win_ = new TuWinDirScope;
        netmulSetEngineLibrary(QVSQLR32_PATH);
        writeConfig("");
        HENV env = nullptr;
        HDBC dbc = nullptr;
        HSTMT st = nullptr;
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLSetConnectOption(dbc, 1402, 2), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(dbc, u("DRV1"), SQL_NTS, u("SYSADM"), SQL_NTS, u(""), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocStmt(dbc, &st), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(st, u("GRANT CONNECT TO BOB 'MixCase'"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(st, u("GRANT DBA TO BOB"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(st, SQL_DROP), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    }
    static void TearDownTestSuite() {
        delete win_;
        win_ = nullptr;
    }
    // The section of DRV1 with extra lines.
    static void writeConfig(const std::string& extra) {
        win_->dir().write("qvconfig.ini", "[DRV1]\nDB_DBDIR = " + win_->dir().path() + "\n" + kSection + extra);
    }

    void SetUp() override {
        writeConfig("");
        prompts = 0;
        shownSource.clear();
        shownUser.clear();
        promptAnswer = 1;
        old_ = plSetLoginHook(scriptedPrompt);
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    }
    void TearDown() override {
        SQLDisconnect(dbc);
        EXPECT_EQ(SQLFreeConnect(dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
        plSetLoginHook(old_);
    }
    RETCODE driverConnect(const char* in, UWORD mode, SWORD outMax = sizeof out) {
        std::memset(out, 'x', sizeof out);
        outLen = -7;
        return SQLDriverConnect(dbc, nullptr, u(in), SQL_NTS, out, outMax, &outLen, mode);
    }
    SDWORD native() {
        UCHAR state[6] = {};
        UCHAR msg[256] = {};
        SDWORD n = 0;
        SQLError(SQL_NULL_HENV, dbc, SQL_NULL_HSTMT, state, &n, msg, sizeof msg, nullptr);
        return n;
    }

    static TuWinDirScope* win_;
    PlLoginHook old_ = nullptr;
    HENV env = nullptr;
    HDBC dbc = nullptr;
    UCHAR out[256];
    SWORD outLen = 0;
};
TuWinDirScope* DriverConnect::win_ = nullptr;


TEST_F(DriverConnect, StringsAndTheConfiguredUser) {
    struct Case {
        const char* in;
        const char* config;  // more lines of the section
        UWORD mode;
        RETCODE rc;
        const char* out;     // the completed string when it connected
        int prompts;
    };
    const Case cases[] = {
        {"DSN=drv1;UID=bob;PWD=MixCase", "", 0, SQL_SUCCESS, "DSN=DRV1;UID=BOB;PWD=MixCase;", 0},
        {"PWD=MixCase;UID=bob;DSN=drv1;", "", 2, SQL_SUCCESS, "DSN=DRV1;UID=BOB;PWD=MixCase;", 0},
        // The case of a password counts.
        {"DSN=drv1;UID=bob;PWD=MIXCASE", "", 0, SQL_ERROR, nullptr, 0},
        // A key inside another key or a value is no key.
        {"DSN=DRV1;XUID=BOB;UID=SYSADM;PWD=", "", 0, SQL_SUCCESS, "DSN=DRV1;UID=SYSADM;PWD=;", 0},
        {"DSN=DRV1;PWD=UID=BOB;UID=SYSADM", "", 0, SQL_ERROR, nullptr, 0},
        // No user in the string: the section's user and password.
        {"DSN=DRV1", "DB_USRID = bob\nDB_PASWD = MixCase\n", 1, SQL_SUCCESS, "DSN=DRV1;UID=BOB;PWD=MixCase;", 0},
        {"DSN=DRV1;PWD=wrong", "DB_USRID = bob\nDB_PASWD = MixCase\n", 1, SQL_SUCCESS,
         "DSN=DRV1;UID=BOB;PWD=MixCase;", 0},
        // A user without a password: mode 0 connects with an empty one.
        {"DSN=DRV1", "DB_USRID = bob\n", 0, SQL_ERROR, nullptr, 0},
        {"DSN=DRV1", "DB_USRID = sysadm\n", 0, SQL_SUCCESS, "DSN=DRV1;UID=SYSADM;PWD=;", 0},
        // ... and any other mode asks.
        {"DSN=DRV1", "DB_USRID = bob\n", 1, SQL_SUCCESS, "DSN=DRV1;UID=BOB;PWD=MixCase;", 1},
        {"DSN=drv1", "", 3, SQL_SUCCESS, "DSN=DRV1;UID=BOB;PWD=MixCase;", 1},
        // The string's own user never asks, even without a password.
        {"DSN=DRV1;UID=BOB", "", 2, SQL_ERROR, nullptr, 0},
    };
    for (const Case& c : cases) {
        writeConfig(c.config);
        prompts = 0;
        typedUser = "bob";
        typedPassword = "MixCase";
        EXPECT_EQ(driverConnect(c.in, c.mode), c.rc) << c.in << " " << c.config;
        EXPECT_EQ(prompts, c.prompts) << c.in;
        if (c.out != nullptr) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), c.out) << c.in;
            EXPECT_EQ(outLen, static_cast<SWORD>(std::strlen(c.out)));
            EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
        } else {
            EXPECT_EQ(outLen, -7) << c.in;  // no string without a connection
        }
    }
}

TEST_F(DriverConnect, PromptSeesTheSourceAndTheConfiguredUser) {
    writeConfig("DB_USRID = bob\n");
    typedUser = "sysadm";
    typedPassword = "";
    EXPECT_EQ(driverConnect("DSN=drv1", 1), SQL_SUCCESS);
    EXPECT_EQ(shownSource, "drv1");  // as given: upper-cased only for the connect
    EXPECT_EQ(shownUser, "bob");
    EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=DRV1;UID=SYSADM;PWD=;");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // Cancel, and the default prompt without a hook, give 5112.
    promptAnswer = 0;
    EXPECT_EQ(driverConnect("DSN=DRV1", 2), SQL_ERROR);
    EXPECT_EQ(native(), ERR_DIALOG_FAIL);
    plSetLoginHook(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(driverConnect("DSN=DRV1", 1), SQL_ERROR);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("DRV1"), std::string::npos);
    EXPECT_EQ(native(), ERR_DIALOG_FAIL);
    // Mode 0 never asks: the login itself fails.
    EXPECT_EQ(driverConnect("DSN=DRV1", 0), SQL_ERROR);
    EXPECT_NE(native(), ERR_DIALOG_FAIL);
}

TEST_F(DriverConnect, CompletedStringIsCut) {
    EXPECT_EQ(driverConnect("DSN=DRV1;UID=SYSADM;PWD=", 0, 10), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "DSN=DRV1;");
    EXPECT_EQ(outLen, 9);
    EXPECT_EQ(native(), ERR_DATA_TRUNCATED);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);  // it connected all the same

    // Without an output the string goes nowhere and nothing is cut.
    outLen = -7;
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, u("DSN=DRV1;UID=SYSADM;PWD="), SQL_NTS, nullptr, 0, &outLen, 0),
              SQL_SUCCESS);
    EXPECT_EQ(outLen, 0);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);

    // An input length reads no further than it says.
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, u("DSN=DRV1;UID=SYSADM;PWD=;UID=BOB"), 24, out, sizeof out, &outLen, 0),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=DRV1;UID=SYSADM;PWD=;");
}

TEST_F(DriverConnect, WarningOfTheConnectStillGivesTheString) {
    // The engine refuses the configured lock timeout: SQLConnect connects
    // with a warning.
    writeConfig("DB_LTIMO = -7\n");
    EXPECT_EQ(driverConnect("DSN=DRV1;UID=SYSADM;PWD=", 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=DRV1;UID=SYSADM;PWD=;");
    EXPECT_EQ(outLen, 25);
    EXPECT_EQ(native(), ERR_CONN_OPT_SET_FAIL);
}

TEST_F(DriverConnect, DataSourceOfThePreviousCall) {
    EXPECT_EQ(driverConnect("DSN=drv1;UID=SYSADM;PWD=", 0), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    EXPECT_EQ(driverConnect("UID=bob;PWD=MixCase", 0), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "DSN=DRV1;UID=BOB;PWD=MixCase;");
    EXPECT_STREQ(apiDriverDataSource(), "DRV1");
}

TEST_F(DriverConnect, ArgumentChecks) {
    EXPECT_EQ(SQLDriverConnect(nullptr, nullptr, u("DSN=DRV1"), SQL_NTS, out, 10, &outLen, 0), SQL_INVALID_HANDLE);
    struct Case {
        SWORD inLen, outMax;
        UWORD mode;
        SDWORD code;
    };
    const Case cases[] = {
        {-5, 10, 0, ERR_INV_BUFFER_LEN},
        {SQL_NTS, -1, 0, ERR_INV_BUFFER_LEN},
        {SQL_NTS, 10, 4, ERR_INV_DRIVER_COMPLETION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, u("DSN=DRV1;UID=SYSADM;PWD="), c.inLen, out, c.outMax, &outLen,
                                   c.mode),
                  SQL_ERROR);
        EXPECT_EQ(native(), c.code);
    }
    EXPECT_EQ(driverConnect("DSN=DRV1;UID=SYSADM;PWD=", 0), SQL_SUCCESS);
    EXPECT_EQ(driverConnect("DSN=DRV1;UID=SYSADM;PWD=", 0), SQL_ERROR);
    EXPECT_EQ(native(), ERR_SESSION_EXISTED);
}

TEST(UpperAscii, OnlyTheLettersAToZ) {
    char text[] = "aZz09_\xe4-q";
    apiUpperAscii(text);
    EXPECT_STREQ(text, "AZZ09_\xe4-Q");
    apiUpperAscii(nullptr);
}

}  // namespace
