// Group and cell generation: the EX_GROUP or EX_CELL of a grouped block, its
// aggregate programs and target-row columns, its HAVING and the HAVING's
// subquery conjuncts.
#include "sql/cg/cggroup.h"

#include <cstring>

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cgmad.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgrpool.h"
#include "sql/cg/cgsort.h"
#include "sql/cg/cgunion.h"
#include "sql/on/on.h"
#include "sql/qt/qtnode.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/cggroup";

on_t* input(const on_t* on) { return on->srArr != nullptr && on->nSrc >= 1 ? onOf(on->srArr[1]) : nullptr; }

// Item k (from 0) of the input block's output list: a SORT's query list,
// else the block's projection.
qn_t* inputItem(SCMD* st, const on_t* in, int k) {
    int count = 0;
    qn_t** items = nullptr;
    if (in->onTyp == ON_SORT && in->qn != nullptr && in->qn->nTyp == q_SORT) {
        count = static_cast<qnSort*>(in->qn)->nproj;
        items = static_cast<qnSort*>(in->qn)->proj;
    } else if (in->proj != nullptr) {
        count = in->proj->count;
        items = in->proj->items;
    }
    if (items == nullptr || k < 0 || k >= count) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, k, in->onTyp);
    return items[k];
}

qnSc* newColumn(SCMD* st, const qnExpr* like, int source, int column) {
    qn_t* n = nullptr;
    if (qtNewNode(st, &n, q_SC) != 0 || n == nullptr) cgFail(st, kSource, __LINE__, ERR_OUT_OF_MEMORY);
    auto* sc = static_cast<qnSc*>(n);
    sc->tl = like->tl;
    sc->nul = 1;
    sc->source = static_cast<std::uint16_t>(source);
    sc->column = static_cast<std::uint16_t>(column);
    return sc;
}

void tooMany(SCMD* st, int line, int count) {
    svFormatErrorText(st, ": %d", CG_MAX_AGG);
    cgFail(st, kSource, line, ERR_SQL_MAX_AGG, count);
}

struct Collect {
    SCMD* st;
    ProjectionMap* map;
    ProjectionMap* extend;
    AggEntry* entries;
    int* count;
    int* subqueries;

    void aggregate(qn_t** slot) {
        auto* agg = static_cast<qnOp*>(*slot);
        // The entry array has room for CG_MAX_AGG: the limit is met before
        // an entry is written, never after.
        if (*count >= CG_MAX_AGG) tooMany(st, __LINE__, *count + 1);
        if (agg->right == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, q_AGG);
        const TypeDesc& t = agg->tl;
        const std::uint16_t kind = utPredSdtKind(t.type);
        const int column = cgAddTargetType(st, static_cast<std::uint16_t>(kind | (static_cast<std::uint16_t>(t.len) & TC_NUM_MASK)));
        AggEntry& e = entries[(*count)++];
        e.outSource = 0;
        e.outColumn = static_cast<std::uint8_t>(column);
        const auto* fn = static_cast<const qnOp*>(agg->right);
        e.oneValue = fn->nTyp == q_COUNT && fn->left != nullptr && fn->left->nTyp == q_DISTINCT ? 1 : 0;
        // With a filter the whole aggregate is compiled: its program ends in
        // the agg operation, which leaves out the rows the filter rejects.
        qn_t* body = agg->left != nullptr ? agg : agg->right;
        // A VARCHAR result (MIN or MAX of one) keeps the value's own length:
        // storing it as the column's type would pad it to the width.
        const std::uint16_t store = t.type == SDT_VAR ? 0 : kind;
        cgCompileExpr(st, body, map, 0, &e.pred, st->session->heap, &st->exhp, store, t.len,
                      static_cast<std::uint8_t>(t.prec), static_cast<std::uint8_t>(t.scale));
        *slot = newColumn(st, agg, 0, column);
        cgMapAdd(st, extend, 0, column, 0, column);
    }

