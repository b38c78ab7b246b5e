// Grouped queries through SQL: GROUP BY over sorted input (EX_GROUP) and
// unsorted input (EX_CELL) giving the same groups, aggregates with and
// without filters, empty inputs, HAVING with and without subqueries, MAD
// blocks, UNION ALL of branches of every shape, and the generators'
// refusals; a DISTINCT of an ordered input through a group node.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sql/cg/cggroup.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/cg/cgunion.h"
#include "sql/ex/exqryfx_test.h"
#include "sql/opt/opswitch.h"

namespace {

struct SwitchGuard {
    std::int32_t* sw;
    std::int32_t old;
    SwitchGuard(std::int32_t* s, std::int32_t v) : sw(s), old(*s) { *sw = v; }
    ~SwitchGuard() { *sw = old; }
};

constexpr int kSorted = 1;     // grouping through a sort and EX_GROUP
constexpr int kHashed = 2;     // grouping through EX_CELL

class ExGroupQ : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        sql({"CREATE TABLE T1 (A INTEGER, B CHAR(5), C INTEGER)", "INSERT INTO T1 VALUES (3, 'c', 1)",
             "INSERT INTO T1 VALUES (1, 'a', NULL)", "INSERT INTO T1 VALUES (2, 'b', 1)",
             "INSERT INTO T1 VALUES (5, 'a', 2)", "INSERT INTO T1 VALUES (4, 'c', NULL)",
             // Keys that differ only in trailing blanks, and NULL keys.
             "CREATE TABLE T2 (K VARCHAR(5), V INTEGER)", "INSERT INTO T2 VALUES ('x', 1)",
             "INSERT INTO T2 VALUES ('y', 3)", "INSERT INTO T2 VALUES (NULL, 4)", "INSERT INTO T2 VALUES ('x  ', 2)",
             "INSERT INTO T2 VALUES (NULL, 5)", "CREATE TABLE T3 (B CHAR(5), N INTEGER)",
             "INSERT INTO T3 VALUES ('a', 1)", "INSERT INTO T3 VALUES ('c', 2)"});
    }
    // The kind of the node under the query's projection.
    int topKind(const std::string& text) {
        if (prepare(text) != 0) return -st->err.code;
        const auto* p = reinterpret_cast<const ExProj*>(st->rootNode);
        return p->exKid != nullptr ? p->exKid->exTyp : 0;
    }
    std::string joined(const Rows& r) {
        std::string s;
        for (const std::string& x : r) s += "[" + x + "]";
        return s;
    }
};

struct Case {
    const char* text;
    Rows rows;
};

