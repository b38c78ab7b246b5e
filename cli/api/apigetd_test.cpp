// SQLGetData against the scripted peer: ordinary values in pieces, long
// values inline, empty and stored in the engine (get-data requests with
// their offsets), long values written into client files, and the refusals,
// each leaving the piece state where it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/api/apicmd.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "testutil/tuconn.h"
#include "testutil/turows.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Every test scripts the peer first, queuing replies in the order the requests will come, then
// calls the ODBC entry points and compares results, buffers and the requests recorded. The fixture
// connects and allocates a statement, and oneRow executes a query and fetches its single row, so
// that a test starts on a current row. Tests note t.sent() after that setup; the number is the
// index of the first get-data request. The stored ids and the slot are shared between the rows
// built here and the requests expected back.
constexpr std::int32_t kSession = 4;
constexpr int kSlot = 6;
const TuBytes kBlobId = {1, 2, 3, 4, 5, 6, 7, 8};
const TuBytes kTableId = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};

UCHAR* sql(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

// Lays out a long value as the row carries it: 8 bytes of id, 4 of length, 8 of table id, then any
// inline data from byte 20. inlineLong("short") is thus 25 bytes long with a length field of 5.
TuValue longValue(const TuBytes& id, std::uint32_t length, const std::string& data = "") {
    TuBytes b(20 + data.size(), 0);
    std::memcpy(b.data(), id.data(), 8);
    std::memcpy(b.data() + 8, &length, 4);
    std::memcpy(b.data() + 12, kTableId.data(), 8);
    if (!data.empty()) std::memcpy(b.data() + 20, data.data(), data.size());
    return {VK_BLOB, b};
}
TuValue storedLong(std::uint32_t length) { return longValue(kBlobId, length); }
TuValue inlineLong(const std::string& data) {
    // An id of eight 0xFF bytes marks a value whose data travels in the row itself, so reading it
    // takes no request.
    return longValue(TuBytes(8, 0xFF), static_cast<std::uint32_t>(data.size()), data);
}

std::string pattern(std::size_t n) {
    std::string s(n, ' ');
    // The period of 26 does not divide the piece sizes, so a lost or repeated piece shows: the
    // piece at offset 4095 starts with 'n' and the one at 4096 with 'o', not with 'a'.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// The reply to a get-data request: a bytes of data, b the bytes that remained.
TuPeerReply piece(const std::string& data, std::int32_t remaining) {
    // The remaining count includes the piece being sent: the last 1810 bytes of a value go out
    // with remaining 1810, not 0.
    TuPeerReply r = tuReply(0, 0, static_cast<std::int32_t>(data.size()), remaining);
    r.pieces.push_back(TuBytes(data.begin(), data.end()));
    return r;
}

struct GetData : ::testing::Test {
    void SetUp() override {
        h = t.connected(kSession);
        // The slot returned here is the statement id that expectGetRequest later looks for in the
        // request header.
        t.peer.add(tuReply(0, 0, kSlot));
        HSTMT hs = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(h, &hs), SQL_SUCCESS);
        s = static_cast<CCMD*>(hs);
    }
    int code() const { return s->err.code; }

    // Executes a query answered with one row of values and fetches it.
    void oneRow(const std::vector<TuColumn>& cols, const TuRow& row) {
        const TuBytes d = tuDescribeBlock(cols);
        const TuBytes block = tuRowBlock(static_cast<int>(cols.size()), {row});
        // ERR_NO_MORE_REC alongside the rows says that the block is the whole result. This one
        // reply therefore serves both the execute and the fetch, and the execute still answers
        // SQL_SUCCESS. The two sizes must match the pieces pushed below, describe block first.
        TuPeerReply r = tuReply(ERR_NO_MORE_REC, NET_FLAG_DESCRIBE | NET_FLAG_ROWS,
                                static_cast<std::int32_t>(d.size()), static_cast<std::int32_t>(block.size()), -1);
        r.pieces.push_back(d);
        r.pieces.push_back(block);
        t.peer.add(r);
        ASSERT_EQ(SQLExecDirect(s, sql("SELECT * FROM T"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    }
    // The get-data request i requests back, as the peer recorded it.
    void expectGetRequest(std::size_t i, std::int32_t offset, std::int32_t wanted) {
        const TuPeerRequest& r = t.request(i);
        // The offset travels as two halves of 16 bits. 8190 goes out as 0 and 8190, while 65537
        // would go out as 1 and 1.
        EXPECT_EQ(r.header, tuHeaderImage(NET_REQ_GET_DATA, 1, offset >> 16, offset & 0xFFFF, kSlot, wanted));
        TuBytes body = kBlobId;
        body.insert(body.end(), kTableId.begin(), kTableId.end());
        EXPECT_EQ(r.body, body);
    }

    TuPeerEnv t;
    HDBC h = SQL_NULL_HDBC;
    CCMD* s = nullptr;
};

const std::vector<TuColumn> kLongText = {{SDT_LCHR, 20, 0, 0, 1, "TXT"}};
const std::vector<TuColumn> kLongBin = {{SDT_LBIN, 20, 0, 0, 1, "BIN"}};

TEST_F(GetData, AStoredLongValueComesInPiecesFromTheBytesAlreadyReturned) {
    const std::string value = pattern(10000);
    oneRow(kLongText, {storedLong(10000)});
    const std::size_t first = t.sent();
    // A character buffer of 4096 holds 4095 bytes and the terminator, so the offsets are 0, 4095
    // and 8190, and the bytes remaining are 10000, then 5905, then 1810.
    t.peer.add(piece(value.substr(0, 4095), 10000));
    t.peer.add(piece(value.substr(4095, 4095), 5905));
    t.peer.add(piece(value.substr(8190), 1810));
    std::vector<char> buf(4096);
    SDWORD len = 0;
    std::string back;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(), ERR_DATA_TRUNCATED);
    // The length reported is what remained before this call, not what was copied, which lets the
    // application see how much is still to come.
    EXPECT_EQ(len, 10000);
    EXPECT_EQ(std::strlen(buf.data()), 4095u);
    back += buf.data();
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 5905);
    back += buf.data();
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 1810);
    back += buf.data();
    EXPECT_EQ(back, value);
    ASSERT_EQ(t.sent(), first + 3);
    expectGetRequest(first, 0, 4095);
    expectGetRequest(first + 1, 4095, 4095);
    // The last request asks for the full room of 4095 although only 1810 bytes are left; the
    // reply's size settles the rest.
    expectGetRequest(first + 2, 8190, 4095);
    // The value is used up until the next fetch.
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_NO_DATA_FOUND);
    EXPECT_EQ(t.sent(), first + 3);
}

