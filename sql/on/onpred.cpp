// Predicate normalisation: a column stands on the left of a comparison when
// one side is a column, NOT is pushed down to the comparisons, every
// subquery gets its own ON tree, comparisons with ANY or ALL become EXISTS
// tests (onanyall), and a filter's conjuncts become one filter each.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

// Gives the operator that keeps a comparison true to its meaning once its sides are swapped: 5 < a
// becomes a > 5. Equality and inequality read the same both ways and come back unchanged through
// the default.
int mirror(int k) {
    switch (k) {
    case q_LES: return q_GRT;
    case q_GRT: return q_LES;
    case q_LEQ: return q_GEQ;
    case q_GEQ: return q_LEQ;
    default: return k;
    }
}

// The complement, not the mirror: a < 5 becomes a >= 5. Pass only the six comparison kinds, since
// the default answers q_LEQ for whatever is left.
int negate(int k) {
    switch (k) {
    case q_LES: return q_GEQ;
    case q_LEQ: return q_GRT;
    case q_EQL: return q_NEQ;
    case q_NEQ: return q_EQL;
    case q_GEQ: return q_LES;
    default: return q_LEQ;   // q_GRT
    }
}

// An aggregate query without grouping columns and without HAVING yields
// exactly one row; with a HAVING it may yield none.
bool yieldsOneRow(const qn_t* query) {
    if (query == nullptr || query->nTyp != q_GROUP) return false;
    auto* g = static_cast<const qnGroup*>(query);
    return g->ngroup == 0 && g->having == nullptr;
}

void normalizeComparison(OnStmt* s, qn_t** slot) {
    auto* op = static_cast<qnOp*>(*slot);
    // The swap is skipped when the left side is a column already, so a comparison of two columns
    // keeps its order. It comes before the quantifier test, so a quantifier facing a column from
    // the left is found on the right below.
    if (op->right != nullptr && op->right->nTyp == q_SC && (op->left == nullptr || op->left->nTyp != q_SC)) {
        qn_t* t = op->left;
        op->left = op->right;
        op->right = t;
        op->nTyp = static_cast<std::int16_t>(mirror(op->nTyp));
    }
    if (op->right != nullptr && (op->right->nTyp == q_ANY || op->right->nTyp == q_ALL)) {
        auto* quant = static_cast<qnUnary*>(op->right);
        if (quant->operand == nullptr || quant->operand->nTyp != q_SUBQ)
            ON_FAIL(s, ERR_SQL_INTERNAL, quant->operand != nullptr ? quant->operand->nTyp : 0);
        // Over exactly one row ANY and ALL both mean the plain comparison, so the quantifier is
        // dropped: a > ALL (SELECT MAX(x) FROM s) becomes a > (SELECT MAX(x) FROM s). This has to
        // be asked while the query is still a q_GROUP, before normalising turns it into an ON
        // tree.
        if (yieldsOneRow(static_cast<qnSubq*>(quant->operand)->query)) {
            op->right = quant->operand;
            onNormalize(s, &op->left);
            onNormalize(s, &op->right);
            return;
        }
        // The rewrite works on the slot, so normalising continues from the slot and no longer from
        // op.
        onAnyAll(s, slot);
        onNormalize(s, slot);
        return;
    }
    onNormalize(s, &op->left);
    onNormalize(s, &op->right);
}

