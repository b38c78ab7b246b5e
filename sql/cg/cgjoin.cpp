// Join generation: nested-loop chains and merge joins.
#include "sql/cg/cgjoin.h"

#include "sql/cg/cgdmlma.h"
#include "sql/cg/cginto.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgrpool.h"
#include "sql/cg/cgscan.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kNjSource = "sql/cg/cgnj";
constexpr const char* kMjSource = "sql/cg/cgmj";

// The nodes a merge reads directly: each owns its rows as an engine scan
// or a buffer of its own. A scan whose subquery factors are tested above
// its buffer does not: the merge looks at the buffer's next row, which they
// may still refuse.
bool mergeable(const ex_t* n) {
    switch (n->exTyp) {
        case EX_SCAN: case EX_SORT: case EX_RSET: case EX_EXPSCAN:
            return static_cast<const ExScan*>(n)->complexpred == nullptr;
        case EX_RPOOL: case EX_TEMP: case EX_FETCHFIRST: return true;
        default: return false;
    }
}

// The merge column of entry i of an input plan's order, in its run-time
// place; an order shorter than the merge is the optimizer's fault.
void mergeColumn(SCMD* st, ProjectionMap* map, const pl_t* input, int i, std::uint8_t* pair) {
    const OrderDesc* o = input->oOrd;
    if (o == nullptr || o->count <= i) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL, i + 1, o != nullptr ? o->count : 0);
    int rs = 0, rc = 0;
    cgMapLookup(st, map, o->items[i].src, o->items[i].col, &rs, &rc);
    pair[0] = static_cast<std::uint8_t>(rs);
    pair[1] = static_cast<std::uint8_t>(rc);
}

// The factors the merge node checks on every pair: those that span both
// inputs and that the merge columns do not already decide.
qn_t* residual(SCMD* st, on_t* on, const pl_t* plan, const BitSet* l, const BitSet* r, const BitSet* both) {
    qn_t* cond = nullptr;
    BitSet* touched = bsNew(st);
    for (int k = 1; k <= on->nFac && on->faArr != nullptr; ++k) {
        const fa_t& f = on->faArr[k];
        if (f.faExp == nullptr) continue;
        bsClear(touched);
        int type = f.faTyp;
        if (type == FA_EQUI_JOIN) {
            // Every equality the merge columns do not decide is checked
            // here: in merge mode no scan keys or tests a join factor.
            if (plan->mjSet != nullptr && bsTest(plan->mjSet, k) != 0) continue;
            type = FA_RANGE_JOIN;
        }
        if (type == FA_RANGE_JOIN) {
            if (bsTest(both, f.lSrc) == 0 || bsTest(both, f.rSrc) == 0) continue;
            bsAdd(touched, f.lSrc);
            bsAdd(touched, f.rSrc);
        } else if (type == FA_LEFT_COL || type == FA_OTHER) {
            if (f.fasSrc != nullptr) bsCombine(touched, f.fasSrc, BS_UNION);
            if (f.rsSrc != nullptr) bsCombine(touched, f.rsSrc, BS_UNION);
            if (type == FA_LEFT_COL) bsAdd(touched, f.lSrc);
            if (bsIsSubset(both, touched) == 0) continue;
        } else {
            continue;
        }
        if (bsIsSubset(l, touched) != 0 || bsIsSubset(r, touched) != 0) continue;
        if (cond == nullptr) {
            cond = f.faExp;
        } else {
            auto* a = static_cast<qnOp*>(cgAlloc(st, sizeof(qnOp), &st->tmhp, kMjSource, __LINE__));
            a->nTyp = q_AND;
            a->left = cond;
            a->right = f.faExp;
            cond = a;
        }
    }
    bsFree(touched);
    return cond;
}

}  // namespace

