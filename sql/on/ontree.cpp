// Column references of a block: substitution of references by the output
// expressions of the block below, and the mapping of block-wide column
// numbers (counted across all sources of the block) to (source, column)
// pairs, which also records the widths and the column use the cost model
// reads.
#include <cstring>

#include "sql/bi/biscope.h"
#include "sql/on/onint.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"

namespace {

// A subquery is a block of its own: only the outer values it takes from
// this block (its context list) are this block's columns.
template <class F>
void forSubqueryContext(qn_t* n, F&& f) {
    auto* q = static_cast<qnSubq*>(n);
    qn_t** items = onCxtItems(q);
    // The item list may be absent, in which case nothing is visited. f gets the address of each
    // item so that it can replace the whole expression.
    for (int i = 0; items != nullptr && i < onCxtCount(q); ++i) f(&items[i]);
}

}  // namespace

// Replaces references to columns of the block below by that block's output expressions. With a
// list of (source 2, column 4) and a + b, column 0 becomes source 2, column 4, and column 1
// becomes a copy of a + b. What is put in is not walked again, since its references already belong
// to the lower level.
void onSubstitute(OnStmt* s, qn_t** slot, int count, qn_t* const* list) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    if (n->nTyp == q_SC) {
        auto* sc = static_cast<qnSc*>(n);
        if (sc->column >= count || list == nullptr || list[sc->column] == nullptr)
            ON_FAIL(s, ERR_SQL_INTERNAL, sc->column, count);
        const qn_t* e = list[sc->column];
        // A plain reference is overwritten in place. Anything else is duplicated, because several
        // references may name the same list entry and later steps change the nodes in place.
        if (e->nTyp == q_SC) {
            sc->source = static_cast<const qnSc*>(e)->source;
            sc->column = static_cast<const qnSc*>(e)->column;
        } else {
            *slot = onDup(s, e);
        }
        return;
    }
    if (n->nTyp == q_SUBQ) {
        forSubqueryContext(n, [&](qn_t** c) { onSubstitute(s, c, count, list); });
        return;
    }
    onForOperands(n, [&](qn_t** c) { onSubstitute(s, c, count, list); });
}

namespace {

bool isBaseTable(const qn_t* n) {
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
    return n != nullptr && n->nTyp == q_TABLE;
}

// Requires a node that isBaseTable accepted; like that test it looks through one ALIAS.
const qnTable* baseTable(const qn_t* n) {
    if (n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
    return static_cast<const qnTable*>(n);
}

// SYSCOLUMN's AVERAGE_LENGTH in a column's row image.
constexpr int kAverageLength = 68;

// The average width of a column: the catalog's statistics when the source
// has its loaded descriptor and they are known, else the declared length.
std::int32_t averageLength(OnStmt* s, const qnTable* t, const BiTableDesc* d, int col) {
    // srcNo counts from 1, the bind's source slots from 0.
    const BiSourceSlot& slot = s->bind->sources[t->srcNo - 1];
    if (slot.tdesc != nullptr && slot.tdesc->cols != nullptr && col < scaDescNumCol(slot.tdesc)) {
        std::int32_t avg = 0;
        // The value lies at a byte offset in the row image, so it is copied out and not read
        // through a typed pointer.
        std::memcpy(&avg, slot.tdesc->cols[col].row + kAverageLength, sizeof avg);
        if (avg > 0) return avg;
    }
    return d->cols[col].tl.len;
}

void noteColumn(OnStmt* s, on_t* on, int src, int col, const qn_t* top) {
    if (src > on->nSrc) ON_FAIL(s, ERR_SQL_INTERNAL, src, on->nSrc);
    const qn_t* source = on->srArr[src];
    if (!isBaseTable(source)) return;
    const qnTable* table = baseTable(source);
    const BiTableDesc* t = onTableDesc(s, table);
    if (col < 0 || col >= t->nCol || col > ON_MAX_COLUMNS) ON_FAIL(s, ERR_SQL_INTERNAL, col, t->nCol);
    // Only projected columns add to the width; a column used in a filter is just marked as used.
    if (top != nullptr && top->nTyp == q_PROJECT) {
        if (on->width == nullptr)
            on->width = static_cast<std::int16_t*>(onAlloc(s, sizeof(std::int16_t) * ON_SOURCE_SLOTS));
        const std::int32_t avg = averageLength(s, table, t, col);
        const std::int32_t w = on->width[src] + (avg > 0 ? avg : 0);
        // The width is a 16-bit field, so the sum is capped: 32000 + 1000 is stored as 32767.
        on->width[src] = static_cast<std::int16_t>(w > INT16_MAX ? INT16_MAX : w);
    }
    if (on->colUse == nullptr)
        on->colUse = static_cast<std::uint8_t*>(onAlloc(s, static_cast<std::size_t>(on->nSrc) * ON_COLUSE_ROW));
    // One row of ON_COLUSE_ROW bytes per source, the first for source 1: column 5 of source 2 is
    // byte ON_COLUSE_ROW + 5.
    on->colUse[static_cast<std::size_t>(src - 1) * ON_COLUSE_ROW + static_cast<std::size_t>(col)] = 1;
}

}  // namespace

void onMapColumns(OnStmt* s, qn_t** slot, std::int16_t* map, on_t* on, qn_t* top) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    if (n->nTyp == q_SC) {
        auto* sc = static_cast<qnSc*>(n);
        // Block-wide numbers are held under source 1, so a reference to a higher source is already
        // mapped. A mapped reference to source 1 lies below map[1] and would get the same pair
        // again.
        if (sc->source != 1) return;
        int src = 0;
        for (int i = 1; i <= ON_MAX_SOURCES; ++i)
            if (map[i] > sc->column) {
                src = i;
                break;
            }
        if (src == 0) ON_FAIL(s, ERR_SQL_INTERNAL, sc->column, ON_MAX_SOURCES);
        sc->source = static_cast<std::uint16_t>(src);
        // With totals 3, 5, 9 column 7 falls to source 3 and becomes 7 - 5 = 2. Source 1 has
        // nothing before it, and map[0] holds the source count, which must not be subtracted.
        if (src > 1) sc->column = static_cast<std::uint16_t>(sc->column - map[src - 1]);
        noteColumn(s, on, src, sc->column, top);
        return;
    }
    if (n->nTyp == q_SUBQ) {
        forSubqueryContext(n, [&](qn_t** c) { onMapColumns(s, c, map, on, top); });
        return;
    }
    onForOperands(n, [&](qn_t** c) { onMapColumns(s, c, map, on, top); });
}

