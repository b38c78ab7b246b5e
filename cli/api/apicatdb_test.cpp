// The catalog calls on a real database, in-process through the client
// library: a small schema with a unique index and a non-unique one with a
// descending column, the rows of SQLTables, SQLColumns and SQLGetTypeInfo
// as the composed SELECTs give them (names without their trailing blanks),
// patterns that must match literally, and the rows of SQLStatistics and
// SQLSpecialColumns as the engine builds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cli/include/qvapi.h"
#include "cli/net/netmul.h"
#include "testutil/tupeer.h"
#include "testutil/tutempdir.h"
#include "ut/src/uterrno.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

UCHAR* u(const char* text) { return reinterpret_cast<UCHAR*>(const_cast<char*>(text)); }

class CatalogDb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        win_ = new TuWinDirScope;
        const std::string dir = win_->dir().path();
        win_->dir().write("qvconfig.ini", "[CATDB]\nDB_DBDIR = " + dir +
                                              "\nDB_DBFSZ = 25\nDB_JNLSZ = 100\nDB_NBUFS = 20\nDB_NJNLB = 16\n"
                                              "DB_NTRAN = 4\n");
        netmulSetEngineLibrary(tuLibraryPath("libqvsqlr32.so").c_str());
        ASSERT_EQ(SQLAllocEnv(&env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env_, &dbc_), SQL_SUCCESS);
        // The first connect creates the database.
        ASSERT_EQ(SQLSetConnectOption(dbc_, 1402, 2), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(dbc_, u("CATDB"), SQL_NTS, u("SYSADM"), SQL_NTS, u(""), SQL_NTS), SQL_SUCCESS)
            << error(SQL_NULL_HSTMT);
        HSTMT st = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocStmt(dbc_, &st), SQL_SUCCESS);
        for (const char* sql : {
                 "CREATE TABLE T1 (ID INTEGER NOT NULL, NAME VARCHAR(20), BORN DATE)",
                 "CREATE UNIQUE INDEX T1ID ON T1 (ID)",
                 "CREATE INDEX T1NAME ON T1 (NAME DESC, ID)",
                 "CREATE TABLE T_1 (A CHAR(5))",
                 "CREATE TABLE TX1 (B SMALLINT)",
                 "INSERT INTO T1 VALUES (1, 'ONE', NULL)",
                 "INSERT INTO T1 VALUES (2, 'TWO', NULL)",
             }) {
            ASSERT_EQ(SQLExecDirect(st, u(sql), SQL_NTS), SQL_SUCCESS) << sql << ": " << error(st);
        }
        ASSERT_EQ(SQLFreeStmt(st, SQL_DROP), SQL_SUCCESS);
    }

    static void TearDownTestSuite() {
        if (dbc_ != SQL_NULL_HDBC) {
            SQLDisconnect(dbc_);
            SQLFreeConnect(dbc_);
        }
        if (env_ != SQL_NULL_HENV) SQLFreeEnv(env_);
        dbc_ = SQL_NULL_HDBC;
        env_ = SQL_NULL_HENV;
        netmulSetEngineLibrary(nullptr);
        delete win_;
        win_ = nullptr;
    }

    void SetUp() override { ASSERT_EQ(SQLAllocStmt(dbc_, &st), SQL_SUCCESS); }
    void TearDown() override { SQLFreeStmt(st, SQL_DROP); }

    static std::string error(HSTMT h) {
        UCHAR state[6] = {}, msg[256] = {};
        SDWORD native = 0;
        SQLError(env_, dbc_, h, state, &native, msg, sizeof msg, nullptr);
        return std::string(reinterpret_cast<char*>(state)) + " " + std::to_string(native) + " " +
               reinterpret_cast<char*>(msg);
    }

    // The result's rows, the columns given (1-based) read as texts, NULL as
    // "-"; the cursor is closed afterwards.
    Rows fetchAll(std::initializer_list<int> columns) {
        struct Bound {
            char buf[160];
            SDWORD len;
        };
        std::vector<Bound> bound(columns.size());
        std::size_t i = 0;
        for (int c : columns) {
            EXPECT_EQ(SQLBindCol(st, static_cast<UWORD>(c), SQL_C_CHAR, bound[i].buf, sizeof bound[i].buf,
                                 &bound[i].len),
                      SQL_SUCCESS);
            ++i;
        }
        Rows rows;
        RETCODE rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
            std::vector<std::string> row;
            for (const Bound& b : bound) row.push_back(b.len == SQL_NULL_DATA ? "-" : std::string(b.buf));
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA_FOUND) << error(st);
        EXPECT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(SQLFreeStmt(st, SQL_UNBIND), SQL_SUCCESS);
        return rows;
    }

    // The engine's answer to kind 16 or 18; an engine that does not answer
    // them yet says so with its invalid-request code.
    bool answered(RETCODE rc) {
        if (rc == SQL_SUCCESS) return true;
        UCHAR state[6] = {};
        SDWORD native = 0;
        SQLError(env_, dbc_, st, state, &native, nullptr, 0, nullptr);
        EXPECT_EQ(native, ERR_INV_SV_FUNC);
        return false;
    }

    Rows tables(const char* owner, const char* table, const char* types = nullptr) {
        EXPECT_EQ(SQLTables(st, nullptr, 0, u(owner), SQL_NTS, u(table), SQL_NTS, u(types), SQL_NTS), SQL_SUCCESS)
            << error(st);
        return fetchAll({2, 3, 4});
    }

    static TuWinDirScope* win_;
    static HENV env_;
    static HDBC dbc_;
    HSTMT st = SQL_NULL_HSTMT;
};

