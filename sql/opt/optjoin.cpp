// The join step: prepares a JOIN, SCAN or TEMP block for the classic
// planner. Nested blocks are optimised, every source is recorded as a
// table or a nested block, the factors are classified, an outer join is
// checked for a join predicate, and the sources are split into equi-join
// groups that are planned one by one and combined by a nested loop.
#include <utility>

#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/opt/optsrc.h"
#include "ut/src/uterrno.h"

namespace {

// Plans one block in a fixed order: optJoin fills the source table, classifies the factors, then
// builds a graph whose edges are equi-joins. optFindGroups turns the connected parts of that graph
// into groups, and combinedGroups plans them through plJoin. The graph in on->ejGraph and the sets
// factors and done are shared by these steps, so newGraph, linkEquiJoins and optFindGroups must
// run in that order before planning. An outer join goes through them twice, once per side. The
// result lands in pPlan, or in pOrdPl when reqOrder is set.
void newGraph(SCMD* stmt, on_t* on) {
    const std::size_t n = static_cast<std::size_t>(on->nSrc) + 1;
    // One array serves two numberings: neighbours and group are read by source number, members and
    // nMem by group number. There cannot be more groups than sources, and both count from 1, so
    // nSrc + 1 entries fit either use.
    on->ejGraph = static_cast<EjGroup*>(plMem(stmt, sizeof(EjGroup) * n));
    for (std::size_t i = 0; i < n; ++i) {
        on->ejGraph[i].neighbours = bsNew(stmt);
        on->ejGraph[i].members = bsNew(stmt);
    }
    on->nEjGroup = 0;
}

// Links two sources in both directions, but only if both lie in lo..hi. With four sources split
// after 2, an equi-join between 2 and 3 links nothing for either side, so the sides of an outer
// join stay apart.
void linkEquiJoins(on_t* on, int lo, int hi) {
    for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
        const fa_t& fa = on->faArr[f];
        if (fa.faTyp != FA_EQUI_JOIN) continue;
        const int l = fa.lSrc, r = fa.rSrc;
        if (l < lo || l > hi || r < lo || r > hi) continue;
        bsAdd(on->ejGraph[l].neighbours, r);
        bsAdd(on->ejGraph[r].neighbours, l);
    }
}

// Adds the members of each planned group to done, so the next plJoin call is told which sources
// already have a plan. For an outer join the set carries over from the first side to the second.
pl_t* combinedGroups(SCMD* stmt, PlanContext* cx, on_t* on, int lo, int hi, BitSet* factors, BitSet* done) {
    if (on->nEjGroup < 2) {
        on->searchCount = 0;
        pl_t* p = nullptr;
        // A single group needs no join node above it; the plan of plJoin is returned as it is.
        plJoin(stmt, cx, on, lo, hi, on->ejGraph[1].nMem, on->ejGraph[1].members, 0, &p, factors, done);
        bsCombine(done, on->ejGraph[1].members, BS_UNION);
        return p;
    }
    pl_t* j = nullptr;
    plAlloc(stmt, cx, PL_JOIN, &j);
    j->cs1 = j->cs2 = j->cs3 = j->nRows = 0.0f;
    j->oOrd = nullptr;
    j->nJoin = static_cast<std::int16_t>(on->nEjGroup);
    j->joTyp = PL_NESTED_LOOP;
    j->fgOJ = 0;
    // Must come before the loop, since the position of a group decides its slot in pjArr and what
    // is in done when it is planned.
    optOrderGroups(on);
    // The groups joined without predicates between them: a nested loop in
    // group order, its figures as for any nested loop.
    float rows = 1.0f;
    for (int g = 1; g <= on->nEjGroup && g <= PL_MAX_JOIN; ++g) {
        on->searchCount = 0;
        plJoin(stmt, cx, on, lo, hi, on->ejGraph[g].nMem, on->ejGraph[g].members, 0, &j->pjArr[g - 1], factors,
               done);
        bsCombine(done, on->ejGraph[g].members, BS_UNION);
        const pl_t* p = j->pjArr[g - 1];
        if (optTraceLevel(stmt) != 0) optDumpPlan(p, 0);
        if (p == nullptr) continue;
        j->cs1 += p->cs1;
        // An inner group is repeated for each row produced so far, while cs1 is added once. With
        // rows 10 and 5 and cs2 4 and 3, cs2 becomes 1*4 + 10*3 = 34 and nRows 50.
        j->cs2 += rows * p->cs2;
        j->cs3 += rows * p->cs3;
        rows *= p->nRows;
        bsCombine(j->srcSet, p->srcSet, BS_UNION);
    }
    j->nRows = rows;
    // A nested loop delivers rows in the order of its outermost input. It takes a copy because
    // optReverseOrder flips the join's order and the input's order separately; a shared one would
    // be flipped twice.
    if (j->pjArr[0] != nullptr) j->oOrd = plOrdCopy(stmt, cx, j->pjArr[0]->oOrd);
    return j;
}

}  // namespace