namespace {

void onMapBlock(OnStmt* s, qn_t** slot, int* nCol, on_t* on, std::int16_t* map) {
    qn_t* n = *slot;
    if (n->nTyp == q_PROJECT) {
        auto* p = static_cast<qnList*>(n);
        // Two projections in a row become one. The lower list was mapped when its own level was
        // handled, so the expressions taken from it already hold final pairs and the upper list is
        // not mapped again.
        if (p->link != nullptr && p->link->nTyp == q_PROJECT) {
            auto* q = static_cast<qnList*>(p->link);
            for (int i = 0; i < p->count; ++i) onSubstitute(s, &p->items[i], q->count, q->items);
            p->link = q->link;
        } else {
            for (int i = 0; i < p->count; ++i) onMapColumns(s, &p->items[i], map, on, p);
        }
        *nCol = p->count;
        return;
    }
    if (n->nTyp == q_FILTER) {
        auto* f = static_cast<qnPair*>(n);
        // The projection is lifted above the filter: f over q over x becomes q over f over x. The
        // predicate first takes q's expressions, since below q its output columns do not exist.
        if (f->b != nullptr && f->b->nTyp == q_PROJECT) {
            auto* q = static_cast<qnList*>(f->b);
            onSubstitute(s, &f->a, q->count, q->items);
            f->b = q->link;
            q->link = f;
            *slot = q;
        }
        onMapColumns(s, &f->a, map, on, f);
        return;
    }
    ON_FAIL(s, ERR_SQL_INTERNAL, n->nTyp);
}

}  // namespace

void onMapTree(OnStmt* s, qn_t** slot, int* nCol, on_t* on, std::int16_t* map) {
    qn_t* n = *slot;
    if (n == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, 0);
    switch (n->nTyp) {
    // The walk ends at the table or join, whose own references are not touched here.
    case q_TABLE: case q_ALIAS: case q_JOIN: case q_OJOIN:
        return;
    case q_PROJECT:
        // The input is put in order before the node itself, so onMapBlock finds a merged
        // projection, if there is one, directly below. Passing the address of the link lets a
        // lifted projection take the filter's place there.
        onMapTree(s, &static_cast<qnList*>(n)->link, nCol, on, map);
        break;
    case q_FILTER:
        onMapTree(s, &static_cast<qnPair*>(n)->b, nCol, on, map);
        break;
    default:
        ON_FAIL(s, ERR_SQL_INTERNAL, n->nTyp);
    }
    onMapBlock(s, slot, nCol, on, map);
}
