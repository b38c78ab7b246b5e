// The SQL side of a transaction that the engine has already aborted.
#include "sql/sv/svtran.h"

#include "sql/sca/scacache.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svistmt.h"
#include "ut/src/utmem.h"

void svAbortTranAfterError(SDCB* s) {
    tdcEndTransaction(s);
    const SviExecEntries& ex = sviExecEntries();
    for (SCMD* st : s->stmts) {
        if (st == nullptr || st->magic != SCMD_MAGIC) continue;
        if (st->rootNode != nullptr && ex.exCloseNode != nullptr) ex.exCloseNode(st, st->rootNode);
        // A release that fails ends the pass; the heap reports it no further.
        if (sviReleaseTmhp(st) != 0) break;
        st->longValueCbId = 0;
    }
    utHeapFree(s->heap, HEAP_LVL_TRAN, nullptr);
    for (std::int32_t& n : s->savepointNo) n = -1;
}
