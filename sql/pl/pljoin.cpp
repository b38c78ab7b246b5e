// Join planning of the classic planner: the cheapest left-deep plan for a
// set of sources of one block, each source tried as the last one joined,
// by a nested loop (join factors become keys of the inner scan) or a sort
// merge on the equi-join columns. A small group walks every order; a larger
// one is planned bottom up over connected sets of sources with a fixed
// budget of joins, so the work grows polynomially with the number of
// sources; losing plans go back to the free lists.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"

namespace {

constexpr float kRowCpu = 0.025f;
constexpr float kTieMargin = 0.01f;

float total(const pl_t* p) { return p->cs1 + p->cs2 + p->cs3; }

BitSet* only(SCMD* stmt, int s) {
    BitSet* b = bsNew(stmt);
    bsAdd(b, s);
    return b;
}

BitSet* without(SCMD* stmt, const BitSet* set, int s) {
    BitSet* b = bsNew(stmt);
    int m = -1;
    while (bsNext(set, &m) >= 0)
        if (m != s) bsAdd(b, m);
    return b;
}

// The block's factors whose sources all lie within set.
BitSet* factorsWithin(SCMD* stmt, const on_t* block, const BitSet* set) {
    BitSet* b = bsNew(stmt);
    for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f)
        if (bsCount(block->faArr[f].fasSrc) > 0 && bsIsSubset(set, block->faArr[f].fasSrc)) bsAdd(b, f);
    return b;
}

// The pages the inner side of a nested loop reads of its own, for the
// buffered estimate at the top of a group.
float innerPages(PlanContext* cx, const on_t* block, const pl_t* inner) {
    const TableDesc* t = plSourceTable(cx, inner->plSrc);
    if (t == nullptr) return 0.0f;
    const float pages = static_cast<float>(plNumPage(t));
    if (inner->scTyp == PL_SC_TABLE) return plNumPage(t) < 1 ? 100.0f : pages;
    if (inner->scTyp != PL_SC_INDEX) return 0.0f;
    const IndexDesc* x = plIndex(t, inner->IND);
    if (x == nullptr || plIxLeaf(x) < 1) return plNumPage(t) < 1 ? 108.0f : pages + 8.0f;
    const float ix = static_cast<float>(plIxLeaf(x)) + static_cast<float>(plIxLevel(x));
    return plIndexOnly(block, inner->plSrc, x) != 0 ? ix : ix + pages;
}

bool allSorted(const pl_t* j) {
    for (int i = 0; i < j->nJoin && i < PL_MAX_JOIN; ++i)
        if (j->pjArr[i] == nullptr || j->pjArr[i]->pType != PL_SORT) return false;
    return true;
}

void resetJoin(pl_t* j) {
    j->cs1 = j->cs2 = j->cs3 = j->nRows = 0.0f;
    j->oOrd = nullptr;
    for (int i = 0; i < PL_MAX_JOIN; ++i) j->pjArr[i] = nullptr;
    j->nJoin = 0;
    j->joTyp = PL_NESTED_LOOP;
    j->fgOJ = 0;
    j->inPlan = nullptr;
}

// A SORT node over input delivering keys, with the given figures.
pl_t* sortOver(SCMD* stmt, PlanContext* cx, pl_t* input, const OrderDesc* keys, float c1, float c2, float c3) {
    pl_t* s = nullptr;
    plAlloc(stmt, cx, PL_SORT, &s);
    s->cs1 = c1;
    s->cs2 = c2;
    s->cs3 = c3;
    s->nRows = input->nRows;
    s->oOrd = plOrdCopy(stmt, cx, keys);
    s->inPlan = input;
    s->nPages = c2;
    bsCombine(s->srcSet, input->srcSet, BS_COPY);
    return s;
}

void copyKeys(OrderDesc* dst, const OrderDesc* src) {
    dst->count = src->count;
    std::memcpy(dst->items, src->items, sizeof dst->items);
}

