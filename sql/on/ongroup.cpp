// The group rewrite: every group gets a prepared input that computes
// exactly the columns it needs (the grouping columns first, then the
// aggregate arguments), an optional DISTINCT and a sort on the grouping
// columns; the group's own expressions then refer to columns of that input.
#include <cstring>

#include "sql/on/onint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Expects constants that already passed sameType, so the length of a holds for both. Numbers are
// copied out with memcpy because the value bytes need not be aligned. Comparing 8-byte floats as
// doubles makes 0.0 equal to -0.0, which a byte comparison would not.
bool sameValue(const qnConst* a, const qnConst* b) {
    const int len = a->tl.len;
    if (len <= 0) return true;
    switch (a->tl.type) {
    case SDT_INT: case SDT_DATE: {
        std::int32_t x = 0, y = 0;
        std::memcpy(&x, a->value, len < 4 ? len : 4);
        std::memcpy(&y, b->value, len < 4 ? len : 4);
        return x == y;
    }
    case SDT_FLT:
        if (len == 8) {
            double x, y;
            std::memcpy(&x, a->value, 8);
            std::memcpy(&y, b->value, 8);
            return x == y;
        }
        break;
    default:
        break;
    }
    // Every other value compares over its whole length: zero bytes inside a
    // BINARY or CHAR value are part of it.
    return std::memcmp(a->value, b->value, static_cast<std::size_t>(len)) == 0;
}

// Equal numbers of different types do not match: an integer 1 and a float 1 remain two
// expressions.
bool sameType(const TypeDesc& a, const TypeDesc& b) {
    return a.type == b.type && a.len == b.len && a.prec == b.prec && a.scale == b.scale;
}

}  // namespace

// Returns 0 for equal and 1 for different, like a comparison function and unlike a bool. It
// compares structure, not meaning: a + b and b + a differ. Answering "different" at worst costs an
// extra column or an error, while a wrong "equal" would merge two values into one column.
int onExprEqual(const qn_t* a, const qn_t* b) {
    if (a == b) return 0;
    if (a == nullptr || b == nullptr || a->nTyp != b->nTyp) return 1;
    const int k = a->nTyp;
    switch (k) {
    case q_UDF: {
        auto* x = static_cast<const qnUdf*>(a);
        auto* y = static_cast<const qnUdf*>(b);
        if (x->argc != y->argc) return 1;
        // The same pointer, including two nulls, counts as the same name; a null against a real
        // name is a difference and must not reach memcmp.
        if (x->name != y->name && (x->name == nullptr || y->name == nullptr ||
                                   std::memcmp(x->name, y->name, QT_NAME_LEN) != 0))
            return 1;
        for (int i = 0; i < x->argc; ++i)
            if (onExprEqual(x->args[i], y->args[i]) != 0) return 1;
        return 0;
    }
    case q_CONST: {
        auto* x = static_cast<const qnConst*>(a);
        auto* y = static_cast<const qnConst*>(b);
        return sameType(x->tl, y->tl) && sameValue(x, y) ? 0 : 1;
    }
    case q_PARM:
        return static_cast<const qnParm*>(a)->parmNo == static_cast<const qnParm*>(b)->parmNo ? 0 : 1;
    case q_SC: {
        auto* x = static_cast<const qnSc*>(a);
        auto* y = static_cast<const qnSc*>(b);
        return x->source == y->source && x->column == y->column ? 0 : 1;
    }
    case q_SCREF: case q_SCREF2: {
        auto* x = static_cast<const qnScRef*>(a);
        auto* y = static_cast<const qnScRef*>(b);
        return x->sqId == y->sqId && x->index == y->index ? 0 : 1;
    }
    case q_OUTREF: {
        auto* x = static_cast<const qnOutRef*>(a);
        auto* y = static_cast<const qnOutRef*>(b);
        return x->level == y->level ? onExprEqual(x->node, y->node) : 1;
    }
    case q_SUBQ:
        return 1;   // two subqueries are never known to give the same value
    default:
        break;
    }
    if (qtIsBinOp(k)) {
        auto* x = static_cast<const qnOp*>(a);
        auto* y = static_cast<const qnOp*>(b);
        return onExprEqual(x->left, y->left) == 0 && onExprEqual(x->right, y->right) == 0 ? 0 : 1;
    }
    if (qtIsUnOp(k) && k != q_CURRENT)
        return onExprEqual(static_cast<const qnUnary*>(a)->operand, static_cast<const qnUnary*>(b)->operand);
    // Kinds without a branch above are equal by kind alone, as with two q_NULL nodes. A new kind
    // with contents of its own needs its own branch, or two different nodes would compare equal.
    return 0;
}

