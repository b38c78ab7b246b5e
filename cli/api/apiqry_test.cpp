// The query path against the scripted peer: prepare and the describe calls,
// execute direct with its reply orders, fetch over RowBlocks built here, and
// malformed descriptions and blocks, each refused with the connection kept
// in step for the next request.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <random>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apicvtfast.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

namespace {

// The Query fixture connects a real client to a scripted peer and allocates one statement; a test
// queues replies, calls the SQL functions, and checks the results together with the number of
// requests sent. That number matters as much as the data, because many rules here are about calls
// that must not reach the engine. Descriptions and RowBlocks are built as bytes, so damaged ones
// pass through the same reading code as sound ones. The later tests call apiCheckRowBlock and
// apiServeRow directly and compare them, over seeded random input, with plain reference versions
// kept in this file.
constexpr std::int32_t kSession = 4;
constexpr int kSlot = 5;

// The SQL functions take a non-const pointer. The literals behind it must not be written to, so
// this suits input arguments only.
UCHAR* sql(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

// Appends the parts behind the reply's header in the order given. The order is part of what is
// tested, since the client reads the parts one after the other from the stream.
TuPeerReply withParts(TuPeerReply r, const std::vector<TuBytes>& parts) {
    for (const TuBytes& p : parts) r.pieces.push_back(p);
    return r;
}

// Pads with blanks to the 18 bytes of a name on the wire; a longer name would be cut.
TuBytes name18(const char* n) {
    std::string s(n);
    s.resize(18, ' ');
    return TuBytes(s.begin(), s.end());
}

struct Query : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        // The reply to the allocation must be queued before the call. The slot number it carries
        // is the one later requests are expected to show in their headers.
        t.peer.add(tuReply(0, 0, kSlot));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        // The handle is the CCMD itself, which lets the tests read the statement's fields beside
        // what the SQL functions report.
        s = static_cast<CCMD*>(hs);
    }
    CDCB* c() const { return TuPeerEnv::cdcb(h); }
    const TuPeerRequest& lastRequest() const { return t.request(t.sent() - 1); }
    std::string text() const { return s->err.blk.text; }
    int code() const { return s->err.code; }

