/*
 * Finds a database's journal control through its connection or its control block, and holds the
 * one page-store operations table of the process. The table starts as stubs that report success
 * and touch no pages.
 */
#include "eng/jn/jnctl.h"

#include "eng/db/dbcb.h"
#include "ut/src/uterrno.h"

namespace {

int noneAct(db_act*) { return RTN_OK; }
cdbBuf* noFrame(db_act*, unsigned char*) { return nullptr; }
void noHold(db_act*, cdbBuf*) {}
void noDirty(db_act*, cdbBuf*, int) {}
void noJnAddr(db_act*, cdbBuf*, JournalAddress) {}
int noFile(db_act*, unsigned char*) { return RTN_OK; }

const JnStoreOps kNoStore = {noneAct, noneAct, noneAct, noneAct, noFrame, noHold, noDirty, noJnAddr, noFile};
const JnStoreOps* g_store = &kNoStore;

}  // namespace

JournalControl* jnCtlOf(const dbMain* dbm) {
    if (dbm == nullptr) return nullptr;
    JournalControl* jc = dbm->journal;
    // A control without the right mark counts as no journal.
    return jc != nullptr && jc->mark == JN_CTL_MARK ? jc : nullptr;
}

JournalControl* jnCtl(db_act* act) { return act == nullptr ? nullptr : jnCtlOf(act->dbm); }

void jnSetCtl(dbMain* dbm, JournalControl* jc) {
    if (dbm != nullptr) dbm->journal = jc;
}

const JnStoreOps* jnSetStoreOps(const JnStoreOps* ops) {
    const JnStoreOps* old = g_store;
    // Null selects the stubs again, so jnStoreOps hands out a table in every case.
    g_store = ops != nullptr ? ops : &kNoStore;
    return old;
}

const JnStoreOps* jnStoreOps() { return g_store; }
