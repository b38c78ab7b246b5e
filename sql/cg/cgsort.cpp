// Sort generation: the EX_SORT node of an ORDER BY or DISTINCT block and of
// the optimizer's SORT plans.
#include "sql/cg/cgsort.h"

#include <cstring>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgexpscan.h"
#include "sql/cg/cginto.h"
#include "sql/cg/cgtemp.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scarow.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/cg/cgsort";
constexpr const char* kPlanSource = "sql/cg/cgsortp";

// The kinds whose own engine scan the sort can read.
bool engineScanned(const ex_t* in, bool plan) {
    switch (in->exTyp) {
        case EX_SCAN: return static_cast<const ExScan*>(in)->complexpred == nullptr;
        case EX_EXPSCAN: {
            // The engine sorts stored values only: computed ones are
            // materialised first.
            const auto* s = static_cast<const ExScan*>(in);
            for (int i = 0; i < s->nPrjFld; ++i)
                if (s->prjFld[i].kind == PF_EXPR) return false;
            return s->complexpred == nullptr;
        }
        case EX_SORT:
        case EX_RSET: return static_cast<const ExScan*>(in)->complexpred == nullptr;
        case EX_FETCHFIRST:
        case EX_TEMP: return plan;
        default: return false;
    }
}

// The kinds a result set turns into an engine scan for the sort; any other
// input of an ORDER BY or DISTINCT block is refused.
bool materialisable(int code) {
    switch (code) {
        case EX_SCAN: case EX_EXPSCAN: case EX_SORT: case EX_RSET:
        case EX_NJ: case EX_NOJ: case EX_MJ: case EX_MOJ:
        case EX_GROUP: case EX_MAD: case EX_UNION: case EX_CELL: return true;
        default: return false;
    }
}

// Inputs that are no engine scan (joins, groups, scans filtered by their
// subqueries, computed values) are materialised in a result set first,
// which the engine sort then reads as a table scan. It keeps every column
// the input delivers (keys outside the select list travel with the rows).
// A plan's pool is wrapped too: the engine sort reads an engine scan, never
// a buffer.
ExScan* sortable(SCMD* st, ProjectionMap* map, on_t* list, pl_t* plan, BitSet* set, ex_t** in, bool isPlan,
                 const char* source) {
    if (*in == nullptr) cgFail(st, source, __LINE__, ERR_SQL_INTERNAL);
    if (!engineScanned(*in, isPlan)) {
        if (!isPlan && !materialisable((*in)->exTyp)) cgFail(st, source, __LINE__, ERR_SQL_UNIMPLEMENT, (*in)->exTyp);
        cgResultSet(st, map, list, plan, set, in, CG_RPOOL_ALL);
    }
    return static_cast<ExScan*>(*in);
}

ExSort* newSort(SCMD* st, int nOrder, ExScan* in, const char* source) {
    auto* n = static_cast<ExSort*>(cgAlloc(st, sizeof(ExSort) + static_cast<std::size_t>(nOrder), &st->exhp, source, __LINE__));
    n->exTyp = EX_SORT;
    n->scanTyp = EX_SCAN_TABLE;
    n->fetchTyp = EX_PREFETCH;
    n->order = EX_ORDER_ASC;
    n->ordProj = reinterpret_cast<std::uint8_t*>(n + 1);
    n->inScan = in;
    const int rc = scaGetTablespaceId(st->session, "SYSTABLESPACE", &n->tsId);
    if (rc != 0) cgFail(st, source, __LINE__, rc);
    return n;
}

void setDesc(ExSort* n, int k) { n->descMap[k / 8] = static_cast<std::uint8_t>(n->descMap[k / 8] | 1 << (k % 8)); }

// The delivered row of the sort: the column (source, column) of the query
// now lies in the sorted table at the place the input delivered it; the map
// is re-pointed to the sort's source and position.
struct Projector {
    SCMD* st;
    ProjectionMap* map;
    ExSort* n;
    const char* source;
    std::uint8_t pairs[2 * CG_MAX_PROJ] = {};
    int count = 0;

