// Name scopes: query trees from the builders are bound against small fake
// table descriptors by a reduced binding walk (tables, correlation names,
// joins, filters, select lists, groups, operators, aggregates), so column
// references, ambiguity, outer references and subquery context lists are
// checked on real tree shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sql/bi/biscope.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qttestenv.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// ---------------------------------------------------------------------------
// Fake descriptors.

constexpr std::int16_t kInt = 0, kChar = 2, kOid = 6;

// The descriptor and its columns travel together, but desc.cols is a raw pointer into cols. It has
// to be set once the object has reached its final place, and cols must not grow afterwards.
struct FakeTable {
    BiTableDesc desc{};
    std::vector<BiColumnDesc> cols;
};

// order is the column's position in its table counted from OID at 0, so the first named column
// gets 1.
BiColumnDesc column(const char* name, int order, std::int16_t type, std::int16_t len, int nullable) {
    BiColumnDesc c{};
    // Names are blank-padded to the full QT_NAME_LEN because the walk copies and compares whole
    // fixed-length fields, with no terminator to stop at.
    utStrPadCopy(c.name, name, QT_NAME_LEN, ' ');
    c.order = static_cast<std::int16_t>(order);
    c.tl = TypeDesc{type, len, 0, 0};
    c.nullable = static_cast<std::int16_t>(nullable);
    return c;
}

// A base table: OID first, then the named columns (INT unless given).
FakeTable table(const char* owner, const char* name, std::vector<BiColumnDesc> user, int serialCol = 0) {
    FakeTable t;
    // With OID at index 0, a named column's order equals its index in the vector; for t1 that
    // gives OID 0, a 1, b 2.
    t.cols.push_back(column("OID", 0, kOid, 8, 0));
    for (const BiColumnDesc& c : user) t.cols.push_back(c);
    t.desc.kind = BI_TABLE_BASE;
    utStrPadCopy(t.desc.owner, owner, QT_OWNER_LEN, ' ');
    utStrPadCopy(t.desc.name, name, QT_NAME_LEN, ' ');
    t.desc.serialCol = static_cast<std::int16_t>(serialCol);
    // nCol and cols are still unset here. The caller fills them in after storing the returned
    // object, since a pointer taken now would refer to a local.
    return t;
}

// ---------------------------------------------------------------------------
// A reduced binding walk over the builders' trees.

class BindEnv {
public:
    // Each fake table has three columns including OID, which gives the position numbers used
    // throughout the tests: the first table of a FROM list covers scope positions 0 to 2 and the
    // second 3 to 5.
    BindEnv() {
        tables_.push_back(table("U", "t1", {column("a", 1, kInt, 4, 0), column("b", 2, kChar, 10, 1)}));
        // The trailing 2 makes c the serial column of t2, which is why a bound c reports
        // BI_NUL_SERIAL.
        tables_.push_back(table("U", "t2", {column("a", 1, kInt, 4, 0), column("c", 2, kInt, 4, 0)}, 2));
        // The owner differs from that of t1 and t2, so statements have to write O.t3 for find() to
        // match this table.
        tables_.push_back(table("O", "t3", {column("d", 1, kInt, 4, 1), column("e", 2, kInt, 4, 0)}));
        // The pointers are wired up after the last push_back, because growth of tables_ may
        // relocate its elements. find() hands out addresses of these descriptors, so tables_ must
        // stay unchanged from here on.
        for (FakeTable& t : tables_) {
            t.desc.nCol = static_cast<std::int16_t>(t.cols.size());
            t.desc.cols = t.cols.data();
        }
        // The static walk functions reach the fake tables through this pointer, so one BindEnv may
        // be live at a time: a second one would take over the pointer and clear it when destroyed.
        current() = this;
    }
    ~BindEnv() { current() = nullptr; }
    // A copy would hold desc.cols pointers into the original's vectors, and current() would still
    // name the original.
    BindEnv(const BindEnv&) = delete;
    BindEnv& operator=(const BindEnv&) = delete;

    // Builds and binds sql; 0 or the code raised.
    int bind(const std::string& sql, std::int16_t stmtKind = 0) {
        // A statement that fails to build is reported with its build code and never reaches the
        // walk. The state in b and scope is then left as it was.
        const int rc = qt.build(sql);
        if (rc != 0) return rc;
        // Starting from a fresh BiBind restarts source and subquery numbering, so the same
        // environment can bind one statement after another.
        b = BiBind{};
        b.stmt = qt.lx.stmt();
        // The subquery step is handed this walk as a function pointer, which lets it bind the
        // nested block with the same rules. This is also why the walk functions are static.
        b.bindNode = &bindNode;
        b.stmtKind = stmtKind;
        scope = nullptr;
        try {
            // The root is passed by address because binding may replace the node in its slot. On
            // success, scope ends up as the output scope of the top select list.
            bindNode(&b, &qt.tree, 0, &scope);
        } catch (const SvRaise& r) {
            // After a raise, b keeps what was bound up to that point. Sources entered by the FROM
            // list can still be examined even though the select list failed.
            return r.code;
        }
        return 0;
    }

    std::string text() const { return qt.errorText(); }
    const SvErrorRecord& err() const { return qt.lx.error(); }

