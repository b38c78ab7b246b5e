// SQLExecute against the scripted peer: the request's image (header words,
// ParamBlock, the positioned row id), the parameter check and the
// data-at-execution items made without a request, the first RowBlock served
// by the first fetch, the code kept with a result set, the positioned
// warnings, the execution memory released before the next execution, the
// local commit of autocommit, and execute direct's follow-up execute.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiexec.h"
#include "cli/api/apimark.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::int32_t kSession = 4;
constexpr int kSlot = 5;
constexpr int kOtherSlot = 9;

UCHAR* sql(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

TuPeerReply withParts(TuPeerReply r, const std::vector<TuBytes>& parts) {
    for (const TuBytes& p : parts) r.pieces.push_back(p);
    return r;
}

TuBytes name18(const char* n) {
    std::string s(n);
    s.resize(18, ' ');
    return TuBytes(s.begin(), s.end());
}

const std::vector<TuColumn> kOneInt = {{SDT_INT, 4, 0, 0, 1, "N"}};

struct Execute : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        s = alloc(kSlot);
    }
    CCMD* alloc(int slot) {
        t.peer.add(tuReply(0, 0, slot));
        HSTMT hs = SQL_NULL_HSTMT;
        EXPECT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        return static_cast<CCMD*>(hs);
    }
    CDCB* c() const { return TuPeerEnv::cdcb(h); }
    const TuPeerRequest& lastRequest() const { return t.request(t.sent() - 1); }
    int code(CCMD* st = nullptr) const { return (st != nullptr ? st : s)->err.code; }

    // A prepare answered with a description (and a positioned name).
    RETCODE prepare(CCMD* st, const std::vector<TuColumn>& cols, const std::vector<TuParam>& params,
                    const char* text, const char* cursor = nullptr) {
        std::vector<TuBytes> parts;
        std::uint16_t flags = 0;
        std::int32_t a = 0;
        if (!cols.empty() || !params.empty()) {
            parts.push_back(tuDescribeBlock(cols, params));
            flags |= NET_FLAG_DESCRIBE;
            a = static_cast<std::int32_t>(parts.back().size());
        }
        if (cursor != nullptr) {
            parts.push_back(name18(cursor));
            flags |= NET_FLAG_CURSOR_NAME;
        }
        t.peer.add(withParts(tuReply(0, flags, a, -1), parts));
        return SQLPrepare(st, sql(text), SQL_NTS);
    }
    // The reply of an execute of a query: the flag 2 and a block (none when
    // block is empty).
    void scriptRows(const TuBytes& block, int replyCode = 0) {
        std::vector<TuBytes> parts;
        if (!block.empty()) parts.push_back(block);
        TuPeerReply r = replyCode >= 100 ? tuErrorReply(replyCode, 7, "exexec", "failed") : tuReply(replyCode);
        r.pieces[0] = tuReplyHeaderBytes(
            netReplyHeader(replyCode, NET_FLAG_ROWS, 0, static_cast<std::int32_t>(block.size()), -1));
        for (const TuBytes& p : parts) r.pieces.push_back(p);
        t.peer.add(r);
    }
    // The cursor statement cur holds a result of kind 7 and its second row
    // is current.
    void openCursorOnRow2(CCMD* cur) {
        c()->autocommit = 0;
        ASSERT_EQ(prepare(cur, kOneInt, {}, "SELECT N FROM T FOR UPDATE"), SQL_SUCCESS);
        scriptRows(tuRowBlock(1, {{tuInt4(1)}, {tuInt4(2)}, {tuInt4(3)}}, 7));
        ASSERT_EQ(SQLExecute(cur), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

TEST_F(Execute, WithoutParametersSendsTheHeaderAlone) {
    ASSERT_EQ(prepare(s, {}, {}, "DELETE FROM T"), SQL_SUCCESS);
    t.peer.add(tuReply(0, 0, 0, 0, 12));
    c()->autocommit = 0;
    const std::size_t before = t.sent();
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), before + 1);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, -1, kSlot, 0));
    EXPECT_TRUE(lastRequest().body.empty());
    SDWORD n = 0;
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 12);
    // Executed again from the executed state, with the same image.
    t.peer.add(tuReply(0, 0, 0, 0, 0));
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, -1, kSlot, 0));
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
}

