// Request kinds 8 and 9: allocate a statement; close, drop or cancel one.
#include "sql/sv/svframe.h"
#include "sql/svi/svistmt.h"

namespace {

int allocWork(SvFrame* f) {
    SCMD* st = nullptr;
    const int rc = sviAllocStmt(f->session, &st);
    if (rc != 0) return rc;   // the session's record holds the error
    f->reply->header.a = st->stmtId;
    return 0;
}

int freeWork(SvFrame* f) {
    // The statement may be gone when the reply is sent: the session's reply
    // answers, and the statement's record is read only after a failure,
    // which leaves the statement in its slot.
    return sviFreeStmt(f->stmt, f->header->w1);
}

}  // namespace

int svAllocStmtRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, allocWork);
}

int svFreeStmtRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, freeWork);
}