// The source's keys take the directions of the ordered side's keys.
void takeDirections(OrderDesc* keys, const OrderDesc* from) {
    for (int i = 0; i < keys->count && i < from->count; ++i) keys->items[i].dsc = from->items[i].dsc;
}

}  // namespace

int PlExhaustiveJoin = 0;

void plOrderAppend(OrderDesc* head, OrderDesc* order) {
    if (head == nullptr) return;
    int guard = 0;
    while (head->next != nullptr && guard++ < 4 * PL_MAX_JOIN) head = head->next;
    head->next = order;
}

void plNestedJoin(SCMD* stmt, PlanContext* cx, on_t* block, int last, pl_t* inner, pl_t* outer, pl_t** out) {
    if (inner == nullptr || inner->pType != PL_SCAN) PL_FAIL(stmt, ERR_SQL_INTERNAL, inner != nullptr ? inner->pType : 0);
    pl_t* j = nullptr;
    plAlloc(stmt, cx, PL_JOIN, &j);
    resetJoin(j);
    j->nRows = outer->nRows * inner->nRows;
    j->oOrd = plOrdCopy(stmt, cx, outer->oOrd);
    j->nJoin = 2;
    j->pjArr[0] = outer;
    j->pjArr[1] = inner;
    j->joTyp = PL_NESTED_LOOP;
    bsCombine(j->srcSet, inner->srcSet, BS_COPY);
    bsCombine(j->srcSet, outer->srcSet, BS_UNION);
    if (last != 0) {
        j->cs2 = inner->cs2 * outer->nRows + outer->cs2;
    } else {
        const float b = innerPages(cx, block, inner);
        if (outer->pType == PL_JOIN && outer->joTyp == PL_NESTED_LOOP && outer->pjArr[0] != nullptr &&
            outer->pjArr[1] != nullptr) {
            const pl_t* o1 = outer->pjArr[0];
            const pl_t* o2 = outer->pjArr[1];
            j->cs2 = plBufferedReads(o2->nRows * inner->cs2 + o2->cs2, o2->cs2 + b, plJoinBuffer()) * o1->nRows + o1->cs2;
        } else if (outer->pType != PL_JOIN || allSorted(outer)) {
            j->cs2 = plBufferedReads(inner->cs2 * outer->nRows + outer->cs2, outer->cs2 + b, plJoinBuffer());
        } else {
            j->cs2 = inner->cs2 * outer->nRows + outer->cs2;
        }
    }
    j->cs1 = outer->cs1 + inner->cs1;
    j->cs3 = inner->cs3 * outer->nRows + outer->cs3;
    *out = j;
}

void plEquiKeys(SCMD* stmt, on_t* block, int source, const BitSet* others, OrderDesc* srcKeys,
                OrderDesc* otherKeys, BitSet* used, float* sel) {
    *sel = 1.0f;
    int n = 0;
    for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f) {
        const fa_t& fa = block->faArr[f];
        if (fa.faTyp != FA_EQUI_JOIN || !bsTest(fa.fasSrc, source) || fa.faExp == nullptr) continue;
        const auto* op = static_cast<const qnOp*>(fa.faExp);
        const auto* l = static_cast<const qnSc*>(op->left);
        const auto* r = static_cast<const qnSc*>(op->right);
        const qnSc* mine;
        const qnSc* theirs;
        if (fa.lSrc == source && bsTest(others, fa.rSrc)) {
            mine = l;
            theirs = r;
        } else if (bsTest(others, fa.lSrc)) {
            mine = r;
            theirs = l;
        } else {
            continue;
        }
        srcKeys->items[n] = OrderItem{mine->source, static_cast<std::int16_t>(mine->column), PL_ORD_ASC};
        otherKeys->items[n] = OrderItem{theirs->source, static_cast<std::int16_t>(theirs->column), PL_ORD_ASC};
        ++n;
        if (n == PL_MAX_ORDER) break;
        *sel *= fa.lSel < fa.rSel ? fa.lSel : fa.rSel;
        bsAdd(used, f);
    }
    if (n == 0) PL_FAIL(stmt, ERR_SQL_INTERNAL, source);
    srcKeys->count = otherKeys->count = n;
    srcKeys->next = otherKeys->next = nullptr;
}