void cgNestedJoin(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    CompileArea* ca = st->compileArea;
    const int n = plan->nJoin;
    if (n < 1 || plan->pjArr == nullptr) cgFail(st, kNjSource, __LINE__, ERR_SQL_INTERNAL, n);
    ex_t** slot = out;
    for (int i = 0; i < n - 1; ++i) {
        auto* j = static_cast<ExJoin*>(cgAlloc(st, sizeof(ExJoin), &st->exhp, kNjSource, __LINE__));
        j->exTyp = plan->fgOJ != 0 ? EX_NOJ : EX_NJ;
        j->nKid = 2;
        *slot = j;
        // The inner sides are keyed on the outer rows: the scan generators
        // build their predicates for a nested-loop inner side.
        ca->jnMode = 1;
        cgOne(st, map, on, plan->pjArr[i], set, &j->exAr[0]);
        slot = &j->exAr[1];
    }
    ca->jnMode = 1;
    *slot = nullptr;
    cgOne(st, map, on, plan->pjArr[n - 1], set, slot);
}

void cgMergeJoin(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out) {
    CompileArea* ca = st->compileArea;
    if (plan->nJoin != 2 || plan->pjArr == nullptr) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL, plan->nJoin);
    BitSet* l = bsNew(st);
    BitSet* r = bsNew(st);
    BitSet* both = bsNew(st);
    const int nMrg = plan->mjSet != nullptr ? bsCount(plan->mjSet) : 0;
    if (nMrg < 1) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL, nMrg);
    auto* m = static_cast<ExMerge*>(cgAlloc(st, sizeof(ExMerge) + 5 * static_cast<std::size_t>(nMrg), &st->exhp, kMjSource, __LINE__));
    m->exTyp = plan->fgOJ != 0 ? EX_MOJ : EX_MJ;
    m->nMrg = static_cast<std::int16_t>(nMrg);
    m->mgLCols = reinterpret_cast<std::uint8_t*>(m + 1);
    m->mgRCols = m->mgLCols + 2 * nMrg;
    m->mgDir = m->mgRCols + 2 * nMrg;
    ca->jnMode = 2;
    cgOne(st, map, on, plan->pjArr[0], l, &m->left);
    if (m->left == nullptr) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL);
    // A join on the left keeps its rows in a result pool, whose buffer the
    // merge reads like a scan's.
    if (!mergeable(m->left)) cgRpool(st, map, on, plan->pjArr[0], l, &m->left, CG_RPOOL_ALL);
    ca->jnMode = 2;
    cgOne(st, map, on, plan->pjArr[1], r, &m->right);
    if (m->right == nullptr) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL);
    // A join on the right is materialised: duplicate groups are replayed
    // from the positions of an engine scan.
    if (!mergeable(m->right)) cgResultSet(st, map, on, plan->pjArr[1], r, &m->right, CG_RPOOL_ALL);
    ex_t* right = m->right;
    if (right == nullptr || (right->exTyp != EX_SCAN && right->exTyp != EX_SORT && right->exTyp != EX_RSET))
        cgFail(st, kMjSource, __LINE__, ERR_SQL_UNIMPLEMENT, right != nullptr ? right->exTyp : 0);
    // The right scan keeps its row positions so that duplicate groups can
    // be read again.
    auto* rs = static_cast<ExScan*>(right);
    rs->scanTyp = static_cast<std::uint16_t>(rs->scanTyp | EX_SCAN_CLOSE_BITS);
    int pos = -1;
    for (int i = 0; i < nMrg; ++i) {
        mergeColumn(st, map, plan->pjArr[0], i, m->mgLCols + 2 * i);
        mergeColumn(st, map, plan->pjArr[1], i, m->mgRCols + 2 * i);
        m->mgDir[i] = plan->pjArr[0]->oOrd->items[i].dsc != 0 ? EX_MJ_DESC : 0;
        if (plan->myFactors == nullptr || bsNext(plan->myFactors, &pos) < 0) cgFail(st, kMjSource, __LINE__, ERR_SQL_INTERNAL, pos);
    }
    bsCombine(both, l, BS_UNION);
    bsCombine(both, r, BS_UNION);
    qn_t* cond = residual(st, on, plan, l, r, both);
    if (cond != nullptr) cgCompileExpr(st, cond, map, 0, &m->filter, st->session->heap, &st->exhp, 0, 0, 0, 0);
    bsCombine(set, both, BS_UNION);
    bsFree(l);
    bsFree(r);
    bsFree(both);
    *out = m;
}

void cgInstallJoins() {
    cgSetQueryGenerator(CG_GEN_NLJOIN, cgNestedJoin);
    cgSetQueryGenerator(CG_GEN_MJOIN, cgMergeJoin);
}