TEST_F(ExGroupQ, GroupedQueriesGiveTheSameRowsSortedOrHashed) {
    const Case cases[] = {
        {"SELECT B, COUNT(*) FROM T1 GROUP BY B", {"a|2", "b|1", "c|2"}},
        // NULL keys are one group, after every value.
        {"SELECT C, SUM(A), MIN(B), MAX(A) FROM T1 GROUP BY C", {"1|5|b|3", "2|5|a|5", "NULL|5|a|4"}},
        {"SELECT K, COUNT(*), SUM(V) FROM T2 GROUP BY K", {"x|2|3", "y|1|3", "NULL|2|9"}},
        {"SELECT B, C, COUNT(*) FROM T1 GROUP BY B, C", {"a|2|1", "a|NULL|1", "b|1|1", "c|1|1", "c|NULL|1"}},
        // Aggregates with filters; a group where no row counts.
        {"SELECT B, COUNT(*, C IS NULL), SUM(A, C = 1), MIN(A, A > 1) FROM T1 GROUP BY B",
         {"a|1|NULL|5", "b|0|2|2", "c|1|3|3"}},
        {"SELECT SUM(A, A > 2), COUNT(*, B = 'a'), MIN(A, C IS NULL), MAX(B, A < 3), AVG(A, A > 3) FROM T1",
         {"12|2|1|b|4.5"}},   // the average of integers keeps its fraction
        {"SELECT SUM(A, A > 9), COUNT(*, A > 9), MIN(B, A > 9), MAX(A, A > 9), AVG(A, A > 9), COUNT(C) FROM T1",
         {"NULL|0|NULL|NULL|NULL|3"}},
        // An empty input: one row without GROUP BY, none with it.
        {"SELECT COUNT(*), SUM(A), MAX(B), COUNT(C) FROM T1 WHERE A > 9", {"0|NULL|NULL|0"}},
        {"SELECT B, COUNT(*) FROM T1 WHERE A > 9 GROUP BY B", {}},
        // HAVING rejecting some groups, all groups, the one row.
        {"SELECT B, COUNT(*) FROM T1 GROUP BY B HAVING COUNT(*) > 1", {"a|2", "c|2"}},
        {"SELECT B, COUNT(*) FROM T1 GROUP BY B HAVING COUNT(*) > 5", {}},
        {"SELECT COUNT(*) FROM T1 HAVING COUNT(*) > 9", {}},
        {"SELECT MAX(A) - MIN(A) FROM T1 HAVING COUNT(*) > 1", {"4"}},
        // HAVING made of subquery conjuncts only, plain and correlated.
        {"SELECT B FROM T1 GROUP BY B HAVING EXISTS (SELECT * FROM T2 WHERE V = 7)", {}},
        {"SELECT B FROM T1 GROUP BY B HAVING EXISTS (SELECT * FROM T2 WHERE V = 1)", {"a", "b", "c"}},
        {"SELECT B FROM T1 GROUP BY B HAVING EXISTS (SELECT * FROM T3 WHERE T3.B = T1.B)", {"a", "c"}},
        {"SELECT B, COUNT(*) FROM T1 GROUP BY B HAVING NOT EXISTS (SELECT * FROM T3 WHERE T3.B = T1.B)", {"b|1"}},
        // The same aggregate in the select list and the HAVING, beside a subquery.
        {"SELECT B, SUM(A) FROM T1 GROUP BY B HAVING SUM(A) > 2 AND SUM(A) > (SELECT MAX(N) FROM T3)",
         {"a|6", "c|7"}},
        // Groups over a join, and the one group of a join.
        {"SELECT X.B, COUNT(*), SUM(Y.N) FROM T1 X, T3 Y WHERE X.B = Y.B GROUP BY X.B", {"a|2|2", "c|2|4"}},
        {"SELECT COUNT(*), SUM(X.A) FROM T1 X, T3 Y WHERE X.B = Y.B", {"4|13"}},
        // Several DISTINCT aggregates: a MAD block.
        {"SELECT C, COUNT(DISTINCT B), SUM(A) FROM T1 GROUP BY C", {"1|2|5", "2|1|5", "NULL|2|5"}},
        {"SELECT COUNT(DISTINCT B), COUNT(DISTINCT C), SUM(A) FROM T1", {"3|2|15"}},
        {"SELECT C, COUNT(DISTINCT B), COUNT(DISTINCT A) FROM T1 GROUP BY C HAVING COUNT(DISTINCT B) > 1",
         {"1|2|2", "NULL|2|2"}},
        {"SELECT COUNT(DISTINCT B), COUNT(*) FROM T1 WHERE A > 9", {"0|0"}},
        // A MAD's HAVING subquery correlated on a grouping column reads that
        // column, whatever sub-block item carries its number.
        {"SELECT C, COUNT(DISTINCT B), SUM(A) FROM T1 GROUP BY C HAVING EXISTS (SELECT * FROM T3 WHERE T3.N = T1.C)",
         {"1|2|5", "2|1|5"}},
        {"SELECT A, COUNT(DISTINCT B), COUNT(DISTINCT C) FROM T1 GROUP BY A HAVING EXISTS (SELECT * FROM T3 WHERE T3.N = T1.A)",
         {"1|1|0", "2|1|1"}},
    };
    for (const int sw : {kSorted, kHashed}) {
        SwitchGuard g(&GroupingSwitch, sw);
        for (const Case& c : cases) EXPECT_EQ(query(c.text), c.rows) << sw << " " << c.text << " " << st->err.text;
    }
    // The two switches did give the two nodes.
    SwitchGuard g1(&GroupingSwitch, kSorted);
    EXPECT_EQ(topKind("SELECT B, COUNT(*) FROM T1 GROUP BY B"), EX_GROUP);
    EXPECT_EQ(topKind("SELECT C, COUNT(DISTINCT B), SUM(A) FROM T1 GROUP BY C"), EX_MAD);
    SwitchGuard g2(&GroupingSwitch, kHashed);
    EXPECT_EQ(topKind("SELECT B, COUNT(*) FROM T1 GROUP BY B"), EX_CELL);
    EXPECT_EQ(topKind("SELECT COUNT(*) FROM T1"), EX_GROUP);
}

