// The statistics and special-columns answers over a small catalog: the
// rows of tables and index key columns, the unique and accuracy options,
// missing figures, pattern lists, the fixed row order, a refused pattern,
// and the answer tables dropped once the rows are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sql/cg/cgproj.h"
#include "sql/cg/prestat.h"
#include "sql/ex/exqryfx_test.h"

namespace {

class PreStat : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        sql({"CREATE TABLE ST1 (A INTEGER, B CHAR(4), C INTEGER)", "CREATE UNIQUE INDEX ST1A ON ST1 (A)",
             "CREATE INDEX ST1BC ON ST1 (B, C DESC)", "CREATE TABLE ST2 (X INTEGER)"});
    }
    // The rows of the answer that the builder made, read to their end.
    Rows run(int built, int* code = nullptr) {
        Rows out;
        int rc = built;
        if (rc <= 99) {
            std::int32_t cap = 256;
            rc = execute(&cap);
            for (int guard = 0; guard < 1000 && rc <= 99; ++guard) {
                replyRows(&out);
                if (rc == ERR_NO_MORE_REC) break;
                std::int32_t bytes = 0;
                rc = fetch(&bytes);
            }
        }
        if (code != nullptr) *code = rc == ERR_NO_MORE_REC ? 0 : rc;
        else EXPECT_EQ(rc, ERR_NO_MORE_REC) << st->err.text;
        return out;
    }
    Rows stats(const char* owner, const char* table, int unique = 0, int accuracy = 0, int* code = nullptr) {
        sviReleaseTmhp(st);
        const int rc = preStatistics(st, "%", 1, owner, static_cast<std::int16_t>(std::strlen(owner)), table,
                                     static_cast<std::int16_t>(std::strlen(table)), static_cast<std::uint16_t>(unique),
                                     static_cast<std::uint16_t>(accuracy));
        return run(rc, code);
    }
};

const char* const kTable1 = "NULL|SYSTEM|ST1|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL";
const char* const kTable2 = "NULL|SYSTEM|ST2|NULL|NULL|NULL|0|NULL|NULL|NULL|NULL|NULL|NULL";
const char* const kUniqueA = "NULL|SYSTEM|ST1|0|NULL|ST1A|3|1|A|A|NULL|NULL|NULL";
const char* const kIndexB = "NULL|SYSTEM|ST1|1|NULL|ST1BC|3|1|B|A|NULL|NULL|NULL";
const char* const kIndexC = "NULL|SYSTEM|ST1|1|NULL|ST1BC|3|2|C|D|NULL|NULL|NULL";