    // The condition of the top block's filter (below a projection or group).
    qn_t* where() const {
        // A top node other than q_GROUP is taken to be a projection without a check. The result is
        // null when the block has no filter.
        qn_t* input = qt.tree->nTyp == q_GROUP ? static_cast<qnGroup*>(qt.tree)->input
                                               : static_cast<qnList*>(qt.tree)->link;
        return input != nullptr && input->nTyp == q_FILTER ? static_cast<qnPair*>(input)->a : nullptr;
    }
    // The first select-list expression of the top block.
    qn_t* item(int i = 0) const {
        // The returned item may still be wrapped in q_ALIAS, so callers unwrap it before testing
        // the expression. The index is not checked against the list's length.
        if (qt.tree->nTyp == q_GROUP) return static_cast<qnGroup*>(qt.tree)->proj[i];
        return static_cast<qnList*>(qt.tree)->items[i];
    }

    QtTestEnv qt;
    BiBind b{};
    BindScope* scope = nullptr;

private:
    static BindEnv*& current() {
        static BindEnv* env = nullptr;
        return env;
    }

    // Both name and owner must match. A null result makes bindTable raise ERR_INVALID_TABLE.
    const BiTableDesc* find(const qnTable* t) const {
        for (const FakeTable& f : tables_)
            if (utStrCmpPad(f.desc.name, t->name, QT_NAME_LEN) == 0 &&
                utStrCmpPad(f.desc.owner, t->owner, QT_OWNER_LEN) == 0)
                return &f.desc;
        return nullptr;
    }

    static void bindTable(BiBind* b, qn_t** slot, BindScope** scope) {
        auto* t = static_cast<qnTable*>(*slot);
        const BiTableDesc* d = current()->find(t);
        if (d == nullptr) throw SvRaise{ERR_INVALID_TABLE};
        // Source numbers start at 1 and run through the whole statement, subqueries included, so
        // source n lives in slot n - 1. A table named twice gets two numbers and two slots sharing
        // one descriptor.
        const int n = ++b->sourceCount;
        t->srcNo = static_cast<std::uint16_t>(n);
        BiSourceSlot& s = b->sources[n - 1];
        s.desc = d;
        s.correlated = 0;
        // The slot starts out with the table's own name. If a correlation name follows, the
        // q_ALIAS case overwrites it once this function has returned.
        std::memcpy(s.name, t->name, QT_NAME_LEN);
        // A scope made here has no enclosing link. A block that may look outward therefore has to
        // arrive with its scope already created, and the table's columns are then added to that
        // one.
        if (*scope == nullptr) *scope = biNewScope(b, nullptr);
        biScopeFromTable(b, *scope, n, d);
    }

    static void bindJoin(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        auto* j = static_cast<qnList*>(*slot);
        std::vector<BindColumn> all;
        for (int i = 0; i < j->count; ++i) {
            // Each member is bound into a scope of its own, and the columns are then appended in
            // FROM order. For t1, t2 this puts t2.a at 3 + 1 = 4 and t2.c at 3 + 2 = 5.
            BindScope* member = nullptr;
            bindNode(b, &j->items[i], mode, &member);
            for (int k = 0; k < member->count; ++k) {
                BindColumn c = member->columns[k];
                c.alias = nullptr;
                all.push_back(c);
            }
        }
        // When a scope was passed in, just its columns and count are replaced below. Its link and
        // subquery marks survive, so columns of a joined subquery can still be looked up outside.
        if (*scope == nullptr) *scope = biNewScope(b, nullptr);
        void* p = nullptr;
        // The scope outlives the local vector, so the merged columns are copied to the session's
        // heap.
        utHeapAlloc(b->stmt->session->heap, HEAP_LVL_CMD, sizeof(BindColumn) * all.size(), &p, &b->stmt->cmhp);
        auto* cols = static_cast<BindColumn*>(p);
        std::copy(all.begin(), all.end(), cols);
        (*scope)->columns = cols;
        (*scope)->count = static_cast<std::int16_t>(all.size());
    }

    // The select list against the input scope; the output scope replaces it.
    static void bindItems(BiBind* b, qn_t** items, int count, BindScope** scope) {
        BindScope* in = *scope;
        // The link is saved because the same scope object gets it back once the items are bound.
        BindScope* enclosing = in->link;
        in->link = nullptr;   // select lists see their own block only
        for (int i = 0; i < count; ++i) {
            qn_t** slot = &items[i];
            // The slot is moved inside the alias wrapper, so a replaced expression stays under its
            // alias and the list entry itself is unchanged.
            if (*slot != nullptr && (*slot)->nTyp == q_ALIAS) slot = &static_cast<qnAlias*>(*slot)->node;
            bindNode(b, slot, 0, scope);
        }
        in->link = enclosing;
        // The output scope takes over the link and subquery marks of the input scope, so whoever
        // holds *scope after the block still sees the same nesting.
        BindScope* out = biNewScope(b, enclosing);
        out->subquery = in->subquery;
        out->sqNo = in->sqNo;
        void* p = nullptr;
        utHeapAlloc(b->stmt->session->heap, HEAP_LVL_CMD, sizeof(BindColumn) * static_cast<std::size_t>(count), &p,
                    &b->stmt->cmhp);
        out->columns = static_cast<BindColumn*>(p);
        out->count = static_cast<std::int16_t>(count);
        for (int i = 0; i < count; ++i) {
            const qn_t* e = items[i];
            if (e->nTyp == q_ALIAS) e = static_cast<const qnAlias*>(e)->node;
            if (e->nTyp == q_SC) {
                // A plain column passes its whole description on, including the source and column
                // number of its table. For c in FROM t1, t2 the node holds scope position 5, while
                // the copied entry says source 2, column 2.
                out->columns[i] = in->columns[static_cast<const qnSc*>(e)->column];
            } else {
                // A computed item belongs to no table column, so it gets source 0 and
                // BI_COL_UNNAMED, and keeps just its result type.
                out->columns[i].abs = BindAbs{0, BI_COL_UNNAMED};
                out->columns[i].tl = static_cast<const qnExpr*>(e)->tl;
            }
        }
        *scope = out;
    }

