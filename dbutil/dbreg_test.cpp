// Connections and the registry of open databases, over the scripted client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "dbutil/include/qvut.h"
#include "testutil/tutempdir.h"

namespace {

// The registry is a global that outlives a test, so TearDown has to empty it through the same
// calls that the tests check.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
        // The user query of every connect answers one row.
        fake::state().columns = {{"USER()", SQL_CHAR, 8}};
        fake::state().rows = {{std::string("SYSADM  ")}};
    }
    // The first name resolves to the head of the list, and MdbDisconnectDB removes that record
    // whatever the disconnect returns, so the loop ends. FindDB answers null for an empty name, so
    // no test may leave a record registered under one.
    void TearDown() override {
        // Whatever a test left registered goes, so the next starts empty.
        SDWORD n = 0;
        char** names = nullptr;
        while (GetAllDB(&n, &names) > 0) MdbDisconnectDB(FindDB(names[0]), &env);
        EXPECT_EQ(fake::state().liveConnections, 0);
    }
    // A failed connect does not write the pointer, so null comes back then. EXPECT is used because
    // ASSERT needs a function that returns void.
    OpenDatabase* connect(const char* name, RETCODE want = SQL_SUCCESS) {
        OpenDatabase* db = nullptr;
        EXPECT_EQ(MdbConnectDB(&db, name, "SYSADM", "secret", &env), want) << name;
        return db;
    }
    // Copies the names into strings because the slots behind the pointers are rewritten at each
    // connect and disconnect.
    std::vector<std::string> names() {
        SDWORD n = -1;
        char** list = nullptr;
        EXPECT_EQ(GetAllDB(&n, &list), n);
        return std::vector<std::string>(list, list + n);
    }
    HENV env = nullptr;
};

// Upper case sorts before lower case: "C" is 0x43 and "a" is 0x61, so "a" comes last.
TEST_F(RegistryTest, NamesStaySortedByByteOrder) {
    connect("B");
    connect("A");
    OpenDatabase* c = connect("C");
    connect("a");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "a"}));
    // B sits in the middle, so its removal has to join A and C and move the later names down one
    // slot.
    EXPECT_EQ(MdbDisconnectDB(FindDB("B"), &env), SQL_SUCCESS);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "a"}));
    EXPECT_EQ(FindDB("C"), c);
    EXPECT_EQ(FindDB("c"), nullptr);  // letter case counts
    EXPECT_EQ(FindDB(""), nullptr);
    EXPECT_EQ(FindDB("D"), nullptr);
}

// RegistryInsert stops at the first name that is not smaller, so the second SAME goes in front of
// the first. FindDB walks from the head and meets the newer record; once that is gone, it finds
// the older one.
TEST_F(RegistryTest, EqualNamesKeepBothAndFindTheLast) {
    OpenDatabase* first = connect("SAME");
    OpenDatabase* second = connect("SAME");
    ASSERT_NE(first, second);
    EXPECT_EQ(FindDB("SAME"), second);
    EXPECT_EQ(names(), (std::vector<std::string>{"SAME", "SAME"}));
    MdbDisconnectDB(second, &env);
    EXPECT_EQ(FindDB("SAME"), first);
}

TEST_F(RegistryTest, ConnectFillsTheRecord) {
    fake::state().connectReads[1117] = 33;
    fake::state().connectReads[1408] = 1;
    fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    // Differs from the user passed below, so the check on db->user tells the two sources apart.
    fake::state().rows = {{std::string("OWNER")}};
    char user[] = "SYSADM";
    OpenDatabase* db = nullptr;
    ASSERT_EQ(MdbConnectDB(&db, "DB1", user, "pw", &env), SQL_SUCCESS);
    EXPECT_EQ(static_cast<void*>(db), static_cast<void*>(&db->connection));
    EXPECT_NE(db->connection, nullptr);
    EXPECT_STREQ(db->name, "DB1");
    EXPECT_STREQ(db->user, "OWNER");   // as the database reports it
    EXPECT_STREQ(user, "SYSADM");      // the caller's text is only read
    EXPECT_STREQ(db->password, "pw");
    EXPECT_EQ(db->option1117, 33);
    EXPECT_EQ(db->secured, 1);
    EXPECT_EQ(db->referenceCount, 0);
    EXPECT_TRUE(fake::called("SQLSetConnectOption(1113,0)"));
    // The user query committed and put autocommit back on.
    EXPECT_TRUE(fake::called("SQLExecDirect(commit work)"));
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1);
    EXPECT_EQ(fake::state().liveStatements, 0);
}

