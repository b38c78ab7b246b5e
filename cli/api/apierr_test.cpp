// Error records and SQLError from a handle's own record: the return values of
// internal codes, the message formats, cut messages, the choice of the
// handle, and texts that fill their fields to the last byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cli/api/apiclrst.h"
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apigeterr.h"
#include "cli/include/qvapi.h"
#include "testutil/tuclient.h"
#include "ut/src/uterr.h"
#include "ut/src/uterrno.h"

namespace {

struct Report {
    RETCODE ret;
    std::string state;
    SDWORD native;
    std::string msg;
    SWORD len;
};

Report sqlError(HENV henv, HDBC hdbc, HSTMT hstmt, SWORD size = 512) {
    UCHAR state[6] = "?????";
    UCHAR msg[512];
    std::memset(msg, '#', sizeof msg);
    Report r{};
    r.native = -7;
    r.len = -7;
    r.ret = SQLError(henv, hdbc, hstmt, state, &r.native, msg, size, &r.len);
    r.state = reinterpret_cast<char*>(state);
    if (size > 0) r.msg.assign(reinterpret_cast<char*>(msg), strnlen(reinterpret_cast<char*>(msg), sizeof msg));
    return r;
}

TEST(RetCode, OdbcReturnOfInternalCodes) {
    struct Case {
        int code;
        std::int16_t ret;
    } cases[] = {
        {0, 0},      {41, 100},  {62, 100},  {5316, 99},  {5102, -2}, {5103, -2},   {5104, -2},
        {42, 1},     {61, 1},    {63, 1},    {64, 1},     {87, 1},    {3001, 1},    {8328, 1},
        {100, -1},   {5308, -1}, {10027, -1}, {21522, -1}, {25350, -1}, {12345, -1}, {-5, -1},
    };
    TuClient t;
    for (const Case& c : cases) {
        std::int16_t ret = 77;
        t.cdcb()->errMode = API_ERRMODE_QUEUE;
        EXPECT_EQ(apiRetCode(t.cdcb(), nullptr, c.code, &ret), c.code);
        EXPECT_EQ(ret, c.ret) << c.code;
        EXPECT_EQ(t.cdcb()->err.code, static_cast<std::int16_t>(c.code));
        EXPECT_EQ(t.cdcb()->errMode, API_ERRMODE_RECORD);
    }
    // Without a live CDCB the statement takes the code; with neither only the
    // mapping is given.
    CCMD* s = t.addStmt(0);
    std::int16_t ret = 0;
    apiRetCode(nullptr, s, 5313, &ret);
    EXPECT_EQ(s->err.code, 5313);
    EXPECT_EQ(ret, -1);
    CCMD fake{};
    fake.mark = CCMD_MARK;
    apiRetCode(nullptr, &fake, 5313, &ret);
    EXPECT_EQ(fake.err.code, 0);
}

TEST(ErrorRecord, PostClearTextAndSave) {
    TuClient t;
    CCMD* s = t.addStmt(0);
    EXPECT_EQ(apiPostError(s, 5313, 42, "C:\\src\\cli\\apifetchrow.c", 1, 2, 3), 5313);
    EXPECT_EQ(s->err.code, 5313);
    EXPECT_EQ(s->err.blk.line, 42);
    EXPECT_EQ(s->err.blk.value3, 3);
    EXPECT_EQ(std::string(s->err.blk.file, 12), std::string("apifetchro\0\0", 12));
    apiPostError(t.cdcb(), 5305, 7, nullptr, 0, 0, 0);
    EXPECT_STREQ(t.cdcb()->err.blk.file, "unknown   ");
    EXPECT_EQ(apiPostError(nullptr, 6104, 1, "x", 0, 0, 0), 6104);

    apiSetErrorText(s, "%s", std::string(200, 'z').c_str());
    EXPECT_EQ(std::strlen(s->err.blk.text), 79u);
    apiSaveErrorBlock(s);
    apiPostError(s, 64, 9, "other.cpp", 0, 0, 0);
    apiSetErrorText(s, "later");
    apiRestoreErrorBlock(s);
    EXPECT_EQ(s->err.blk.line, 42);
    EXPECT_EQ(std::strlen(s->err.blk.text), 79u);

    s->err.pending = 100;
    s->queueArea.first = 62;
    s->queueArea.end = 1;
    EXPECT_EQ(apiQueueCount(s), 3);
    apiClearError(s);
    EXPECT_EQ(s->err.code, 0);
    EXPECT_EQ(s->err.pending, 100);
    EXPECT_EQ(s->err.blk.line, 0);
    EXPECT_EQ(s->err.blk.text[0], '\0');
    EXPECT_EQ(apiQueueCount(s), 0);
    s->queueArea.first = 64;
    EXPECT_EQ(apiQueueCount(s), 0);
}

TEST(SqlError, NothingAfterASuccessfulCall) {
    TuClient t;
    t.setSession(5);
    UWORD flag = 0;
    ASSERT_EQ(SQLGetFunctions(t.hdbc, 1, &flag), SQL_SUCCESS);
    Report r = sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(r.state, "00000");
    EXPECT_EQ(r.native, 0);
    EXPECT_EQ(r.msg, "");
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
}

// The message of each kind of row, from the connection's own record.
TEST(SqlError, MessageFormats) {
    struct Case {
        int code;
        bool verbose;
        const char* own;
        const char* state;
        int native;
        std::string msg;
    } cases[] = {
        // append flag 1
        {6002, false, "FROM", "37000", 6002, std::string(utRetCode(6002)) + " FROM"},
        {6002, true, "FROM", "37000", 6002, std::string(utRetCode(6002)) + " FROM [apiscopt 81],5,0,0"},
        {5313, false, ": Need data state (S8)", "S1010", 5313, "function sequence error : Need data state (S8)"},
        // append flag 0
        {5308, false, "ignored", "S1009", 5308, utRetCode(5308)},
        {5308, true, "ignored", "S1009", 5308, std::string(utRetCode(5308)) + " [apiscopt 81],5,0,0"},
        {64, true, "", "01004", 64, utRetCode(64)},  // a warning shows no position
        // internal codes show where they arose
        {5301, false, "", "S1000", 5301, std::string(utRetCode(5301)) + " (apiscopt81)"},
        {6104, false, "", "S1000", 6104, std::string(utRetCode(6104)) + " (apiscopt81)"},
        {5301, true, "", "S1000", 5301, std::string(utRetCode(5301)) + " [apiscopt 81],5,0,0"},
        // mapped codes: the row they map to, the original code as value3
        {21522, false, "", "S1000", 25350, utRetCode(25350)},
        {21522, true, "", "S1000", 25350, std::string(utRetCode(25350)) + " [apiscopt 81],5,0,21522"},
        {801, false, "", "S1000", 6187, std::string(utRetCode(6187)) + " (apiscopt81)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TuClient t;
        t.cdcb()->verbose = c.verbose ? 1 : 0;
        apiPostError(t.cdcb(), c.code, 81, "cli/api/apiscopt.cpp", 5, 0, 0);
        std::strcpy(t.cdcb()->err.blk.text, c.own);
        t.dbc()->lastCode = static_cast<std::int16_t>(c.code);
        Report r = sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT);
        EXPECT_EQ(r.ret, SQL_SUCCESS);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.native, c.native);
        EXPECT_EQ(r.msg, c.msg);
        EXPECT_EQ(r.len, static_cast<SWORD>(c.msg.size()));
        // Reported once; the connection is not open, so no queue follows.
        EXPECT_EQ(t.cdcb()->errMode, API_ERRMODE_ASK);
        EXPECT_EQ(sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
    }
}

TEST(SqlError, CutMessageKeepsTheFullLength) {
    TuClient t;
    apiPostError(t.cdcb(), 5308, 81, "apiscopt.cpp", 0, 0, 0);
    t.dbc()->lastCode = 5308;
    const std::string full = utRetCode(5308);
    Report r = sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT, 10);
    EXPECT_EQ(r.ret, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(r.msg, full.substr(0, 9));
    EXPECT_EQ(r.len, static_cast<SWORD>(full.size()));
    EXPECT_EQ(r.state, "S1009");

    // A buffer of exactly the message and its terminator is not cut.
    apiPostError(t.cdcb(), 5308, 81, "apiscopt.cpp", 0, 0, 0);
    t.cdcb()->errMode = API_ERRMODE_RECORD;
    r = sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT, static_cast<SWORD>(full.size() + 1));
    EXPECT_EQ(r.ret, SQL_SUCCESS);
    EXPECT_EQ(r.msg, full);
}