// Depth-first walk over the neighbours. The caller must have set the group of s; each t is marked
// before the recursion, so a cycle of joins ends. Links 1-3 and 3-4 put 1, 3 and 4 into one group.
void optGroupVisit(on_t* on, int s, int first, int last) {
    const int g = on->ejGraph[s].group;
    bsAdd(on->ejGraph[g].members, s);
    ++on->ejGraph[g].nMem;
    for (int t = first; t <= last; ++t) {
        if (on->ejGraph[t].group != 0 || !bsTest(on->ejGraph[s].neighbours, t)) continue;
        on->ejGraph[t].group = g;
        optGroupVisit(on, t, first, last);
    }
}

// Numbers groups from 1 by their lowest source, with group 0 meaning not reached yet. Sources 1 to
// 4 with one link 1-3 give {1,3}, {2} and {4}.
void optFindGroups(SCMD* stmt, on_t* on, int first, int last) {
    for (int s = first; s <= last; ++s) {
        if (on->ejGraph[s].group != 0) continue;
        ++on->nEjGroup;
        on->ejGraph[s].group = on->nEjGroup;
        optGroupVisit(on, s, first, last);
    }
    if (optTraceLevel(stmt) == 0) return;
    std::FILE* out = optTraceOut(stmt);
    for (int s = first; s <= last; ++s) {
        std::fprintf(out, "src=%d,grp=%d,ejSet=\n", s, on->ejGraph[s].group);
        bsDump(on->ejGraph[s].neighbours);
    }
    std::fprintf(out, "*** number of EJ group is %d\n", on->nEjGroup);
    for (int g = 1; g <= on->nEjGroup; ++g) {
        std::fprintf(out, "grp=%d,nMem=%d,grpSet=\n", g, on->ejGraph[g].nMem);
        bsDump(on->ejGraph[g].members);
    }
}

// First sorts the groups by falling member count, then rearranges the single-source groups at the
// end for FA_LEFT_COL factors. Afterwards the group field of a source may no longer give the
// position of its group.
void optOrderGroups(on_t* on) {
    const int n = on->nEjGroup;
    EjGroup* e = on->ejGraph;
    // Only the group records move; the per-source records keep describing
    // the source of their index.
    auto swap = [&](int a, int b) {
        std::swap(e[a].nMem, e[b].nMem);
        std::swap(e[a].members, e[b].members);
    };
    for (int i = 1; i < n; ++i) {
        int best = i;
        for (int j = i + 1; j <= n; ++j)
            if (e[j].nMem > e[best].nMem) best = j;
        if (best != i) swap(i, best);
    }
    int m = 1;
    while (m <= n && e[m].nMem != 1) ++m;
    if (m >= n) return;
    // A later swap can undo an earlier one, so the factors are gone through repeatedly; the fixed
    // number of passes ends the loop even if factors contradict each other.
    for (int pass = 0; pass < n - m; ++pass) {
        for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
            const fa_t& fa = on->faArr[f];
            if (fa.faTyp != FA_LEFT_COL) continue;
            int a = 0, b = 0;
            for (int p = m; p <= n; ++p) {
                if (bsTest(e[p].members, fa.lSrc)) a = p;
                if (bsIsSubset(e[p].members, fa.rsSrc)) b = p;
            }
            // Brings the group matched by rsSrc ahead of the one holding lSrc. For {1},{2},{3}
            // with lSrc 1 and rsSrc {3}, a is 1 and b is 3, giving {3},{2},{1}.
            if (a != 0 && b != 0 && a < b) swap(a, b);
        }
    }
}

