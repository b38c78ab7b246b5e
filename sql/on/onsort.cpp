// The rules of the blocks that order or deduplicate rows: SORT (with the
// DISTINCT of SELECT DISTINCT folded into it) and DISTINCT, and the rule by
// which a grouping or a sort takes the output list of its input.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

bool isComputed(const qn_t* e) {
    if (e == nullptr) return false;
    const int k = e->nTyp;
    return qtIsBinOp(k) || qtIsUnOp(k) || k == q_UDF;
}

}  // namespace

void onInputList(OnStmt* s, on_t* over, int alwaysMad, int* count, qn_t*** list) {
    *count = 0;
    *list = nullptr;
    on_t* in = onOf(over->srArr[1]);
    if (in == nullptr) return;
    if (in->onTyp == ON_SCAN) {
        onOutputList(s, in, count, list);
        return;
    }
    if (in->proj == nullptr) return;
    const qnList* pr = in->proj;
    bool computed = alwaysMad && in->onTyp == ON_MAD;
    for (int i = 0; !computed && i < pr->count; ++i) computed = isComputed(pr->items[i]);
    if (!computed) {
        onOutputList(s, in, count, list);
        return;
    }
    // Computed outputs are materialised once, in a TEMP whose columns 1 to
    // n the block above reads.
    const int n = pr->count;
    qn_t** refs = onNewArray(s, n);
    for (int i = 0; i < n; ++i) {
        const TypeDesc t = onTypeOf(pr->items[i]);
        refs[i] = onNewGroupSc(s, i + 1, t.type, t.len, t.prec, t.scale, onNulOf(pr->items[i]));
    }
    qnList* p = onNewProject(s, n, refs, nullptr);
    on_t* temp = nullptr;
    onNewNode(s, p, &temp, nullptr, 0);
    temp->onTyp = ON_TEMP;
    temp->nCol = static_cast<std::int16_t>(n + 1);
    temp->proj = p;
    temp->srArr[1] = in;
    over->srArr[1] = temp;
    *count = n;
    *list = refs;
}

void onTransformSort(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out) {
    auto* sort = static_cast<qnSort*>(*slot);
    if (sort->input != nullptr && sort->input->nTyp == q_DISTINCT) {
        sort->fgDist = 1;
        sort->input = static_cast<qnPair*>(sort->input)->a;
    }
    const int dist = sort->fgDist;
    onSortProject(s, sort);
    on_t* on = nullptr;
    onNewNode(s, sort, &on, &sort->input, 1);
    int n = 0;
    qn_t** list = nullptr;
    onInputList(s, on, 1, &n, &list);
    if (list != nullptr)
        for (int i = 0; i < sort->nproj; ++i) onSubstitute(s, &sort->proj[i], n, list);
    *nCol = on->nCol;
    onSetMap(map, on->nCol);
    on->fgDist = static_cast<std::uint8_t>(dist);
    on->proj = onNewProject(s, sort->nproj, sort->proj, nullptr);
    *state = ON_ST_BLOCK;
    *slot = on;
    *out = on;
}

void onTransformDistinct(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out) {
    auto* d = static_cast<qnPair*>(*slot);
    if (d->a == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, q_DISTINCT);
    on_t* on = nullptr;
    onNewNode(s, d, &on, &d->a, 1);
    *nCol = on->nCol;
    onSetMap(map, on->nCol);
    const on_t* src = onOf(on->srArr[1]);
    on->proj = src != nullptr ? src->proj : nullptr;
    *state = ON_ST_BLOCK;
    *slot = on;
    *out = on;
}