    static void bindPredicate(BiBind* b, qn_t** cond, BindScope* scope, bool noAggregate) {
        // While predicate is set, bindNode treats a projection or group as a subquery instead of
        // the block being bound. A filter also forbids aggregates through noAggregate, while
        // HAVING allows them.
        scope->predicate = 1;
        scope->noAggregate = noAggregate ? 1 : 0;
        // scope is a by-value copy of the pointer, so a scope replaced during the condition does
        // not reach the caller.
        bindNode(b, cond, 0, &scope);
        scope->predicate = 0;
        scope->noAggregate = 0;
    }

    static void bindNode(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
        qn_t* n = *slot;
        if (n == nullptr) return;
        const int k = n->nTyp;
        if (qtIsBinOp(k)) {
            auto* op = static_cast<qnOp*>(n);
            // Begin and end bracket the argument, so the column references bound between them are
            // charged to this aggregate. The end step gets the slot because it may replace the
            // whole aggregate with an outer reference.
            if (k == q_AGG) biAggregateBegin(*scope);
            // Left goes before right, and the tests depend on it: the order decides which outer
            // reference is registered first and which of two aggregate levels is the recorded one.
            bindNode(b, &op->left, mode, scope);
            bindNode(b, &op->right, mode, scope);
            if (k == q_AGG) biAggregateEnd(b, *scope, slot);
            return;
        }
        // q_CURRENT is kept out, so its operand is not walked and the node falls through to the
        // default case. Operators such as q_EXISTS pass here, and their operand slot receives the
        // bound subquery.
        if (qtIsUnOp(k) && k != q_CURRENT) {
            bindNode(b, &static_cast<qnUnary*>(n)->operand, mode, scope);
            return;
        }
        switch (k) {
        case q_TABLE:
            bindTable(b, slot, scope);
            return;
        case q_ALIAS: {
            auto* a = static_cast<qnAlias*>(n);
            const bool overTable = a->node != nullptr && a->node->nTyp == q_TABLE;
            bindNode(b, &a->node, mode, scope);
            if (overTable) {
                // bindTable has already numbered the table, so its slot can be renamed. Only the
                // slot's name changes: desc->name still holds t1, which is how t1.a can bind in
                // FROM t1 x.
                BiSourceSlot& s = b->sources[static_cast<qnTable*>(a->node)->srcNo - 1];
                s.correlated = 1;
                std::memcpy(s.name, a->name, QT_NAME_LEN);
            }
            return;
        }
        case q_JOIN:
            bindJoin(b, slot, mode, scope);
            return;
        case q_FILTER: {
            auto* f = static_cast<qnPair*>(n);
            // The input comes first because it creates the scope on which bindPredicate sets its
            // flags and in which the condition's columns are looked up.
            bindNode(b, &f->b, mode, scope);
            bindPredicate(b, &f->a, *scope, true);
            return;
        }
        case q_PROJECT: {
            // A projection met while a condition is being bound is a nested query. Without this
            // test its FROM list would be merged into the scope of the enclosing block.
            if (*scope != nullptr && (*scope)->predicate) {
                bindSubquery(b, slot, mode, *scope);
                return;
            }
            auto* p = static_cast<qnList*>(n);
            bindNode(b, &p->link, mode, scope);
            bindItems(b, p->items, p->count, scope);
            return;
        }
        case q_GROUP: {
            if (*scope != nullptr && (*scope)->predicate) {
                bindSubquery(b, slot, mode, *scope);
                return;
            }
            auto* g = static_cast<qnGroup*>(n);
            bindNode(b, &g->input, mode, scope);
            BindScope* in = *scope;
            BindScope* enclosing = in->link;
            // Cutting the link confines the grouping expressions to this block's input. Grouping a
            // subquery over t2 by b fails for this reason, although the outer t1 has a b.
            in->link = nullptr;
            for (int i = 0; i < g->ngroup; ++i) bindNode(b, &g->groups[i], 0, scope);
            // HAVING needs the link back before it is bound, since it may refer to enclosing
            // queries. It must also come before the select list, because bindItems replaces *scope
            // with the output scope.
            in->link = enclosing;
            bindPredicate(b, &g->having, in, false);
            bindItems(b, g->proj, g->nproj, scope);
            return;
        }
        case q_LIST: {
            auto* l = static_cast<qnList*>(n);
            for (int i = 0; i < l->count; ++i) bindNode(b, &l->items[i], mode, scope);
            return;
        }
        case q_CNAME:
            bindColumnName(b, slot, *scope);
            return;
        case q_CNUM:
            bindColumnNumber(b, slot, *scope);
            return;
        case q_TC:
            bindTableColumn(b, slot, *scope);
            return;
        case q_QCOLUMN:
            bindQualifiedColumn(b, slot, *scope);
            return;
        // The node is exchanged for the column name OID and then bound like any other name, so it
        // follows the same lookup and ambiguity rules.
        case q_TID: {
            qn_t* c = nullptr;
            qtNewNode(b->stmt, &c, q_CNAME);
            utStrPadCopy(static_cast<qnCname*>(c)->name, "OID", QT_NAME_LEN, ' ');
            *slot = c;
            bindColumnName(b, slot, *scope);
            return;
        }
        default:
            return;   // constants, parameters, COUNT(*)'s star
        }
    }

