// The transform from SQL text to ON trees on the fixture catalog: one ON
// node per block with its sources, output list and factors.
#include <gtest/gtest.h>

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
        if (rc != 0) return "error " + std::to_string(rc) + " line " + std::to_string(fx.err().line) + " " +
                            (fx.err().file ? fx.err().file : "");
        return onText(fx.qt.tree);
    }
    BindFx fx;
};

TEST_F(OnMainTest, Smoke) {
    const char* sqls[] = {
        "SELECT a FROM t WHERE b = 'x' AND 5 < c AND d = 1",
        "SELECT a FROM t ORDER BY b",
        "SELECT DISTINCT a FROM t ORDER BY a",
        "SELECT DISTINCT a, c FROM t",
        "SELECT c, COUNT(*) FROM t GROUP BY c",
        "SELECT c, COUNT(DISTINCT a) FROM t GROUP BY c",
        "SELECT COUNT(DISTINCT a), COUNT(DISTINCT c) FROM t",
        "SELECT COUNT(DISTINCT a), SUM(c) FROM t",
        "SELECT MAX(a) FROM t",
        "SELECT a FROM t WHERE NOT (a < 1 OR c = 2)",
        "SELECT a FROM t WHERE a > ALL (SELECT x FROM s WHERE y = 1)",
        "SELECT a FROM t WHERE a = ANY (SELECT MAX(x) FROM s)",
        "SELECT a FROM t WHERE a IN (SELECT DISTINCT x FROM s)",
        "SELECT a, x FROM t, s WHERE a = x",
        "SELECT * FROM t, vq WHERE a = x",
        "SELECT * FROM vp, vq",
        "SELECT * FROM t, vg",
        "SELECT * FROM vv",
        "SELECT * FROM vg WHERE a = 1 AND 2 < a",
        "SELECT a FROM t UNION SELECT x FROM s",
        "INSERT INTO t (d, a) SELECT x, y FROM s",
        "INSERT INTO t SELECT x, y FROM s",
        "INSERT INTO t (c, a) SELECT x, COUNT(*) FROM s GROUP BY x",
        "INSERT INTO t (c, a) SELECT DISTINCT x, y FROM s",
        "DELETE FROM t WHERE a = 1",
        "SELECT a FROM t WHERE EXISTS (SELECT x FROM s WHERE x = a)",
        "SELECT c, COUNT(*) FROM t GROUP BY c HAVING COUNT(*) > 1 AND c < 5",
        "SELECT c + 1, COUNT(*) FROM t GROUP BY c + 1",
        "SELECT a FROM t WHERE a > ALL (SELECT COUNT(*) FROM s HAVING COUNT(*) > 2)",
        "SELECT a FROM t WHERE a = ANY (SELECT y FROM s GROUP BY y)",
        "SELECT * FROM t, u, s",
        "SELECT COUNT(DISTINCT x), COUNT(DISTINCT y), MAX(z) FROM s GROUP BY z HAVING COUNT(DISTINCT x) > 1",
        "INSERT INTO t (d, b, a) SELECT x, y FROM s",
    };
    for (const char* sql : sqls) std::printf("%s\n  => %s\n", sql, run(sql).c_str());
}

}  // namespace
