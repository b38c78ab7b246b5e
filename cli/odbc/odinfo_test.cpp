// Driver information: SQLGetInfo and SQLGetFunctions as tables of cases, and
// the ODBC description of every engine column type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cli/include/qvapi.h"
#include "cli/odbc/odinfo.h"
#include "testutil/tuclient.h"
#include "ut/src/uterrno.h"

namespace {

// What one call left behind. The number is filled from the first bytes whenever the length is 2 or
// 4, so a text such as "$#@_" fills it too; each test reads the field that fits the type it asked
// for.
struct InfoCall {
    RETCODE ret;
    SWORD len;
    std::string text;
    std::uint32_t number;
    int lastCode;
};

// The buffer has 64 bytes, so size must not be larger than that.
InfoCall getInfo(TuClient& t, UWORD type, SWORD size = 64) {
    unsigned char buf[64];
    // The filler holds no zero byte. If the call writes nothing, no terminator is found below and
    // text stays empty.
    std::memset(buf, 0xEE, sizeof buf);
    InfoCall r{};
    // A length that no call returns: finding it afterwards shows that the call did not write the
    // length.
    r.len = -99;
    r.ret = SQLGetInfo(t.hdbc, type, buf, size, &r.len);
    r.lastCode = t.dbc()->lastCode;
    if (r.len == 2) {
        std::uint16_t v;
        std::memcpy(&v, buf, 2);
        r.number = v;
    } else if (r.len == 4) {
        std::memcpy(&r.number, buf, 4);
    }
    // Looks for a terminator inside the buffer before treating it as a string, so the copy cannot
    // run past its end.
    if (std::memchr(buf, 0, sizeof buf) != nullptr) r.text = reinterpret_cast<char*>(buf);
    return r;
}

TEST(GetInfo, UnconnectedAnswersOnlyTheVersionTypes) {
    TuClient t;
    InfoCall r = getInfo(t, SQL_DRIVER_ODBC_VER);
    EXPECT_EQ(r.ret, SQL_SUCCESS);
    EXPECT_EQ(r.text, "02.10");
    EXPECT_EQ(r.len, 5);
    // This type passes the session check like the driver's version, but is then refused as not
    // supported. The code is what shows that it got past the check.
    r = getInfo(t, SQL_ODBC_VER);
    EXPECT_EQ(r.ret, SQL_ERROR);
    EXPECT_EQ(r.lastCode, ERR_DRV_NOT_CAPABLE);
    // One text from the table, one text from the connection and one number: without a session all
    // three are refused alike, before the type is looked up.
    for (UWORD type : {SQL_DBMS_NAME, SQL_USER_NAME, SQL_ACTIVE_STATEMENTS}) {
        r = getInfo(t, type);
        EXPECT_EQ(r.ret, SQL_ERROR) << type;
        EXPECT_EQ(r.lastCode, ERR_SESSION_UNCONNECTED) << type;
    }
    // A session that was lost is treated like one that never existed.
    t.setSession(API_SESSION_LOST);
    EXPECT_EQ(getInfo(t, SQL_DBMS_NAME).lastCode, ERR_SESSION_UNCONNECTED);
}

TEST(GetInfo, ConnectedTable) {
    TuClient t;
    // Any open session will do; the names are written straight into the CDCB because no database
    // is involved.
    t.setSession(1);
    std::strcpy(t.cdcb()->dbName, "OCHREL");
    std::strcpy(t.cdcb()->user, "SYSADM");
    // One call and all it should leave behind. A len of -99 is the helper's preset and means that
    // the length must not be written, as in the refused calls. Sizes of 7 and 8 for the same name
    // lie on both sides of the point where the text and its terminator just fit.
    struct Case {
        UWORD type;
        SWORD size;
        RETCODE ret;
        int code;
        SWORD len;
        const char* text;    // null: a number
        std::uint32_t number;
    } cases[] = {
        {SQL_ACTIVE_STATEMENTS, 64, SQL_SUCCESS, 0, 2, nullptr, 48},
        {SQL_MAX_COLUMN_NAME_LEN, 64, SQL_SUCCESS, 0, 2, nullptr, 18},
        {SQL_MAX_COLUMNS_IN_TABLE, 64, SQL_SUCCESS, 0, 2, nullptr, 252},
        {SQL_MAX_USER_NAME_LEN, 64, SQL_SUCCESS, 0, 2, nullptr, 8},
        {SQL_NUMERIC_FUNCTIONS, 64, SQL_SUCCESS, 0, 4, nullptr, 0xBFFFFF},
        {SQL_MAX_BINARY_LITERAL_LEN, 64, SQL_SUCCESS, 0, 4, nullptr, 0x1F30},
        {SQL_MAX_STATEMENT_LEN, 0, SQL_SUCCESS, 0, 4, nullptr, 0xFFFF},
        {SQL_CURSOR_COMMIT_BEHAVIOR, 64, SQL_SUCCESS, 0, 2, nullptr, 1},
        {SQL_DRIVER_NAME, 64, SQL_SUCCESS, 0, 13, "libqvapi32.so", 0},
        {SQL_DBMS_NAME, 64, SQL_SUCCESS, 0, 7, "Quillon", 0},
        {SQL_DBMS_NAME, 8, SQL_SUCCESS, 0, 7, "Quillon", 0},
        {SQL_DBMS_NAME, 7, SQL_SUCCESS_WITH_INFO, ERR_DATA_TRUNCATED, 6, "Quillo", 0},
        {SQL_SEARCH_PATTERN_ESCAPE, 64, SQL_SUCCESS, 0, 1, "\\", 0},
        {SQL_IDENTIFIER_QUOTE_CHAR, 64, SQL_SUCCESS, 0, 1, "\"", 0},
        {SQL_SPECIAL_CHARACTERS, 64, SQL_SUCCESS, 0, 4, "$#@_", 0},
        {SQL_KEYWORDS, 64, SQL_SUCCESS, 0, 0, "", 0},
        {SQL_DATABASE_NAME, 64, SQL_SUCCESS, 0, 6, "OCHREL", 0},
        {SQL_DATA_SOURCE_NAME, 64, SQL_SUCCESS, 0, 6, "OCHREL", 0},
        {SQL_SERVER_NAME, 3, SQL_SUCCESS_WITH_INFO, ERR_DATA_TRUNCATED, 2, "OC", 0},
        {SQL_USER_NAME, 4, SQL_SUCCESS_WITH_INFO, ERR_DATA_TRUNCATED, 3, "SYS", 0},
        {SQL_USER_NAME, 1, SQL_SUCCESS_WITH_INFO, ERR_DATA_TRUNCATED, 0, "", 0},
        {SQL_DRIVER_HDBC, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {SQL_DRIVER_HLIB, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {SQL_PROCEDURES, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {SQL_CONVERT_VARCHAR, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {SQL_QUALIFIER_LOCATION, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {999, 64, SQL_ERROR, ERR_INFO_TYPE_OUT_OF_RANGE, -99, nullptr, 0},
        {115, 64, SQL_ERROR, ERR_INFO_TYPE_OUT_OF_RANGE, -99, nullptr, 0},
        {1000, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {65535, 64, SQL_ERROR, ERR_DRV_NOT_CAPABLE, -99, nullptr, 0},
        {SQL_DBMS_NAME, -1, SQL_ERROR, ERR_INV_BUFFER_LEN, -99, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size);
        InfoCall r = getInfo(t, c.type, c.size);
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.lastCode, c.code);
        EXPECT_EQ(r.len, c.len);
        // After an error only the return, the code and the untouched length count.
        if (c.ret == SQL_ERROR) continue;
        // At size 0 a text leaves nothing in the buffer to compare. Numbers are compared at any
        // size, which is how the row for SQL_MAX_STATEMENT_LEN shows that a size of 0 does not
        // stop a number.
        if (c.text != nullptr && c.size > 0) {
            EXPECT_EQ(r.text, c.text);
        } else if (c.text == nullptr) {
            EXPECT_EQ(r.number, c.number);
        }
    }
    // The row above got 1 with the default setting. Changing only the connection changes the
    // answer, so the value cannot come from the constant table.
    t.cdcb()->cursorCommit = 2;
    EXPECT_EQ(getInfo(t, SQL_CURSOR_COMMIT_BEHAVIOR).number, 2u);
}

TEST(GetInfo, OutsAndStates) {
    TuClient t;
    t.setSession(1);
    // A missing buffer is an error even with a valid size, while a missing length pointer is
    // allowed, as the next call shows.
    EXPECT_EQ(SQLGetInfo(t.hdbc, SQL_DBMS_NAME, nullptr, 10, nullptr), SQL_ERROR);
    EXPECT_EQ(t.dbc()->lastCode, ERR_INV_ARG_VAL);
    char buf[16];
    EXPECT_EQ(SQLGetInfo(t.hdbc, SQL_DBMS_NAME, buf, sizeof buf, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(buf, "Quillon");
    // The successful call has replaced the error code left by the one before it.
    EXPECT_EQ(t.dbc()->lastCode, 0);
    // A size of 0 writes nothing at all.
    buf[0] = 'x';
    // Preset to a value that is no length, so the 0 found afterwards was written by the call even
    // though the buffer was not touched.
    SWORD len = -5;
    EXPECT_EQ(SQLGetInfo(t.hdbc, SQL_DBMS_NAME, buf, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(len, 0);
}

// The lookup takes the first row that matches, so a duplicate type would silently hide the later
// row. Each row is compared with all rows behind it, which covers every pair once.
TEST(GetInfo, TableHoldsEachTypeOnce) {
    auto table = apiInfoTable();
    EXPECT_EQ(table.size(), 106u);
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].type, table[j].type);
        // A text row without a text would make the lookup measure the length of a null pointer.
        if (table[i].kind == INFO_TEXT) {
            EXPECT_NE(table[i].text, nullptr);
        }
    }
}

// The client is never connected here, so this also shows that no session is needed. The single
// numbers sit at the edges of the ranges: 23 and 24, 39 and 40, 54 and 55, then the separate ones
// with some of their neighbours.
TEST(GetFunctions, SingleAndAll) {
    TuClient t;
    struct Case {
        UWORD fn;
        RETCODE ret;
        UWORD flag;
    } cases[] = {
        {1, SQL_SUCCESS, 1},   {23, SQL_SUCCESS, 1},  {24, SQL_SUCCESS, 0},  {39, SQL_SUCCESS, 0},
        {40, SQL_SUCCESS, 1},  {54, SQL_SUCCESS, 1},  {55, SQL_SUCCESS, 0},  {58, SQL_SUCCESS, 1},
        {59, SQL_SUCCESS, 0},  {61, SQL_SUCCESS, 1},  {63, SQL_SUCCESS, 1},  {71, SQL_SUCCESS, 0},
        {72, SQL_SUCCESS, 1},
    };
    for (const Case& c : cases) {
        // Neither 0 nor 1, so a call that failed to write the flag would be noticed.
        UWORD flag = 7;
        EXPECT_EQ(SQLGetFunctions(t.hdbc, c.fn, &flag), c.ret) << c.fn;
        EXPECT_EQ(flag, c.flag) << c.fn;
    }
    UWORD flag = 7;
    // The first number past the end of the list. It is kept as the first value of the posted
    // error, and the flag keeps its 7.
    EXPECT_EQ(SQLGetFunctions(t.hdbc, 73, &flag), SQL_ERROR);
    EXPECT_EQ(t.dbc()->lastCode, ERR_FUN_TYPE_OUT_OF_RANGE);
    EXPECT_EQ(t.cdcb()->err.blk.value1, 73);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(SQLGetFunctions(t.hdbc, 1, nullptr), SQL_ERROR);

    // One element more than the call may fill, and every element is preset to 9. The last one must
    // still be 9 afterwards, and a 9 anywhere before it would be a flag that was skipped.
    UWORD all[SQL_API_ALL_FUNCTIONS_SIZE + 1];
    for (UWORD& f : all) f = 9;
    EXPECT_EQ(SQLGetFunctions(t.hdbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(t.dbc()->lastCode, 0);
    // Compares the array with the single lookup for every index, including 0, the gap from 24 to
    // 39 and the numbers above 72, which must all be 0.
    for (int fn = 0; fn < SQL_API_ALL_FUNCTIONS_SIZE; ++fn) EXPECT_EQ(all[fn], apiFunctionExists(fn) ? 1 : 0) << fn;
    EXPECT_EQ(all[SQL_API_ALL_FUNCTIONS_SIZE], 9);  // nothing past the 100 flags
    int count = 0;
    for (int fn = 0; fn < SQL_API_ALL_FUNCTIONS_SIZE; ++fn) count += all[fn];
    // Numbers 1 to 23, numbers 40 to 54, and the four single ones 58, 61, 63 and 72: 42 in all.
    EXPECT_EQ(count, 23 + 15 + 4);
}

TEST(SqlTypeAttr, EverySdt) {
    // The declared attributes of a column and what they should be reported as. The length decides
    // where one SDT stands for two ODBC types: SDT 0 with 4 bytes is an integer of precision 10,
    // with 2 bytes a small integer of precision 5, and SDT 4 splits in the same way into double
    // and real. The decimal passes its declared precision and scale through, 12 and 3, while
    // character and binary columns report their length as the precision.
    struct Case {
        int sdt;
        std::int32_t length;
        std::int32_t precision;
        std::int16_t scale;
        std::int16_t type;
        std::int32_t outPrecision;
        std::int16_t outScale;
    } cases[] = {
        {0, 4, 0, 0, SQL_INTEGER, 10, 0},      {0, 2, 0, 0, SQL_SMALLINT, 5, 0},
        {1, 16, 0, 0, SQL_BINARY, 16, 0},      {2, 10, 0, 0, SQL_CHAR, 10, 0},
        {3, 30, 0, 0, SQL_VARCHAR, 30, 0},     {4, 8, 0, 0, SQL_DOUBLE, 15, 0},
        {4, 4, 0, 0, SQL_REAL, 7, 0},          {5, 8, 12, 3, SQL_DECIMAL, 12, 3},
        {6, 8, 0, 0, SQL_BINARY, 8, 0},        {7, 11, 0, 0, SQL_TIMESTAMP, 27, 3},
        {8, 4, 0, 0, SQL_DATE, 11, 0},         {9, 8, 0, 0, SQL_BINARY, 8, 0},
        {10, 24, 0, 0, SQL_LONGVARCHAR, SQL_NO_TOTAL, 0}, {11, 24, 0, 0, SQL_LONGVARBINARY, SQL_NO_TOTAL, 0},
        {12, 4, 0, 0, SQL_TIME, 15, 0},        {13, 6, 0, 0, 13, 6, 0},
        {14, 24, 0, 0, SQL_FILE, SQL_NO_TOTAL, 0},
        {15, 4, 0, 0, SQL_INTEGER, 10, 0},     // a serial column reads like a 4-byte integer
    };
    for (const Case& c : cases) {
        // Presets that differ from the expected values, so an out that was not written fails the
        // comparison.
        std::int16_t type = -100, scale = -100;
        std::int32_t prec = -100;
        EXPECT_EQ(apiSqlTypeAttr(c.sdt, c.length, c.precision, c.scale, &type, &prec, &scale), 0) << c.sdt;
        EXPECT_EQ(type, c.type) << c.sdt;
        EXPECT_EQ(prec, c.outPrecision) << c.sdt;
        EXPECT_EQ(scale, c.outScale) << c.sdt;
    }
    std::int16_t type = -100;
    // 16 and -1 are the nearest values outside the valid range on either side. The type must keep
    // its preset after both, so a refused call leaves the outs alone.
    EXPECT_EQ(apiSqlTypeAttr(16, 4, 0, 0, &type, nullptr, nullptr), ERR_API_INTERNAL);
    EXPECT_EQ(apiSqlTypeAttr(-1, 4, 0, 0, &type, nullptr, nullptr), ERR_API_INTERNAL);
    EXPECT_EQ(type, -100);
    // With a valid SDT all three outs may be missing at once, and the call still succeeds.
    EXPECT_EQ(apiSqlTypeAttr(3, 5, 0, 0, nullptr, nullptr, nullptr), 0);
}

}  // namespace
