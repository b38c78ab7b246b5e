// The transform from SQL text to ON trees on the fixture catalog: one ON
// node per block with its sources, output list and factors; sorts, groups,
// DISTINCT aggregates and their splits; normalised predicates and ANY/ALL
// rewrites; flattened joins with lifted view chains; INSERT ... SELECT
// order; the limits and errors of the transform.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "sql/on/onbindfx_test.h"
#include "sql/on/onprint_test.h"

using namespace onfx;

namespace {

struct Case {
    const char* sql;
    const char* tree;
};

class OnMainTest : public ::testing::Test {
protected:
    std::string run(const std::string& sql) {
        const int rc = fx.transform(sql);
        if (rc != 0) return "error " + std::to_string(rc);
        return onText(fx.qt.tree);
    }
    on_t* root() { return onOf(fx.qt.tree); }
    BindFx fx;
};

// Columns print as source.column, ON nodes as {KIND ... p(outputs)
// f(factors) [sources]}; a sort shows d(its DISTINCT flag) and k(keys).
const Case kBlocks[] = {
    // Factors come in the order the AND split gives them, the last conjunct first;
    // a column goes to the left of a comparison.
    {"SELECT a FROM t WHERE b = 'x' AND 5 < c AND d = 1",
     "{SCAN t p(1.1) f((1.4 = 1); (1.3 > 5); (1.2 = 'x'))}"},
    {"SELECT a FROM t WHERE a = c", "{SCAN t p(1.1) f((1.1 = 1.3))}"},
    // NOT pushed down with De Morgan; double negation dropped.
    {"SELECT a FROM t WHERE NOT (a < 1 OR c = 2)", "{SCAN t p(1.1) f((1.3 <> 2); (1.1 >= 1))}"},
    {"SELECT a FROM t WHERE NOT (a < 1 AND c = 2)", "{SCAN t p(1.1) f(((1.1 >= 1) OR (1.3 <> 2)))}"},
    {"SELECT a FROM t WHERE NOT (NOT a > 1)", "{SCAN t p(1.1) f((1.1 > 1))}"},
    {"SELECT a FROM t WHERE NOT a = ANY (SELECT x FROM s)",
     "{SCAN t p(1.1) f(NOT EXISTS SQ1<1.1>{SCAN s p(1.1) f((((1.1 = ^1r1:0) OR 1.1 IS NULL) OR ^1r1:0 IS NULL))})}"},
    // A DELETE's query: a scan without output list.
    {"DELETE FROM t WHERE a = 1", "DELETE {SCAN t f((1.1 = 1))}"},
    // ORDER BY: a key outside the select list travels as hidden column 1.
    {"SELECT a FROM t ORDER BY b", "{SORT d0 k(1.1) p(1.1) [{SCAN t p(1.1, 1.2)}]}"},
    {"SELECT a, b FROM t ORDER BY 2 DESC", "{SORT d0 k(1.1 DESC) p(1.1, 1.2) [{SCAN t p(1.1, 1.2)}]}"},
    // SELECT DISTINCT is one sort with its DISTINCT flag.
    {"SELECT DISTINCT a FROM t ORDER BY a", "{SORT d1 k(1.0) p(1.1) [{SCAN t p(1.1)}]}"},
    {"SELECT DISTINCT a, c FROM t", "{SORT d1 k(1.0, 1.1) p(1.1, 1.3) [{SCAN t p(1.1, 1.3)}]}"},
    // Unions: one UNION node with a source per member; UNION without ALL under a DISTINCT.
    {"SELECT a FROM t UNION ALL SELECT x FROM s", "{UNION p(1.1) [{SCAN t p(1.1)} | {SCAN s p(1.1)}]}"},
    {"SELECT a FROM t UNION SELECT x FROM s", "{DISTINCT p(1.1) [{UNION p(1.1) [{SCAN t p(1.1)} | {SCAN s p(1.1)}]}]}"},
    {"SELECT a FROM t UNION ALL SELECT x FROM s ORDER BY 1",
     "{SORT d0 k(1.0) p(1.1) [{UNION p(1.1) [{SCAN t p(1.1)} | {SCAN s p(1.1)}]}]}"},
    // Groups get a prepared input sorted on the grouping columns.
    {"SELECT c, COUNT(*) FROM t GROUP BY c",
     "{GROUP g(1.0) p(1.3, COUNT(*)) [{SORT d0 k(1.0) p(1.3) [{SCAN t p(1.3)}]}]}"},
    {"SELECT c, SUM(a), MIN(d) FROM t WHERE a > 0 GROUP BY c",
     "{GROUP g(1.0) p(1.3, SUM(1.1), MIN(1.4)) [{SORT d0 k(1.0) p(1.3, 1.1, 1.4) [{SCAN t p(1.3, 1.1, 1.4) "
     "f((1.1 > 0))}]}]}"},
    {"SELECT c, COUNT(*) FROM t GROUP BY c HAVING COUNT(*) > 1 AND c < 5",
     "{GROUP g(1.0) h(((COUNT(*) > 1) AND (1.3 < 5))) p(1.3, COUNT(*)) [{SORT d0 k(1.0) p(1.3) [{SCAN t "
     "p(1.3)}]}]}"},
    // One DISTINCT aggregate column: served by the DISTINCT of the sorted input.
    {"SELECT c, COUNT(DISTINCT a) FROM t GROUP BY c",
     "{GROUP g(1.0) p(1.3, COUNT(1.1)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.1) [{SCAN t p(1.3, 1.1)}]}]}"},
    // MIN or MAX alone: a one-row sort over the rows where the argument is not NULL.
    {"SELECT MAX(a) FROM t",
     "{GROUP g() p(MAX(1.1)) [{SORT d0 k(1.0 DESC) one p(1.1) [{SCAN t p(1.1) f(NOT 1.1 IS NULL)}]}]}"},
    {"SELECT MIN(c) FROM t", "{GROUP g() p(MIN(1.3)) [{SORT d0 k(1.0) one p(1.3) [{SCAN t p(1.3) f(NOT 1.3 IS NULL)}]}]}"},
    {"SELECT COUNT(*) FROM t", "{GROUP g() p(COUNT(*)) [{SCAN t}]}"},
    // Several DISTINCT aggregate columns, or one with plain aggregates: a MAD
    // node over sub-groups, the plain one first.
    {"SELECT COUNT(DISTINCT a), COUNT(DISTINCT c) FROM t",
     "{MAD p(1.0, 2.0) [{GROUP g() p(COUNT(1.1)) [{SORT d1 k(1.0) p(1.1) [{SCAN t p(1.1)}]}]} | {GROUP g() "
     "p(COUNT(1.3)) [{SORT d1 k(1.0) p(1.3) [{SCAN t p(1.3)}]}]}]}"},
    {"SELECT COUNT(DISTINCT a), SUM(c) FROM t",
     "{MAD p(2.0, 1.0) [{GROUP g() p(SUM(1.3)) [{SCAN t p(1.3)}]} | {GROUP g() p(COUNT(1.1)) [{SORT d1 k(1.0) "
     "p(1.1) [{SCAN t p(1.1)}]}]}]}"},
    {"SELECT COUNT(DISTINCT x), COUNT(DISTINCT y), MAX(z) FROM s GROUP BY z HAVING COUNT(DISTINCT x) > 1",
     "{MAD h((2.1 > 1)) p(2.0, 3.0, 1.0) [{GROUP g(1.0) p(MAX(1.3)) [{SORT d0 k(1.0) p(1.3) [{SCAN s p(1.3)}]}]} | "
     "{GROUP g(1.0) p(COUNT(1.1), COUNT(1.1)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.1) [{SCAN s p(1.3, 1.1)}]}]} | "
     "{GROUP g(1.0) p(COUNT(1.2)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.2) [{SCAN s p(1.3, 1.2)}]}]}]}"},
    // ANY and ALL become EXISTS tests with the compared value as an outer reference.
    {"SELECT a FROM t WHERE a > ALL (SELECT x FROM s WHERE y = 1)",
     "{SCAN t p(1.1) f(NOT EXISTS SQ1<1.1>{SCAN s p(1.1) f((((1.1 >= ^1r1:0) OR 1.1 IS NULL) OR ^1r1:0 IS NULL); "
     "(1.2 = 1))})}"},
    {"SELECT a FROM t WHERE a < ANY (SELECT x FROM s)",
     "{SCAN t p(1.1) f(EXISTS SQ1<1.1>{SCAN s p(1.1) f((1.1 > ^1r1:0))})}"},
    {"SELECT a FROM t WHERE a + c = ANY (SELECT x FROM s WHERE y = a)",
     "{SCAN t p(1.1) f(EXISTS SQ1<1.1, 1.1, 1.3>{SCAN s p(1.1) f((1.1 = (^1r1:1 + ^1r1:2)); (1.2 = ^1r1:0))})}"},
    {"SELECT a FROM t WHERE a = ANY (SELECT y FROM s GROUP BY y)",
     "{SCAN t p(1.1) f(EXISTS SQ1<1.1>{GROUP g(1.0) h((1.2 = ^1r1:0)) p(1.2) [{SORT d0 k(1.0) p(1.2) [{SCAN s "
     "p(1.2)}]}]})}"},
    // An aggregate query without HAVING yields one row: the quantifier goes.
    {"SELECT a FROM t WHERE a = ANY (SELECT MAX(x) FROM s)",
     "{SCAN t p(1.1) f((1.1 = SQ1{GROUP g() p(MAX(1.1)) [{SORT d0 k(1.0 DESC) one p(1.1) [{SCAN s p(1.1) f(NOT "
     "1.1 IS NULL)}]}]}))}"},
    // With a HAVING it may yield none: rewritten into the HAVING.
    {"SELECT a FROM t WHERE a > ALL (SELECT COUNT(*) FROM s HAVING COUNT(*) > 2)",
     "{SCAN t p(1.1) f(NOT EXISTS SQ1<1.1>{GROUP g() h(((COUNT(*) > 2) AND (((COUNT(*) >= ^1r1:0) OR COUNT(*) IS "
     "NULL) OR ^1r1:0 IS NULL))) p(COUNT(*)) [{SCAN s}]})}"},
    // SELECT DISTINCT in an IN subquery: its projection (duplicates do not matter).
    {"SELECT a FROM t WHERE a IN (SELECT DISTINCT x FROM s)",
     "{SCAN t p(1.1) f(EXISTS SQ1<1.1>{SCAN s p(1.1) f((1.1 = ^1r1:0))})}"},
    {"SELECT a FROM t WHERE EXISTS (SELECT x FROM s WHERE x = a)",
     "{SCAN t p(1.1) f(EXISTS SQ1<1.1>{SCAN s p(1.1) f((1.1 = ^1r1:0))})}"},
    // Joins: one JOIN node; block-wide columns mapped to (source, column).
    {"SELECT a, x FROM t, s WHERE a = x", "{JOIN p(1.1, 2.1) f((1.1 = 2.1)) [t | s]}"},
    {"SELECT q, z FROM t, u, s WHERE p = x", "{JOIN p(2.2, 3.3) f((2.1 = 3.1)) [t | u | s]}"},
    // Views: their projections and filters stand above the join, widened.
    {"SELECT * FROM t, vq WHERE a = x", "{JOIN p(1.1, 1.2, 1.3, 1.4, 2.1, 2.2) f((1.1 = 2.1)) [t | s]}"},
    {"SELECT * FROM vp, vq", "{JOIN p(1.1, 1.3, 2.1, 2.2) f((1.1 > 1)) [t | s]}"},
    {"SELECT * FROM vq, vp WHERE y = c", "{JOIN p(1.1, 1.2, 2.1, 2.3) f((1.2 = 2.3); (2.1 > 1)) [s | t]}"},
    // A view's join is spliced into the join around it.
    {"SELECT * FROM t, vj WHERE a = x",
     "{JOIN p(1.1, 1.2, 1.3, 1.4, 2.1, 3.1) f((1.1 = 2.1); (2.2 = 3.1)) [t | s | u]}"},
    {"SELECT * FROM vj, t WHERE a = x",
     "{JOIN p(1.1, 2.1, 3.1, 3.2, 3.3, 3.4) f((3.1 = 1.1); (1.2 = 2.1)) [s | u | t]}"},
    {"SELECT a, p FROM t, OUTER u WHERE a = p", "{JOIN outer p(1.1, 2.1) f((1.1 = 2.1)) [t | u]}"},
    // A grouped view as a member: a TEMP over its GROUP, read from column 1.
    {"SELECT * FROM t, vg",
     "{JOIN p(1.1, 1.2, 1.3, 1.4, 2.1, 2.2) [t | {TEMP p(1.1, 1.2) [{GROUP g(1.0) p(1.1, COUNT(*)) [{SORT d0 "
     "k(1.0) p(1.1) [{SCAN t p(1.1)}]}]}]}]}"},
    // Views with several DISTINCT aggregates: a filter joins the MAD's
    // HAVING; as a join member or below a sort the MAD is materialised.
    {"SELECT * FROM vm WHERE z > 1",
     "{MAD h((1.0 > 1)) p(1.0, 1.1, 2.0) [{GROUP g(1.0) p(1.3, COUNT(1.1)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.1) [{SCAN "
     "s p(1.3, 1.1)}]}]} | {GROUP g(1.0) p(COUNT(1.2)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.2) [{SCAN s p(1.3, 1.2)}]}]}]}"},
    {"SELECT * FROM t, vm",
     "{JOIN p(1.1, 1.2, 1.3, 1.4, 2.1, 2.2, 2.3) [t | {TEMP p(1.1, 1.2, 1.3) [{MAD p(1.0, 1.1, 2.0) [{GROUP g(1.0) "
     "p(1.3, COUNT(1.1)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.1) [{SCAN s p(1.3, 1.1)}]}]} | {GROUP g(1.0) p(COUNT(1.2)) "
     "[{SORT d1 k(1.0, 1.1) p(1.3, 1.2) [{SCAN s p(1.3, 1.2)}]}]}]}]}]}"},
    {"SELECT z FROM vm ORDER BY 1",
     "{SORT d0 k(1.0) p(1.1) [{TEMP p(1.1) [{MAD p(1.0) [{GROUP g(1.0) p(1.3, COUNT(1.1)) [{SORT d1 k(1.0, 1.1) "
     "p(1.3, 1.1) [{SCAN s p(1.3, 1.1)}]}]} | {GROUP g(1.0) p(COUNT(1.2)) [{SORT d1 k(1.0, 1.1) p(1.3, 1.2) [{SCAN s "
     "p(1.3, 1.2)}]}]}]}]}]}"},
    // A view over a sorted view is a TEMP whose columns start at 1: as a
    // join member it is read from column 1 too.
    {"SELECT * FROM t, vdd WHERE a = x",
     "{JOIN p(1.1, 1.2, 1.3, 1.4, 2.1) f((1.1 = 2.1)) [t | {TEMP p(1.1) [{SORT d1 k(1.0) p(1.1) [{SCAN s p(1.1)}]}]}]}"},
    {"SELECT * FROM vdd, t",
     "{JOIN p(1.1, 2.1, 2.2, 2.3, 2.4) [{TEMP p(1.1) [{SORT d1 k(1.0) p(1.1) [{SCAN s p(1.1)}]}]} | t]}"},
    // A view over a view collapses into one projection.
    {"SELECT * FROM vv", "{SCAN t p(1.1) f((1.1 > 1))}"},
    // A filter over a grouped view: aggregate-free conjuncts go below the
    // group, the others join its HAVING.
    {"SELECT * FROM vg WHERE a = 1 AND 2 < a",
     "{GROUP g(1.0) p(1.1, COUNT(*)) [{SORT d0 k(1.0) p(1.1) [{SCAN t p(1.1) f((1.1 > 2); (1.1 = 1))}]}]}"},
    {"SELECT a FROM vg", "{GROUP g(1.0) p(1.1) [{SORT d0 k(1.0) p(1.1) [{SCAN t p(1.1)}]}]}"},
    // A projection over a sorted view: a TEMP over the sort, read from column 1.
    {"SELECT * FROM vd", "{TEMP p(1.1) [{SORT d1 k(1.0) p(1.1) [{SCAN s p(1.1)}]}]}"},
    // A projection over a union that delivers its columns as they are goes.
    {"SELECT * FROM vu", "{UNION p(1.1) [{SCAN t p(1.1)} | {SCAN s p(1.1)}]}"},
    // INSERT ... SELECT: the outputs in target-column order, NULL where a
    // column gets no value.
    {"INSERT INTO t (d, a) SELECT x, y FROM s", "INTO {SCAN s p(1.2, NULL, NULL, 1.1)}"},
    {"INSERT INTO t (c, a) SELECT x, COUNT(*) FROM s GROUP BY x",
     "INTO {GROUP g(1.0) p(COUNT(*), NULL, 1.1) [{SORT d0 k(1.0) p(1.1) [{SCAN s p(1.1)}]}]}"},
    {"INSERT INTO t (c, a) SELECT DISTINCT x, y FROM s",
     "INTO {SORT d1 k(1.0, 1.1) p(1.2, NULL, 1.1) [{SCAN s p(1.1, 1.2)}]}"},
    {"INSERT INTO t (c, a) SELECT x, y FROM s UNION ALL SELECT p, p FROM u",
     "INTO {UNION p(1.2, NULL, 1.1) [{SCAN s p(1.2, NULL, 1.1)} | {SCAN u p(1.1, NULL, 1.1)}]}"},
    // More target columns than outputs: the missing ones receive NULL.
    {"INSERT INTO t SELECT x, y FROM s", "INTO {SCAN s p(1.1, 1.2, NULL, NULL)}"},
    {"INSERT INTO t (d, b, a) SELECT x, y FROM s", "INTO {SCAN s p(NULL, 1.2, NULL, 1.1)}"},
};

TEST_F(OnMainTest, BlocksFromSqlText) {
    for (const Case& c : kBlocks) EXPECT_EQ(run(c.sql), c.tree) << c.sql;
}

TEST_F(OnMainTest, ErrorsOfTheTransform) {
    struct Err {
        const char* sql;
        int code;
    };
    const Err kErrs[] = {
        {"SELECT a FROM t GROUP BY a, a", ERR_DUP_GROUP_BY_COLUMN},
        {"SELECT b FROM t GROUP BY a", ERR_INV_PROJ_COL_IN_GROUP_BY},
        {"SELECT a FROM t GROUP BY a HAVING b > 1", ERR_INV_COL_IN_HAVING},
        {"SELECT COUNT(DISTINCT a + 1), COUNT(DISTINCT c) FROM t", ERR_SQL_UNIMPLEMENT},
        {"SELECT a FROM t GROUP BY a HAVING EXISTS (SELECT x FROM s WHERE x = c)", ERR_INV_OUTREF_COL_IN_GROUP_BY},
        // A projection over a union that reorders its columns is not placed.
        {"SELECT c FROM vu2", ERR_SQL_UNIMPLEMENT},
        {"SELECT a FROM vu2 WHERE a = 1", ERR_SQL_UNIMPLEMENT},
    };
    for (const Err& e : kErrs) {
        EXPECT_EQ(fx.transform(e.sql), e.code) << e.sql;
    }
}

std::string conjuncts(int n) {
    std::string sql = "SELECT a FROM t WHERE a = 0";
    for (int i = 1; i < n; ++i) sql += " AND c = " + std::to_string(i);
    return sql;
}

TEST_F(OnMainTest, ThirtyOneFactorsAndNoMore) {
    ASSERT_EQ(fx.transform(conjuncts(31)), 0);
    EXPECT_EQ(root()->nFac, 31);
    EXPECT_EQ(onText(root()->faArr[31].faExp), "(1.1 = 0)");
    EXPECT_EQ(fx.transform(conjuncts(32)), ERR_TOO_MANY_FACTOR);
}

TEST_F(OnMainTest, NodeKindsAndCounts) {
    ASSERT_EQ(fx.transform("SELECT a FROM t"), 0);
    EXPECT_EQ(root()->onTyp, ON_SCAN);
    EXPECT_EQ(root()->nSrc, 1);
    EXPECT_EQ(root()->nCol, 5);   // OID and four columns
    EXPECT_EQ(root()->qn->nTyp, q_TABLE);

    ASSERT_EQ(fx.transform("SELECT * FROM t, u, s WHERE a = p"), 0);
    EXPECT_EQ(root()->onTyp, ON_JOIN);
    EXPECT_EQ(root()->nSrc, 3);
    EXPECT_EQ(root()->nCol, 5 + 3 + 4);
    EXPECT_EQ(root()->ojTyp, 0);
    EXPECT_EQ(root()->qn->nTyp, q_JOIN);

    ASSERT_EQ(fx.transform("SELECT DISTINCT a FROM t"), 0);
    EXPECT_EQ(root()->onTyp, ON_SORT);
    EXPECT_EQ(root()->fgSort, 1);
    EXPECT_EQ(root()->fgDist, 1);

    ASSERT_EQ(fx.transform("SELECT c, COUNT(*) FROM t GROUP BY c"), 0);
    EXPECT_EQ(root()->onTyp, ON_GROUP);
    EXPECT_EQ(root()->nCol, 2);
    EXPECT_EQ(static_cast<qnGroup*>(root()->qn)->w6, 1);   // the group is marked rewritten

    ASSERT_EQ(fx.transform("SELECT COUNT(DISTINCT a), COUNT(DISTINCT c) FROM t"), 0);
    EXPECT_EQ(root()->onTyp, ON_MAD);
    EXPECT_EQ(root()->nSrc, 2);
    EXPECT_EQ(root()->qn->nTyp, q_MGROUP);
}

TEST_F(OnMainTest, ColumnMappingWidthsAndUse) {
    // t has 5 columns (OID included) and u 3: block-wide column 6 is u's column 1.
    ASSERT_EQ(fx.transform("SELECT c, p FROM t, u WHERE q = b"), 0);
    on_t* on = root();
    EXPECT_EQ(onText(fx.qt.tree), "{JOIN p(1.3, 2.1) f((2.2 = 1.2)) [t | u]}");
    ASSERT_NE(on->width, nullptr);
    EXPECT_EQ(on->width[1], 4);   // c
    EXPECT_EQ(on->width[2], 4);   // p
    ASSERT_NE(on->colUse, nullptr);
    const std::uint8_t* t = on->colUse;
    const std::uint8_t* u = on->colUse + ON_COLUSE_ROW;
    EXPECT_EQ(t[2] + t[3], 2);    // b in the factor, c in the projection
    EXPECT_EQ(t[1] + t[4], 0);
    EXPECT_EQ(u[1] + u[2], 2);
}

TEST_F(OnMainTest, ColumnUseOfColumn252) {
    // A table's columns run from 0 (the row id) to 252: the last one's byte
    // lies inside the source's row.
    ASSERT_EQ(fx.transform("SELECT w252 FROM w WHERE w1 = 1"), 0);
    on_t* on = root();
    ASSERT_NE(on->colUse, nullptr);
    EXPECT_EQ(on->colUse[252], 1);
    EXPECT_EQ(on->colUse[1], 1);
    EXPECT_EQ(on->width[1], 4);   // only the projection counts
    ASSERT_EQ(fx.transform("SELECT p, w252 FROM u, w"), 0);
    EXPECT_EQ(root()->colUse[ON_COLUSE_ROW + 252], 1);
}

TEST_F(OnMainTest, HiddenSortColumnsAreBounded) {
    std::string all = "SELECT w1";
    for (int i = 2; i <= 252; ++i) all += ", w" + std::to_string(i);
    EXPECT_EQ(fx.transform(all + " FROM w ORDER BY 1"), 0);
    EXPECT_EQ(fx.transform(all + " FROM w ORDER BY OID"), ERR_TOO_MANY_COLUMNS);
    EXPECT_STREQ(fx.err().text, ": 252");
}

TEST_F(OnMainTest, AggregateLimitAndSubGroups) {
    auto distinct = [](int n, const char* plain) {
        std::string sql = "SELECT COUNT(DISTINCT w1)";
        for (int i = 2; i <= n; ++i) sql += ", COUNT(DISTINCT w" + std::to_string(i) + ")";
        return sql + plain + " FROM w";
    };
    // 31 sub-groups fit a MAD node.
    ASSERT_EQ(fx.transform(distinct(30, ", SUM(w40)")), 0);
    EXPECT_EQ(root()->nSrc, 31);
    ASSERT_EQ(fx.transform(distinct(31, "")), 0);
    EXPECT_EQ(root()->nSrc, 31);
    // 32 sub-groups pass the aggregate limit but not the node's sources.
    EXPECT_EQ(fx.transform(distinct(31, ", SUM(w40)")), ERR_SQL_MAX_AGG);
    EXPECT_EQ(fx.transform(distinct(32, "")), ERR_SQL_MAX_AGG);
    // More than 32 aggregates.
    EXPECT_EQ(fx.transform(distinct(31, ", SUM(w40), SUM(w41)")), ERR_SQL_MAX_AGG);
    EXPECT_STREQ(fx.err().text, ": 32");
}

TEST_F(OnMainTest, ContextListsAreBounded) {
    // The subquery already takes n values from the query around it; the
    // rewrite adds the two columns of a + c.
    auto sql = [](int n) {
        std::string s = "SELECT a FROM t WHERE a + c = ANY (SELECT x FROM s WHERE y = a";
        for (int i = 1; i < n; ++i) s += " AND y = a";
        return s + ")";
    };
    ASSERT_EQ(fx.transform(sql(30)), 0);
    EXPECT_EQ(fx.transform(sql(31)), ERR_TOO_MANY_OUTREF);
    EXPECT_STREQ(fx.err().text, ": 32");
    EXPECT_EQ(fx.err().values[0], 33);
}

TEST_F(OnMainTest, DistinctSubqueryIsASortBeforeTheRewrite) {
    ASSERT_EQ(fx.bind("SELECT a FROM t WHERE a IN (SELECT DISTINCT x FROM s)"), 0);
    auto* filter = static_cast<qnPair*>(static_cast<qnList*>(fx.qt.tree)->link);
    auto* any = static_cast<qnUnary*>(static_cast<qnOp*>(filter->a)->right);
    ASSERT_EQ(any->nTyp, q_ANY);
    EXPECT_EQ(static_cast<qnSubq*>(any->operand)->query->nTyp, q_SORT);
}

TEST_F(OnMainTest, TraceDumpsAndStops) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    EXPECT_EQ(fx.transform("SELECT a FROM t WHERE a = 1", 1 << 4, out), 0);
    EXPECT_EQ(fx.transform("SELECT a FROM t", 2 << 4, out), ERR_ABORT_SQL_CMD);
    std::fclose(out);
    const std::string text(buf, size);
    std::free(buf);
    EXPECT_EQ(text.rfind("In onmain()\n", 0), 0u);
    EXPECT_NE(text.find("return from trans1 pOn="), std::string::npos);
    EXPECT_NE(text.find("-------- Query Tree After Transform to ON -------"), std::string::npos);
    EXPECT_NE(text.find("type  SCAN\n"), std::string::npos);
    EXPECT_NE(text.find("+++++ nFac = 1\n"), std::string::npos);
}

}  // namespace