// Many groups across several input batches: the hash chains of the cell
// and the sorted group agree, and a text accumulator keeps its value when
// the row it came from has been moved or overwritten by a refill.
TEST_F(ExGroupQ, ManyGroupsAgreeAcrossBatches) {
    sql({"CREATE TABLE T4 (G INTEGER, S CHAR(40), W INTEGER)"});
    std::map<int, std::string> least, most;
    std::map<int, int> sum;
    for (int i = 0; i < 900; ++i) {
        const int g = (i * 37) % 301;
        std::string s = "v" + std::to_string((i * 7919) % 1000);
        s.resize(12, '-');
        sql({"INSERT INTO T4 VALUES (" + std::to_string(g) + ", '" + s + "', " + std::to_string(i) + ")"});
        if (!least.count(g) || s < least[g]) least[g] = s;
        if (!most.count(g) || s > most[g]) most[g] = s;
        sum[g] += i;
    }
    Rows expected;
    for (const auto& [g, s] : least) expected.push_back(std::to_string(g) + "|" + s + "|" + most[g] + "|" + std::to_string(sum[g]));
    for (const int sw : {kSorted, kHashed}) {
        SwitchGuard g(&GroupingSwitch, sw);
        EXPECT_EQ(query("SELECT G, MIN(S), MAX(S), SUM(W) FROM T4 GROUP BY G", nullptr, 2000), expected) << sw;
    }
}

