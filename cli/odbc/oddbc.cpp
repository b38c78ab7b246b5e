// Connection handles and their connection control blocks.
#include <cstdlib>
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiring.h"
#include "cli/api/apistate.h"
#include "cli/include/qvapi.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "cli/odbc/odmsg.h"
#include "ut/src/uterrno.h"

namespace {

// Creates and frees connection handles, each paired with a CDCB that lives in a heap of its own.
// Allocation links the handle block into the shared environment record's conns list, then builds
// its CDCB; freeing takes the block off that list first and then drops one reference to the CDCB.
// Handles may share a CDCB, so boundHandles decides when it really goes. The live registry and the
// mark fields let later calls recognise a dead handle.
void unlinkDbc(EnvRecord* env, HdbcBlock* d) {
    for (HdbcBlock** p = &env->conns; *p != nullptr; p = &(*p)->next) {
        if (*p == d) {
            *p = d->next;
            return;
        }
    }
}

// Also undoes a half-finished SQLAllocConnect, so it needs d already linked and registered. It
// leaves the CDCB alone, which the caller handles separately.
void freeDbc(EnvRecord* env, HdbcBlock* d) {
    unlinkDbc(env, d);
    apiLiveDrop(API_LIVE_DBC, d);
    d->mark = 0;
    std::free(d);
}

// The password must not outlive the block that held it.
void clearSecret(char* p, std::size_t n) {
    // Writing through volatile keeps the compiler from dropping stores to memory that is about to
    // be freed.
    volatile char* v = p;
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

}  // namespace

// On success the caller owns the CDCB; on failure *out is left untouched.
int apiAllocDCB(EnvRecord* env, CDCB** out) {
    if (env == nullptr || env->mark != ENVREC_MARK) return ERR_INV_ENV_HANDLE;
    if (out == nullptr) return ERR_INV_ARG_VAL;
    int rc = stateCheck(env, 1);
    if (rc != RTN_OK) return rc;
    Heap* heap = nullptr;
    rc = utHeapCreate(&heap);
    if (rc != RTN_OK) return rc;
    void* mem = nullptr;
    rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(CDCB), &mem, nullptr);
    MessageBlock* msg = nullptr;
    if (rc == RTN_OK) rc = apiNewMessageBlock(heap, &msg);
    // Registration comes last among the steps that can fail, so the error path has only the heap
    // to destroy: the block and its message block both lie in it.
    if (rc == RTN_OK) rc = apiLiveAdd(API_LIVE_CDCB, mem);
    if (rc != RTN_OK) {
        utHeapDestroy(heap);
        return rc;
    }
    auto* c = static_cast<CDCB*>(mem);
    std::memset(c, 0, sizeof *c);
    c->mark = CDCB_MARK;
    c->sessionId = API_SESSION_NONE;
    c->heap = heap;
    c->msg = msg;
    c->queue = &c->queueArea;
    c->autocommit = 1;
    c->dateIn = 11;
    c->dateOut = 7;
    c->timeIn = 12;
    c->timeOut = 1;
    c->env = env;
    stateNext(env, 1, RTN_OK);
    *out = c;
    return RTN_OK;
}

int apiFreeDCB(CDCB* cdcb) {
    if (apiCdcbOf(cdcb) == nullptr) return ERR_INV_DCB_HANDLE;
    apiClearError(cdcb);
    int rc = stateCheck(cdcb, 14);
    if (rc != RTN_OK) return rc;
    // The statements die with the heap: their handles must stop being live.
    apiForEachStmt(cdcb, [](CCMD* s) {
        apiLiveDrop(API_LIVE_STMT, s);
        s->mark = 0;
    });
    cdcb->stmts = nullptr;
    // A spare is reachable through env->spares, and takeSpare would hand out freed memory if it
    // stayed there.
    if (EnvRecord* env = cdcb->env) {
        for (CDCB** p = &env->spares; *p != nullptr; p = &(*p)->nextSpare) {
            if (*p == cdcb) {
                *p = cdcb->nextSpare;
                break;
            }
        }
    }
    clearSecret(cdcb->password, sizeof cdcb->password);
    // A connection given up after a transport failure may still hold the
    // engine's session block (in-process) or a socket: closing the block
    // frees them, and the engine ends that session then.
    if (cdcb->msg != nullptr) netClose(cdcb->msg);
    apiLiveDrop(API_LIVE_CDCB, cdcb);
    cdcb->mark = 0;
    // The CDCB lies inside this heap, so the pointer is copied out and nothing may touch cdcb
    // after the destroy.
    Heap* heap = cdcb->heap;
    rc = utHeapDestroy(heap);
    return rc;
}