void optJoin(SCMD* stmt, PlanContext* cx, on_t* on) {
    if (nplActive()) {
        nplJoinStep(stmt, cx, on);
        return;
    }
    BitSet* factors = bsNew(stmt);
    BitSet* done = bsNew(stmt);
    OptSourceTableGuard guard{cx, cx->src, cx->nSrcEntries};
    auto* table = static_cast<SourceEntry*>(plMem(stmt, sizeof(SourceEntry) * (static_cast<std::size_t>(on->nSrc) + 1)));
    for (int i = 1; i <= on->nSrc && i < ON_SOURCE_SLOTS; ++i) {
        qn_t* src = on->srArr[i];
        if (on_t* nested = onOf(src)) {
            table[i] = SourceEntry{0, 0, nested};
            if (on->reqOrder != nullptr && on->reqOrder->count > 0 && on->reqOrder->items[0].src == i) {
                // An order starting with a nested block is not served here;
                // a block without any plan yet is planned without it.
                on->pOrdPl = nullptr;
                if (on->pPlan == nullptr) {
                    OrderDesc* req = on->reqOrder;
                    // With the request cleared, the recursive call cannot enter this branch again
                    // and stores its plan in pPlan. The request is put back because the block that
                    // set it also clears it.
                    on->reqOrder = nullptr;
                    optJoin(stmt, cx, on);
                    on->reqOrder = req;
                }
                return;
            }
            optNode(stmt, cx, nested);
        } else if (TableDesc* t = optTableOf(stmt, src)) {
            table[i] = SourceEntry{1, 0, t};
        } else {
            PL_FAIL(stmt, ERR_SQL_INTERNAL, src != nullptr ? src->nTyp : 0, i);
        }
    }
    cx->src = table;
    cx->nSrcEntries = on->nSrc;
    // Reset because a block can be planned a second time for an order, which would otherwise count
    // its subqueries twice.
    on->nSubq = 0;
    for (int f = 1; f <= on->nFac && on->faArr != nullptr; ++f) {
        bsAdd(factors, f);
        faAnalyze(stmt, cx, &on->faArr[f]);
        if (on->faArr[f].faTyp == FA_SUBQUERY) ++on->nSubq;
        if (on->faArr[f].faTyp == FA_OR_SUBQUERY) on->nSubq = static_cast<std::uint8_t>(on->nSubq + on->faArr[f].nSubq);
    }
    const bool outer = on->qn != nullptr && on->qn->nTyp == q_OJOIN;
    int k = on->nSrc;
    if (outer) {
        // Sources 1..k form the first side of the outer join, k+1..nSrc the second.
        k = static_cast<qnList*>(on->qn)->count2;
        bool found = false;
        for (int f = 1; f <= on->nFac && on->faArr != nullptr && !found; ++f) {
            const fa_t& fa = on->faArr[f];
            if (fa.faExp == nullptr || fa.faExp->nTyp == q_OR || fa.faTyp == FA_SUBQUERY || fa.faTyp == FA_OR_SUBQUERY)
                continue;
            bool inner = false, outerSide = false;
            int m = -1;
            while (bsNext(fa.fasSrc, &m) >= 0) {
                if (m >= 1 && m <= k) inner = true;
                if (m > k && m <= on->nSrc) outerSide = true;
            }
            // The factor must touch both sides. With three sources and k = 2, a factor on {2,3}
            // counts and one on {1,2} does not.
            found = inner && outerSide;
        }
        if (!found || k < 1 || k >= on->nSrc) PL_FAIL(stmt, ERR_OJ_LACK_FACT, k);
    }
    newGraph(stmt, on);
    linkEquiJoins(on, 1, k);
    optFindGroups(stmt, on, 1, k);
    const bool withOrder = on->reqOrder != nullptr;
    // An order request is planned only for a single group without an outer join. Otherwise pOrdPl
    // stays null, which callers read as no ordered plan, and pPlan is left alone.
    if (!withOrder || (!outer && on->nEjGroup < 2)) {
        pl_t* p = combinedGroups(stmt, cx, on, 1, k, factors, done);
        if (outer) {
            pl_t* p1 = p;
            // The first graph is no longer needed: its plan is in p1 and its sources are in done.
            newGraph(stmt, on);
            linkEquiJoins(on, k + 1, on->nSrc);
            optFindGroups(stmt, on, k + 1, on->nSrc);
            // The groups of the outer side are numbered from 1 again.
            pl_t* p2 = combinedGroups(stmt, cx, on, k + 1, on->nSrc, factors, done);
            plAlloc(stmt, cx, PL_JOIN, &p);
            p->cs1 = p->cs2 = p->cs3 = p->nRows = 0.0f;
            for (int i = 0; i < PL_MAX_JOIN; ++i) p->pjArr[i] = nullptr;
            p->pjArr[0] = p1;
            p->pjArr[1] = p2;
            p->nJoin = 2;
            p->joTyp = PL_NESTED_LOOP;
            p->fgOJ = 1;
            p->oOrd = nullptr;
            if (p1 != nullptr && p2 != nullptr) {
                p->cs1 = p1->cs1 + p2->cs1;
                p->cs2 = p1->cs2 + p1->nRows * p2->cs2;
                p->cs3 = p1->cs3 + p1->nRows * p2->cs3;
                // Each row of the first side comes out at least once, so 100 rows against an
                // estimate of 0.2 still give 100.
                p->nRows = p1->nRows * (p2->nRows > 1.0f ? p2->nRows : 1.0f);
                bsCombine(p->srcSet, p1->srcSet, BS_COPY);
                bsCombine(p->srcSet, p2->srcSet, BS_UNION);
            }
        }
        if (withOrder)
            on->pOrdPl = p;
        else
            on->pPlan = p;
        if (optTraceLevel(stmt) != 0) std::fputs("++++++++++++++++++++++++++++++++++++\n", optTraceOut(stmt));
    } else {
        on->pOrdPl = nullptr;
    }
}