TEST_F(Execute, NotPreparedIsASequenceError) {
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
    EXPECT_EQ(SQLExecute(SQL_NULL_HSTMT), SQL_INVALID_HANDLE);
    EXPECT_EQ(t.sent(), before);
}

TEST_F(Execute, ParametersTravelInTheBlock) {
    ASSERT_EQ(prepare(s, {}, {{SDT_INT, 4}, {SDT_CHR, 8}}, "INSERT INTO T VALUES (?, ?)"), SQL_SUCCESS);
    SDWORD v = 77;
    char text[] = "abc";
    SDWORD textLen = SQL_NTS;
    // Parameter 3 is beyond the statement's count: neither checked (it has
    // no value) nor sent.
    SDWORD nts = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, text, 0, &textLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 8, 0, nullptr, 0, &nts), SQL_SUCCESS);
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    c()->autocommit = 0;
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    const TuPeerRequest& r = lastRequest();
    // Three entries of 8 bytes, then 4 bytes of the integer and 3 of the text.
    const std::int32_t length = 24 + 4 + 3;
    EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, -1, kSlot, length));
    ASSERT_EQ(r.body.size(), static_cast<std::size_t>(length));
    std::int32_t value = 0;
    std::memcpy(&value, r.body.data() + 24, 4);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(std::string(r.body.begin() + 28, r.body.end()), "abc");
    // The current values at each execution.
    v = 78;
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    std::memcpy(&value, lastRequest().body.data() + 24, 4);
    EXPECT_EQ(value, 78);
    // The ParamBlock went with the reply.
    EXPECT_EQ(s->paramBlock, nullptr);
}

TEST_F(Execute, TooFewBoundParameters) {
    ASSERT_EQ(prepare(s, {}, {{SDT_INT, 4}, {SDT_INT, 4}, {SDT_INT, 4}}, "INSERT INTO T VALUES (?, ?, ?)"),
              SQL_SUCCESS);
    SDWORD v = 1;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_TOO_FEW_PARAM_NUM);
    EXPECT_EQ(std::string(s->err.blk.text), ": 3 ");
    EXPECT_EQ(s->err.blk.value1, 3);
    EXPECT_EQ(s->err.blk.value2, 1);
    EXPECT_EQ(t.sent(), before);
    char state[6] = "";
    SDWORD native = 0;
    UCHAR msg[256];
    ASSERT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, s, reinterpret_cast<UCHAR*>(state), &native, msg, sizeof msg,
                       nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(native, ERR_TOO_FEW_PARAM_NUM);
    EXPECT_STREQ(state, "07001");
}

TEST_F(Execute, DataAtExecutionWaitsWithoutARequest) {
    ASSERT_EQ(prepare(s, {}, {{SDT_INT, 4}, {SDT_CHR, 10}}, "INSERT INTO T VALUES (?, ?)"), SQL_SUCCESS);
    SDWORD v = 1;
    char token[] = "token";
    SDWORD dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, token, 0, &dae), SQL_SUCCESS);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLExecute(s), SQL_NEED_DATA);
    EXPECT_EQ(t.sent(), before);
    EXPECT_EQ(s->state & STATE_MASK, 8u);
    EXPECT_NE(s->state & STATE_FROM_EXECUTE, 0u);
    ASSERT_NE(s->daeItems, nullptr);
    EXPECT_EQ(s->daeCount, 1);
    EXPECT_EQ(s->daeRemaining, 1);
    EXPECT_EQ(s->daeIndex, 0);
    EXPECT_EQ(s->daeItems[0].param, 2);
    EXPECT_EQ(s->daeItems[0].putState, 0);
    EXPECT_EQ(s->daeItems[0].sdt, SDT_CHR);
    EXPECT_EQ(s->daeItems[0].valueLength, 10);
    EXPECT_EQ(s->daeItems[0].value, nullptr);
    // SQL_LEN_DATA_AT_EXEC(n) counts as well.
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
    dae = -100 - 5;
    SDWORD dae1 = -100;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &dae1), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s), SQL_NEED_DATA);
    EXPECT_EQ(s->daeCount, 2);
    EXPECT_EQ(s->daeItems[0].param, 1);
    EXPECT_EQ(s->daeItems[1].param, 2);
    EXPECT_EQ(t.sent(), before);
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);
}