void plMergeJoin(SCMD* stmt, PlanContext* cx, on_t* block, int, int k, int s, OrderDesc* srcKeys,
                 const BitSet* cand, OrderDesc* otherKeys, int, pl_t* outer, pl_t** out, BitSet* factors) {
    pl_t* j = nullptr;
    plAlloc(stmt, cx, PL_JOIN, &j);
    resetJoin(j);
    bsCombine(j->srcSet, outer->srcSet, BS_COPY);
    bsAdd(j->srcSet, s);
    BitSet* mine = only(stmt, s);
    pl_t* inner = nullptr;
    plPlanScan(stmt, cx, block, s, mine, &inner, factors);
    const float n = inner->nRows;
    float s1 = plSortCost(block, mine, n) + inner->cs1 + inner->cs2;
    float s2 = plPages(block, mine, n, 1.0f);
    float s3 = n * kRowCpu * plSafeLog(n) / plSafeLog(2.0f) + inner->cs3;
    const float ms = n * kRowCpu / 2.0f;
    BitSet* q = without(stmt, cand, s);
    const float m = outer->nRows;
    float o1 = plSortCost(block, q, m) + outer->cs1 + outer->cs2;
    float o2 = plPages(block, q, m, 1.0f);
    float o3 = m * kRowCpu * plSafeLog(m) / plSafeLog(2.0f) + outer->cs3;
    const float mo = m * kRowCpu / 2.0f;

    OrderDesc savedSrc{}, savedOther{};
    copyKeys(&savedSrc, srcKeys);
    copyKeys(&savedOther, otherKeys);
    auto restore = [&] {
        copyKeys(srcKeys, &savedSrc);
        copyKeys(otherKeys, &savedOther);
    };
    int perm[PL_MAX_ORDER];
    bool outerOrdered = false, innerOrdered = false;
    int match = 0;
    plOrderMatch(stmt, otherKeys, outer->oOrd, 2, perm, &match);
    if (match != 0) {
        plOrderPermute(stmt, otherKeys->count, perm, otherKeys);
        plOrderPermute(stmt, srcKeys->count, perm, srcKeys);
        takeDirections(srcKeys, otherKeys);
        o1 = outer->cs1;
        o2 = outer->cs2;
        o3 = outer->cs3;
        outerOrdered = true;
    } else {
        restore();
        if (k == 2) {
            const int t = otherKeys->items[0].src;
            BitSet* at = only(stmt, t);
            BitSet* ft = factorsWithin(stmt, block, at);
            BitSet* all = bsCopy(stmt, ft);
            int found = 0;
            pl_t* ix = nullptr;
            plIndexOrder(stmt, cx, block, otherKeys, at, perm, 2, &found, ft, &ix);
            if (found != 0 && ix != nullptr && total(ix) <= o1 + o2 + o3) {
                plOrderPermute(stmt, otherKeys->count, perm, otherKeys);
                plOrderPermute(stmt, srcKeys->count, perm, srcKeys);
                takeDirections(otherKeys, ix->oOrd);
                takeDirections(srcKeys, ix->oOrd);
                o1 = ix->cs1;
                o2 = ix->cs2;
                o3 = ix->cs3;
                // Mine: the factors of t the index scan applied.
                bsCombine(ix->myFactors, all, BS_COPY);
                int g = -1;
                while (bsNext(ft, &g) >= 0) bsCombine(ix->myFactors, only(stmt, g), BS_SYMDIFF);
                outer = ix;
                outerOrdered = true;
            } else {
                plFree(stmt, cx, ix);
                restore();
            }
        }
    }
    copyKeys(&savedSrc, srcKeys);
    copyKeys(&savedOther, otherKeys);
    {
        BitSet* fs = factorsWithin(stmt, block, mine);
        BitSet* all = bsCopy(stmt, fs);
        int found = 0;
        pl_t* ix = nullptr;
        const int mode = outerOrdered ? 1 : 2;
        plIndexOrder(stmt, cx, block, srcKeys, mine, perm, mode, &found, fs, &ix);
        if (found != 0 && ix != nullptr && s1 + s2 + s3 > total(ix)) {
            if (mode == 2) {
                plOrderPermute(stmt, srcKeys->count, perm, srcKeys);
                plOrderPermute(stmt, otherKeys->count, perm, otherKeys);
                takeDirections(srcKeys, ix->oOrd);
                takeDirections(otherKeys, ix->oOrd);
            }
            s1 = ix->cs1;
            s2 = ix->cs2;
            s3 = ix->cs3;
            bsCombine(ix->myFactors, all, BS_COPY);
            int g = -1;
            while (bsNext(fs, &g) >= 0) bsCombine(ix->myFactors, only(stmt, g), BS_SYMDIFF);
            plFree(stmt, cx, inner);
            inner = ix;
            innerOrdered = true;
        } else {
            plFree(stmt, cx, ix);
            copyKeys(srcKeys, &savedSrc);
            copyKeys(otherKeys, &savedOther);
        }
    }
    const float tt = s2 + s1 + o2 + o1;
    float r;
    if (outerOrdered && innerOrdered)
        r = tt;
    else if (outerOrdered)
        r = plBufferedReads(tt, s1 + o2 + o1, 16.0f);
    else if (innerOrdered)
        r = plBufferedReads(tt, s2 + s1 + o1, 16.0f);
    else
        r = plBufferedReads(tt, s1 + o1, 16.0f);
    pl_t* outerSide = outerOrdered ? outer : sortOver(stmt, cx, outer, otherKeys, o1, o2, o3);
    pl_t* innerSide = innerOrdered ? inner : sortOver(stmt, cx, inner, srcKeys, s1, s2, s3);
    j->cs1 = r - o2 - s2;
    j->cs2 = s2 + o2;
    j->cs3 = s3 + mo + ms + o3;
    const float a = outerSide->nRows, b = innerSide->nRows;
    j->nRows = (a < b ? a : b) / 2.0f;
    // The delivered order is built from copies: no input's descriptor changes.
    j->oOrd = plOrdCopy(stmt, cx, outerSide->oOrd);
    OrderDesc* innerOrder = plOrdCopy(stmt, cx, innerSide->oOrd);
    if (j->oOrd == nullptr)
        j->oOrd = innerOrder;
    else
        plOrderAppend(j->oOrd, innerOrder);
    j->nJoin = 2;
    j->pjArr[0] = outerSide;
    j->pjArr[1] = innerSide;
    j->joTyp = PL_SORT_MERGE;
    j->fgOJ = 0;
    *out = j;
}

