// SQLAllocStmt: the engine makes a statement slot (request kind 8) and the
// client a statement block for it, linked at the end of the connection's
// ring.
#include <cstdio>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Appends at the tail without a walk, since the head's prev is the last statement. An empty ring
// becomes one block pointing at itself; with A and B present, adding C gives A, B, C and the head
// stays A.
void linkStmt(CDCB* c, CCMD* s) {
    if (c->stmts == nullptr) {
        s->prev = s->next = s;
        c->stmts = s;
        return;
    }
    CCMD* first = c->stmts;
    s->prev = first->prev;
    s->next = first;
    first->prev->next = s;
    first->prev = s;
}

}  // namespace

// The block is allocated before the engine is asked, so a local shortage ends the call with no
// request sent. Nothing is linked or handed to the caller until every step that can fail has
// passed.
int apiAllocStmt(CDCB* c, CCMD** out) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    if (out == nullptr) return API_POST(c, ERR_INV_ARG_VAL, 0, 0, 0);
    int rc = stateCheck(c, SQL_API_SQLALLOCSTMT);
    if (rc != RTN_OK) return rc;

    HeapCmdList* key = nullptr;
    void* mem = nullptr;
    rc = utHeapAlloc(c->heap, HEAP_LVL_CMD, sizeof(CCMD), &mem, &key);
    if (rc != RTN_OK) return API_POST(c, rc, static_cast<std::int32_t>(sizeof(CCMD)), 0, 0);

    ReplyHeader reply{};
    const int code = apiExchange(c, c, netRequestHeader(NET_REQ_ALLOC_STMT, 0, 0, 0, c->sessionId, 0), {}, &reply);
    // Codes below NET_CODE_FAILURE carry on, and the final return passes them to the caller
    // unchanged.
    if (code >= NET_CODE_FAILURE) {
        utHeapFree(c->heap, HEAP_LVL_CMD, &key);
        c->err.code = static_cast<std::int16_t>(code);
        return apiClassCode(c, code);
    }
    // The slot number travels back in every statement request; one the
    // engine cannot have handed out makes no statement.
    if (reply.a < API_STMT_ID_MIN || reply.a > API_STMT_ID_MAX) {
        utHeapFree(c->heap, HEAP_LVL_CMD, &key);
        return API_POST(c, ERR_API_INTERNAL, reply.a, 0, 0);
    }
    rc = apiLiveAdd(API_LIVE_STMT, mem);
    if (rc != RTN_OK) {
        utHeapFree(c->heap, HEAP_LVL_CMD, &key);
        return API_POST(c, rc, reply.a, 0, 0);
    }

    auto* s = static_cast<CCMD*>(mem);
    s->mark = CCMD_MARK;
    s->conn = c;
    s->stmtId = reply.a;
    s->queue = &s->queueArea;
    // The block keeps its own heap key, the one utHeapFree takes in the error paths above.
    s->ownKey = key;
    s->resultKey = nullptr;
    char name[32] = {};
    std::snprintf(name, sizeof name, "SQL_CUR_%ld", static_cast<long>(reply.a));
    // Slot 3 gives SQL_CUR_3. The length comes from cursorName, not the text, so name must be at
    // least that long; its zero fill pads the rest.
    std::memcpy(s->cursorName, name, sizeof s->cursorName - 1);
    linkStmt(c, s);
    *out = s;
    stateNext(s, SQL_API_SQLALLOCSTMT, RTN_OK);
    return code;
}

extern "C" {

RETCODE SQLAllocStmt(HDBC hdbc, HSTMT* phstmt) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    CCMD* s = nullptr;
    // A null phstmt is passed on as null so that the error is posted on the connection.
    const int code = apiAllocStmt(c, phstmt != nullptr ? &s : nullptr);
    if (s != nullptr) *phstmt = s;
    return apiDbcReturn(d, c, code);
}

}  // extern "C"
