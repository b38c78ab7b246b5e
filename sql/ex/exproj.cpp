// The EX_PROJ node at run time: the reply rows of the execute and fetch
// requests.
#include "sql/ex/exproj.h"

#include "sql/cg/cgproj.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/exmain.h"
#include "sql/ex/rbufput.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/svhooks.h"
#include "ut/src/uterrno.h"

namespace {

// Runs a projection against the reply buffer that the execute and fetch requests share. Open
// enters the buffer as a source and opens the child; fetch then refills the buffer batch by batch
// until endSt holds a code. That field carries the end of the input from one call to the next, so
// open must come before fetch. The handlers have to be installed before nodes of this kind can be
// dispatched.
constexpr const char* kSource = "sql/ex/exproj";

// The scan whose row ids go with the reply rows, or null.
const ExScan* idScan(const ExProj* p) {
    // The kind is tested before the cast, because the child may be another node type or null.
    const ex_t* k = p->exKid;
    if (k == nullptr || k->exTyp != EX_SCAN) return nullptr;
    const auto* s = static_cast<const ExScan*>(k);
    return s->oidFetch == 1 ? s : nullptr;
}

void targetOf(const ex_t* node, ExTargetDesc* d) {
    const auto* p = static_cast<const ExProj*>(node);
    *d = ExTargetDesc{p->nSrc, p->nTarget, p->targetTypes};
}

}  // namespace

int exProjOpen(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExProj*>(node);
    ExecRecord* er = st->execRecord;
    RowBuffer* reply = er->replyRows;
    // Set before the child is opened, so a close after a failed open still reaches the child.
    p->openFlag = 1;
    SourceTable* t = er->sources;
    // With nSrc 2 the buffer goes into entry 3, and the step is skipped if the table counts fewer
    // than three sources.
    if (reply != nullptr && t != nullptr && p->nSrc + 1 <= t->count) t->entry[p->nSrc + 1] = reply;
    if (reply != nullptr && idScan(p) != nullptr) {
        const auto size = static_cast<std::size_t>(reply->capacity > 0 ? reply->capacity : 0);
        const int rc = exTakeRowIds(st, reply, size);
        if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(size), 0, 0);
    }
    p->carry = 0;
    p->endSt = 0;
    const int rc = exOpenNode(st, p->exKid);
    p->endSt = static_cast<std::int16_t>(rc);
    // An input that ends at its open is no error for the execute, but endSt keeps the code and the
    // first fetch returns it.
    return rc == ERR_NO_MORE_REC ? 0 : rc;
}

int exProjFetch(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExProj*>(node);
    RowBuffer* reply = st->execRecord->replyRows;
    if (p->endSt != 0) {
        exResetWriteBuffer(reply);
        return p->endSt;
    }
    const ExScan* s = idScan(p);
    const int idSource = s != nullptr ? s->src : 0;
    const int fill = exFillRows(st, reply, idSource, &p->endSt, &p->carry, p->nFld, nullptr, p->tbFld, p->exKid, nullptr);
    int done = 0;
    const int rc = exLengthsToOffsets(st, reply->data, p->nFld, reply->count, &done);
    if (rc != 0) {
        // Only the rows converted before the failure stay in the reply.
        reply->count = static_cast<std::int16_t>(done);
        return rc;
    }
    exResetRowBuffer(reply, reply->count);
    // A fill error wins over the end code. The end code can come back together with the last rows,
    // so a caller must take the rows before it stops.
    return fill != 0 ? fill : p->endSt;
}

int exProjClose(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExProj*>(node);
    if (p->openFlag == 0) return 0;
    p->openFlag = 0;
    return exCloseNode(st, p->exKid);
}

// A projection whose cursor is open keeps it over a commit in cursor mode 2.
static int cursorOpen(SCMD*, const ex_t* node) {
    return node != nullptr && node->exTyp == EX_PROJ && static_cast<const ExProj*>(node)->openFlag != 0 ? 1 : 0;
}

void exInstallProj() {
    exSetHandlers(EX_PROJ, ExHandlers{exProjOpen, exProjFetch, exProjClose, targetOf});
    svSetSessionHooks(SvSessionHooks{nullptr, nullptr, nullptr, cursorOpen});
}
