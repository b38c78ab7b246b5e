// Derived tables: the TEMP block of a query. Its source block is generated
// under a projection map of its own; its rows reach the block above either
// straight from the sort that produced them (when that sort delivers the
// block's columns in order) or from a result set, and the block above reads
// column i of the TEMP source at place i of that node.
#include "sql/cg/cgtemp.h"

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cginto.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/cgsubq.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/cg/cgtemp";

// The sort's delivered row is the block's output list in order: column i
// of the list lies at place i of the sort, and nothing else is delivered.
bool sortDeliversInOrder(SCMD* st, ProjectionMap* map, const ex_t* input, const qnList* list) {
    if (input == nullptr || input->exTyp != EX_SORT || list == nullptr) return false;
    const auto* s = static_cast<const ExSort*>(input);
    if (s->nProj != list->count) return false;
    for (int i = 0; i < list->count; ++i) {
        const qn_t* e = list->items[i];
        if (e == nullptr || e->nTyp != q_SC) return false;
        const auto* sc = static_cast<const qnSc*>(e);
        if (cgMapHas(map, sc->source, sc->column) == 0) return false;
        int rs = 0, rc = 0;
        cgMapLookup(st, map, sc->source, sc->column, &rs, &rc);
        if (rs != s->src || rc != i + 1) return false;
    }
    return true;
}

// The TEMP's own list names its source's columns 1, 2, ... in order (or
// constants).
bool plainList(const qnList* list) {
    if (list == nullptr) return false;
    for (int i = 0; i < list->count; ++i) {
        const qn_t* e = list->items[i];
        if (e == nullptr) return false;
        if (e->nTyp == q_CONST) continue;
        if (e->nTyp != q_SC || static_cast<const qnSc*>(e)->column != i + 1) return false;
    }
    return true;
}

}  // namespace

void cgTemp(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    on_t* src = on->srArr != nullptr && on->nSrc >= 1 ? onOf(on->srArr[1]) : nullptr;
    if (src == nullptr || plan == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    // The source block numbers its own sources: it gets a map of its own,
    // whose outer map is the block's (or that map's outer one while the
    // block has placed nothing yet).
    ProjectionMap* inner = nullptr;
    cgNewProjMap(st, &inner);
    inner->outer = map->head != nullptr ? map : map->outer;
    BitSet* innerSet = bsNew(st);
    ex_t* input = nullptr;
    cgOnTree(st, inner, src, innerSet, &input);
    if (input == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, src->onTyp);
    // A sort that already delivers the columns in order is read as it is;
    // any other input is materialised with the source's output list.
    if (!(plainList(on->proj) && sortDeliversInOrder(st, inner, input, src->proj)))
        cgResultSet(st, inner, src, src->pPlan, innerSet, &input, CG_RPOOL_FIELDS);
    const auto* node = static_cast<const ExScan*>(input);
    // The block reads column i + 1 of its TEMP source at place i + 1 of the
    // node; the source's list names those places from now on.
    const int self = plan->plSrc >= 1 ? plan->plSrc : 1;
    qnList* list = src->proj;
    const int n = list != nullptr ? list->count : 0;
    if (n > node->nProj) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, n, node->nProj);
    for (int i = 0; i < n; ++i) {
        auto* old = static_cast<qnExpr*>(list->items[i]);
        qn_t* ref = nullptr;
        if (qtNewNode(st, &ref, q_SC) != 0 || ref == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
        auto* sc = static_cast<qnSc*>(ref);
        if (old != nullptr && old->nTyp != q_NULL) {
            sc->tl = old->tl;
            sc->nul = old->nul;
        } else {
            sc->nul = 1;
        }
        sc->source = static_cast<std::uint16_t>(self);
        sc->column = static_cast<std::uint16_t>(i + 1);
        list->items[i] = sc;
        cgMapAdd(st, map, self, i + 1, node->src, i + 1);
    }
    bsFree(innerSet);
    *out = input;
    if (on->nFac > 0 && on->pPlan != nullptr) cgFactors(st, map, on, on->pPlan, set, out);
}

void cgInstallTemp() { cgSetQueryGenerator(CG_GEN_TEMP, cgTemp); }