    // A prepare answered with the description of cols (and params).
    RETCODE prepare(const std::vector<TuColumn>& cols, const std::vector<TuParam>& params = {},
                    const char* stmt = "SELECT * FROM T") {
        const TuBytes d = tuDescribeBlock(cols, params);
        // The header announces the description's length and the description follows as a separate
        // part. Tests with malformed descriptions build this reply by hand in order to damage the
        // part.
        t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size()), -1), {d}));
        return SQLPrepare(s, sql(stmt), SQL_NTS);
    }

    // An execute direct whose reply carries the description and a first
    // block (none when block is empty).
    RETCODE select(const std::vector<TuColumn>& cols, const TuBytes& block, int code = 0) {
        const TuBytes d = tuDescribeBlock(cols);
        std::vector<TuBytes> parts{d};
        // An empty block adds no part and the header then says 0 bytes, but the rows flag stays
        // set: the reply announces a result that has no first block.
        if (!block.empty()) parts.push_back(block);
        t.peer.add(withParts(tuReply(code, NET_FLAG_DESCRIBE | NET_FLAG_ROWS, static_cast<std::int32_t>(d.size()),
                                     static_cast<std::int32_t>(block.size()), -1),
                             parts));
        return SQLExecDirect(s, sql("SELECT * FROM T"), SQL_NTS);
    }

    // A fetch reply bringing block with code.
    void scriptBlock(const TuBytes& block, int code = 0) {
        t.peer.add(withParts(tuReply(code, NET_FLAG_ROWS, 0, static_cast<std::int32_t>(block.size())), {block}));
    }

    // A plain request after a refusal: the connection is still in step
    // when the peer's next reply is read as the answer to it.
    void expectInStep() {
        SDWORD n = 0;
        // The last value is the row count of the reply. Bytes left over from the refused reply
        // would be read in place of this header, and the 7 would not arrive.
        t.peer.add(tuReply(0, 0, 0, 0, 7));
        ASSERT_EQ(SQLExecDirect(s, sql("UPDATE T SET A = 1"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
        EXPECT_EQ(n, 7);
    }

    // SQL_CLOSE of a statement whose result was met (request kind 9).
    void closeCursor() {
        // Closing sends a request once a result was met, so its reply has to be queued or the call
        // would have nothing to read.
        t.peer.add(tuReply(0));
        ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

const std::vector<TuColumn> kThree = {
    {SDT_INT, 4, 0, 0, 0, "ID"},
    {SDT_CHR, 20, 0, 0, 1, "NAME"},
    {SDT_DATE, 4, 0, 0, 3, "BORN"},
};

TEST_F(Query, PrepareSendsTextAndKeepsTheDescription) {
    // The marker is an integer of length 2, so it must be described as SMALLINT with precision 5
    // and not as INTEGER with 10.
    ASSERT_EQ(prepare(kThree, {{SDT_INT, 2, 0, 0, 1}}), SQL_SUCCESS);
    const TuPeerRequest& r = lastRequest();
    // 15 is the length of the statement text, measured by the client because SQL_NTS was passed.
    EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_PREPARE, 15, 0, 0, kSlot, 0));
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "SELECT * FROM T");
    SWORD n = 0;
    ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(SQLNumParams(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(s->planTextLen, -1);
    SWORD type = 0, scale = 0, nullable = 0;
    UDWORD prec = 0;
    ASSERT_EQ(SQLDescribeParam(s, 1, &type, &prec, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_SMALLINT);
    EXPECT_EQ(prec, 5u);
    EXPECT_EQ(SQLDescribeParam(s, 2, &type, &prec, &scale, &nullable), SQL_ERROR);
    EXPECT_EQ(code(), ERR_PARM_OUT_OF_RANGE);
    // An error reply keeps the description in place.
    t.peer.add(tuErrorReply(6104, 10, "sqlprep", "syntax"));
    EXPECT_EQ(SQLPrepare(s, sql("SELEC"), SQL_NTS), SQL_ERROR);
    // The three columns of the first prepare are still there after the failed one.
    EXPECT_EQ(s->colCount, 3);
    EXPECT_NE(s->cols, nullptr);
}

// No reply is queued in this test: each refusal must come from the client's own checks, and the
// unchanged request count at the end proves it.
TEST_F(Query, PrepareTextChecksSendNothing) {
    const std::size_t before = t.sent();
    EXPECT_EQ(SQLPrepare(s, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_ARG_VAL);
    EXPECT_EQ(SQLPrepare(s, sql("X"), 0), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_BUFFER_LEN);
    // 40000 characters exceed the limit of 32767. The text is passed once with its length and once
    // with SQL_NTS, so the limit is checked for a given and for a measured length.
    std::string big(40000, 'x');
    EXPECT_EQ(SQLPrepare(s, sql(big.c_str()), static_cast<SDWORD>(big.size())), SQL_ERROR);
    EXPECT_EQ(code(), ERR_STMT_TOO_LONG);
    EXPECT_EQ(text(), ": 32767");
    EXPECT_EQ(SQLPrepare(s, sql(big.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_STMT_TOO_LONG);
    EXPECT_EQ(SQLExecDirect(s, sql(big.c_str()), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_STMT_TOO_LONG);
    EXPECT_EQ(t.sent(), before);
}

TEST_F(Query, NothingDescribedAndPositionedName) {
    t.peer.add(tuReply(0, 0, 0, 0));
    ASSERT_EQ(SQLPrepare(s, sql("CREATE TABLE T (A INT)"), SQL_NTS), SQL_SUCCESS);
    // Starts at -1 so that the 0 found afterwards must have been written by the call.
    SWORD n = -1;
    ASSERT_EQ(SQLNumResultCols(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s->cols, nullptr);

    t.peer.add(withParts(tuReply(0, NET_FLAG_CURSOR_NAME), {name18("C1")}));
    ASSERT_EQ(SQLPrepare(s, sql("UPDATE T SET A = 1 WHERE CURRENT OF C1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(s->positioned, 1);
    // Compares all 18 bytes, so the name has to be kept with its blank padding and not as a
    // terminated string.
    EXPECT_EQ(std::memcmp(s->posCursorName, "C1                ", 18), 0);
}

// The name buffer's size includes the terminator: ABCDE fits in 6 bytes, while 5 bytes give ABCD
// with a warning. The length reported is that of the whole name in both cases, so a caller can see
// how much room it needs.
TEST_F(Query, DescribeColNamesTypesAndNullability) {
    const std::vector<TuColumn> cols = {
        {SDT_INT, 4, 0, 0, 0, "ABCDE"},      {SDT_INT, 2, 0, 0, 1, "S"},     {SDT_DATE, 4, 0, 0, 1, "D"},
        {SDT_DEC, 6, 10, 2, 1, "M"},         {SDT_SERIAL, 4, 0, 0, 3, "K"},  {SDT_FLT, 8, 0, 0, 2, "F"},
        {SDT_CHR, 12, 0, 0, 1, "EIGHTEENCHARSLONG1"},
    };
    ASSERT_EQ(prepare(cols), SQL_SUCCESS);
    struct Case {
        int col;
        SWORD max;
        RETCODE ret;
        std::string name;
        SWORD nameLen, type;
        UDWORD prec;
        SWORD scale, nullable;
    };
    // The rows cover the mappings that do not copy the description: a 2-byte integer is SMALLINT,
    // a decimal reports its precision of 10 and not its 6 bytes, and SERIAL with nullability 3 is
    // reported as nullable.
    const Case cases[] = {
        {1, 6, SQL_SUCCESS, "ABCDE", 5, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {1, 5, SQL_SUCCESS_WITH_INFO, "ABCD", 5, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {2, 4, SQL_SUCCESS, "S", 1, SQL_SMALLINT, 5, 0, SQL_NULLABLE},
        {3, 4, SQL_SUCCESS, "D", 1, SQL_DATE, 11, 0, SQL_NULLABLE},
        {4, 4, SQL_SUCCESS, "M", 1, SQL_DECIMAL, 10, 2, SQL_NULLABLE},
        {5, 4, SQL_SUCCESS, "K", 1, SQL_INTEGER, 10, 0, SQL_NULLABLE},
        {6, 4, SQL_SUCCESS, "F", 1, SQL_DOUBLE, 15, 0, SQL_NULLABLE_UNKNOWN},
        {7, 19, SQL_SUCCESS, "EIGHTEENCHARSLONG1", 18, SQL_CHAR, 12, 0, SQL_NULLABLE},
        {7, 1, SQL_SUCCESS_WITH_INFO, "", 18, SQL_CHAR, 12, 0, SQL_NULLABLE},
    };
    for (const Case& k : cases) {
        UCHAR name[32];
        // The fill makes the check of name[k.max] work: the byte just behind the announced size
        // must still be Z. The largest size in the table is 19, well inside the 32 bytes.
        std::memset(name, 'Z', sizeof name);
        SWORD nameLen = -1, type = 0, scale = -1, nullable = -1;
        UDWORD prec = 0;
        EXPECT_EQ(SQLDescribeCol(s, k.col, name, k.max, &nameLen, &type, &prec, &scale, &nullable), k.ret) << k.col;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), k.name) << k.col;
        EXPECT_EQ(name[k.max], 'Z') << "written past the buffer, column " << k.col;
        EXPECT_EQ(nameLen, k.nameLen);
        EXPECT_EQ(type, k.type) << k.col;
        EXPECT_EQ(prec, k.prec) << k.col;
        EXPECT_EQ(scale, k.scale);
        EXPECT_EQ(nullable, k.nullable) << k.col;
    }
    // Every out may be null.
    EXPECT_EQ(SQLDescribeCol(s, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // A negative size is refused even when there is no name buffer to fill.
    EXPECT_EQ(SQLDescribeCol(s, 1, nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLDescribeCol(s, 8, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(text(), ": 1 ~ 7");
}

// Column 0 is accepted for the count, which belongs to the result and not to a column; column 8 of
// 7 and the unknown attribute 99 are refused.
TEST_F(Query, ColAttributesEveryAttribute) {
    const std::vector<TuColumn> cols = {
        {SDT_INT, 4, 0, 0, 0, "ID"},  {SDT_DEC, 6, 10, 2, 1, "PRICE"}, {SDT_BIN, 8, 0, 0, 1, "RAW"},
        {SDT_DATE, 4, 0, 0, 1, "D"},  {SDT_SERIAL, 4, 0, 0, 3, "K"},   {SDT_VAR, 30, 0, 0, 1, "TXT"},
        {SDT_LCHR, 20, 0, 0, 2, "L"},
    };
    ASSERT_EQ(prepare(cols), SQL_SUCCESS);
    struct Case {
        int col, attr;
        RETCODE ret;
        SDWORD value;
    };
    // Display sizes follow from the text form: 11 for an integer of 10 digits and a sign, 12 for a
    // decimal of 10 digits with sign and point, 16 for 8 binary bytes at two hex digits each.
    const Case cases[] = {
        {0, SQL_COLUMN_COUNT, SQL_SUCCESS, 7},
        {1, SQL_COLUMN_TYPE, SQL_SUCCESS, SQL_INTEGER},
        {1, SQL_COLUMN_LENGTH, SQL_SUCCESS, 4},
        {1, SQL_COLUMN_PRECISION, SQL_SUCCESS, 10},
        {1, SQL_COLUMN_DISPLAY_SIZE, SQL_SUCCESS, 11},
        {1, SQL_COLUMN_NULLABLE, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_UNSIGNED, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_MONEY, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_UPDATABLE, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_AUTO_INCREMENT, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_CASE_SENSITIVE, SQL_SUCCESS, 0},
        {1, SQL_COLUMN_SEARCHABLE, SQL_SUCCESS, 2},
        {2, SQL_COLUMN_DISPLAY_SIZE, SQL_SUCCESS, 12},
        {2, SQL_COLUMN_LENGTH, SQL_SUCCESS, 19},
        {2, SQL_COLUMN_SCALE, SQL_SUCCESS, 2},
        {3, SQL_COLUMN_DISPLAY_SIZE, SQL_SUCCESS, 16},
        {3, SQL_COLUMN_LENGTH, SQL_SUCCESS, 8},
        {4, SQL_COLUMN_DISPLAY_SIZE, SQL_SUCCESS, 10},
        {4, SQL_COLUMN_PRECISION, SQL_SUCCESS, 11},
        {5, SQL_COLUMN_NULLABLE, SQL_SUCCESS, 1},
        {5, SQL_COLUMN_AUTO_INCREMENT, SQL_SUCCESS, 1},
        {6, SQL_COLUMN_CASE_SENSITIVE, SQL_SUCCESS, 1},
        {6, SQL_COLUMN_SEARCHABLE, SQL_SUCCESS, 3},
        {6, SQL_COLUMN_DISPLAY_SIZE, SQL_SUCCESS, 30},
        {7, SQL_COLUMN_PRECISION, SQL_SUCCESS, SQL_NO_TOTAL},
        {7, SQL_COLUMN_SEARCHABLE, SQL_SUCCESS, 0},
        {7, SQL_COLUMN_NULLABLE, SQL_SUCCESS, SQL_NULLABLE_UNKNOWN},
        {7, SQL_COLUMN_AUTO_INCREMENT, SQL_SUCCESS, 0},
        {8, SQL_COLUMN_TYPE, SQL_ERROR, -99},
        {1, 99, SQL_ERROR, -99},
    };
    for (const Case& k : cases) {
        // The error rows of the table expect -99, so a refused call must leave the caller's value
        // alone.
        SDWORD v = -99;
        EXPECT_EQ(SQLColAttributes(s, k.col, k.attr, nullptr, 0, nullptr, &v), k.ret) << k.col << "/" << k.attr;
        EXPECT_EQ(v, k.value) << k.col << "/" << k.attr;
    }
    char buf[16];
    SWORD len = 0;
    ASSERT_EQ(SQLColAttributes(s, 2, SQL_COLUMN_NAME, buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(buf, "PRICE");
    EXPECT_EQ(len, 5);
    // Four bytes hold PRI and the terminator, and the length still reports the full 5.
    EXPECT_EQ(SQLColAttributes(s, 2, SQL_COLUMN_LABEL, buf, 4, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "PRI");
    EXPECT_EQ(len, 5);
    ASSERT_EQ(SQLColAttributes(s, 6, SQL_COLUMN_TYPE_NAME, buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
    EXPECT_GT(len, 0);
    // For the type name the length is that of the text stored, 2 in a buffer of 3, unlike the
    // column name above, where it is the full length.
    EXPECT_EQ(SQLColAttributes(s, 6, SQL_COLUMN_TYPE_NAME, buf, 3, &len, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 2);
    EXPECT_EQ(std::strlen(buf), 2u);
    // The refused attribute still writes: the buffer must become an empty string and the length 0,
    // so the fill has to be gone.
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(SQLColAttributes(s, 1, SQL_COLUMN_TABLE_NAME, buf, sizeof buf, &len, nullptr), SQL_ERROR);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(len, 0);
}

// Replies to a prepare whose description cannot be trusted: each is read
// whole, refused with 5301, and the next reply is the next request's.
TEST_F(Query, MalformedDescriptionsAreRefusedInStep) {
    TuBytes good = tuDescribeBlock(kThree);
    // The length matches the count of 253 columns, so the limit of 252 is the rule that refuses
    // this block.
    TuBytes tooManyCols(4 + 28 * 253, 0);
    tooManyCols[0] = 253 & 0xFF;
    TuBytes tooManyParams(4 + 12 * 256, 0);
    // The parameter count is in bytes 2 and 3, low byte first: 0 and 1 make 256, one more than the
    // 255 allowed, again with a matching length.
    tooManyParams[2] = 0;
    tooManyParams[3] = 1;
    // Four bytes of 0xFF are a bare head whose two counts both read as -1.
    TuBytes negative(4, 0xFF);
    TuBytes shortOne = good;
    shortOne.resize(good.size() - 6);
    // Twelve bytes more is the size of one parameter description that the counts do not mention,
    // so the length is wrong although it is a plausible one.
    TuBytes longOne = good;
    longOne.resize(good.size() + 12);
    const TuBytes cases[] = {tooManyCols, tooManyParams, negative, shortOne, longOne, TuBytes(2, 0)};
    for (const TuBytes& d : cases) {
        // In a prepare's reply the cursor name comes behind the description. The client must skip
        // the whole bad description to reach it.
        t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE | NET_FLAG_CURSOR_NAME, static_cast<std::int32_t>(d.size())),
                             {d, name18("C9")}));
        EXPECT_EQ(SQLPrepare(s, sql("SELECT 1"), SQL_NTS), SQL_ERROR) << d.size();
        EXPECT_EQ(code(), ERR_API_INTERNAL);
        EXPECT_EQ(s->colCount, 0);
        // Proves that the name behind the refused description was read and taken.
        EXPECT_EQ(s->positioned, 1);
        expectInStep();
    }
}

TEST_F(Query, ExecDirectRowsAndStepping) {
    const std::vector<TuColumn> cols = {{SDT_CHR, 3, 0, 0, 1, "A"}, {SDT_INT, 4, 0, 0, 1, "B"}};
    // A TypeCode has the value's kind in its high 4 bits and, in the low 12, the offset from the
    // row's start where the value ends. Two columns put the first value at offset 4, so AB ends at
    // 6 and the integer at 10. The row begins behind the 4-byte head, which puts the second row at
    // byte 14.
    TuBytes block = tuRowBlock(2, {{tuChar("AB"), tuInt4(7)}, {tuChar("XYZ"), tuNull()}, {tuNull(), tuInt4(-3)}});
    // The layout of a row: TypeCodes 0x1006 and 0x200A, the next row 10
    // bytes after.
    EXPECT_EQ(block[4] | (block[5] << 8), 0x1006);
    EXPECT_EQ(block[6] | (block[7] << 8), 0x200A);
    EXPECT_EQ(block[14], 7);  // row 2's first TypeCode: 0x1007, its row padded to 8
    ASSERT_EQ(select(cols, block, 0), SQL_SUCCESS);
    const TuPeerRequest& r = lastRequest();
    // 0x2000 is 8192, the same number as API_ROW_BUFFER_SIZE, so the request names the largest
    // block the cursor's buffer can take.
    EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_EXEC_DIRECT, 15, 0, 0x2000, kSlot, 0));
    SDWORD rows = 0;
    ASSERT_EQ(SQLRowCount(s, &rows), SQL_SUCCESS);
    // The reply carried -1, as the number of rows of a query is not known when it starts.
    EXPECT_EQ(rows, -1);

    char a[8];
    SDWORD aLen = 0, bLen = 0;
    SDWORD b = 0;
    // The columns are bound after the execute, when the first block has already been received.
    // This works because values are converted into the caller's buffers at each fetch.
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, a, sizeof a, &aLen), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_LONG, &b, 0, &bLen), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_STREQ(a, "AB");
    EXPECT_EQ(aLen, 2);
    EXPECT_EQ(b, 7);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_STREQ(a, "XYZ");
    // For a NULL the length word says so; the value buffer is not looked at here.
    EXPECT_EQ(bLen, SQL_NULL_DATA);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(aLen, SQL_NULL_DATA);
    EXPECT_EQ(b, -3);
    const std::size_t before = t.sent();
    // The next block brings a warning, reported with its last row.
    scriptBlock(tuRowBlock(2, {{tuChar("P"), tuInt4(1)}, {tuChar("Q"), tuInt4(2)}}, 7), ERR_DATA_CVT_TRUNCATED);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(lastRequest().header, tuHeaderImage(NET_REQ_FETCH, 0, 0x2000, 0, kSlot, 0));
    // The second block brought two rows for a single request, and the next fetch must not add
    // another.
    EXPECT_EQ(t.sent(), before + 1);
    EXPECT_STREQ(a, "P");
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(a, "Q");
    EXPECT_EQ(t.sent(), before + 1);
    // The end of the rows commits under autocommit.
    t.peer.add(tuReply(ERR_NO_MORE_REC));
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    // Three requests since the mark: the fetch that brought P and Q, the fetch answered with no
    // more rows, and the commit.
    ASSERT_EQ(t.sent(), before + 3);
    EXPECT_EQ(lastRequest().decoded.kind, NET_REQ_COMMIT);
    EXPECT_EQ(s->rows, nullptr);
}

// A row here is a 2-byte TypeCode and a 2-byte value, so all 50 rows take 4 + 50 * 4 = 204 bytes
// and fit one block.
TEST_F(Query, FiftyRowsOneRequestEachBlock) {
    const std::vector<TuColumn> cols = {{SDT_INT, 2, 0, 0, 1, "N"}};
    std::vector<TuRow> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({tuInt2(static_cast<std::int16_t>(i))});
    // Without autocommit the end of the rows sends no commit, so every change in the request count
    // stands for a fetch.
    c()->autocommit = 0;
    ASSERT_EQ(select(cols, tuRowBlock(1, rows)), SQL_SUCCESS);
    SWORD v = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SHORT, &v, 0, nullptr), SQL_SUCCESS);
    const std::size_t before = t.sent();
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(t.sent(), before);
    scriptBlock(tuRowBlock(1, {{tuInt2(50)}}), ERR_NO_MORE_REC);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_EQ(v, 50);
    EXPECT_EQ(t.sent(), before + 1);
    // 41 came with the block: the fetch after its last row ends the result
    // without a request, and without autocommit nothing is committed.
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before + 1);
}

TEST_F(Query, ResultWithoutRowsAndPendingCode) {
    const std::vector<TuColumn> cols = {{SDT_INT, 4, 0, 0, 1, "N"}};
    // The reply says at once that there are no more rows, and no block follows it, so the execute
    // succeeds and the end is left for the first fetch to report.
    ASSERT_EQ(select(cols, {}, ERR_NO_MORE_REC), SQL_SUCCESS);
    EXPECT_EQ(s->rows, nullptr);
    const std::size_t before = t.sent();
    t.peer.add(tuReply(0));  // the commit of autocommit
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    // The commit is the sole request: the client already knew the end and did not ask for rows.
    EXPECT_EQ(t.sent(), before + 1);
    EXPECT_EQ(lastRequest().decoded.kind, NET_REQ_COMMIT);
}

// A warning that came with a result without rows is reported by the first
// fetch, which ends the result all the same.
TEST_F(Query, WarningWithoutRowsEndsTheResult) {
    ASSERT_EQ(select({{SDT_INT, 4, 0, 0, 1, "N"}}, {}, ERR_DATA_CVT_TRUNCATED), SQL_SUCCESS);
    const std::size_t before = t.sent();
    t.peer.add(tuReply(0));  // the commit of autocommit
    EXPECT_EQ(SQLFetch(s), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s->err.code, ERR_DATA_CVT_TRUNCATED);
    ASSERT_EQ(t.sent(), before + 1);
    EXPECT_EQ(lastRequest().decoded.kind, NET_REQ_COMMIT);
}

TEST_F(Query, ReplyOrdersOfExecDirect) {
    // Cursor name first, then the description: the follow-up execute needs
    // the parameter bound first, and nothing more is sent.
    const TuBytes d = tuDescribeBlock({}, {{SDT_INT, 4}});
    t.peer.add(withParts(tuReply(0, NET_FLAG_CURSOR_NAME | NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size())),
                         {name18("C1"), d}));
    // The execute goes on with the description it has just received, finds a marker without a
    // bound parameter, and refuses before any second request. The name and the marker count of the
    // reply are kept all the same.
    EXPECT_EQ(SQLExecDirect(s, sql("DELETE FROM T WHERE CURRENT OF C1"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_TOO_FEW_PARAM_NUM);
    EXPECT_EQ(s->positioned, 1);
    EXPECT_EQ(s->paramCount, 1);
    expectInStep();
    // A statement with a parameter marker.
    t.peer.add(withParts(tuReply(0, NET_FLAG_DESCRIBE, static_cast<std::int32_t>(d.size())), {d}));
    EXPECT_EQ(SQLExecDirect(s, sql("INSERT INTO T VALUES (?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), ERR_TOO_FEW_PARAM_NUM);
    expectInStep();
    // An error reply of 100-9999 still brings the parts its flags name,
    // never the name; 10000 and more nothing.
    const TuBytes d1 = tuDescribeBlock({{SDT_INT, 4}});
    TuPeerReply e = tuErrorReply(6104, 1, "sqlexd", "bad");
    // Replaces the plain error header by one whose flags name both parts, though only the
    // description is appended. A client that waited for the name would run into the next reply,
    // which expectInStep would show.
    e.pieces[0] = tuReplyHeaderBytes(netReplyHeader(6104, NET_FLAG_DESCRIBE | NET_FLAG_CURSOR_NAME,
                                                    static_cast<std::int32_t>(d1.size())));
    e.pieces.push_back(d1);
    t.peer.add(e);
    EXPECT_EQ(SQLExecDirect(s, sql("SELECT X"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(code(), 6104);
    // The call failed, yet the description that came with the error was stored.
    EXPECT_EQ(s->colCount, 1);
    expectInStep();
    // UPDATE of 3 rows.
    t.peer.add(tuReply(0, 0, 0, 0, 3));
    ASSERT_EQ(SQLExecDirect(s, sql("UPDATE T SET A = 2"), SQL_NTS), SQL_SUCCESS);
    SDWORD n = 0;
    ASSERT_EQ(SQLRowCount(s, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 3);
}

// The mended fetch: a refusal of the client's own leaves the row current,
// commits nothing, and the next fetch goes on.
TEST_F(Query, ClientRefusalsKeepTheResult) {
    const std::vector<TuColumn> cols = {{SDT_INT, 4, 0, 0, 1, "N"}, {SDT_CHR, 5, 0, 0, 1, "T"}};
    ASSERT_EQ(select(cols, tuRowBlock(2, {{tuInt4(12345), tuChar("a")}, {tuInt4(6), tuChar("b")}}, 6),
                     ERR_NO_MORE_REC),
              SQL_SUCCESS);
    const std::size_t before = t.sent();
    long unused = 0;
    // Binding column 3 of a two-column result succeeds, since a binding may be made before any
    // result exists. The fetch is where it is held against the column count.
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_LONG, &unused, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_COL_OUT_OF_RANGE);
    EXPECT_EQ(text(), ": 1 ~ 2");
    // A null buffer unbinds the column and so removes the cause of the refusal.
    ASSERT_EQ(SQLBindCol(s, 3, SQL_C_LONG, nullptr, 0, nullptr), SQL_SUCCESS);
    // Four bytes cannot hold 12345 and a terminator. For a number this is an overflow error and
    // not a truncation with a warning, since cut digits would give another number.
    char num[4];
    SDWORD len = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, num, sizeof num, &len), SQL_SUCCESS);
    // This fetch meets the row with 12345, so the refusal before it did not use up a row.
    EXPECT_EQ(SQLFetch(s), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DATA_CVT_OVERFLOW);
    EXPECT_NE(s->rows, nullptr);
    // A failed conversion, by contrast, has already made the row current: the index is 0, and the
    // next fetch goes on to the second row.
    EXPECT_EQ(s->rows->currentRow, 0);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    EXPECT_STREQ(num, "6");
    // Both rows came with the execute, so none of the refusals or fetches up to here cost a
    // request.
    EXPECT_EQ(t.sent(), before);
    t.peer.add(tuReply(0));
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), before + 1);
}

// A fetch refuses a bound column beyond the result before anything else;
// which column it names is found by a walk of the bindings only when a
// column above the result's count was ever bound. Over random bindings and
// unbindings of columns 1 to 252 (every group, rebinding, unbinding the
// column that was refused), against the first bound column beyond the
// result in column order: the same refusal and column, or a served row.
TEST_F(Query, BoundColumnBeyondTheResultOverRandomBindings) {
    const std::vector<TuColumn> cols = {{SDT_INT, 4, 0, 0, 1, "N"}, {SDT_CHR, 5, 0, 0, 1, "T"}};
    std::vector<TuRow> rows;
    // The number in a row equals its index, which lets the loop below tell which row was served.
    for (int i = 0; i < 40; ++i) rows.push_back({tuInt4(i), tuChar("r")});
    ASSERT_EQ(select(cols, tuRowBlock(2, rows, 6), ERR_NO_MORE_REC), SQL_SUCCESS);
    int left = 40;
    std::vector<bool> bound(253, false);
    long buffers[253] = {};
    char text2[8] = {};
    // A fixed seed gives the same sequence in every run, so the step named in a failure can be
    // repeated. The generator relies on unsigned wraparound, and the shift drops its low bits,
    // which repeat after a short period.
    std::uint32_t seed = 99;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % n);
    };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        // Mostly columns 1 and 2 and a few beyond, now and then far beyond.
        const int pick = next(10);
        // Half of the picks fall on columns 1 and 2, three in ten on 3 to 8, and the rest anywhere
        // up to 252. The result's own columns thus change often while distant groups are still
        // reached.
        const int col = pick < 5 ? 1 + next(2) : pick < 8 ? 3 + next(6) : 1 + next(252);
        // Two of three steps bind and one unbinds, so the refused column goes away often enough
        // for rows to be served in between.
        const bool bind = next(3) != 0;
        if (col == 2) {
            ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, bind ? text2 : nullptr, sizeof text2, nullptr), SQL_SUCCESS);
        } else {
            ASSERT_EQ(SQLBindCol(s, static_cast<UWORD>(col), SQL_C_LONG, bind ? &buffers[col] : nullptr, 0, nullptr),
                      SQL_SUCCESS);
        }
        // The plain model of the bindings. It is not reset when the result is opened again, so
        // bindings are expected to outlast an execute direct.
        bound[static_cast<std::size_t>(col)] = bind;
        // The lowest bound column above 2, or 0 when there is none: the column the refusal has to
        // name.
        int beyond = 0;
        for (int k = 3; k <= 252 && beyond == 0; ++k)
            if (bound[static_cast<std::size_t>(k)]) beyond = k;
        // Opened again before the rows run out, so the fetch below ends in a refusal or a row and
        // does not meet the end of the result.
        if (left == 0) {
            ASSERT_EQ(select(cols, tuRowBlock(2, rows, 6), ERR_NO_MORE_REC), SQL_SUCCESS);
            left = 40;
        }
        const RETCODE r = SQLFetch(s);
        if (beyond != 0) {
            ASSERT_EQ(r, SQL_ERROR);
            EXPECT_EQ(code(), ERR_COL_OUT_OF_RANGE);
            EXPECT_EQ(s->err.blk.value1, 2);
            // The second error value holds the offending column, while the message text gives just
            // the allowed range.
            EXPECT_EQ(s->err.blk.value2, beyond);
            EXPECT_EQ(text(), ": 1 ~ 2");
        } else {
            ASSERT_EQ(r, SQL_SUCCESS);
            // Counts served rows only, as a refused fetch must not use one up. After the first row
            // left is 39, and 39 - left gives index 0.
            --left;
            if (bound[1]) {
                EXPECT_EQ(buffers[1], 39 - left);
            }
        }
    }
}

TEST_F(Query, BindColChecks) {
    long v = 0;
    EXPECT_EQ(SQLBindCol(s, 253, SQL_C_LONG, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(code(), ERR_COL_OUT_OF_RANGE);
    EXPECT_EQ(text(), ": 1 ~ 252");
    EXPECT_EQ(SQLBindCol(s, 0, SQL_C_LONG, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_CHAR, &v, -1, nullptr), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_BUFFER_LEN);
    // The length of a fixed-size C type is not read, so -1 passes here although it was refused for
    // text just above.
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_LONG, &v, -1, nullptr), SQL_SUCCESS);
    // Two different refusals: SQL_C_BIT is a known type that is not supported, while 42 is no C
    // type at all.
    EXPECT_EQ(SQLBindCol(s, 1, SQL_C_BIT, &v, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(code(), ERR_DRV_NOT_CAPABLE);
    EXPECT_EQ(SQLBindCol(s, 1, 42, &v, 4, nullptr), SQL_ERROR);
    EXPECT_EQ(code(), ERR_INV_C_TYPE);
    EXPECT_EQ(SQLBindCol(s, 252, SQL_C_DEFAULT, &v, 4, nullptr), SQL_SUCCESS);
    // Column 252 is the last one: (252 - 1) / 32 is 7, so binding it must make the group with
    // index 7.
    EXPECT_NE(s->colGroups[7], nullptr);
}

// Blocks that cannot be trusted, met by a fetch: each gives 5301 and the
// next request and reply are still in step.
TEST_F(Query, MalformedBlocksAreRefusedInStep) {
    const std::vector<TuColumn> cols = {{SDT_INT, 4, 0, 0, 1, "N"}, {SDT_CHR, 5, 0, 0, 1, "T"}};
    const TuBytes good = tuRowBlock(2, {{tuInt4(1), tuChar("ab")}, {tuInt4(2), tuChar("c")}});
    // Changes one byte of the good block. Its bytes 0 to 3 are kind, column count and row count;
    // the first row's TypeCodes follow at 4 and 6, with ends at 8 and 10.
    auto with = [&](std::size_t at, unsigned char v) {
        TuBytes b = good;
        b[at] = v;
        return b;
    };
    TuBytes huge = good;
    // One byte more than the 8192 of the cursor's buffer, so the block cannot even be taken in and
    // has to be skipped.
    huge.resize(8193, 0);
    TuBytes cut = good;
    // The second row starts at byte 14 and its text ends 9 bytes on, so 23 bytes are needed; the
    // cut takes away the last character.
    cut.resize(good.size() - 2);
    TuBytes badBlob = tuRowBlock(2, {{{VK_BLOB, TuBytes(12, 0)}, tuChar("x")}});
    TuBytes badInt = tuRowBlock(2, {{{VK_INT, TuBytes(3, 0)}, tuChar("x")}});
    TuBytes inlineBlob(20, 0xFF);
    // Eight bytes of 0xFF mark a blob whose data follows in place. The length behind them says 50,
    // but the value ends after its 20 bytes, so nothing follows.
    inlineBlob[8] = 50;
    inlineBlob[9] = inlineBlob[10] = inlineBlob[11] = 0;
    TuBytes longInline = tuRowBlock(2, {{{VK_BLOB, inlineBlob}, tuChar("x")}});
    struct Case {
        const char* what;
        TuBytes block;
        std::uint16_t flags;
    };
    // Each patch breaks one rule. A 2 in byte 6 puts the second end before the first, 0x1F in byte
    // 7 gives an end of 0xF0A, far past the block, and 0x80 in byte 3 makes the row count
    // negative. The last case has a sound block and is refused for its flags, which announce a
    // description in a fetch reply.
    const std::vector<Case> cases = {
        {"kind 5", with(0, 5), NET_FLAG_ROWS},
        {"kind 1", with(0, 1), NET_FLAG_ROWS},
        {"kind 9", with(0, 9), NET_FLAG_ROWS},
        {"columns", with(1, 3), NET_FLAG_ROWS},
        {"rows", with(2, 9), NET_FLAG_ROWS},
        {"negative rows", with(3, 0x80), NET_FLAG_ROWS},
        {"offset backwards", with(6, 2), NET_FLAG_ROWS},
        {"offset past", with(7, 0x1F), NET_FLAG_ROWS},
        {"unknown kind", with(5, 0x70), NET_FLAG_ROWS},
        {"too long", huge, NET_FLAG_ROWS},
        {"cut", cut, NET_FLAG_ROWS},
        {"int of 3", badInt, NET_FLAG_ROWS},
        {"blob of 12", badBlob, NET_FLAG_ROWS},
        {"inline blob past", longInline, NET_FLAG_ROWS},
        {"flags 3", good, NET_FLAG_ROWS | NET_FLAG_DESCRIBE},
    };
    c()->autocommit = 0;
    for (const Case& k : cases) {
        // Starts with a block of no rows and no end code, so the first fetch has to ask the peer
        // and meets the bad block.
        ASSERT_EQ(select(cols, tuRowBlock(2, {}), 0), SQL_SUCCESS) << k.what;
        t.peer.add(withParts(tuReply(0, k.flags, 0, static_cast<std::int32_t>(k.block.size())), {k.block}));
        EXPECT_EQ(SQLFetch(s), SQL_ERROR) << k.what;
        EXPECT_EQ(code(), ERR_API_INTERNAL) << k.what;
        // The refusal ended the result: the second fetch reports no data, and no reply is queued
        // for it.
        EXPECT_EQ(SQLFetch(s), SQL_NO_DATA_FOUND) << k.what;
        closeCursor();
        expectInStep();
    }
    // The same blocks as the first block of an execute direct: the first
    // fetch reports them.
    for (const Case& k : cases) {
        // The case with the extra flag is about a fetch reply; select sends both flags for each
        // result, so it would be no fault here.
        if (k.flags != NET_FLAG_ROWS) continue;
        // The execute itself succeeds, although its reply already contained the bad block.
        ASSERT_EQ(select(cols, k.block, 0), SQL_SUCCESS) << k.what;
        EXPECT_EQ(SQLFetch(s), SQL_ERROR) << k.what;
        EXPECT_EQ(code(), ERR_API_INTERNAL) << k.what;
        closeCursor();
        expectInStep();
    }
}

// Random damage to a valid block: the checker never reads outside the bytes
// it is given (the sanitizers watch), and a block it accepts is served to its
// end without a fault.
TEST(RowBlockFuzz, CheckerStaysInsideItsBytes) {
    const TuBytes good = tuRowBlock(3, {{tuInt4(1), tuChar("abc"), tuDbl(2.5)},
                                        {tuNull(), tuChar(""), tuFlt(1.5f)},
                                        {tuInt2(4), {VK_OID, TuBytes(8, 1)}, tuNull()}},
                                    7);
    EXPECT_EQ(apiCheckRowBlock(good.data(), static_cast<std::int32_t>(good.size())), 0);
    // Seeded with a constant, so a failing round comes back in every run.
    std::mt19937 rng(35);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        TuBytes b = good;
        // One to four bytes are overwritten, possibly the same one twice, and a quarter of the
        // blocks are also cut to a random length that may be 0.
        const int hits = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < hits; ++k) b[rng() % b.size()] = static_cast<unsigned char>(rng());
        if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
        // An exact-size copy, so a read past the end is caught.
        std::vector<unsigned char> exact(b.begin(), b.end());
        unsigned char* p = exact.empty() ? nullptr : exact.data();
        if (p == nullptr) continue;
        if (apiCheckRowBlock(p, static_cast<std::int32_t>(exact.size())) != 0) continue;
        ++accepted;
        // Sets up the cursor by hand as it would stand after a block was read: buffer and size
        // first, then apiRowHeadSetUp takes kind, counts and pointers from the head.
        RowCursor rc{};
        rc.buffer = p;
        rc.bufferSize = static_cast<std::int32_t>(exact.size());
        apiRowHeadSetUp(&rc);
        const unsigned char* row = rc.rowStart;
        for (int r = 0; r < rc.rowCount; ++r) {
            // Values start behind the TypeCodes, 2 bytes for each column, so no end may be smaller
            // than that.
            int prev = 2 * rc.colCount;
            for (int col = 0; col < rc.colCount; ++col) {
                const int end = (row[2 * col] | (row[2 * col + 1] << 8)) & 0x0FFF;
                ASSERT_GE(end, prev);
                ASSERT_LE(row + end, p + exact.size());
                prev = end;
            }
            // Rows begin at even offsets: a row that ends at 7 is followed by one at 8.
            row += (prev + 1) & ~1;
        }
    }
    // Without an accepted block the walk above would not have run, and the test would pass without
    // having shown anything.
    EXPECT_GT(accepted, 0);
}

// The row block checker as it was before each row's values were checked
// against a table of the lengths every kind fits: the reference of the test
// below.
bool refValueFits(std::uint16_t kind, const unsigned char* v, int n) {
    switch (kind) {
    case VK_BIN:
    // Texts and binaries may have any length, 0 included; their bounds were checked by the caller.
    case VK_CHAR:
        return true;
    case VK_INT:
        return n == 2 || n == 4;
    case VK_FLT:
        return n == 4 || n == 8;
    case VK_OID:
        return n == 8;
    case VK_BLOB: {
        // Must come first: the comparison and the length read below need up to 12 bytes of the
        // value.
        if (n < 20) return false;
        static const unsigned char inlineId[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // Any other id refers to a stored blob, which is the 20-byte reference and nothing else.
        if (std::memcmp(v, inlineId, 8) != 0) return n == 20;
        std::int32_t total = 0;
        std::memcpy(&total, v + 8, 4);
        // The data begins behind the 20 bytes, so a value of 25 bytes allows a length of 0 to 5.
        // Subtracting from n keeps a huge length from overflowing the sum.
        return total >= 0 && total <= n - 20;
    }
    case VK_DEC: {
        PackedDecimal d{};
        // Leaves the decision to the decimal loader, since a decimal's length depends on its
        // contents.
        return utDecLoad(std::span<const std::uint8_t>(v, static_cast<std::size_t>(n)), &d) == 0;
    }
    case VK_NULL:
        return n == 0;
    default:
        return false;
    }
}

// Walks the block once and checks each bound before the bytes behind it are read. Bytes left over
// after the last row are not refused.
int refCheckRowBlock(const unsigned char* b, std::int32_t length) {
    auto s16 = [](const unsigned char* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); };
    if (length < API_ROW_HEAD_SIZE || length > API_ROW_BUFFER_SIZE) return ERR_API_INTERNAL;
    const int kind = b[0];
    const int cols = b[1];
    const int rows = s16(b + 2);
    if ((kind != 6 && kind != 7) || rows < 0) return ERR_API_INTERNAL;
    std::int32_t pos = API_ROW_HEAD_SIZE;
    // At most 8 * 32767, which fits the 32-bit position; the check on the next line comes before
    // any row is touched.
    if (kind == 7) pos += 8 * rows;
    if (pos > length) return ERR_API_INTERNAL;
    for (int r = 0; r < rows; ++r) {
        const int head = 2 * cols;
        if (pos + head > length) return ERR_API_INTERNAL;
        int prev = head;
        for (int i = 0; i < cols; ++i) {
            const auto tc = static_cast<std::uint16_t>(s16(b + pos + 2 * i));
            const int end = tcNum(tc);
            // The order test comes before the value test, so the length handed on is not negative
            // and the value lies inside the block.
            if (end < prev || pos + end > length) return ERR_API_INTERNAL;
            if (!refValueFits(tcKind(tc), b + pos + prev, end - prev)) return ERR_API_INTERNAL;
            prev = end;
        }
        // Rounding up may put the position one past the length when the last row is odd and has no
        // pad byte. This is accepted, because the length is tested again only if another row
        // follows.
        pos += (prev + 1) & ~1;
    }
    return RTN_OK;
}

// Generated blocks of one to many rows and columns, with values of every
// kind in fitting and unfitting lengths (kinds the engine never sends among
// them), both block kinds, then damaged, cut or grown: the checker and the
// reference agree on every one.
TEST(RowBlockFuzz, CheckerMatchesTheReference) {
    std::mt19937 rng(4711);
    // The last two kinds are not in the reference's switch and must be refused in any length.
    const std::uint16_t kinds[] = {VK_BIN, VK_CHAR, VK_INT, VK_FLT, VK_OID, VK_BLOB, VK_DEC, VK_NULL, 0x7000, 0xE000};
    PackedDecimal d{};
    ASSERT_EQ(utStrToDec("12345", 5, 2, &d, 10, 2), 0);
    const auto* dp = reinterpret_cast<const unsigned char*>(&d);
    // A packed decimal's wire form is the leading part of the struct, so its first utDecLen bytes
    // serve as a fitting value.
    const TuBytes dec(dp, dp + utDecLen(&d));
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const int cols = 1 + static_cast<int>(rng() % 6);
        const int rows = static_cast<int>(rng() % 8);
        std::vector<TuRow> all;
        for (int r = 0; r < rows; ++r) {
            TuRow row;
            for (int c = 0; c < cols; ++c) {
                const std::uint16_t k = kinds[rng() % 10];
                const bool fitting = rng() % 8 != 0;
                // An unfitting length of a fixed-size kind, now and then far
                // past any fixed size.
                const auto unfit = [&] { return rng() % 4 == 0 ? 28 + rng() % 8 : rng() % 10; };
                TuBytes v;
                if (k == VK_INT) {
                    // The random length for an unfitting value may still turn out to be 2 or 4.
                    // This does no harm, as the expected result comes from the reference and not
                    // from this choice.
                    v.assign(fitting ? (rng() % 2 == 0 ? 2 : 4) : unfit(), 0x11);
                } else if (k == VK_FLT) {
                    v.assign(fitting ? (rng() % 2 == 0 ? 4 : 8) : unfit(), 0x22);
                } else if (k == VK_OID) {
                    v.assign(fitting ? 8 : unfit(), 0x33);
                } else if (k == VK_NULL) {
                    v.assign(fitting ? 0 : 1 + rng() % 3, 0);
                } else if (k == VK_BLOB) {
                    v.assign(fitting ? 20 : rng() % 30, 0x44);
                    // Twelve bytes are needed for the mark and the length. The length runs from -1
                    // to 10, so negative, fitting and too long ones all occur.
                    if (rng() % 2 == 0 && v.size() >= 12) {
                        std::memset(v.data(), 0xFF, 8);
                        const auto total = static_cast<std::int32_t>(rng() % 12) - 1;
                        std::memcpy(v.data() + 8, &total, 4);
                    }
                } else if (k == VK_DEC) {
                    v = fitting ? dec : TuBytes(rng() % 4, 0x55);
                } else {
                    v.assign(rng() % 12, static_cast<unsigned char>('a' + c));
                }
                row.push_back({k, v});
            }
            all.push_back(row);
        }
        TuBytes b = tuRowBlock(cols, all, rng() % 2 == 0 ? 6 : 7);
        // 0 leaves the block as built, 1 overwrites one byte, 2 cuts it, and 3 adds one to four
        // zero bytes.
        const unsigned dmg = rng() % 4;
        if (dmg == 1) {
            b[rng() % b.size()] = static_cast<unsigned char>(rng());
        } else if (dmg == 2) {
            b.resize(rng() % (b.size() + 1));
        } else if (dmg == 3) {
            b.resize(b.size() + 1 + rng() % 4, 0);
        }
        if (b.empty()) continue;
        // A copy of exactly the block's size, so that a sanitizer sees a read past its end; spare
        // capacity in b could hide one.
        std::vector<unsigned char> exact(b.begin(), b.end());
        const auto n = static_cast<std::int32_t>(exact.size());
        const int want = refCheckRowBlock(exact.data(), n);
        ASSERT_EQ(apiCheckRowBlock(exact.data(), n), want) << "block " << i;
        if (want == 0) ++accepted;
    }
    // Agreement on refusals alone would prove little, so a good part of the blocks must have been
    // accepted.
    EXPECT_GT(accepted, 1000);
}

// The serving of a row as it was before it read the row, the column count
// and the descriptions once and stepped through the bindings: the reference
// of the test below.
int refServeRow(CCMD* s, RowCursor* rc, int result) {
    // The first value starts behind the TypeCodes; after that each value starts where the one
    // before it ended.
    int prev = 2 * rc->colCount;
    for (int col = 1; col <= rc->colCount; ++col) {
        // Column 33 is the first of the second group: (33 - 1) / 32 is 1 and (33 - 1) % 32 is 0.
        ColumnBinding* group = s->colGroups[(col - 1) / API_GROUP_SIZE];
        if (group == nullptr) {
            const int g = apiAllocColumnGroup(s, col);
            // A failure ends the row at once, while a warning is kept as the result and the
            // serving goes on.
            if (g >= NET_CODE_FAILURE) return g;
            if (g != RTN_OK) result = g;
            group = s->colGroups[(col - 1) / API_GROUP_SIZE];
        }
        ColumnBinding* b = &group[(col - 1) % API_GROUP_SIZE];
        const std::uint16_t tc = leGet16(rc->rowStart + 2 * (col - 1));
        const int end = tcNum(tc);
        const unsigned char* value = rc->rowStart + prev;
        b->returned = 0;
        if (b->bound != 1) {
            // An unbound value is not copied: the note points into the block, so it holds only
            // while the block stays in the buffer.
            b->value = value;
        } else {
            b->value = nullptr;
            std::int32_t out = 0;
            const ColumnDescription* desc = &s->cols[col - 1];
            // The first converter either does the whole job and says so or declines, in which case
            // the general one below takes the value. The early continue has to advance prev
            // itself, or the next column would start at the wrong byte.
            if (apiConvertCommon(s, desc, b, tcKind(tc), end - prev, value, b->cType, b->buffer, b->bufferLength,
                                 &out)) {
                if (b->length != nullptr) *b->length = out;
                prev = end;
                continue;
            }
            const int cv = apiConvertValue(s, desc, b, tcKind(tc), end - prev, value, b->cType, b->buffer,
                                           b->bufferLength, &out);
            // Returns before the length word is written, so the column that failed keeps its old
            // length and the columns behind it are left untouched.
            if (cv >= NET_CODE_FAILURE) return cv;
            if (b->length != nullptr) *b->length = out;
            // A later warning replaces an earlier one, and a conversion without a warning leaves
            // the code passed in by the caller in place.
            if (cv != RTN_OK) result = cv;
        }
        prev = end;
    }
    return result;
}

// One side of the comparison: a statement with its descriptions, its
// targets (each in a guarded buffer) and its copy of the block.
struct ServeSide {
    CCMD* s;
    // The statement is pointed at these descriptions, so they must stay alive and unmoved while a
    // row is served.
    std::vector<ColumnDescription> cols;
    std::vector<std::vector<unsigned char>> targets;
    std::vector<std::int32_t> lengths;
    // Each side has its own copy, so notes into the block are compared by offset and not by
    // address.
    std::vector<unsigned char> block;
    RowCursor rc{};
};

// Rows of 1 to 70 columns (past the first group of 32 and the second) with
// values of every kind the fetch converts (NULLs, empty and long texts,
// both sizes of integers and floats, decimals, binaries) under fitting and
// unfitting descriptions, bound to every C type with targets from none to
// roomy (truncation), length words or none, trimmed blanks or not, and
// groups that are not made yet: the row served by apiServeRow and by the
// reference leaves the same code, the same error record, the same bytes in
// every target (and none past it), the same lengths and the same notes.
TEST_F(Query, ServedRowsMatchTheReference) {
    // The second statement belongs to the same connection and differs in its slot; the reference
    // runs on the fixture's statement and apiServeRow on this one.
    HSTMT other = SQL_NULL_HSTMT;
    t.peer.add(tuReply(0, 0, kSlot + 1));
    ASSERT_EQ(SQLAllocStmt(h, &other), SQL_SUCCESS);
    ServeSide sides[2];
    sides[0].s = s;
    sides[1].s = static_cast<CCMD*>(other);
    PackedDecimal d{};
    ASSERT_EQ(utStrToDec("-12345", 6, 2, &d, 10, 2), 0);
    const auto* dp = reinterpret_cast<const unsigned char*>(&d);
    const TuBytes dec(dp, dp + utDecLen(&d));
    const int cTypes[] = {SQL_C_CHAR,   SQL_C_LONG,   SQL_C_SHORT, SQL_C_FLOAT,  SQL_C_DOUBLE,
                          SQL_C_BINARY, SQL_C_DATE,   SQL_C_TIME,  SQL_C_TIMESTAMP, SQL_C_DEFAULT,
                          API_C_SLONG,  API_C_SSHORT, API_C_ULONG, API_C_USHORT};
    const std::int32_t targetLengths[] = {0, 1, 2, 5, 9, 41, 100};
    // Larger than the largest announced target of 100 bytes, so at least 28 guard bytes remain
    // behind each target to show an overrun.
    constexpr std::size_t kRoom = 128;
    // Static because its address is used too, as the mark of a note that was not touched.
    static constexpr unsigned char kGuard = 0x5A;
    std::mt19937 rng(2468);
    int wideServed = 0;
    for (int round = 0; round < 6000; ++round) {
        // One row in three may have up to 70 columns and so reach into the third group; the others
        // stay at 1 to 6, where a difference is easier to trace.
        const int n = rng() % 3 == 0 ? 1 + static_cast<int>(rng() % 70) : 1 + static_cast<int>(rng() % 6);
        std::vector<ColumnDescription> cols(static_cast<std::size_t>(n));
        TuRow row;
        for (int i = 0; i < n; ++i) {
            ColumnDescription& cd = cols[static_cast<std::size_t>(i)];
            cd = ColumnDescription{};
            std::memset(cd.name, ' ', sizeof cd.name);
            TuValue v;
            switch (rng() % 8) {
            case 0: v = tuNull(); cd.sdt = SDT_CHR; break;
            case 1: {
                // Values lie between -99999 and 99999. A 2-byte integer keeps just the low 16
                // bits, which is fine, as both sides get the same bytes.
                const std::int32_t x = static_cast<std::int32_t>(rng()) % 100000;
                v = rng() % 3 == 0 ? tuInt2(static_cast<std::int16_t>(x)) : tuInt4(x);
                static const std::int16_t sdts[] = {SDT_INT, SDT_INT, SDT_DATE, SDT_TIME, SDT_SERIAL};
                cd.sdt = sdts[rng() % 5];
                break;
            }
            case 2:
                v = rng() % 2 == 0 ? tuFlt(static_cast<float>(rng() % 1000) / 8) : tuDbl(static_cast<double>(rng()) / 3);
                cd.sdt = SDT_FLT;
                break;
            case 3:
            case 4: {
                std::string text(rng() % 4 == 0 ? rng() % 120 : rng() % 12, 'a');
                for (char& ch : text) ch = static_cast<char>(rng() % 3 == 0 ? ' ' : 'a' + rng() % 26);
                v = tuChar(text);
                cd.sdt = rng() % 2 == 0 ? SDT_CHR : SDT_VAR;
                break;
            }
            case 5: v = {VK_DEC, dec}; cd.sdt = SDT_DEC; break;
            case 6: v = tuBin(TuBytes(rng() % 20, static_cast<unsigned char>(rng()))); cd.sdt = SDT_BIN; break;
            // An integer under a character description: here the kind of the value and the
            // described type disagree.
            default: v = tuInt4(static_cast<std::int32_t>(rng())); cd.sdt = SDT_CHR; break;
            }
            cd.length = 40;
            cd.precision = 10;
            cd.scale = 2;
            row.push_back(v);
        }
        const TuBytes block = tuRowBlock(n, {row});
        // apiServeRow expects a block that has passed the checker, so the generated one is held to
        // that first.
        ASSERT_EQ(apiCheckRowBlock(block.data(), static_cast<std::int32_t>(block.size())), 0) << round;
        // The bindings, the same for both sides.
        struct Bind {
            bool bound;
            int cType;
            std::int32_t targetLength;
            bool lengthWord;
            std::int32_t returned;
        };
        std::vector<Bind> binds(static_cast<std::size_t>(n));
        const bool clean = rng() % 2 == 0;
        for (std::size_t i = 0; i < binds.size(); ++i) {
            Bind& b = binds[i];
            b.bound = rng() % 5 != 0;
            // In a clean round a C type and room every value converts to,
            // so that a wide row is served to its end (truncated texts
            // among them); else any, with its refusals.
            const std::uint16_t kind = row[i].kind;
            const std::int16_t sdt = cols[i].sdt;
            if (clean) {
                b.cType = kind == VK_INT   ? (sdt == SDT_DATE ? SQL_C_DATE : sdt == SDT_TIME ? SQL_C_TIME : SQL_C_LONG)
                          : kind == VK_FLT ? SQL_C_DOUBLE
                          : kind == VK_DEC ? SQL_C_DOUBLE
                          : kind == VK_BIN ? SQL_C_BINARY
                                           : SQL_C_CHAR;
                // Starts at index 1 of the table, which leaves out the target of 0 bytes; the
                // short ones still cut texts and binaries.
                b.targetLength = kind == VK_CHAR || kind == VK_BIN ? targetLengths[1 + rng() % 6] : 100;
                b.lengthWord = true;
                // A random leftover from an earlier partial read, which serving the row must set
                // back to 0.
                b.returned = static_cast<std::int32_t>(rng() % 4);
                continue;
            }
            b.cType = cTypes[rng() % (sizeof cTypes / sizeof cTypes[0])];
            b.targetLength = targetLengths[rng() % (sizeof targetLengths / sizeof targetLengths[0])];
            b.lengthWord = rng() % 5 != 0;
            b.returned = static_cast<std::int32_t>(rng() % 4);
        }
        const std::uint16_t trim = rng() % 4 == 0 ? 1 : 0;
        // A group none of whose columns is bound is left to be made now and then.
        bool unmade[API_STMT_GROUPS] = {};
        for (int g = 0; g * API_GROUP_SIZE < n; ++g) {
            bool any = false;
            for (int i = g * API_GROUP_SIZE; i < n && i < (g + 1) * API_GROUP_SIZE; ++i) any = any || binds[static_cast<std::size_t>(i)].bound;
            // A group with a bound column has to exist, because the binding is stored in it; so
            // only groups without one may be left out.
            unmade[g] = !any && rng() % 2 == 0;
        }
        for (ServeSide& side : sides) {
            CCMD* st = side.s;
            side.cols = cols;
            st->cols = side.cols.data();
            st->colCount = static_cast<std::int16_t>(n);
            st->trimBlanks = trim;
            // The error record is cleared on both sides, so what is compared later was written in
            // this round.
            st->err.code = 0;
            st->err.blk = ApiErrorBlock{};
            side.targets.assign(static_cast<std::size_t>(n), std::vector<unsigned char>(kRoom, kGuard));
            // The value -77 shows that a length word was not written, which is the expected state
            // after a failure or for an unbound column.
            side.lengths.assign(static_cast<std::size_t>(n), -77);
            for (int g = 0; g < API_STMT_GROUPS; ++g) {
                if (g * API_GROUP_SIZE >= n) break;
                if (unmade[g]) {
                    st->colGroups[g] = nullptr;
                } else {
                    ASSERT_EQ(apiAllocColumnGroup(st, g * API_GROUP_SIZE + 1), 0);
                }
            }
            for (int i = 0; i < n; ++i) {
                ColumnBinding* cb = apiColumnBinding(st, i + 1);
                if (cb == nullptr) continue;
                const Bind& b = binds[static_cast<std::size_t>(i)];
                *cb = ColumnBinding{};
                cb->bound = b.bound ? 1 : 0;
                cb->cType = static_cast<std::int16_t>(b.cType);
                cb->buffer = side.targets[static_cast<std::size_t>(i)].data();
                cb->bufferLength = b.targetLength;
                cb->length = b.lengthWord ? &side.lengths[static_cast<std::size_t>(i)] : nullptr;
                cb->returned = b.returned;
                // The mark tells a note that was not touched from one that was set to null, which
                // is what a bound column gets.
                cb->value = &kGuard;
            }
            side.block.assign(block.begin(), block.end());
            side.rc = RowCursor{};
            side.rc.buffer = side.block.data();
            side.rc.bufferSize = static_cast<std::int32_t>(side.block.size());
            apiRowHeadSetUp(&side.rc);
            side.rc.currentRow = 0;
        }
        // One round in three starts with 41, to see that a code passed in survives unless a
        // warning or a failure replaces it.
        const int start = rng() % 3 == 0 ? 41 : 0;
        const int want = refServeRow(sides[0].s, &sides[0].rc, start);
        const int got = apiServeRow(sides[1].s, &sides[1].rc, start);
        ASSERT_EQ(got, want) << "round " << round;
        // Counts wide rows that were served without a failure, since a failure in the first group
        // would leave the step to the next group untried.
        if (n > API_GROUP_SIZE && want < NET_CODE_FAILURE) ++wideServed;
        const CCMD* a = sides[0].s;
        const CCMD* b = sides[1].s;
        ASSERT_EQ(b->err.code, a->err.code) << "round " << round;
        ASSERT_EQ(b->err.blk.value1, a->err.blk.value1) << "round " << round;
        ASSERT_EQ(b->err.blk.value2, a->err.blk.value2) << "round " << round;
        ASSERT_EQ(b->err.blk.value3, a->err.blk.value3) << "round " << round;
        ASSERT_EQ(std::strcmp(b->err.blk.text, a->err.blk.text), 0) << "round " << round;
        for (int i = 0; i < n; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Compares the full room, guard bytes included, so a write past the announced length
            // on one side shows as a difference.
            ASSERT_EQ(sides[1].targets[k], sides[0].targets[k]) << "round " << round << " column " << i + 1;
            ASSERT_EQ(sides[1].lengths[k], sides[0].lengths[k]) << "round " << round << " column " << i + 1;
            const ColumnBinding* x = apiColumnBinding(sides[0].s, i + 1);
            const ColumnBinding* y = apiColumnBinding(sides[1].s, i + 1);
            // A missing group must have been made by both or by neither; it stays missing when the
            // row failed before reaching it.
            ASSERT_EQ(x == nullptr, y == nullptr) << "round " << round << " column " << i + 1;
            if (x == nullptr) continue;
            ASSERT_EQ(y->returned, x->returned) << "round " << round << " column " << i + 1;
            // Gives -1 for a null note, -2 for one not touched, and else the distance from the
            // start of the side's own block.
            const auto offset = [](const ColumnBinding* cb, const ServeSide& side) -> std::ptrdiff_t {
                if (cb->value == nullptr) return -1;
                if (cb->value == &kGuard) return -2;
                return static_cast<const unsigned char*>(cb->value) - side.block.data();
            };
            ASSERT_EQ(offset(y, sides[1]), offset(x, sides[0])) << "round " << round << " column " << i + 1;
        }
    }
    EXPECT_GT(wideServed, 100);
    // The descriptions live in sides, which ends with this test, while the statements live on
    // until the fixture is torn down; the borrowed pointers must be taken back before that.
    for (ServeSide& side : sides) {
        side.s->cols = nullptr;
        side.s->colCount = 0;
    }
}

}  // namespace