    void column(int qsource, int qcolumn) {
        int rs = 0, rc = 0;
        cgMapLookup(st, map, qsource, qcolumn, &rs, &rc);
        if (rs == n->src) return;   // named twice: delivered once
        if (rs != static_cast<const ExScan*>(n->inScan)->src) cgFail(st, source, __LINE__, ERR_SQL_INTERNAL, qsource, qcolumn);
        if (count >= CG_MAX_PROJ) cgFail(st, source, __LINE__, ERR_TOO_MANY_COLUMNS, count + 1);
        pairs[2 * count] = static_cast<std::uint8_t>(rs);
        pairs[2 * count + 1] = static_cast<std::uint8_t>(rc);
        ++count;
        cgMapUpdate(st, map, qsource, qcolumn, n->src, count);
    }
    void item(qn_t* e) {
        if (e == nullptr) return;
        if (e->nTyp == q_SC) {
            const auto* sc = static_cast<const qnSc*>(e);
            column(sc->source, sc->column);
            return;
        }
        // An expression reads its columns of the block's source through the
        // map; the walk collects them into a scratch list only.
        ProjectionMap* scratch = nullptr;
        cgNewProjMap(st, &scratch);
        BitSet* seen = bsNew(st);
        std::uint8_t cols[2 * CG_MAX_PROJ];
        int n2 = 0;
        cgCollectColumns(st, scratch, e, 1, seen, cols, &n2, 0);
        bsFree(seen);
        for (int i = 0; i < n2; ++i) column(cols[2 * i], cols[2 * i + 1]);
    }
    void finish() {
        n->nProj = static_cast<std::int16_t>(count);
        if (count == 0) return;
        n->proj = static_cast<std::uint8_t*>(cgAlloc(st, 2 * static_cast<std::size_t>(count), &st->exhp, source, __LINE__));
        std::memcpy(n->proj, pairs, 2 * static_cast<std::size_t>(count));
    }
};

on_t* below(const on_t* on) { return on->srArr != nullptr && on->nSrc >= 1 ? onOf(on->srArr[1]) : nullptr; }

// The input's delivered place of a query column, or 0 when another node
// delivers it.
int inputColumn(SCMD* st, ProjectionMap* map, const ExScan* in, int qsource, int qcolumn) {
    if (cgMapHas(map, qsource, qcolumn) == 0) return 0;
    int rs = 0, rc = 0;
    cgMapLookup(st, map, qsource, qcolumn, &rs, &rc);
    return rs == in->src ? rc : 0;
}

}  // namespace

void cgSort(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    int count = 0;
    qn_t** items = nullptr;
    int nOrder = 0;
    int fgDist = 0;
    qnSort* q = nullptr;
    if (on->onTyp == ON_SORT) {
        if (on->qn == nullptr || on->qn->nTyp != q_SORT) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
        q = static_cast<qnSort*>(on->qn);
        if ((on->fgSort == 0 && on->fgDist == 0) || q->fgDummy == 1) return;
        nOrder = q->ncol;
        fgDist = on->fgDist;
        count = q->nproj;
        items = q->proj;
        if (on->proj != nullptr) {
            on->proj->count = q->nproj;
            on->proj->items = q->proj;
        }
    } else if (on->onTyp == ON_DISTINCT) {
        const on_t* b = below(on);
        if (b == nullptr || b->proj == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
        count = b->proj->count;
        items = b->proj->items;
        nOrder = count;
        fgDist = 1;
    } else {
        cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    }
    // An input that is no engine scan goes into a result set with every
    // column it delivers, so that keys outside the select list travel too.
    ExScan* in = sortable(st, map, on, plan, set, out, false, kSource);
    if (nOrder > EX_SORT_MAX_KEYS) cgFail(st, kSource, __LINE__, ERR_TOO_MANY_COLUMNS, nOrder);
    // Keys first, while the map still names the input's places. A key on a
    // constant orders nothing and is left out; one the input cannot
    // deliver is refused rather than left unsorted.
    std::uint8_t keys[EX_SORT_MAX_KEYS];
    bool desc[EX_SORT_MAX_KEYS] = {};
    int kept = 0;
    auto addKey = [&](const qn_t* key, bool down, int i) {
        if (key == nullptr || key->nTyp == q_CONST || key->nTyp == q_PARM || key->nTyp == q_NULL) return;
        if (key->nTyp != q_SC) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, i + 1, key->nTyp);
        const auto* c = static_cast<const qnSc*>(key);
        const int at = inputColumn(st, map, in, c->source, c->column);
        if (at == 0) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, i + 1, c->column);
        for (int k = 0; k < kept; ++k)
            if (keys[k] == at) return;   // a second key on the same column orders nothing more
        if (kept >= EX_SORT_MAX_KEYS) cgFail(st, kSource, __LINE__, ERR_TOO_MANY_COLUMNS, kept + 1);
        keys[kept] = static_cast<std::uint8_t>(at);
        desc[kept] = down;
        ++kept;
    };
    for (int i = 0; i < nOrder; ++i) {
        if (q != nullptr) {
            const auto* sc = static_cast<const qnSortCol*>(q->cols[i]);
            if (sc == nullptr || sc->nTyp != q_SORTCOL) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, i + 1);
            // The key names a place (from 0) of the select list below.
            const qn_t* key = sc->key;
            const on_t* b = below(on);
            if (key == nullptr || key->nTyp != q_SC) continue;
            const int at = static_cast<const qnSc*>(key)->column;
            key = b != nullptr && b->proj != nullptr && at >= 0 && at < b->proj->count ? b->proj->items[at] : nullptr;
            addKey(key, sc->dir != QT_SORT_ASC, i);
        } else {
            addKey(items[i], false, i);
        }
    }
    // Rows are equal for DISTINCT when all their delivered values are: the
    // columns the order does not name are sorted on after its keys.
    if (fgDist == 1) {
        for (int i = 0; i < count; ++i) addKey(items[i], false, i);
        // Only constants: every row is the same row, so the first one is
        // the answer and no sort is needed.
        if (kept == 0) {
            in->fetchTyp = EX_FIRSTONLY;
            return;
        }
    }
    if (kept == 0) return;
    ExSort* n = newSort(st, kept, in, kSource);
    n->fgDist = static_cast<std::int16_t>(fgDist);
    n->nOrder = static_cast<std::int16_t>(kept);
    for (int k = 0; k < kept; ++k) {
        n->ordProj[k] = keys[k];
        if (desc[k]) setDesc(n, k);
    }
    n->src = static_cast<std::int16_t>(cgNewSource(st));
    Projector p{st, map, n, kSource, {}, 0};
    for (int i = 0; i < count; ++i) p.item(items[i]);
    p.finish();
    in->fetchTyp = EX_NOFETCH;
    *out = n;
}

