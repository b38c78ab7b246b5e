// Group execution: an input ordered on the group columns is read group by
// group; a group ends where the next input row differs in a group column.
// Without group columns the whole input is one group and exactly one row
// comes back, also for an empty input.
#include "sql/ex/exgroup.h"

#include "sql/cg/cggroup.h"
#include "sql/ex/exaggint.h"
#include "sql/ex/excond.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exsubq.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"

namespace {

constexpr const char* kSource = "sql/ex/exgroup";

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, st->session, code, line, kSource, v1, v2, 0);
}

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// The evaluation memory of one round, released on every way out.
struct WorkPool {
    Pool pool{};
    ~WorkPool() { utPoolFree(pool.head); }
    void release() {
        utPoolFree(pool.head);
        pool.head = nullptr;
    }
};

bool emptyInput(int rc) { return rc == ERR_NO_MORE_REC || rc == ERR_NULL_HOST; }

}  // namespace

int exOpenGroup(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    n->src = 0;
    n->emptyAtOpen = 0;
    int rc = exOpenNode(st, n->exKid);
    // An input that can have no rows still gives the one row of a block
    // without group columns: its fetches answer the end.
    if (emptyInput(rc)) {
        n->emptyAtOpen = 1;
        rc = 0;
    }
    if (rc != 0) return rc;
    Heap* heap = st->session->heap;
    for (int i = 0; i < n->nAgg; ++i) {
        AggEntry& e = n->aggexpr[i];
        if (e.aggAcc == nullptr) {
            void* p = nullptr;
            const int a = utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(ValueCell), &p, &st->exhp);
            if (a != 0 || p == nullptr) return record(st, ERR_OUT_OF_MEMORY, __LINE__, static_cast<int>(sizeof(ValueCell)), a);
            e.aggAcc = static_cast<ValueCell*>(p);
            e.aggText = nullptr;
            e.aggTextCap = 0;
        }
        rc = exGetTargetColumnAddr(st, e.outSource, e.outColumn, &e.aggOut);
        if (rc != 0) return rc;
        rc = exBindPredHosts(&e.pred, exParamsOf(st), sourcesOf(st), heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__, i);
    }
    if (n->having != nullptr) {
        rc = exBindPredHosts(&n->having, exParamsOf(st), sourcesOf(st), heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__);
    }
    return 0;
}

int exFetchGroup(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    WorkPool work;
    for (;;) {
        work.release();
        if (n->src != 0) return n->src;
        for (int i = 0; i < n->nAgg; ++i) {
            utAccInit(n->aggexpr[i].aggAcc);
            n->aggexpr[i].aggCnt = 0;
        }
        bool wholeInput = false;
        for (;;) {
            const int rc = n->emptyAtOpen != 0 ? static_cast<int>(ERR_NO_MORE_REC) : exFetchNode(st, n->exKid);
            if (rc != 0) {
                if (rc == ERR_NO_MORE_REC && n->ngCol == 0) {
                    wholeInput = true;
                    break;
                }
                // 41 here: no further group. The input is not asked again.
                if (rc == ERR_NO_MORE_REC) n->src = ERR_NO_MORE_REC;
                return rc;
            }
            const bool last = n->ngCol != 0 && exRowsDiffer(st, n->ngCol, n->gproj) == 1;
            for (int i = 0; i < n->nAgg; ++i) {
                AggEntry& e = n->aggexpr[i];
                auto count = static_cast<std::int32_t>(e.aggCnt);
                int s = exAggStep(st, e, &work.pool, e.aggAcc, &count);
                if (s != 0) return record(st, s, __LINE__, count);
                e.aggCnt = static_cast<std::uint32_t>(count);
                ExAggText text{e.aggText, e.aggTextCap};
                s = exAggOwnText(e.aggAcc, &text, st->session->heap, &st->exhp, nullptr);
                if (s != 0) return record(st, s, __LINE__, i);
                e.aggText = text.bytes;
                e.aggTextCap = text.capacity;
            }
            // A value the step made lives in the work pool; the
            // accumulator holds its own copy by now.
            work.release();
            if (last) break;
        }
        for (int i = 0; i < n->nAgg; ++i) {
            AggEntry& e = n->aggexpr[i];
            const int s = exAggFinish(st, e, &work.pool, e.aggAcc, static_cast<std::int32_t>(e.aggCnt), kSource, __LINE__);
            if (s != 0) return s;
        }
        if (wholeInput) n->src = ERR_NO_MORE_REC;
        const int h = exGroupHaving(st, n);
        if (h != ERR_NO_MORE_REC) return h;
    }
}

int exGroupHaving(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    if (n->having != nullptr) {
        std::int16_t flag = 0;
        const int s = exTestCondition(n->having, st, nullptr, 1, sourcesOf(st), nullptr, nullptr, &flag);
        if (s != 0) return record(st, s, __LINE__);
        if (flag != 1) return ERR_NO_MORE_REC;
    }
    return n->complexhaving == nullptr ? 0 : exFetchSubq(st, n->complexhaving);
}

int exCloseGroup(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExGroup*>(node);
    // The next open takes fresh accumulators.
    for (int i = 0; i < n->nAgg; ++i) n->aggexpr[i].aggAcc = nullptr;
    n->src = 0;
    n->emptyAtOpen = 0;
    return exCloseNode(st, n->exKid);
}

void exInstallGroups() {
    exSetHandlers(EX_GROUP, ExHandlers{exOpenGroup, exFetchGroup, exCloseGroup, nullptr});
    exSetHandlers(EX_CELL, ExHandlers{exOpenCell, exFetchCell, exCloseCell, nullptr});
    exSetHandlers(EX_MAD, ExHandlers{exOpenMad, exFetchMad, exCloseMad, nullptr});
    exSetHandlers(EX_UNION, ExHandlers{exOpenUnion, exFetchUnion, exCloseUnion, nullptr});
    cgInstallGroups();
}
