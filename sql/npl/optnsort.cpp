// Sort and distinct blocks under the alternative planner: the block's
// requirement becomes an order that its input block is planned for; the
// sort the input's plan would put on top is then dropped when the block
// sorts itself, and the block sorts only when its input does not deliver
// the order.
#include "sql/npl/npl.h"
#include "sql/opt/opt.h"
#include "ut/src/uterrno.h"

namespace {

const qnSc* scOf(const qn_t* n) { return n != nullptr && n->nTyp == q_SC ? static_cast<const qnSc*>(n) : nullptr; }

const qnSc* projColumn(const on_t* on, int p) {
    if (on == nullptr || on->proj == nullptr || on->proj->items == nullptr || p < 0 || p >= on->proj->count)
        return nullptr;
    return scOf(on->proj->items[p]);
}

pl_t* newTemp(SCMD* stmt, PlanContext* cx) {
    pl_t* p = nullptr;
    plAlloc(stmt, cx, PL_TEMP, &p);
    return p;
}

void addValues(pl_t* to, const pl_t* from) {
    if (to == nullptr || from == nullptr) return;
    to->cs1 += from->cs1;
    to->cs2 += from->cs2;
    to->cs3 += from->cs3;
    to->nRows += from->nRows;
}

void planSources(SCMD* stmt, PlanContext* cx, on_t* on, int from) {
    for (int i = from; i <= on->nSrc && i < ON_SOURCE_SLOTS; ++i)
        if (on_t* s = onOf(on->srArr[i])) {
            optNode(stmt, cx, s);
            addValues(on->pPlan, s->pPlan);
        }
}

// Plans the input for the order; 1 when its plan delivers the order
// without a sort of its own (a sort on top of the input's plan is dropped,
// the block sorts instead).
int planFor(SCMD* stmt, PlanContext* cx, on_t* in, OrderDesc* order) {
    // An order starting with a nested block is never asked of the input:
    // it gets a plan without one and the block sorts.
    const int first = order->count > 0 ? order->items[0].src : 0;
    const bool nested = first >= 1 && first <= in->nSrc && onOf(in->srArr[first]) != nullptr;
    in->reqOrder = nested ? nullptr : order;
    optNode(stmt, cx, in);
    int delivered = 0;
    pl_t* p = in->pPlan;
    if (p != nullptr && p->pType == PL_SORT) {
        in->pPlan = p->inPlan;
        if (in->pPlan != nullptr) in->pPlan->wrap = 0;
    } else if (!nested && p != nullptr && ordMeets(in, p->oOrd, order) == 1) {
        delivered = 1;
    }
    in->reqOrder = nullptr;
    in->pOrdPl = nullptr;
    return delivered;
}

bool joinBlock(const on_t* on) { return on != nullptr && (on->onTyp == ON_SCAN || on->onTyp == ON_JOIN); }

}  // namespace