TEST_F(Execute, QueryRowsServedByTheFirstFetch) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, kOneInt, {}, "SELECT N FROM T"), SQL_SUCCESS);
    scriptRows(tuRowBlock(1, {{tuInt4(10)}, {tuInt4(20)}}), ERR_NO_MORE_REC);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    EXPECT_EQ(s->hasResultSet, 1);
    EXPECT_EQ(s->err.pending, ERR_NO_MORE_REC);
    ASSERT_NE(s->rows, nullptr);
    EXPECT_EQ(s->rows->currentRow, -1);
    EXPECT_EQ(s->rows->rowCount, 2);
    SDWORD n = 0;
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, -1);
    SDWORD v = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    const std::size_t before = t.sent();
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 10);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 20);
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before);
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);

    // Executed twice: the second execution releases the first RowCursor
    // before it sends, and the new block is served from its first row.
    scriptRows(tuRowBlock(1, {{tuInt4(1)}, {tuInt4(2)}, {tuInt4(3)}}));
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 1);
    // An open cursor is closed before the statement runs again.
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_CURSOR_STATE);
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    scriptRows(tuRowBlock(1, {{tuInt4(5)}}), ERR_NO_MORE_REC);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    ASSERT_NE(s->rows, nullptr);
    EXPECT_EQ(s->rows->currentRow, -1);
    EXPECT_EQ(s->rows->rowCount, 1);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
}

// The executions of a prepared query read their blocks into one row cursor,
// kept below the execution mark; an execution without rows serves none of
// the last block's, and preparing again lets the cursor go.
TEST_F(Execute, APreparedQueryKeepsItsRowCursorUntilPreparedAgain) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, kOneInt, {}, "SELECT N FROM T"), SQL_SUCCESS);
    EXPECT_EQ(s->keptRows, nullptr);
    SDWORD v = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    const RowCursor* kept = nullptr;
    const std::vector<std::vector<int>> runs = {{1, 2, 3}, {7}, {}, {4, 5, 6, 8}, {9}};
    for (const std::vector<int>& values : runs) {
        std::vector<TuRow> rows;
        for (int x : values) rows.push_back({tuInt4(x)});
        scriptRows(values.empty() ? TuBytes{} : tuRowBlock(1, rows), ERR_NO_MORE_REC);
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
        if (kept == nullptr) kept = s->keptRows;
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(s->keptRows, kept);
        EXPECT_EQ(s->rows, values.empty() ? nullptr : kept);
        std::vector<int> got;
        while (SQLFetch(s) == SQL_SUCCESS) got.push_back(v);
        EXPECT_EQ(got, values);
        t.peer.add(tuReply(0));
        ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    }
    ASSERT_EQ(prepare(s, kOneInt, {}, "SELECT N FROM U"), SQL_SUCCESS);
    EXPECT_EQ(s->keptRows, nullptr);
    EXPECT_EQ(s->rows, nullptr);
    scriptRows(tuRowBlock(1, {{tuInt4(11)}}), ERR_NO_MORE_REC);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    ASSERT_NE(s->keptRows, nullptr);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 11);
}

TEST_F(Execute, ResultWithoutRowsHasNoCursor) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, kOneInt, {}, "SELECT N FROM T"), SQL_SUCCESS);
    scriptRows({}, ERR_NO_MORE_REC);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    EXPECT_EQ(s->hasResultSet, 1);
    EXPECT_EQ(s->rows, nullptr);
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before);
}