    // Source slots hold pointers to the descriptors in here, so results of a bind are usable only
    // as long as the environment lives.
    std::vector<FakeTable> tables_;
};

// Tree navigation.
template <class T>
T* as(qn_t* n, int kind) {
    // ASSERT macros need a void function, so a mismatch is recorded as a failure and null is
    // returned. Callers stop on the null themselves. With T = qn_t the function checks the kind
    // without narrowing the type.
    EXPECT_NE(n, nullptr);
    if (n == nullptr) return nullptr;
    EXPECT_EQ(n->nTyp, kind) << qtKindName(n->nTyp);
    return n->nTyp == kind ? static_cast<T*>(n) : nullptr;
}
// These casts are unchecked, so the caller must know it holds a binary or unary node. q_AGG and
// q_SUM are both read as binary: the right side of q_AGG is the q_SUM, whose right side is the
// argument.
qn_t* left(qn_t* op) { return static_cast<qnOp*>(op)->left; }
qn_t* right(qn_t* op) { return static_cast<qnOp*>(op)->right; }
qn_t* operand(qn_t* op) { return static_cast<qnUnary*>(op)->operand; }

// The filter condition of a subquery's block.
qn_t* subWhere(qnSubq* sq) {
    // Unlike where(), this expects the block to have an input, and the subquery must already be
    // bound.
    qn_t* block = sq->query;
    qn_t* input = block->nTyp == q_GROUP ? static_cast<qnGroup*>(block)->input : static_cast<qnList*>(block)->link;
    return input->nTyp == q_FILTER ? static_cast<qnPair*>(input)->a : nullptr;
}

::testing::AssertionResult isSc(const qn_t* n, int column) {
    if (n == nullptr) return ::testing::AssertionFailure() << "no node";
    if (n->nTyp != q_SC) return ::testing::AssertionFailure() << "kind " << qtKindName(n->nTyp);
    auto* sc = static_cast<const qnSc*>(n);
    // The source of a bound column is 1 whichever table it came from, and the column is a position
    // across the block's joined scope. In FROM t1, t2, t2.a is therefore (1,4) and not (2,1).
    if (sc->source != 1 || sc->column != column)
        return ::testing::AssertionFailure() << "sc = (" << sc->source << "," << sc->column << ")";
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Plain, qualified and numbered columns.

struct ColumnCase {
    const char* sql;
    int column;   // position of the first select item's column in the block's scope
};

const ColumnCase kColumns[] = {
    {"SELECT b FROM t1", 2},
    {"SELECT t1.a FROM t1, t2", 1},
    {"SELECT t2.a FROM t1, t2", 4},
    {"SELECT c FROM t1, t2", 5},
    {"SELECT x.a FROM t1 x", 1},
    {"SELECT t1.a FROM t1 x", 1},            // a correlated table keeps its own name
    {"SELECT t1.a FROM t1 x, t1", 4},        // ... but a source called t1 comes first
    {"SELECT U.t1.b FROM t1", 2},
    {"SELECT U.t1.b FROM t1 x", 2},
    {"SELECT O.t3.e FROM t1, O.t3", 5},
    {"SELECT t1.OID FROM t1", 0},
    {"SELECT OID FROM t1", 0},
    {"SELECT U.t2.OID FROM t1, t2", 3},
};

TEST(BiColumns, BindToScopePositions) {
    // A new environment per statement keeps source numbers and error records from leaking between
    // cases.
    for (const ColumnCase& c : kColumns) {
        BindEnv env;
        ASSERT_EQ(env.bind(c.sql), 0) << c.sql << " " << env.text();
        qn_t* e = env.item();
        if (e->nTyp == q_ALIAS) e = static_cast<qnAlias*>(e)->node;
        EXPECT_TRUE(isSc(e, c.column)) << c.sql;
    }
}

TEST(BiColumns, BoundColumnsCarryTypeAndNullability) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT b, c, t1.OID FROM t1, t2"), 0) << env.text();
    // The casts rely on the builder wrapping these bare column items in q_ALIAS.
    auto* b = static_cast<qnSc*>(static_cast<qnAlias*>(env.item(0))->node);
    EXPECT_EQ(b->tl.type, kChar);
    EXPECT_EQ(b->tl.len, 10);
    EXPECT_EQ(b->nul, BI_NUL_NULLABLE);
    auto* c = static_cast<qnSc*>(static_cast<qnAlias*>(env.item(1))->node);
    EXPECT_EQ(c->nul, BI_NUL_SERIAL);
    // The output scope describes the select list.
    ASSERT_NE(env.scope, nullptr);
    ASSERT_EQ(env.scope->count, 3);
    // The output entry keeps the table's own coordinates: source 2 is t2 and column 2 is c,
    // although the node was bound at scope position 5.
    EXPECT_EQ(env.scope->columns[1].abs.src, 2);
    EXPECT_EQ(env.scope->columns[1].abs.col, 2);
}