TEST_F(ExGroupQ, UnionAllConcatenatesItsBranches) {
    const Case cases[] = {
        // Branches in order, an empty branch passed over, duplicates kept.
        {"SELECT A, B FROM T1 WHERE A < 3 UNION ALL SELECT N, B FROM T3 WHERE N > 5 UNION ALL SELECT N, B FROM T3",
         {"1|a", "2|b", "1|a", "2|c"}},
        {"SELECT N FROM T3 WHERE N > 5 UNION ALL SELECT A FROM T1 WHERE A > 3", {"5", "4"}},
        {"SELECT N FROM T3 WHERE N > 5 UNION ALL SELECT A FROM T1 WHERE A > 9", {}},
        // An expression, a group and a plain scan deliver into one source.
        {"SELECT A + 10, B FROM T1 WHERE A = 1 UNION ALL SELECT COUNT(*), B FROM T1 GROUP BY B UNION ALL SELECT N, B FROM T3",
         {"11|a", "2|a", "1|b", "2|c", "1|a", "2|c"}},
        // The first branch names one column twice; the second delivers two values.
        {"SELECT A, A FROM T1 WHERE A < 3 UNION ALL SELECT N, 7 FROM T3", {"1|1", "2|2", "1|7", "2|7"}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text << " " << st->err.text;
    // Plain column scans need no pool: both deliver into the same source.
    ASSERT_EQ(topKind("SELECT A, B FROM T1 UNION ALL SELECT N, B FROM T3"), EX_UNION);
    const auto* u = static_cast<const ExUnion*>(reinterpret_cast<const ExProj*>(st->rootNode)->exKid);
    ASSERT_EQ(u->nUni, 2);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(u->uniAry[k]->exTyp, EX_SCAN) << k;
        EXPECT_EQ(static_cast<const ExScan*>(u->uniAry[k])->src, 1) << k;
    }
    ASSERT_EQ(topKind("SELECT A + 1 FROM T1 UNION ALL SELECT N FROM T3"), EX_UNION);
    u = static_cast<const ExUnion*>(reinterpret_cast<const ExProj*>(st->rootNode)->exKid);
    EXPECT_EQ(u->uniAry[0]->exTyp, EX_RPOOL);
    EXPECT_EQ(u->uniAry[1]->exTyp, EX_SCAN);
    EXPECT_EQ(static_cast<const ExScan*>(u->uniAry[0])->src, static_cast<const ExScan*>(u->uniAry[1])->src);
}

TEST_F(ExGroupQ, GeneratorsRefuseWhatTheyCannotServe) {
    // Aggregates without column references pass the transform's count, so
    // the group generator's own limit decides.
    std::string items;
    for (int i = 0; i < 32; ++i) items += std::string(i > 0 ? ", " : "") + "SUM(1)";
    EXPECT_EQ(query("SELECT " + items + " FROM T1").size(), 1u) << st->err.text;
    EXPECT_EQ(prepare("SELECT " + items + ", SUM(1) FROM T1"), ERR_SQL_MAX_AGG);
    EXPECT_STREQ(st->err.text, ": 32");
    // One HAVING term with the 33rd aggregate: refused before it is written.
    EXPECT_EQ(prepare("SELECT " + items + " FROM T1 HAVING SUM(1) + SUM(1) > 0"), ERR_SQL_MAX_AGG);
    // A group column computed by a view comes from an expression scan.
    sql({"CREATE VIEW V1 (X, Y) AS SELECT A + 1, B FROM T1"});
    EXPECT_EQ(query("SELECT X, COUNT(*) FROM V1 GROUP BY X"), (Rows{"2|1", "3|1", "4|1", "5|1", "6|1"}));
    EXPECT_EQ(query("SELECT Y, COUNT(*) FROM V1 GROUP BY Y"), (Rows{"a|2", "b|1", "c|2"}));
}

// The groups go through a result set into the sort of the ORDER BY.
TEST_F(ExGroupQ, OrderByOverGroups) {
    EXPECT_EQ(query("SELECT C, COUNT(*) FROM T1 GROUP BY C ORDER BY 2, 1"), (Rows{"2|1", "1|2", "NULL|2"}));
    EXPECT_EQ(query("SELECT B, SUM(A) FROM T1 GROUP BY B ORDER BY 2 DESC"), (Rows{"c|7", "a|6", "b|2"}));
}

// A DISTINCT whose input is ordered needs no sort: a group node without
// aggregates gives the last row of every run, a NULL run apart from the
// next key.
TEST_F(ExGroupQ, DistinctOfAnOrderedInput) {
    sql({"CREATE TABLE T5 (K INTEGER, L INTEGER)", "CREATE INDEX I5 ON T5 (K)"});
    for (const char* v : {"(1, 1)", "(1, 2)", "(2, 3)", "(NULL, 4)", "(NULL, 5)", "(3, 6)", "(3, 7)", "(3, 8)"})
        sql({std::string("INSERT INTO T5 VALUES ") + v});
    ASSERT_EQ(topKind("SELECT K FROM T5"), EX_SCAN);
    auto* p = reinterpret_cast<ExProj*>(st->rootNode);
    auto* scan = static_cast<ExScan*>(p->exKid);
    // The scan reads the index in key order.
    ASSERT_EQ(prepare("SELECT K FROM T5 WHERE K > 0 OR K IS NULL"), 0);
    p = reinterpret_cast<ExProj*>(st->rootNode);
    scan = static_cast<ExScan*>(p->exKid);
    ExGroup g{};
    std::uint8_t pair[2] = {static_cast<std::uint8_t>(scan->src), 1};
    g.exTyp = EX_GROUP;
    g.ngCol = 1;
    g.gproj = pair;
    g.exKid = scan;
    p->exKid = &g;
    Rows out;
    std::int32_t cap = 256;
    int rc = execute(&cap);
    while (rc == 0 || rc == ERR_NO_MORE_REC) {
        replyRows(&out);
        if (rc == ERR_NO_MORE_REC) break;
        std::int32_t bytes = 0;
        rc = fetch(&bytes);
    }
    ASSERT_EQ(rc, ERR_NO_MORE_REC) << st->err.text;
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (Rows{"1", "2", "3", "NULL"})) << joined(out);
}