// The code of a re-executed query that fails comes out at the next fetch.
TEST_F(Execute, FailingQueryReportsAtTheFetch) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, kOneInt, {}, "SELECT 1 / N FROM T"), SQL_SUCCESS);
    scriptRows(tuRowBlock(1, {{tuInt4(4)}}), 5002);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    SDWORD v = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &v, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(SQLFetch(s), SQL_ERROR);
    EXPECT_EQ(code(), 5002);
    EXPECT_EQ(std::string(s->err.blk.text), "failed");
    t.peer.add(tuReply(0));
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    // A warning with the rows comes with the last row.
    scriptRows(tuRowBlock(1, {{tuInt4(8)}}), ERR_DATA_CVT_TRUNCATED);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), ERR_DATA_CVT_TRUNCATED);
}

TEST_F(Execute, ErrorOfAStatementWithoutResult) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, {}, {}, "INSERT INTO T VALUES (1)"), SQL_SUCCESS);
    t.peer.add(tuErrorReply(6701, 3, "exdml", "duplicate key"));
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), 6701);
    EXPECT_EQ(s->state & STATE_MASK, 2u);
    // The engine rolled back: every statement's results go.
    t.peer.add(tuErrorReply(10001, 3, "exdml", "rolled back"));
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), 10001);
    // 10027 counts as success.
    t.peer.add(tuErrorReply(ERR_USER_ABORT_TRN, 3, "exdcl", "to savepoint"));
    EXPECT_EQ(SQLExecute(s), SQL_SUCCESS);
}

TEST_F(Execute, PositionedStatementsSendTheCurrentRow) {
    CCMD* cur = alloc(kOtherSlot);
    openCursorOnRow2(cur);
    ASSERT_EQ(prepare(s, {}, {}, "UPDATE T SET N = 0 WHERE CURRENT OF SQL_CUR_9", "SQL_CUR_9"), SQL_SUCCESS);
    struct Case {
        std::int32_t rows;
        RETCODE ret;
        int code;
    };
    const Case cases[] = {{1, SQL_SUCCESS, 0}, {0, SQL_SUCCESS_WITH_INFO, ERR_NO_ROW_DELUPD},
                          {2, SQL_SUCCESS_WITH_INFO, ERR_MANY_ROW_DELUPD}};
    for (const Case& k : cases) {
        t.peer.add(tuReply(0, 0, 0, 0, k.rows));
        EXPECT_EQ(SQLExecute(s), k.ret) << k.rows;
        EXPECT_EQ(s->err.code, k.code) << k.rows;
        const TuPeerRequest& r = lastRequest();
        EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, kOtherSlot, kSlot, 0));
        // The 20-byte header and the row id of row 2 (kind 7 ids 1, 2, 3).
        ASSERT_EQ(r.header.size() + r.body.size(), 28u);
        std::uint64_t id = 0;
        std::memcpy(&id, r.body.data(), 8);
        EXPECT_EQ(id, 2u);
    }
    // The cursor's row is where the next fetch put it.
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    std::uint64_t id = 0;
    std::memcpy(&id, lastRequest().body.data(), 8);
    EXPECT_EQ(id, 3u);
}

TEST_F(Execute, PositionedRefusalsSendNothing) {
    c()->autocommit = 0;
    CCMD* cur = alloc(kOtherSlot);
    const std::size_t start = t.sent();
    ASSERT_EQ(prepare(s, {}, {}, "DELETE FROM T WHERE CURRENT OF NOSUCH", "NOSUCH"), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_CURSOR_NOT_FOUND);
    ASSERT_EQ(prepare(s, {}, {}, "DELETE FROM T WHERE CURRENT OF SQL_CUR_9", "SQL_CUR_9"), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_CURSOR_STATE);
    // Rows without row ids (kind 6).
    ASSERT_EQ(prepare(cur, kOneInt, {}, "SELECT N FROM T"), SQL_SUCCESS);
    scriptRows(tuRowBlock(1, {{tuInt4(1)}, {tuInt4(2)}}));
    ASSERT_EQ(SQLExecute(cur), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(cur), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_NO_CURSOR_FOR_DELUPD);
    // Only the prepares and the cursor's execute went out.
    EXPECT_EQ(t.sent(), start + 4);
}