    void walk(qn_t** slot) {
        qn_t* n = *slot;
        if (n == nullptr) return;
        const int k = n->nTyp;
        switch (k) {
            case q_UDF: {
                auto* u = static_cast<qnUdf*>(n);
                for (int i = 0; i < u->argc; ++i) walk(&u->args[i]);
                return;
            }
            case q_OUTREF: walk(&static_cast<qnOutRef*>(n)->node); return;
            case q_SUBQ: {
                ++*subqueries;
                auto* q = static_cast<qnSubq*>(n);
                if (q->cxt != nullptr && q->cxt->nTyp == q_CXTLIST) {
                    auto* l = static_cast<qnList*>(q->cxt);
                    for (int i = 0; i < l->count; ++i) walk(&l->items[i]);
                }
                return;
            }
            case q_AGG: aggregate(slot); return;
            default: break;
        }
        if (k >= q_LES && k <= q_ESCAPE) {
            walk(&static_cast<qnOp*>(n)->left);
            walk(&static_cast<qnOp*>(n)->right);
        } else if (qtIsUnOp(k) && k != q_CURRENT) {
            walk(&static_cast<qnUnary*>(n)->operand);
        }
    }
};

// The HAVING's subquery conjuncts into an EX_SUBQ, the rest compiled.
void havingOf(SCMD* st, ProjectionMap* map, const on_t* on, qn_t* having, BitSet* set, PredBlock** program,
              ExSubq** complex) {
    *program = nullptr;
    *complex = nullptr;
    if (having == nullptr) return;
    if (on->nSubq != 0) {
        // The node gets exactly as many tree slots as sites are filled, so
        // its count never names a slot that holds no tree.
        cgFilterSubqueries(st, map, &having, set, complex);
    }
    if (having != nullptr) cgCompileCondition(st, map, &having, program);
}

}  // namespace

void cgCollectAggregates(SCMD* st, ProjectionMap* map, ProjectionMap* extend, qn_t** slot, AggEntry* entries, int* count,
                         int* subqueries) {
    Collect c{st, map, extend, entries, count, subqueries};
    c.walk(slot);
}

void cgCompileCondition(SCMD* st, ProjectionMap* map, qn_t** slot, PredBlock** program) {
    *program = nullptr;
    if (slot == nullptr || *slot == nullptr) return;
    cgCompileExpr(st, *slot, map, 0, program, st->session->heap, &st->exhp, 0, 0, 0, 0);
}

void cgGroup(SCMD* st, ProjectionMap* map, on_t* on, pl_t* /*plan*/, BitSet* set, ex_t** out) {
    if (on->qn == nullptr || on->qn->nTyp != q_GROUP) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    auto* g = static_cast<qnGroup*>(on->qn);
    const on_t* in = input(on);
    if (in == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    const int ng = g->ngroup;
    // Without group columns the whole input is one group, which only the
    // group node delivers also for an empty input.
    const bool cell = on->onTyp == ON_CELL && ng > 0;
    if (ng < 0 || ng > CG_RT_MAX) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, ng);

    ProjectionMap* target = map;
    int src = 0;
    if (cell) {
        cgNewProjMap(st, &target);
        target->outer = map->outer;
        src = cgNewSource(st);
    }
    const std::size_t size = sizeof(ExGroup) + sizeof(AggEntry) * CG_MAX_AGG + 2 * static_cast<std::size_t>(ng);
    auto* n = static_cast<ExGroup*>(cgAlloc(st, size, &st->exhp, kSource, __LINE__));
    n->aggexpr = reinterpret_cast<AggEntry*>(n + 1);
    n->gproj = reinterpret_cast<std::uint8_t*>(n->aggexpr + CG_MAX_AGG);
    for (int i = 0; i < ng; ++i) {
        const qn_t* gc = g->groups[i];
        if (gc == nullptr || gc->nTyp != q_SC) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, gc != nullptr ? gc->nTyp : 0);
        const qn_t* item = inputItem(st, in, static_cast<const qnSc*>(gc)->column);
        // A computed group column would have to be computed below the
        // group; only a column of the input's row can be compared.
        if (item == nullptr || item->nTyp != q_SC) cgFail(st, kSource, __LINE__, ERR_SQL_UNIMPLEMENT, item != nullptr ? item->nTyp : 0);
        const auto* sc = static_cast<const qnSc*>(item);
        int rs = 0, rc = 0;
        cgMapLookup(st, map, sc->source, sc->column, &rs, &rc);
        n->gproj[2 * i] = static_cast<std::uint8_t>(rs);
        n->gproj[2 * i + 1] = static_cast<std::uint8_t>(rc);
        if (cell) cgMapAdd(st, target, sc->source, sc->column, src, i + 1);
    }

    int nAgg = 0, nSubq = 0;
    for (int i = 0; i < g->nproj; ++i) cgCollectAggregates(st, map, target, &g->proj[i], n->aggexpr, &nAgg, &nSubq);
    cgCollectAggregates(st, map, target, &g->having, n->aggexpr, &nAgg, &nSubq);

    n->exTyp = cell ? EX_CELL : EX_GROUP;
    n->fgDist = cell ? on->fgDist : 0;
    n->nAgg = static_cast<std::int16_t>(nAgg);
    n->ngCol = static_cast<std::int16_t>(ng);
    n->src = static_cast<std::int16_t>(src);
    if (nAgg == 0) n->aggexpr = nullptr;
    havingOf(st, target, on, g->having, set, &n->having, &n->complexhaving);
    n->exKid = *out;
    *out = n;
    if (cell) *map = *target;
}

