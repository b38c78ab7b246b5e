// The alternative planner's tests: the planner fixture with the planner
// switched on, and a check that a converted plan is a valid plan of the
// classic form (every source scanned once, every factor evaluated once,
// merge inputs ordered or sorted, nested-loop inner inputs scanned or
// materialised).
#pragma once
#include <map>
#include <string>

#include "sql/npl/npl.h"
#include "sql/opt/optplanfx_test.h"
#include "ut/src/uttrace.h"

class NplTest : public OptPlanTest {
protected:
    void SetUp() override {
        OptPlanTest::SetUp();
        old = PlannerSwitch;
        PlannerSwitch = 1;
        utSetTraceSink(discard, nullptr);
    }
    void TearDown() override {
        PlannerSwitch = old;
        PlanInputSection[0] = '\0';
        utSetTraceSink(utTraceSinkStderr, stderr);
        OptPlanTest::TearDown();
    }
    static void discard(const char*, std::size_t, void*) {}
    int old = 0;

    // The descriptor of the plan below any sorts and temporary results.
    static const pl_t* bare(const pl_t* p) {
        while (p != nullptr && (p->pType == PL_SORT || p->pType == PL_TEMP)) p = p->inPlan;
        return p;
    }

    // Checks the plan of a block; what it found goes into scans and evals.
    void walk(const on_t* on, const pl_t* p, std::map<int, int>& scans, std::map<int, int>& evals, std::string& why,
              int above = 0) {
        if (p == nullptr) {
            why += "missing plan node; ";
            return;
        }
        // A node the costing sorted or materialised has that node above it.
        if ((p->wrap == 3 && above != PL_SORT) || (p->wrap == 4 && above != PL_TEMP)) why += "wrap not converted; ";
        auto count = [&](const BitSet* s) {
            int f = -1;
            while (bsNext(s, &f) >= 0) ++evals[f];
        };
        switch (p->pType) {
        case PL_SCAN:
            ++scans[p->plSrc];
            count(p->faSet);
            if (p->scTyp == PL_SC_INDEX) {
                if (p->IND < 1 || p->IND > plIndexCount(tableOfSource(on, p->plSrc)))
                    why += "index number out of range; ";
                for (int k = 1; k <= p->nFac; ++k) ++evals[p->ixCol[k]];
            }
            break;
        case PL_JOIN:
            if (p->nJoin != 2 || p->pjArr == nullptr || p->pjArr[0] == nullptr || p->pjArr[1] == nullptr) {
                why += "join inputs; ";
                return;
            }
            count(p->myFactors);
            if (p->joTyp == PL_SORT_MERGE) {
                for (int i = 0; i < 2; ++i)
                    if (p->pjArr[i]->pType != PL_SORT && p->pjArr[i]->oOrd == nullptr) why += "unordered merge input; ";
            } else {
                const pl_t* in = p->pjArr[1];
                if (in->pType != PL_SCAN && in->pType != PL_TEMP && in->pType != PL_SORT) why += "nested-loop inner; ";
            }
            walk(on, p->pjArr[0], scans, evals, why);
            walk(on, p->pjArr[1], scans, evals, why);
            break;
        case PL_SORT:
        case PL_TEMP:
            walk(on, p->inPlan, scans, evals, why, p->pType);
            break;
        default:
            why += "plan kind; ";
        }
    }
    const TableDesc* tableOfSource(const on_t* on, int s) {
        const qn_t* n = on->srArr[s];
        if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
        if (n == nullptr || n->nTyp != q_TABLE) return nullptr;
        return area.bi.sources[static_cast<const qnTable*>(n)->srcNo - 1].tdesc;
    }
    // "" when the block's plan is valid, else what is wrong.
    std::string valid(const on_t* on) {
        std::map<int, int> scans, evals;
        std::string why;
        walk(on, on->pPlan, scans, evals, why);
        for (int s = 1; s <= on->nSrc; ++s)
            if (scans[s] != 1) why += "source " + std::to_string(s) + " scanned " + std::to_string(scans[s]) + "; ";
        if (static_cast<int>(scans.size()) != on->nSrc) why += "scans outside the sources; ";
        for (int f = 1; f <= on->nFac; ++f)
            if (evals[f] != 1) why += "factor " + std::to_string(f) + " evaluated " + std::to_string(evals[f]) + "; ";
        return why;
    }
};
