// UNION without ALL through SQL: the union's rows go into a result set that
// a sort over every delivered column reads keeping equal rows once, also
// with ORDER BY, over more than two branches and mixed with UNION ALL; and
// no temporary table left behind; a prepared union runs again in later
// requests.
#include <gtest/gtest.h>

#include <algorithm>

#include "sql/cg/cgsort.h"
#include "sql/ex/exqryfx_test.h"

namespace {

class ExUnionQ : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        sql({"CREATE TABLE T1 (A INTEGER, B CHAR(5))", "INSERT INTO T1 VALUES (1, 'a')",
             "INSERT INTO T1 VALUES (2, 'b')", "INSERT INTO T1 VALUES (2, 'b')", "INSERT INTO T1 VALUES (NULL, 'n')",
             "INSERT INTO T1 VALUES (NULL, 'n')", "CREATE TABLE T2 (N INTEGER, M CHAR(5))",
             "INSERT INTO T2 VALUES (2, 'b  ')", "INSERT INTO T2 VALUES (3, 'c')", "INSERT INTO T2 VALUES (NULL, 'n')",
             "INSERT INTO T2 VALUES (3, 'c')", "CREATE TABLE T3 (X INTEGER, Y CHAR(5))"});
    }
    Rows sorted(const char* text) {
        Rows r = query(text);
        std::sort(r.begin(), r.end());
        return r;
    }
};