// Turns a code into the ODBC return for a connection call and keeps it in lastCode. An invalid
// CDCB returns early and leaves lastCode as it was.
std::int16_t apiDbcReturn(HdbcBlock* d, CDCB* c, int code) {
    if (code == ERR_INV_DCB_HANDLE) return SQL_INVALID_HANDLE;
    RETCODE ret = SQL_SUCCESS;
    apiRetCode(c, nullptr, code, &ret);
    d->lastCode = static_cast<std::int16_t>(code);
    return ret;
}

extern "C" {

RETCODE SQLAllocConnect(HENV henv, HDBC* phdbc) {
    HenvBlock* h = apiEnvOf(henv);
    if (h == nullptr) return SQL_INVALID_HANDLE;
    if (phdbc == nullptr) {
        h->lastCode = ERR_INV_ARG_VAL;
        return apiHandleReturn(ERR_INV_ARG_VAL);
    }
    auto* d = static_cast<HdbcBlock*>(std::calloc(1, sizeof(HdbcBlock)));
    // Either failure ends here: free accepts the null of a failed calloc.
    if (d == nullptr || apiLiveAdd(API_LIVE_DBC, d) != RTN_OK) {
        std::free(d);
        h->lastCode = ERR_NO_AVAILABLE_DCB;
        return apiHandleReturn(ERR_NO_AVAILABLE_DCB);
    }
    d->mark = HDBC_MARK;
    d->session = API_SESSION_NONE;
    d->henv = h;
    d->next = h->env->conns;
    h->env->conns = d;
    CDCB* c = nullptr;
    int rc = apiAllocDCB(h->env, &c);
    if (rc != RTN_OK) {
        freeDbc(h->env, d);
        h->lastCode = static_cast<std::int16_t>(rc);
        return apiHandleReturn(rc);
    }
    // One handle refers to the new CDCB and none is connected through it yet.
    c->boundHandles = 1;
    c->liveConnects = 0;
    d->cdcb = c;
    *phdbc = d;
    ++h->connCount;
    h->lastCode = RTN_OK;
    return SQL_SUCCESS;
}

RETCODE SQLFreeConnect(HDBC hdbc) {
    HdbcBlock* d = apiDbcOf(hdbc);
    if (d == nullptr) return SQL_INVALID_HANDLE;
    CDCB* c = apiCdcbOf(d->cdcb);
    if (c == nullptr) return SQL_INVALID_HANDLE;
    RETCODE ret = SQL_SUCCESS;
    if (apiSessionOpen(d->session)) {
        API_POST(c, ERR_FREE_DCB_BEFORE_DISCON, d->session, 0, 0);
        apiRetCode(c, nullptr, ERR_FREE_DCB_BEFORE_DISCON, &ret);
        d->lastCode = ERR_FREE_DCB_BEFORE_DISCON;
        return ret;
    }
    // Read before freeDbc, which frees d; c was fetched earlier for the same reason.
    HenvBlock* h = d->henv;
    freeDbc(h->env, d);
    // A lost CDCB may still be kept by another handle that found no spare;
    // it goes only with the last handle that refers to it.
    int rc = RTN_OK;
    // With two handles left on one lost CDCB, boundHandles is 2: the first free lowers it to 1,
    // the second destroys the CDCB.
    if (c->boundHandles > 1) {
        --c->boundHandles;
    } else {
        rc = apiFreeDCB(c);
    }
    if (rc == RTN_OK) {
        if (h->connCount > 0) --h->connCount;
        return SQL_SUCCESS;
    }
    return apiOdbcReturn(rc);
}

}  // extern "C"
