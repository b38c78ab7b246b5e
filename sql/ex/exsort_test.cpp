// Sorts through SQL: ORDER BY on columns in both directions and on several
// keys with NULLs, on constants only (no sort), DISTINCT by sorting, and no
// sorted table left behind by a query read to its end or abandoned.
#include <gtest/gtest.h>

#include <algorithm>


#include "sql/cg/cgsort.h"
#include "sql/ex/exqryfx_test.h"

namespace {

class ExSortQ : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        sql({"CREATE TABLE T1 (A INTEGER, B CHAR(5), C INTEGER)",
             "INSERT INTO T1 VALUES (3, 'c', 1)", "INSERT INTO T1 VALUES (1, 'a', NULL)",
             "INSERT INTO T1 VALUES (2, 'b', 1)", "INSERT INTO T1 VALUES (5, 'a', 2)",
             "INSERT INTO T1 VALUES (4, 'c', NULL)"});
    }
};

TEST_F(ExSortQ, OrderByGivesTheRowsInOrder) {
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"SELECT A FROM T1 ORDER BY A", {"1", "2", "3", "4", "5"}},
        {"SELECT A FROM T1 ORDER BY A DESC", {"5", "4", "3", "2", "1"}},
        {"SELECT B, A FROM T1 ORDER BY B DESC, A", {"c|3", "c|4", "b|2", "a|1", "a|5"}},
        {"SELECT A, B FROM T1 ORDER BY B, A DESC", {"5|a", "1|a", "2|b", "4|c", "3|c"}},
        // A key outside the select list travels hidden; an expression is
        // computed above the sort.
        {"SELECT A + 10 FROM T1 ORDER BY C DESC, A", {"11", "14", "15", "12", "13"}},
        {"SELECT A FROM T1 WHERE A > 1 ORDER BY B, A", {"5", "2", "3", "4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

TEST_F(ExSortQ, NullsSortAboveEveryValue) {
    EXPECT_EQ(query("SELECT C, A FROM T1 ORDER BY C, A"), (Rows{"1|2", "1|3", "2|5", "NULL|1", "NULL|4"}));
    EXPECT_EQ(query("SELECT C, A FROM T1 ORDER BY C DESC, A DESC"), (Rows{"NULL|4", "NULL|1", "2|5", "1|3", "1|2"}));
}

TEST_F(ExSortQ, ConstantKeyNeedsNoSort) {
    ASSERT_EQ(prepare("SELECT A, 7 FROM T1 ORDER BY 2"), 0) << st->err.text;
    const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
    ASSERT_NE(p->exKid, nullptr);
    EXPECT_NE(p->exKid->exTyp, EX_SORT);
    EXPECT_EQ(query("SELECT A, 7 FROM T1 ORDER BY 2").size(), 5u);
}

TEST_F(ExSortQ, DistinctDropsRepeatedRows) {
    EXPECT_EQ(query("SELECT DISTINCT B FROM T1 ORDER BY B"), (Rows{"a", "b", "c"}));
    EXPECT_EQ(query("SELECT DISTINCT C, B FROM T1 ORDER BY C DESC, B"), (Rows{"NULL|a", "NULL|c", "2|a", "1|b", "1|c"}));
    // Without ORDER BY each column still comes back in its own place.
    Rows ab = query("SELECT DISTINCT A, B FROM T1");
    std::sort(ab.begin(), ab.end());
    EXPECT_EQ(ab, (Rows{"1|a", "2|b", "3|c", "4|c", "5|a"}));
    Rows cb = query("SELECT DISTINCT C, B FROM T1");
    std::sort(cb.begin(), cb.end());
    EXPECT_EQ(cb, (Rows{"1|b", "1|c", "2|a", "NULL|a", "NULL|c"}));
    // Also when the sort reads an index that holds every column it needs,
    // in another column order.
    sql({"CREATE INDEX T1BA ON T1 (B DESC, A)"});
    ab = query("SELECT DISTINCT A, B FROM T1");
    std::sort(ab.begin(), ab.end());
    EXPECT_EQ(ab, (Rows{"1|a", "2|b", "3|c", "4|c", "5|a"}));
    EXPECT_EQ(query("SELECT A, B FROM T1 ORDER BY A"), (Rows{"1|a", "2|b", "3|c", "4|c", "5|a"}));
}

TEST_F(ExSortQ, SortedTablesAreDroppedOnce) {
    const int before = tempTables();
    // Several reply batches; then a query closed before its end, closed twice.
    EXPECT_EQ(query("SELECT A, B FROM T1 ORDER BY A DESC", nullptr, 40).size(), 5u);
    EXPECT_EQ(tempTables(), before);
    ASSERT_EQ(prepare("SELECT A, B FROM T1 ORDER BY A DESC"), 0);
    std::int32_t cap = 40;
    ASSERT_EQ(execute(&cap), 0) << st->err.text;
    EXPECT_EQ(tempTables(), before + 1);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(tempTables(), before);
    // The sorted table of an empty input goes at the end of its rows too.
    EXPECT_TRUE(query("SELECT A FROM T1 WHERE A = 7 ORDER BY A").empty());
    EXPECT_EQ(tempTables(), before);
}

}  // namespace