TuWinDirScope* CatalogDb::win_ = nullptr;
HENV CatalogDb::env_ = SQL_NULL_HENV;
HDBC CatalogDb::dbc_ = SQL_NULL_HDBC;

TEST_F(CatalogDb, TablesByPattern) {
    EXPECT_EQ(tables("SYSADM", "T%"), (Rows{{"SYSADM", "T1", "TABLE"},
                                            {"SYSADM", "TX1", "TABLE"},
                                            {"SYSADM", "T_1", "TABLE"}}));
    // "_" is any one character unless escaped.
    EXPECT_EQ(tables("SYSADM", "T_1"), (Rows{{"SYSADM", "TX1", "TABLE"}, {"SYSADM", "T_1", "TABLE"}}));
    EXPECT_EQ(tables("SYSADM", "T\\_1"), (Rows{{"SYSADM", "T_1", "TABLE"}}));
    EXPECT_EQ(tables("SYSADM", " T1 , 'TX1'"), (Rows{{"SYSADM", "T1", "TABLE"}, {"SYSADM", "TX1", "TABLE"}}));
    EXPECT_EQ(tables("SYSADM", "T%", "'TABLE'"), tables("SYSADM", "T%"));
    EXPECT_EQ(tables("SYSADM", "T%", "VIEW"), Rows{});
    EXPECT_EQ(tables("SYSADM", "T%", ""), Rows{});
    // Patterns that would change the statement as text match literally.
    EXPECT_EQ(tables("SYSADM", "x'' or ''1''=''1"), Rows{});
    EXPECT_EQ(tables("'SYSADM'') or (''1''=''1'", "%"), Rows{});
    // The system tables are there under their own owner.
    const Rows sys = tables("SYSTEM", "SYSTABLE");
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0][0], "SYSTEM");
}

TEST_F(CatalogDb, TablesListings) {
    // No qualifiers: no rows, in the shape of every SQLTables result.
    ASSERT_EQ(SQLTables(st, u("%"), SQL_NTS, u(""), SQL_NTS, u(""), SQL_NTS, nullptr, 0), SQL_SUCCESS) << error(st);
    const char* names[] = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};
    for (int i = 0; i < 5; ++i) {
        UCHAR name[32] = {};
        SWORD len = 0, type = 0, scale = 0, nullable = 0;
        UDWORD prec = 0;
        ASSERT_EQ(SQLDescribeCol(st, static_cast<UWORD>(i + 1), name, sizeof name, &len, &type, &prec, &scale, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), names[i]);
        EXPECT_EQ(type, SQL_CHAR);
    }
    EXPECT_EQ(fetchAll({1, 2, 3}), Rows{});
    // The owner and type listings run.
    ASSERT_EQ(SQLTables(st, u(""), SQL_NTS, u("%"), SQL_NTS, u(""), SQL_NTS, nullptr, 0), SQL_SUCCESS) << error(st);
    EXPECT_FALSE(fetchAll({2}).empty());
    ASSERT_EQ(SQLTables(st, u(""), 0, u(""), 0, u(""), 0, u("%"), 1), SQL_SUCCESS) << error(st);
    EXPECT_FALSE(fetchAll({4}).empty());
}

