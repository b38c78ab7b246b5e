// SQLExecute: a prepared statement runs with the current values of its bound
// parameters (request kind 2). The code that comes with a result set is kept
// for the first fetch; a statement that only changes rows is committed in
// autocommit mode by the local step (the engine committed it already).
#include "cli/api/apiexec.h"

#include <algorithm>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apiclrst.h"
#include "cli/api/apierr.h"
#include "cli/api/apimark.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr int kRowIdSize = 8;
constexpr std::int32_t kLenDataAtExec = -100;  // SQL_LEN_DATA_AT_EXEC(0)
constexpr std::size_t kAnchorSize = 8;

bool dataAtExec(const ParamRecord* r) {
    if (r == nullptr || r->length == nullptr) return false;
    const std::int32_t w = *r->length;
    return w == SQL_DATA_AT_EXEC || w <= kLenDataAtExec;
}

struct ExecTail {
    CCMD* stmt;
    int code;  // a failure met while the reply's rows were taken
};

// What follows the reply header of kind 2 below 10000: the execution memory
// goes back to its mark (items and ParamBlock are no longer needed), then
// the first RowBlock of a result is read into a new RowCursor.
int readExecuteReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<ExecTail*>(ctx);
    CCMD* s = t->stmt;
    const std::uint16_t flags = netReplyBodyFlags(NET_REQ_EXECUTE, h.code, h.flags);
    const std::int32_t rowBytes = (flags & NET_FLAG_ROWS) != 0 && h.b > 0 ? h.b : 0;
    const int rc = apiExecMark(s);
    if (rc != RTN_OK) {
        if (rowBytes > 0) netSkip(mb, rowBytes);
        t->code = rc;
        return RTN_OK;
    }
    if ((flags & NET_FLAG_ROWS) == 0) return RTN_OK;
    s->hasResultSet = 1;
    if (rowBytes == 0) return RTN_OK;
    RowCursor* cur = nullptr;
    t->code = apiExecRowCursor(s, &cur);
    if (t->code != RTN_OK) {
        netSkip(mb, rowBytes);
        return RTN_OK;
    }
    t->code = apiReadRowBlock(s, mb, cur, rowBytes);
    if (t->code == RTN_OK) s->rows = cur;
    return RTN_OK;
}

}  // namespace

int apiExecMark(CCMD* s) {
    Heap* heap = s->conn->heap;
    // When nothing needs to be made below the mark (the usual case from the
    // second execution on), the list goes back to its mark and is marked
    // again in one call.
    const bool remark = s->colCount <= 0 || s->keptRows != nullptr;
    if (s->resultKey != nullptr) {
        const int rc = remark ? apiTruncateMark(heap, &s->resultKey) : apiTruncate(heap, &s->resultKey);
        if (rc != RTN_OK && rc != ERR_HEAP_NO_MARK) return API_POST(s, rc, 0, 0, 0);
    }
    s->rows = nullptr;
    s->daeItems = nullptr;
    s->paramBlock = nullptr;
    s->paramHeadSize = s->paramValueSize = 0;
    if (remark && s->resultKey != nullptr) return RTN_OK;
    if (s->resultKey == nullptr) {
        // A statement that describes nothing has no list to mark yet: a
        // small first block makes it, and stays below the mark.
        void* anchor = nullptr;
        const int rc = utHeapAlloc(heap, HEAP_LVL_CMD, kAnchorSize, &anchor, &s->resultKey);
        if (rc != RTN_OK) return API_POST(s, rc, static_cast<std::int32_t>(kAnchorSize), 0, 0);
    }
    if (s->colCount > 0 && s->keptRows == nullptr) {
        // A described query keeps its row cursor below the mark, so that the
        // next execution resets it instead of making another.
        RowCursor* cur = nullptr;
        const int rc = apiNewRowCursor(s, &cur);
        if (rc != RTN_OK) return rc;
        s->keptRows = cur;
    }
    const int rc = utHeapMark(heap, HEAP_LVL_CMD, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, 0, 0, 0);
    return RTN_OK;
}

