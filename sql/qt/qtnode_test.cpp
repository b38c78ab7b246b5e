/*
 * Checks how query-tree nodes are allocated, sized, named, copied and searched. Stmt gives each
 * test a statement to allocate on and small builders for constants and operators; Names adds
 * builders for blank-padded names, columns and column values. The copy tests build a source tree,
 * pass it to qtDupTree, and then compare node pointers or dump texts. Allocation of an unsized
 * kind is reported by return code, while a copy that cannot be made throws SvRaise and leaves the
 * same code in the statement's err.
 */
#include "sql/qt/qtnode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/lx/lxtestenv.h"
#include "sql/qt/qtdump.h"
#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

// env has to stay declared before s: members are initialised in declaration order, and s is taken
// from env.
struct Stmt {
    LxTestEnv env;
    SCMD* s = env.stmt();
    template <class T>
    T* node(int kind) {
        qn_t* n = nullptr;
        EXPECT_EQ(0, qtNewNode(s, &n, kind));
        return static_cast<T*>(n);
    }
    // memcpy stores the integer as its four raw bytes, matching len 4, without assuming that value
    // is aligned for an int.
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
    // Both tables end at an entry of kind 0, so the loops count the entries before it. Adding or
    // removing a kind means changing these totals.
    int sized = 0;
    while (QnSizeTable[sized].kind != 0) ++sized;
    EXPECT_EQ(82, sized);
    int named = 0;
    while (QnKindNameTable[named].kind != 0) ++named;
    EXPECT_EQ(94, named);
    // With 94 named entries, index 94 is the terminator itself, and it carries the fallback name.
    EXPECT_STREQ("UNKNOWN TYPE", QnKindNameTable[94].name);
    EXPECT_STREQ("q_EQL", qtKindName(q_EQL));
    // A number with no entry gets the fallback name, never a null pointer, whether it falls in a
    // gap (5, 43) or past the end (999).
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
    // The same statement still allocates normally after the two refusals, and the new node's
    // column starts at zero.
    ASSERT_EQ(0, qtNewNode(st.s, &n, q_SC));
    EXPECT_EQ(q_SC, n->nTyp);
    EXPECT_EQ(0, static_cast<qnSc*>(n)->column);
}

TEST(QtNode, ConstantSizes) {
    Stmt st;
    // Pairs of value length and node size. Up to 128 bytes the node keeps its standard 144, which
    // is 16 plus 128. Beyond that the length is rounded up to a multiple of 4: 129 becomes 132 and
    // gives 148, while 200 gives 216.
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
    // This one constant is used twice in the tree and once under the DISTINCT node, so sharing
    // shows up as pointer equality.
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
    // Operator nodes are duplicated, so the copy can be rewired without touching the source; only
    // the constants below them stay the same objects.
    EXPECT_NE(static_cast<qnOp*>(tree)->left, c->left);
    EXPECT_EQ(five, static_cast<qnOp*>(c->left)->right);
    EXPECT_EQ(five, static_cast<qnOp*>(c->right)->left);
    qn_t* d = nullptr;
    ASSERT_EQ(0, qtDupTree(st.s, &d, dist));
    EXPECT_EQ(nullptr, static_cast<qnPair*>(d)->a);  // only aggregate markers may be copied
    // The output starts out non-null, so the check proves that copying a null tree stores null and
    // does not merely leave the variable alone.
    qn_t* none = st.i(1);
    ASSERT_EQ(0, qtDupTree(st.s, &none, nullptr));
    EXPECT_EQ(nullptr, none);
}

TEST(QtNode, CopyRefusesUnknownKinds) {
    Stmt st;
    qn_t* domain = st.node<qnDomain>(q_DOMAIN);
    qn_t* out = nullptr;
    try {
        // The unsupported node sits below an operator, so the raise has to come out of the
        // recursion and not just from a check of the root.
        qtDupTree(st.s, &out, st.op(q_EQL, domain, st.i(1)));
        FAIL() << "no raise";
    } catch (const SvRaise& r) {
        EXPECT_EQ(ERR_SQL_UNIMPLEMENT, r.code);
        EXPECT_EQ(ERR_SQL_UNIMPLEMENT, st.s->err.code);
        // The first error value names the offending kind.
        EXPECT_EQ(q_DOMAIN, st.s->err.values[0]);
    }
}