namespace {

// One source planned on its own: a scan, or with a required order that
// starts with it an index giving the order or a sort over the scan; null
// when the order starts with another source.
pl_t* planOne(SCMD* stmt, PlanContext* cx, on_t* block, int s, const BitSet* avail, BitSet* factors) {
    OrderDesc* req = block->reqOrder;
    pl_t* plan = nullptr;
    if (req == nullptr || req->count < 1) {
        plPlanScan(stmt, cx, block, s, avail, &plan, factors);
        return plan;
    }
    if (req->items[0].src != s) return nullptr;   // the order must start with the source planned first
    const int mode = req->items[0].dsc == PL_ORD_ANY ? 2 : 1;
    int perm[PL_MAX_ORDER];
    int found = 0;
    plIndexOrder(stmt, cx, block, req, avail, perm, mode, &found, factors, &plan);
    if (found != 0 && plan != nullptr) {
        if (mode == 2) plOrderPermute(stmt, req->count, perm, req);
        return plan;
    }
    pl_t* scan = nullptr;
    plPlanScan(stmt, cx, block, s, avail, &scan, factors);
    BitSet* mine = only(stmt, s);
    const float n = scan->nRows;
    const float c1 = plSortCost(block, mine, n) + scan->cs1 + scan->cs2;
    const float c2 = plPages(block, mine, n, 1.0f);
    const float c3 = n * kRowCpu * plSafeLog(n) + scan->cs3;
    return sortOver(stmt, cx, scan, req, c1, c2, c3);
}

// Frees a join built over a shared outer input, leaving that input alone.
void dropJoin(SCMD* stmt, PlanContext* cx, pl_t* j, const pl_t* outer) {
    if (j == nullptr) return;
    if (j->pjArr[0] == outer) j->pjArr[0] = nullptr;
    if (j->pjArr[0] != nullptr && j->pjArr[0]->pType == PL_SORT && j->pjArr[0]->inPlan == outer)
        j->pjArr[0]->inPlan = nullptr;
    plFree(stmt, cx, j);
}

// A plan of a set of sources found so far: the set as bits of member
// positions, the member it joined last, its plan and the factors its plan
// leaves unevaluated.
struct SetPlan {
    std::uint64_t set;
    int lastAt;          // the member joined last
    pl_t* plan;
    BitSet* left;
    float cost;
    const pl_t* outer;   // the plan of the other sources it joins to (shared)
};

// Joins source s to the plan of the other sources of target (outer, which
// left the factors outerLeft) by a nested loop or a sort merge, whichever
// the join method switch and the costs choose; the factors that plan leaves
// go to *left. Null when neither method applies. The outer plan is shared
// with other candidates and never freed here.
pl_t* joinStep(SCMD* stmt, PlanContext* cx, on_t* block, const BitSet* target, int s, int size, int last,
               pl_t* outer, const BitSet* outerLeft, const BitSet* outerSet, BitSet** left) {
    const OrderDesc* req = block->reqOrder != nullptr && block->reqOrder->count > 0 ? block->reqOrder : nullptr;
    BitSet* rest = without(stmt, target, s);
    BitSet* fl = bsCopy(stmt, outerLeft);
    BitSet* fm = bsCopy(stmt, fl);
    pl_t* nl = nullptr;
    if (req == nullptr || req->items[0].src != s) {
        BitSet* avail = bsCopy(stmt, target);
        bsCombine(avail, outerSet, BS_UNION);
        pl_t* inner = nullptr;
        plPlanScan(stmt, cx, block, s, avail, &inner, fl);
        plNestedJoin(stmt, cx, block, last, inner, outer, &nl);
    }
    OrderDesc* srcKeys = nullptr;
    OrderDesc* otherKeys = nullptr;
    plOrdAlloc(stmt, cx, &srcKeys);
    plOrdAlloc(stmt, cx, &otherKeys);
    BitSet* used = bsNew(stmt);
    float sel = 1.0f;
    plEquiKeys(stmt, block, s, rest, srcKeys, otherKeys, used, &sel);
    pl_t* mj = nullptr;
    plMergeJoin(stmt, cx, block, 0, size, s, srcKeys, target, otherKeys, last, outer, &mj, fm);
    bsCombine(mj->mjSet, used, BS_COPY);
    bsCombine(mj->keyFactors, used, BS_COPY);
    plOrdFree(stmt, cx, srcKeys);
    plOrdFree(stmt, cx, otherKeys);
    bool mjOk = true;
    if (req != nullptr && (mj->oOrd == nullptr || mj->oOrd->count < 1 || mj->oOrd->items[0].src != req->items[0].src ||
                           mj->oOrd->items[0].col != req->items[0].col))
        mjOk = false;
    for (int f = 1; mjOk && f <= block->nFac && block->faArr != nullptr; ++f) {
        const fa_t& fa = block->faArr[f];
        if ((fa.faTyp == FA_SUBQUERY || fa.faTyp == FA_OR_SUBQUERY) && bsTest(fa.fasSrc, s) &&
            bsIsSubset(mj->srcSet, fa.fasSrc))
            mjOk = false;
    }
    bool takeNl;
    if (JoinMethodSwitch == 1)
        takeNl = nl != nullptr;
    else if (JoinMethodSwitch == 2)
        takeNl = !mjOk;
    else
        takeNl = !mjOk || (nl != nullptr && total(nl) <= total(mj));
    pl_t* chosen = takeNl ? nl : mj;
    dropJoin(stmt, cx, takeNl ? mj : nl, outer);
    if (chosen == nullptr) return nullptr;
    bsClear(chosen->myFactors);
    for (int f = 1; f <= block->nFac && block->faArr != nullptr; ++f)
        if (bsTest(block->faArr[f].fasSrc, s) && bsIsSubset(chosen->srcSet, block->faArr[f].fasSrc))
            bsAdd(chosen->myFactors, f);
    *left = takeNl ? fl : fm;
    return chosen;
}

// Every left-deep order of the candidates whose every prefix is connected,
// each joined step by step as the search joins them; the cheapest whole
// plan wins. Factorial in the sources: it plans the small groups, where it
// costs no more than a few thousand joins, and is the reference that the
// bounded search is compared with. Plans of this walk share their prefixes
// and are left to the statement's memory instead of the free lists.
struct OrderWalk {
    SCMD* stmt;
    PlanContext* cx;
    on_t* block;
    const std::vector<int>* src;
    const std::vector<std::uint64_t>* adj;
    const BitSet* outerSet;
    int last;
    pl_t* best = nullptr;
    BitSet* bestLeft = nullptr;
    float bestCost = 1e37f;
    std::vector<int> order, bestOrder;   // member positions in join order

