/*
 * Keeps the current operations table in one pointer that starts at the built-in defaults and is
 * never null, so callers can use dbCoreOps() unchecked.
 */
#include "eng/db/dbcore.h"

#include "ut/src/uterrno.h"

namespace {

int noAborted(db_act*) { return 0; }
void noMark(db_act*) {}
int noSavepoint(db_act*, std::int32_t* number) {
    *number = 0;
    return 0;
}
void noRenumber(db_act*, std::int32_t) {}
void noJournalMark(db_act*, DbJnMark* out) { *out = DbJnMark{0, 0}; }
int noAbort(db_act*, std::int32_t* newId) {
    *newId = 0;
    return ERR_ENG_INTNL;
}
int noUnpin(db_act*, cdbBuf*) { return ERR_ENG_INTNL; }
int noRelease(db_act*) { return ERR_ENG_INTNL; }

// The entries follow the member order of DbCoreOps; noAborted and noRelease share a signature, so
// swapping them would still compile.
const DbCoreOps kDefaults = {noAborted, noMark, noSavepoint, noRenumber, noJournalMark, noAbort, noUnpin, noRelease};
const DbCoreOps* g_ops = &kDefaults;

}  // namespace

const DbCoreOps* dbSetCoreOps(const DbCoreOps* ops) {
    const DbCoreOps* old = g_ops;
    g_ops = ops != nullptr ? ops : &kDefaults;
    return old;
}

const DbCoreOps* dbCoreOps() { return g_ops; }