// GetCurrentUser leaves its output unchanged when its query fails, so the caller's name stays and
// the connect still succeeds.
TEST_F(RegistryTest, FailedUserQueryKeepsTheCallersUser) {
    fake::state().results["SQLPrepare"] = {SQL_ERROR};
    OpenDatabase* db = nullptr;
    ASSERT_EQ(MdbConnectDB(&db, "DB1", "ME", "", &env), SQL_SUCCESS);
    EXPECT_STREQ(db->user, "ME");
}

// A connect with a warning still hands out a registered record; the warning reaches the caller as
// the return code and as the message.
TEST_F(RegistryTest, WarningOfTheConnectRegisters) {
    fake::state().results["SQLSetConnectOption"] = {SQL_SUCCESS_WITH_INFO};  // the 1113 write
    fake::state().message = "a warning";
    OpenDatabase* db = connect("WARN", SQL_SUCCESS_WITH_INFO);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(FindDB("WARN"), db);
    EXPECT_STREQ(GetErrMsg(), "a warning");
}

TEST_F(RegistryTest, FailedConnectFreesTheEnvironmentOnlyWhenNothingIsOpen) {
    fake::state().results["SQLConnect"] = {SQL_ERROR};
    // A value that is neither null nor a record shows whether the failed connect wrote to db; it
    // is compared, not dereferenced.
    OpenDatabase* db = reinterpret_cast<OpenDatabase*>(this);
    EXPECT_EQ(MdbConnectDB(&db, "X", "U", "P", &env), SQL_ERROR);
    EXPECT_EQ(db, reinterpret_cast<OpenDatabase*>(this));  // no record handed out
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(fake::state().liveEnvs, 0);
    EXPECT_EQ(fake::state().liveConnections, 0);
    EXPECT_STREQ(GetErrMsg(), "fake failure");
    EXPECT_EQ(GetErrCode(), 4711);

    connect("OPEN");
    // A scripted result is used up by one call, so OPEN could connect and the error has to be set
    // again. Now a record is registered, and the environment it shares must survive the failure.
    fake::state().results["SQLConnect"] = {SQL_ERROR};
    EXPECT_EQ(MdbConnectDB(&db, "X", "U", "P", &env), SQL_ERROR);
    EXPECT_NE(env, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"OPEN"}));
}

// The names run from D100 to D159, three digits throughout, so byte order equals numeric order.
// The preset message shows that the refused connect leaves the last error alone.
TEST_F(RegistryTest, SixtyAtMost) {
    for (int i = 0; i < QVUT_MAX_DATABASES; ++i) connect(("D" + std::to_string(100 + i)).c_str());
    std::snprintf(gLastError.message, sizeof gLastError.message, "kept");
    const int connectsBefore = fake::countCalls("SQLConnect");
    OpenDatabase* db = nullptr;
    EXPECT_EQ(MdbConnectDB(&db, "ONE_MORE", "U", "P", &env), SQL_ERROR);
    EXPECT_EQ(fake::countCalls("SQLConnect"), connectsBefore);  // nothing connected
    EXPECT_STREQ(GetErrMsg(), "kept");
    EXPECT_EQ(names().size(), 60u);
    EXPECT_EQ(names().front(), "D100");
    EXPECT_EQ(names().back(), "D159");
}