void cgSortPlan(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out) {
    if (plan->inPlan == nullptr) cgFail(st, kPlanSource, __LINE__, ERR_SQL_INTERNAL);
    ex_t* input = nullptr;
    cgOne(st, map, on, plan->inPlan, scanned, &input);
    const OrderDesc* ord = plan->oOrd;
    const int nOrd = ord != nullptr ? ord->count : 0;
    if (input != nullptr && input->exTyp == EX_SORT) {
        // An input sort that already has the order is enough.
        const auto* s = static_cast<const ExSort*>(input);
        bool same = s->nOrder >= nOrd;
        for (int i = 0; same && i < nOrd; ++i) {
            const OrderItem& it = ord->items[i];
            // The map names the sort's delivered place; its projection
            // names the sorted table's column, which the keys name.
            const int at = inputColumn(st, map, s, it.src, it.col);
            same = at >= 1 && at <= s->nProj && s->proj[2 * (at - 1) + 1] == s->ordProj[i] &&
                   exSortDescending(s, i) == (it.dsc == PL_ORD_DESC);
        }
        if (same) {
            *out = input;
            return;
        }
    }
    ExScan* in = sortable(st, map, on, plan, scanned, &input, true, kPlanSource);
    std::uint8_t keys[PL_MAX_ORDER];
    bool desc[PL_MAX_ORDER] = {};
    int kept = 0;
    for (int i = 0; i < nOrd; ++i) {
        const OrderItem& it = ord->items[i];
        const int at = inputColumn(st, map, in, it.src, it.col);
        // An order the input cannot deliver is the optimizer's fault: never
        // sort on a made-up column.
        if (at == 0) cgFail(st, kPlanSource, __LINE__, ERR_SQL_INTERNAL, it.src, it.col);
        bool dup = false;
        for (int k = 0; k < kept; ++k) dup = dup || keys[k] == at;
        if (dup) continue;
        keys[kept] = static_cast<std::uint8_t>(at);
        desc[kept] = it.dsc == PL_ORD_DESC;
        ++kept;
    }
    ExSort* n = newSort(st, kept, in, kPlanSource);
    n->nOrder = static_cast<std::int16_t>(kept);
    for (int k = 0; k < kept; ++k) {
        n->ordProj[k] = keys[k];
        if (desc[k]) setDesc(n, k);
    }
    n->src = static_cast<std::int16_t>(cgNewSource(st));
    // The sorted row is the input's row: every query column the input
    // delivers moves to the same place of the sort.
    const int nIn = in->exTyp == EX_EXPSCAN ? in->nPrjFld : in->nProj;
    n->nProj = static_cast<std::int16_t>(nIn);
    if (nIn > 0) {
        n->proj = static_cast<std::uint8_t*>(cgAlloc(st, 2 * static_cast<std::size_t>(nIn), &st->exhp, kPlanSource, __LINE__));
        for (int c = 0; c < nIn; ++c) {
            n->proj[2 * c] = static_cast<std::uint8_t>(in->src);
            n->proj[2 * c + 1] = static_cast<std::uint8_t>(c + 1);
        }
    }
    for (ProjectionMapEntry* e = map->head; e != nullptr; e = e->next)
        if (e->rtSource == in->src) e->rtSource = static_cast<std::uint8_t>(n->src);
    in->fetchTyp = EX_NOFETCH;
    *out = n;
}

void cgSortInputScan(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out) {
    cgOne(st, map, on, plan, scanned, out);
}

void cgInstallSorts() {
    cgInstallTemp();
    cgSetExpScanGenerator(cgExpScan);
    cgSetQueryGenerator(CG_GEN_EXPSCAN, cgSortInputScan);
    cgSetQueryGenerator(CG_GEN_SORT, cgSort);
    cgSetQueryGenerator(CG_GEN_DISTINCT, cgSort);
    cgSetQueryGenerator(CG_GEN_SORTPLAN, cgSortPlan);
}
