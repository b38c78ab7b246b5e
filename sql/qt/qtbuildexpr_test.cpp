// Query-tree builder: conditions, values, constants, parameters and the
// OID rules.
#include <gtest/gtest.h>

#include <cstring>

#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"

namespace {

// The first select item's expression (below its q_ALIAS).
const qn_t* firstItem(const qn_t* tree) {
    auto* p = static_cast<const qnList*>(tree);
    const qn_t* item = p->items[0];
    return item->nTyp == q_ALIAS ? static_cast<const qnAlias*>(item)->node : item;
}

struct ConstCase {
    const char* literal;
    TypeDesc tl;
    int nodeSize;
};

TEST(QtExpr, ConstantTypes) {
    const std::string s200(200, 'x');
    const ConstCase cases[] = {
        {"1.25", {5, 11, 17, 2}, 144},     {"150", {0, 4, 0, 0}, 144},
        {"1.5E0", {4, 8, 0, 0}, 144},      {"'abc'", {2, 3, 0, 0}, 144},
        {"{x '0A0B'}", {1, 2, 0, 0}, 144},
    };
    for (const ConstCase& c : cases) {
        QtTestEnv env;
        ASSERT_EQ(env.build(std::string("SELECT ") + c.literal + " FROM t"), 0) << c.literal;
        auto* k = static_cast<const qnConst*>(firstItem(env.tree));
        ASSERT_EQ(k->nTyp, q_CONST);
        EXPECT_EQ(k->tl.type, c.tl.type) << c.literal;
        EXPECT_EQ(k->tl.len, c.tl.len) << c.literal;
        EXPECT_EQ(k->tl.prec, c.tl.prec) << c.literal;
        EXPECT_EQ(k->tl.scale, c.tl.scale) << c.literal;
        EXPECT_EQ(qtNodeSize(k), c.nodeSize) << c.literal;
    }
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT '" + s200 + "' FROM t"), 0);
    auto* k = static_cast<const qnConst*>(firstItem(env.tree));
    EXPECT_EQ(qtNodeSize(k), 216);
    EXPECT_EQ(std::memcmp(k->value, s200.data(), 200), 0);
    // 1.25 as DEC(17,2): precision, scale, then sign and digits.
    ASSERT_EQ(env.build("SELECT 1.25 FROM t"), 0);
    auto* d = static_cast<const qnConst*>(firstItem(env.tree));
    EXPECT_EQ(d->value[0], 17);
    EXPECT_EQ(d->value[1], 2);
    EXPECT_EQ(d->value[9], 0x01);
    EXPECT_EQ(d->value[10], 0x25);
}

struct CodeCase {
    const char* sql;
    int code;
};

TEST(QtExpr, OidRulesAndCodes) {
    const CodeCase cases[] = {
        {"SELECT a FROM t WHERE OID = ?", 0},
        {"SELECT a FROM t WHERE OID = 5", 0},
        {"SELECT a FROM t WHERE 5 = OID", 0},
        {"SELECT a FROM t WHERE OID > 5", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM t WHERE 5 = OID + 1", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM t WHERE OID = a", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM t WHERE t.OID = 5", 0},
        {"SELECT a FROM t WHERE t.OID = b", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM U.t WHERE U.t.OID = 5", 0},
        {"SELECT a FROM t, u WHERE OID = 5", ERR_CANT_OID_FETCH},
        {"SELECT a FROM t WHERE OID IS NULL", ERR_INV_OID_EXPRESSION},
        // Each comparison answers for its own OID reference only.
        {"SELECT a FROM t WHERE OID = 5 AND a = 1", 0},
        {"SELECT a FROM t WHERE a = 1 AND OID = 5", 0},
        {"SELECT f(OID) FROM t", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM t WHERE f(OID) = 1", ERR_INV_OID_EXPRESSION},
        {"SELECT a FROM t WHERE x IN (1, 3 TO 5, NULL)", ERR_INV_NULL_DEFAULT},
    };
    for (const CodeCase& c : cases) {
        QtTestEnv env;
        EXPECT_EQ(env.build(c.sql), c.code) << c.sql << " " << env.errorText();
    }
}

TEST(QtExpr, RangeExpansionSharesOperands) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t WHERE x NOT IN (1, 3 TO 5)"), 0);
    auto* cond = static_cast<const qnOp*>(static_cast<const qnPair*>(static_cast<const qnList*>(env.tree)->link)->a);
    ASSERT_EQ(cond->nTyp, q_AND);
    auto* ne = static_cast<const qnOp*>(cond->left);
    EXPECT_EQ(ne->nTyp, q_NEQ);
    // x <> (3 TO 5): (x < 3 OR x > 5) AND (x < 5 OR x > 3)
    auto* range = static_cast<const qnOp*>(cond->right);
    ASSERT_EQ(range->nTyp, q_AND);
    auto* o1 = static_cast<const qnOp*>(range->left);
    auto* o2 = static_cast<const qnOp*>(range->right);
    ASSERT_EQ(o1->nTyp, q_OR);
    auto* lt1 = static_cast<const qnOp*>(o1->left);
    auto* gt1 = static_cast<const qnOp*>(o1->right);
    auto* lt2 = static_cast<const qnOp*>(o2->left);
    auto* gt2 = static_cast<const qnOp*>(o2->right);
    EXPECT_EQ(lt1->nTyp, q_LES);
    EXPECT_EQ(gt1->nTyp, q_GRT);
    EXPECT_EQ(lt1->left, gt2->left);     // x built once
    EXPECT_EQ(lt1->right, gt2->right);   // 3 built once
    EXPECT_EQ(gt1->right, lt2->right);   // 5 built once
}

TEST(QtExpr, Aggregates) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT COUNT(DISTINCT a), SUM(a, b > 0), COUNT(*) FROM t"), 0);
    auto* g = static_cast<const qnGroup*>(env.tree);
    auto agg = [&](int i) { return static_cast<const qnOp*>(static_cast<const qnAlias*>(g->proj[i])->node); };
    auto* count = static_cast<const qnOp*>(agg(0)->right);
    EXPECT_EQ(count->nTyp, q_COUNT);
    ASSERT_NE(count->left, nullptr);
    EXPECT_EQ(count->left->nTyp, q_DISTINCT);
    EXPECT_EQ(count->right->nTyp, q_CNAME);
    ASSERT_NE(agg(1)->left, nullptr);
    EXPECT_EQ(agg(1)->left->nTyp, q_GRT);
    EXPECT_EQ(agg(1)->right->nTyp, q_SUM);
    auto* star = static_cast<const qnOp*>(agg(2)->right);
    EXPECT_EQ(star->left, nullptr);
    EXPECT_EQ(star->right->nTyp, q_CSTAR);
}

TEST(QtExpr, Parameters) {
    QtTestEnv env;
    std::string sql = "SELECT a FROM t WHERE a IN (?";
    for (int i = 1; i < QT_MAX_PARMS; ++i) sql += ", ?";
    ASSERT_EQ(env.build(sql + ")"), 0) << env.errorText();
    auto* in = static_cast<const qnOp*>(static_cast<const qnPair*>(static_cast<const qnList*>(env.tree)->link)->a);
    auto* list = static_cast<const qnList*>(in->right);
    auto* last = static_cast<const qnParm*>(list->items[QT_MAX_PARMS - 1]);
    EXPECT_EQ(last->parmNo, QT_MAX_PARMS);
    EXPECT_EQ(last->tl.type, 5);
    EXPECT_EQ(last->tl.len, 12);
    EXPECT_EQ(last->tl.prec, 17);
    EXPECT_EQ(last->tl.scale, 6);
    EXPECT_EQ(env.build(sql + ", ?)"), ERR_TOO_MANY_PARM);
    EXPECT_STREQ(env.errorText(), ": 255");
}

TEST(QtExpr, FunctionCalls) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT a FROM t"), 0);
    // f(x, *) and g(a IS NOT NULL), as parse nodes.
    SCMD* stmt = env.lx.stmt();
    pn_t* fname = nullptr;
    lxAlloc(stmt, &fname, 0, LXT_NAME);
    fname->kind = TK_IDENT;
    std::strcpy(reinterpret_cast<char*>(pnBytes(fname)), "f");
    fname->length = 1;
    pn_t* x = nullptr;
    lxAlloc(stmt, &x, 0, LXT_NAME);
    x->kind = TK_IDENT;
    std::strcpy(reinterpret_cast<char*>(pnBytes(x)), "x");
    x->length = 1;
    pn_t* star = nullptr;
    lxAlloc(stmt, &star, 0, LXT_BINARY);
    star->kind = TK_STAR;
    pn_t* col = lxNode(stmt, 3, TK_NAME, x, nullptr, nullptr);
    col->next = star;
    pn_t* call = lxNode(stmt, 2, PN_FUNCTION, fname, col);
    qn_t* u = nullptr;
    qtBuildValue(&env.qb, call, nullptr, &u);
    auto* udf = static_cast<const qnUdf*>(u);
    ASSERT_EQ(udf->nTyp, q_UDF);
    ASSERT_EQ(udf->argc, 2);
    EXPECT_EQ(udf->args[0]->nTyp, q_CNAME);
    EXPECT_EQ(udf->args[1]->nTyp, q_CSTAR);
    EXPECT_EQ(std::string(udf->name, 1), "F");

    ASSERT_EQ(env.build("SELECT g(a IS NOT NULL, b IN (1, 2)) FROM t"), 0) << env.errorText();
    auto* g = static_cast<const qnUdf*>(firstItem(env.tree));
    EXPECT_EQ(g->args[0]->nTyp, q_NOT);
    ASSERT_EQ(g->args[1]->nTyp, q_IN);
    EXPECT_EQ(static_cast<const qnList*>(static_cast<const qnOp*>(g->args[1])->right)->count, 2);
}

TEST(QtExpr, ColumnReferences) {
    QtTestEnv env;
    const char* sql = "SELECT t.*, o.t.*, o.t.c, t.b FROM o.t";
    ASSERT_EQ(env.build(sql), 0) << env.errorText();
    auto* p = static_cast<const qnList*>(env.tree);
    ASSERT_EQ(p->items[0]->nTyp, q_TC);
    EXPECT_EQ(static_cast<const qnTc*>(p->items[0])->col->nTyp, q_CSTAR);
    auto* q = static_cast<const qnQColumn*>(p->items[1]);
    ASSERT_EQ(q->nTyp, q_QCOLUMN);
    EXPECT_EQ(q->star, 1);
    // The star items' text spans go to the rewrite list: "t.*" and "o.t.*".
    ASSERT_EQ(env.rewrites.size(), 2u);
    EXPECT_EQ(std::string(sql + env.rewrites[0].pos, env.rewrites[0].len), "t.*");
    EXPECT_EQ(std::string(sql + env.rewrites[1].pos, env.rewrites[1].len), "o.t.*");
}

}  // namespace
