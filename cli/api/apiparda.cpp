// SQLParamData: names the data-at-execution parameter whose value is wanted
// next (by the value pointer that was bound for it, the application's
// token), finishes the value of the parameter just put (the last piece of
// a long value stored in the engine goes with it), and once no parameter
// waits any more runs the execution with the collected values.
#include <algorithm>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiexec.h"
#include "cli/api/apilong.h"
#include "cli/api/apilost.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apireq.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/api/apitran.h"
#include "cli/include/qvapi.h"
#include "cli/net/netproto.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kStateNeedPut = 10;   // a value was put since the last SQLParamData

bool needsNoArea(int sdt) {
    return sdt == PSDT_NULL || sdt == PSDT_DEFAULT || sdt == PSDT_BIN || sdt == PSDT_CHR || sdt == PSDT_VAR;
}

// The end of the current item's value: a long value stored in the engine
// gets its closing piece (for a file-object column every value is stored,
// the whole of it when nothing was yet). A failure leaves the item current.
int finishItem(CCMD* s) {
    DataAtExecItem* it = &s->daeItems[s->daeIndex];
    if (it->value == nullptr && !needsNoArea(it->sdt))
        return API_POST(s, ERR_API_INTERNAL, 0, it->sdt, 0);
    if (it->sdt == PSDT_LCHR || it->sdt == PSDT_LBIN) {
        const std::int16_t described =
            s->params != nullptr && it->param <= s->paramCount ? s->params[it->param - 1].sdt : -1;
        const int f = described == PSDT_FILE ? API_PIECE_FILE_OBJECT : 0;
        auto* buffer = static_cast<unsigned char*>(it->value);
        if (f != 0 && it->putState == 0) {
            const int rc = apiPutLongPiece(s, it, buffer, buffer + API_LONGREF_SIZE,
                                           it->valueLength - API_LONGREF_SIZE, f);
            if (rc != RTN_OK) return rc;
        }
        if (it->putState == 1) {
            const int rc = apiSendPutData(s, buffer + API_LONGREF_SIZE, it->valueLength - API_LONGREF_SIZE,
                                          API_PIECE_LAST | f, buffer);
            if (rc != RTN_OK) return rc;
            it->valueLength = API_LONGREF_SIZE;
        }
    }
    ++s->daeIndex;
    --s->daeRemaining;
    return RTN_OK;
}

}  // namespace

int apiParamData(CCMD* s, void** token) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if ((s->state & STATE_CANCELLED) != 0) return API_POST(s, ERR_OPERATION_CANCEL, 0, 0, 0);
    int result = stateCheck(s, SQL_API_SQLPARAMDATA);
    if (result != RTN_OK) return result;
    CDCB* c = s->conn;
    const bool putSince = static_cast<int>(s->state & STATE_MASK) == kStateNeedPut;
    if (s->daeItems == nullptr || s->daeIndex < 0 || s->daeIndex + s->daeRemaining > s->daeCount)
        result = API_POST(s, ERR_API_INTERNAL, s->daeIndex, s->daeRemaining, s->daeCount);
    else if (putSince && s->daeRemaining > 0)
        result = finishItem(s);
    int warning = 0;
    bool ran = false;
    if (result == RTN_OK) {
        if (s->daeRemaining > 0) {
            result = ERR_API_NEED_DATA;
        } else if (putSince) {
            result = apiExecRequest(s);
            warning = s->err.pending;
            ran = true;
        }
    }
    int last = result;
    bool commit = false;
    if (result >= NET_CODE_SESSION_LOST) {
        if (token != nullptr) *token = nullptr;
        return c->sessionId == API_SESSION_LOST ? result : apiConnLost(c, result);
    }
    if (result >= NET_CODE_ROLLED_BACK) {
        if (token != nullptr) *token = nullptr;
        last = std::max(result, apiClassCode(c, result));
    } else if (result == ERR_API_NEED_DATA) {
        const ParamRecord* rec = apiParamRecord(s, s->daeItems[s->daeIndex].param);
        if (token != nullptr) *token = rec != nullptr ? rec->value : nullptr;
    } else if (s->hasResultSet == 1 && ran) {
        // The engine's code goes with the rows: the first fetch reports it.
        s->trimBlanks = 0;
        s->err.pending = static_cast<std::int16_t>(result);
        apiSaveErrorBlock(s);   // SQLError after the fetch reports it
        last = warning;
    } else {
        last = std::max(result, warning);
        commit = (ran || result >= NET_CODE_FAILURE) && c->autocommit == 1;
    }
    stateNext(s, SQL_API_SQLPARAMDATA, last);
    if (commit) last = std::max(last, apiEndTran(c, 0));
    if (last == ERR_USER_ABORT_TRN) last = RTN_OK;
    return last;
}

extern "C" {

RETCODE SQLParamData(HSTMT hstmt, PTR* prgbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiParamData(s, prgbValue));
}

}  // extern "C"