// A null text marks a statement that must bind; the error text is then not compared.
struct CodeCase {
    const char* sql;
    int code;
    const char* text;
};

// The text names the reference that failed, with its qualifiers as written. In zz = b the left
// side is bound first and no scope holds zz, so zz is reported although b exists further out.
const CodeCase kCodes[] = {
    {"SELECT a FROM t1, t2", ERR_AMBIGUOUS_COLNAME, ": a"},
    {"SELECT OID FROM t1, t2", ERR_AMBIGUOUS_COLNAME, ": OID"},
    {"SELECT zz FROM t1", ERR_INVALID_COLUMN, ": zz"},
    {"SELECT a FROM t1 WHERE zz = 1", ERR_INVALID_COLUMN, ": zz"},
    {"SELECT q.a FROM t1", ERR_INV_QUALIFIED_COL_NAME, ": q.a"},
    {"SELECT t1.c FROM t1, t2", ERR_INV_QUALIFIED_COL_NAME, ": t1.c"},
    {"SELECT x.OID FROM t1", ERR_INV_QUALIFIED_COL_NAME, ": x.OID"},
    {"SELECT U.t3.d FROM O.t3", ERR_INV_FULL_QUALIFIED_COL_NAME, ": U.t3.d"},
    {"SELECT O.t3.zz FROM O.t3", ERR_INV_FULL_QUALIFIED_COL_NAME, ": O.t3.zz"},
    // An unqualified name in a subquery finds the inner column first.
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE a = 1)", 0, nullptr},
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2, O.t3 WHERE zz = b)", ERR_INVALID_COLUMN, ": zz"},
    // A q_TC whose table is inner but lacks the column looks further out;
    // owner.table.column stops at the first scope holding the table.
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 t1 WHERE t1.b = 1)", 0, nullptr},
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 t1 WHERE U.t1.b = 1)", ERR_INV_FULL_QUALIFIED_COL_NAME,
     ": U.t1.b"},
    // Grouping expressions do not see enclosing queries.
    {"SELECT a FROM t1 WHERE EXISTS (SELECT COUNT(*) FROM t2 GROUP BY b)", ERR_INVALID_COLUMN, ": b"},
};

TEST(BiColumns, Codes) {
    for (const CodeCase& c : kCodes) {
        BindEnv env;
        EXPECT_EQ(env.bind(c.sql), c.code) << c.sql;
        if (c.text != nullptr) {
            EXPECT_EQ(env.text(), c.text) << c.sql;
        }
        if (c.code != 0) {
            // Recorded with the binder's place, not only raised.
            EXPECT_EQ(env.err().code, c.code) << c.sql;
            EXPECT_STREQ(env.err().file, "bicolumn.cpp") << c.sql;
        }
    }
}

TEST(BiColumns, OidInAViewDefinition) {
    for (const char* sql : {"SELECT t1.OID FROM t1", "SELECT U.t1.OID FROM t1"}) {
        BindEnv env;
        EXPECT_EQ(env.bind(sql, BI_STMT_CREATE_VIEW), ERR_OID_IN_CREATE_VIEW) << sql;
        // The same environment binds the statement again as an ordinary query, showing that the
        // view statement kind alone causes the refusal.
        EXPECT_EQ(env.bind(sql), 0) << sql;
    }
}

// Steps given an empty innermost scope have nothing to bind against.
TEST(BiColumns, EmptyScopeIsInternal) {
    BindEnv env;
    ASSERT_EQ(env.qt.build("SELECT a FROM t1"), 0);
    BiBind b{};
    b.stmt = env.qt.lx.stmt();
    BindScope* empty = biNewScope(&b, nullptr);
    const int kinds[] = {q_CNAME, q_CNUM, q_TC, q_QCOLUMN};
    for (int kind : kinds) {
        qn_t* n = nullptr;
        ASSERT_EQ(qtNewNode(b.stmt, &n, kind), 0);
        int code = 0;
        // A scope without columns and a missing scope must both end in the same internal error,
        // for each of the four reference kinds.
        for (BindScope* s : {empty, static_cast<BindScope*>(nullptr)}) {
            try {
                if (kind == q_CNAME) bindColumnName(&b, &n, s);
                if (kind == q_CNUM) bindColumnNumber(&b, &n, s);
                if (kind == q_TC) bindTableColumn(&b, &n, s);
                if (kind == q_QCOLUMN) bindQualifiedColumn(&b, &n, s);
            } catch (const SvRaise& r) {
                code = r.code;
            }
            EXPECT_EQ(code, ERR_SQL_INTERNAL) << qtKindName(kind);
        }
    }
}