void nplSortBlock(SCMD* stmt, PlanContext* cx, on_t* on) {
    on->fgSort = 1;
    on->pPlan = newTemp(stmt, cx);
    if (on->reqOrder != nullptr) {
        // An order asked of a sort block is its own sort's; the input is
        // still planned.
        on->pOrdPl = nullptr;
        planSources(stmt, cx, on, 1);
        return;
    }
    const qnSort* q = on->qn != nullptr && on->qn->nTyp == q_SORT ? static_cast<const qnSort*>(on->qn) : nullptr;
    qn_t* saved = on->srArr != nullptr && on->nSrc >= 1 ? on->srArr[1] : nullptr;
    on_t* in = onOf(saved);
    on_t* distinct = nullptr;
    if (in != nullptr && in->onTyp == ON_DISTINCT && in->nSrc >= 1) {
        distinct = in;
        in = onOf(in->srArr[1]);
    }
    OrderDesc* order = nullptr;
    nplOrdAlloc(stmt, cx, &order);
    order->count = 0;
    order->next = nullptr;
    bool usable = q != nullptr && joinBlock(in);
    auto key = [&](int k, int* p) -> const qnSortCol* {
        const qn_t* c = q->cols != nullptr ? q->cols[k] : nullptr;
        if (c == nullptr || c->nTyp != q_SORTCOL) return nullptr;
        const auto* sc = static_cast<const qnSortCol*>(c);
        const qnSc* kc = scOf(sc->key);
        if (kc == nullptr) return nullptr;
        *p = kc->column;
        return sc;
    };
    int p0 = 0;
    if (usable && q->ncol >= 1 && (key(0, &p0) == nullptr || projColumn(in, p0) == nullptr)) usable = false;
    if (usable && q->ncol < 1) PL_FAIL(stmt, ERR_SQL_INTERNAL, q->ncol);
    // Every item must be a plain column of the input, and the order must
    // fit: otherwise the block sorts what its input gives.
    bool named[ON_MAX_COLUMNS + 1] = {};
    for (int k = 0; usable && k < q->ncol; ++k) {
        int p = 0;
        const qnSortCol* sc = key(k, &p);
        const qnSc* m = sc != nullptr ? projColumn(in, p) : nullptr;
        if (m == nullptr || order->count >= PL_MAX_ORDER) {
            usable = false;
            break;
        }
        if (p <= ON_MAX_COLUMNS) named[p] = true;
        order->items[order->count++] =
            OrderItem{m->source, static_cast<std::int16_t>(m->column),
                      static_cast<std::int16_t>(sc->dir == QT_SORT_ASC ? PL_ORD_ASC : PL_ORD_DESC)};
    }
    if (usable && distinct != nullptr) {
        const int np = in->proj != nullptr ? in->proj->count : 0;
        for (int p = 0; p < np && usable; ++p) {
            if (p <= ON_MAX_COLUMNS && named[p]) continue;
            const qnSc* m = projColumn(in, p);
            if (m == nullptr || order->count >= PL_MAX_ORDER) {
                usable = false;
                break;
            }
            order->items[order->count++] = OrderItem{m->source, static_cast<std::int16_t>(m->column), PL_ORD_ANY};
        }
    }
    if (!usable) {
        nplOrdFree(cx, order);
        on->pOrdPl = nullptr;
        planSources(stmt, cx, on, 1);
        return;
    }
    if (distinct != nullptr) {
        // One sort serves both: the DISTINCT leaves the tree and this block
        // removes the duplicates.
        on->srArr[1] = in;
        on->fgDist = 1;
    }
    if (planFor(stmt, cx, in, order) == 1) on->fgSort = 0;
    addValues(on->pPlan, in->pPlan);
    planSources(stmt, cx, on, 2);
}

void nplDistinctBlock(SCMD* stmt, PlanContext* cx, on_t* on) {
    on->pPlan = newTemp(stmt, cx);
    on->fgSort = 1;
    on_t* in = on->nSrc >= 1 && on->srArr != nullptr ? onOf(on->srArr[1]) : nullptr;
    OrderDesc* order = nullptr;
    const int np = in != nullptr && in->proj != nullptr ? in->proj->count : 0;
    bool usable = joinBlock(in) && np >= 1 && np <= PL_MAX_ORDER;
    for (int p = 0; usable && p < np; ++p) usable = projColumn(in, p) != nullptr;
    if (usable) {
        nplOrdAlloc(stmt, cx, &order);
        order->count = np;
        order->next = nullptr;
        for (int p = 0; p < np; ++p) {
            const qnSc* m = projColumn(in, p);
            order->items[p] = OrderItem{m->source, static_cast<std::int16_t>(m->column), PL_ORD_ANY};
        }
        if (planFor(stmt, cx, in, order) == 1) on->fgSort = 0;
        addValues(on->pPlan, in->pPlan);
        planSources(stmt, cx, on, 2);
    } else {
        planSources(stmt, cx, on, 1);
    }
}