// The listings' rows are those of DISTINCT over a projection.
TEST_F(CatalogDb, TablesListingRows) {
    ASSERT_EQ(SQLTables(st, u(""), SQL_NTS, u("%"), SQL_NTS, u(""), SQL_NTS, nullptr, 0), SQL_SUCCESS) << error(st);
    EXPECT_EQ(fetchAll({1, 2, 3, 4, 5}), (Rows{{"-", "SYSADM", "-", "-", "-"}, {"-", "SYSTEM", "-", "-", "-"}}));
    ASSERT_EQ(SQLTables(st, u(""), SQL_NTS, u(""), SQL_NTS, u(""), SQL_NTS, u("%"), SQL_NTS), SQL_SUCCESS)
        << error(st);
    EXPECT_EQ(fetchAll({1, 2, 3, 4, 5}),
              (Rows{{"-", "-", "-", "SYSTEM TABLE", "-"}, {"-", "-", "-", "TABLE", "-"}, {"-", "-", "-", "VIEW", "-"}}));
}

TEST_F(CatalogDb, ColumnsInTheirOrder) {
    ASSERT_EQ(SQLColumns(st, nullptr, 0, u("SYSADM"), SQL_NTS, u("T1"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << error(st);
    SWORD n = 0;
    ASSERT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 12);
    // Owner, table, column, type and type name, precision, length, nullable.
    EXPECT_EQ(fetchAll({2, 3, 4, 5, 6, 7, 8, 11}), (Rows{{"SYSADM", "T1", "ID", "4", "INTEGER", "10", "4", "0"},
                                                         {"SYSADM", "T1", "NAME", "12", "VARCHAR", "20", "20", "1"},
                                                         {"SYSADM", "T1", "BORN", "9", "DATE", "10", "6", "1"}}));
    ASSERT_EQ(SQLColumns(st, nullptr, 0, u("SYSADM"), SQL_NTS, u("T%"), SQL_NTS, u("B%,A"), SQL_NTS), SQL_SUCCESS)
        << error(st);
    EXPECT_EQ(fetchAll({3, 4}), (Rows{{"T1", "BORN"}, {"TX1", "B"}, {"T_1", "A"}}));
    ASSERT_EQ(SQLColumns(st, nullptr, 0, nullptr, 0, u("T1"), SQL_NTS, u("ID'' or ''x''=''x"), SQL_NTS), SQL_SUCCESS)
        << error(st);
    EXPECT_EQ(fetchAll({4}), Rows{});
}

TEST_F(CatalogDb, TypeInfo) {
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << error(st);
    const Rows plain = fetchAll({1, 2});
    const Rows want = {{"CHAR", "1"},    {"INTEGER", "4"},       {"SMALLINT", "5"}, {"FLOAT", "7"},
                       {"DOUBLE", "8"},  {"VARCHAR", "12"},      {"LONG VARCHAR", "-1"},
                       {"BINARY", "-2"}, {"LONG VARBINARY", "-4"}, {"DATE", "9"},  {"TIME", "10"},
                       {"DECIMAL", "3"}, {"TIMESTAMP", "11"}};
    EXPECT_EQ(plain, want);
    // The engine's own types with option 1127.
    ASSERT_EQ(SQLSetConnectOption(dbc_, 1127, 1), SQL_SUCCESS);
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << error(st);
    const Rows all = fetchAll({1});
    ASSERT_EQ(SQLSetConnectOption(dbc_, 1127, 0), SQL_SUCCESS);
    EXPECT_EQ(all.size(), 16u);
    for (const char* own : {"OID", "FILE", "SERIAL"}) {
        EXPECT_NE(std::find(all.begin(), all.end(), std::vector<std::string>{own}), all.end()) << own;
    }
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_INTEGER), SQL_SUCCESS) << error(st);
    EXPECT_EQ(fetchAll({1, 2, 3}), (Rows{{"INTEGER", "4", "10"}, {"SERIAL", "4", "10"}}));
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_BIT), SQL_SUCCESS) << error(st);
    EXPECT_EQ(fetchAll({1}), Rows{});
}

