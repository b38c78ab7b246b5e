// SQLCancel: ends a statement's result set, or the data-at-execution
// sequence that it waits in (request kind 9 with the cancel-long-data word
// when a long value is being put).
#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kUploaded = -2;   // the item's SDT once its client file is stored

// The items counted so far of a data-at-execution sequence: one of them
// being a long value means the engine holds pieces of it.
bool putsLongValue(const CCMD* s) {
    if (s->daeItems == nullptr) return false;
    const int counted = s->daeCount - s->daeRemaining + 1;
    for (int i = 0; i < counted && i < s->daeCount; ++i) {
        // An item whose client file was uploaded holds a stored value too.
        const int sdt = s->daeItems[i].sdt;
        if (sdt == SDT_LCHR || sdt == SDT_LBIN || sdt == SDT_FILE || sdt == kUploaded) return true;
    }
    return false;
}

}  // namespace

int apiCancel(CCMD* s) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    int rc = stateCheck(s, SQL_API_SQLCANCEL);
    if (rc != RTN_OK) return rc;
    CDCB* c = s->conn;
    const int st = static_cast<int>(s->state & STATE_MASK);
    int word = -1;
    if (st >= 5 && st <= 7) {
        word = NET_FREE_CLOSE;
    } else if (st > 8 && putsLongValue(s)) {
        word = NET_FREE_CANCEL_LONG;
    }
    rc = RTN_OK;
    if (word >= 0) {
        ReplyHeader reply{};
        rc = apiExchange(c, s, netRequestHeader(NET_REQ_FREE_STMT, word, 0, 0, s->stmtId, 0), {}, &reply);
    }
    if (rc < NET_CODE_FAILURE) {
        const int r = apiReleaseStmtResults(s);
        if (r != RTN_OK) rc = API_POST(s, r, 0, 0, 0);
    }
    rc = apiClassCode(c, rc);
    stateNext(s, SQL_API_SQLCANCEL, rc);
    return rc;
}

int apiRowCount(CCMD* s, std::int32_t* count) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    const int rc = stateCheck(s, SQL_API_SQLROWCOUNT);
    if (rc != RTN_OK) return rc;
    if (count != nullptr) *count = s->rowCount;
    stateNext(s, SQL_API_SQLROWCOUNT, RTN_OK);
    return RTN_OK;
}

extern "C" {

RETCODE SQLCancel(HSTMT hstmt) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiCancel(s));
}

RETCODE SQLRowCount(HSTMT hstmt, SDWORD* pcrow) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiRowCount(s, pcrow));
}

}  // extern "C"