void cgGroupEntry(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    cgGroup(st, map, on, plan, set, out);
}

void cgDistinct(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    if (on->fgSort != 0) {
        cgSort(st, map, on, plan, set, out);
        return;
    }
    const on_t* in = input(on);
    if (in == nullptr || in->proj == nullptr) cgFail(st, "sql/cg/cgdist", __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    const int count = in->proj->count;
    std::uint8_t pairs[2 * CG_RT_MAX];
    int ng = 0;
    for (int i = 0; i < count; ++i) {
        const qn_t* item = in->proj->items[i];
        if (item == nullptr) cgFail(st, "sql/cg/cgdist", __LINE__, ERR_SQL_INTERNAL, i + 1);
        if (item->nTyp == q_CONST) continue;
        // Rows whose computed values differ could be merged by their
        // columns alone.
        if (item->nTyp != q_SC) cgFail(st, "sql/cg/cgdist", __LINE__, ERR_SQL_UNIMPLEMENT, i + 1);
        if (ng >= CG_RT_MAX) cgFail(st, "sql/cg/cgdist", __LINE__, ERR_TOO_MANY_COLUMNS, ng + 1);
        const auto* sc = static_cast<const qnSc*>(item);
        int rs = 0, rc = 0;
        cgMapLookup(st, map, sc->source, sc->column, &rs, &rc);
        pairs[2 * ng] = static_cast<std::uint8_t>(rs);
        pairs[2 * ng + 1] = static_cast<std::uint8_t>(rc);
        ++ng;
    }
    // A group node without columns answers one row even for no input.
    if (ng == 0) cgFail(st, "sql/cg/cgdist", __LINE__, ERR_SQL_UNIMPLEMENT, count);
    auto* n = static_cast<ExGroup*>(cgAlloc(st, sizeof(ExGroup) + 2 * static_cast<std::size_t>(ng), &st->exhp, "sql/cg/cgdist", __LINE__));
    n->exTyp = EX_GROUP;
    n->ngCol = static_cast<std::int16_t>(ng);
    n->gproj = reinterpret_cast<std::uint8_t*>(n + 1);
    std::memcpy(n->gproj, pairs, 2 * static_cast<std::size_t>(ng));
    n->exKid = *out;
    *out = n;
}

namespace {

// A group ends where the next input row differs: it must see its input one
// row ahead, which only a buffering node gives. The pool keeps the columns
// the input block's list references.
void poolUnderGroup(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    on_t* in = input(on);
    if (in == nullptr) cgFail(st, kSource, __LINE__, ERR_SQL_INTERNAL, on->onTyp);
    cgRpool(st, map, in, plan, set, out, CG_RPOOL_EXPRS);
}

}  // namespace

void cgInstallGroups() {
    cgSetQueryGenerator(CG_GEN_GROUP, cgGroupEntry);
    cgSetQueryGenerator(CG_GEN_CELL, cgGroupEntry);
    cgSetQueryGenerator(CG_GEN_DISTINCT, cgDistinct);
    cgSetQueryGenerator(CG_GEN_MAD, cgMad);
    cgSetQueryGenerator(CG_GEN_UNION, cgUnion);
    cgSetQueryGenerator(CG_GEN_RPOOL_GROUP, poolUnderGroup);
}
