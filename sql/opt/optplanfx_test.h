// The planner tests' fixture: the binder's catalog with three tables P, Q
// and R and their indexes, statistics written into their descriptors, and
// statements taken from SQL text through the parser, the binder, the ON
// transform and the optimizer.
#pragma once
#include <cmath>
#include <random>

#include "sql/bi/bibindfx_test.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/opt/opt.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"

inline void put32(unsigned char* p, std::int32_t v) { std::memcpy(p, &v, 4); }

// Sets a process-wide switch for one scope.
struct SwitchGuard {
    int* sw;
    int old;
    SwitchGuard(int* s, int v) : sw(s), old(*s) { *s = v; }
    ~SwitchGuard() { *sw = old; }
};

class OptPlanTest : public BindTest {
protected:
    qn_t* onRoot = nullptr;
    std::int16_t planOption = 0;   // the statement's option 1104 for plan()

    void SetUp() override {
        BindTest::SetUp();
        table("ALICE", "P", {{"K", SDT_INT, 4}, {"X", SDT_INT, 4}, {"Y", SDT_INT, 4}, {"NAME", SDT_CHR, 10}});
        table("ALICE", "Q", {{"K", SDT_INT, 4}, {"Z", SDT_INT, 4}});
        table("ALICE", "R", {{"K", SDT_INT, 4}, {"W", SDT_INT, 4}});
        createIndex("ALICE", "P", "PKY", {1, 3}, false);
        createIndex("ALICE", "P", "PX", {2}, false);
        createIndex("ALICE", "P", "PNAME", {4}, false);
        ASSERT_EQ(commit(), 0);
        tdcFlush(&session);
        stats("P", 10000, 500);
        stats("Q", 1000, 50);
        stats("R", 100, 5);
        column("P", 1, 10000, 0, 10000);
        column("P", 2, 1000, 0, 1000);
        column("P", 3, 100, 0, 100);
        index("P", "PX", 2, 50, 1000, 5000);
        index("P", "PKY", 2, 60, 10000, 6000);
        index("P", "PNAME", 2, 40, 5000, 8000);
        column("Q", 1, 1000, 0, 1000);
        column("R", 1, 100, 0, 100);
    }

    TableDesc* desc(const char* name) {
        TableDesc* d = nullptr;
        EXPECT_EQ(tdcGetExact(&session, "ALICE", name, &d), 0);
        return d;
    }
    void stats(const char* t, int rows, int pages) {
        TableDesc* d = desc(t);
        put32(d->tbRow + PL_TBR_NUM_ROW, rows);
        put32(d->tbRow + PL_TBR_NUM_PAGE, pages);
    }
    void column(const char* t, int c, int distinct, int lo, int hi) {
        TableDesc* d = desc(t);
        put32(d->cols[c].row + PL_CLR_DISTINCT, distinct);
        put32(d->cols[c].row + PL_CLR_LOW, lo);
        put32(d->cols[c].row + PL_CLR_HIGH, hi);
    }
    // The 1-based number of the named index in the descriptor.
    int indexNo(const char* t, const char* name) {
        TableDesc* d = desc(t);
        for (int i = 1; i <= plIndexCount(d); ++i)
            if (std::strncmp(reinterpret_cast<const char*>(plIndex(d, i)->row), name, std::strlen(name)) == 0 &&
                plIndex(d, i)->row[std::strlen(name)] == ' ')
                return i;
        return 0;
    }
    void index(const char* t, const char* name, int level, int leaf, int dist, int clstr) {
        TableDesc* d = desc(t);
        IndexDesc* x = &d->indexes[indexNo(t, name) - 1];
        put32(x->row + PL_IXR_NUM_LEVEL, level);
        put32(x->row + PL_IXR_NUM_LEAF, leaf);
        put32(x->row + PL_IXR_DIST_KEY, dist);
        put32(x->row + PL_IXR_CLSTR_COUNT, clstr);
    }

    // Bind, transform and optimise; 0 or the code raised.
    int plan(const std::string& sql, std::FILE* sink = nullptr) {
        const int b = bind(sql);
        if (b != 0) return b;
        if (sink != nullptr) area.bi.dumpOut = sink;
        stmt.planOption = planOption;
        try {
            onmain(&stmt, &tree);
            qn_t* r = tree;
            int nUpd = 0;
            qn_t** upd = nullptr;
            if (r != nullptr && r->nTyp == q_UPDATE) {
                nUpd = static_cast<qnList*>(r)->count;
                upd = static_cast<qnList*>(r)->items;
                r = static_cast<qnList*>(r)->link;
            } else if (r != nullptr && r->nTyp == q_DELETE) {
                r = static_cast<qnPair*>(r)->a;
            }
            if (r != nullptr && r->nTyp == q_FILTER) r = static_cast<qnPair*>(r)->b;
            onRoot = r;
            optMain(&stmt, r, nUpd, upd);
        } catch (const SvRaise& e) {
            return e.code;
        }
        return 0;
    }
    on_t* root() { return onOf(onRoot); }
    // The block below a chain of one-source blocks down to a SCAN or JOIN.
    on_t* block() {
        on_t* on = root();
        while (on != nullptr && on->onTyp != ON_SCAN && on->onTyp != ON_JOIN) on = onOf(on->srArr[1]);
        return on;
    }
    // The factor number whose predicate has the operator op with right constant v.
    int factorOf(const on_t* on, int op, std::int32_t v) {
        for (int f = 1; f <= on->nFac; ++f) {
            const qn_t* e = on->faArr[f].faExp;
            if (e->nTyp != op) continue;
            const qn_t* r = static_cast<const qnOp*>(e)->right;
            if (r != nullptr && r->nTyp == q_CONST && std::memcmp(static_cast<const qnConst*>(r)->value, &v, 4) == 0)
                return f;
        }
        return 0;
    }
};