TEST(SqlError, BufferChecksAndNullOuts) {
    TuClient t;
    apiPostError(t.cdcb(), 5308, 81, "apiscopt.cpp", 0, 0, 0);
    t.dbc()->lastCode = 5308;
    // A negative size is refused and consumes nothing.
    UCHAR msg[8];
    EXPECT_EQ(SQLError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT, nullptr, nullptr, msg, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(t.cdcb()->errMode, API_ERRMODE_RECORD);
    // No outs at all: only the return and the position move.
    EXPECT_EQ(SQLError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT, nullptr, nullptr, nullptr, 0, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(t.cdcb()->errMode, API_ERRMODE_ASK);
}

TEST(SqlError, StatementBeforeConnectionBeforeEnvironment) {
    TuClient t;
    CCMD* s = t.addStmt(0);
    apiPostError(t.cdcb(), 5305, 1, "apiconn.cpp", 0, 0, 0);
    t.dbc()->lastCode = 5305;
    t.env()->lastCode = 5332;
    apiPostError(s, 5313, 2, "apistate.cpp", 0, 0, 0);
    std::strcpy(s->err.blk.text, ": Allocated state");
    Report r = sqlError(t.henv, t.hdbc, s);
    EXPECT_EQ(r.native, 5313);
    EXPECT_EQ(r.msg, "function sequence error : Allocated state");
    EXPECT_EQ(sqlError(t.henv, t.hdbc, s).ret, SQL_NO_DATA_FOUND);  // the statement's errors only
    r = sqlError(t.henv, t.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.native, 5305);
    EXPECT_EQ(r.state, "08003");
    r = sqlError(t.henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
    EXPECT_EQ(r.native, 5332);
    EXPECT_EQ(r.msg, utRetCode(5332));  // the environment's message is the table's text alone
    EXPECT_EQ(sqlError(t.henv, SQL_NULL_HDBC, SQL_NULL_HSTMT).ret, SQL_NO_DATA_FOUND);
}

// Texts and file names that fill their fields without a terminator are read
// within the field.
TEST(SqlError, UnterminatedFieldsStayInside) {
    TuClient t;
    t.cdcb()->verbose = 1;
    apiPostError(t.cdcb(), 6002, 3, "x.cpp", 0, 0, 0);
    std::memset(t.cdcb()->err.blk.text, 'T', sizeof t.cdcb()->err.blk.text);
    std::memset(t.cdcb()->err.blk.file, 'F', sizeof t.cdcb()->err.blk.file);
    t.dbc()->lastCode = 6002;
    Report r = sqlError(SQL_NULL_HENV, t.hdbc, SQL_NULL_HSTMT);
    EXPECT_EQ(r.ret, SQL_SUCCESS);
    EXPECT_EQ(r.msg, std::string(utRetCode(6002)) + " " + std::string(80, 'T') + " [FFFFFFFF 3],0,0,0");
}

TEST(SqlError, QueueIndexesFromTheRecordAreChecked) {
    TuClient t;
    CCMD* s = t.addStmt(0);
    s->errMode = API_ERRMODE_QUEUE;
    s->queueArea.first = 3;
    s->queueArea.end = 3;
    EXPECT_EQ(sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, s).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(s->queueArea.first, 3);  // an empty queue is not stepped past its end
    s->queueArea.first = 62;
    s->queueArea.end = 1;
    s->queueArea.entries[63].code = 5308;
    s->queueArea.entries[0].code = 6002;
    std::strcpy(s->queueArea.entries[0].text, "WHERE");
    Report r = sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, s);
    EXPECT_EQ(r.native, 5308);
    r = sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, s);
    EXPECT_EQ(r.native, 6002);
    EXPECT_EQ(r.msg, std::string(utRetCode(6002)) + " WHERE");
    EXPECT_EQ(sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, s).ret, SQL_NO_DATA_FOUND);
    EXPECT_EQ(sqlError(SQL_NULL_HENV, SQL_NULL_HDBC, s).ret, SQL_NO_DATA_FOUND);
}

// A live statement's clear against the general one: from records filled
// with generated bytes (codes, pending codes, every field of the block, the
// queue's indexes), both leave the whole statement block the same bytes.
TEST(ClearError, StatementClearMatchesTheGeneralOne) {
    std::mt19937 rng(108);
    for (int round = 0; round < 2000; ++round) {
        static CCMD a;
        static CCMD b;
        auto* p = reinterpret_cast<unsigned char*>(&a);
        for (std::size_t i = 0; i < sizeof a; ++i) p[i] = static_cast<unsigned char>(rng());
        a.mark = CCMD_MARK;
        std::memcpy(static_cast<void*>(&b), &a, sizeof a);
        apiClearError(&a);
        apiClearStmtError(&b);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "round " << round;
    }
}

}  // namespace
