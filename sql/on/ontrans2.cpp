// The walk down one block's PROJECT and FILTER nodes to its table or join,
// and the placing of a projection or filter over a block that is already
// complete (a grouped or sorted view): projections merge into the block's
// output list, filter conjuncts without aggregates move down to the block
// that reads the rows, and those with aggregates join the group's HAVING.
#include "sql/on/cgcount.h"
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

// The predicates of a filter chain, top first, after splitting its ANDs.
int gather(OnStmt* s, qn_t* top, qn_t** preds) {
    if (top == nullptr || top->nTyp != q_FILTER) ON_FAIL(s, ERR_SQL_INTERNAL, top != nullptr ? top->nTyp : 0);
    // The split must come first: it leaves one FILTER per conjunct, and the loop below takes one
    // predicate from each node.
    onSplitAnd(s, static_cast<qnPair*>(top));
    int n = 0;
    for (qn_t* f = top; f != nullptr && f->nTyp == q_FILTER; f = static_cast<qnPair*>(f)->b) {
        if (n >= ON_MAX_FACTORS) ON_FAIL(s, ERR_TOO_MANY_FACTOR);
        preds[n++] = static_cast<qnPair*>(f)->a;
    }
    return n;
}

// The predicates in order as one AND chain: ((p1 AND p2) AND p3).
qn_t* combine(OnStmt* s, qn_t* const* preds, int n) {
    qn_t* c = nullptr;
    // With n of 0 the result stays null, which the callers read as nothing left to place.
    for (int i = 0; i < n; ++i) c = onAndInto(s, c, preds[i]);
    return c;
}

// Must run before addFactor, which writes into faArr without checking that it exists. An array
// already there is kept with its factors.
void allocFactors(OnStmt* s, on_t* on) {
    if (on->faArr == nullptr) on->faArr = static_cast<fa_t*>(onAlloc(s, sizeof(fa_t) * ON_FACTOR_SLOTS));
}

void addFactor(OnStmt* s, on_t* on, qn_t* pred) {
    if (on->nFac >= ON_MAX_FACTORS) ON_FAIL(s, ERR_TOO_MANY_FACTOR);
    fa_t& fa = on->faArr[++on->nFac];
    fa = fa_t{};
    fa.faExp = pred;
}

void addSubq(on_t* on, int n) {
    // The count is stored in one byte, so the sum is formed as an int and capped: 250 + 10 is kept
    // as 255 instead of wrapping to 4.
    const int v = on->nSubq + n;
    on->nSubq = static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

int countSubq(qn_t* e) {
    std::int16_t n = 0;
    cgCountSubq(e, &n);
    return n;
}

}  // namespace

// Raises the column number of every reference in the expression by one, so column 0 becomes 1. The
// nodes are changed in place, so a node reachable twice would be shifted twice. The walk does not
// look at the source number.
void onShiftColumns(qn_t* expr) {
    if (expr == nullptr) return;
    if (expr->nTyp == q_SC) {
        ++static_cast<qnSc*>(expr)->column;
        return;
    }
    onForOperands(expr, [](qn_t** c) { onShiftColumns(*c); });
}

// Moves the conjuncts without aggregates to the node that reads the rows and leaves the others in
// *filterSlot, or null when all have moved. The predicates must already be written in terms of the
// lower block's expressions; onPlaceOverBlock substitutes them before calling.
void onPushFilters(OnStmt* s, on_t* start, qn_t** filterSlot, int* nSubq) {
    qn_t* preds[ON_MAX_FACTORS];
    const int n = gather(s, *filterSlot, preds);
    on_t* target = start;
    for (;;) {
        if (target == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, 0);
        const int t = target->onTyp;
        if (t == ON_GROUP || t == ON_SORT) {
            // Groups and sorts take no factors here, so the search goes on to their single source.
            // If that is not an ON node, the null test at the top of the loop fails the statement.
            target = onOf(target->srArr[1]);
            continue;
        }
        if (t == ON_JOIN || t == ON_MAD || t == ON_SCAN || t == ON_TEMP) break;
        ON_FAIL(s, ERR_SQL_INTERNAL, t);
    }
    allocFactors(s, target);
    qn_t* stay[ON_MAX_FACTORS];
    int nStay = 0;
    for (int i = 0; i < n; ++i) {
        int sub = 0;
        // An aggregate has a value only after grouping, so such a predicate cannot be tested on
        // the rows. Its subqueries are counted in *nSubq for the caller to add to the group that
        // takes it.
        if (!qtHasKind(preds[i], q_AGG, &sub)) {
            addFactor(s, target, preds[i]);
            addSubq(target, sub);
        } else {
            stay[nStay++] = preds[i];
            *nSubq += countSubq(preds[i]);
        }
    }
    *filterSlot = combine(s, stay, nStay);
}

