// Lifting the projections and filters that stand on single join members
// (from views) above the join: each lifted projection is widened to all of
// the join's columns, and the column numbers of the lifted nodes are
// shifted to block-wide numbers.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

// Numbers are changed in place, so an expression must pass through here once per lift; a second
// pass would add the offset again. With track set, map[pos] is raised to the highest column number
// seen before the shift: with offset 3, column 2 becomes 5 and a map[pos] of 1 becomes 2.
void onShiftRefs(qn_t* expr, int offset, int pos, std::int16_t* map, int track) {
    if (expr == nullptr) return;
    auto shift = [&](qnSc* sc) {
        if (track && sc->column > map[pos]) map[pos] = static_cast<std::int16_t>(sc->column);
        sc->column = static_cast<std::uint16_t>(sc->column + offset);
    };
    if (expr->nTyp == q_SC) {
        shift(static_cast<qnSc*>(expr));
        return;
    }
    // Only the context list holds references to the enclosing block, so the subquery's own query
    // keeps its numbers.
    if (expr->nTyp == q_SUBQ) {
        auto* q = static_cast<qnSubq*>(expr);
        qn_t** items = onCxtItems(q);
        for (int i = 0; items != nullptr && i < onCxtCount(q); ++i) onShiftRefs(items[i], offset, pos, map, track);
        return;
    }
    onForOperands(expr, [&](qn_t** c) { onShiftRefs(*c, offset, pos, map, track); });
}

namespace {

// Filters pass their input's columns through unchanged, so the first projection below them decides
// the width; without one it is dflt, the member's own width.
int onChainWidth(const qn_t* n, int dflt) {
    while (n != nullptr && n->nTyp == q_FILTER) n = static_cast<const qnPair*>(n)->b;
    if (n != nullptr && n->nTyp == q_PROJECT) return static_cast<const qnList*>(n)->count;
    return dflt;
}

// Any kind but q_FILTER is treated as a list node, so callers pass only filters and projections.
qn_t** inputSlot(qn_t* n) {
    if (n->nTyp == q_FILTER) return &static_cast<qnPair*>(n)->b;
    return &static_cast<qnList*>(n)->link;
}

}  // namespace

void onLiftChain(OnStmt* s, qn_t* join, qn_t** root, qn_t** lastBottom, std::int16_t* map, qn_t** memberSlot,
                 int pos, int c) {
    if (join->nTyp != q_JOIN && join->nTyp != q_OJOIN) ON_FAIL(s, ERR_SQL_INTERNAL, join->nTyp);
    const int n = map[0];
    if (n < 1 || n > ON_MAX_SOURCES || pos < 1 || pos > n) ON_FAIL(s, ERR_SQL_INTERNAL, pos, n);
    // Both sums are taken before the walk, because a filter's shift may raise map[pos].
    int before = 0, after = 0;
    for (int i = 1; i < pos; ++i) before += map[i];
    for (int i = pos + 1; i <= n; ++i) after += map[i];

    qn_t* top = *memberSlot;
    qn_t* bottom = nullptr;
    for (qn_t* node = top; node != nullptr && (node->nTyp == q_FILTER || node->nTyp == q_PROJECT);
         node = *inputSlot(node)) {
        if (node->nTyp == q_FILTER) {
            onShiftRefs(static_cast<qnPair*>(node)->a, before, pos, map, 1);
        } else {
            auto* p = static_cast<qnList*>(node);
            const int m = p->count;
            const int width = before + m + after;
            // The walk goes from the top down, so the projection below still has its narrow count
            // here; once widened it would give a wrong w.
            const int w = onChainWidth(p->link, c);
            qn_t** items = onNewArray(s, width);
            for (int i = 0; i < width; ++i) {
                if (i >= before && i < before + m) {
                    items[i] = p->items[i - before];
                    onShiftRefs(items[i], before, pos, map, 0);
                } else {
                    // Columns right of the member move by the difference between its input and
                    // output widths. With before 2, m 1, w 4 and after 3, outputs 0 and 1 read
                    // columns 0 and 1, and outputs 3 to 5 read 6 to 8.
                    const int col = i < before ? i : w + i - m;
                    items[i] = onNewGroupSc(s, col, 0, 0, 0, 0, 0);
                }
            }
            p->count = static_cast<std::int16_t>(width);
            p->items = items;
        }
        bottom = node;
    }
    if (bottom == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, top != nullptr ? top->nTyp : 0);
    // Saved before the link is pointed at the join; the member slot must end up with this node, or
    // the join would contain itself through its own lifted chain.
    qn_t* below = *inputSlot(bottom);
    // The first chain stays on top, and each later one is hooked in under the previous bottom,
    // directly over the join.
    if (*root == nullptr)
        *root = top;
    else
        *inputSlot(*lastBottom) = top;
    *inputSlot(bottom) = join;
    *lastBottom = bottom;
    *memberSlot = below;
}
