// The transform of one block by the kind of its top node: tables, groups
// (with the multiple-DISTINCT split), sorts, DISTINCT, unions, and the
// PROJECT / FILTER / JOIN chains that become one scan or join node with
// its output list and its factors.
#include <cinttypes>

#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

// Returns 1 when a MAD node was made.
int transformGroup(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out) {
    auto* g = static_cast<qnGroup*>(*slot);
    onNormalize(s, &g->having);
    qnMGroup* m = nullptr;
    int nSubq = 0;
    onMadSplit(s, g, &m, &nSubq);
    // A non-null m means the split took place. Its groups are transformed one by one first, and
    // the slot is pointed at m before onMadTransform gets that slot. Returning 1 makes onTransform
    // leave at once.
    if (m != nullptr) {
        for (int i = 0; i < m->ngroup; ++i) onGroupTransform(s, &m->groups[i]);
        *slot = m;
        onMadTransform(s, slot, m, state, nCol, out, map);
        (*out)->nSubq = static_cast<std::uint8_t>(nSubq > 255 ? 255 : nSubq);
        return 1;
    }
    onGroupTransform(s, slot);
    on_t* on = nullptr;
    onNewNode(s, g, &on, &g->input, 1);
    int n = 0;
    qn_t** list = nullptr;
    onInputList(s, on, 0, &n, &list);
    // The projections and the HAVING still refer to columns of the input by number. Here those
    // numbers are replaced by the input's own output expressions; with no list they stay as they
    // are.
    if (list != nullptr) {
        for (int i = 0; i < g->nproj; ++i) onSubstitute(s, &g->proj[i], n, list);
        onSubstitute(s, &g->having, n, list);
    }
    *nCol = g->nproj;
    on->nCol = g->nproj;
    onSetMap(map, g->nproj);
    on->proj = onNewProject(s, g->nproj, g->proj, nullptr);
    on->nSubq = static_cast<std::uint8_t>(nSubq > 255 ? 255 : nSubq);
    *state = ON_ST_BLOCK;
    *slot = on;
    *out = on;
    return 0;
}

void transformUnion(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out) {
    auto* u = static_cast<qnList*>(*slot);
    if (u->link != nullptr) {
        int st = 0, c = 0;
        ColumnMap m{};
        onTransform(s, &u->link, &st, &c, m);
    }
    on_t* on = nullptr;
    onNewNode(s, u, &on, nullptr, 0);
    if (u->count < 1 || u->count > ON_MAX_SOURCES || u->items == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, u->count);
    on->nSrc = u->count;
    int c = 0;
    // Sources are numbered from 1, so items[0] lands in srArr[1]. Each branch gets a fresh state
    // and map because those results are not used, while c keeps the count the last branch
    // reported.
    for (int i = 0; i < u->count; ++i) {
        int st = 0;
        ColumnMap m{};
        onTransform(s, &u->items[i], &st, &c, m);
        on->srArr[i + 1] = u->items[i];
    }
    on->nCol = static_cast<std::int16_t>(c);
    // The union shares the first branch's output list by pointer, so a change to that list shows
    // in both nodes.
    const on_t* first = onOf(on->srArr[1]);
    on->proj = first != nullptr ? first->proj : nullptr;
    *nCol = c;
    onSetMap(map, c);
    *state = ON_ST_BLOCK;
    *slot = on;
    *out = on;
}

// A PROJECT / FILTER / JOIN chain: one node with its projection and its
// factors, its columns mapped to (source, column).
void transformChain(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out) {
    on_t* cur = nullptr;
    onTransformBlock(s, slot, state, nCol, &cur, map);
    // The walk met a complete block below and has already merged the chain into it, so there are
    // no columns to map and no factors to collect here.
    if (*state == ON_ST_BLOCK) {
        *out = onOf(*slot);
        return;
    }
    if (cur == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, (*slot)->nTyp);
    const int n = map[0];
    if (n < 1 || n > ON_MAX_SOURCES) ON_FAIL(s, ERR_SQL_INTERNAL, n, ON_MAX_SOURCES);
    // Column counts per source become running totals: 3, 2, 4 turn into 3, 5, 9. Block-wide column
    // 4 then belongs to source 2, the first total above it, as its column 4 - 3 = 1.
    for (int i = 2; i <= n; ++i) map[i] = static_cast<std::int16_t>(map[i] + map[i - 1]);
    // A zero is not above any column number, so the search in onMapColumns passes over the unused
    // sources and an impossible column ends in its failure.
    for (int i = n + 1; i < ON_SOURCE_SLOTS; ++i) map[i] = 0;
    // This also reorders the chain: afterwards at most one PROJECT stands on top with the filters
    // directly below it, which the code that follows relies on.
    onMapTree(s, slot, nCol, cur, map);
    qn_t* chain = *slot;
    if (chain->nTyp == q_PROJECT) {
        auto* p = static_cast<qnList*>(chain);
        if (p->count != *nCol) ON_FAIL(s, ERR_SQL_INTERNAL, p->count, *nCol);
        cur->proj = p->count >= 1 ? p : nullptr;
        chain = p->link;
    } else {
        cur->proj = nullptr;
    }
    if (cur->faArr == nullptr) cur->faArr = static_cast<fa_t*>(onAlloc(s, sizeof(fa_t) * ON_FACTOR_SLOTS));
    for (qn_t* f = chain; f != nullptr && f->nTyp == q_FILTER; f = static_cast<qnPair*>(f)->b) {
        if (cur->nFac >= ON_MAX_FACTORS) ON_FAIL(s, ERR_TOO_MANY_FACTOR);
        // Factors are numbered from 1, so the count is raised before the slot is used. New ones go
        // behind those the node already has.
        fa_t& fa = cur->faArr[++cur->nFac];
        fa = fa_t{};
        fa.faExp = static_cast<qnPair*>(f)->a;
    }
    cur->ejGraph = nullptr;
    *state = ON_ST_BLOCK;
    *slot = cur;
    *out = cur;
}

}  // namespace

void onTransform(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map) {
    qn_t* n = *slot;
    if (n == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, 0);
    on_t* on = nullptr;
    *state = ON_ST_BLOCK;
    switch (n->nTyp) {
    case q_TABLE:
        onNewNode(s, n, &on, nullptr, 0);
        *nCol = on->nCol;
        onSetMap(map, on->nCol);
        *state = ON_ST_TABLE;
        *slot = on;
        break;
    case q_GROUP:
        if (transformGroup(s, slot, state, nCol, map, &on)) return;
        break;
    case q_SORT:
        onTransformSort(s, slot, state, nCol, map, &on);
        break;
    case q_DISTINCT:
        onTransformDistinct(s, slot, state, nCol, map, &on);
        break;
    case q_UNION:
        transformUnion(s, slot, state, nCol, map, &on);
        break;
    // Only the slot below is replaced, so the CURRENT node itself stays in the tree above the new
    // node.
    case q_CURRENT:
        onTransform(s, &static_cast<qnCurrent*>(n)->below, state, nCol, map);
        return;
    // The block was transformed earlier; only its column count and map are reported again.
    case q_ON:
        on = static_cast<on_t*>(n);
        *nCol = on->nCol;
        onSetMap(map, on->nCol);
        break;
    default:
        transformChain(s, slot, state, nCol, map, &on);
        break;
    }
    if (onTraceLevel(s) != 0)
        std::fprintf(onTraceOut(s), ">>>>>>>>>>>>>>>>>>>>>>>>>> return from trans1 pOn=%" PRIxPTR "\n",
                     reinterpret_cast<std::uintptr_t>(on));
}
