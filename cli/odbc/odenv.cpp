// Environment handles and the one environment record of the process that
// every environment handle shares.
#include <cstdlib>

#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odhdl.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Hands out environment handles that all point to one reference-counted record, which carries the
// connection and spare lists. The first allocation creates the record, later ones find it in
// g_envList, and freeing the last handle releases it. A handle can go only once its own connCount
// is back to zero.
EnvRecord* g_envList = nullptr;

EnvRecord* findRecord() {
    for (EnvRecord* r = g_envList; r != nullptr; r = r->next) {
        if (r->mark == ENVREC_MARK && r->kind == 1) return r;
    }
    return nullptr;
}

// With two handles refCount is 2: the first release lowers it to 1, the second unlinks and frees
// the record.
void releaseRecord(EnvRecord* rec) {
    if (rec->refCount > 1) {
        --rec->refCount;
        return;
    }
    for (EnvRecord** p = &g_envList; *p != nullptr; p = &(*p)->next) {
        if (*p == rec) {
            *p = rec->next;
            break;
        }
    }
    rec->mark = 0;
    std::free(rec);
}

int allocEnv(HENV* phenv) {
    if (phenv == nullptr) return ERR_INV_ARG_VAL;
    auto* h = static_cast<HenvBlock*>(std::calloc(1, sizeof(HenvBlock)));
    if (h == nullptr) return ERR_OUT_OF_MEM;
    h->mark = HENV_MARK;
    EnvRecord* rec = findRecord();
    bool fresh = false;
    if (rec == nullptr) {
        rec = static_cast<EnvRecord*>(std::calloc(1, sizeof(EnvRecord)));
        if (rec == nullptr) {
            h->mark = 0;
            std::free(h);
            return ERR_OUT_OF_MEM;
        }
        rec->mark = ENVREC_MARK;
        rec->kind = 1;
        rec->refCount = 0;
        fresh = true;
    }
    // A fresh record is not yet in g_envList here, so a failure can free it without unlinking.
    if (apiLiveAdd(API_LIVE_ENV, h) != RTN_OK) {
        if (fresh) std::free(rec);
        h->mark = 0;
        std::free(h);
        return ERR_OUT_OF_MEM;
    }
    if (fresh) {
        rec->next = g_envList;
        g_envList = rec;
    }
    // A fresh record starts at 0, so new and shared records are counted by the same step.
    ++rec->refCount;
    h->env = rec;
    *phenv = h;
    return RTN_OK;
}

}  // namespace

EnvRecord* apiEnvList() { return g_envList; }

extern "C" {

RETCODE SQLAllocEnv(HENV* phenv) { return apiHandleReturn(allocEnv(phenv)); }

RETCODE SQLFreeEnv(HENV henv) {
    HenvBlock* h = apiEnvOf(henv);
    if (h == nullptr) return SQL_INVALID_HANDLE;
    if (h->connCount != 0) {
        int code = ERR_FREE_ENV_BEFORE_FREE_CONN;
        // The conns list holds the connections of every environment handle, hence the henv test.
        // One open session changes the code from "free the connections first" to "disconnect
        // first".
        for (HdbcBlock* d = h->env->conns; d != nullptr; d = d->next) {
            if (d->henv == h && apiSessionOpen(d->session)) {
                code = ERR_FREE_ENV_BEFORE_DISCON;
                break;
            }
        }
        h->lastCode = static_cast<std::int16_t>(code);
        return SQL_ERROR;
    }
    // Saved because h is freed before the record is released.
    EnvRecord* rec = h->env;
    apiLiveDrop(API_LIVE_ENV, h);
    h->mark = 0;
    std::free(h);
    releaseRecord(rec);
    return SQL_SUCCESS;
}

}  // extern "C"

// Codes 1 to 98 are warnings; 99 and above, and negative codes, are errors unless they match the
// invalid-handle code.
std::int16_t apiHandleReturn(int code) {
    if (code == RTN_OK) return SQL_SUCCESS;
    if (code == ERR_INV_ENV_HANDLE) return SQL_INVALID_HANDLE;
    if (code >= 1 && code <= 98) return SQL_SUCCESS_WITH_INFO;
    return SQL_ERROR;
}