// Removing A leaves a count of 1 and the environment stays. Removing B brings it to 0, so the
// environment is freed and the variable nulled even though the disconnect failed.
TEST_F(RegistryTest, EnvironmentGoesWithTheLastRecord) {
    OpenDatabase* a = connect("A");
    OpenDatabase* b = connect("B");
    HENV shared = env;
    EXPECT_EQ(MdbDisconnectDB(a, &env), SQL_SUCCESS);
    EXPECT_EQ(env, shared);
    EXPECT_EQ(fake::state().liveEnvs, 1);
    fake::state().results["SQLDisconnect"] = {SQL_ERROR};
    EXPECT_EQ(MdbDisconnectDB(b, &env), SQL_ERROR);  // the disconnect's result, the record gone all the same
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(fake::state().liveEnvs, 0);
    EXPECT_EQ(names().size(), 0u);
}

// The counter has no lower limit and each change returns the new value: from 0 it goes to -1, 0
// and 1. The record is then freed with the count still at 1.
TEST_F(RegistryTest, ReferenceCountsAreTheCallersOwn) {
    OpenDatabase* db = connect("R");
    EXPECT_EQ(DecrementReferenceCount(db), -1);
    EXPECT_EQ(IncrementReferenceCount(db), 0);
    EXPECT_EQ(IncrementReferenceCount(db), 1);
    EXPECT_EQ(GetReferenceCount(db), 1);
    EXPECT_EQ(MdbDisconnectDB(db, &env), SQL_SUCCESS);  // the count is not looked at
}

// An option is written only where the stored value differs from the current one: autocommit goes
// from 1 to 0, isolation from 8 to 1 and the login timeout from 15 to 0, while 1107 already holds
// 30. The file must exist before the connect that reads it.
TEST_F(RegistryTest, StoredOptionsAreAppliedAtConnect) {
    TuWinDirScope win;
    win.dir().write("qvdba.ini",
                    "[OPTS]\nAutoCmt = 0\nBwsMode = 1\nTimeOut = 30\nCTimeOut = 0\n[OTHER]\nAutoCmt = 0\n"
                    "[BAD]\nAutoCmt = yes\nCTimeOut = 99999999999\n");
    fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    fake::state().connectOptions[SQL_TXN_ISOLATION] = 8;
    fake::state().connectOptions[1107] = 30;
    fake::state().connectOptions[SQL_LOGIN_TIMEOUT] = 15;
    connect("OPTS");
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 0);
    EXPECT_EQ(fake::state().connectOptions[SQL_TXN_ISOLATION], 1);
    EXPECT_FALSE(fake::called("SQLSetConnectOption(1107"));  // already equal
    EXPECT_EQ(fake::state().connectOptions[SQL_LOGIN_TIMEOUT], 0);
    // Values that are no 32-bit numbers are passed over.
    fake::state().log.clear();
    // "yes" is no number and 99999999999 exceeds 2147483647, so neither may reach the client.
    connect("BAD");
    EXPECT_FALSE(fake::called("SQLSetConnectOption(102"));
    EXPECT_FALSE(fake::called("SQLSetConnectOption(103"));
}

TEST_F(RegistryTest, NoStoredOptionsChangeNothing) {
    TuWinDirScope win;
    fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    connect("PLAIN");
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1);
    EXPECT_FALSE(fake::called("SQLSetConnectOption(108"));
}

// These calls work outside the registry. DisconnectDB and TerminateDB leave the environment
// allocated, so a test that gets one frees it itself.
class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
    }
    HENV env = nullptr;
    HDBC dbc = nullptr;
};