TEST(BiColumns, ColumnNumbersCountFromOid) {
    BindEnv env;
    ASSERT_EQ(env.qt.build("SELECT a FROM t1"), 0);
    BiBind b{};
    b.stmt = env.qt.lx.stmt();
    BindScope* s = biNewScope(&b, nullptr);
    const BiTableDesc t1 = [] {
        // The returned descriptor is a copy whose cols still points into this table's vector, so
        // the table is static to outlive the lambda.
        static FakeTable t = table("U", "t1", {column("a", 1, kInt, 4, 0), column("b", 2, kChar, 10, 1)});
        t.desc.nCol = static_cast<std::int16_t>(t.cols.size());
        t.desc.cols = t.cols.data();
        return t.desc;
    }();
    // This fills the source slot by hand, as bindTable would, so that source 1 passed to
    // biScopeFromTable has a matching entry.
    b.sourceCount = 1;
    b.sources[0].desc = &t1;
    biScopeFromTable(&b, s, 1, &t1);

    // Number 0 is OID and 2 is b, so the numbers equal the scope positions when t1 is the sole
    // source.
    for (int number : {0, 2}) {
        qn_t* n = nullptr;
        ASSERT_EQ(qtNewNode(b.stmt, &n, q_CNUM), 0);
        static_cast<qnCnum*>(n)->colNo = static_cast<std::uint16_t>(number);
        qn_t* const before = n;
        bindColumnNumber(&b, &n, s);
        EXPECT_EQ(n, before);   // the node itself became the bound column
        EXPECT_TRUE(isSc(n, number));
        EXPECT_EQ(static_cast<qnSc*>(n)->tl.type, number == 0 ? kOid : kChar);
    }
    // Three table columns with OID: 3 is one past the last.
    qn_t* n = nullptr;
    ASSERT_EQ(qtNewNode(b.stmt, &n, q_CNUM), 0);
    static_cast<qnCnum*>(n)->colNo = 3;
    int code = 0;
    try {
        bindColumnNumber(&b, &n, s);
    } catch (const SvRaise& r) {
        code = r.code;
    }
    // The valid numbers are 0 to 2. The refused number appears both in the text and as the first
    // error value, and the node keeps its kind.
    EXPECT_EQ(code, ERR_TOO_MANY_INSERT_VALUE);
    EXPECT_STREQ(env.qt.errorText(), ": 3");
    EXPECT_EQ(env.qt.lx.error().values[0], 3);
    EXPECT_EQ(n->nTyp, q_CNUM);
}

TEST(BiColumns, FindSourceByNameOnlyAmongTheGivenSources) {
    BindEnv env;
    // The failing select list is intended: a is in both tables, but by the time it is looked up
    // the FROM list has already filled both source slots.
    ASSERT_EQ(env.bind("SELECT a FROM t1 x, t2"), ERR_AMBIGUOUS_COLNAME);
    BitSet* all = bsNew(env.b.stmt);
    bsAdd(all, 1);
    bsAdd(all, 2);
    EXPECT_EQ(findSourceByName(&env.b, env.b.sources[0].name, all), 1);   // x
    EXPECT_EQ(findSourceByName(&env.b, env.b.sources[0].desc->name, all), 1);   // t1, its own name
    EXPECT_EQ(findSourceByName(&env.b, env.b.sources[1].name, all), 2);
    BitSet* second = bsNew(env.b.stmt);
    bsAdd(second, 2);
    // x belongs to source 1, which is not in this set, so the search gives -1 although the
    // statement has such a source. A null set likewise finds nothing.
    EXPECT_EQ(findSourceByName(&env.b, env.b.sources[0].name, second), -1);
    EXPECT_EQ(findSourceByName(&env.b, env.b.sources[1].name, nullptr), -1);
}

// ---------------------------------------------------------------------------
// Outer references and subqueries.

TEST(BiOuterRefs, LevelOneBecomesTheSubquerysContext) {
    BindEnv env;
    // t2 has no b, so the unqualified b is found in the outer t1. Comparing the INT c with the
    // CHAR b passes because this walk does not check operand types.
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE t2.a = t1.a AND c = b)"), 0)
        << env.text();
    auto* sq = as<qnSubq>(operand(as<qn_t>(env.where(), q_EXISTS)), q_SUBQ);
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(sq->sqId, 1);
    EXPECT_EQ(sq->query->nTyp, q_PROJECT);
    EXPECT_EQ(env.b.subqueryCounter, 1);

    // The two references: t1.a registered first, b last; the last gets index 0.
    qn_t* cond = subWhere(sq);
    ASSERT_EQ(cond->nTyp, q_AND);
    qn_t* first = left(cond);
    qn_t* second = right(right(cond));
    EXPECT_TRUE(isSc(left(first), 1));   // t2.a in the subquery's own scope
    auto* refA = as<qnOutRef>(right(first), q_OUTREF);
    auto* refB = as<qnOutRef>(second, q_OUTREF);
    ASSERT_NE(refA, nullptr);
    ASSERT_NE(refB, nullptr);
    EXPECT_EQ(refA->level, 1);
    EXPECT_EQ(refB->level, 1);
    auto* readA = as<qnScRef>(refA->node, q_SCREF);
    auto* readB = as<qnScRef>(refB->node, q_SCREF);
    ASSERT_NE(readA, nullptr);
    ASSERT_NE(readB, nullptr);
    EXPECT_EQ(readA->sqId, 1);
    // A new outer value goes to the front of the context list, so indexes run against registration
    // order: t1.a came first and ends at 1, b came last and gets 0.
    EXPECT_EQ(readA->index, 1);
    EXPECT_EQ(readB->index, 0);
    EXPECT_EQ(readB->tl.type, kChar);   // the reference keeps the column's type
    EXPECT_EQ(readB->nul, BI_NUL_NULLABLE);

    auto* cxt = as<qnList>(sq->cxt, q_CXTLIST);
    ASSERT_NE(cxt, nullptr);
    ASSERT_EQ(cxt->count, 2);
    // Context items are bound in the enclosing query's scope, so their positions count t1's
    // columns, not t2's.
    EXPECT_TRUE(isSc(cxt->items[0], 2));   // t1.b in the outer scope
    EXPECT_TRUE(isSc(cxt->items[1], 1));   // t1.a
}

