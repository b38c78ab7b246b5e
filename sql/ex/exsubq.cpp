// Subquery execution: every fetch of EX_SUBQ runs each subquery tree up to
// its first row and tests the condition over those rows; nothing is kept
// between candidate rows, so correlated and plain subqueries run alike.
#include "sql/ex/exsubq.h"

#include "sql/ex/excond.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/exsubq";

int record(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, st->session, code, line, kSource, v1, 0, 0); }

}  // namespace

int exFetchSubq(SCMD* st, ex_t* node) {
    auto* q = static_cast<ExSubq*>(node);
    if (q == nullptr) return 0;
    for (int i = 0; i < q->nSub; ++i) {
        const int rc = exOpenNode(st, q->exsubq[i]);
        // A NULL host value or an empty input leaves the tree without a row.
        if (rc != 0 && rc != ERR_NULL_HOST && rc != ERR_NO_MORE_REC) {
            exCloseSubq(st, node);
            return rc;
        }
    }
    for (int i = 0; i < q->nSub; ++i) {
        const int rc = exFetchNode(st, q->exsubq[i]);
        if (rc != 0 && rc != ERR_NO_MORE_REC) {
            exCloseSubq(st, node);
            return rc;
        }
    }
    int result = 0;
    if (q->pred != nullptr) {
        SourceTable* t = st->execRecord != nullptr ? st->execRecord->sources : nullptr;
        int rc = exBindPredHosts(&q->pred, exParamsOf(st), t, st->session->heap, &st->exhp);
        if (rc != 0) result = record(st, rc, __LINE__);
        std::int16_t flag = 0;
        if (result == 0) {
            rc = exTestCondition(q->pred, st, nullptr, 1, t, nullptr, nullptr, &flag);
            if (rc != 0) result = record(st, rc, __LINE__);
            else result = flag == 1 ? 0 : ERR_NO_MORE_REC;
        }
    }
    const int closed = exCloseSubq(st, node);
    return result != 0 && result != ERR_NO_MORE_REC ? result : closed != 0 ? closed : result;
}

int exCloseSubq(SCMD* st, ex_t* node) {
    auto* q = static_cast<ExSubq*>(node);
    if (q == nullptr) return 0;
    for (int i = 0; i < q->nSub; ++i) {
        if (q->exsubq[i] == nullptr) continue;
        const int rc = exCloseNode(st, q->exsubq[i]);
        if (rc != 0) return rc;
    }
    return 0;
}