// In autocommit mode a statement without a result is followed by the local
// commit step: the other statements' results go, but not cursors kept over
// commits.
TEST_F(Execute, AutocommitReleasesOtherResults) {
    for (int keep : {0, 2}) {
        CCMD* cur = alloc(keep == 0 ? 10 : 11);
        c()->cursorCommit = 0;
        ASSERT_EQ(prepare(cur, kOneInt, {}, "SELECT N FROM T"), SQL_SUCCESS);
        scriptRows(tuRowBlock(1, {{tuInt4(1)}, {tuInt4(2)}}));
        ASSERT_EQ(SQLExecute(cur), SQL_SUCCESS);
        ASSERT_NE(cur->rows, nullptr);
        c()->cursorCommit = static_cast<std::int16_t>(keep);
        ASSERT_EQ(prepare(s, {}, {}, "INSERT INTO T VALUES (1)"), SQL_SUCCESS);
        const std::size_t before = t.sent();
        t.peer.add(tuReply(0, 0, 0, 0, 1));
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
        // No commit request: the engine committed already.
        EXPECT_EQ(t.sent(), before + 1);
        if (keep == 2) {
            EXPECT_NE(cur->rows, nullptr);
        } else {
            EXPECT_EQ(cur->rows, nullptr);
        }
        t.peer.add(tuReply(0));
        ASSERT_EQ(SQLFreeStmt(cur, SQL_DROP), SQL_SUCCESS);
    }
}

// Execute direct of a statement that the engine only prepares: the
// follow-up execute goes out at once.
TEST_F(Execute, ExecDirectFollowUps) {
    c()->autocommit = 0;
    const TuBytes d = tuDescribeBlock({}, {{SDT_INT, 4}});
    SDWORD v = 42;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size())), {d}));
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    const std::size_t before = t.sent();
    ASSERT_EQ(SQLExecDirect(s, sql("INSERT INTO T VALUES (?)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), before + 2);
    EXPECT_EQ(t.request(before).decoded.kind, NET_REQ_EXEC_DIRECT);
    const TuPeerRequest& r = lastRequest();
    EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, -1, kSlot, 20));
    std::int32_t value = 0;
    std::memcpy(&value, r.body.data() + 16, 4);
    EXPECT_EQ(value, 42);
    SDWORD n = 0;
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);

    // Bound for data at execution: SQL_NEED_DATA after the prepare alone.
    SDWORD dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &dae), SQL_SUCCESS);
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size())), {d}));
    EXPECT_EQ(SQLExecDirect(s, sql("INSERT INTO T VALUES (?)"), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(t.sent(), before + 3);
    EXPECT_EQ(s->state & STATE_MASK, 8u);
    EXPECT_NE(s->state & STATE_FROM_EXECDIRECT, 0u);
    EXPECT_EQ(s->daeCount, 1);
    EXPECT_EQ(SQLCancel(s), SQL_SUCCESS);

    // No parameter bound at all: 5309 after the prepare.
    ASSERT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size())), {d}));
    EXPECT_EQ(SQLExecDirect(s, sql("INSERT INTO T VALUES (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_TOO_FEW_PARAM_NUM);

    // DELETE ... WHERE CURRENT OF: the name comes first, then the execute
    // with the cursor's statement and row.
    CCMD* cur = alloc(kOtherSlot);
    openCursorOnRow2(cur);
    t.peer.add(withParts(tuReply(0, NET_FLAG_CURSOR_NAME), {name18("SQL_CUR_9")}));
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    const std::size_t at = t.sent();
    ASSERT_EQ(SQLExecDirect(s, sql("DELETE FROM T WHERE CURRENT OF SQL_CUR_9"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(t.sent(), at + 2);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_EXECUTE, 0, 0x2000, kOtherSlot, kSlot, 0));
    ASSERT_EQ(lastRequest().body.size(), 8u);
    // A query with a parameter: its rows come with the follow-up.
    const TuBytes dq = tuDescribeBlock(kOneInt, {{SDT_INT, 4}});
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(dq.size())), {dq}));
    scriptRows(tuRowBlock(1, {{tuInt4(42)}}), ERR_NO_MORE_REC);
    ASSERT_EQ(SQLExecDirect(s, sql("SELECT N FROM T WHERE N = ?"), SQL_NTS), SQL_SUCCESS);
    SDWORD got = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &got, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
}