// Moves a NOT down one level and hands the slot back to onNormalize, which meets any NOT that is
// now deeper.
void normalizeNot(OnStmt* s, qn_t** slot) {
    auto* no = static_cast<qnUnary*>(*slot);
    qn_t* e = no->operand;
    if (e == nullptr) return;
    const int k = e->nTyp;
    if (onIsComparison(k)) {
        auto* c = static_cast<qnOp*>(e);
        // The quantifier flips along with the operator: NOT (a = ANY q) is a <> ALL q.
        if (c->right != nullptr && c->right->nTyp == q_ANY)
            c->right->nTyp = q_ALL;
        else if (c->right != nullptr && c->right->nTyp == q_ALL)
            c->right->nTyp = q_ANY;
        c->nTyp = static_cast<std::int16_t>(negate(k));
        *slot = c;
        onNormalize(s, slot);
    } else if (k == q_AND || k == q_OR) {
        auto* c = static_cast<qnOp*>(e);
        // De Morgan: NOT (a < 1 AND b = 2) becomes a >= 1 OR b <> 2. The old NOT node is reused
        // for the left half, so only the right half needs a new one.
        qnUnary* right = onNewUnary(s, q_NOT, c->right);
        no->operand = c->left;
        c->nTyp = static_cast<std::int16_t>(k == q_AND ? q_OR : q_AND);
        c->left = no;
        c->right = right;
        *slot = c;
        onNormalize(s, slot);
    } else if (k == q_NOT) {
        *slot = static_cast<qnUnary*>(e)->operand;
        onNormalize(s, slot);
    } else {
        // Other operands, such as EXISTS, keep their NOT and are only normalised beneath it.
        onNormalize(s, &no->operand);
    }
}

}  // namespace

// Takes the address of the pointer because the node itself may be replaced. Null is accepted, and
// kinds without a rule here stay as they are.
void onNormalize(OnStmt* s, qn_t** slot) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (onIsComparison(k)) {
        normalizeComparison(s, slot);
        return;
    }
    switch (k) {
    case q_VALLIST: {
        auto* l = static_cast<qnList*>(n);
        for (int i = 0; l->items != nullptr && i < l->count; ++i) onNormalize(s, &l->items[i]);
        return;
    }
    case q_SUBQ: {
        auto* q = static_cast<qnSubq*>(n);
        if (q->query == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, q_SUBQ);
        // Lets an expression be normalised again without transforming its subquery twice.
        if (q->query->nTyp == q_ON) return;   // already has its ON tree
        // The subquery starts with its own state and column map; what they hold afterwards is not
        // passed to the enclosing block.
        int state = 0, nCol = 0;
        ColumnMap map{};
        onTransform(s, &q->query, &state, &nCol, map);
        return;
    }
    case q_NOT:
        normalizeNot(s, slot);
        return;
    case q_EXISTS: {
        auto* u = static_cast<qnUnary*>(n);
        if (u->operand == nullptr || u->operand->nTyp != q_SUBQ)
            ON_FAIL(s, ERR_SQL_INTERNAL, u->operand != nullptr ? u->operand->nTyp : 0);
        onNormalize(s, &u->operand);
        return;
    }
    case q_NEG: case q_ABS: case q_ISNULL: case q_ANY: case q_ALL:
        onNormalize(s, &static_cast<qnUnary*>(n)->operand);
        return;
    default:
        break;
    }
    // The range test depends on the numeric order of the node kinds from q_ADD to q_IN.
    if (k == q_LIKE || k == q_OR || k == q_AND || (k >= q_ADD && k <= q_IN)) {
        auto* op = static_cast<qnOp*>(n);
        onNormalize(s, &op->left);
        onNormalize(s, &op->right);
    }
}

// The right conjunct stays in the given filter and the left moves into a new one below it; the
// loop follows the right side, the recursion the left. (p AND q) AND r over T becomes r over q
// over p over T, with the original node still on top.
void onSplitAnd(OnStmt* s, qnPair* filter) {
    while (filter->a != nullptr && filter->a->nTyp == q_AND) {
        auto* a = static_cast<qnOp*>(filter->a);
        qnPair* f2 = onNewFilter(s, a->left, filter->b);
        filter->a = a->right;
        filter->b = f2;
        onSplitAnd(s, f2);
    }
}

void onPredicate(OnStmt* s, qn_t** filterSlot, int split) {
    auto* f = static_cast<qnPair*>(*filterSlot);
    // Normalising comes first because it can create conjuncts: NOT (a = 1 OR b = 2) turns into a
    // <> 1 AND b <> 2, which then splits into two filters.
    onNormalize(s, &f->a);
    if (split) onSplitAnd(s, f);
}

int onMirrorOp(int k) { return mirror(k); }
int onNegateOp(int k) { return negate(k); }
