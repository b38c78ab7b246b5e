// Transaction ends and their request handlers.
#include "sql/sv/svtran.h"

#include "sql/sca/scacache.h"
#include "sql/sca/scadesc.h"
#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svhooks.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

namespace {

constexpr const char* kSource = "svtran";

int greater(int a, int b) { return a > b ? a : b; }

// The frame of both requests: no body, so nothing can run short.
int endRequest(SDCB* s, MessageBlock* block, int (*end)(SDCB*)) {
    svClearReply(&s->reply);
    svResetStmtError(s);
    const int r = end(s);
    // A failed end is reported in the reply, which is sent either way; the return value tells only
    // how the sending went.
    if (r != 0) svSetError(&s->reply, s, r, __LINE__, kSource, 0, 0, 0);
    return svSendReply(block, &s->reply);
}

}  // namespace

int svBeginTran(SDCB* /*session*/) { return 0; }

int svCloseCursors(SDCB* s, int mode, int* keep) {
    const SviExecEntries& ex = sviExecEntries();
    // Roll-back and aborted ends never keep a cursor, whatever the cursor mode.
    const bool mayKeep = mode == SV_END_COMMIT && s->cursorMode == SV_CURSOR_MODE_KEEP;
    for (SCMD* st : s->stmts) {
        if (st == nullptr || st->magic != SCMD_MAGIC) continue;
        bool keeps = false;
        if (st->rootNode != nullptr) {
            keeps = mayKeep && svCursorOpen(st, st->rootNode);
            if (keeps)
                *keep = 1;
            else if (ex.exCloseNode != nullptr)
                ex.exCloseNode(st, st->rootNode);
        }
        // Each statement decides for itself: one that keeps its cursor keeps
        // its rows, the others release their memory now.
        if (!keeps && (st->tmhp != nullptr || st->execRecord != nullptr)) {
            // This also clears the pointers into the request memory. A failure leaves the later
            // slots unvisited, yet svEndTran goes on to its engine request.
            const int rc = sviReleaseTmhp(st);
            if (rc != 0) return rc;
        }
        // The id is forgotten without an engine call, so a later close or drop finds nothing
        // positive to release.
        if (!keeps) st->longValueCbId = 0;
    }
    return 0;
}

int svEndTran(SDCB* s, int mode) {
    int keep = 0;
    const int r1 = svCloseCursors(s, mode, &keep);
    // Stays 0 for SV_END_ABORTED, which matches neither branch below.
    int r2 = 0;
    if (mode == SV_END_COMMIT)
        r2 = ciCommit(s->rb, keep == 1 ? 1 : 0);
    else if (mode == SV_END_ROLLBACK)
        r2 = ciRollback(s->rb);
    // Reached whatever r1 and r2 say: the transaction's memory and savepoints go even when the
    // engine request failed.
    utHeapFree(s->heap, HEAP_LVL_TRAN, nullptr);
    for (std::int32_t& n : s->savepointNo) n = -1;
    // Neither result hides the other's failure: 0 and 50 give 50.
    return greater(r1, r2);
}

int svCommitTran(SDCB* s) {
    // The mark is a plain number that stands in the cache list where other nodes hold a pointer.
    tdcTouch(s, reinterpret_cast<const void*>(TDC_TRAN_MARK));
    tdcClearMarks(s);
    return svEndTran(s, SV_END_COMMIT);
}

int svRollbackTran(SDCB* s) {
    tdcEndTransaction(s);
    return svEndTran(s, SV_END_ROLLBACK);
}

void svAbortTranAfterError(SDCB* s) {
    tdcEndTransaction(s);
    // The result is dropped: this runs after an error that the caller already has.
    svEndTran(s, SV_END_ABORTED);
}

int svCommitRequest(SDCB* s, MessageBlock* block, const RequestHeader* /*header*/) {
    return endRequest(s, block, svCommitTran);
}

int svRollbackRequest(SDCB* s, MessageBlock* block, const RequestHeader* /*header*/) {
    return endRequest(s, block, svRollbackTran);
}

void tdcDumpCache(SDCB* s) {
    utTraceText("----- BEGIN of cache -----\n");
    TdcNode* head = s->tdcHead;
    int k = 1;
    // The list is a ring whose head is not printed, so the walk ends on coming back to it. A node
    // without a value uses up a number but prints no line.
    for (TdcNode* n = head != nullptr ? head->next : nullptr; n != nullptr && n != head; n = n->next, ++k) {
        // This test must come first: the mark is no address, and the next test reads through the
        // pointer.
        if (n->value == reinterpret_cast<void*>(TDC_TRAN_MARK)) {
            utTrace("%d END_MARK\n", k);
        } else if (n->value != nullptr && *static_cast<const std::uint32_t*>(n->value) == TDC_SAVEPOINT_WORD) {
            // The first 32-bit word tells a savepoint from a table descriptor.
            utTrace("%d SVPT_MARK%d\n", k, static_cast<int>(static_cast<const TdcSavepoint*>(n->value)->id));
        } else if (n->value != nullptr) {
            const auto* d = static_cast<const TableDesc*>(n->value);
            // The precisions bound the reads to 8 and 18 characters, so a name that fills its
            // field needs no zero byte.
            utTrace("%d %.8s.%.18s (0x%x)\n", k, scaDescOwner(d), scaDescName(d),
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(d->memKey)));
        }
    }
    utTraceText("----- END of cache -----\n");
}