// Unlike onPushFilters this moves nothing down: the conjuncts all come back in *filterSlot as one
// AND chain, and their subqueries are counted for the caller.
void onMadFilters(OnStmt* s, on_t* mad, qn_t** filterSlot, int* nSubq) {
    if (mad->onTyp != ON_MAD) ON_FAIL(s, ERR_SQL_INTERNAL, mad->onTyp);
    qn_t* preds[ON_MAX_FACTORS];
    const int n = gather(s, *filterSlot, preds);
    allocFactors(s, mad);
    for (int i = 0; i < n; ++i) *nSubq += countSubq(preds[i]);
    *filterSlot = combine(s, preds, n);
}

// Absorbs one PROJECT or FILTER into the finished block in *current. The caller then puts *current
// in the node's slot, so whatever is not taken over here would be lost.
void onPlaceOverBlock(OnStmt* s, qn_t** slot, on_t** current) {
    on_t* b = *current;
    qn_t* n = *slot;
    const int t = b->onTyp;
    if (t == ON_DISTINCT || t == ON_UNION) {
        // Only a projection that delivers the block's columns as they are
        // can go; anything else would need the block materialised.
        if (n->nTyp == q_PROJECT) {
            auto* p = static_cast<qnList*>(n);
            // Item i must be column i of source 1. For a block of three columns only the
            // references 0, 1, 2 in that order pass; a reordered, shortened or computed list is
            // refused.
            bool same = p->count == b->nCol;
            for (int i = 0; same && i < p->count; ++i) {
                const qn_t* e = p->items[i];
                same = e != nullptr && e->nTyp == q_SC && static_cast<const qnSc*>(e)->source == 1 &&
                       static_cast<const qnSc*>(e)->column == i;
            }
            if (same) return;
        }
        ON_FAIL(s, ERR_SQL_UNIMPLEMENT, n->nTyp, t);
    }
    // Over any other complete block the node would be lost: refused.
    if (t != ON_GROUP && t != ON_SORT && t != ON_MAD && t != ON_TEMP) ON_FAIL(s, ERR_SQL_UNIMPLEMENT, n->nTyp, t);
    if (n->nTyp == q_PROJECT) {
        auto* p = static_cast<qnList*>(n);
        // Over a SORT the projection is not merged. It becomes a TEMP node of its own with the
        // sort as source 1, its references move up by one column, and *current now names the new
        // top.
        if (t == ON_SORT) {
            on_t* temp = nullptr;
            onNewNode(s, p, &temp, nullptr, 0);
            temp->onTyp = ON_TEMP;
            temp->nCol = p->count;
            temp->proj = p;
            for (int i = 0; i < p->count; ++i) onShiftColumns(p->items[i]);
            temp->srArr[1] = b;
            *current = temp;
            return;
        }
        int count = 0;
        qn_t** list = nullptr;
        onOutputList(s, b, &count, &list);
        // References to the block's output are replaced by the expressions behind them. Over a
        // block that delivers a and SUM(b), a projection of column 1 becomes SUM(b), and the new
        // list then takes the place of the old one.
        for (int i = 0; i < p->count; ++i) onSubstitute(s, &p->items[i], count, list);
        onSetOutputList(s, b, p->count, p->items);
        if (t == ON_GROUP || t == ON_MAD) b->nCol = p->count;
        return;
    }
    if (n->nTyp != q_FILTER) ON_FAIL(s, ERR_SQL_INTERNAL, n->nTyp);
    auto* f = static_cast<qnPair*>(n);
    onNormalize(s, &f->a);
    int count = 0;
    qn_t** list = nullptr;
    onOutputList(s, b, &count, &list);
    // This has to precede the placing below, because the predicate leaves this level and must no
    // longer refer to the block's output columns.
    onSubstitute(s, &f->a, count, list);
    qn_t* rest = n;
    int nSubq = 0;
    if (t == ON_MAD) {
        onMadFilters(s, b, &rest, &nSubq);
        addSubq(b, nSubq);
        auto* m = static_cast<qnMGroup*>(b->qn);
        m->having = onAndInto(s, m->having, rest);
        return;
    }
    // The push starts at the block's source, so for a sort over a group it passes through the
    // group to the node that reads the rows.
    onPushFilters(s, onOf(b->srArr[1]), &rest, &nSubq);
    if (rest == nullptr) return;
    // Predicates with aggregates need a group to hold them: the block itself, or the one directly
    // under it.
    on_t* g = t == ON_GROUP ? b : onOf(b->srArr[1]);
    if (g == nullptr || g->onTyp != ON_GROUP) ON_FAIL(s, ERR_SQL_UNIMPLEMENT, q_AGG, t);
    addSubq(g, nSubq);
    auto* gq = static_cast<qnGroup*>(g->qn);
    gq->having = onAndInto(s, gq->having, rest);
}