int apiCheckParams(CCMD* s) {
    // One pass over the described parameters: each must be bound (the first
    // gap gives the count bound before it for the message), and those whose
    // values come at execution time are counted.
    const int n = s->paramCount > 0 ? s->paramCount : 0;
    int waiting = 0;
    for (int i = 1; i <= n; ++i) {
        const ParamRecord* r = apiParamRecord(s, i);
        if (r == nullptr) {
            apiSetErrorText(s, ": %d ", n);
            return API_POST(s, ERR_TOO_FEW_PARAM_NUM, n, i - 1, 0);
        }
        if (dataAtExec(r)) ++waiting;
    }
    s->daeCount = s->daeIndex = s->daeRemaining = 0;
    s->daeItems = nullptr;
    if (waiting == 0) return RTN_OK;
    void* mem = nullptr;
    const std::size_t size = sizeof(DataAtExecItem) * static_cast<std::size_t>(waiting);
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, size, &mem, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, static_cast<std::int32_t>(size), 0, 0);
    auto* items = static_cast<DataAtExecItem*>(mem);
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        const ParamRecord* r = apiParamRecord(s, i);
        if (!dataAtExec(r)) continue;
        items[k] = DataAtExecItem{static_cast<std::int16_t>(i), 0, r->sdt, r->valueLength, nullptr};
        ++k;
    }
    s->daeItems = items;
    s->daeCount = s->daeRemaining = static_cast<std::int16_t>(waiting);
    s->daeIndex = 0;
    return ERR_API_NEED_DATA;
}

int apiExecRequest(CCMD* s) {
    CDCB* c = s->conn;
    int pw = RTN_OK;
    const int n = s->paramCount > 0 ? s->paramCount : 0;
    std::int32_t blockLength = 0;
    if (n > 0) {
        const int rc = apiBuildParamBlock(s, n);
        if (rc >= NET_CODE_FAILURE) {
            s->err.pending = 0;
            return rc;
        }
        pw = rc;
        blockLength = s->paramHeadSize + s->paramValueSize;
    }
    unsigned char rowId[kRowIdSize] = {};
    std::int32_t cursorStmt = -1;
    const bool positioned = s->positioned == 1;
    if (positioned) {
        const int rc = apiFindCursorRow(s, s->posCursorName, rowId, &cursorStmt);
        if (rc != RTN_OK) {
            s->err.pending = static_cast<std::int16_t>(pw);
            return rc;
        }
    }
    const ApiPiece body[] = {{s->paramBlock, blockLength}, {rowId, positioned ? kRowIdSize : 0}};
    ReplyHeader reply{};
    ExecTail tail{s, RTN_OK};
    int code = apiExchange(c, s,
                           netRequestHeader(NET_REQ_EXECUTE, netHighWord(NET_ROW_BLOCK_SIZE),
                                            netLowWord(NET_ROW_BLOCK_SIZE), cursorStmt, s->stmtId, blockLength),
                           body, &reply, readExecuteReply, &tail);
    s->err.pending = static_cast<std::int16_t>(pw);
    if (code >= NET_CODE_SESSION_LOST || c->sessionId == API_SESSION_LOST) return code;
    s->rowCount = reply.c;
    if (code >= NET_CODE_ROLLED_BACK) return code;
    if (tail.code != RTN_OK) return std::max(code, tail.code);
    const std::uint16_t flags = netReplyBodyFlags(NET_REQ_EXECUTE, code, reply.flags);
    if ((flags & NET_FLAG_ROWS) == 0) {
        if (code >= NET_CODE_FAILURE) return code;
        if (positioned && reply.c == 0) return API_POST(s, ERR_NO_ROW_DELUPD, 0, 0, 0);
        if (positioned && reply.c > 1) return API_POST(s, ERR_MANY_ROW_DELUPD, reply.c, 0, 0);
    }
    return code;
}

int apiExecute(CCMD* s) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearStmtError(s);
    int r = stateCheckStmt(s, SQL_API_SQLEXECUTE);
    if (r != RTN_OK) return r;
    s->err.pending = 0;
    CDCB* c = s->conn;
    r = apiExecMark(s);
    if (r != RTN_OK) return r;
    int pw = RTN_OK;
    r = apiCheckParams(s);
    if (r == RTN_OK) {
        r = apiExecRequest(s);
        pw = s->err.pending;
        s->err.pending = 0;
    }
    bool endTran = false;
    int last = r;
    if (r >= NET_CODE_SESSION_LOST) return apiClassCode(c, r);
    if (r >= NET_CODE_ROLLED_BACK) {
        last = std::max(r, apiClassCode(c, r));
    } else if (r == ERR_API_NEED_DATA) {
        last = r;
    } else if (s->hasResultSet == 1) {
        s->trimBlanks = 0;
        s->err.pending = static_cast<std::int16_t>(r);
        apiSaveErrorBlock(s);
        last = pw;
    } else {
        last = std::max(pw, r);
        if (c->autocommit == 1) endTran = true;
    }
    stateNextStmt(s, SQL_API_SQLEXECUTE, last);
    if (endTran) last = std::max(last, apiEndTran(c, 0));
    if (last == ERR_USER_ABORT_TRN) last = RTN_OK;
    return last;
}

extern "C" {

RETCODE SQLExecute(HSTMT hstmt) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiLiveStmtReturn(s, apiExecute(s));
}

}  // extern "C"
