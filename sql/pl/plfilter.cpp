// Plans of FILTER blocks: a predicate over the block's inputs that could
// not be pushed into a scan. The block's plan carries the costs and rows of
// its inputs and of the last subquery met in its predicate.
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"

namespace {

void addValues(pl_t* to, const pl_t* from) {
    if (from == nullptr) return;
    to->cs1 += from->cs1;
    to->cs2 += from->cs2;
    to->cs3 += from->cs3;
    to->nRows += from->nRows;
}

}  // namespace

void plFindSubquery(SCMD* stmt, PlanContext* cx, on_t** out, qn_t* e) {
    for (int depth = 0; e != nullptr && depth < QT_DUP_MAX_DEPTH; ++depth) {
        const int k = e->nTyp;
        if (k == q_CONVERT) {
            e = static_cast<qnUnary*>(e)->operand;
        } else if (k == q_VALLIST) {
            auto* l = static_cast<qnList*>(e);
            for (int i = 0; i < l->count && l->items != nullptr; ++i) plFindSubquery(stmt, cx, out, l->items[i]);
            return;
        } else if (k == q_SUBQ) {
            on_t* on = onOf(static_cast<qnSubq*>(e)->query);
            if (on != nullptr) {
                *out = on;
                optNode(stmt, cx, on);
            }
            return;
        } else if ((k >= q_LES && k <= q_DIV) || (k >= q_MINOP && k <= q_IN)) {
            plFindSubquery(stmt, cx, out, static_cast<qnOp*>(e)->left);
            e = static_cast<qnOp*>(e)->right;
        } else if (k == q_NOT || k == q_NEG || (k >= q_ABS && k <= q_EXISTS)) {
            e = static_cast<qnUnary*>(e)->operand;
        } else {
            return;
        }
    }
}

void plPlanFilter(SCMD* stmt, PlanContext* cx, on_t* block) {
    pl_t* p = nullptr;
    plAlloc(stmt, cx, PL_TEMP, &p);
    p->cs1 = p->cs2 = p->cs3 = p->nRows = 0.0f;
    p->oOrd = nullptr;
    p->inPlan = nullptr;
    block->pPlan = p;
    for (int i = 1; i <= block->nSrc && i < ON_SOURCE_SLOTS; ++i) {
        on_t* s = onOf(block->srArr[i]);
        if (s == nullptr) continue;
        optNode(stmt, cx, s);
        addValues(p, s->pPlan);
    }
    // The block's predicate: the condition of its q_FILTER node.
    qn_t* cond = block->qn;
    if (cond != nullptr && cond->nTyp == q_FILTER) cond = static_cast<qnPair*>(cond)->a;
    on_t* last = nullptr;
    plFindSubquery(stmt, cx, &last, cond);
    if (last != nullptr) addValues(p, last->pPlan);
}