// Executions over many rounds keep the execution memory bounded: each one
// goes back to the mark after the description.
TEST_F(Execute, ExecutionMemoryIsReleasedEachTime) {
    c()->autocommit = 0;
    ASSERT_EQ(prepare(s, kOneInt, {{SDT_CHR, 200}}, "SELECT N FROM T WHERE C = ?"), SQL_SUCCESS);
    std::string text(200, 'x');
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 200, 0, text.data(), 0, nullptr),
              SQL_SUCCESS);
    ColumnDescription* cols = s->cols;
    for (int i = 0; i < 300; ++i) {
        scriptRows(tuRowBlock(1, {{tuInt4(i)}}), ERR_NO_MORE_REC);
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << i;
        ASSERT_EQ(s->cols, cols);
        ASSERT_EQ(s->colCount, 1);
        t.peer.add(tuReply(0));
        ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    }
    std::size_t blocks = 0;
    HeapCmdList* l = s->resultKey;
    ASSERT_NE(l, nullptr);
    for (const UtBlock* b = l->head; b != nullptr; b = b->next) ++blocks;
    EXPECT_LE(blocks, 6u);
}

// The ParamBlock builder's warning is the call's; with a result set the
// engine's code still waits for the fetch.
TEST_F(Execute, ParamBlockWarningCombines) {
    c()->autocommit = 0;
    char text[] = "abcdefgh";
    ASSERT_EQ(prepare(s, {}, {{SDT_CHR, 4}}, "INSERT INTO T VALUES (?)"), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, text, 0, nullptr), SQL_SUCCESS);
    t.peer.add(tuReply(0, 0, 0, 0, 1));
    EXPECT_EQ(SQLExecute(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(lastRequest().body.begin() + 16, lastRequest().body.end()), "abcd");
    EXPECT_EQ(s->err.pending, 0);

    ASSERT_EQ(prepare(s, kOneInt, {{SDT_CHR, 4}}, "SELECT N FROM T WHERE C = ?"), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 4, 0, text, 0, nullptr), SQL_SUCCESS);
    scriptRows(tuRowBlock(1, {{tuInt4(1)}}), ERR_NO_MORE_REC);
    EXPECT_EQ(SQLExecute(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->err.pending, ERR_NO_MORE_REC);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
}

// A reply of 20000 or more loses the connection: every statement goes back
// to unallocated with the code, nothing more is sent.
TEST_F(Execute, SessionLostReply) {
    ASSERT_EQ(prepare(s, {}, {}, "DELETE FROM T"), SQL_SUCCESS);
    t.peer.add(tuErrorReply(20003, 1, "svmain", "session ended"));
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(t.sent(), before + 1);
    EXPECT_EQ(c()->sessionId, API_SESSION_LOST);
    EXPECT_EQ(s->state & STATE_MASK, 0u);
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(t.sent(), before + 1);
}

// The parameter check as it was before it made one pass over the described
// parameters: the reference of the test below.
bool refDataAtExec(const ParamRecord* r) {
    if (r == nullptr || r->length == nullptr) return false;
    const std::int32_t w = *r->length;
    return w == SQL_DATA_AT_EXEC || w <= -100;
}

