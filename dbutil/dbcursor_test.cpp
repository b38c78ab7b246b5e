// Cursors over the scripted client: what OpenSQL binds and switches, how a
// failed open and a close release everything, ExecSQL, RepeatSQL and
// CheckSQL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "dbutil/include/qvut.h"

namespace {

// Drives OpenSQL, CloseSQL, RepeatSQL, ExecSQL and CheckSQL without a database. A cursor test
// scripts the client's answers in fake::state(), makes the call, then checks the result code
// against the logged calls, the option values and the count of live statements. The fake and
// gLastError outlive a single test, so SetUp clears both. CheckSQL takes nothing but a text, so
// its test needs no fixture.
class CursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
        // Autocommit starts on, which gives OpenSQL something to switch off; a test of the other
        // path sets 0 before it opens.
        fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    }
    // Only the address is used, as the connection handle.
    int dbc = 0;
    SqlCursor* cursor = nullptr;
};

// OpenSQL records the old setting in autocommitWasOn, and FreeCursor relies on it to commit and
// switch back. The commit runs on the cursor's own statement, so it has to come before the drop.
TEST_F(CursorTest, AutocommitIsOffForTheCursorsLife) {
    ASSERT_EQ(OpenSQL(&dbc, "update T set A = 1", &cursor), SQL_SUCCESS);
    EXPECT_EQ(cursor->autocommitWasOn, 1);
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 0);
    EXPECT_TRUE(fake::called("SQLPrepare(update T set A = 1)"));
    EXPECT_TRUE(fake::called("SQLExecute"));
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_TRUE(fake::called("SQLExecDirect(commit work)"));
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1);
    EXPECT_EQ(fake::state().liveStatements, 0);
}

// With autocommitWasOn at 0 the transaction is the caller's, and closing the cursor does not end
// it. The log still holds the open's calls, so the last check covers both open and close.
TEST_F(CursorTest, AutocommitOffStaysOffWithoutCommit) {
    fake::state().connectOptions[SQL_AUTOCOMMIT] = 0;
    ASSERT_EQ(OpenSQL(&dbc, "select", &cursor), SQL_SUCCESS);
    EXPECT_EQ(cursor->autocommitWasOn, 0);
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
    EXPECT_FALSE(fake::called("SQLExecDirect(commit work)"));
    EXPECT_FALSE(fake::called("SQLSetConnectOption"));
}

// Each parameter is bound with a null value and length -2, so the execute answers 99 and the open
// still yields a cursor. The logged numbers are position, C type, SQL type and precision. The
// client counts positions from 1 but params from 0: params[1] is logged as parameter 2.
TEST_F(CursorTest, ParametersAreBoundAsDataAtExecution) {
    fake::state().params = {{"", SQL_CHAR, 10}, {"", SQL_LONGVARBINARY, 100}, {"", SQL_FILE, 80}, {"", SQL_INTEGER, 10}};
    ASSERT_EQ(OpenSQL(&dbc, "insert into T values (?, ?, ?, ?)", &cursor), SQL_NEED_DATA);
    EXPECT_EQ(cursor->paramCount, 4);
    EXPECT_EQ(cursor->dataAtExec, SQL_DATA_AT_EXEC);
    EXPECT_EQ(cursor->params[1].sqlType, SQL_LONGVARBINARY);
    EXPECT_EQ(cursor->params[1].precision, 100);
    EXPECT_TRUE(fake::called("SQLSetParam(1,1,1,10,null,-2)"));
    EXPECT_TRUE(fake::called("SQLSetParam(2,-2,-4,100,null,-2)"));
    EXPECT_TRUE(fake::called("SQLSetParam(3,1,-1,80,null,-2)"));  // a FILE goes as LONG VARCHAR
    EXPECT_TRUE(fake::called("SQLSetParam(4,1,4,10,null,-2)"));
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
}