    // Of two plans within the margin the one whose last source is the
    // lower-numbered stays, then by the source before it, and so on: the
    // choice a search makes that tries every source as the last one in
    // source order and takes a later one only when it is cheaper.
    bool before(const std::vector<int>& a, const std::vector<int>& b) const {
        for (std::size_t i = a.size(); i-- > 0;)
            if (a[i] != b[i]) return a[i] < b[i];
        return false;
    }

    BitSet* setOf(std::uint64_t m) const {
        BitSet* b = bsNew(stmt);
        for (std::size_t a = 0; a < src->size(); ++a)
            if ((m >> a) & 1U) bsAdd(b, (*src)[a]);
        return b;
    }
    void extend(std::uint64_t set, int size, pl_t* plan, BitSet* left) {
        const int n = static_cast<int>(src->size());
        if (size == n) {
            const float tc = total(plan);
            const float d = tc - bestCost;
            if (d < -kTieMargin || (d <= kTieMargin && before(order, bestOrder))) {
                best = plan;
                bestLeft = left;
                bestCost = tc;
                bestOrder = order;
            }
            return;
        }
        for (int a = 0; a < n; ++a) {
            const std::uint64_t bit = std::uint64_t{1} << a;
            if ((set & bit) || ((*adj)[a] & set) == 0) continue;
            BitSet* target = setOf(set | bit);
            BitSet* l = nullptr;
            pl_t* j = joinStep(stmt, cx, block, target, (*src)[a], size + 1, size + 1 == n ? last : 1, plan, left,
                               outerSet, &l);
            if (block->searchCount < INT16_MAX) ++block->searchCount;
            if (j == nullptr) continue;
            order.push_back(a);
            extend(set | bit, size + 1, j, l);
            order.pop_back();
        }
    }
};

// Candidate joins the bottom-up search may evaluate for one group, spread
// evenly over its sizes: of each size it keeps the cheapest plans whose
// next joins fit that share (never fewer than kMinKept plans).
constexpr long kSearchBudget = 4096;
constexpr long kMinKept = 8;
// Groups of up to this many sources are planned by walking every order
// (6! = 720 orders at most): the bottom-up search keeps the cheapest plans
// of each set, and a join at the top of a group may be cheaper over a plan
// that was not the cheapest of its set.
constexpr int kWalkSources = 6;

// The cheapest left-deep plan of the candidates. A small group walks every
// order; a larger one is built bottom up over connected sets of sources (a
// set whose sources are not connected has no plan: no cross products inside
// a group). Each set keeps, per source joined last and per join method of
// that step, the cheapest join of that source to a kept plan of the others,
// so that the next join can choose among differently shaped inputs; a later
// candidate replaces an earlier one only when cheaper by more than the
// margin. A join of k sources costs at most about the budget in candidate
// joins instead of the k! orders of an exhaustive search.
pl_t* searchOrders(SCMD* stmt, PlanContext* cx, on_t* block, int lo, int hi, const BitSet* cand, int last,
                   pl_t** out, BitSet* factors, const BitSet* outerSet) {
    const bool trace = optTraceLevel(stmt) != 0;
    std::vector<int> src;   // member position -> source number
    for (int s = lo; s <= hi && s <= block->nSrc; ++s)
        if (bsTest(cand, s)) src.push_back(s);
    const int n = static_cast<int>(src.size());
    if (n == 0) return nullptr;
    if (n > 64) PL_FAIL(stmt, ERR_SQL_INTERNAL, n);
    std::vector<std::uint64_t> adj(static_cast<std::size_t>(n), 0);
    if (block->ejGraph != nullptr)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                if (a != b && bsTest(block->ejGraph[src[a]].neighbours, src[b])) adj[a] |= std::uint64_t{1} << b;
    // Candidate joins each size may cost: a kept plan costs one per source
    // that can join it next.
    const long perSize = std::max(kMinKept, kSearchBudget / n);
    auto growths = [&](std::uint64_t set) {
        std::uint64_t next = 0;
        for (int a = 0; a < n; ++a)
            if ((set >> a) & 1U) next |= adj[a];
        return static_cast<long>(std::popcount(next & ~set));
    };
    auto setOf = [&](std::uint64_t m) {
        BitSet* b = bsNew(stmt);
        for (int a = 0; a < n; ++a)
            if ((m >> a) & 1U) bsAdd(b, src[a]);
        return b;
    };
    BitSet* f0 = bsCopy(stmt, factors);

    if (PlExhaustiveJoin != 0 || n <= kWalkSources) {
        OrderWalk w{stmt, cx, block, &src, &adj, outerSet, last, nullptr, nullptr, 1e37f, {}, {}};
        for (int a = 0; a < n; ++a) {
            BitSet* avail = only(stmt, src[a]);
            bsCombine(avail, outerSet, BS_UNION);
            BitSet* left = bsCopy(stmt, f0);
            pl_t* p = planOne(stmt, cx, block, src[a], avail, left);
            if (p == nullptr) continue;
            w.order.assign(1, a);
            w.extend(std::uint64_t{1} << a, 1, p, left);
        }
        if (w.best == nullptr) return nullptr;
        bsCombine(factors, w.bestLeft, BS_COPY);
        *out = w.best;
        return w.best;
    }

    std::vector<SetPlan> level;
    for (int a = 0; a < n; ++a) {
        BitSet* avail = only(stmt, src[a]);
        bsCombine(avail, outerSet, BS_UNION);
        BitSet* left = bsCopy(stmt, f0);
        pl_t* p = planOne(stmt, cx, block, src[a], avail, left);
        if (p != nullptr) level.push_back(SetPlan{std::uint64_t{1} << a, a, p, left, total(p), nullptr});
    }
    for (int size = 2; size <= n && !level.empty(); ++size) {
        // The plans kept of each set, whichever source each joined last.
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> at;
        for (std::size_t i = 0; i < level.size(); ++i) at[level[i].set].push_back(i);
        std::vector<std::uint64_t> targets;
        for (const SetPlan& e : level)
            for (int a = 0; a < n; ++a)
                if (!((e.set >> a) & 1U) && (adj[a] & e.set) != 0) targets.push_back(e.set | (std::uint64_t{1} << a));
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        const int stepLast = size == n ? last : 1;   // only the full set is the top of the group
        std::vector<SetPlan> next;
        for (const std::uint64_t t : targets) {
            BitSet* target = setOf(t);
            for (int a = 0; a < n; ++a) {
                const std::uint64_t bit = std::uint64_t{1} << a;
                if (!(t & bit) || (adj[a] & (t & ~bit)) == 0) continue;
                const auto it = at.find(t & ~bit);
                if (it == at.end()) continue;
                // The cheapest join of source a to any kept plan of the
                // others, one by each join method: the method of a step
                // changes what the next join over it costs.
                SetPlan best[2] = {{t, a, nullptr, nullptr, 1e37f, nullptr}, {t, a, nullptr, nullptr, 1e37f, nullptr}};
                for (const std::size_t i : it->second) {
                    const SetPlan& o = level[i];
                    if (trace) {
                        std::fprintf(optTraceOut(stmt), "### plJoin(), in for loop -- s=%d nJoin=%d  outJoin =\n",
                                     src[a], size);
                        bsDump(target);
                    }
                    BitSet* left = nullptr;
                    pl_t* j =
                        joinStep(stmt, cx, block, target, src[a], size, stepLast, o.plan, o.left, outerSet, &left);
                    if (block->searchCount < INT16_MAX) ++block->searchCount;
                    if (j == nullptr) continue;
                    const float tc = total(j);
                    SetPlan& b = best[j->joTyp == PL_SORT_MERGE ? 1 : 0];
                    if (tc - b.cost < -kTieMargin) {
                        dropJoin(stmt, cx, b.plan, b.outer);
                        b = SetPlan{t, a, j, left, tc, o.plan};
                    } else {
                        dropJoin(stmt, cx, j, o.plan);
                    }
                }
                for (const SetPlan& b : best)
                    if (b.plan != nullptr) next.push_back(b);
            }
        }
        // The cheapest plans are kept while the joins they lead to fit the
        // size's share of the budget (a chain keeps nearly all, a star few).
        long cost = 0;
        for (const SetPlan& e : next) cost += growths(e.set);
        if (cost > perSize) {
            std::stable_sort(next.begin(), next.end(),
                             [](const SetPlan& x, const SetPlan& y) { return x.cost < y.cost; });
            std::size_t keep = 0;
            for (cost = 0; keep < next.size(); ++keep) {
                const long g = growths(next[keep].set);
                if (static_cast<long>(keep) >= kMinKept && cost + g > perSize) break;
                cost += g;
            }
            for (std::size_t i = keep; i < next.size(); ++i) dropJoin(stmt, cx, next[i].plan, next[i].outer);
            next.resize(keep);
        }
        level.swap(next);
    }
    // The whole set: the cheapest of its plans, the lower last source first
    // and a later one only when cheaper by more than the margin.
    std::sort(level.begin(), level.end(), [](const SetPlan& x, const SetPlan& y) { return x.lastAt < y.lastAt; });
    const SetPlan* win = nullptr;
    for (const SetPlan& e : level)
        if (win == nullptr || e.cost - win->cost < -kTieMargin) win = &e;
    if (win != nullptr) {
        // The factors left are those of the plan that won: a factor is then
        // evaluated exactly where that plan evaluates it.
        bsCombine(factors, win->left, BS_COPY);
        *out = win->plan;
        return win->plan;
    }
    return nullptr;
}

}  // namespace

pl_t* plJoin(SCMD* stmt, PlanContext* cx, on_t* block, int lo, int hi, int k, const BitSet* cand, int last,
             pl_t** out, BitSet* factors, const BitSet* outerSet) {
    *out = nullptr;
    const bool trace = optTraceLevel(stmt) != 0;
    if (trace) {
        std::fprintf(optTraceOut(stmt), "### enter plJoin(), nJoin=%d outJoin =\n", k);
        bsDump(cand);
    }
    if (k <= 1) {
        int s = lo - 1;
        while (bsNext(cand, &s) >= 0 && s < lo) {
        }
        if (s < lo || s > hi) return nullptr;
        if (s > block->nSrc) PL_FAIL(stmt, ERR_SQL_INTERNAL, s, block->nSrc);
        if (trace) {
            std::fprintf(optTraceOut(stmt), "### plJoin(), process ONE source nJoin=%d outJoin =\n", k);
            bsDump(cand);
        }
        BitSet* avail = bsCopy(stmt, cand);
        bsCombine(avail, outerSet, BS_UNION);
        *out = planOne(stmt, cx, block, s, avail, factors);
        return *out;
    }
    return searchOrders(stmt, cx, block, lo, hi, cand, last, out, factors, outerSet);
}
