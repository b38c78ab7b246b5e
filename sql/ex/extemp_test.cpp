// Derived sources and expression scans through SQL: views read as TEMP
// sources give the rows of the equivalent flat query by both join methods,
// a TEMP over a sort that delivers its columns in order reads the sort
// directly, and the scan under a sort or DISTINCT computes the projected
// expressions in the engine, its row holding them before the columns.
#include <gtest/gtest.h>

#include <algorithm>

#include "sql/cg/cgjoin.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/cgsort.h"
#include "sql/ex/exqryfx_test.h"
#include "sql/opt/opswitch.h"

namespace {

class ExTemp : public ExQuery {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExQuery::SetUp());
        sql({"CREATE TABLE T (K INTEGER, V CHAR(4), N INTEGER)", "INSERT INTO T VALUES (1, 'a', 10)",
             "INSERT INTO T VALUES (2, 'b', 20)", "INSERT INTO T VALUES (2, 'b', 21)",
             "INSERT INTO T VALUES (3, 'c', NULL)", "INSERT INTO T VALUES (NULL, 'n', 5)",
             "INSERT INTO T VALUES (4, 'd', 20)",
             "CREATE TABLE U (K INTEGER, W CHAR(4))", "INSERT INTO U VALUES (2, 'u2')",
             "INSERT INTO U VALUES (3, 'u3')", "INSERT INTO U VALUES (4, 'u4')", "INSERT INTO U VALUES (2, 'v2')",
             "INSERT INTO U VALUES (9, 'u9')",
             "CREATE VIEW VD (K, V) AS SELECT DISTINCT K, V FROM T",
             "CREATE VIEW VE (K, M) AS SELECT DISTINCT K, N + 1 FROM T"});
    }
    void TearDown() override {
        JoinMethodSwitch = 0;
        ExQuery::TearDown();
    }
    Rows sorted(const std::string& text) {
        int rc = 0;
        Rows r = query(text, &rc);
        EXPECT_EQ(rc, 0) << text << " " << st->err.text;
        std::sort(r.begin(), r.end());
        return r;
    }
    // The nodes of the prepared tree, depth first.
    static void nodes(const ex_t* n, std::vector<const ex_t*>* out) {
        if (n == nullptr || out->size() > 64) return;
        out->push_back(n);
        switch (n->exTyp) {
            case EX_PROJ: nodes(static_cast<const ExProj*>(n)->exKid, out); return;
            case EX_SORT: nodes(static_cast<const ExSort*>(n)->inScan, out); return;
            case EX_RSET: case EX_RPOOL: nodes(static_cast<const ExScan*>(n)->exKid, out); return;
            case EX_NJ: case EX_NOJ:
                for (const ex_t* k : static_cast<const ExJoin*>(n)->exAr) nodes(k, out);
                return;
            case EX_MJ: case EX_MOJ:
                nodes(static_cast<const ExMerge*>(n)->left, out);
                nodes(static_cast<const ExMerge*>(n)->right, out);
                return;
            default: return;
        }
    }
    std::vector<const ex_t*> tree(const std::string& text) {
        std::vector<const ex_t*> out;
        EXPECT_EQ(prepare(text), 0) << text << " " << st->err.text;
        nodes(st->rootNode, &out);
        return out;
    }
    static int count(const std::vector<const ex_t*>& t, int kind) {
        return static_cast<int>(std::count_if(t.begin(), t.end(), [kind](const ex_t* n) { return n->exTyp == kind; }));
    }
};

TEST_F(ExTemp, DerivedSourcesGiveTheFlatQuerysRows) {
    const struct {
        const char* derived;
        const char* flat;
    } cases[] = {
        {"SELECT * FROM VD", "SELECT DISTINCT K, V FROM T"},
        {"SELECT K FROM VD WHERE K > 1", "SELECT DISTINCT K FROM T WHERE K > 1"},
        {"SELECT VD.V, U.W FROM VD, U WHERE VD.K = U.K", "SELECT DISTINCT T.V, U.W FROM T, U WHERE T.K = U.K"},
        {"SELECT U.W, VD.V FROM U, VD WHERE U.K = VD.K AND VD.V <> 'c'",
         "SELECT DISTINCT U.W, T.V FROM U, T WHERE U.K = T.K AND T.V <> 'c'"},
        {"SELECT * FROM VE", "SELECT DISTINCT K, N + 1 FROM T"},
        {"SELECT M FROM VE WHERE M > 15", "SELECT N + 1 FROM T WHERE N + 1 > 15"},
        {"SELECT VE.M, U.W FROM VE, U WHERE VE.K = U.K", "SELECT DISTINCT T.N + 1, U.W FROM T, U WHERE T.K = U.K"},
        {"SELECT U.W FROM VE, U WHERE VE.K = U.K AND VE.M > 21", "SELECT DISTINCT U.W FROM T, U WHERE T.K = U.K AND T.N + 1 > 21"},
        // A subquery factor on the derived source is tested on its rows.
        {"SELECT VD.V, U.W FROM VD, U WHERE VD.K = U.K AND EXISTS (SELECT * FROM U WHERE U.W = 'u4' AND U.K = VD.K)",
         "SELECT DISTINCT T.V, U.W FROM T, U WHERE T.K = U.K AND EXISTS (SELECT * FROM U WHERE U.W = 'u4' AND U.K = T.K)"},
        {"SELECT V FROM VE, VD WHERE VE.K = VD.K AND VE.M > 20", "SELECT T.V FROM T WHERE T.N + 1 > 20"},
    };
    for (const int method : {1, 2}) {
        JoinMethodSwitch = method;
        for (const auto& c : cases) {
            const int before = tempTables();
            const Rows flat = sorted(c.flat);
            EXPECT_FALSE(flat.empty()) << c.flat;
            EXPECT_EQ(sorted(c.derived), flat) << c.derived << " method " << method;
            EXPECT_EQ(tempTables(), before) << c.derived;
        }
    }
}

