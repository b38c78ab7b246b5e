// SQLDisconnect: the last connection handle of a CDCB logs it out; a handle
// that shares the CDCB with others only leaves it, unless the CDCB shuts the
// database down, which ends the session for every handle on it.
#include "cli/api/apierr.h"
#include "cli/api/apilost.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/net/netlogin.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odconn.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

CDCB* takeSpare(EnvRecord* env) {
    CDCB* s = env != nullptr ? env->spares : nullptr;
    if (s == nullptr) return nullptr;
    env->spares = s->nextSpare;
    s->nextSpare = nullptr;
    s->boundHandles = 1;
    s->liveConnects = 0;
    return s;
}

// The database was shut down under the other handles of the CDCB: each
// takes a spare CDCB that carries the lost connection's code.
void loseOthers(HdbcBlock* self, CDCB* c) {
    int staying = 1;
    for (HdbcBlock* d = c->env->conns; d != nullptr; d = d->next) {
        if (d == self || d->mark != HDBC_MARK || d->cdcb != c) continue;
        CDCB* spare = takeSpare(c->env);
        if (spare != nullptr) {
            spare->sessionId = API_SESSION_LOST;
            apiClearError(spare);
            API_POST(spare, ERR_NET_OR_SERVER_FAILED, 0, 0, 0);
            d->cdcb = spare;
        } else {
            ++staying;
        }
        d->session = API_SESSION_LOST;
        d->lastCode = ERR_NET_OR_SERVER_FAILED;
    }
    c->boundHandles = static_cast<std::int16_t>(staying);
    c->liveConnects = 0;
}

int disconnect(HdbcBlock* d, CDCB* c) {
    if (c->liveConnects <= 1 || c->shutdownAtDisconnect == 1) {
        const bool shared = c->liveConnects > 1;
        const int rc = apiDisconnect(c);
        if (rc >= NET_CODE_FAILURE) return rc;
        if (shared) {
            loseOthers(d, c);
        } else {
            c->liveConnects = 0;
        }
        d->session = API_SESSION_NONE;
        return rc;
    }
    // Others stay connected through this CDCB: nothing is sent.
    if (CDCB* spare = takeSpare(c->env)) {
        --c->boundHandles;
        d->cdcb = spare;
    }
    --c->liveConnects;
    d->session = API_SESSION_NONE;
    return RTN_OK;
}

}  // namespace

int apiDisconnect(CDCB* c) {
    if (apiCdcbOf(c) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(c);
    int rc = stateCheck(c, SQL_API_SQLDISCONNECT);
    if (rc != RTN_OK) return rc;
    rc = netDisconnect(c->msg, c->sessionId, c->shutdownAtDisconnect);
    if (rc >= 0 && rc < NET_CODE_FAILURE) {
        c->sessionId = API_SESSION_NONE;
        // The password served the login and the sharing of this session.
        netClearSecret(c->password, sizeof c->password);
        const int freed = apiDiscardAllStmts(c);
        if (freed != RTN_OK) rc = freed;
    } else if (rc >= NET_CODE_SESSION_LOST) {
        apiConnLost(c, rc);
    } else {
        apiTakeNetError(c, rc);
    }
    stateNext(c, SQL_API_SQLDISCONNECT, rc);
    return rc;
}

extern "C" {

RETCODE SQLDisconnect(HDBC hdbc) {
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    const int code = disconnect(d, c);
    return apiDbcReturn(d, d->cdcb, code);
}

}  // extern "C"
