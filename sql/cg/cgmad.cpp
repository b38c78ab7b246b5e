// MAD generation: the sub-block trees of a multiple-DISTINCT grouping, the
// MAD's projection and HAVING rewritten onto the sub-blocks' items, and the
// HAVING's subquery conjuncts.
#include "sql/cg/cgmad.h"

#include <vector>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cggroup.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/cg/cgmad";

// Adds the sub-block's entries to the MAD's map in the order they were made,
// so the newest stays first.
void merge(SCMD* st, ProjectionMap* map, const ProjectionMap* sub) {
    std::vector<const ProjectionMapEntry*> entries;
    for (const ProjectionMapEntry* e = sub->head; e != nullptr; e = e->next) entries.push_back(e);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        cgMapAdd(st, map, (*it)->source, (*it)->column, (*it)->rtSource, (*it)->rtColumn);
}

}  // namespace

void cgMadRemap(SCMD* st, on_t* on, qn_t** slot, int* source, int* column) {
    qn_t* n = *slot;
    if (n == nullptr) return;
    const int k = n->nTyp;
    switch (k) {
        case q_UDF: {
            auto* u = static_cast<qnUdf*>(n);
            for (int i = 0; i < u->argc; ++i) cgMadRemap(st, on, &u->args[i], source, column);
            return;
        }
        case q_CONST:
        case q_PARM:
        case q_OUTREF:
        case q_LIST:
        case q_DISTINCT: return;
        case q_SC: {
            auto* sc = static_cast<qnSc*>(n);
            *source = sc->source;
            *column = sc->column;
            on_t* sub = sc->source >= 1 && sc->source <= on->nSrc && on->srArr != nullptr ? onOf(on->srArr[sc->source]) : nullptr;
            const qnGroup* g = sub != nullptr && sub->qn != nullptr && sub->qn->nTyp == q_GROUP ? static_cast<const qnGroup*>(sub->qn) : nullptr;
            if (g == nullptr || sc->column >= g->nproj || g->proj[sc->column] == nullptr)
                cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, sc->source, sc->column);
            const qn_t* item = g->proj[sc->column];
            if (item->nTyp == q_SC) {
                sc->source = static_cast<const qnSc*>(item)->source;
                sc->column = static_cast<const qnSc*>(item)->column;
            } else {
                qtDupTree(st, slot, item);
            }
            return;
        }
        // A subquery's correlation list names the block's grouping columns
        // as the query names them, not sub-block items: rewritten as items
        // they would name another value, so they are read through the map
        // like the MAD's other grouping columns.
        case q_SUBQ: return;
        default: break;
    }
    if (qtIsBinOp(k)) {
        cgMadRemap(st, on, &static_cast<qnOp*>(n)->left, source, column);
        cgMadRemap(st, on, &static_cast<qnOp*>(n)->right, source, column);
        return;
    }
    if (qtIsUnOp(k) && k != q_CURRENT) {
        cgMadRemap(st, on, &static_cast<qnUnary*>(n)->operand, source, column);
        return;
    }
    cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, k, *source, *column);
}

void cgMad(SCMD* st, ProjectionMap* map, on_t* on, pl_t* /*plan*/, BitSet* set, ex_t** out) {
    if (on->qn == nullptr || on->qn->nTyp != q_MGROUP) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    auto* m = static_cast<qnMGroup*>(on->qn);
    const int nGrp = on->nSrc;
    if (nGrp < 1 || on->srArr == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, nGrp);
    const BitSet* kept = bsCopy(st, set);
    auto* n = static_cast<ExMad*>(cgAlloc(st, sizeof(ExMad) + sizeof(ex_t*) * static_cast<std::size_t>(nGrp), &st->exhp, kSource, __LINE__));
    n->exTyp = EX_MAD;
    n->nGrp = static_cast<std::int16_t>(nGrp);
    n->Group = reinterpret_cast<ex_t**>(n + 1);
    for (int i = 1; i <= nGrp; ++i) {
        on_t* sub = onOf(on->srArr[i]);
        if (sub == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, i);
        // Each sub-block starts from the same sources and a map of its own,
        // so one sub-block never reads a column another one placed.
        ProjectionMap* subMap = nullptr;
        cgNewProjMap(st, &subMap);
        subMap->outer = map->outer;
        cgOnTree(st, subMap, sub, bsCopy(st, kept), &n->Group[i - 1]);
        merge(st, map, subMap);
    }
    int source = 0, column = 0;
    for (int i = 0; i < m->nout; ++i) cgMadRemap(st, on, &m->out[i], &source, &column);
    cgMadRemap(st, on, &m->having, &source, &column);
    qn_t* having = m->having;
    if (having != nullptr && on->nSubq != 0) cgFilterSubqueries(st, map, &having, set, &n->complexhaving);
    if (having != nullptr) cgCompileCondition(st, map, &having, &n->having);
    *out = n;
}
