// Join flattening: a join becomes one JOIN node with a flat list of
// sources. Nested inner joins are spliced into the join around them,
// grouped or sorted members are materialised as TEMP nodes, and the
// projections and filters that stand on single members are lifted above
// the join (onjotree).
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

namespace {

// A grouped or sorted member becomes a TEMP over it, with a projection of
// its columns (from 1) on top that the lift then widens.
void materialise(OnStmt* s, qn_t** slot, std::int16_t* map, int pos, int* c) {
    on_t* m = static_cast<on_t*>(*slot);
    const int n = m->nCol;
    int count = 0;
    qn_t** outs = nullptr;
    onOutputList(s, m, &count, &outs);
    qn_t** a = onNewArray(s, n);
    qn_t** b = onNewArray(s, n);
    for (int k = 0; k < n; ++k) {
        const qn_t* e = outs != nullptr && k < count ? outs[k] : nullptr;
        const TypeDesc t = onTypeOf(e);
        a[k] = onNewGroupSc(s, k + 1, t.type, t.len, t.prec, t.scale, onNulOf(e));
        b[k] = onNewGroupSc(s, k + 1, t.type, t.len, t.prec, t.scale, onNulOf(e));
    }
    qnList* pa = onNewProject(s, n, a, nullptr);
    on_t* temp = nullptr;
    onNewNode(s, pa, &temp, slot, 0);
    temp->onTyp = ON_TEMP;
    temp->nCol = static_cast<std::int16_t>(n + 1);
    temp->proj = pa;
    map[pos] = static_cast<std::int16_t>(n + 1);
    *c += 1;
    *slot = onNewProject(s, n, b, temp);
}

// A TEMP member keeps its columns from 1 (column 0 is reserved): a
// projection over it gives the join its columns as the member's block
// numbered them, from 0.
void readFromOne(OnStmt* s, qn_t** slot, std::int16_t* map, int pos, int* c) {
    on_t* t = static_cast<on_t*>(*slot);
    const int n = t->proj != nullptr ? t->proj->count : 0;
    qn_t** b = onNewArray(s, n);
    for (int k = 0; k < n; ++k) {
        const qn_t* e = t->proj->items[k];
        const TypeDesc ty = onTypeOf(e);
        b[k] = onNewGroupSc(s, k + 1, ty.type, ty.len, ty.prec, ty.scale, onNulOf(e));
    }
    map[pos] = static_cast<std::int16_t>(n + 1);
    *c = n + 1;
    *slot = onNewProject(s, n, b, t);
}

}  // namespace

void onJoin(OnStmt* s, qn_t** joinSlot, int* total, on_t* join, std::int16_t* map, int isNew) {
    qn_t* jn = *joinSlot;
    if (jn == nullptr || (jn->nTyp != q_JOIN && jn->nTyp != q_OJOIN)) ON_FAIL(s, ERR_SQL_INTERNAL);
    auto* j = static_cast<qnList*>(jn);
    const int n = j->count;
    if (n < 1 || n > ON_MAX_SOURCES || j->items == nullptr) ON_FAIL(s, ERR_SQL_INTERNAL, jn->nTyp, n);
    map[0] = static_cast<std::int16_t>(n);

    // First pass: every member walked with the join as the block being
    // built, so a table member stays a table.
    int state[ON_SOURCE_SLOTS] = {};
    ColumnMap own[ON_SOURCE_SLOTS] = {};
    *total = 0;
    for (int i = 1; i <= n; ++i) {
        on_t* cur = join;
        int c = 0;
        onTransformBlock(s, &j->items[i - 1], &state[i], &c, &cur, own[i]);
        if (state[i] == ON_ST_OUTER) onTransform(s, &j->items[i - 1], &state[i], &c, own[i]);
        map[i] = static_cast<std::int16_t>(c);
        *total += c;
    }

    // Second pass over the members as the first pass left them; p walks the
    // growing member list.
    qn_t* root = nullptr;
    qn_t* lastBottom = nullptr;
    int p = 1;
    for (int a = 1; a <= n; ++a) {
        if (p > j->count) ON_FAIL(s, ERR_SQL_INTERNAL, p, j->count);
        qn_t** slot = &j->items[p - 1];
        int c = 0;
        if (state[a] == ON_ST_TABLE) {
            c = own[a][1];
        } else if (state[a] == ON_ST_BLOCK) {
            c = map[p];
        } else {
            const int m = own[a][0];
            if (m < 1 || m > ON_MAX_SOURCES) ON_FAIL(s, ERR_SQL_INTERNAL, m);
            for (int k = 1; k <= m; ++k) c += own[a][k];
        }
        const on_t* member = onOf(*slot);
        if (member != nullptr && (member->onTyp == ON_GROUP || member->onTyp == ON_SORT || member->onTyp == ON_MAD))
            materialise(s, slot, map, p, &c);
        else if (member != nullptr && member->onTyp == ON_TEMP)
            readFromOne(s, slot, map, p, &c);
        if (*slot != nullptr && ((*slot)->nTyp == q_PROJECT || (*slot)->nTyp == q_FILTER))
            onLiftChain(s, jn, &root, &lastBottom, map, slot, p, c);
        if (state[a] == ON_ST_TABLE) {
            map[p] = static_cast<std::int16_t>(c);
            ++p;
        } else if (state[a] == ON_ST_BLOCK) {
            ++p;
        } else {
            qn_t* nested = *slot;
            if (nested == nullptr || nested->nTyp != q_JOIN) ON_FAIL(s, ERR_SQL_INTERNAL, nested ? nested->nTyp : 0);
            auto* nj = static_cast<qnList*>(nested);
            const int m = nj->count;
            const int cur = j->count;
            const int grown = cur + m - 1;
            if (m < 1 || m != own[a][0] || grown > ON_MAX_SOURCES) ON_FAIL(s, ERR_SQL_INTERNAL, grown, ON_MAX_SOURCES);
            qn_t** items = onNewArray(s, grown);
            std::int16_t counts[ON_SOURCE_SLOTS] = {};
            for (int k = 1; k < p; ++k) {
                items[k - 1] = j->items[k - 1];
                counts[k] = map[k];
            }
            for (int k = 0; k < m; ++k) {
                items[p - 1 + k] = nj->items[k];
                counts[p + k] = own[a][k + 1];
            }
            for (int k = p + 1; k <= cur; ++k) {
                items[k + m - 2] = j->items[k - 1];
                counts[k + m - 1] = map[k];
            }
            j->items = items;
            j->count = static_cast<std::int16_t>(grown);
            for (int k = 1; k < ON_SOURCE_SLOTS; ++k) map[k] = k <= grown ? counts[k] : 0;
            map[0] = static_cast<std::int16_t>(grown);
            if (isNew) join->nSrc = static_cast<std::int16_t>(grown);
            p += m;
        }
    }

    if (isNew) {
        const int ns = j->count;
        join->nSrc = static_cast<std::int16_t>(ns);
        int cols = 0;
        for (int i = 1; i <= ns; ++i) {
            join->srArr[i] = j->items[i - 1];
            cols += map[i];
        }
        join->nCol = static_cast<std::int16_t>(cols);
    }
    if (root != nullptr) *joinSlot = root;
}
