// Subquery sites and correlation references at compile time: the outer
// column limit, comparisons with the subquery in front, and conditions
// without subqueries left as they are however many conjuncts they have.
#include "sql/cg/cgsubq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sql/ex/exfx_test.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

// Runs cgPrepareSubqueryRefs, cgFindSubqueries and cgFilterSubqueries directly on small expression
// trees built by hand, so no SQL text is parsed. SetUp extends the executor session with a compile
// area and hangs it on the statement before a test body runs. The builders make columns, binary
// operators and subqueries with a correlation list, and raised() turns a raised error into a plain
// code, so success (0) and refusal are compared in the same way. The item arrays of the
// correlation lists belong to the fixture.
class CgSubq : public ExSession {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        void* p = nullptr;
        ASSERT_EQ(utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp), 0);
        st->compileArea = static_cast<CompileArea*>(p);
    }
    // Catches SvRaise alone; another exception type still reaches gtest and fails the test.
    template <class F>
    int raised(F f) {
        try {
            f();
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
    // The cast is unchecked, so kind must be one whose node is laid out as T.
    template <class T>
    T* node(int kind) {
        qn_t* n = nullptr;
        EXPECT_EQ(qtNewNode(st, &n, kind), 0);
        return static_cast<T*>(n);
    }
    qnSc* sc(int source, int column) {
        auto* c = node<qnSc>(q_SC);
        c->source = static_cast<std::uint16_t>(source);
        c->column = static_cast<std::uint16_t>(column);
        return c;
    }
    // A subquery correlated on columns 1..n of source 1.
    qnSubq* correlated(int n) {
        auto* q = node<qnSubq>(q_SUBQ);
        q->sqId = 1;
        auto* l = node<qnList>(q_CXTLIST);
        l->count = static_cast<std::int16_t>(n);
        // The array comes from calloc, outside the session's heap, so it is recorded in lists and
        // freed by TearDown.
        l->items = static_cast<qn_t**>(std::calloc(static_cast<std::size_t>(n), sizeof(qn_t*)));
        lists.push_back(l->items);
        // Item i names column i + 1 of source 1, so item 251 is column 252.
        for (int i = 0; i < n; ++i) l->items[i] = sc(1, i + 1);
        q->cxt = l;
        return q;
    }
    qn_t* binary(int kind, qn_t* a, qn_t* b) {
        auto* op = node<qnOp>(kind);
        op->left = a;
        op->right = b;
        return op;
    }
    std::vector<qn_t**> lists;
    void TearDown() override {
        for (qn_t** p : lists) std::free(p);
        ExSession::TearDown();
    }
};

TEST_F(CgSubq, OuterColumnsPassedToSubqueriesStopAt252) {
    // 252 is the last count accepted and 253 the first refused, which pins both sides of the
    // limit.
    for (const int n : {252, 253}) {
        ProjectionMap* map = nullptr;
        cgNewProjMap(st, &map);
        auto* e = node<qnUnary>(q_EXISTS);
        e->operand = correlated(n);
        qn_t* slot = e;
        BitSet* seen = bsNew(st);
        // Two bytes for each reference, 504 in all; the refused 253rd must not be written here.
        std::uint8_t pairs[2 * CG_MAX_SUBQ_REFS];
        int count = 0;
        const int rc = raised([&] { cgPrepareSubqueryRefs(st, map, &slot, 1, 7, seen, &count, pairs, 1); });
        if (n == 252) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(count, 252);
            int rs = 0, rcol = 0;
            // Outer column 252 of source 1 must now be read from column 252 of source 7, the
            // run-time source passed above.
            cgMapLookup(st, map, 1, 252, &rs, &rcol);
            EXPECT_EQ(rs, 7);
            EXPECT_EQ(rcol, 252);
            // Compares pointers: the list entry itself is returned, and the index counts from 0.
            EXPECT_EQ(cgCorrelationRef(st, 1, 251), static_cast<qnList*>(static_cast<qnSubq*>(e->operand)->cxt)->items[251]);
        } else {
            EXPECT_EQ(rc, ERR_TOO_MANY_COLUMNS);
            EXPECT_STREQ(st->err.text, ": 252");
            // The first 252 references were registered before the 253rd raised, so the count stays
            // at the limit.
            EXPECT_EQ(count, 252);
        }
    }
}

TEST_F(CgSubq, ASubqueryInFrontOfAComparisonIsMovedBehindIt) {
    const struct {
        // Mirroring swaps the operands and turns the operator round: "subquery < x" becomes "x >
        // subquery". Equality and inequality stay as they are, and LIKE has no mirrored form.
        int kind;
        int mirrored;  // -1: refused
    } cases[] = {{q_LES, q_GRT}, {q_GEQ, q_LEQ}, {q_EQL, q_EQL}, {q_NEQ, q_NEQ}, {q_LIKE, -1}};
    for (const auto& c : cases) {
        qn_t* x = sc(1, 1);
        // The comparison sits below an AND, so the site found must be the address of the AND's
        // right operand, not of the root.
        qn_t* cond = binary(q_AND, sc(1, 2), binary(c.kind, node<qnSubq>(q_SUBQ), x));
        qn_t** places[4] = {};
        int count = 0;
        const int rc = raised([&] { cgFindSubqueries(st, &cond, places, 4, &count); });
        if (c.mirrored < 0) {
            EXPECT_EQ(rc, ERR_SQL_UNIMPLEMENT) << c.kind;
            continue;
        }
        ASSERT_EQ(rc, 0) << c.kind;
        ASSERT_EQ(count, 1);
        const auto* op = static_cast<const qnOp*>(*places[0]);
        EXPECT_EQ(op->nTyp, c.mirrored);
        // The operand is moved, not copied, so the same node is expected.
        EXPECT_EQ(op->left, x);
        EXPECT_EQ(op->right->nTyp, q_SUBQ);
    }
    // More sites than room is an internal error, never a write past it.
    qn_t* two = binary(q_AND, binary(q_EQL, sc(1, 1), node<qnSubq>(q_SUBQ)), binary(q_EQL, sc(1, 2), node<qnSubq>(q_SUBQ)));
    qn_t** one[1] = {};
    int count = 0;
    EXPECT_EQ(raised([&] { cgFindSubqueries(st, &two, one, 1, &count); }), ERR_SQL_INTERNAL);
}

TEST_F(CgSubq, AConditionWithoutSubqueriesKeepsAllItsConjuncts) {
    ProjectionMap* map = nullptr;
    cgNewProjMap(st, &map);
    qn_t* cond = sc(1, 1);
    // Builds ((c1 AND c2) AND c3) and so on: 40 conjuncts under 39 ANDs, with column 40 as the
    // right operand of the topmost one.
    for (int i = 2; i <= 40; ++i) cond = binary(q_AND, cond, sc(1, i));
    ExSubq* subq = nullptr;
    ASSERT_EQ(raised([&] { cgFilterSubqueries(st, map, &cond, bsNew(st), &subq); }), 0);
    EXPECT_EQ(subq, nullptr);
    // Left-deep again, in the same order.
    int n = 0;
    const qn_t* at = cond;
    while (at->nTyp == q_AND) {
        // Going down the left side, the right operands are columns 40, 39 and so on to 2; column 1
        // ends the walk.
        EXPECT_EQ(static_cast<const qnSc*>(static_cast<const qnOp*>(at)->right)->column, 40 - n);
        at = static_cast<const qnOp*>(at)->left;
        ++n;
    }
    EXPECT_EQ(n, 39);
}

}  // namespace