TEST_F(ExUnionQ, RepeatedRowsComeOnce) {
    const struct {
        const char* text;
        Rows rows;   // in any order
    } cases[] = {
        // Repeats inside one branch and across branches; two NULLs are one
        // row; CHAR values that differ in trailing blanks only are equal.
        {"SELECT A, B FROM T1 UNION SELECT N, M FROM T2", {"1|a", "2|b", "3|c", "NULL|n"}},
        {"SELECT A FROM T1 UNION SELECT N FROM T2", {"1", "2", "3", "NULL"}},
        {"SELECT B FROM T1 UNION SELECT M FROM T2", {"a", "b", "c", "n"}},
        // One branch alone still loses its repeats.
        {"SELECT A, B FROM T1 UNION SELECT X, Y FROM T3", {"1|a", "2|b", "NULL|n"}},
        {"SELECT X, Y FROM T3 UNION SELECT N, M FROM T2", {"2|b", "3|c", "NULL|n"}},
        {"SELECT X FROM T3 UNION SELECT N FROM T2 WHERE N > 9", {}},
        // Computed values, constants and a column named twice.
        {"SELECT A + 1, B FROM T1 UNION SELECT N, M FROM T2", {"2|a", "2|b", "3|b", "3|c", "NULL|n"}},
        {"SELECT 7, B FROM T1 UNION SELECT 7, M FROM T2", {"7|a", "7|b", "7|c", "7|n"}},
        {"SELECT 1 FROM T1 UNION SELECT 2 FROM T2", {"1", "2"}},
        {"SELECT A, A FROM T1 UNION SELECT N, 3 FROM T2", {"1|1", "2|2", "2|3", "3|3", "NULL|3", "NULL|NULL"}},
        {"SELECT COUNT(*) FROM T1 UNION SELECT N FROM T2", {"2", "3", "5", "NULL"}},
        // Branches that are DISTINCT blocks, groups and joins.
        {"SELECT DISTINCT A FROM T1 UNION SELECT DISTINCT N FROM T2", {"1", "2", "3", "NULL"}},
        {"SELECT A FROM T1 UNION SELECT N FROM T2 GROUP BY N", {"1", "2", "3", "NULL"}},
        {"SELECT A FROM T1 UNION SELECT T2.N FROM T2, T1 WHERE T2.N = T1.A", {"1", "2", "NULL"}},
        // Three branches.
        {"SELECT A FROM T1 UNION SELECT N FROM T2 UNION SELECT A + 10 FROM T1 WHERE A = 1", {"1", "11", "2", "3", "NULL"}},
        // Mixed: the blocks nest to the right, and a union without ALL
        // removes the repeats of the blocks it joins and of all after them.
        {"SELECT A FROM T1 UNION SELECT N FROM T2 UNION ALL SELECT A FROM T1 WHERE A = 1", {"1", "2", "3", "NULL"}},
        {"SELECT A FROM T1 WHERE A = 1 UNION ALL SELECT N FROM T2 UNION SELECT A FROM T1 WHERE A < 3",
         {"1", "1", "2", "3", "NULL"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sorted(c.text), c.rows) << c.text;
}

TEST_F(ExUnionQ, OrderByOrdersTheUnion) {
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"SELECT A, B FROM T1 UNION SELECT N, M FROM T2 ORDER BY 1 DESC", {"NULL|n", "3|c", "2|b", "1|a"}},
        {"SELECT A, B FROM T1 UNION SELECT N, M FROM T2 ORDER BY 2, 1", {"1|a", "2|b", "3|c", "NULL|n"}},
        {"SELECT B FROM T1 UNION SELECT M FROM T2 UNION SELECT Y FROM T3 ORDER BY 1 DESC", {"n", "c", "b", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

TEST_F(ExUnionQ, TheUnionSortsOverAResultSet) {
    ASSERT_EQ(prepare("SELECT A, B FROM T1 UNION SELECT N, M FROM T2"), 0) << st->err.text;
    const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
    ASSERT_NE(p->exKid, nullptr);
    ASSERT_EQ(p->exKid->exTyp, EX_SORT);
    const auto* s = static_cast<const ExSort*>(p->exKid);
    EXPECT_EQ(s->fgDist, 1);
    EXPECT_EQ(s->nOrder, 2);
    ASSERT_NE(s->inScan, nullptr);
    EXPECT_EQ(s->inScan->exTyp, EX_RSET);
    const ex_t* set = static_cast<const ExScan*>(s->inScan)->exKid;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->exTyp, EX_UNION);
}

TEST_F(ExUnionQ, TemporaryTablesAreDroppedOnce) {
    const int before = tempTables();
    EXPECT_EQ(query("SELECT A, B FROM T1 UNION SELECT N, M FROM T2", nullptr, 24).size(), 4u);
    EXPECT_EQ(tempTables(), before);
    EXPECT_EQ(query("SELECT A FROM T1 UNION SELECT N FROM T2 UNION SELECT X FROM T3 ORDER BY 1").size(), 4u);
    EXPECT_EQ(tempTables(), before);
    EXPECT_TRUE(query("SELECT X FROM T3 UNION SELECT N FROM T2 WHERE N > 9").empty());
    EXPECT_EQ(tempTables(), before);
    // Closed before its end, and closed twice.
    ASSERT_EQ(prepare("SELECT A, B FROM T1 UNION SELECT N, M FROM T2"), 0) << st->err.text;
    std::int32_t cap = 24;
    ASSERT_EQ(execute(&cap), 0) << st->err.text;
    EXPECT_GT(tempTables(), before);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(exCloseNode(st, st->rootNode), 0);
    EXPECT_EQ(tempTables(), before);
}

TEST_F(ExUnionQ, InsertSelectTakesTheUnionsRowsOnce) {
    sql({"CREATE TABLE T9 (Q INTEGER)", "INSERT INTO T9 SELECT A FROM T1 UNION SELECT N FROM T2"});
    EXPECT_EQ(query("SELECT Q FROM T9 ORDER BY Q"), (Rows{"1", "2", "3", "NULL"}));
}

}  // namespace

// The sort that reads a union's result set ends that input without closing
// it; the input's buffer must not stay held into the next run, where the
// statement's buffers are handed out afresh (it came back as another
// node's, and the rows as garbage).
TEST_F(ExUnionQ, APreparedUnionRunsAgainInLaterRequests) {
    const char* const texts[] = {
        "SELECT B FROM T1 UNION SELECT M FROM T2",
        "SELECT DISTINCT B FROM T1 WHERE A > 1 UNION SELECT M FROM T2 ORDER BY 1",
        "SELECT A, B FROM T1 UNION ALL SELECT N, M FROM T2 ORDER BY 2, 1",
        "SELECT B, COUNT(*) FROM T1 GROUP BY B",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Rows once = query(text);
        ASSERT_FALSE(once.empty());
        for (int run = 0; run < 3; ++run) {
            int code = 0;
            EXPECT_EQ(rerun(&code), once) << run;
            EXPECT_EQ(code, 0) << run << " " << st->err.text;
        }
    }
}