qnSortCol* onNewSortKey(OnStmt* s, qn_t* expr) {
    auto* k = onNew<qnSortCol>(s, q_SORTCOL);
    k->dir = QT_SORT_ASC;
    k->key = expr;
    return k;
}

namespace {

// The group's prepared input while it is collected: its columns and the
// sort keys over them.
struct GroupInput {
    int ngroup;
    int hasDistinct;
    int nKey;
    qnSortCol* keys[ON_MAX_COLUMNS];
    int nIn;
    qn_t* in[ON_MAX_COLUMNS];
};

// Makes the reference that replaces an expression once the prepared input computes it: column col
// of that input, with the type and nullability of like.
qnSc* refTo(OnStmt* s, int col, const qn_t* like) {
    const TypeDesc t = onTypeOf(like);
    return onNewGroupSc(s, col, t.type, t.len, t.prec, t.scale, onNulOf(like));
}

// Adds a column behind the grouping keys unless it is a key already. For COUNT(DISTINCT b) with
// GROUP BY a the keys become columns 0 and 1, so equal values of b stand together within one a.
// gi.in[col] must be filled first, since the reference takes its type from there.
void addKey(OnStmt* s, GroupInput& gi, int col) {
    for (int i = 0; i < gi.nKey; ++i) {
        const qn_t* k = gi.keys[i]->key;
        if (k->nTyp == q_SC && static_cast<const qnSc*>(k)->column == col) return;
    }
    if (gi.nKey >= ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, gi.nKey + 1);
    gi.keys[gi.nKey++] = onNewSortKey(s, refTo(s, col, gi.in[col]));
}

int columnSource(const qn_t* e) { return e != nullptr && e->nTyp == q_SC ? static_cast<const qnSc*>(e)->source : 0; }
int columnNumber(const qn_t* e) { return e != nullptr && e->nTyp == q_SC ? static_cast<const qnSc*>(e)->column : 0; }

// Rewrites the expression in slot so that it reads the prepared input. Outside an aggregate a
// column has to be a grouping column; inside one it is looked up in the input and appended if new.
// With GROUP BY a, the list a, SUM(b), MAX(b) gives in = {a, b}, and both aggregates read column
// 1. In SUM(b + c) the addition stays in the aggregate, and b and c become separate columns.
void groupMap(OnStmt* s, qn_t** slot, int inAgg, int inDist, GroupInput& gi) {
    qn_t* e = *slot;
    if (e == nullptr) return;
    const int k = e->nTyp;
    if (k == q_SC || (k == q_UDF && !qtHasKind(e, q_AGG, nullptr))) {
        if (!inAgg) {
            // Searches the grouping columns only. Searching everything in in would let SUM(b), b
            // pass with GROUP BY a, because SUM had already added b.
            for (int j = 0; j < gi.ngroup; ++j)
                if (onExprEqual(gi.in[j], e) == 0) {
                    *slot = refTo(s, j, e);
                    return;
                }
            // A function call that is not itself a grouping expression is still valid if its
            // arguments are, so f(a) with GROUP BY a passes through its operand.
            if (k == q_UDF) {
                onForOperands(e, [&](qn_t** c) { groupMap(s, c, inAgg, inDist, gi); });
                return;
            }
            ON_FAIL(s, ERR_INV_PROJ_COL_IN_GROUP_BY, columnSource(e), columnNumber(e));
        }
        // Starts at 0, so an argument that is also a grouping column reuses it: SUM(a) with GROUP
        // BY a adds nothing.
        for (int j = 0; j < gi.nIn; ++j)
            if (onExprEqual(gi.in[j], e) == 0) {
                *slot = refTo(s, j, e);
                // The key is needed even for a column that is already there, since an aggregate
                // without DISTINCT may have added it; addKey ignores repeats.
                if (inDist) addKey(s, gi, j);
                return;
            }
        if (gi.nIn >= ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, gi.nIn + 1);
        const int j = gi.nIn++;
        gi.in[j] = onDup(s, e);
        *slot = refTo(s, j, e);
        if (inDist) addKey(s, gi, j);
        return;
    }
    switch (k) {
    case q_UDF:
        onForOperands(e, [&](qn_t** c) { groupMap(s, c, inAgg, inDist, gi); });
        return;
    case q_CSTAR: case q_CONST: case q_PARM: case q_OUTREF: case q_NULL: case q_DEFAULT: case q_DISTINCT:
        return;
    // The context items are the outer values handed to the subquery. A plain column among them
    // must be a grouping column, even inside an aggregate, and is renumbered in its own node
    // instead of being replaced; other items go through the normal mapping.
    case q_SUBQ: {
        auto* q = static_cast<qnSubq*>(e);
        qn_t** items = onCxtItems(q);
        for (int i = 0; items != nullptr && i < onCxtCount(q); ++i) {
            qn_t* c = items[i];
            if (c != nullptr && c->nTyp == q_SC) {
                int found = -1;
                for (int j = 0; j < gi.ngroup && found < 0; ++j)
                    if (onExprEqual(gi.in[j], c) == 0) found = j;
                if (found < 0) ON_FAIL(s, ERR_INV_OUTREF_COL_IN_GROUP_BY, columnSource(c), columnNumber(c));
                static_cast<qnSc*>(c)->column = static_cast<std::uint16_t>(found);
            } else {
                groupMap(s, &items[i], inAgg, inDist, gi);
            }
        }
        return;
    }
    case q_MINOP: case q_MAXOP: {
        auto* op = static_cast<qnOp*>(e);
        groupMap(s, &op->left, inAgg, inDist, gi);
        groupMap(s, &op->right, inAgg, inDist, gi);
        // Duplicates cannot change a minimum or maximum, so the marker is dropped without asking
        // for a DISTINCT or sort keys.
        if (op->left != nullptr && op->left->nTyp == q_DISTINCT) op->left = nullptr;
        return;
    }
    case q_AVG: case q_COUNT: case q_SUM: {
        auto* op = static_cast<qnOp*>(e);
        const bool dist = op->left != nullptr && op->left->nTyp == q_DISTINCT;
        // The marker turns inDist on for the whole argument, so the columns found below it also
        // become sort keys.
        groupMap(s, &op->right, inAgg, dist ? 1 : inDist, gi);
        if (dist) {
            op->left = nullptr;
            if (inAgg && op->right != nullptr && op->right->nTyp == q_CONST) {
                // The DISTINCT values of a constant are that one value: its
                // sum is the constant itself (NULL without rows), its count
                // 1 (0 without rows), which the group's generator makes of
                // a COUNT that keeps its marker; its average is unchanged.
                if (k == q_SUM) op->nTyp = q_MAXOP;
                if (k == q_COUNT) op->left = onNew<qnPair>(s, q_DISTINCT);
            } else if (inAgg && op->right != nullptr && !onIsConstLike(op->right->nTyp)) {
                // Asks for a DISTINCT node over the prepared input, which takes over from the
                // marker removed above. A constant-like argument adds no column and so does not
                // ask for one.
                gi.hasDistinct = 1;
            }
        }
        return;
    }
    case q_AGG: {
        // The only place that turns inAgg on: below this node columns may be appended to the input
        // instead of having to match a grouping column.
        auto* op = static_cast<qnOp*>(e);
        groupMap(s, &op->left, 1, inDist, gi);
        groupMap(s, &op->right, 1, inDist, gi);
        return;
    }
    default:
        break;
    }
    if (qtIsBinOp(k) || qtIsUnOp(k) || k == q_RANGE || k == q_LIST || k == q_VALLIST)
        onForOperands(e, [&](qn_t** c) { groupMap(s, c, inAgg, inDist, gi); });
}

// Sort nodes name their keys by column number instead of by a column reference; this builds that
// form with the type of like.
qnCnum* newCnum(OnStmt* s, int col, const qn_t* like) {
    auto* c = onNew<qnCnum>(s, q_CNUM);
    c->colNo = static_cast<std::uint16_t>(col);
    c->tl = onTypeOf(like);
    return c;
}

}  // namespace

