// Parameters fed as data at execution and long columns written to files,
// over the scripted client.
#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <string>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "testutil/tutempdir.h"

namespace {

// Fixture for one cursor on the scripted client. TearDown closes a cursor the test left open and
// then requires that no statement is alive, so a statement leaked by the calls under test fails
// the test.
class ParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
    }
    void TearDown() override {
        if (cursor != nullptr) CloseSQL(&cursor);
        EXPECT_EQ(fake::state().liveStatements, 0);
    }
    // Declares the parameters before OpenSQL, which with at least one of them stops at
    // SQL_NEED_DATA and waits for the values. ASSERT_EQ leaves just this helper, not the test that
    // called it.
    void open(int params) {
        for (int i = 0; i < params; ++i) fake::state().params.push_back({"", SQL_LONGVARCHAR, 1000});
        ASSERT_EQ(OpenSQL(&dbc, "insert", &cursor), params > 0 ? SQL_NEED_DATA : SQL_SUCCESS);
    }
    // Picks the SQLPutData entries out of the call log in order; rfind with position 0 matches at
    // the start of an entry only.
    std::vector<std::string> putLengths() {
        std::vector<std::string> out;
        for (const std::string& l : fake::state().log)
            if (l.rfind("SQLPutData", 0) == 0) out.push_back(l);
        return out;
    }
    // Its address serves as the connection handle for OpenSQL.
    int dbc = 0;
    SqlCursor* cursor = nullptr;
    TuTempDir dir;
};

