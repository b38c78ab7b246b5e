// The catalog readers over the scripted client: cursors on other tables,
// the literals of the column lookup, the most key columns expanded, and a
// failing lookup that still closes its cursor.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbutil/dberr.h"
#include "dbutil/dbfake.h"
#include "dbutil/include/qvut.h"

namespace {

class CatalogReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        gLastError = {};
        fake::state().connectOptions[SQL_AUTOCOMMIT] = 1;
    }
    void TearDown() override {
        if (cur != nullptr) {
            EXPECT_EQ(CloseSQL(&cur), SQL_SUCCESS);
        }
        EXPECT_EQ(fake::state().liveStatements, 0);
        EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 1);
    }
    // A cursor on an index row of table O'T of owner OW'N, with keys as
    // its key-column string and count as its number of key columns. The
    // scripted client answers one result for every statement: the rows
    // behind the index row answer the lookups in turn, named N1, N2, ...
    void openIndex(const std::string& count, const std::string& keys, int lookups) {
        fake::state().columns = {{"INDEX_NAME"}, {"TABLE_NAME"}, {"TABLE_OWNER"}, {"UNIQUE"},
                                 {"NUM_COL"},    {"RESERVE1"},   {"RESERVE2"},    {"RESERVE3", SQL_CHAR, 40}};
        fake::state().rows = {{std::string("IX"), std::string("O'T"), std::string("OW'N"), std::string("0"), count,
                               std::string(""), std::string(""), keys}};
        for (int k = 1; k <= lookups; ++k) {
            std::vector<fake::Value> row(8, std::string(""));
            row[0] = "N" + std::to_string(k);
            fake::state().rows.push_back(row);
        }
        ASSERT_EQ(OpenSQL(dbc, "select * from SYSTEM.SYSINDEX", &cur), SQL_SUCCESS);
        // The lookup awaits its order number.
        fake::state().params = {{"", SQL_SMALLINT, 5}};
    }
    HDBC dbc = reinterpret_cast<HDBC>(this);
    SqlCursor* cur = nullptr;
    SWORD n = -1;
    char** v = nullptr;
};

TEST_F(CatalogReaderTest, CursorsOnOtherTablesAreRefused) {
    struct Case {
        std::vector<fake::Column> columns;
        RETCODE (*reader)(SqlCursor*, SWORD*, char***, UCHAR);
        const char* message;
    };
    const std::vector<fake::Column> eight = {{"TABLE_NAME"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}, {"G"}, {"H"}};
    const Case cases[] = {
        {eight, GetSYSINDEXData, "Invalid INDEX table"},
        {eight, GetSYSFOREIGNData, "Invalid FOREIGHKEY table"},
        {{{"index_name"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}, {"G"}, {"H"}}, GetSYSINDEXData, "Invalid INDEX table"},
        // The right first column but too few columns to read the keys from.
        {{{"INDEX_NAME"}, {"TABLE_NAME"}}, GetSYSINDEXData, "Invalid INDEX table"},
        {{{"FK_TBL_NAME"}}, GetSYSFOREIGNData, "Invalid FOREIGHKEY table"},
    };
    for (const Case& c : cases) {
        fake::state().columns = c.columns;
        ASSERT_EQ(OpenSQL(dbc, "select", &cur), SQL_SUCCESS);
        fake::state().log.clear();
        EXPECT_EQ(c.reader(cur, &n, &v, 1), SQL_ERROR) << c.message;
        EXPECT_EQ(GetErrCode(), 5601);
        EXPECT_STREQ(GetErrMsg(), c.message);
        EXPECT_FALSE(fake::called("SQLFetch"));
        EXPECT_EQ(CloseSQL(&cur), SQL_SUCCESS);
    }
    EXPECT_EQ(GetSYSINDEXData(nullptr, &n, &v, 1), SQL_ERROR);
}

TEST_F(CatalogReaderTest, LookupQuotesTheNamesAndExpandsSixteenKeys) {
    // Twenty key columns: only sixteen have room. Entry k is order k + 1,
    // every other one descending; lower-case digits count.
    std::string keys;
    for (int k = 0; k < 20; ++k) {
        char e[3];
        std::snprintf(e, sizeof e, "%02x", (k % 2 == 0 ? 0x80 : 0) | (k + 1));
        keys += e;
    }
    openIndex("20", keys, 16);
    ASSERT_EQ(GetSYSINDEXData(cur, &n, &v, 1), SQL_SUCCESS);
    EXPECT_TRUE(fake::called("SQLPrepare(SELECT COLUMN_NAME FROM SYSTEM.SYSCOLUMN WHERE TABLE_OWNER = 'OW''N' AND "
                             "TABLE_NAME = 'O''T' AND COLUMN_ORDER = ?)"));
    EXPECT_EQ(n, 8 + 32);
    std::vector<std::string> orders;
    for (const std::string& p : fake::state().puts) orders.push_back(p.substr(p.find(':') + 1));
    ASSERT_EQ(orders.size(), 16u);
    EXPECT_EQ(orders[0], "1");
    EXPECT_EQ(orders[1], "2");
    EXPECT_EQ(orders[15], "16");
    for (int k = 0; k < 16; ++k) {
        EXPECT_STREQ(v[8 + 2 * k], k % 2 == 0 ? "DES" : "ASC") << k;
        EXPECT_EQ(v[8 + 2 * k + 1], "N" + std::to_string(k + 1)) << k;
    }
}

TEST_F(CatalogReaderTest, ShortKeyStringReadsNoFurther) {
    // Two key columns said, one entry given: the missing digits count 0.
    openIndex("2", "8", 2);
    ASSERT_EQ(GetSYSINDEXData(cur, &n, &v, 1), SQL_SUCCESS);
    ASSERT_EQ(fake::state().puts.size(), 2u);
    EXPECT_EQ(fake::state().puts[0], "1:0");
    EXPECT_EQ(fake::state().puts[1], "1:0");
    EXPECT_STREQ(v[8], "DES");
    EXPECT_STREQ(v[10], "ASC");
}

TEST_F(CatalogReaderTest, FailingLookupClosesItsCursorAndKeepsItsError) {
    openIndex("1", "03", 1);
    // The reader's cursor executed; the lookup opens, then its repeat fails.
    fake::state().results["SQLExecute"] = {SQL_SUCCESS, SQL_ERROR};
    fake::state().native = 777;
    EXPECT_EQ(GetSYSINDEXData(cur, &n, &v, 1), SQL_ERROR);
    EXPECT_EQ(GetErrCode(), 777);
    EXPECT_EQ(fake::state().liveStatements, 1);  // the reader's own cursor only
    EXPECT_EQ(fake::state().connectOptions[SQL_AUTOCOMMIT], 0);
}

}  // namespace