TEST_F(ExTemp, ASortThatDeliversTheColumnsInOrderNeedsNoResultSet) {
    JoinMethodSwitch = 1;
    // The view's sort delivers K, V in order: the join reads the sort.
    std::vector<const ex_t*> t = tree("SELECT U.W, VD.V FROM U, VD WHERE U.K = VD.K");
    EXPECT_EQ(count(t, EX_RSET), 0);
    EXPECT_EQ(count(t, EX_SORT), 1);
    // A merge over the view sorts the table and reads the view's own sort,
    // which already has the merge column first: no second sort.
    JoinMethodSwitch = 2;
    t = tree("SELECT U.W, VD.V FROM U, VD WHERE U.K = VD.K");
    EXPECT_EQ(count(t, EX_MJ), 1);
    EXPECT_EQ(count(t, EX_SORT), 2);
    EXPECT_EQ(count(t, EX_RSET), 0);
    JoinMethodSwitch = 1;
    // A TEMP over a join (computed outputs under a sort) is materialised.
    t = tree("SELECT U.K + 100 FROM T, U WHERE T.K = U.K ORDER BY T.V DESC, U.W");
    ASSERT_EQ(count(t, EX_SORT), 1);
    const auto* s = static_cast<const ExSort*>(*std::find_if(t.begin(), t.end(), [](const ex_t* n) { return n->exTyp == EX_SORT; }));
    EXPECT_EQ(s->inScan->exTyp, EX_RSET);
    EXPECT_EQ(query("SELECT U.K + 100, U.W FROM T, U WHERE T.K = U.K ORDER BY T.V DESC, U.W"),
              (Rows{"104|u4", "103|u3", "102|u2", "102|u2", "102|v2", "102|v2"}));
}

TEST_F(ExTemp, ExpressionScansDeliverComputedValuesFirst) {
    // Projection order: the computed value, then V; the factor's K last.
    std::vector<const ex_t*> t = tree("SELECT DISTINCT N * 2, V FROM T WHERE K > 1");
    auto at = std::find_if(t.begin(), t.end(), [](const ex_t* n) { return n->exTyp == EX_EXPSCAN; });
    ASSERT_NE(at, t.end());
    const auto* x = static_cast<const ExScan*>(*at);
    ASSERT_EQ(x->nPrjFld, 3);
    EXPECT_EQ(x->nProj, 3);
    EXPECT_EQ(x->prjFld[0].kind, PF_EXPR);
    EXPECT_EQ(x->prjFld[1].kind, PF_COLUMN);
    EXPECT_EQ(x->prjFld[1].rtColumn, 2);
    EXPECT_EQ(x->prjFld[2].kind, PF_COLUMN);
    EXPECT_EQ(x->prjFld[2].rtColumn, 1);
    // A column in the projection and in a factor is delivered once.
    t = tree("SELECT DISTINCT K, N - K FROM T WHERE K > 1");
    at = std::find_if(t.begin(), t.end(), [](const ex_t* n) { return n->exTyp == EX_EXPSCAN; });
    ASSERT_NE(at, t.end());
    EXPECT_EQ(static_cast<const ExScan*>(*at)->nPrjFld, 2) << "K and N - K; the engine reads N itself";
    const struct {
        const char* text;
        Rows rows;
    } cases[] = {
        {"SELECT DISTINCT N * 2, V FROM T WHERE K > 1", {"40|b", "40|d", "42|b", "NULL|c"}},
        {"SELECT DISTINCT K, N - K FROM T WHERE K > 1", {"2|18", "2|19", "3|NULL", "4|16"}},
        {"SELECT N + 1 FROM T ORDER BY K DESC, N", {"6", "21", "NULL", "21", "22", "11"}},
        {"SELECT K * 10, N FROM T WHERE N > 6 ORDER BY N DESC, K", {"20|21", "20|20", "40|20", "10|10"}},
        {"SELECT DISTINCT K * 2 FROM T ORDER BY 1", {"2", "4", "6", "8", "NULL"}},
        {"SELECT DISTINCT V, 7 FROM T WHERE K < 3", {"a|7", "b|7"}},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.text), c.rows) << c.text;
}

// DISTINCT of constants only: every row is the same row, so the answer is
// the first one, and none without rows.
TEST_F(ExTemp, DistinctWithoutAColumnGivesOneRow) {
    int rc = 0;
    EXPECT_EQ(query("SELECT DISTINCT 7 FROM T", &rc), Rows{"7"});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(query("SELECT DISTINCT 7, 'x' FROM T WHERE K > 1", &rc), Rows{"7|x"});
    EXPECT_EQ(query("SELECT DISTINCT 7 FROM T WHERE K > 99", &rc), Rows{});
    EXPECT_EQ(rc, 0);
}

}  // namespace