TEST_F(GetData, BinaryPiecesFillTheWholeBuffer) {
    const std::string value = pattern(10000);
    oneRow(kLongBin, {storedLong(10000)});
    const std::size_t first = t.sent();
    // Binary data gets no terminator, so all 4096 bytes are used and the second piece starts at
    // 4096 rather than 4095: 10000 - 4096 = 5904, and 5904 - 4096 = 1808.
    t.peer.add(piece(value.substr(0, 4096), 10000));
    t.peer.add(piece(value.substr(4096, 4096), 5904));
    t.peer.add(piece(value.substr(8192), 1808));
    std::vector<char> buf(4096);
    SDWORD len = 0;
    for (SDWORD want : {10000, 5904, 1808}) {
        const RETCODE rc = SQLGetData(s, 1, SQL_C_BINARY, buf.data(), 4096, &len);
        // Only a piece that leaves something behind is reported as truncated; 1808 fits the
        // buffer, so the last call is a plain success.
        EXPECT_EQ(rc, want > 4096 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(len, want);
    }
    EXPECT_EQ(std::string(buf.data(), 1808), value.substr(8192));
    expectGetRequest(first + 2, 8192, 4096);
}

TEST_F(GetData, InlineAndEmptyValuesNeedNoRequest) {
    oneRow({{SDT_LCHR, 20, 0, 0, 1, "A"}, {SDT_LCHR, 20, 0, 0, 1, "B"}, {SDT_CHR, 10, 0, 0, 1, "C"}},
           {inlineLong("inline text"), longValue(TuBytes(8, 0), 0), tuChar("abcdefghij")});
    // No reply is queued from here on, and the count is compared at the end to show that all three
    // columns were served from the row.
    const std::size_t before = t.sent();
    char buf[8];
    SDWORD len = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS_WITH_INFO);
    // Eight bytes of buffer take seven characters and the terminator, so "inline " comes first,
    // with 11 as the full length, and the other 4 follow.
    EXPECT_STREQ(buf, "inline ");
    EXPECT_EQ(len, 11);
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "text");
    EXPECT_EQ(len, 4);
    // Filled with 'x' so that the terminator of the empty value can be seen to have been written.
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(SQLGetData(s, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], '\0');
    // An ordinary column in pieces too.
    ASSERT_EQ(SQLGetData(s, 3, SQL_C_CHAR, buf, 5, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "abcd");
    ASSERT_EQ(SQLGetData(s, 3, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "efghij");
    EXPECT_EQ(t.sent(), before);
}

TEST_F(GetData, AFileNameTakesTheWholeValueIntoTheFile) {
    TuTempDir dir;
    char* old = getcwd(nullptr, 0);
    // The file names below are relative, so the working directory is moved into the temporary one,
    // and it has to be put back at the end because it belongs to the whole process.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string value = pattern(10000);
    oneRow({{SDT_LBIN, 20, 0, 0, 1, "A"}, {SDT_LCHR, 20, 0, 0, 1, "B"}}, {storedLong(10000), inlineLong("short")});
    const std::size_t first = t.sent();
    t.peer.add(piece(value.substr(0, 4096), 10000));
    t.peer.add(piece(value.substr(4096, 4096), 5904));
    t.peer.add(piece(value.substr(8192), 1808));
    // The file holds more than the value: it is cut to the value.
    dir.write("value12c.txt", std::string(12000, 'z'));
    char name[] = "value12c.txt";
    SDWORD len = 0;
    // With SQL_C_TINYINT the buffer is a file name and the length argument is the length of that
    // name, 12 here. One call fetches the whole value, in requests of 4096 bytes, and reports
    // 10000.
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, name, 12, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 10000);
    EXPECT_EQ(dir.read("value12c.txt"), value);
    ASSERT_EQ(t.sent(), first + 3);
    expectGetRequest(first, 0, 4096);
    expectGetRequest(first + 2, 8192, 4096);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, name, 12, &len), SQL_NO_DATA_FOUND) << "the column is consumed";
    // An inline value goes in one write.
    char other[] = "inline.txt";
    ASSERT_EQ(SQLGetData(s, 2, SQL_C_TINYINT, other, 10, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(dir.read("inline.txt"), "short");
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
}

TEST_F(GetData, ANameOfLengthZeroWritesNothingButConsumesTheColumn) {
    oneRow(kLongBin, {storedLong(10000)});
    const std::size_t first = t.sent();
    // Even without a file to write, one request for 0 bytes goes out. Its empty reply still brings
    // the remaining count, which becomes the length reported.
    t.peer.add(piece("", 10000));
    char name[4] = "";
    SDWORD len = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, name, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 10000);
    ASSERT_EQ(t.sent(), first + 1);
    expectGetRequest(first, 0, 0);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, name, 0, &len), SQL_NO_DATA_FOUND);
}