TEST(BiOuterRefs, SiblingSubqueriesAreNumberedAndKeepTheirOwnContext) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2) AND EXISTS (SELECT c FROM t2 WHERE c = b)"), 0)
        << env.text();
    qn_t* cond = env.where();
    auto* one = as<qnSubq>(operand(left(cond)), q_SUBQ);
    auto* two = as<qnSubq>(operand(right(cond)), q_SUBQ);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->sqId, 1);
    EXPECT_EQ(two->sqId, 2);
    // A subquery without outer references has no context list at all, not an empty one.
    EXPECT_EQ(one->cxt, nullptr);
    ASSERT_NE(two->cxt, nullptr);
    EXPECT_EQ(static_cast<qnList*>(two->cxt)->count, 1);
    // Slot 0 is t1. The two t2 slots follow because source numbering continues across subqueries,
    // and both point to the same descriptor.
    EXPECT_EQ(env.b.sources[1].desc, env.b.sources[2].desc);   // t2 twice, two sources
}

// A column two levels out is queued where it was found, so the subquery
// nested directly in that scope carries it; the inner reference keeps its
// level and reads it through that subquery's number.
TEST(BiOuterRefs, LevelTwoEndsInTheOuterSubquerysContext) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE EXISTS "
                       "(SELECT d FROM O.t3 WHERE d = t1.b AND e = t2.c))"),
              0)
        << env.text();
    auto* outer = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(outer, nullptr);
    auto* inner = as<qnSubq>(operand(subWhere(outer)), q_SUBQ);
    ASSERT_NE(inner, nullptr);
    // The outer subquery has its number before its own query is bound; otherwise the inner one
    // would have been 1.
    EXPECT_EQ(outer->sqId, 1);
    EXPECT_EQ(inner->sqId, 2);

    qn_t* cond = subWhere(inner);
    auto* refB = as<qnOutRef>(right(left(cond)), q_OUTREF);
    auto* refC = as<qnOutRef>(right(right(cond)), q_OUTREF);
    ASSERT_NE(refB, nullptr);
    ASSERT_NE(refC, nullptr);
    EXPECT_EQ(refB->level, 2);
    EXPECT_EQ(refC->level, 1);
    auto* readB = as<qnScRef>(refB->node, q_SCREF);
    auto* readC = as<qnScRef>(refC->node, q_SCREF);
    ASSERT_NE(readB, nullptr);
    ASSERT_NE(readC, nullptr);
    // Both indexes are 0 because they refer to different lists: t1.b sits alone in the context of
    // subquery 1, and t2.c alone in that of subquery 2.
    EXPECT_EQ(readB->sqId, 1);
    EXPECT_EQ(readB->index, 0);
    EXPECT_EQ(readC->sqId, 2);
    EXPECT_EQ(readC->index, 0);

    auto* outerCxt = as<qnList>(outer->cxt, q_CXTLIST);
    auto* innerCxt = as<qnList>(inner->cxt, q_CXTLIST);
    ASSERT_NE(outerCxt, nullptr);
    ASSERT_NE(innerCxt, nullptr);
    ASSERT_EQ(outerCxt->count, 1);
    ASSERT_EQ(innerCxt->count, 1);
    EXPECT_TRUE(isSc(outerCxt->items[0], 2));   // t1.b
    EXPECT_TRUE(isSc(innerCxt->items[0], 2));   // t2.c
}

TEST(BiOuterRefs, InnerColumnsHideOuterOnes) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE a = 1)"), 0);
    auto* sq = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(sq, nullptr);
    // Position 1 is t2.a. The search ends in the inner scope, so nothing is queued for the outer
    // query and the context stays null.
    EXPECT_TRUE(isSc(left(subWhere(sq)), 1));
    EXPECT_EQ(sq->cxt, nullptr);
}

// table.column: an inner source of that name without the column passes the
// search outward; with the column it answers.
TEST(BiOuterRefs, TableColumnPassesAnInnerTableWithoutTheColumn) {
    BindEnv env;
    // Here t1 is the correlation name of t2, whose columns are OID, a and c. t1.b therefore has to
    // come from the outer t1, while t1.c is the inner column at position 2.
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 t1 WHERE t1.b = 1 AND t1.c = 2)"), 0)
        << env.text();
    auto* sq = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(sq, nullptr);
    qn_t* cond = subWhere(sq);
    auto* ref = as<qnOutRef>(left(left(cond)), q_OUTREF);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->level, 1);
    EXPECT_TRUE(isSc(left(right(cond)), 2));   // the inner t1 (t2) has c
    auto* cxt = as<qnList>(sq->cxt, q_CXTLIST);
    ASSERT_NE(cxt, nullptr);
    ASSERT_EQ(cxt->count, 1);
    EXPECT_TRUE(isSc(cxt->items[0], 2));       // the outer t1.b
}

