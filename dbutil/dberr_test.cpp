// The last-error record with its capture step, and the message tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "dbutil/dbmsg.h"
#include "dbutil/include/qvut.h"

namespace {

// Checks what CaptureError leaves in gLastError, as read back through GetErrMsg and GetErrCode,
// and then the lookups that turn codes into texts. The capture tests share the process-wide record
// and the scripted client, so SetUp clears both. The message table tests touch neither and run
// without the fixture.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
    }
};

// GetErrMsg returns a pointer into the record itself, so an empty record reads as an empty string,
// not null, and a later capture changes the text behind a pointer already handed out.
TEST_F(CaptureTest, RecordIsEmptyBeforeAnyFailure) {
    EXPECT_STREQ(GetErrMsg(), "");
    EXPECT_EQ(GetErrCode(), 0);
}

// The result passes through unchanged. A success returns before SQLError is asked, so an old
// message stays readable and only the result code tells whether a call failed.
TEST_F(CaptureTest, StepsByResultAndSqlErrorAnswer) {
    struct Case {
        RETCODE rc;
        // What the scripted SQLError answers: 0 or 1 keeps the client's text, while 100 or an
        // invalid handle brings the fallback text with native code 0.
        RETCODE errorResult;
        const char* message;
        SDWORD native;
        bool asked;
    } cases[] = {
        {SQL_SUCCESS, SQL_SUCCESS, "earlier", 7, false},         // a success keeps the record
        {SQL_SUCCESS_WITH_INFO, SQL_SUCCESS, "client says", 4711, true},  // a warning is captured
        {SQL_NEED_DATA, SQL_SUCCESS, "client says", 4711, true},
        {SQL_NO_DATA_FOUND, SQL_SUCCESS, "client says", 4711, true},
        {SQL_ERROR, SQL_SUCCESS_WITH_INFO, "client says", 4711, true},
        {SQL_ERROR, SQL_NO_DATA_FOUND, "Error of SQLError", 0, true},
        {SQL_ERROR, SQL_INVALID_HANDLE, "Error of SQLError", 0, true},
    };
    for (const Case& c : cases) {
        fake::reset();
        std::snprintf(gLastError.message, sizeof gLastError.message, "earlier");
        gLastError.nativeCode = 7;
        fake::state().errorResult = c.errorResult;
        fake::state().message = "client says";
        int stmt = 0;
        EXPECT_EQ(CaptureError(c.rc, nullptr, nullptr, &stmt), c.rc);
        EXPECT_STREQ(GetErrMsg(), c.message) << c.rc << " " << c.errorResult;
        EXPECT_EQ(GetErrCode(), c.native) << c.rc << " " << c.errorResult;
        // The log shows 0 for a null handle; here only the statement is given.
        EXPECT_EQ(fake::called("SQLError(00S)"), c.asked) << c.rc;
    }
}

// The fallback replaces the message and the native code but not sqlState, so a state from an
// earlier failure can stand beside it.
TEST_F(CaptureTest, FailingSqlErrorKeepsTheStateItLeft) {
    std::memcpy(gLastError.sqlState, "HY000", 6);
    fake::state().errorResult = SQL_ERROR;
    CaptureError(SQL_ERROR, nullptr, nullptr, nullptr);
    EXPECT_STREQ(gLastError.sqlState, "HY000");
    EXPECT_STREQ(GetErrMsg(), "Error of SQLError");
}

// The kind follows from the code's first decimal digit: up to 2 gives 1, 3 to 5 give 2, higher
// ones 3. Code 4402 thus has kind 2 and the kind text 00002.
TEST(MessageTable, RowsFollowTheirCodes) {
    std::set<std::int32_t> codes;
    std::size_t longest = 0;
    for (const MessageEntry& row : MessageTable) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_EQ(row.trailer, 65535u);
        longest = std::max(longest, std::strlen(row.message));
        // The closing row has its own kind, kind text and key, checked after the loop.
        if (row.code == -999) continue;
        const char first = std::to_string(row.code)[0];
        const int kind = first <= '2' ? 1 : first <= '5' ? 2 : 3;
        EXPECT_EQ(row.kind, kind) << row.code;
        EXPECT_EQ(std::string(row.kindText), "0000" + std::to_string(kind)) << row.code;
        EXPECT_EQ(std::strncmp(row.key, "MSG_", 4), 0) << row.code;
        EXPECT_GT(std::strlen(row.message), 0u) << row.code;
    }
    // The count includes the closing row; adding or removing a message changes it.
    EXPECT_EQ(codes.size(), 249u);
    EXPECT_EQ(longest, 145u);
    // GetKputError stops at -999, so a row placed after it would never be found.
    const MessageEntry& last = MessageTable[MESSAGE_TABLE_ROWS - 1];
    EXPECT_EQ(last.code, -999);
    EXPECT_EQ(last.kind, -999);
    EXPECT_STREQ(last.kindText, "xxxxx");
    EXPECT_STREQ(last.key, "ERR_NO_SUCH_ERROR");
}

// The lookup compares the low 16 bits as a signed number, so codes 65536 apart share a text. A
// code without a row runs on to the closing one.
TEST(MessageTable, KputErrorByLow16Bits) {
    struct Case {
        SDWORD code;
        const char* text;
    } cases[] = {
        {5801, "Error"},
        {1101, "Connect failed."},
        {66637, "Connect failed."},  // 66637 & 0xFFFF = 1101
        {8701, "File already exists, overwrite?"},
        {4402, "Droped domain successfully."},
        {-999, "No such error code !!!!"},
        {1, "No such error code !!!!"},
        {0, "No such error code !!!!"},
        {65536 - 999, "No such error code !!!!"},  // narrows to -999
    };
    for (const Case& c : cases) EXPECT_STREQ(GetKputError(c.code), c.text) << c.code;
    EXPECT_EQ(std::strlen(GetKputError(7102)), 145u);
}

// GetErrMsgWithCode hands the full code to utRetCode and does not search MessageTable, though both
// give the same text for an unknown code.
TEST(MessageTable, ClientCodesGoToTheClientTable) {
    EXPECT_STREQ(GetErrMsgWithCode(-12345678), "No such error code !!!!");
    EXPECT_STRNE(GetErrMsgWithCode(6163), "No such error code !!!!");
}

}  // namespace
