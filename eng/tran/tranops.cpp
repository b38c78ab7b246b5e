/*
 * Keeps the one process-wide set of hooks that transaction ends call, starting with the defaults.
 */
#include "eng/tran/tranops.h"

#include "eng/engut/engerr.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

int noScans(db_act* act, tran* t) { return t->scans == nullptr ? RTN_OK : ENG_ERRL(act, ERR_ENG_INTNL); }
int noBlobs(db_act* act, tran* t) { return t->blobs == nullptr ? RTN_OK : ENG_ERRL(act, ERR_ENG_INTNL); }
int noSerials(db_act*, int) { return RTN_OK; }
int noImages(db_act*) { return RTN_OK; }

const TranOps kDefaults = {noScans, noBlobs, noSerials, noImages, noImages};
const TranOps* g_ops = &kDefaults;

}  // namespace

const TranOps* tranOps() { return g_ops; }

// Null puts the defaults back. The former set is returned so that a caller can reinstall it later.
const TranOps* tranSetOps(const TranOps* ops) {
    const TranOps* old = g_ops;
    g_ops = ops != nullptr ? ops : &kDefaults;
    return old;
}