// *current is the node that collects the chain, null while there is none yet. *state tells the
// caller what was found at the bottom, and with it whether the nodes above are merged into a
// finished block or left in the chain.
void onTransformBlock(OnStmt* s, qn_t** slot, int* state, int* nCol, on_t** current, std::int16_t* map) {
    qn_t* n = *slot;
    if (n == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, 0);
    switch (n->nTyp) {
    case q_TABLE:
        // With no node yet the table gets one of its own. Otherwise it is part of the node in
        // *current and only its columns are counted.
        if (*current == nullptr) {
            on_t* on = nullptr;
            onNewNode(s, n, &on, nullptr, 0);
            *current = on;
            *nCol = on->nCol;
        } else {
            *nCol = onNodeColumns(s, n);
        }
        onSetMap(map, *nCol);
        *state = ON_ST_TABLE;
        return;
    case q_ALIAS:
        onTransformBlock(s, &static_cast<qnAlias*>(n)->node, state, nCol, current, map);
        return;
    case q_PROJECT: case q_FILTER: {
        on_t* local = *current;
        qn_t** input = n->nTyp == q_PROJECT ? &static_cast<qnList*>(n)->link : &static_cast<qnPair*>(n)->b;
        onTransformBlock(s, input, state, nCol, &local, map);
        if (n->nTyp == q_PROJECT) *nCol = static_cast<qnList*>(n)->count;
        if (*state == ON_ST_BLOCK) {
            onPlaceOverBlock(s, slot, &local);
            *current = local;
            *slot = local;
            if (n->nTyp == q_PROJECT) onSetMap(map, *nCol);
            return;
        }
        // The filter stays in the chain; transformChain later turns it into a factor of the node.
        if (n->nTyp == q_FILTER) onPredicate(s, slot, 1);
        if (*current == nullptr) *current = local;
        return;
    }
    case q_GROUP: case q_SORT: case q_DISTINCT: case q_UNION:
        onTransform(s, slot, state, nCol, map);
        *current = onOf(*slot);
        return;
    case q_ON:
        *current = static_cast<on_t*>(n);
        *nCol = static_cast<on_t*>(n)->nCol;
        onSetMap(map, *nCol);
        *state = ON_ST_BLOCK;
        return;
    case q_JOIN: case q_OJOIN:
        // An inner join found while a node exists is merged into that node. An outer join in the
        // same place is left untouched and reported as ON_ST_OUTER with no columns.
        if (*current == nullptr || n->nTyp == q_JOIN) {
            const bool isNew = *current == nullptr;
            if (isNew) {
                on_t* on = nullptr;
                onNewNode(s, n, &on, nullptr, 0);
                *current = on;
            }
            for (int i = 0; i < ON_SOURCE_SLOTS; ++i) map[i] = 0;
            // map[0] carries the number of sources; transformChain reads it before it sums the
            // entries behind it.
            map[0] = static_cast<qnList*>(n)->count;
            onJoin(s, slot, nCol, *current, map, isNew ? 1 : 0);
            *state = ON_ST_JOIN;
            return;
        }
        *nCol = 0;
        *state = ON_ST_OUTER;
        return;
    default:
        ON_FAIL(s, ERR_SQL_INTERNAL, n->nTyp);
    }
}
