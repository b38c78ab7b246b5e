// SQLTransact: commit or roll back one connection, or every connection of
// the environment; and the release of pending results that ends every
// transaction on the client.
#include "cli/api/apitran.h"

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apireq.h"
#include "cli/api/apiring.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// A transport that failed while a transaction ended tells the caller more
// than the transport's own code.
int transactCode(int code) {
    if (code == ERR_CANT_SND_SRV) return ERR_CONN_FAILURE;
    if (code == ERR_CANT_RD_SRV) return ERR_CONN_FAIL_IN_TRANX;
    return code;
}

int endOne(CDCB* c, int type) { return transactCode(type == SQL_COMMIT ? apiEndTran(c, 1) : apiAbortTran(c)); }

// Every connected handle of the environment record; a CDCB shared by several
// handles is ended once (its live-connects count is negated while the pass
// runs) and its code given to each of them.
int endEnvironment(EnvRecord* env, int type) {
    int failure = RTN_OK;
    for (HdbcBlock* d = env->conns; d != nullptr; d = d->next) {
        if (d->mark != HDBC_MARK || !apiSessionOpen(d->session)) continue;
        CDCB* c = apiCdcbOf(d->cdcb);
        if (c == nullptr) continue;
        if (c->liveConnects < 1) {
            d->lastCode = c->err.code;
            continue;
        }
        const int live = c->liveConnects;
        const int code = endOne(c, type);
        // A connection lost on the way counts no live connect any more.
        if (c->liveConnects == live) c->liveConnects = static_cast<std::int16_t>(-live);
        apiRetCode(c, nullptr, code, nullptr);
        d->lastCode = static_cast<std::int16_t>(code);
        if (code >= NET_CODE_FAILURE) failure = code;
    }
    for (HdbcBlock* d = env->conns; d != nullptr; d = d->next) {
        CDCB* c = d->mark == HDBC_MARK ? apiCdcbOf(d->cdcb) : nullptr;
        if (c != nullptr && c->liveConnects < 0) c->liveConnects = static_cast<std::int16_t>(-c->liveConnects);
    }
    return failure;
}

}  // namespace

int apiReleaseResults(CDCB* c) {
    int rc = RTN_OK;
    apiForEachStmt(c, [&](CCMD* s) {
        if (rc == RTN_OK) rc = apiReleaseStmtResults(s);
    });
    return rc;
}

int apiEndTran(CDCB* c, int send) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    const int fn = c->cursorCommit == 2 ? STATE_FN_COMMIT_KEEP : SQL_API_SQLTRANSACT;
    int rc = stateCheck(c, fn);
    if (rc != RTN_OK) return rc;
    rc = RTN_OK;
    if (send == 1) {
        ReplyHeader reply{};
        rc = apiExchange(c, c, netRequestHeader(NET_REQ_COMMIT, 0, 0, 0, c->sessionId, 0), {}, &reply);
        if (c->sessionId == API_SESSION_LOST) return rc;
    }
    if (rc < NET_CODE_FAILURE) {
        const int r = apiReleaseUnkeptResults(c);
        if (r != RTN_OK) return API_POST(c, r, 0, 0, 0);
    }
    rc = apiClassCode(c, rc);
    stateNext(c, fn, rc);
    return rc;
}

int apiAbortTran(CDCB* c) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    int rc = stateCheck(c, SQL_API_SQLTRANSACT);
    if (rc != RTN_OK) return rc;
    ReplyHeader reply{};
    rc = apiExchange(c, c, netRequestHeader(NET_REQ_ROLLBACK, 0, 0, 0, c->sessionId, 0), {}, &reply);
    if (c->sessionId == API_SESSION_LOST) return rc;
    if (rc < NET_CODE_FAILURE) {
        const int r = apiReleaseResults(c);
        if (r != RTN_OK) return API_POST(c, r, 0, 0, 0);
    }
    rc = apiClassCode(c, rc);
    stateNext(c, SQL_API_SQLTRANSACT, rc);
    return rc;
}

extern "C" {

RETCODE SQLTransact(HENV henv, HDBC hdbc, UWORD fType) {
    HenvBlock* h = apiEnvOf(henv);
    if (h != nullptr && hdbc == SQL_NULL_HDBC) {
        const int code = fType == SQL_COMMIT || fType == SQL_ROLLBACK ? endEnvironment(h->env, fType)
                                                                      : ERR_INV_TRANX_OPTION;
        h->lastCode = static_cast<std::int16_t>(code);
        return apiOdbcReturn(code);
    }
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    int code = ERR_INV_TRANX_OPTION;
    if (fType == SQL_COMMIT || fType == SQL_ROLLBACK) {
        code = endOne(c, fType);
    } else {
        apiClearError(c);
        API_POST(c, code, fType, 0, 0);
    }
    return apiDbcReturn(d, c, code);
}

}  // extern "C"