int refCheckParams(CCMD* s) {
    int bound = 0;
    while (bound < API_MAX_PARAM && apiParamRecord(s, bound + 1) != nullptr) ++bound;
    const int n = s->paramCount > 0 ? s->paramCount : 0;
    if (n > bound) {
        apiSetErrorText(s, ": %d ", n);
        return API_POST(s, ERR_TOO_FEW_PARAM_NUM, n, bound, 0);
    }
    int waiting = 0;
    for (int i = 1; i <= n; ++i)
        if (refDataAtExec(apiParamRecord(s, i))) ++waiting;
    s->daeCount = s->daeIndex = s->daeRemaining = 0;
    s->daeItems = nullptr;
    if (waiting == 0) return RTN_OK;
    void* mem = nullptr;
    const std::size_t size = sizeof(DataAtExecItem) * static_cast<std::size_t>(waiting);
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, size, &mem, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, static_cast<std::int32_t>(size), 0, 0);
    auto* items = static_cast<DataAtExecItem*>(mem);
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        const ParamRecord* r = apiParamRecord(s, i);
        if (!refDataAtExec(r)) continue;
        items[k] = DataAtExecItem{static_cast<std::int16_t>(i), 0, r->sdt, r->valueLength, nullptr};
        ++k;
    }
    s->daeItems = items;
    s->daeCount = s->daeRemaining = static_cast<std::int16_t>(waiting);
    s->daeIndex = 0;
    return ERR_API_NEED_DATA;
}

// What a check leaves: its code, the posted record, the items to collect.
struct CheckImage {
    int rc;
    int code;
    std::int32_t value1;
    std::int32_t value2;
    std::string text;
    int daeCount;
    int daeIndex;
    int daeRemaining;
    std::vector<int> items;  // param, state, type, length of each
    bool operator==(const CheckImage&) const = default;
};

CheckImage checkImage(CCMD* s, int rc) {
    CheckImage im{rc, s->err.code, s->err.blk.value1, s->err.blk.value2, s->err.blk.text, s->daeCount, s->daeIndex,
                  s->daeRemaining, {}};
    for (int k = 0; k < s->daeCount && s->daeItems != nullptr; ++k) {
        const DataAtExecItem& it = s->daeItems[k];
        im.items.insert(im.items.end(), {it.param, it.putState, it.sdt, it.valueLength, it.value != nullptr ? 1 : 0});
    }
    return im;
}

// Described parameters from none to past the last that can be bound, bound
// in every pattern (all, none, gaps at the start, the middle and the end,
// past the described ones), their length words plain, NULL, to come at
// execution time (both forms) or absent: the check and the reference leave
// the same code, record and items.
TEST_F(Execute, ParameterChecksMatchTheReference) {
    ASSERT_EQ(prepare(s, {}, {{SDT_CHR, 10}}, "INSERT INTO T VALUES (?)"), SQL_SUCCESS);
    std::mt19937 rng(1965);
    static char value[16] = "abc";
    static SDWORD words[API_MAX_PARAM + 1];
    const SDWORD kinds[] = {SQL_NTS, 3, SQL_NULL_DATA, SQL_DATA_AT_EXEC, -100, -105, -99};  // to come at execution time by length: -100 - n
    for (int round = 0; round < 1500; ++round) {
        ASSERT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
        const unsigned shape = rng() % 6;
        const int described = shape == 0 ? 0 : shape == 1 ? API_MAX_PARAM + static_cast<int>(rng() % 2) : 1 + static_cast<int>(rng() % 40);
        const int gap = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % (described + 2)) : -1;
        const int upTo = shape == 1 ? API_MAX_PARAM : described + static_cast<int>(rng() % 3);
        for (int i = 1; i <= upTo && i <= API_MAX_PARAM; ++i) {
            if (i == gap) continue;
            // The word is read at each execution: it is set after the bind.
            words[i] = SQL_NTS;
            SDWORD* word = rng() % 6 == 0 ? nullptr : &words[i];
            ASSERT_EQ(SQLBindParameter(s, static_cast<UWORD>(i), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 10, 0, value, 0,
                                       word),
                      SQL_SUCCESS)
                << i;
            words[i] = kinds[rng() % 7];
        }
        s->paramCount = static_cast<std::int16_t>(described);
        // Both start from the same leftovers, which a refusal leaves alone.
        s->daeItems = nullptr;
        s->daeCount = s->daeIndex = s->daeRemaining = 7;
        apiClearError(s);
        const CheckImage want = checkImage(s, refCheckParams(s));
        s->daeItems = nullptr;
        s->daeCount = s->daeIndex = s->daeRemaining = 7;
        apiClearError(s);
        const CheckImage got = checkImage(s, apiCheckParams(s));
        ASSERT_EQ(got, want) << "round " << round << " described " << described << " gap " << gap;
        s->daeItems = nullptr;
        s->daeCount = s->daeIndex = s->daeRemaining = 0;
        s->paramCount = 1;
    }
}

}  // namespace