TEST_F(CursorTest, FailedOpenReleasesEverything) {
    fake::state().params = {{"", SQL_CHAR, 10}};
    fake::state().columns = {{"A", SQL_CHAR, 10}};
    const char* steps[] = {"SQLGetConnectOption", "SQLSetConnectOption", "SQLAllocStmt", "SQLPrepare",
                           "SQLNumParams",        "SQLDescribeParam",    "SQLSetParam",  "SQLNumResultCols",
                           "SQLDescribeCol",      "SQLExecute"};
    for (const char* step : steps) {
        fake::state().log.clear();
        fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
        fake::state().message = std::string("refused by ") + step;
        // A scripted answer is used up by one call. When the switch to autocommit off fails, the
        // release can therefore still switch it on again.
        fake::state().results[step] = {SQL_ERROR};
        // A non-null start value shows that the failed open itself writes null to the caller's
        // pointer.
        cursor = reinterpret_cast<SqlCursor*>(this);
        EXPECT_EQ(OpenSQL(&dbc, "insert", &cursor), SQL_ERROR) << step;
        EXPECT_EQ(cursor, nullptr) << step;
        EXPECT_EQ(fake::state().liveStatements, 0) << step;
        EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1) << step;
        // The release steps succeed, and CaptureError leaves the record alone on success, so the
        // text of the failing step survives.
        EXPECT_EQ(std::string(GetErrMsg()), std::string("refused by ") + step);
    }
}

// 100 is outside InSuccessSet, so a delete that matches no row leaves the caller without a cursor
// to close.
TEST_F(CursorTest, NoDataFromTheExecuteIsAFailure) {
    fake::state().results["SQLExecute"] = {SQL_NO_DATA_FOUND};
    EXPECT_EQ(OpenSQL(&dbc, "delete from T where 1 = 0", &cursor), SQL_NO_DATA_FOUND);
    EXPECT_EQ(cursor, nullptr);
}

// FreeCursor runs every step and FirstFailure keeps the first bad one. If the commit answers -1,
// its record is saved; the drop's warning then overwrites gLastError, and result() copies the
// saved record back and returns -1.
TEST_F(CursorTest, CloseGoesOnPastAFailingStep) {
    struct Case {
        // The key of the scripted answer. SQLFreeStmt is told apart by its option: 0 closes the
        // statement, 1 drops it.
        const char* step;
        RETCODE rc;
    } cases[] = {{"SQLFreeStmt(0)", SQL_ERROR}, {"SQLExecDirect", SQL_ERROR}, {"SQLSetConnectOption", SQL_ERROR},
                 {"SQLFreeStmt(1)", SQL_INVALID_HANDLE}};
    for (const Case& c : cases) {
        fake::reset();
        fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
        ASSERT_EQ(OpenSQL(&dbc, "update", &cursor), SQL_SUCCESS);
        fake::state().message = std::string("refused by ") + c.step;
        // Scripted after the open, whose own SQLSetConnectOption call would otherwise use up the
        // answer.
        fake::state().results[c.step] = {c.rc};
        // A later step's warning does not replace the failure's text.
        if (std::string(c.step) != "SQLFreeStmt(1)") fake::state().results["SQLFreeStmt(1)"] = {SQL_SUCCESS_WITH_INFO};
        EXPECT_EQ(CloseSQL(&cursor), c.rc) << c.step;
        EXPECT_EQ(cursor, nullptr) << c.step;
        EXPECT_TRUE(fake::called("SQLFreeStmt(1)")) << c.step;
        EXPECT_TRUE(fake::called("SQLSetConnectOption(102,1)")) << c.step;
        // A refused drop leaves the statement alive, so the count is checked for the other steps
        // only.
        if (std::string(c.step) != "SQLFreeStmt(1)") {
            EXPECT_EQ(fake::state().liveStatements, 0) << c.step;
        }
        if (std::string(c.step) != "SQLSetConnectOption") {
            EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1) << c.step;
        }
        EXPECT_EQ(std::string(GetErrMsg()), std::string("refused by ") + c.step);
    }
}

// Both forms return before any client call. CloseSQL nulls the caller's pointer, so a second close
// through the same variable ends here too.
TEST_F(CursorTest, CloseOfNothing) {
    EXPECT_EQ(CloseSQL(nullptr), SQL_SUCCESS);
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
    EXPECT_TRUE(fake::state().log.empty());
}

