// Query-tree builder: SELECT shapes, correlation names, ordering, FOR
// UPDATE and the entry's trace handling, checked through the tree dump.
#include <gtest/gtest.h>

#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"

namespace {

// Each test turns SQL text into a query tree and checks the result in one of three ways: against
// the full dump text, against the error code and message, or by following node pointers. The two
// case tables drive the first two tests, which make a new QtTestEnv per case so that no build
// state carries over between statements. The remaining tests cover what a dump of the tree cannot
// show: the FOR UPDATE list kept in the build context, marker numbers, trace output and the
// nesting limit.
struct ShapeCase {
    const char* sql;
    // Compared as a whole string, so the blank padding of alias names and the spaces after commas
    // count.
    const char* dump;
};

// In a dump the number after the bar is the nesting depth, and a node's input follows at the
// node's own depth. The UNION case shows right nesting: a is joined with the union of b and c, and
// q_DISTINCT stands only over the outer pair, because the inner one is UNION ALL. Tables without
// an owner print the current user U.
const ShapeCase kShapes[] = {
    // A sort over a plain block takes the select list over; no q_PROJECT.
    {"SELECT a FROM t ORDER BY a",
     "|0 nTyp : q_SORT, \n fgDummy = 0\n fgDist = 0\n # of sort cols = 1\n"
     "   |1 nTyp : q_SORTCOL,  direction = tkASC\n      |2 nTyp : q_CNAME,       column name = a\n"
     " # of project cols = 1\n   |1 nTyp : q_ALIAS,  alias name = a                 \n"
     "      |2 nTyp : q_CNAME,       column name = a\n"
     "|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n"},
    {"SELECT DISTINCT a FROM t ORDER BY a DESC",
     "|0 nTyp : q_SORT, \n fgDummy = 0\n fgDist = 0\n # of sort cols = 1\n"
     "   |1 nTyp : q_SORTCOL,  direction = tkDESC\n      |2 nTyp : q_CNAME,       column name = a\n"
     " # of project cols = 1\n   |1 nTyp : q_ALIAS,  alias name = a                 \n"
     "      |2 nTyp : q_CNAME,       column name = a\n"
     "|0 nTyp : q_DISTINCT, \n   |1 nTyp : q_TABLE,     tnum = 0, table = U.t\n"},
    {"SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v",
     "|0 nTyp : q_DISTINCT, \n   |1 nTyp : q_UNION,  # of member = 2\n"
     "      |2 nTyp : q_PROJECT,  # of member = 1\n         |3 nTyp : q_ALIAS,  alias name = a                 \n"
     "            |4 nTyp : q_CNAME,             column name = a\n"
     "      |2 nTyp : q_TABLE,        tnum = 0, table = U.t\n"
     "      |2 nTyp : q_UNION,  # of member = 2\n"
     "         |3 nTyp : q_PROJECT,  # of member = 1\n            |4 nTyp : q_ALIAS,  alias name = b                 \n"
     "               |5 nTyp : q_CNAME,                column name = b\n"
     "         |3 nTyp : q_TABLE,           tnum = 0, table = U.u\n"
     "         |3 nTyp : q_PROJECT,  # of member = 1\n            |4 nTyp : q_ALIAS,  alias name = c                 \n"
     "               |5 nTyp : q_CNAME,                column name = c\n"
     "         |3 nTyp : q_TABLE,           tnum = 0, table = U.v\n"},
    {"SELECT COUNT(*) FROM t",
     "|0 nTyp : q_GROUP, \n # of group cols = 0\n # of project cols = 1\n"
     "   |1 nTyp : q_ALIAS,  alias name = COUNT(*)          \n"
     "      |2 nTyp : q_AGG,  nul = 0, tl = (0,0,0,0)\n         |3 nTyp : q_COUNT,  nul = 0, tl = (0,0,0,0)\n"
     "            |4 nTyp : q_CSTAR, \n # having predicate\n|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n"},
    // FROM items: an alias over the second table, an outer join position.
    {"SELECT * FROM t, o.u x, OUTER w WHERE a = 1",
     "|0 nTyp : q_PROJECT,  # of member = 1\n   |1 nTyp : q_CSTAR, \n|0 nTyp : q_FILTER, \n"
     "   |1 nTyp : q_EQL,  nul = 0, tl = (0,0,0,0)\n      |2 nTyp : q_CNAME,       column name = a\n"
     "      |2 nTyp : q_CONST,  tl = (0,4,0,0), value = 1\n"
     "|0 nTyp : q_OJOIN,  # of member = 3, starting outer src = 2\n"
     "   |1 nTyp : q_TABLE,     tnum = 0, table = U.t\n"
     "   |1 nTyp : q_ALIAS,  alias name = x                 \n      |2 nTyp : q_TABLE,        tnum = 1, table = o.u\n"
     "   |1 nTyp : q_TABLE,     tnum = 2, table = U.w\n"},
    {"SELECT a INTO h FROM t",
     "|0 nTyp : q_INTO,  # of column = 0\n|0 nTyp : q_PROJECT,  # of member = 1\n"
     "   |1 nTyp : q_ALIAS,  alias name = a                 \n      |2 nTyp : q_CNAME,       column name = a\n"
     "|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n|0 nTyp : q_TABLE,  tnum = 0, table = U.h\n"},
};

TEST(QtSelect, TreeShapes) {
    for (const ShapeCase& c : kShapes) {
        QtTestEnv env;
        // ASSERT ends the test at the first statement that fails to build, since there would be no
        // finished tree to dump; a wrong dump below is only recorded and the loop goes on.
        ASSERT_EQ(env.build(c.sql), 0) << c.sql << " " << env.errorText();
        EXPECT_EQ(qtDumpText(env.tree), c.dump) << c.sql;
    }
}

struct CodeCase {
    const char* sql;
    // Expected result of the build; 0 means the statement must be accepted.
    int code;
    const char* text;   // expected error text, or null
};

// An unqualified t counts as U.t, so it clashes with U.t but not with other.t, in either order.
// Message texts are matched exactly, including the missing blank in ":x" when a table name follows
// an equal correlation name. An OID comparison excludes sorting, DISTINCT and grouping in the same
// query block; the COUNT(*) case with EXISTS makes sure that building a subquery does not lose the
// outer block's OID mark.
const CodeCase kCodes[] = {
    {"SELECT a FROM t, t", ERR_AMBIGUOUS_TABNAME, ": t"},
    {"SELECT a FROM t, other.t", 0, nullptr},
    {"SELECT a FROM other.t, t", 0, nullptr},
    {"SELECT a FROM t, U.t", ERR_AMBIGUOUS_TABNAME, ": t"},
    {"SELECT a FROM t x, x", ERR_AMBIGUOUS_TABNAME, ": x"},
    {"SELECT a FROM t x, x y", ERR_AMBIGUOUS_TABNAME, ":x"},
    {"SELECT a FROM t x, u x", ERR_AMBIGUOUS_TABNAME, ": x"},
    {"SELECT a FROM t x, u y", 0, nullptr},
    {"SELECT a FROM t WHERE OID = 5 ORDER BY a", ERR_CANT_OID_FETCH, nullptr},
    {"SELECT DISTINCT a FROM t WHERE OID = 5", ERR_CANT_OID_FETCH, nullptr},
    {"SELECT a FROM t WHERE OID = 5", 0, nullptr},
    // The OID rule of a subquery is the subquery's own.
    {"SELECT a FROM t WHERE EXISTS (SELECT b FROM u WHERE OID = 5) ORDER BY a", 0, nullptr},
    {"SELECT COUNT(*) FROM t WHERE OID = 5 AND EXISTS (SELECT b FROM u)", ERR_CANT_OID_FETCH, nullptr},
    {"SELECT a FROM t, u FOR UPDATE", ERR_CANT_FOR_UPDATE, nullptr},
    {"SELECT a FROM t ORDER BY a FOR UPDATE", ERR_CANT_FOR_UPDATE, nullptr},
    {"SELECT COUNT(*) FROM t FOR UPDATE", ERR_CANT_FOR_UPDATE, nullptr},
    {"SELECT a FROM t UNION ALL SELECT a FROM u FOR UPDATE", ERR_CANT_FOR_UPDATE, nullptr},
    {"SELECT a FROM t ORDER BY 0", ERR_ORDER_BY_COL_NOT_IN_PROJ, ": 0"},
    {"SELECT a + OID FROM t", ERR_INV_OID_EXPRESSION, nullptr},
    {"SELECT OID, a FROM t", 0, nullptr},
};

TEST(QtSelect, Codes) {
    for (const CodeCase& c : kCodes) {
        QtTestEnv env;
        EXPECT_EQ(env.build(c.sql), c.code) << c.sql;
        // A null text leaves the message unchecked, so such a case pins the code alone.
        if (c.text != nullptr) {
            EXPECT_STREQ(env.errorText(), c.text) << c.sql;
        }
    }
}

TEST(QtSelect, ForUpdateLists) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t FOR UPDATE"), 0);
    // Without OF the list holds a single q_CSTAR, and its link leads to the table being updated.
    EXPECT_EQ(qtDumpText(env.qb.forUpdateList),
              "|0 nTyp : q_UPDLIST,  # of member = 1\n   |1 nTyp : q_CSTAR, \n"
              "|0 nTyp : q_TABLE,  tnum = 0, table = U.t\n");
    ASSERT_EQ(env.build("SELECT a FROM t FOR UPDATE OF a, b"), 0);
    // Stops here on a null list, because the next lines dereference it.
    ASSERT_NE(env.qb.forUpdateList, nullptr);
    EXPECT_EQ(env.qb.forUpdateList->count, 2);
    EXPECT_EQ(env.qb.forUpdateList->items[1]->nTyp, q_CNAME);
    // Compares pointers, not contents: the update list and the root q_PROJECT must share the same
    // input node. The conditional only keeps a null tree from being dereferenced.
    EXPECT_EQ(env.qb.forUpdateList->link, env.tree != nullptr ? static_cast<qnList*>(env.tree)->link : nullptr);
}

