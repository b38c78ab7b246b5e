// Row texts by SQL type: slot sizes, number formats, blanks, NULLs and
// long columns, over the scripted client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"

namespace {

// One column of the scripted result, the value the client returns for it (nullopt is NULL) and the
// text GetRowData must make of it.
struct Case {
    fake::Column column;
    fake::Value value;
    const char* text;
};

// Opens a cursor over scripted columns and closes it after the test. The check on live statements
// catches a cursor that was closed without freeing its statement.
class RowTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
    }
    void TearDown() override {
        if (cursor != nullptr) {
            EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);
        }
        EXPECT_EQ(fake::state().liveStatements, 0);
    }
    // Every row gets the same values. Columns and rows are appended, so a second call within a
    // test needs a reset first. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void open(const std::vector<Case>& cases, int rows = 1) {
        for (const Case& c : cases) fake::state().columns.push_back(c.column);
        for (int r = 0; r < rows; ++r) {
            std::vector<fake::Value> row;
            for (const Case& c : cases) row.push_back(c.value);
            fake::state().rows.push_back(row);
        }
        ASSERT_EQ(OpenSQL(&dbc, "select", &cursor), SQL_SUCCESS);
    }
    // Only its address is used, as the connection handle for OpenSQL.
    int dbc = 0;
    SqlCursor* cursor = nullptr;
};