TEST_F(CatalogDb, Statistics) {
    if (!answered(SQLStatistics(st, nullptr, 0, u("SYSADM"), SQL_NTS, u("T1"), SQL_NTS, SQL_INDEX_ALL,
                                    SQL_QUICK))) {
        GTEST_SKIP() << "the engine does not answer statistics requests";
    }
    // Table, non-unique, index, type, position, column, collation,
    // cardinality: the index rows by uniqueness, index and position, the
    // table row (its NON_UNIQUE NULL) after them; no statistics have been
    // gathered, so the catalog's counts are unknown.
    const Rows all = fetchAll({3, 4, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(all, (Rows{{"T1", "0", "T1ID", "3", "1", "ID", "A", "-"},
                         {"T1", "1", "T1NAME", "3", "1", "NAME", "D", "-"},
                         {"T1", "1", "T1NAME", "3", "2", "ID", "A", "-"},
                         {"T1", "-", "-", "0", "-", "-", "-", "-"}}));
    ASSERT_EQ(SQLStatistics(st, nullptr, 0, u("SYSADM"), SQL_NTS, u("T1"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_ENSURE),
              SQL_SUCCESS)
        << error(st);
    EXPECT_EQ(fetchAll({3, 4, 6, 9, 11, 12}), (Rows{{"T1", "0", "T1ID", "ID", "-", "-"},
                                                   {"T1", "-", "-", "-", "-", "-"}}));
    // Patterns match as LIKE does, the escape included; none changes the
    // engine's predicate.
    struct Case {
        const char* table;
        Rows want;
    };
    const Case cases[] = {
        {"T_1", {{"TX1", "0"}, {"T_1", "0"}}},
        {"T\\_1", {{"T_1", "0"}}},
        {"TX1,'T_1'", {{"TX1", "0"}, {"T_1", "0"}}},
        {"NOSUCH", {}},
        {"", {}},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(SQLStatistics(st, nullptr, 0, u("SYSADM"), SQL_NTS, u(k.table), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK),
                  SQL_SUCCESS)
            << k.table << ": " << error(st);
        Rows got = fetchAll({3, 7});
        std::sort(got.begin(), got.end());
        Rows want = k.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << k.table;
    }
}

TEST_F(CatalogDb, SpecialColumns) {
    if (!answered(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, u("T1"), SQL_NTS,
                                        SQL_SCOPE_TRANSACTION, SQL_NULLABLE))) {
        GTEST_SKIP() << "the engine does not answer special-columns requests";
    }
    EXPECT_EQ(fetchAll({1, 2, 3, 4, 5, 6, 7, 8}), (Rows{{"1", "OID", "-2", "BINARY", "8", "8", "-", "2"}}));
    for (const auto& [type, scope] : {std::pair{SQL_BEST_ROWID, SQL_SCOPE_CURROW}, {SQL_ROWVER, SQL_SCOPE_TRANSACTION}}) {
        ASSERT_EQ(SQLSpecialColumns(st, type, nullptr, 0, nullptr, 0, u("NOSUCH"), SQL_NTS, scope, SQL_NO_NULLS),
                  SQL_SUCCESS)
            << error(st);
        SWORD n = 0;
        ASSERT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
        EXPECT_EQ(n, 8);
        EXPECT_EQ(fetchAll({2}), Rows{});
    }
}

}  // namespace
namespace {

// The storage engine evaluates the function calls of conditions and of
// computed columns under a sort with the descriptors the SQL engine
// registered: one table for the process, whichever library reads it.
TEST_F(CatalogDb, FunctionCallsRunInsideTheStorageEngine) {
    auto run = [&](const char* q, std::initializer_list<int> cols) {
        EXPECT_EQ(SQLExecDirect(st, reinterpret_cast<UCHAR*>(const_cast<char*>(q)), SQL_NTS), SQL_SUCCESS)
            << q << " " << error(st);
        return fetchAll(cols);
    };
    auto name = [](std::string n) { return n.append(18 - n.size(), ' '); };
    EXPECT_EQ(run("SELECT TABLE_NAME FROM SYSTEM.SYSTABLE WHERE LENGTH(TABLE_NAME) < 3", {1}), (Rows{{name("T1")}}));
    EXPECT_EQ(run("SELECT LENGTH(TABLE_NAME), TABLE_NAME FROM SYSTEM.SYSTABLE WHERE TABLE_NAME LIKE 'T%' "
                  "ORDER BY TABLE_NAME",
                  {1, 2}),
              (Rows{{"2", name("T1")}, {"3", name("TX1")}, {"3", name("T_1")}}));
}

}  // namespace
