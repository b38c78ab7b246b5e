#include "sql/qt/qtnode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sql/lx/lxsess.h"
#include "sql/lx/lxtestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

struct Stmt {
    LxTestEnv env;
    SCMD* s = env.stmt();
    template <class T>
    T* node(int kind) {
        qn_t* n = nullptr;
        EXPECT_EQ(0, qtNewNode(s, &n, kind));
        return static_cast<T*>(n);
    }
    qn_t* i(std::int32_t v) {
        auto* c = node<qnConst>(q_CONST);
        c->tl.type = 0;
        c->tl.len = 4;
        std::memcpy(c->value, &v, 4);
        return c;
    }
    qn_t* op(int kind, qn_t* l, qn_t* r) {
        auto* n = node<qnOp>(kind);
        n->left = l;
        n->right = r;
        return n;
    }
};

TEST(QtNode, Tables) {
    int sized = 0;
    while (QnSizeTable[sized].kind != 0) ++sized;
    EXPECT_EQ(82, sized);
    int named = 0;
    while (QnKindNameTable[named].kind != 0) ++named;
    EXPECT_EQ(94, named);
    EXPECT_STREQ("UNKNOWN TYPE", QnKindNameTable[94].name);
    EXPECT_STREQ("q_EQL", qtKindName(q_EQL));
    EXPECT_STREQ("UNKNOWN TYPE", qtKindName(5));
    EXPECT_STREQ("UNKNOWN TYPE", qtKindName(43));
    EXPECT_STREQ("UNKNOWN TYPE", qtKindName(999));
    EXPECT_EQ(144, qtKindSize(q_CONST));
    EXPECT_EQ(20, qtKindSize(q_AND));
    EXPECT_EQ(0, qtKindSize(q_SCD));
}

TEST(QtNode, KindsWithoutSizeAllocateNothing) {
    Stmt st;
    qn_t* n = nullptr;
    EXPECT_EQ(-1, qtNewNode(st.s, &n, q_SCD));
    EXPECT_EQ(-1, qtNewNode(st.s, &n, q_GRANT));
    EXPECT_EQ(nullptr, st.s->cmhp);  // no command list was taken
    ASSERT_EQ(0, qtNewNode(st.s, &n, q_SC));
    EXPECT_EQ(q_SC, n->nTyp);
    EXPECT_EQ(0, static_cast<qnSc*>(n)->column);
}

TEST(QtNode, ConstantSizes) {
    Stmt st;
    const int cases[][2] = {{4, 144}, {128, 144}, {129, 148}, {200, 216}};
    for (const auto& c : cases) {
        qnConst* k = nullptr;
        ASSERT_EQ(0, qtNewConst(st.s, &k, c[0]));
        EXPECT_EQ(c[1], qtNodeSize(k)) << c[0];
        std::memset(k->value, 'x', static_cast<std::size_t>(c[0]));  // the node holds its value
    }
}

TEST(QtNode, CopySharesConstants) {
    Stmt st;
    qn_t* five = st.i(5);
    auto* dist = st.node<qnPair>(q_DISTINCT);
    dist->a = five;
    qn_t* tree = st.op(q_AND, st.op(q_EQL, st.node<qnSc>(q_SC), five), st.op(q_LES, five, st.i(9)));
    static_cast<qnOp*>(tree)->tl.type = 2;
    qn_t* copy = nullptr;
    ASSERT_EQ(0, qtDupTree(st.s, &copy, tree));
    ASSERT_NE(tree, copy);
    auto* c = static_cast<qnOp*>(copy);
    EXPECT_EQ(2, c->tl.type);
    EXPECT_NE(static_cast<qnOp*>(tree)->left, c->left);
    EXPECT_EQ(five, static_cast<qnOp*>(c->left)->right);
    EXPECT_EQ(five, static_cast<qnOp*>(c->right)->left);
    qn_t* d = nullptr;
    ASSERT_EQ(0, qtDupTree(st.s, &d, dist));
    EXPECT_EQ(nullptr, static_cast<qnPair*>(d)->a);  // only aggregate markers may be copied
    qn_t* none = st.i(1);
    ASSERT_EQ(0, qtDupTree(st.s, &none, nullptr));
    EXPECT_EQ(nullptr, none);
}

TEST(QtNode, CopyRefusesUnknownKinds) {
    Stmt st;
    qn_t* name = st.node<qnCname>(q_CNAME);
    qn_t* out = nullptr;
    try {
        qtDupTree(st.s, &out, st.op(q_EQL, name, st.i(1)));
        FAIL() << "no raise";
    } catch (const SvRaise& r) {
        EXPECT_EQ(ERR_SQL_UNIMPLEMENT, r.code);
        EXPECT_EQ(ERR_SQL_UNIMPLEMENT, st.s->err.code);
        EXPECT_EQ(q_CNAME, st.s->err.values[0]);
    }
}

TEST(QtNode, HasKindLooksIntoSubqueries) {
    Stmt st;
    auto* proj = st.node<qnList>(q_PROJECT);
    qn_t* items[1] = {st.op(q_ADD, st.node<qn_t>(q_CSTAR), st.node<qnParm>(q_PARM))};
    proj->items = items;
    proj->count = 1;
    auto* sub = st.node<qnSubq>(q_SUBQ);
    sub->query = proj;
    qn_t* tree = st.op(q_OR, st.i(1), st.op(q_EQL, st.i(2), sub));
    int subq = 0;
    EXPECT_EQ(1, qtHasKind(tree, q_PARM, &subq));
    EXPECT_EQ(1, subq);
    EXPECT_EQ(0, qtHasKind(tree, q_UDF, nullptr));
    EXPECT_EQ(1, qtHasKind(tree, q_CONST, nullptr));
}

}  // namespace