// A column of blanks keeps its first one, so it differs from the empty text of NULL. A positive
// double has 21 characters and is padded to 22, hence the leading blank; the reals need at least
// 13 and get none. Precision -4 yields the length instead of the data, -1 a fixed marker, and 5
// the first five bytes.
TEST_F(RowTextTest, TextsByType) {
    const std::string big(1234, 'x');
    const std::vector<Case> cases = {
        {{"C", SQL_CHAR, 10}, std::string("abc       "), "abc"},
        {{"C", SQL_CHAR, 10}, std::string("          "), " "},
        {{"C", SQL_CHAR, 10}, std::nullopt, ""},
        {{"V", SQL_VARCHAR, 20}, std::string("  lead"), "  lead"},
        {{"I", SQL_INTEGER, 10}, std::string("-2147483648"), "-2147483648"},
        {{"S", SQL_SMALLINT, 5}, std::string("-32768"), "-32768"},
        {{"D", SQL_DOUBLE, 15}, std::string("0.1"), " 1.00000000000000e-001"},
        {{"D", SQL_DOUBLE, 15}, std::string("1.5"), " 1.50000000000000e+000"},
        {{"D", SQL_DOUBLE, 15}, std::string("-1e-100"), "-1.00000000000000e-100"},
        {{"D", SQL_DOUBLE, 15}, std::string("1e300"), " 1.00000000000000e+300"},
        {{"D", SQL_DOUBLE, 15}, std::nullopt, ""},
        {{"R", SQL_REAL, 7}, std::string("1.5"), "1.500000e+000"},
        {{"R", SQL_REAL, 7}, std::string("-2.5"), "-2.500000e+000"},
        {{"R", SQL_REAL, 7}, std::string("3e38"), "3.000000e+038"},
        {{"N", SQL_DECIMAL, 8, 2}, std::string("-123456.78"), "-123456.78"},
        {{"T", SQL_DATE, 10}, std::string("26/12/17"), "26/12/17"},
        {{"B", SQL_BINARY, 2}, std::string("0A0B"), "0A0B"},
        {{"L", SQL_LONGVARCHAR, static_cast<UDWORD>(-4)}, big, "<BLOB>:1234"},
        {{"L", SQL_LONGVARCHAR, static_cast<UDWORD>(-4)}, std::nullopt, "<BLOB>:NULL"},
        {{"L", SQL_LONGVARBINARY, static_cast<UDWORD>(-4)}, std::string(10000000, 'b'), "<BLOB>:10000000"},
        {{"L", SQL_FILE, static_cast<UDWORD>(-1)}, std::string("/some/file"), "<B>:"},
        {{"L", SQL_LONGVARCHAR, 5}, std::string("abcdefgh"), "abcde"},
        {{"L", SQL_LONGVARBINARY, 5}, std::string("ab"), "ab"},
        {{"L", SQL_LONGVARCHAR, 5}, std::string(""), ""},
    };
    open(cases, 2);
    // The second row is written into the same buffer, over the texts of the first, so a caller has
    // to use or copy a row before fetching the next.
    for (int row = 0; row < 2; ++row) {
        SWORD count = -1;
        char** values = nullptr;
        ASSERT_TRUE(InSuccessSet(GetRowData(cursor, &count, &values, 1)));
        ASSERT_EQ(count, static_cast<SWORD>(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            EXPECT_STREQ(values[i], cases[i].text) << "column " << i + 1 << " row " << row;
            // Every text lies within the row buffer.
            EXPECT_GE(values[i], cursor->rowText);
            EXPECT_LT(values[i] + std::strlen(values[i]), cursor->rowText + cursor->rowTextSize);
        }
    }
    // The count is zeroed on entry, so the -1 must be gone even though no row was read.
    SWORD count = -1;
    char** values = nullptr;
    EXPECT_EQ(GetRowData(cursor, &count, &values, 1), SQL_NO_DATA_FOUND);
    EXPECT_EQ(count, 0);
    // Each SQLGetData asked for what the slot holds.
    EXPECT_TRUE(fake::called("SQLGetData(1,1,13)"));   // CHAR(10): p + 3
    // The numbers in the call are the column counted from 1, the C type (1 is character, -2 is
    // binary) and the length asked for, here 8 + 5 = 13.
    EXPECT_TRUE(fake::called("SQLGetData(15,1,13)"));  // DECIMAL(8): p + 5
    EXPECT_TRUE(fake::called("SQLGetData(17,1,5)"));   // BINARY(2): 2p + 1
    EXPECT_TRUE(fake::called("SQLGetData(18,1,1)"));   // long, precision -4
    EXPECT_TRUE(fake::called("SQLGetData(20,-2,1)"));  // LONG VARBINARY as bytes
    EXPECT_TRUE(fake::called("SQLGetData(21,1,2)"));   // long, precision -1
    EXPECT_TRUE(fake::called("SQLGetData(22,1,6)"));   // long, precision 5
}

// Each column adds its width and 2 to the 18 bytes at the start, which hold an empty text (1),
// "<B>:" (5) and "<BLOB>:NULL" (12) with their terminators. The widths sum to 228, so the total is
// 18 + 228 + 11 * 2 = 268. Precision -7 of a long type counts as -1, and -5 of a CHAR as 0.
TEST_F(RowTextTest, BufferSizeByType) {
    struct Size {
        SWORD type;
        SDWORD precision;
        std::int64_t width;
    } sizes[] = {
        {SQL_LONGVARCHAR, -4, 17}, {SQL_LONGVARBINARY, -1, 0}, {SQL_FILE, 100, 100}, {SQL_FILE, -7, 0},
        {SQL_BINARY, 8, 16},       {SQL_DECIMAL, 10, 14},      {SQL_REAL, 7, 13},    {SQL_DOUBLE, 15, 22},
        {SQL_CHAR, 30, 32},        {SQL_INTEGER, 10, 12},      {SQL_CHAR, -5, 2},
    };
    ColumnInfo cols[std::size(sizes)] = {};
    std::int64_t total = 18;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        cols[i].sqlType = sizes[i].type;
        cols[i].precision = sizes[i].precision;
        EXPECT_EQ(DisplayWidth(cols[i]), sizes[i].width) << i;
        total += sizes[i].width + 2;
    }
    // Built by hand over a local array, so it must not go to CloseSQL; the fixture's own cursor
    // stays null and TearDown skips it.
    SqlCursor c = {};
    c.columnCount = static_cast<SWORD>(std::size(sizes));
    c.columns = cols;
    EXPECT_EQ(GetRowBufferSize(c), total);
}

// NULL and unread long columns point at these shared texts instead of taking a slot, so the column
// texts may only begin behind them.
TEST_F(RowTextTest, FixedTextsHeadTheBuffer) {
    open({{{"C", SQL_CHAR, 4}, std::string("x"), "x"}});
    SWORD count = 0;
    char** values = nullptr;
    ASSERT_EQ(GetRowData(cursor, &count, &values, 1), SQL_SUCCESS);
    EXPECT_STREQ(cursor->rowText + ROW_TEXT_EMPTY, "");
    EXPECT_STREQ(cursor->rowText + ROW_TEXT_LONG, "<B>:");
    EXPECT_STREQ(cursor->rowText + ROW_TEXT_NULL, "<BLOB>:NULL");
    EXPECT_EQ(values[0], cursor->rowText + ROW_TEXT_START);
}

