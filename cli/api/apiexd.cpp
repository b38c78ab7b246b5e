// SQLExecDirect: the statement's text goes to the engine in one request
// (kind 4) that prepares and executes it; the reply brings the positioned
// cursor name, the description and the first RowBlock of the result. A
// statement with parameters or a positioned one is only prepared there and
// executed at once with request kind 2. The code that comes with a result
// set is kept for the first fetch.
#include <algorithm>

#include "cli/api/apierr.h"
#include "cli/api/apiexec.h"
#include "cli/api/apiqry.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

struct ExecDirectTail {
    CCMD* stmt;
    int code;        // a refusal met while the reply was read
    bool followUp;   // the engine only prepared: the execute must follow
};

int readExecDirectReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<ExecDirectTail*>(ctx);
    CCMD* s = t->stmt;
    const std::uint16_t flags = netReplyBodyFlags(NET_REQ_EXEC_DIRECT, h.code, h.flags);
    std::int32_t rowBytes = (flags & NET_FLAG_ROWS) != 0 ? h.b : 0;
    if ((flags & NET_FLAG_CURSOR_NAME) != 0) {
        netGet(mb, s->posCursorName, nullptr, API_NAME_LEN);
        s->positioned = 1;
        t->followUp = true;
    }
    if ((flags & NET_FLAG_DESCRIBE) != 0) {
        t->code = apiReadDescribe(s, mb, h.a);
        if (t->code == RTN_OK && s->paramCount > 0) t->followUp = true;
    }
    if (t->code != RTN_OK || t->followUp) {
        // Nothing of a result is served now: what the engine sent of it is
        // passed over so that the next reply starts where it should.
        if (rowBytes > 0) netSkip(mb, rowBytes);
        return RTN_OK;
    }
    if (flags == 0 || (flags & NET_FLAG_ROWS) == 0) return RTN_OK;
    s->hasResultSet = 1;
    if (rowBytes <= 0) return RTN_OK;
    RowCursor* rc = nullptr;
    t->code = apiNewRowCursor(s, &rc);
    if (t->code != RTN_OK) {
        netSkip(mb, rowBytes);
        return RTN_OK;
    }
    t->code = apiReadRowBlock(s, mb, rc, rowBytes);
    // A refused block is reported by the first fetch, as the code of the
    // reply that brought it would be.
    if (t->code == RTN_OK) s->rows = rc;
    return RTN_OK;
}

}  // namespace

int apiExecDirect(CCMD* s, const unsigned char* text, std::int32_t length) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    std::int32_t n = 0;
    int rc = apiCheckStmtText(s, text, length, &n);
    if (rc != RTN_OK) return rc;
    rc = stateCheckStmt(s, SQL_API_SQLEXECDIRECT);
    if (rc != RTN_OK) return rc;
    s->err.pending = 0;
    CDCB* c = s->conn;
    rc = apiClearResults(s);
    if (rc != RTN_OK) return rc;
    s->rowCount = -1;
    const ApiPiece body[] = {{text, n}};
    ReplyHeader reply{};
    ExecDirectTail tail{s, RTN_OK, false};
    int result = apiExchange(c, s,
                             netRequestHeader(NET_REQ_EXEC_DIRECT, n, netHighWord(NET_ROW_BLOCK_SIZE),
                                              netLowWord(NET_ROW_BLOCK_SIZE), s->stmtId, 0),
                             body, &reply, readExecDirectReply, &tail);
    s->err.pending = 0;
    if (result < NET_CODE_SESSION_LOST) s->rowCount = reply.c;
    int followCode = RTN_OK;
    if (result < NET_CODE_FAILURE) {
        if (tail.code != RTN_OK) {
            if (s->hasResultSet == 1) {
                result = std::max(result, tail.code);
            } else {
                result = tail.code;
            }
        } else if (tail.followUp) {
            // The engine only prepared: the execute that brings the values
            // or the positioned row follows at once, in execution memory
            // behind a mark after the description.
            result = apiExecMark(s);
            if (result == RTN_OK) result = apiCheckParams(s);
            if (result == RTN_OK) {
                result = apiExecRequest(s);
                followCode = s->err.pending;
                s->err.pending = 0;
            }
        }
    }
    bool endTran = false;
    int last = result;
    if (result >= NET_CODE_SESSION_LOST) return apiClassCode(c, result);
    if (result >= NET_CODE_ROLLED_BACK) {
        last = std::max(result, apiClassCode(c, result));
    } else if (result == ERR_API_NEED_DATA) {
        last = result;
    } else if (s->hasResultSet == 1) {
        s->trimBlanks = 0;
        s->err.pending = static_cast<std::int16_t>(result);
        apiSaveErrorBlock(s);
        last = followCode;
    } else {
        if (c->autocommit == 1) endTran = true;
        last = std::max(result, followCode);
    }
    stateNextStmt(s, SQL_API_SQLEXECDIRECT, last);
    if (endTran) last = std::max(last, apiEndTran(c, 0));
    if (last == ERR_USER_ABORT_TRN) last = RTN_OK;
    return last;
}

extern "C" {

RETCODE SQLExecDirect(HSTMT hstmt, UCHAR* szSqlStr, SDWORD cbSqlStr) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiExecDirect(s, szSqlStr, cbSqlStr));
}

}  // extern "C"
