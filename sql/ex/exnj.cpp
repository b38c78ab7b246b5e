// Nested-loop join execution.
#include "sql/ex/exnj.h"

#include "sql/cg/cgjoin.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/exmain.h"
#include "sql/ex/srcpool.h"
#include "ut/src/uterrno.h"

namespace {

// Runs nested-loop joins by pulling rows from two child nodes, exAr[0] as outer and exAr[1] as
// inner input. Opening already fetches the first outer row, so a fetch starts with the inner input
// and moves the outer one on only when the inner is used up. ExJoin carries the state between
// calls: endSt for an outer input that was empty at open, and fgPend for a first outer row of
// EX_NOJ that has delivered nothing yet.
constexpr const char* kSource = "sql/ex/exnj";

int record(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, st->session, code, line, kSource, v1, 0, 0); }

int openJoin(SCMD* st, ExJoin* j) {
    j->endSt = 0;
    j->fgPend = 0;
    int rc = exOpenNode(st, j->exAr[0]);
    if (rc != 0) return rc;
    rc = exFetchNode(st, j->exAr[0]);
    if (rc == ERR_NO_MORE_REC) {
        // An empty outer input is no error at open: the inner input stays unopened, and each later
        // fetch returns this stored end before touching it.
        j->endSt = ERR_NO_MORE_REC;
        return 0;
    }
    if (rc != 0) return rc;
    if (j->exTyp == EX_NOJ) j->fgPend = 1;
    return exOpenNode(st, j->exAr[1]);
}

// The next outer row with the inner input opened anew for it.
int nextOuter(SCMD* st, ExJoin* j) {
    // The outer row must move first, since reopening binds the inner predicates to it. The end of
    // the outer input comes back as the end of the join.
    const int rc = exFetchNode(st, j->exAr[0]);
    return rc != 0 ? rc : exReopenNode(st, j->exAr[1]);
}

}  // namespace

int exOpenNJ(SCMD* st, ex_t* node) { return openJoin(st, static_cast<ExJoin*>(node)); }
int exOpenNOJ(SCMD* st, ex_t* node) { return openJoin(st, static_cast<ExJoin*>(node)); }

int exFetchNJ(SCMD* st, ex_t* node) {
    auto* j = static_cast<ExJoin*>(node);
    if (j->endSt != 0) return j->endSt;
    int r = exFetchNode(st, j->exAr[1]);
    // Loops because several outer rows in a row may match nothing: with 0, 0 and 2 matches, one
    // call passes the first two and returns a row of the third.
    while (r == ERR_NO_MORE_REC) {
        const int o = nextOuter(st, j);
        if (o != 0) return o;
        r = exFetchNode(st, j->exAr[1]);
    }
    return r;
}

int exFetchNOJ(SCMD* st, ex_t* node) {
    auto* j = static_cast<ExJoin*>(node);
    if (j->endSt != 0) return j->endSt;
    int r = exFetchNode(st, j->exAr[1]);
    // While fgPend is 1, the inner end means that the first outer row matched nothing, so
    // advancing here would lose it. Later outer rows need no flag, as their first inner fetch
    // happens in this same call.
    if (r == ERR_NO_MORE_REC && j->fgPend == 0) {
        const int o = nextOuter(st, j);
        if (o != 0) return o;
        r = exFetchNode(st, j->exAr[1]);
    }
    if (r == ERR_NO_MORE_REC) {
        // This outer row found no inner row: once with the inner side NULL.
        const int n = exNullRow(st, j->exAr[1], 0);
        if (n != 0) return n;
        r = 0;
    }
    j->fgPend = 0;
    return r;
}

int exCloseJoin(SCMD* st, ex_t* node) {
    auto* j = static_cast<ExJoin*>(node);
    // The inner input is closed even if an empty outer input kept it from being opened.
    const int rc = exCloseNode(st, j->exAr[0]);
    if (rc != 0) return rc;
    return exCloseNode(st, j->exAr[1]);
}

int exNullRow(SCMD* st, ex_t* node, int advance) {
    if (node == nullptr) return record(st, ERR_SQL_INTERNAL, __LINE__);
    switch (node->exTyp) {
        case EX_SCAN:
        case EX_SORT:
        case EX_RSET:
        case EX_TEMP: {
            auto* n = static_cast<ExScan*>(node);
            // Only an existing buffer is advanced; one taken below starts from its reset state.
            if (advance == 1 && n->rowBuf != nullptr) exNextRow(n->rowBuf);
            SourceTable* t = st->execRecord != nullptr ? st->execRecord->sources : nullptr;
            if (n->rowBuf == nullptr) {
                RowBuffer* b = nullptr;
                const int rc = exTakeRowBuffer(st, &b);
                if (rc != 0) return record(st, rc, __LINE__, n->src);
                n->rowBuf = b;
                b->nCols = n->exTyp == EX_EXPSCAN ? n->nPrjFld : n->nProj;
                // Enters the new buffer under the node's source number, so that lookups through
                // the statement's source table find this row.
                if (t != nullptr && n->src >= 0 && n->src <= t->count) t->entry[n->src] = b;
                exResetRowBuffer(b, 0);
            }
            // A source that never had a row still needs a place to read
            // its NULLs from.
            if (n->rowBuf->current == nullptr) n->rowBuf->current = n->rowBuf->data;
            exHoldRow(n->rowBuf);
            return 0;
        }
        case EX_NJ: {
            auto* j = static_cast<ExJoin*>(node);
            // Both sides must deliver NULLs, so the call descends into each input with the same
            // advance and stops at the first error.
            const int rc = exNullRow(st, j->exAr[0], advance);
            return rc != 0 ? rc : exNullRow(st, j->exAr[1], advance);
        }
        case EX_MJ: {
            auto* m = static_cast<ExMerge*>(node);
            const int rc = exNullRow(st, m->left, advance);
            return rc != 0 ? rc : exNullRow(st, m->right, advance);
        }
        default: return record(st, ERR_SQL_INTERNAL, __LINE__, node->exTyp);
    }
}

void exInstallNestedJoins() {
    exSetHandlers(EX_NJ, ExHandlers{exOpenNJ, exFetchNJ, exCloseJoin, nullptr});
    exSetHandlers(EX_NOJ, ExHandlers{exOpenNOJ, exFetchNOJ, exCloseJoin, nullptr});
    cgInstallJoins();
}