// Builders of the name, column and value nodes, for the copy table.
struct Names : Stmt {
    qn_t* cname(const char* name) {
        auto* n = node<qnCname>(q_CNAME);
        pad(n->name, QT_NAME_LEN, name);
        return n;
    }
    // With star set, the dump prints an asterisk for the column, and column itself is left all
    // blanks.
    qn_t* qcol(const char* owner, const char* table, const char* column, int star) {
        auto* n = node<qnQColumn>(q_QCOLUMN);
        n->star = static_cast<std::uint16_t>(star);
        pad(n->owner, QT_OWNER_LEN, owner);
        pad(n->table, QT_NAME_LEN, table);
        pad(n->column, QT_NAME_LEN, column);
        return n;
    }
    qn_t* tc(const char* name, qn_t* col) {
        auto* n = node<qnTc>(q_TC);
        pad(n->name, QT_NAME_LEN, name);
        n->col = col;
        return n;
    }
    qn_t* colval(qn_t* col, qn_t* value) {
        auto* n = node<qnPair>(q_COLVAL);
        n->a = col;
        n->b = value;
        return n;
    }
    qn_t* cnum(int no) {
        auto* n = node<qnCnum>(q_CNUM);
        n->colNo = static_cast<std::uint16_t>(no);
        return n;
    }
    // Fields are fixed width, blank filled and have no terminating zero. The text must not be
    // longer than width, as the second copy does not check it.
    static void pad(char* field, int width, const char* text) {
        std::memset(field, ' ', static_cast<std::size_t>(width));
        std::memcpy(field, text, std::strlen(text));
    }
};

// Every node of a tree that the copy must not share (constants aside).
void nodesOf(qn_t* n, std::vector<qn_t*>* out) {
    if (n == nullptr || n->nTyp == q_CONST) return;
    out->push_back(n);
    // A kind whose children are not followed here counts as a leaf, so a new case in the table
    // with another parent kind needs a branch too, or its subtree goes unchecked.
    switch (n->nTyp) {
    case q_TC: nodesOf(static_cast<qnTc*>(n)->col, out); break;
    case q_COLVAL:
        nodesOf(static_cast<qnPair*>(n)->a, out);
        nodesOf(static_cast<qnPair*>(n)->b, out);
        break;
    default:
        if (qtIsBinOp(n->nTyp)) {
            nodesOf(static_cast<qnOp*>(n)->left, out);
            nodesOf(static_cast<qnOp*>(n)->right, out);
        } else if (qtIsUnOp(n->nTyp)) {
            nodesOf(static_cast<qnUnary*>(n)->operand, out);
        }
        break;
    }
}

TEST(QtNode, CopiesNamesColumnsAndValues) {
    struct Case {
        const char* what;
        std::function<qn_t*(Names&)> make;
        const char* shows;   // a piece of the dump
    };
    const Case cases[] = {
        {"column name", [](Names& b) { return b.cname("title"); }, "column name = title"},
        {"record id", [](Names& b) { return b.node<qn_t>(q_TID); }, "q_TID"},
        {"NULL", [](Names& b) { return b.node<qn_t>(q_NULL); }, "q_NULL"},
        {"DEFAULT", [](Names& b) { return b.node<qn_t>(q_DEFAULT); }, "q_DEFAULT"},
        {"owner.table.column", [](Names& b) { return b.qcol("SYSADM", "Folder", "Name", 0); },
         "SYSADM.Folder.Name"},
        {"owner.table.*", [](Names& b) { return b.qcol("SYSADM", "Folder", "", 1); }, "SYSADM.Folder.*"},
        {"table.column", [](Names& b) { return b.tc("f", b.cname("Name")); }, "column name = Name"},
        {"table.OID", [](Names& b) { return b.tc("f", b.node<qn_t>(q_TID)); }, "q_TID"},
        {"table.*", [](Names& b) { return b.tc("f", b.node<qn_t>(q_CSTAR)); }, "q_CSTAR"},
        {"column = NULL", [](Names& b) { return b.colval(b.cname("Memo"), b.node<qn_t>(q_NULL)); }, "q_NULL"},
        {"value 2 = DEFAULT", [](Names& b) { return b.colval(b.cnum(2), b.node<qn_t>(q_DEFAULT)); }, "number = 2"},
        {"column = expression",
         [](Names& b) {
             return b.colval(b.cname("Size"), b.op(q_ADD, b.tc("m", b.cname("Size")), b.i(1)));
         },
         "q_ADD"},
    };
    for (const Case& c : cases) {
        Names b;
        qn_t* src = c.make(b);
        const std::string before = qtDumpText(src);
        // Guards the later comparisons: two dumps that are equally wrong would otherwise pass.
        EXPECT_NE(before.find(c.shows), std::string::npos) << c.what << ":\n" << before;
        qn_t* copy = nullptr;
        ASSERT_EQ(0, qtDupTree(b.s, &copy, src)) << c.what;
        EXPECT_EQ(before, qtDumpText(copy)) << c.what;
        // Nothing of the source is shared: wiping it leaves the copy whole.
        std::vector<qn_t*> nodes;
        // Both lists are collected before any wiping, because the wipe destroys the links and
        // kinds that the walk reads.
        nodesOf(src, &nodes);
        std::vector<qn_t*> copies;
        nodesOf(copy, &copies);
        ASSERT_EQ(nodes.size(), copies.size()) << c.what;
        for (qn_t* n : nodes) {
            for (qn_t* k : copies) EXPECT_NE(n, k) << c.what;
            // The size is looked up from nTyp before the fill overwrites it. This relies on each
            // node appearing only once in the source tree.
            std::memset(n, 0x5A, static_cast<std::size_t>(qtKindMemSize(n->nTyp)));
        }
        EXPECT_EQ(before, qtDumpText(copy)) << c.what;
    }
}

