// Comparisons with ANY or ALL over a subquery rewritten as EXISTS tests of
// a correlated subquery: the compared value moves into the subquery as an
// outer reference, and the comparison becomes part of the subquery's WHERE
// or HAVING.
//
//   x op ANY (SELECT y ... WHERE p)  ->  EXISTS (SELECT y ... WHERE p AND x op y)
//   x op ALL (SELECT y ... WHERE p)  ->  NOT EXISTS (SELECT y ... WHERE p AND
//                                          (x nop y OR y IS NULL OR x IS NULL))
//
// ALL keeps the NULL test of x inside the one EXISTS, so ALL over no rows is
// true whatever x is, and over some rows a NULL x is never true.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

struct RefList {
    qn_t* items[ON_MAX_CONTEXT];
    int count;
};

// Every column and aggregate of the expression in *slot becomes an outer
// reference through the subquery's context list (entries base + position
// in list); an outer reference already there reaches one level further.
void onOuterRefs(OnStmt* s, qn_t** slot, RefList* list, int sqId, int base) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (k == q_SC || k == q_AGG) {
        if (list->count >= ON_MAX_CONTEXT) ON_FAIL_LIMIT(s, ERR_TOO_MANY_OUTREF, ON_MAX_CONTEXT, list->count + 1);
        const int idx = base + list->count;
        list->items[list->count++] = n;
        auto* ref = onNew<qnScRef>(s, q_SCREF);
        ref->tl = onTypeOf(n);
        ref->nul = static_cast<std::int16_t>(onNulOf(n));
        ref->sqId = static_cast<std::uint16_t>(sqId);
        ref->index = static_cast<std::uint16_t>(idx);
        auto* o = onNew<qnOutRef>(s, q_OUTREF);
        o->level = 1;
        o->node = ref;
        *slot = o;
        return;
    }
    if (k == q_OUTREF) {
        ++static_cast<qnOutRef*>(n)->level;
        return;
    }
    if (qtIsBinOp(k) || (qtIsUnOp(k) && k != q_CURRENT) || k == q_UDF)
        onForOperands(n, [&](qn_t** c) { onOuterRefs(s, c, list, sqId, base); });
}

// A copy of the expression with every column reference c replaced by a
// copy of projected column c of the group.
void onSubstituteCopy(OnStmt* s, qn_t** slot, const qnGroup* g) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    if (n->nTyp == q_SC) {
        const int c = static_cast<qnSc*>(n)->column;
        if (c >= g->nproj || g->proj == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, c, g->nproj);
        *slot = onDup(s, g->proj[c]);
        return;
    }
    onForOperands(n, [&](qn_t** c) { onSubstituteCopy(s, c, g); });
}

// The subquery's query without the sort that SELECT DISTINCT left on top:
// duplicates change neither ANY, ALL nor EXISTS.
void dropDistinct(OnStmt* s, qnSubq* sq) {
    for (;;) {
        qn_t* q = sq->query;
        if (q != nullptr && q->nTyp == q_SORT && static_cast<qnSort*>(q)->fgDist) {
            auto* so = static_cast<qnSort*>(q);
            sq->query = onNewProject(s, so->nproj, so->proj, so->input);
        } else if (q != nullptr && q->nTyp == q_DISTINCT && static_cast<qnPair*>(q)->a != nullptr) {
            sq->query = static_cast<qnPair*>(q)->a;
        } else {
            return;
        }
    }
}

}  // namespace

void onAnyAll(OnStmt* s, qn_t** slot) {
    auto* cmp = static_cast<qnOp*>(*slot);
    auto* quant = static_cast<qnUnary*>(cmp->right);
    const bool all = quant->nTyp == q_ALL;
    auto* sq = static_cast<qnSubq*>(quant->operand);
    const int op = cmp->nTyp;

    qn_t* a = onDup(s, cmp->left);

    dropDistinct(s, sq);
    qn_t* q = sq->query;
    if (q == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, 0);
    bool having = false;
    qn_t* y = nullptr;
    qn_t** place = nullptr;     // where the condition is ANDed
    qnList* newFilterOver = nullptr;
    if (q->nTyp == q_PROJECT && (static_cast<qnList*>(q)->link == nullptr ||
                                 static_cast<qnList*>(q)->link->nTyp != q_GROUP)) {
        auto* p = static_cast<qnList*>(q);
        if (p->count != 1) ON_FAIL(s, ERR_SQL_INTERNAL, p->count);
        y = p->items[0];
        if (p->link != nullptr && p->link->nTyp == q_FILTER)
            place = &static_cast<qnPair*>(p->link)->a;
        else
            newFilterOver = p;
    } else if (q->nTyp == q_GROUP) {
        auto* g = static_cast<qnGroup*>(q);
        if (g->nproj != 1) ON_FAIL(s, ERR_SQL_INTERNAL, g->nproj);
        y = g->proj[0];
        place = &g->having;
        having = true;
    } else if (q->nTyp == q_PROJECT) {
        auto* p = static_cast<qnList*>(q);
        auto* g = static_cast<qnGroup*>(p->link);
        if (p->count != 1) ON_FAIL(s, ERR_SQL_INTERNAL, p->count);
        y = onDup(s, p->items[0]);
        onSubstituteCopy(s, &y, g);
        place = &g->having;
        having = true;
    } else {
        ON_FAIL(s, ERR_SQL_UNIMPLEMENT, q->nTyp);
    }

    RefList list{};
    const int base = onCxtCount(sq);
    onOuterRefs(s, &a, &list, sq->sqId, base);
    if (list.count > 0) {
        const int joined = base + list.count;
        if (joined > ON_MAX_CONTEXT) ON_FAIL_LIMIT(s, ERR_TOO_MANY_OUTREF, ON_MAX_CONTEXT, joined);
        auto* cx = onNew<qnList>(s, q_CXTLIST);
        cx->count = static_cast<std::int16_t>(joined);
        cx->items = onNewArray(s, joined);
        qn_t** old = onCxtItems(sq);
        for (int i = 0; i < base; ++i) cx->items[i] = old[i];
        for (int i = 0; i < list.count; ++i) cx->items[base + i] = list.items[i];
        sq->cxt = cx;
    }

    qn_t* cond = nullptr;
    if (!all) {
        cond = having ? onNewOp(s, onMirrorOp(op), onDup(s, y), a) : onNewOp(s, op, a, onDup(s, y));
    } else {
        const int nop = onNegateOp(op);
        qn_t* a2 = onDup(s, a);
        qn_t* cmpY = having ? onNewOp(s, onMirrorOp(nop), onDup(s, y), a) : onNewOp(s, nop, a, onDup(s, y));
        qn_t* yNull = onNewUnary(s, q_ISNULL, onDup(s, y));
        qn_t* xNull = onNewUnary(s, q_ISNULL, a2);
        cond = onNewOp(s, q_OR, onNewOp(s, q_OR, cmpY, yNull), xNull);
    }
    if (newFilterOver != nullptr)
        newFilterOver->link = onNewFilter(s, cond, newFilterOver->link);
    else
        *place = onAndInto(s, *place, cond);

    qn_t* exists = onNewUnary(s, q_EXISTS, sq);
    *slot = all ? static_cast<qn_t*>(onNewUnary(s, q_NOT, exists)) : exists;
}
