// MAD execution: every fetch takes the next row of each grouped sub-tree,
// so output row k combines row k of each; the first sub-tree that runs out
// ends the result. The sub-trees group alike, which the optimizer
// arranged; the node checks nothing of that.
#include "sql/cg/cgmad.h"
#include "sql/ex/excond.h"
#include "sql/ex/exgroup.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exsubq.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/exmad";

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

}  // namespace

int exOpenMad(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExMad*>(node);
    for (int i = 0; i < n->nGrp; ++i) {
        const int rc = exOpenNode(st, n->Group[i]);
        if (rc != 0) return rc;
    }
    if (n->having != nullptr) {
        const int rc = exBindPredHosts(&n->having, exParamsOf(st), sourcesOf(st), st->session->heap, &st->exhp);
        if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, 0, 0, 0);
    }
    return 0;
}

int exFetchMad(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExMad*>(node);
    for (;;) {
        for (int i = 0; i < n->nGrp; ++i) {
            const int rc = exFetchNode(st, n->Group[i]);
            if (rc != 0) return rc;
        }
        if (n->having != nullptr) {
            std::int16_t flag = 0;
            const int rc = exTestCondition(n->having, st, nullptr, 1, sourcesOf(st), nullptr, nullptr, &flag);
            if (rc != 0) return svSetError(st, st->session, rc, __LINE__, kSource, 0, 0, 0);
            if (flag != 1) continue;
        }
        if (n->complexhaving == nullptr) return 0;
        const int rc = exFetchSubq(st, n->complexhaving);
        if (rc != ERR_NO_MORE_REC) return rc;
    }
}

int exCloseMad(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExMad*>(node);
    for (int i = 0; i < n->nGrp; ++i) {
        const int rc = exCloseNode(st, n->Group[i]);
        if (rc != 0) return rc;
    }
    return 0;
}