TEST_F(ExGroupQ, HavingSubqueriesPoolsAndGroupedSubqueries) {
    // Every HAVING conjunct holds a subquery: no plain HAVING is left, and
    // the subquery node has exactly the trees it was given.
    const char* text =
        "SELECT B FROM T1 GROUP BY B HAVING EXISTS (SELECT * FROM T3 WHERE T3.B = T1.B) AND COUNT(*) > (SELECT MIN(N) FROM T3)";
    for (const int sw : {kSorted, kHashed}) {
        SwitchGuard g(&GroupingSwitch, sw);
        ASSERT_EQ(topKind(text), sw == kSorted ? EX_GROUP : EX_CELL);
        const auto* n = static_cast<const ExGroup*>(reinterpret_cast<const ExProj*>(st->rootNode)->exKid);
        EXPECT_EQ(n->having, nullptr);
        ASSERT_NE(n->complexhaving, nullptr);
        ASSERT_EQ(n->complexhaving->nSub, 2);
        for (int i = 0; i < 2; ++i) EXPECT_NE(n->complexhaving->exsubq[i], nullptr);
        EXPECT_EQ(query(text), (Rows{"a", "c"})) << sw;
    }
    // The one group of a join reads it through a pool, one row ahead.
    ASSERT_EQ(topKind("SELECT COUNT(*), SUM(X.A) FROM T1 X, T3 Y WHERE X.B = Y.B"), EX_GROUP);
    const auto* g = static_cast<const ExGroup*>(reinterpret_cast<const ExProj*>(st->rootNode)->exKid);
    ASSERT_NE(g->exKid, nullptr);
    EXPECT_EQ(g->exKid->exTyp, EX_RPOOL);
    // Subqueries whose blocks are grouped.
    const Case cases[] = {
        {"SELECT A FROM T1 WHERE A = (SELECT COUNT(*) FROM T3)", {"2"}},
        {"SELECT A FROM T1 WHERE EXISTS (SELECT B FROM T3 GROUP BY B HAVING COUNT(*) > 1)", {}},
        {"SELECT A FROM T1 WHERE A < 3 AND EXISTS (SELECT B FROM T3 GROUP BY B HAVING COUNT(*) >= 1)", {"1", "2"}},
        {"SELECT B, A FROM T1 WHERE A = (SELECT MAX(N) FROM T3 WHERE T3.B = T1.B)", {"a|1"}},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text << " " << st->err.text;
    // INSERT ... SELECT of a grouped query.
    sql({"CREATE TABLE T7 (B CHAR(5), N INTEGER)", "INSERT INTO T7 (B, N) SELECT B, COUNT(*) FROM T1 GROUP BY B"});
    EXPECT_EQ(query("SELECT B, N FROM T7 WHERE N > 1"), (Rows{"a|2", "c|2"}));
}

// Host values in an aggregate's filter and in the HAVING are bound at
// every open: a second execution with other values regroups.
TEST_F(ExGroupQ, HostValuesInAggregatesAndHaving) {
    const char* text = "SELECT B, COUNT(*, A > ?) FROM T1 GROUP BY B HAVING COUNT(*) > ?";
    auto run = [&](std::int32_t filter, std::int32_t least) {
        std::vector<unsigned char> area(8 * 3 + 8, 0);
        lePut32(area.data() + 4, 24);
        for (int i = 0; i < 2; ++i) {
            lePut16(area.data() + 8 * (i + 1), static_cast<std::uint16_t>(SDT_INT));
            lePut32(area.data() + 8 * (i + 1) + 4, static_cast<std::uint32_t>(24 + 4 * (i + 1)));
        }
        lePut32(area.data() + 24, static_cast<std::uint32_t>(filter));
        lePut32(area.data() + 28, static_cast<std::uint32_t>(least));
        Rows out;
        if (st->execRecord == nullptr) {
            void* p = nullptr;
            EXPECT_EQ(utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExecRecord), &p, &st->tmhp), 0);
            st->execRecord = static_cast<ExecRecord*>(p);
            st->execRecord->cursorStmt = -1;
        }
        st->execRecord->params = area.data();
        st->execRecord->paramsLength = static_cast<std::int32_t>(area.size());
        std::int32_t cap = 256;
        int rc = execute(&cap);
        while (rc == 0 || rc == ERR_NO_MORE_REC) {
            replyRows(&out);
            if (rc == ERR_NO_MORE_REC) break;
            std::int32_t bytes = 0;
            rc = fetch(&bytes);
        }
        EXPECT_EQ(rc, ERR_NO_MORE_REC) << st->err.text;
        st->execRecord->params = nullptr;
        st->execRecord->paramsLength = 0;
        return out;
    };
    for (const int sw : {kSorted, kHashed}) {
        SwitchGuard g(&GroupingSwitch, sw);
        ASSERT_EQ(prepare(text), 0) << st->err.text;
        EXPECT_EQ(run(1, 1), (Rows{"a|1", "c|2"})) << sw;
        EXPECT_EQ(run(3, 0), (Rows{"a|1", "b|0", "c|1"})) << sw;
    }
}

}  // namespace
