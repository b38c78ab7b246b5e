// Outer references and subqueries. A column that a subquery finds in an
// enclosing scope is wrapped in a q_OUTREF and queued on that scope; when
// the subquery nested directly in that scope is complete, every queued
// reference hands its column to the subquery's context list and reads it
// back through a q_SCREF. An aggregate whose argument uses columns of one
// enclosing query only is computed by that query: the whole aggregate
// becomes the outer reference.
#include <climits>

#include "sql/bi/biint.h"
#include "sql/lx/lxsess.h"
#include "ut/src/uterrno.h"

void biNoteLocalColumn(BiBind* b, BindScope* innermost) {
    if ((innermost->inAggregate & BI_AGG_ACTIVE) == 0) return;
    // An argument over the subquery's own rows and an enclosing query's
    // columns belongs to neither query alone.
    if (innermost->aggOuterLevel != 0) BI_FAIL(b, ERR_INV_OUTREF_IN_AGG, innermost->aggOuterLevel, 0);
    innermost->inAggregate |= BI_AGG_LOCAL;
}

void bindOuterRef(BiBind* b, BindScope* innermost, BindScope* found, qn_t** slot, int level) {
    if (innermost == nullptr || found == nullptr || slot == nullptr || *slot == nullptr || level <= 0)
        BI_FAIL(b, ERR_SQL_INTERNAL, q_OUTREF, level);
    if ((innermost->inAggregate & BI_AGG_ACTIVE) != 0) {
        // The column stays as bound; the aggregate moves out when complete.
        if ((innermost->inAggregate & BI_AGG_LOCAL) != 0) BI_FAIL(b, ERR_INV_OUTREF_IN_AGG, 0, level);
        if (innermost->aggOuterLevel != 0 && innermost->aggOuterLevel != level)
            BI_FAIL(b, ERR_INV_OUTREF_IN_AGG, innermost->aggOuterLevel, level);
        if (level > UCHAR_MAX) BI_FAIL(b, ERR_INV_OUTREF_IN_AGG, innermost->aggOuterLevel, level);
        innermost->aggOuterLevel = static_cast<std::uint8_t>(level);
        return;
    }
    auto* ref = biNew<qnOutRef>(b, q_OUTREF);
    ref->level = static_cast<std::uint16_t>(level);
    ref->node = *slot;
    *slot = ref;
    auto* cell = static_cast<BindOuterCell*>(biAlloc(b, sizeof(BindOuterCell)));
    cell->ref = ref;
    cell->next = found->outerRefs;
    found->outerRefs = cell;
}

void biAggregateBegin(BindScope* scope) {
    if (scope == nullptr || scope->subquery == 0) return;
    scope->inAggregate = BI_AGG_ACTIVE;
    scope->aggOuterLevel = 0;
}

void biAggregateEnd(BiBind* b, BindScope* scope, qn_t** slot) {
    if (scope == nullptr) return;
    scope->inAggregate = 0;
    if (scope->subquery == 0 || scope->aggOuterLevel == 0) return;
    const int level = scope->aggOuterLevel;
    BindScope* found = biScopeOuter(scope, level);
    if (found == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_AGG, level);
    bindOuterRef(b, scope, found, slot, level);
    scope->aggOuterLevel = 0;
}

void bindSubquery(BiBind* b, qn_t** slot, int mode, BindScope* scope) {
    if (b->bindNode == nullptr || slot == nullptr || *slot == nullptr)
        BI_FAIL(b, ERR_SQL_INTERNAL, slot != nullptr && *slot != nullptr ? (*slot)->nTyp : 0);
    if (b->subqueryCounter >= SHRT_MAX) BI_FAIL(b, ERR_SQL_INTERNAL, b->subqueryCounter);
    BindScope* inner = biNewScope(b, scope);
    inner->subquery = 1;
    const int sqId = ++b->subqueryCounter;
    inner->sqNo = static_cast<std::int16_t>(sqId);

    BindScope* result = inner;
    b->bindNode(b, slot, mode, &result);

    auto* sq = biNew<qnSubq>(b, q_SUBQ);
    sq->sqId = static_cast<std::uint16_t>(sqId);
    sq->query = *slot;
    if (scope != nullptr && scope->outerRefs != nullptr) {
        int count = 0;
        for (const BindOuterCell* c = scope->outerRefs; c != nullptr; c = c->next) {
            if (++count > SHRT_MAX) {
                BI_ERROR(b, ERR_TOO_MANY_OUTREF, count);
                svFormatErrorText(b->stmt, ": %d", SHRT_MAX);
                biRaise(b);
            }
        }
        auto* cxt = biNew<qnList>(b, q_CXTLIST);
        cxt->count = static_cast<std::int16_t>(count);
        cxt->items = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(count)));
        // From the head: the reference registered last gets index 0.
        int i = 0;
        for (const BindOuterCell* c = scope->outerRefs; c != nullptr; c = c->next, ++i) {
            qnOutRef* ref = c->ref;
            const auto* held = static_cast<const qnExpr*>(ref->node);
            auto* read = biNew<qnScRef>(b, q_SCREF);
            read->tl = held->tl;
            read->nul = held->nul;
            read->sqId = static_cast<std::uint16_t>(sqId);
            read->index = static_cast<std::uint16_t>(i);
            cxt->items[i] = ref->node;
            ref->node = read;
        }
        sq->cxt = cxt;
        scope->outerRefs = nullptr;
    }
    *slot = sq;
    inner->subquery = 0;
    if (result != nullptr) result->subquery = 0;
}