// Each SetParamValue first moves to the next waiting parameter and then sends its data; the
// SQLParamData of SetParamEnd finds none left and completes the execution.
TEST_F(ParamTest, ValuesInOrderThenTheEnd) {
    open(2);
    // The identifier starts with a zero byte, so it is copied by length and not as a string.
    std::memcpy(fake::state().oid, "\x00\x01\x02\x03\x04\x05\x06\x07", 8);
    EXPECT_EQ(SetParamValue(cursor, "abc", SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SetParamValue(cursor, "", SQL_NULL_DATA), SQL_SUCCESS);
    char oid[QVUT_OID_TEXT_SIZE] = "";
    EXPECT_EQ(SetParamEnd(cursor, oid), SQL_SUCCESS);
    // The 8 bytes come back as 16 hex digits, leading zeros included.
    EXPECT_STREQ(oid, "0001020304050607");
    // An entry is the parameter's number, a colon and the data, with NULL for a null value.
    EXPECT_EQ(fake::state().puts, (std::vector<std::string>{"1:abc", "2:NULL"}));
}

TEST_F(ParamTest, LengthIsTakenWhole) {
    open(3);
    const std::string bytes(300, 'v');
    EXPECT_EQ(SetParamValue(cursor, bytes.data(), 300), SQL_SUCCESS);  // not 300 read as 8 bits (44)
    // A length of 2 sends "12" although the text goes on, so the terminator plays no part here.
    EXPECT_EQ(SetParamValue(cursor, "12345", 2), SQL_SUCCESS);
    EXPECT_EQ(SetParamValue(cursor, "x", -300), SQL_ERROR);  // the client refuses it
    // The refused third value leaves no entry.
    EXPECT_EQ(fake::state().puts, (std::vector<std::string>{"1:" + bytes, "2:12"}));
}

// With a null oid, SetParamEnd returns the result of SQLParamData unchanged, warnings included,
// and does not ask for the row identifier.
TEST_F(ParamTest, EndWithoutOutputAnswersTheExecution) {
    open(1);
    EXPECT_EQ(SetParamValue(cursor, "a", SQL_NTS), SQL_SUCCESS);
    fake::state().results["SQLParamData"] = {SQL_SUCCESS_WITH_INFO};
    EXPECT_EQ(SetParamEnd(cursor, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_FALSE(fake::called("SQLGetStmtOption"));
}

// Both ways of feeding a parameter must stop when the client cannot move to it; data sent then
// would have no parameter to go to.
TEST_F(ParamTest, FailedParamDataSendsNothing) {
    open(1);
    fake::state().results["SQLParamData"] = {SQL_ERROR};
    EXPECT_EQ(SetParamValue(cursor, "a", SQL_NTS), SQL_ERROR);
    EXPECT_FALSE(fake::called("SQLPutData"));
    const std::string path = dir.write("f", "data");
    // The failure is scripted again for the second call, whose file does exist, so that SQL_ERROR
    // comes from the client and not from opening it.
    fake::state().results["SQLParamData"] = {SQL_ERROR};
    EXPECT_EQ(SetParamFromFile(cursor, path.c_str()), SQL_ERROR);
    EXPECT_FALSE(fake::called("SQLPutData"));
}

// The sizes lie around the piece limit: 10000 is 4096 + 4096 + 1808, and that short last piece
// already meets the end of the file, so no empty piece follows as it does for 4096 and 8192.
TEST_F(ParamTest, FilesGoInPiecesOf4096) {
    struct Case {
        std::size_t size;
        std::vector<std::string> pieces;
    } cases[] = {
        {0, {"SQLPutData(0)"}},
        {100, {"SQLPutData(100)"}},
        {4096, {"SQLPutData(4096)", "SQLPutData(0)"}},
        {8192, {"SQLPutData(4096)", "SQLPutData(4096)", "SQLPutData(0)"}},
        {10000, {"SQLPutData(4096)", "SQLPutData(4096)", "SQLPutData(1808)"}},
    };
    for (const Case& c : cases) {
        // Starts the call log and the received data afresh for each size; the cursor of the
        // previous round has been closed by then.
        fake::reset();
        open(1);
        std::string content;
        // The letters repeat every 26 bytes, which does not divide 4096, so pieces sent twice or
        // in the wrong order would change the content.
        for (std::size_t i = 0; i < c.size; ++i) content.push_back(static_cast<char>('a' + i % 26));
        const std::string path = dir.write("file" + std::to_string(c.size), content);
        EXPECT_EQ(SetParamFromFile(cursor, path.c_str()), SQL_SUCCESS) << c.size;
        EXPECT_EQ(putLengths(), c.pieces) << c.size;
        std::string sent;
        // Drops the "1:" in front of the data.
        for (const std::string& p : fake::state().puts) sent += p.substr(2);
        EXPECT_EQ(sent, content) << c.size;
        EXPECT_EQ(SetParamEnd(cursor, nullptr), SQL_SUCCESS);
        CloseSQL(&cursor);
    }
}

// The file is opened before the client is asked for the next parameter, so a wrong path makes no
// SQLParamData call. The message is the library's own and the error code stays 0.
TEST_F(ParamTest, MissingFileIsNamed) {
    open(1);
    const std::string path = dir.file("none.bmp");
    EXPECT_EQ(SetParamFromFile(cursor, path.c_str()), SQL_ERROR);
    EXPECT_EQ(std::string(GetErrMsg()), "File " + path + " open error");
    EXPECT_EQ(GetErrCode(), 0);
    EXPECT_FALSE(fake::called("SQLParamData"));
}

// 10000 bytes would take three pieces. The second is scripted to fail, so exactly two calls show
// that the loop stops there.
TEST_F(ParamTest, FailingPieceEndsTheFile) {
    open(1);
    const std::string path = dir.write("big", std::string(10000, 'q'));
    fake::state().results["SQLPutData"] = {SQL_SUCCESS, SQL_ERROR};
    EXPECT_EQ(SetParamFromFile(cursor, path.c_str()), SQL_ERROR);
    EXPECT_EQ(putLengths().size(), 2u);
}

// Adds a result row with a number and a long binary column, for the opposite direction: from the
// column into a file.
class BlobTest : public ParamTest {
protected:
    // Columns and row must be in place before the cursor is opened. Without parameters the
    // statement runs at once and OpenSQL returns success.
    void openBlob(const fake::Value& value) {
        fake::state().columns = {{"ID", SQL_INTEGER, 10}, {"DATA", SQL_LONGVARBINARY, static_cast<UDWORD>(-4)}};
        fake::state().rows = {{std::string("1"), value}};
        open(0);
    }
    // Reads in binary mode so that no byte is translated; a file that cannot be opened gives an
    // empty string.
    std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(BlobTest, LongColumnIntoItsFile) {
    std::string value;
    // Steps of 7 run through all 256 byte values, zero and line ends included, so a copy that
    // treated the data as text would be noticed.
    for (int i = 0; i < 10000; ++i) value.push_back(static_cast<char>(i * 7));
    openBlob(value);
    const std::string target = dir.file("out.bin");
    // The columns array counts from 0 while the client counts from 1, so columns[1] is column 2 in
    // the calls checked below.
    std::snprintf(cursor->columns[1].targetFile, QVUT_FILE_NAME_SIZE, "%s", target.c_str());
    SWORD count = 0;
    char** values = nullptr;
    EXPECT_TRUE(InSuccessSet(GetRowData(cursor, &count, &values, 1)));
    // The returned value is the targetFile buffer itself, not a copy of the name.
    EXPECT_EQ(values[1], cursor->columns[1].targetFile);
    EXPECT_EQ(slurp(target), value);
    // One call with size 0 comes before the data is fetched in pieces.
    EXPECT_EQ(fake::countCalls("SQLGetData(2,-2,0)"), 1);
    EXPECT_EQ(fake::countCalls("SQLGetData(2,-2,4096)"), 3);  // 4096, 4096, 1808
}

// For NULL the marker text takes the place of the file name in targetFile, so the name has to be
// set again before the next row.
TEST_F(BlobTest, NullValueWritesNoFile) {
    openBlob(std::nullopt);
    const std::string target = dir.file("null.bin");
    std::snprintf(cursor->columns[1].targetFile, QVUT_FILE_NAME_SIZE, "%s", target.c_str());
    SWORD count = 0;
    char** values = nullptr;
    EXPECT_EQ(GetRowData(cursor, &count, &values, 1), SQL_SUCCESS);
    EXPECT_STREQ(values[1], "<BLOB>:NULL");
    EXPECT_STREQ(cursor->columns[1].targetFile, "<BLOB>:NULL");
    // The stream cannot open the path, which shows that not even an empty file was made.
    EXPECT_FALSE(std::ifstream(target).good());
}

// The parent directories do not exist, so creating the file fails. The message names the path, and
// the count is 0 although the row has two columns.
TEST_F(BlobTest, FileThatCannotBeOpened) {
    openBlob(std::string("abc"));
    const std::string target = dir.file("no/such/dir/out.bin");
    std::snprintf(cursor->columns[1].targetFile, QVUT_FILE_NAME_SIZE, "%s", target.c_str());
    SWORD count = 0;
    char** values = nullptr;
    EXPECT_EQ(GetRowData(cursor, &count, &values, 1), SQL_ERROR);
    EXPECT_EQ(std::string(GetErrMsg()), "Can not open blob file " + target);
    EXPECT_EQ(count, 0);
}

TEST_F(BlobTest, NameWithoutTerminatorOpensNothing) {
    openBlob(std::string("abc"));
    // Fills the whole field and leaves no room for a terminator. The message must then hold
    // exactly QVUT_FILE_NAME_SIZE letters, which shows that reading stops at the end of the field.
    std::memset(cursor->columns[1].targetFile, 'n', QVUT_FILE_NAME_SIZE);
    // GetBlobToFile is called directly here, without GetRowData, so the test has to fetch the row
    // first.
    ASSERT_EQ(SQLFetch(cursor->statement), SQL_SUCCESS);
    EXPECT_EQ(GetBlobToFile(cursor, 2), SQL_ERROR);
    EXPECT_EQ(std::string(GetErrMsg()), "Can not open blob file " + std::string(QVUT_FILE_NAME_SIZE, 'n'));
}

// With two columns, 3 is one past the last and 0 lies below the first.
TEST_F(BlobTest, ColumnOutsideTheCursor) {
    openBlob(std::string("abc"));
    ASSERT_EQ(SQLFetch(cursor->statement), SQL_SUCCESS);
    EXPECT_EQ(GetBlobToFile(cursor, 3), SQL_ERROR);  // the client refuses the column
    EXPECT_EQ(GetBlobToFile(cursor, 0), SQL_ERROR);
}

}  // namespace
