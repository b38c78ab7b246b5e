// Union execution: the rows of the first branch, then those of the next,
// in branch order; a branch is opened when the union reaches it, and a
// branch whose open finds no rows is passed over. The close closes every
// branch, also those never reached.
#include "sql/cg/cgunion.h"
#include "sql/ex/exgroup.h"
#include "sql/ex/exmain.h"
#include "ut/src/uterrno.h"

int exOpenUnion(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExUnion*>(node);
    for (n->uniCur = 0; n->uniCur < n->nUni; ++n->uniCur) {
        const int rc = exOpenNode(st, n->uniAry[n->uniCur]);
        if (rc != ERR_NO_MORE_REC) return rc;
    }
    return ERR_NO_MORE_REC;
}

int exFetchUnion(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExUnion*>(node);
    if (n->uniCur >= n->nUni) return ERR_NO_MORE_REC;
    int rc = exFetchNode(st, n->uniAry[n->uniCur]);
    while (rc == ERR_NO_MORE_REC) {
        if (++n->uniCur >= n->nUni) return ERR_NO_MORE_REC;
        rc = exOpenNode(st, n->uniAry[n->uniCur]);
        if (rc == ERR_NO_MORE_REC) continue;
        if (rc != 0) return rc;
        rc = exFetchNode(st, n->uniAry[n->uniCur]);
    }
    return rc;
}

int exCloseUnion(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExUnion*>(node);
    for (int i = 0; i < n->nUni; ++i) {
        const int rc = exCloseNode(st, n->uniAry[i]);
        if (rc != 0) return rc;
    }
    return 0;
}