TEST_F(GetData, ATargetNameEndingInTheSeparatorNamesNoFile) {
    oneRow({{SDT_LCHR, 20, 0, 0, 1, "A"}}, {inlineLong("x")});
    char endsInSeparator[] = "out/";
    SDWORD len = 0;
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, endsInSeparator, 4, &len), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FILENAME_END_WITH_SLASH);
}

TEST_F(GetData, FileErrorsNameTheFile) {
    // Two columns are needed because a failed file name uses up its column, so the second error
    // could not be provoked on the first one.
    oneRow({{SDT_LCHR, 20, 0, 0, 1, "A"}, {SDT_LCHR, 20, 0, 0, 1, "B"}}, {inlineLong("x"), inlineLong("y")});
    const std::string longName(80, 'n');
    SDWORD len = 0;
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, const_cast<char*>(longName.data()), 80, &len), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FNAME_TOO_LONG);
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_TINYINT, const_cast<char*>(longName.data()), 80, &len), SQL_NO_DATA_FOUND)
        << "the column is consumed all the same";
    char dirName[] = "/nonexistent-dir/x.txt";
    EXPECT_EQ(SQLGetData(s, 2, SQL_C_TINYINT, dirName, static_cast<SDWORD>(std::strlen(dirName)), &len), SQL_ERROR);
    EXPECT_EQ(code(), ERR_OPEN_CLIENT_FILE);
    EXPECT_EQ(std::string(s->err.blk.text), ": /nonexistent-dir/x.txt");
}

