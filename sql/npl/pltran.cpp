// Converting the chosen join tree of the alternative planner to the plan
// form the code generator reads: scans evaluate their own and their probe
// predicates, index scans take their key slots out of the filters and count
// indexes from 1, joins get their input arrays and the predicates that
// nothing below them evaluates, and the sorts and temporary results that
// the costing asked for are put above their nodes.
#include <initializer_list>

#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "ut/src/uterrno.h"

namespace {

void dropMember(BitSet* s, int f) {
    if (bsTest(s, f) && !s->fCompl) {
        bsWords(s)[f / 32] &= ~(std::uint32_t{1} << (f % 32));
    }
}

pl_t* wrapNode(SCMD* stmt, PlanContext* cx, pl_t* n, int type) {
    pl_t* w = nullptr;
    nplAlloc(stmt, cx, type, &w);
    w->cs1 = n->cs1;
    w->cs2 = n->cs2;
    w->cs3 = n->cs3;
    w->nRows = n->nRows;
    w->nPages = nplPages(cx, n->colList, n->nRows, 1.0f);
    w->inPlan = n;
    bsCombine(w->srcSet, n->srcSet, BS_COPY);
    if (type == PL_SORT) {
        // The sort delivers the order; the node below it does not.
        w->oOrd = n->oOrd;
        n->oOrd = nullptr;
    } else {
        w->oOrd = nplOrdDup(stmt, cx, n->oOrd);
    }
    return w;
}

void convertAt(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** ref, int depth) {
    pl_t* n = *ref;
    if (n == nullptr || depth > 2 * ON_SOURCE_SLOTS) PL_FAIL(stmt, ERR_SQL_INTERNAL);
    if (n->pType == PL_SCAN) {
        if (bsCount(n->faSet) == 0)
            bsCombine(n->faSet, n->keyFactors, BS_COPY);
        else
            bsCombine(n->faSet, n->keyFactors, BS_UNION);
        bsCombine(n->myFactors, n->faSet, BS_COPY);
        if (n->scTyp == PL_SC_INDEX) {
            for (int k = 1; k <= n->nFac && k <= PL_KEY_SLOTS; ++k) {
                dropMember(n->faSet, n->ixCol[k]);
                bsAdd(n->myFactors, n->ixCol[k]);
            }
            n->IND = static_cast<std::int16_t>(n->IND + 1);
        } else if (n->scTyp != PL_SC_TABLE && n->scTyp != PL_SC_LIST) {
            PL_FAIL(stmt, ERR_SQL_INTERNAL, n->scTyp);
        }
    } else if (n->pType == PL_JOIN) {
        if (n->joTyp != PL_NESTED_LOOP && n->joTyp != PL_SORT_MERGE) PL_FAIL(stmt, ERR_SQL_INTERNAL, n->joTyp);
        convertAt(stmt, cx, block, &n->left, depth + 1);
        convertAt(stmt, cx, block, &n->right, depth + 1);
        // Room for every input the plan form allows, so that any release of
        // the plan walks only entries it owns.
        n->pjArr = static_cast<pl_t**>(plMem(stmt, sizeof(pl_t*) * PL_MAX_JOIN));
        n->nJoin = 2;
        n->pjArr[0] = n->left;
        n->pjArr[1] = n->right;
        // The join evaluates the predicates between its inputs that the inner
        // scan does not already apply as its probe.
        bsCombine(n->myFactors, n->keyFactors, BS_COPY);
        BitSet* below = bsNew(stmt);
        for (pl_t* in : {n->left, n->right}) {
            const pl_t* p = in;
            while (p != nullptr && (p->pType == PL_SORT || p->pType == PL_TEMP)) p = p->inPlan;
            if (p != nullptr && p->pType == PL_SCAN) bsCombine(below, p->myFactors, BS_UNION);
        }
        int f = -1;
        while (bsNext(below, &f) >= 0) dropMember(n->myFactors, f);
    } else {
        PL_FAIL(stmt, ERR_SQL_INTERNAL, n->pType);
    }
    if (n->wrap == 3) *ref = wrapNode(stmt, cx, n, PL_SORT);
    else if (n->wrap == 4) *ref = wrapNode(stmt, cx, n, PL_TEMP);
}

// Every factor some node of the tree evaluates.
void evaluated(const pl_t* p, BitSet* out, int depth) {
    if (p == nullptr || depth > 4 * ON_SOURCE_SLOTS) return;
    bsCombine(out, p->myFactors, BS_UNION);
    if (p->pType == PL_JOIN) {
        evaluated(p->left, out, depth + 1);
        evaluated(p->right, out, depth + 1);
    } else if (p->pType == PL_SORT || p->pType == PL_TEMP) {
        evaluated(p->inPlan, out, depth + 1);
    }
}

}  // namespace

void nplConvert(SCMD* stmt, PlanContext* cx, on_t* block, pl_t** node) {
    convertAt(stmt, cx, block, node, 0);
    // A predicate on no source (a constant condition) lands nowhere in the
    // tree: the top node evaluates it.
    BitSet* done = bsNew(stmt);
    evaluated(*node, done, 0);
    pl_t* top = *node;
    while (top != nullptr && (top->pType == PL_SORT || top->pType == PL_TEMP)) top = top->inPlan;
    if (top == nullptr) return;
    for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f) {
        if (bsTest(done, f)) continue;
        bsAdd(top->myFactors, f);
        if (top->pType == PL_SCAN) bsAdd(top->faSet, f);
    }
}