// RepeatSQL cancels the execution still waiting for data and executes again; the log shows no new
// prepare or binding.
TEST_F(CursorTest, RepeatExecutesAgain) {
    fake::state().params = {{"", SQL_CHAR, 10}};
    ASSERT_EQ(OpenSQL(&dbc, "insert", &cursor), SQL_NEED_DATA);
    fake::state().log.clear();
    EXPECT_EQ(RepeatSQL(cursor), SQL_NEED_DATA);
    // The 99 of the execute is captured as every answer but 0 is.
    EXPECT_EQ(fake::state().log, (std::vector<std::string>{"SQLCancel", "SQLExecute", "SQLError(00S)"}));
    // A failed cancel ends the repeat before its execute, so the count stays at the one from the
    // first repeat.
    fake::state().results["SQLCancel"] = {SQL_ERROR};
    EXPECT_EQ(RepeatSQL(cursor), SQL_ERROR);
    EXPECT_EQ(fake::countCalls("SQLExecute"), 1);
    // CloseSQL cancels too and would return that result, but RepeatSQL has already used up the
    // scripted error.
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
}

// The eight bytes become sixteen upper-case hex digits in storage order, leading zeros kept: 0x09
// gives 09.
TEST_F(CursorTest, ExecWithRowIdentifier) {
    struct Case {
        unsigned char oid[8];
        const char* text;
    } cases[] = {{{0, 1, 2, 3, 4, 5, 6, 7}, "0001020304050607"},
                 {{0xAB, 0xCD, 0xEF, 0xFF, 0x10, 0x09, 0xA0, 0x0A}, "ABCDEFFF1009A00A"}};
    for (const Case& c : cases) {
        std::memcpy(fake::state().oid, c.oid, 8);
        char oid[QVUT_OID_TEXT_SIZE];
        // The filler makes a missing terminator show up in the comparison.
        std::memset(oid, 'z', sizeof oid);
        EXPECT_EQ(ExecSQL(&dbc, "insert into T values (1)", oid), SQL_SUCCESS);
        EXPECT_STREQ(oid, c.text);
    }
    EXPECT_TRUE(fake::called("SQLGetStmtOption(1102)"));
    EXPECT_EQ(fake::state().liveStatements, 0);
    // Without an output the option is not read.
    fake::state().log.clear();
    EXPECT_EQ(ExecSQL(&dbc, "delete from T", nullptr), SQL_SUCCESS);
    EXPECT_FALSE(fake::called("SQLGetStmtOption"));
}

TEST_F(CursorTest, ExecFailuresDropTheStatement) {
    char oid[QVUT_OID_TEXT_SIZE] = "";
    fake::state().results["SQLExecDirect"] = {SQL_ERROR};
    EXPECT_EQ(ExecSQL(&dbc, "bad", oid), SQL_ERROR);
    EXPECT_FALSE(fake::called("SQLGetStmtOption"));
    fake::state().results["SQLGetStmtOption"] = {SQL_ERROR};
    EXPECT_EQ(ExecSQL(&dbc, "insert", oid), SQL_ERROR);
    // The insert itself succeeded here, yet the failed drop becomes the result, so an error from
    // ExecSQL does not prove that nothing ran.
    fake::state().results["SQLFreeStmt(1)"] = {SQL_INVALID_HANDLE};
    EXPECT_EQ(ExecSQL(&dbc, "insert", nullptr), SQL_INVALID_HANDLE);
    fake::state().results["SQLAllocStmt"] = {SQL_ERROR};
    EXPECT_EQ(ExecSQL(&dbc, "insert", nullptr), SQL_ERROR);
    EXPECT_EQ(fake::state().liveStatements, 1);  // only the one whose drop failed
}

// Whole words are compared after upper-casing, so "settings" is not SET. A line feed does not end
// a word, which makes "CREATE\nDB" a single unknown word that passes. CREATE alone passes because
// its second word is empty, not DB.
TEST(CheckSql, FirstAndSecondWords) {
    struct Case {
        const char* text;
        UCHAR ok;
    } cases[] = {
        {"", 0},
        {"set autocommit on", 0},
        {"SeT x", 0},
        {"\t start db", 0},
        {"terminate", 0},
        {"Connect to x", 0},
        {"disconnect", 0},
        {"check table T", 0},
        {"savepoint a", 0},
        {"   create db x", 0},
        {"create\r\tDb x", 0},
        {"create table T (A int)", 1},
        {"CREATE", 1},
        {"create   ", 1},
        {"CREATE\nDB", 1},
        {"create dbx", 1},
        {"select * from T", 1},
        {"settings", 1},
        {"set\nx", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckSQL(c.text), c.ok) << '"' << c.text << '"';
    // The second word may have any length; 5000 letters are read whole and differ from DB.
    const std::string longText = "create " + std::string(5000, 'D');
    EXPECT_EQ(CheckSQL(longText.c_str()), 1);
}

}  // namespace