// With convert 0 the row is fetched and passed over without reading a column. A statement without
// columns runs the loop zero times, so the result of the fetch itself comes back.
TEST_F(RowTextTest, SkippedRowAndNoColumns) {
    open({{{"C", SQL_CHAR, 4}, std::string("x"), "x"}});
    SWORD count = -1;
    char** values = nullptr;
    EXPECT_EQ(GetRowData(cursor, &count, &values, 0), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(fake::called("SQLGetData"));
    EXPECT_EQ(CloseSQL(&cursor), SQL_SUCCESS);

    // The reset drops the column added by open, so the next statement has none. The cursor was
    // closed before it, while its statement was still known to the client.
    fake::reset();
    fake::state().rows = {{}};
    ASSERT_EQ(OpenSQL(&dbc, "update", &cursor), SQL_SUCCESS);
    fake::state().results["SQLFetch"] = {SQL_SUCCESS_WITH_INFO};
    EXPECT_EQ(GetRowData(cursor, &count, &values, 1), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(count, 0);
}

// The first column converts and the second fails. The count and the value pointer are stored only
// after the last column, so the caller sees no partly filled row.
TEST_F(RowTextTest, FailingGetDataEndsTheRow) {
    open({{{"A", SQL_CHAR, 4}, std::string("a"), "a"}, {{"B", SQL_CHAR, 4}, std::string("b"), "b"}});
    fake::state().results["SQLGetData"] = {SQL_SUCCESS, SQL_ERROR};
    SWORD count = -1;
    char** values = nullptr;
    EXPECT_EQ(GetRowData(cursor, &count, &values, 1), SQL_ERROR);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_STREQ(GetErrMsg(), "fake failure");
}

// The first fetch needs 18 + 17 + 2 = 37 bytes. With precision 200 the size becomes 18 + 200 + 2 =
// 220, so the next fetch allocates a new block and frees the old one; value pointers from the
// first row are invalid after that.
TEST_F(RowTextTest, PrecisionWidenedByTheCallerGrowsTheBuffer) {
    const std::string text(300, 't');
    open({{{"L", SQL_LONGVARCHAR, static_cast<UDWORD>(-4)}, text, "<BLOB>:300"}}, 2);
    SWORD count = 0;
    char** values = nullptr;
    // Only the length was asked for: the client reports the value cut.
    ASSERT_EQ(GetRowData(cursor, &count, &values, 1), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(values[0], "<BLOB>:300");
    cursor->columns[0].precision = 200;
    ASSERT_TRUE(InSuccessSet(GetRowData(cursor, &count, &values, 1)));
    EXPECT_EQ(std::string(values[0]), text.substr(0, 200));
}

// Short exponents are filled with zeros, e-05 becoming e-005, and three digits stay as they are.
// The width is a minimum: "-2.500000e+000" has 14 characters and is not cut to 13.
TEST(RowTextFormat, ExponentsHaveThreeDigits) {
    struct Case {
        double value;
        int width, precision;
        const char* text;
    } cases[] = {
        {1.5, 13, 6, "1.500000e+000"},  {-2.5, 13, 6, "-2.500000e+000"}, {0.0, 13, 6, "0.000000e+000"},
        {1e-5, 13, 6, "1.000000e-005"}, {1.5e123, 13, 6, "1.500000e+123"}, {0.1, 22, 14, " 1.00000000000000e-001"},
        {-1.7976931348623157e308, 22, 14, "-1.79769313486232e+308"},
    };
    for (const Case& c : cases) {
        char out[32];
        FormatExponent(c.value, c.width, c.precision, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

TEST(RowTextFormat, TrailingBlanksCutToTheFirstCharacter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"abc   ", "abc"}, {"    ", " "}, {"", ""}, {" a b ", " a b"}, {"x", "x"}};
    for (const Case& c : cases) {
        // Trimming writes into the text, so the literal is copied to a writable buffer first.
        char buf[16];
        std::snprintf(buf, sizeof buf, "%s", c.in);
        TrimTrailingBlanks(buf);
        EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
    }
}

}  // namespace