TEST(QtSelect, ParametersNumberedInTextOrder) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t WHERE a = ? GROUP BY a HAVING COUNT(*) > ?"), 0);
    // The casts are unchecked and rely on the shape q_GROUP over q_FILTER, where the filter's a is
    // its condition.
    auto* g = static_cast<qnGroup*>(env.tree);
    auto* having = static_cast<qnOp*>(g->having);
    auto* where = static_cast<qnOp*>(static_cast<qnPair*>(g->input)->a);
    // The WHERE marker comes first in the text and must get 1, the HAVING marker 2, although
    // HAVING hangs on the root and WHERE lies below it.
    EXPECT_EQ(static_cast<qnParm*>(where->right)->parmNo, 1);
    EXPECT_EQ(static_cast<qnParm*>(having->right)->parmNo, 2);
}

TEST(QtSelect, TraceDumpsAndStops) {
    QtTestEnv env;
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    env.lx.parse("SELECT a FROM t");
    // Trace value 2 asks for dump and stop. The context is set up by hand here, and dumpOut is
    // assigned afterwards because qtInitBuild clears it.
    qtInitBuild(&env.qb, env.lx.stmt(), "U", 2, nullptr);
    env.qb.dumpOut = f;
    int rc = 0;
    try {
        qtMain(&env.qb, env.lx.root(), 258, &env.tree);
    } catch (const SvRaise& r) {
        rc = r.code;
    }
    // Closing the stream brings buf and size up to date, so it has to come before the string is
    // made; the buffer is then ours to free.
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    EXPECT_EQ(rc, ERR_ABORT_SQL_CMD);
    // rfind with start 0 can match only at the beginning, which makes this a prefix test: the
    // heading and root node must be written before the stop.
    EXPECT_EQ(out.rfind("\n\n-------- Query Tree --------\n\n|0 nTyp : q_PROJECT,", 0), 0u) << out;
}

// Long operator chains nest one level per operator: a limit, not a crash.
TEST(QtSelect, DeepChainsEndWithACode) {
    // Gives a condition with the stated number of terms on the right side: chain(3) ends in "a = 1
    // + 1 + 1", which has two plus operators.
    auto chain = [](int terms) {
        std::string s = "SELECT a FROM t WHERE a = 1";
        for (int i = 1; i < terms; ++i) s += " + 1";
        return s;
    };
    QtTestEnv env;
    EXPECT_EQ(env.build(chain(2000)), 0) << env.errorText();
    // 2510 terms nest past the limit of 2500, while the 2000 above stay below it. The same
    // environment is used for both builds.
    EXPECT_EQ(env.build(chain(QT_MAX_DEPTH + 10)), ERR_PARSER_STACK_OVERFLOW);
    EXPECT_EQ(std::string(env.errorText()), ": " + std::to_string(QT_MAX_DEPTH));
}

}  // namespace