TEST_F(ConnectTest, CreateConnectsInCreateModeWithoutUser) {
    EXPECT_EQ(CreateDB("NEWDB", &env, &dbc), SQL_SUCCESS);
    EXPECT_NE(env, nullptr);
    EXPECT_NE(dbc, nullptr);
    EXPECT_TRUE(fake::called("SQLSetConnectOption(1402,2)"));
    EXPECT_TRUE(fake::called("SQLConnect(NEWDB,)"));
    EXPECT_EQ(TerminateDB(&env, &dbc), SQL_SUCCESS);
    EXPECT_TRUE(fake::called("SQLSetConnectOption(1403,1)"));
    EXPECT_EQ(fake::state().liveConnections, 0);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
}

TEST_F(ConnectTest, FailedStepsCleanUp) {
    struct Case {
        const char* call;
        int liveEnvs;  // the environment this call made survives a connection it held
    } cases[] = {{"SQLAllocConnect", 0}, {"SQLSetConnectOption", 1}, {"SQLConnect", 1}};
    // SetUp runs once for the whole test, so each case resets the client to start its counts at
    // zero. The non-null dbc shows that the failed call sets it to null.
    for (const Case& c : cases) {
        fake::reset();
        env = nullptr;
        dbc = reinterpret_cast<HDBC>(this);
        fake::state().results[c.call] = {SQL_ERROR};
        EXPECT_EQ(CreateDB("X", &env, &dbc), SQL_ERROR) << c.call;
        EXPECT_EQ(dbc, nullptr) << c.call;
        EXPECT_EQ(fake::state().liveConnections, 0) << c.call;
        EXPECT_EQ(fake::state().liveEnvs, c.liveEnvs) << c.call;
        EXPECT_EQ(env == nullptr, c.liveEnvs == 0) << c.call;
        if (env != nullptr) SQLFreeEnv(env);
    }
}

// Without an environment there is no handle to ask for the client's error, so a fixed message with
// code 0 is expected.
TEST_F(ConnectTest, EnvironmentThatCannotBeMade) {
    fake::state().results["SQLAllocEnv"] = {SQL_ERROR};
    EXPECT_EQ(ConnectDB("X", "U", "P", &env, &dbc), SQL_ERROR);
    EXPECT_STREQ(GetErrMsg(), "Memory allocation error");
    EXPECT_EQ(GetErrCode(), 0);
    EXPECT_FALSE(fake::called("SQLAllocConnect"));
}

// TerminateDB stops at the first step that fails: after a failed option it does not disconnect,
// and after a failed disconnect it does not free the handle. DisconnectDB can therefore still
// finish the job.
TEST_F(ConnectTest, TerminateWhoseOptionFailsLeavesTheConnection) {
    ASSERT_EQ(ConnectDB("X", "U", "P", &env, &dbc), SQL_SUCCESS);
    fake::state().results["SQLSetConnectOption"] = {SQL_ERROR};
    EXPECT_EQ(TerminateDB(&env, &dbc), SQL_ERROR);
    EXPECT_FALSE(fake::called("SQLDisconnect"));
    EXPECT_EQ(fake::state().liveConnections, 1);
    fake::state().results["SQLDisconnect"] = {SQL_ERROR};
    EXPECT_EQ(TerminateDB(&env, &dbc), SQL_ERROR);
    EXPECT_EQ(fake::state().liveConnections, 1);  // the handle stays allocated
    EXPECT_EQ(DisconnectDB(&env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(fake::state().liveConnections, 0);
    SQLFreeEnv(env);
}

// The address of v serves as the connection handle. The failed read must lead to an SQLError call
// on it.
TEST_F(ConnectTest, OptionCallsCaptureTheirFailures) {
    SDWORD v = 0;
    fake::state().results["SQLGetConnectOption"] = {SQL_ERROR};
    EXPECT_EQ(GetConnectOption(&v, 102, &v), SQL_ERROR);
    EXPECT_TRUE(fake::called("SQLError(0D0)"));
    EXPECT_EQ(SetConnectOption(&v, 102, 0), SQL_SUCCESS);
}

}  // namespace
