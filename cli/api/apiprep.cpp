// SQLPrepare: the statement's text goes to the engine (request kind 1) and
// its description comes back in the same reply, kept under the statement's
// result key behind a heap mark so that it outlives the release of the rows.
#include <algorithm>

#include "cli/api/apierr.h"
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

struct PrepareTail {
    CCMD* stmt;
    int code;  // the first refusal met while the reply was read
};

// What follows a successful prepare reply: the description, then the
// positioned cursor name. A refused description is passed over and the name
// is still read, so the connection stays in step.
int readPrepareReply(MessageBlock* mb, const ReplyHeader& h, void* ctx) {
    auto* t = static_cast<PrepareTail*>(ctx);
    CCMD* s = t->stmt;
    if (h.code >= NET_CODE_FAILURE) return RTN_OK;
    t->code = apiClearResults(s);
    s->rowCount = 0;
    s->planTextLen = h.b;
    const std::uint16_t flags = netReplyBodyFlags(NET_REQ_PREPARE, h.code, h.flags);
    if ((flags & NET_FLAG_DESCRIBE) != 0) {
        const int rc = apiReadDescribe(s, mb, h.a);
        if (t->code == RTN_OK) t->code = rc;
    }
    if ((flags & NET_FLAG_CURSOR_NAME) != 0) {
        netGet(mb, s->posCursorName, nullptr, API_NAME_LEN);
        s->positioned = 1;
    }
    return RTN_OK;
}

}  // namespace

int apiPrepare(CCMD* s, const unsigned char* text, std::int32_t length) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    std::int32_t n = 0;
    int rc = apiCheckStmtText(s, text, length, &n);
    if (rc != RTN_OK) return rc;
    rc = stateCheck(s, SQL_API_SQLPREPARE);
    if (rc != RTN_OK) return rc;
    s->err.pending = 0;
    CDCB* c = s->conn;
    const ApiPiece body[] = {{text, n}};
    ReplyHeader reply{};
    PrepareTail tail{s, RTN_OK};
    int last = apiExchange(c, s, netRequestHeader(NET_REQ_PREPARE, n, 0, 0, s->stmtId, 0), body, &reply,
                           readPrepareReply, &tail);
    s->err.pending = 0;
    if (last < NET_CODE_FAILURE && tail.code != RTN_OK) last = tail.code;
    bool endTran = false;
    if (last >= NET_CODE_SESSION_LOST) return apiClassCode(c, last);
    if (last >= NET_CODE_ROLLED_BACK) {
        last = std::max(last, apiClassCode(c, last));
    } else if (c->autocommit == 1) {
        endTran = true;
    }
    stateNext(s, SQL_API_SQLPREPARE, last);
    if (endTran) last = std::max(last, apiEndTran(c, 0));
    if (last < NET_CODE_FAILURE && s->resultKey != nullptr) {
        rc = utHeapMark(c->heap, HEAP_LVL_CMD, &s->resultKey);
        if (rc != RTN_OK) last = API_POST(s, rc, 0, 0, 0);
    }
    return last;
}

int apiNumResultCols(CCMD* s, std::int16_t* count) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    const int rc = stateCheck(s, SQL_API_SQLNUMRESULTCOLS);
    if (rc != RTN_OK) return rc;
    if (count != nullptr) *count = s->colCount;
    stateNext(s, SQL_API_SQLNUMRESULTCOLS, RTN_OK);
    return RTN_OK;
}

int apiNumParams(CCMD* s, std::int16_t* count) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    const int rc = stateCheck(s, SQL_API_SQLNUMPARAMS);
    if (rc != RTN_OK) return rc;
    if (count != nullptr) *count = s->paramCount;
    stateNext(s, SQL_API_SQLNUMPARAMS, RTN_OK);
    return RTN_OK;
}

extern "C" {

RETCODE SQLPrepare(HSTMT hstmt, UCHAR* szSqlStr, SDWORD cbSqlStr) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiPrepare(s, szSqlStr, cbSqlStr));
}

RETCODE SQLNumResultCols(HSTMT hstmt, SWORD* pccol) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiNumResultCols(s, pccol));
}

RETCODE SQLNumParams(HSTMT hstmt, SWORD* pcpar) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiNumParams(s, pcpar));
}

}  // extern "C"