TEST(QtNode, CopiesABuiltStatementsTree) {
    QtTestEnv env;
    ASSERT_EQ(env.build("SELECT f.Name, SYSADM.Folder.Kind, f.OID, m.* FROM Folder f, MediaData m "
                        "WHERE f.Memo IS NULL AND m.Size + 1 > 10"),
              0);
    qn_t* copy = nullptr;
    ASSERT_EQ(0, qtDupTree(env.lx.stmt(), &copy, env.tree));
    EXPECT_NE(env.tree, copy);
    EXPECT_EQ(qtDumpText(env.tree), qtDumpText(copy));
}

TEST(QtNode, CopyDepthIsBounded) {
    // A chain of n NOT nodes over a column name is n + 1 levels deep.
    for (const int levels : {QT_DUP_MAX_DEPTH, QT_DUP_MAX_DEPTH + 1}) {
        Names b;
        qn_t* top = b.cname("a");
        // Starts at 1 because the column name is already the first level.
        for (int i = 1; i < levels; ++i) {
            auto* n = b.node<qnUnary>(q_NOT);
            n->operand = top;
            top = n;
        }
        qn_t* copy = nullptr;
        if (levels <= QT_DUP_MAX_DEPTH) {
            ASSERT_EQ(0, qtDupTree(b.s, &copy, top));
            int depth = 0;
            // Counts only the NOT nodes, hence one less than the number of levels.
            for (const qn_t* n = copy; n->nTyp == q_NOT; n = static_cast<const qnUnary*>(n)->operand) ++depth;
            EXPECT_EQ(levels - 1, depth);
            continue;
        }
        try {
            qtDupTree(b.s, &copy, top);
            FAIL() << "no raise";
        } catch (const SvRaise& r) {
            EXPECT_EQ(ERR_PARSER_STACK_OVERFLOW, r.code);
            EXPECT_EQ(ERR_PARSER_STACK_OVERFLOW, b.s->err.code);
            // The error text gives the limit, not the depth of the tree.
            EXPECT_EQ(": " + std::to_string(QT_DUP_MAX_DEPTH), std::string(b.s->err.text));
        }
    }
}

TEST(QtNode, HasKindLooksIntoSubqueries) {
    Stmt st;
    auto* proj = st.node<qnList>(q_PROJECT);
    qn_t* items[1] = {st.op(q_ADD, st.node<qn_t>(q_CSTAR), st.node<qnParm>(q_PARM))};
    // The list points at this local array, which must therefore outlive the searches below.
    proj->items = items;
    proj->count = 1;
    auto* sub = st.node<qnSubq>(q_SUBQ);
    sub->query = proj;
    qn_t* tree = st.op(q_OR, st.i(1), st.op(q_EQL, st.i(2), sub));
    int subq = 0;
    // The parameter occurs only in the subquery's select list, so finding it requires descending
    // through sub, and the flag comes back as 1.
    EXPECT_EQ(1, qtHasKind(tree, q_PARM, &subq));
    EXPECT_EQ(1, subq);
    // The flag argument is optional; null is accepted both when the kind is missing and when it is
    // found.
    EXPECT_EQ(0, qtHasKind(tree, q_UDF, nullptr));
    EXPECT_EQ(1, qtHasKind(tree, q_CONST, nullptr));
}

}  // namespace