namespace {

// Where a list stands: its blocks, the position of its mark in the chain
// (-1 none, -2 a block outside it), and the number of lists in use.
struct ListImage {
    bool given;
    int blocks;
    int markAt;
    int lists;
    bool operator==(const ListImage&) const = default;
};

ListImage imageOf(const Heap* heap, const HeapCmdList* l) {
    ListImage im{l == nullptr, 0, -1, heap->cmd.count};
    if (l == nullptr) return im;
    if (l->mark != nullptr) im.markAt = -2;
    for (const UtBlock* b = l->head; b != nullptr; b = b->next, ++im.blocks)
        if (b == l->mark) im.markAt = im.blocks;
    return im;
}

// The execution memory's in-place truncates against the heap's own calls:
// two heaps go through the same generated allocations, marks and truncates
// (including truncates without a mark, twice in a row, of a list emptied and
// given back), one through utHeapTruncate and utHeapTruncateMark, the other
// through apiTruncate and apiTruncateMark; codes and lists agree after every
// step.
TEST(ExecutionMark, InPlaceTruncatesMatchTheHeapsCalls) {
    std::mt19937 rng(65);
    for (int round = 0; round < 300; ++round) {
        Heap* ref = nullptr;
        Heap* got = nullptr;
        ASSERT_EQ(utHeapCreate(&ref), 0);
        ASSERT_EQ(utHeapCreate(&got), 0);
        HeapCmdList* refKey = nullptr;
        HeapCmdList* gotKey = nullptr;
        // Another list in use beside, as a connection's other statements.
        HeapCmdList* refOther = nullptr;
        HeapCmdList* gotOther = nullptr;
        void* p = nullptr;
        ASSERT_EQ(utHeapAlloc(ref, HEAP_LVL_CMD, 16, &p, &refOther), 0);
        ASSERT_EQ(utHeapAlloc(got, HEAP_LVL_CMD, 16, &p, &gotOther), 0);
        for (int step = 0; step < 40; ++step) {
            const unsigned op = rng() % 6;
            int a = 0;
            int b = 0;
            if (op <= 1) {
                static const std::size_t sizes[] = {8, 24, 200, 3000, 9000};
                const std::size_t size = sizes[rng() % 5];
                a = utHeapAlloc(ref, HEAP_LVL_CMD, size, &p, &refKey);
                b = utHeapAlloc(got, HEAP_LVL_CMD, size, &p, &gotKey);
            } else if (op == 2) {
                if (refKey == nullptr) continue;
                a = utHeapMark(ref, HEAP_LVL_CMD, &refKey);
                b = utHeapMark(got, HEAP_LVL_CMD, &gotKey);
            } else if (op == 3) {
                if (refKey == nullptr) continue;
                a = utHeapTruncate(ref, HEAP_LVL_CMD, &refKey);
                b = apiTruncate(got, &gotKey);
            } else {
                if (refKey == nullptr) continue;
                a = utHeapTruncateMark(ref, HEAP_LVL_CMD, &refKey);
                b = apiTruncateMark(got, &gotKey);
            }
            ASSERT_EQ(b, a) << "round " << round << " step " << step << " op " << op;
            ASSERT_EQ(imageOf(got, gotKey), imageOf(ref, refKey)) << "round " << round << " step " << step << " op " << op;
        }
        ASSERT_EQ(utHeapDestroy(ref), 0);
        ASSERT_EQ(utHeapDestroy(got), 0);
    }
}

}  // namespace
