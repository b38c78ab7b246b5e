// The transform over trees bound by the binder itself, against a catalog
// in a started database: the shapes the binder gives (bound columns,
// expanded views, DISTINCT as a sort, ORDER BY keys, outer references,
// INSERT ... SELECT targets) become the ON trees the optimizer expects.
#include "sql/bi/bibindfx_test.h"
#include "sql/on/on.h"
#include "sql/on/onprint_test.h"

namespace {

class OnBindTest : public BindTest {
protected:
    std::string run(const std::string& sql) {
        const int b = bind(sql);
        if (b != 0) return "bind error " + std::to_string(b) + text();
        try {
            onmain(&stmt, &tree);
        } catch (const SvRaise& r) {
            return "error " + std::to_string(r.code);
        }
        return onfx::onText(tree);
    }
};

struct Case {
    const char* sql;
    const char* tree;
};

const Case kCases[] = {
    {"SELECT A FROM T WHERE B = 'x' AND 5 < C", "{SCAN T p(1.1) f((1.3 > 5); (1.2 = 'x'))}"},
    {"SELECT A FROM T ORDER BY B", "{SORT d0 k(1.1) p(1.1) [{SCAN T p(1.1, 1.2)}]}"},
    {"SELECT DISTINCT A, C FROM T", "{SORT d1 k(1.0, 1.1) p(1.1, 1.3) [{SCAN T p(1.1, 1.3)}]}"},
    {"SELECT C, COUNT(*) FROM T GROUP BY C HAVING COUNT(*) > 1",
     "{GROUP g(1.0) h((COUNT(*) > 1)) p(1.3, COUNT(*)) [{SORT d0 k(1.0) p(1.3) [{SCAN T p(1.3)}]}]}"},
    {"SELECT COUNT(DISTINCT A), SUM(C) FROM T",
     "{MAD p(2.0, 1.0) [{GROUP g() p(SUM(1.3)) [{SCAN T p(1.3)}]} | {GROUP g() p(COUNT(1.1)) [{SORT d1 k(1.0) "
     "p(1.1) [{SCAN T p(1.1)}]}]}]}"},
    {"SELECT MAX(A) FROM T",
     "{GROUP g() p(MAX(1.1)) [{SORT d0 k(1.0 DESC) one p(1.1) [{SCAN T p(1.1) f(NOT 1.1 IS NULL)}]}]}"},
    {"SELECT A FROM T WHERE A > ALL (SELECT A FROM U WHERE D = 'y')",
     "{SCAN T p(1.1) f(NOT EXISTS SQ1<1.1>{SCAN U p(1.1) f((((1.1 >= ^1r1:0) OR 1.1 IS NULL) OR ^1r1:0 IS NULL); "
     "(1.2 = 'y'))})}"},
    {"SELECT A FROM T WHERE A IN (SELECT DISTINCT A FROM U)",
     "{SCAN T p(1.1) f(EXISTS SQ1<1.1>{SCAN U p(1.1) f((1.1 = ^1r1:0))})}"},
    {"SELECT T.A, D FROM T, U WHERE T.A = U.A", "{JOIN p(1.1, 2.2) f((1.1 = 2.1)) [T | U]}"},
    {"SELECT * FROM V, U WHERE V.A = U.A", "{JOIN p(1.1, 1.2, 2.1, 2.2, 2.3) f((1.1 = 2.1); (1.1 > 0)) [T | U]}"},
    {"SELECT * FROM VV", "{SCAN T p(1.1) f((1.1 > 0))}"},
    // The union's DISTINCT folds into the sort; the sort's projection over
    // the union delivers its columns as they are and goes.
    {"SELECT A FROM T UNION SELECT A FROM U ORDER BY 1",
     "{SORT d1 k(1.0) p(1.1) [{UNION p(1.1) [{SCAN T p(1.1)} | {SCAN U p(1.1)}]}]}"},
    {"INSERT INTO U (D, A) SELECT B, C FROM T", "INTO {SCAN T p(1.3, 1.2)}"},
    {"INSERT INTO U SELECT A FROM T", "INTO {SCAN T p(1.1, NULL, NULL)}"},
    {"DELETE FROM T WHERE A = 1", "DELETE {SCAN T f((1.1 = 1))}"},
    {"UPDATE T SET C = 1 WHERE A = 2", "UPDATE {SCAN T f((1.1 = 2))}"},
};

TEST_F(OnBindTest, BoundStatementsToOnTrees) {
    for (const Case& c : kCases) EXPECT_EQ(run(c.sql), c.tree) << c.sql;
}

TEST_F(OnBindTest, WidthsFromTheCatalog) {
    ASSERT_EQ(run("SELECT B, C FROM T"), "{SCAN T p(1.2, 1.3)}");
    const on_t* on = onOf(tree);
    ASSERT_NE(on->width, nullptr);
    EXPECT_EQ(on->width[1], 10 + 4);
    EXPECT_EQ(on->colUse[2] + on->colUse[3], 2);
}

}  // namespace