// ---------------------------------------------------------------------------
// Aggregates over outer columns.

TEST(BiOuterRefs, AggregateOverOuterColumnsMovesOut) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 GROUP BY c HAVING SUM(t1.a) > 1)"), 0)
        << env.text();
    auto* sq = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(sq, nullptr);
    auto* g = as<qnGroup>(sq->query, q_GROUP);
    ASSERT_NE(g, nullptr);
    // The outer reference has taken the place of the aggregate as the left side of the comparison
    // in HAVING.
    auto* ref = as<qnOutRef>(left(g->having), q_OUTREF);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->level, 1);
    auto* read = as<qnScRef>(ref->node, q_SCREF);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->index, 0);
    auto* cxt = as<qnList>(sq->cxt, q_CXTLIST);
    ASSERT_NE(cxt, nullptr);
    ASSERT_EQ(cxt->count, 1);
    // The whole aggregate is the outer value; its argument stays a plain column.
    qn_t* agg = as<qn_t>(cxt->items[0], q_AGG);
    ASSERT_NE(agg, nullptr);
    qn_t* sum = as<qn_t>(right(agg), q_SUM);
    ASSERT_NE(sum, nullptr);
    // The argument is a plain column at t1's position 1, not an outer reference, since the
    // aggregate now belongs to the query that owns t1.
    EXPECT_TRUE(isSc(right(sum), 1));
}

TEST(BiOuterRefs, AggregateTwoLevelsOut) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE EXISTS "
                       "(SELECT d FROM O.t3 GROUP BY d HAVING SUM(t1.a) > 0))"),
              0)
        << env.text();
    auto* outer = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(outer, nullptr);
    auto* inner = as<qnSubq>(operand(subWhere(outer)), q_SUBQ);
    ASSERT_NE(inner, nullptr);
    auto* ref = as<qnOutRef>(left(static_cast<qnGroup*>(inner->query)->having), q_OUTREF);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->level, 2);
    // The aggregate is queued in t1's scope, so the subquery directly below that scope carries it
    // and the inner one has no context of its own.
    EXPECT_EQ(inner->cxt, nullptr);
    ASSERT_NE(outer->cxt, nullptr);
    EXPECT_EQ(static_cast<qnList*>(outer->cxt)->items[0]->nTyp, q_AGG);
}

TEST(BiOuterRefs, AggregateOverItsOwnQueryStays) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 GROUP BY c HAVING SUM(t2.a) > 1)"), 0)
        << env.text();
    auto* sq = as<qnSubq>(operand(env.where()), q_SUBQ);
    ASSERT_NE(sq, nullptr);
    // Its argument is at level 0, so the aggregate stays in the subquery's HAVING and nothing is
    // added to the context.
    EXPECT_EQ(left(static_cast<qnGroup*>(sq->query)->having)->nTyp, q_AGG);
    EXPECT_EQ(sq->cxt, nullptr);
}

struct AggCase {
    const char* sql;
    // Levels count enclosing queries outward, with 0 for the aggregate's own query. In SUM(t1.a +
    // t2.c) the left operand sets the recorded level and the right one conflicts with it, giving 1
    // and 0; swapping the operands swaps the values.
    int v1, v2;   // the recorded level and the level met
};

const AggCase kAggCodes[] = {
    // Two different enclosing queries.
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 WHERE EXISTS "
     "(SELECT d FROM O.t3 GROUP BY d HAVING SUM(t1.a + t2.c) > 0))",
     2, 1},
    // An enclosing query's column and the subquery's own, either order.
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 GROUP BY c HAVING SUM(t1.a + t2.c) > 1)", 1, 0},
    {"SELECT a FROM t1 WHERE EXISTS (SELECT c FROM t2 GROUP BY c HAVING SUM(t2.c + t1.a) > 1)", 0, 1},
};

TEST(BiOuterRefs, AggregateReachingTwoQueriesIsRefused) {
    for (const AggCase& c : kAggCodes) {
        BindEnv env;
        EXPECT_EQ(env.bind(c.sql), ERR_INV_OUTREF_IN_AGG) << c.sql;
        EXPECT_EQ(env.err().values[0], c.v1) << c.sql;
        EXPECT_EQ(env.err().values[1], c.v2) << c.sql;
    }
}

// Aggregates of the top query are never moved: only subquery scopes track them.
TEST(BiOuterRefs, TopQueryAggregatesAreLeftAlone) {
    BindEnv env;
    ASSERT_EQ(env.bind("SELECT SUM(a) FROM t1 GROUP BY b HAVING COUNT(*) > 1"), 0) << env.text();
    qn_t* agg = env.item();
    if (agg->nTyp == q_ALIAS) agg = static_cast<qnAlias*>(agg)->node;
    EXPECT_EQ(agg->nTyp, q_AGG);
}

}  // namespace
