// The MAD's rewrite of its projection onto the sub-blocks' items: a column
// item is read where the sub-block delivers it, an expression item is
// copied in, and kinds the MAD cannot read are refused.
#include "sql/cg/cgmad.h"

#include <gtest/gtest.h>

#include "sql/ex/exfx_test.h"
#include "sql/on/on.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

class CgMad : public ExSession {
protected:
    template <class F>
    int raised(F f) {
        try {
            f();
        } catch (const SvRaise& r) {
            return r.code;
        }
        return 0;
    }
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
    // Sub-block 1 delivers (1.3, 1.1 + 1.2); sub-block 2 delivers (0.7).
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ExSession::SetUp());
        auto* sum = node<qnOp>(q_ADD);
        sum->left = sc(1, 1);
        sum->right = sc(1, 2);
        items1[0] = sc(1, 3);
        items1[1] = sum;
        items2[0] = sc(0, 7);
        g1.nTyp = g2.nTyp = q_GROUP;
        g1.nproj = 2;
        g1.proj = items1;
        g2.nproj = 1;
        g2.proj = items2;
        sub1.nTyp = sub2.nTyp = mad.nTyp = q_ON;
        sub1.onTyp = sub2.onTyp = ON_GROUP;
        sub1.qn = &g1;
        sub2.qn = &g2;
        mad.onTyp = ON_MAD;
        mad.nSrc = 2;
        mad.srArr = slots;
        slots[1] = &sub1;
        slots[2] = &sub2;
    }
    qn_t* items1[2] = {};
    qn_t* items2[1] = {};
    qn_t* slots[ON_SOURCE_SLOTS] = {};
    qnGroup g1{}, g2{};
    on_t sub1{}, sub2{}, mad{};
};

TEST_F(CgMad, ItemsAreReadFromTheSubBlocks) {
    qn_t* column = sc(2, 0);
    int s = 0, c = 0;
    ASSERT_EQ(raised([&] { cgMadRemap(st, &mad, &column, &s, &c); }), 0);
    ASSERT_EQ(column->nTyp, q_SC);
    EXPECT_EQ(static_cast<qnSc*>(column)->source, 0);
    EXPECT_EQ(static_cast<qnSc*>(column)->column, 7);
    // An expression item comes in as a copy: the sub-block keeps its own.
    auto* both = node<qnOp>(q_GRT);
    both->left = sc(1, 1);
    both->right = sc(1, 0);
    qn_t* slot = both;
    ASSERT_EQ(raised([&] { cgMadRemap(st, &mad, &slot, &s, &c); }), 0);
    const auto* left = static_cast<const qnOp*>(both->left);
    ASSERT_EQ(left->nTyp, q_ADD);
    EXPECT_NE(left, items1[1]);
    EXPECT_EQ(static_cast<const qnSc*>(left->left)->column, 1);
    EXPECT_EQ(static_cast<const qnSc*>(both->right)->column, 3);
}

TEST_F(CgMad, KindsTheMadCannotReadAreRefused) {
    int s = 0, c = 0;
    for (const int kind : {q_NULL, q_CSTAR, q_CNUM}) {
        auto* add = node<qnOp>(q_ADD);
        add->left = sc(1, 0);
        add->right = node<qn_t>(kind);
        qn_t* slot = add;
        EXPECT_EQ(raised([&] { cgMadRemap(st, &mad, &slot, &s, &c); }), ERR_SQL_UNIMPLEMENT) << kind;
        EXPECT_EQ(st->err.code, ERR_SQL_UNIMPLEMENT);
    }
    // A reference to an item a sub-block does not have is the transform's fault.
    qn_t* bad = sc(2, 5);
    EXPECT_EQ(raised([&] { cgMadRemap(st, &mad, &bad, &s, &c); }), ERR_SQL_INTERNAL);
}

}  // namespace