// Puts a projection, an optional DISTINCT and a sort between the group and its old input. The
// grouping columns are numbered first, then the select list and HAVING are mapped, and the nodes
// are built last, when the final column count is known.
void onGroupTransform(OnStmt* s, qn_t** groupSlot) {
    auto* g = static_cast<qnGroup*>(*groupSlot);
    // Marks a group that is already rewritten. A second pass would take its references to the
    // prepared input for columns of the old one.
    if (g->w6 == 1) return;
    const int ng = g->ngroup;
    if (ng < 0 || ng > ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, ng);
    // ngroup, nIn and nKey are set below but hasDistinct is not, so this relies on onAlloc
    // returning zeroed memory.
    auto* gi = static_cast<GroupInput*>(onAlloc(s, sizeof(GroupInput)));
    gi->ngroup = ng;
    for (int k = 0; k < ng; ++k) {
        qn_t* e = g->groups[k];
        if (e == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, k);
        if (qtHasKind(e, q_AGG, nullptr)) ON_FAIL(s, ERR_AGG_IN_GROUP_BY, k);
        // Compares with gi->in and not g->groups, whose earlier entries have already been replaced
        // by references.
        for (int j = 0; j < k; ++j)
            if (onExprEqual(gi->in[j], e) == 0) ON_FAIL(s, ERR_DUP_GROUP_BY_COLUMN, columnSource(e), columnNumber(e));
        gi->in[k] = e;
        gi->keys[k] = onNewSortKey(s, refTo(s, k, e));
        g->groups[k] = refTo(s, k, e);
    }
    // Both counts must be set before the mapping starts, because groupMap appends behind the
    // grouping columns and keys.
    gi->nIn = ng;
    gi->nKey = ng;
    for (int i = 0; i < g->nproj; ++i) groupMap(s, &g->proj[i], 0, 0, *gi);
    groupMap(s, &g->having, 0, 0, *gi);

    qn_t** inputs = onNewArray(s, gi->nIn);
    for (int i = 0; i < gi->nIn; ++i) inputs[i] = gi->in[i];
    // Evaluates the collected expressions over the group's old input. SELECT COUNT(*) without
    // grouping collects none, so this projection then has no columns.
    qn_t* top = onNewProject(s, gi->nIn, inputs, g->input);
    if (gi->hasDistinct) {
        auto* d = onNew<qnPair>(s, q_DISTINCT);
        d->a = top;
        top = d;
    }
    if (gi->nKey == 0) {
        // The short form needs a select list that is exactly one aggregate; MAX(b) + 1 has another
        // node on top and keeps the plain input.
        const qn_t* p0 = g->nproj == 1 ? g->proj[0] : nullptr;
        const qn_t* fn = p0 != nullptr && p0->nTyp == q_AGG ? static_cast<const qnOp*>(p0)->right : nullptr;
        if (gi->nIn == 1 && fn != nullptr && static_cast<const qnOp*>(p0)->left == nullptr &&
            (fn->nTyp == q_MINOP || fn->nTyp == q_MAXOP)) {
            // MIN or MAX alone: the first non-null row of a one-row sort.
            auto* so = onNew<qnSort>(s, q_SORT);
            so->fgDummy = 1;
            so->nproj = 1;
            so->proj = onNewArray(s, 1);
            so->proj[0] = refTo(s, 0, gi->in[0]);
            so->ncol = 1;
            so->cols = onNewArray(s, 1);
            auto* key = onNewSortKey(s, newCnum(s, 0, gi->in[0]));
            // The wanted value has to come first: ascending order puts the minimum there,
            // descending the maximum.
            key->dir = fn->nTyp == q_MINOP ? QT_SORT_ASC : QT_SORT_DESC;
            so->cols[0] = key;
            // Nulls are removed below the sort, since one could otherwise be the first row. The
            // column reference is duplicated so that the filter and the sort's projection do not
            // share a node.
            qn_t* notNull = onNewUnary(s, q_NOT, onNewUnary(s, q_ISNULL, onDup(s, so->proj[0])));
            so->input = onNewFilter(s, notNull, top);
            top = so;
        }
    } else {
        auto* so = onNew<qnSort>(s, q_SORT);
        so->ncol = static_cast<std::int16_t>(gi->nKey);
        so->cols = onNewArray(s, gi->nKey);
        for (int i = 0; i < gi->nKey; ++i) {
            qnSortCol* key = gi->keys[i];
            // The number has to be read before the next line replaces the column reference it
            // comes from.
            const int col = columnNumber(key->key);
            key->key = newCnum(s, col, key->key);
            so->cols[i] = key;
        }
        so->nproj = static_cast<std::int16_t>(gi->nIn);
        so->proj = onNewArray(s, gi->nIn);
        // Passes every column through at its old position. The references already placed in the
        // group count on this: column i above the sort must still be in[i].
        for (int i = 0; i < gi->nIn; ++i) so->proj[i] = refTo(s, i, gi->in[i]);
        so->input = top;
        top = so;
    }
    g->input = top;
    // Set only after the new input is in place, so the mark stands for a finished rewrite.
    g->w6 = 1;
}
