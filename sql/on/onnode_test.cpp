// ON nodes and the transform's smaller steps on trees built by hand or
// altered after binding: node kinds, output lists, expression equality,
// the subquery count, the value order of INSERT ... SELECT, and the errors
// that SQL text cannot reach.
#include <gtest/gtest.h>

#include <cstring>

#include "sql/on/cgcount.h"
#include "sql/on/onbindfx_test.h"
#include "sql/on/onint.h"
#include "sql/on/onprint_test.h"

using namespace onfx;

namespace {

class OnNodeTest : public ::testing::Test {
protected:
    OnNodeTest() { os = OnStmt{lx.stmt(), nullptr, nullptr}; }

    template <class F>
    int raised(F&& f) {
        try {
            f();
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    qnSc* sc(int src, int col) {
        qnSc* n = onNewGroupSc(&os, col, 0, 4, 0, 0, 0);
        n->source = static_cast<std::uint16_t>(src);
        return n;
    }
    qnConst* cnst(int type, const void* value, int len) {
        qnConst* c = nullptr;
        qtNewConst(lx.stmt(), &c, len);
        c->tl.type = static_cast<std::int16_t>(type);
        std::memcpy(c->value, value, static_cast<std::size_t>(len));
        return c;
    }
    qnParm* parm(int no) {
        auto* p = onNew<qnParm>(&os, q_PARM);
        p->parmNo = static_cast<std::uint16_t>(no);
        return p;
    }

    LxTestEnv lx;
    OnStmt os{};
};

TEST_F(OnNodeTest, KindsOfNewNodes) {
    struct Row {
        int kind;
        int onTyp;
    };
    const Row rows[] = {{q_FILTER, ON_FILTER}, {q_PROJECT, ON_PROJECT}, {q_GROUP, ON_GROUP},
                        {q_SORT, ON_SORT},     {q_DISTINCT, ON_DISTINCT}, {q_SUBQ, ON_SCAN}};
    for (const Row& r : rows) {
        qn_t* qn = onNewQn(&os, r.kind);
        on_t* child = nullptr;
        onNewNode(&os, onNewQn(&os, q_PROJECT), &child, nullptr, 0);
        child->nCol = 7;
        qn_t* slot = child;
        on_t* on = nullptr;
        onNewNode(&os, qn, &on, &slot, 0);
        EXPECT_EQ(on->nTyp, q_ON);
        EXPECT_EQ(on->onTyp, r.onTyp) << qtKindName(r.kind);
        EXPECT_EQ(on->nSrc, 1);
        EXPECT_EQ(on->srArr[1], child);
        EXPECT_EQ(on->nCol, 7);
        EXPECT_EQ(on->fgSort, r.kind == q_SORT || r.kind == q_DISTINCT ? 1 : 0);
    }
    auto* j = onNew<qnList>(&os, q_OJOIN);
    j->count = 3;
    on_t* on = nullptr;
    onNewNode(&os, j, &on, nullptr, 0);
    EXPECT_EQ(on->onTyp, ON_JOIN);
    EXPECT_EQ(on->nSrc, 3);
    EXPECT_EQ(on->ojTyp, 1);
    j->count = 32;
    EXPECT_EQ(raised([&] { onNewNode(&os, j, &on, nullptr, 0); }), ERR_SQL_INTERNAL);
}

TEST_F(OnNodeTest, OutputLists) {
    on_t* on = nullptr;
    onNewNode(&os, onNewQn(&os, q_FILTER), &on, nullptr, 0);
    int n = 0;
    qn_t** items = nullptr;
    EXPECT_EQ(raised([&] { onOutputList(&os, on, &n, &items); }), ERR_SQL_INTERNAL);
    on->onTyp = ON_CELL;
    EXPECT_EQ(raised([&] { onOutputList(&os, on, &n, &items); }), ERR_SQL_INTERNAL);
    EXPECT_EQ(os.stmt->err.values[0], ON_CELL);

    // A GROUP reads its projected columns; setting them keeps the
    // projection node in step.
    auto* g = onNew<qnGroup>(&os, q_GROUP);
    qn_t* cols[2] = {sc(1, 1), sc(1, 2)};
    g->nproj = 2;
    g->proj = cols;
    onNewNode(&os, g, &on, nullptr, 0);
    on->proj = onNewProject(&os, 2, cols, nullptr);
    onOutputList(&os, on, &n, &items);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(items, cols);
    qn_t* one[1] = {sc(1, 5)};
    onSetOutputList(&os, on, 1, one);
    EXPECT_EQ(g->nproj, 1);
    EXPECT_EQ(on->proj->count, 1);
    EXPECT_EQ(on->proj->items, one);
    // A SCAN without projection has none.
    on->onTyp = ON_SCAN;
    on->proj = nullptr;
    onOutputList(&os, on, &n, &items);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(items, nullptr);
}

TEST_F(OnNodeTest, ExpressionEquality) {
    const char ab[] = {'a', 0, 'b'};
    const char ac[] = {'a', 0, 'c'};
    const std::int32_t five = 5, six = 6;
    const double half = 0.5, negZero = -0.0, zero = 0.0;
    struct Row {
        qn_t* a;
        qn_t* b;
        int expect;
    };
    const Row rows[] = {
        // Constants compare over their whole length, zero bytes included.
        {cnst(2, ab, 3), cnst(2, ac, 3), 1},
        {cnst(1, ab, 3), cnst(1, ac, 3), 1},
        {cnst(2, ab, 3), cnst(2, ab, 3), 0},
        {cnst(3, "xy", 2), cnst(3, "xz", 2), 1},
        {cnst(0, &five, 4), cnst(0, &six, 4), 1},
        {cnst(0, &five, 4), cnst(0, &five, 4), 0},
        {cnst(4, &half, 8), cnst(4, &half, 8), 0},
        {cnst(4, &negZero, 8), cnst(4, &zero, 8), 0},
        {cnst(2, "ab", 2), cnst(2, "abc", 3), 1},
        // Parameters by number.
        {parm(1), parm(2), 1},
        {parm(2), parm(2), 0},
        {onNewOp(&os, q_ADD, sc(1, 1), parm(1)), onNewOp(&os, q_ADD, sc(1, 1), parm(2)), 1},
        {onNewOp(&os, q_ADD, sc(1, 1), parm(1)), onNewOp(&os, q_ADD, sc(1, 1), parm(1)), 0},
        {sc(1, 1), sc(1, 2), 1},
        {sc(1, 1), parm(1), 1},
        {onNewUnary(&os, q_NEG, sc(1, 3)), onNewUnary(&os, q_NEG, sc(1, 3)), 0},
    };
    for (const Row& r : rows) EXPECT_EQ(onExprEqual(r.a, r.b), r.expect) << onText(r.a) << " vs " << onText(r.b);
}

TEST_F(OnNodeTest, CountsSubqueries) {
    auto subq = [&] { return onNewQn(&os, q_SUBQ); };
    std::int16_t n = 0;
    cgCountSubq(onNewOp(&os, q_ADD, subq(), subq()), &n);
    EXPECT_EQ(n, 2);
    auto* l = onNew<qnList>(&os, q_LIST);
    qn_t* members[1] = {subq()};
    l->count = 1;
    l->items = members;
    n = 0;
    cgCountSubq(onNewOp(&os, q_IN, sc(1, 1), l), &n);
    EXPECT_EQ(n, 0);
    cgCountSubq(onNewUnary(&os, q_NOT, onNewUnary(&os, q_EXISTS, subq())), &n);
    cgCountSubq(nullptr, &n);
    EXPECT_EQ(n, 1);
}

TEST_F(OnNodeTest, InsertOrder) {
    // INSERT INTO t (c3, c1) SELECT x, y: y, NULL for c2, x.
    qn_t* cols[2] = {sc(1, 3), sc(1, 1)};
    qn_t* x = sc(1, 10);
    qn_t* y = sc(1, 11);
    qn_t* vals[2] = {x, y};
    qn_t** v = vals;
    std::int16_t count = 2;
    onInsertOrder(&os, cols, 2, &v, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(v[0], y);
    EXPECT_EQ(v[1]->nTyp, q_NULL);
    EXPECT_EQ(v[2], x);
    EXPECT_EQ(static_cast<qnSc*>(cols[0])->column, 1);

    // Three targets, one value: the value list grows first.
    qn_t* cols3[3] = {sc(1, 2), sc(1, 4), sc(1, 1)};
    qn_t* one[1] = {x};
    v = one;
    count = 1;
    onInsertOrder(&os, cols3, 3, &v, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(v[0]->nTyp, q_NULL);
    EXPECT_EQ(v[1], x);
    EXPECT_EQ(v[2]->nTyp, q_NULL);
    EXPECT_EQ(v[3]->nTyp, q_NULL);

    // Target columns that are not bound columns leave everything alone.
    qn_t* names[1] = {onNewQn(&os, q_CNAME)};
    v = vals;
    count = 2;
    onInsertOrder(&os, names, 1, &v, &count);
    EXPECT_EQ(v, vals);
    // More values than targets, or the row id as target, are refused.
    qn_t* oid[2] = {sc(1, 0), sc(1, 1)};
    EXPECT_EQ(raised([&] { onInsertOrder(&os, oid, 1, &v, &count); }), ERR_SQL_INTERNAL);
    count = 2;
    EXPECT_EQ(raised([&] { onInsertOrder(&os, oid, 2, &v, &count); }), ERR_SQL_INTERNAL);
}

// Bound trees altered before the transform: shapes SQL text does not give.
class OnAlteredTest : public ::testing::Test {
protected:
    int transformBound() {
        fx.os = OnStmt{fx.qt.lx.stmt(), &fx.bi(), nullptr};
        try {
            onTransformStatement(&fx.os, &fx.qt.tree);
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    qnGroup* group() { return static_cast<qnGroup*>(fx.qt.tree); }
    BindFx fx;
};

TEST_F(OnAlteredTest, AggregateInGroupBy) {
    ASSERT_EQ(fx.bind("SELECT COUNT(a), c FROM t GROUP BY c"), 0);
    group()->groups[0] = group()->proj[0];
    EXPECT_EQ(transformBound(), ERR_AGG_IN_GROUP_BY);
}

TEST_F(OnAlteredTest, ColumnInDistinctAggregateCondition) {
    ASSERT_EQ(fx.bind("SELECT COUNT(DISTINCT a), COUNT(DISTINCT c) FROM t WHERE d = 1"), 0);
    auto* agg = static_cast<qnOp*>(group()->proj[0]);
    auto* cond = static_cast<qnPair*>(group()->input)->a;   // d = 1, a column of neither
    agg->left = cond;
    EXPECT_EQ(transformBound(), ERR_INV_COL_IN_AGGPRED);
    EXPECT_EQ(fx.err().values[1], 4);
}

TEST_F(OnAlteredTest, TooManySortKeys) {
    ASSERT_EQ(fx.bind("SELECT a FROM t ORDER BY a"), 0);
    auto* so = static_cast<qnSort*>(fx.qt.tree);
    fx.os = OnStmt{fx.qt.lx.stmt(), &fx.bi(), nullptr};
    qn_t** keys = onNewArray(&fx.os, 253);
    for (int i = 0; i < 253; ++i) keys[i] = so->cols[0];
    so->cols = keys;
    so->ncol = 253;
    EXPECT_EQ(transformBound(), ERR_TOO_MANY_ORDER_BY_COL);
    EXPECT_STREQ(fx.err().text, ": 252");
}

TEST_F(OnAlteredTest, UnexpectedShapes) {
    // EXISTS over something that is no subquery.
    ASSERT_EQ(fx.bind("SELECT a FROM t WHERE EXISTS (SELECT x FROM s)"), 0);
    auto* f = static_cast<qnPair*>(static_cast<qnList*>(fx.qt.tree)->link);
    static_cast<qnUnary*>(f->a)->operand = static_cast<qnList*>(fx.qt.tree)->items[0];
    EXPECT_EQ(transformBound(), ERR_SQL_INTERNAL);

    // A subquery of ANY that projects two columns.
    ASSERT_EQ(fx.bind("SELECT a FROM t WHERE a = ANY (SELECT x FROM s)"), 0);
    f = static_cast<qnPair*>(static_cast<qnList*>(fx.qt.tree)->link);
    auto* sq = static_cast<qnSubq*>(static_cast<qnUnary*>(static_cast<qnOp*>(f->a)->right)->operand);
    static_cast<qnList*>(sq->query)->count = 2;
    EXPECT_EQ(transformBound(), ERR_SQL_INTERNAL);
    EXPECT_EQ(fx.err().values[0], 2);

    // A subquery of ANY topped by a union: refused, not dropped.
    ASSERT_EQ(fx.bind("SELECT a FROM t WHERE a = ANY (SELECT x FROM s)"), 0);
    f = static_cast<qnPair*>(static_cast<qnList*>(fx.qt.tree)->link);
    sq = static_cast<qnSubq*>(static_cast<qnUnary*>(static_cast<qnOp*>(f->a)->right)->operand);
    auto* u = onNew<qnList>(&fx.os, q_UNION);
    u->count = 1;
    u->items = onNewArray(&fx.os, 1);
    u->items[0] = sq->query;
    sq->query = u;
    EXPECT_EQ(transformBound(), ERR_SQL_UNIMPLEMENT);

    // A column beyond the block's last source.
    ASSERT_EQ(fx.bind("SELECT a FROM t"), 0);
    static_cast<qnSc*>(static_cast<qnList*>(fx.qt.tree)->items[0])->column = 9;
    EXPECT_EQ(transformBound(), ERR_SQL_INTERNAL);

    // A node kind no rule expects.
    ASSERT_EQ(fx.bind("SELECT a FROM t"), 0);
    static_cast<qnList*>(fx.qt.tree)->link = onNewQn(&fx.os, q_CNAME);
    EXPECT_EQ(transformBound(), ERR_SQL_INTERNAL);
    EXPECT_EQ(fx.err().values[0], q_CNAME);

    // A table whose source number the statement does not have.
    ASSERT_EQ(fx.bind("SELECT a FROM t"), 0);
    static_cast<qnTable*>(static_cast<qnList*>(fx.qt.tree)->link)->srcNo = 7;
    EXPECT_EQ(transformBound(), ERR_SQL_INTERNAL);
}

TEST_F(OnAlteredTest, AggregateFilterWithoutGroupIsRefused) {
    // A conjunct with an aggregate over a sorted view has no group to
    // receive it: refused, never dropped.
    ASSERT_EQ(fx.bind("SELECT * FROM vd WHERE x = 1"), 0);
    fx.os = OnStmt{fx.qt.lx.stmt(), &fx.bi(), nullptr};
    auto* f = static_cast<qnPair*>(static_cast<qnList*>(fx.qt.tree)->link);
    ASSERT_EQ(f->nTyp, q_FILTER);
    auto* count = onNewOp(&fx.os, q_COUNT, nullptr, onNewGroupSc(&fx.os, 0, 0, 4, 0, 0, 0));
    static_cast<qnOp*>(f->a)->left = onNewOp(&fx.os, q_AGG, nullptr, count);
    EXPECT_EQ(transformBound(), ERR_SQL_UNIMPLEMENT);
}

}  // namespace