// Rows come ordered by NON_UNIQUE, TYPE, INDEX_QUALIFIER, INDEX_NAME and
// SEQ_IN_INDEX (NULL after every value); the table name is no key, so rows
// equal on all of them are compared as a set.
TEST_F(PreStat, AnswersTablesAndKeyColumnsInOrder) {
    const struct {
        const char* owner;
        const char* table;
        int unique;
        Rows rows;
        bool ordered;
    } cases[] = {
        {"%", "ST1", 0, {kUniqueA, kTable1}, true},
        // The non-unique index with its descending second column.
        {"%", "ST1", 1, {kUniqueA, kIndexB, kIndexC, kTable1}, true},
        {"%", "ST2", 1, {kTable2}, true},
        // Lists, wild cards, quoted items; an owner text starting with "%"
        // restricts nothing, an empty list matches only empty values.
        {"%", "ST1, ST2", 0, {kTable1, kTable2, kUniqueA}, false},
        {"%", "ST_", 0, {kTable1, kTable2, kUniqueA}, false},
        {"%", "'ST2',NONE", 0, {kTable2}, true},
        {"NOBODY,SYS%", "ST2", 0, {kTable2}, true},
        {"%NOBODY", "ST2", 0, {kTable2}, true},
        {"SYSTEM", "ST2", 0, {kTable2}, true},
        {"NOBODY", "ST%", 0, {}, true},
        {"%", "", 0, {}, true},
        // An escaped wild card matches itself only.
        {"%", "ST\\_", 0, {}, true},
    };
    for (const auto& c : cases) {
        Rows r = stats(c.owner, c.table, c.unique);
        Rows want = c.rows;
        if (!c.ordered) {
            std::sort(r.begin(), r.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(r, want) << c.owner << " / " << c.table;
    }
    // Every table of the database, the catalog's own included: one row each.
    int tables = 0;
    for (const std::string& row : stats("%", "%")) tables += row.find("|0|NULL|NULL|NULL|") != std::string::npos ? 1 : 0;
    EXPECT_GT(tables, 10);
}

TEST_F(PreStat, FiguresComeFromTheCatalogUnlessAccuracyIsAsked) {
    sql({"INSERT INTO ST1 VALUES (1, 'x', 1)", "INSERT INTO ST1 VALUES (2, 'x', 2)", "INSERT INTO ST1 VALUES (3, 'y', 2)",
         "UPDATE STATISTICS ST1"});
    // Never measured: the catalog's -1 is NULL.
    EXPECT_EQ(stats("%", "ST2"), (Rows{kTable2}));
    const Rows measured = stats("%", "ST1");
    ASSERT_EQ(measured.size(), 2u);
    // The index's distinct keys and pages, the table's rows and pages.
    EXPECT_EQ(measured[0], "NULL|SYSTEM|ST1|0|NULL|ST1A|3|1|A|A|3|1|NULL");
    EXPECT_EQ(measured[1].rfind("NULL|SYSTEM|ST1|NULL|NULL|NULL|0|NULL|NULL|NULL|3|", 0), 0u) << measured[1];
    EXPECT_EQ(measured[1].find("|NULL", 48), measured[1].size() - 5) << measured[1];
    EXPECT_EQ(stats("%", "ST1", 0, 1), (Rows{kUniqueA, kTable1}));
}

TEST_F(PreStat, APatternThatWouldEndItsLiteralIsRefused) {
    const int before = tempTables();
    const struct {
        const char* table;
        int code;
    } cases[] = {
        // A quote inside a quoted item stays in it; a lone quote or an
        // unclosed item is a malformed list.
        {"'ST''1'", ERR_PD_SYNTAX_ERROR}, {"ST1,'X''Y' ", ERR_PD_SYNTAX_ERROR},
        {"ST'1", ERR_INV_ARG_VAL}, {"'ST1", ERR_INV_ARG_VAL},
    };
    for (const auto& c : cases) {
        int rc = 0;
        const Rows r = stats("%", c.table, 1, 0, &rc);
        EXPECT_EQ(rc, c.code) << c.table;
        EXPECT_TRUE(r.empty());
        EXPECT_EQ(st->rootNode, nullptr);
        EXPECT_EQ(tempTables(), before) << c.table;
    }
    // A list longer than a compiled condition can hold: the compiler's code.
    std::string many = "A0";
    for (int i = 1; i < 3000; ++i) many += ",A" + std::to_string(i);
    int rc = 0;
    EXPECT_TRUE(stats("%", many.c_str(), 1, 0, &rc).empty());
    EXPECT_EQ(rc, ERR_EXPR_TOO_LONG);
    EXPECT_EQ(tempTables(), before);
}

TEST_F(PreStat, AnswerTablesAreDroppedOnce) {
    const int before = tempTables();
    EXPECT_EQ(stats("%", "%").size() > 20, true);
    EXPECT_EQ(tempTables(), before);
    // Opened and closed before the end, closed twice; a built answer that
    // never ran goes with the next one.
    sviReleaseTmhp(st);
    ASSERT_EQ(preStatistics(st, "%", 1, "%", 1, "%", 1, 1, 0), 0);
    std::int32_t cap = 100;
    ASSERT_EQ(execute(&cap), 0) << st->err.text;
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(tempTables(), before);
    sviReleaseTmhp(st);
    ASSERT_EQ(preSpecialColumns(st, "%", "%", "T", 1, 1, 0), 0);
    EXPECT_EQ(tempTables(), before + 1);
    sviReleaseTmhp(st);
    ASSERT_EQ(preStatistics(st, "%", 1, "%", 1, "ST2", 3, 1, 0), 0);
    EXPECT_EQ(tempTables(), before + 1);
    EXPECT_EQ(run(0), (Rows{kTable2}));
    EXPECT_EQ(tempTables(), before);
}

TEST_F(PreStat, SpecialColumnsNameTheRowIdForTheTransaction) {
    const struct {
        int colType, scope;
        Rows rows;
    } cases[] = {
        {1, 1, {"1|OID|-2|BINARY|8|8|NULL|2"}},
        {1, 0, {}},
        {1, 2, {}},
        {2, 1, {}},
    };
    for (const char* table : {"ST1", "NO_SUCH_TABLE"}) {
        for (const auto& c : cases) {
            sviReleaseTmhp(st);
            const int rc = preSpecialColumns(st, "%", "%", table, static_cast<std::uint16_t>(c.colType),
                                             static_cast<std::uint16_t>(c.scope), 1);
            ASSERT_EQ(rc, 0) << st->err.text;
            // The description has the eight columns whatever the rows.
            const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
            ASSERT_EQ(p->nFld, PRE_SPCOL_COLUMNS);
            EXPECT_EQ(std::string(p->tbFld[3].name, 9), "TYPE_NAME");
            EXPECT_EQ(p->tbFld[1].nullability, 0);
            EXPECT_EQ(run(0), c.rows) << c.colType << "/" << c.scope;
        }
    }
}

}  // namespace