TEST_F(GetData, RepliesThatDoNotAddUpLeaveThePieceStateAlone) {
    const std::string value = pattern(10000);
    oneRow(kLongText, {storedLong(10000)});
    std::vector<char> buf(4096);
    SDWORD len = 0;
    // Each reply answers a request for 4095 bytes at offset 0. A short piece is accepted only if
    // it ends the value, so 100 of 10000 and 10 of 20 are both refused, as are 5000 bytes where
    // 4095 were wanted. The engine's own error 302 comes through unchanged.
    struct Case {
        const char* what;
        TuPeerReply reply;
        int code;
    } cases[] = {
        {"fewer than the room", piece(value.substr(0, 100), 10000), ERR_API_INTERNAL},
        {"fewer than remain", piece(value.substr(0, 10), 20), ERR_API_INTERNAL},
        {"more than asked for", piece(value.substr(0, 5000), 10000), ERR_API_INTERNAL},
        {"an error reply", tuErrorReply(302, 10, "dbblob", "bad blob"), 302},
    };
    for (Case& c : cases) {
        const std::size_t at = t.sent();
        t.peer.add(c.reply);
        EXPECT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_ERROR) << c.what;
        EXPECT_EQ(code(), c.code) << c.what;
        ASSERT_EQ(t.sent(), at + 1) << c.what;
        // Asking for offset 0 every time proves that the failed call before it did not advance the
        // piece state.
        expectGetRequest(at, 0, 4095);
    }
    // The connection is still in step: the value is read from its start.
    t.peer.add(piece(value.substr(0, 4095), 10000));
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_CHAR, buf.data(), 4096, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf.data()), value.substr(0, 4095));
}

TEST_F(GetData, Refusals) {
    oneRow({{SDT_INT, 4, 0, 0, 1, "N"}, {SDT_CHR, 5, 0, 0, 1, "T"}}, {tuInt4(7), tuChar("abc")});
    char buf[16];
    SDWORD len = 0;
    struct Case {
        const char* what;
        int column, cType;
        void* buffer;
        SDWORD length;
        int code;
    } cases[] = {
        {"bit", 1, SQL_C_BIT, buf, 16, ERR_DRV_NOT_CAPABLE},
        {"unknown C type", 1, 42, buf, 16, ERR_INV_C_TYPE},
        {"null buffer", 1, SQL_C_LONG, nullptr, 16, ERR_INV_ARG_VAL},
        {"negative length", 2, SQL_C_CHAR, buf, -1, ERR_INV_BUFFER_LEN},
        {"column 0", 0, SQL_C_LONG, buf, 16, ERR_COL_OUT_OF_RANGE},
        {"column 3", 3, SQL_C_LONG, buf, 16, ERR_COL_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLGetData(s, static_cast<UWORD>(c.column), static_cast<SWORD>(c.cType), c.buffer, c.length, &len),
                  SQL_ERROR)
            << c.what;
        EXPECT_EQ(code(), c.code) << c.what;
    }
    // The text is left by the last case of the table, column 3 of a row with two columns, so an
    // out-of-range column has to stay at the end.
    EXPECT_EQ(std::string(s->err.blk.text), ": 1 ~ 2");
    // A negative length is fine for a C type of fixed size.
    SDWORD n = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_LONG, &n, -1, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 7);
    // A value of fixed size is handed out whole and is then used up like any other.
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_LONG, &n, 4, &len), SQL_NO_DATA_FOUND);
    // A bound column is the fetch's.
    ASSERT_EQ(SQLBindCol(s, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 2, SQL_C_CHAR, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(code(), ERR_COLUMN_BINDED);
    // Before any fetch the call is out of sequence.
    t.peer.add(tuReply(0));
    t.peer.add(tuReply(0));   // the commit of autocommit mode
    ASSERT_EQ(SQLFreeStmt(s, SQL_CLOSE), SQL_SUCCESS);
    // Column 1 was already used up, yet the answer is a sequence error, because the state is
    // checked before the column is looked at.
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_LONG, &n, 4, &len), SQL_ERROR);
    EXPECT_EQ(code(), ERR_FUNC_SEQUENCE);
}

}  // namespace
