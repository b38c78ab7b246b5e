#include "eng/jn/jnctl.h"

#include "eng/db/dbcb.h"
#include "ut/src/uterrno.h"

namespace {

// The journal control of each started database, found by its dbMain.
struct CtlSlot {
    const dbMain* dbm;
    JournalControl* jc;
};
CtlSlot g_ctl[DB_MAX_STARTED];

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
    for (const CtlSlot& s : g_ctl) {
        if (s.dbm == dbm && s.jc != nullptr && s.jc->mark == JN_CTL_MARK) return s.jc;
    }
    return nullptr;
}

JournalControl* jnCtl(db_act* act) { return act == nullptr ? nullptr : jnCtlOf(act->dbm); }

void jnSetCtl(dbMain* dbm, JournalControl* jc) {
    CtlSlot* freeSlot = nullptr;
    for (CtlSlot& s : g_ctl) {
        if (s.dbm == dbm) {
            s.jc = jc;
            if (jc == nullptr) s.dbm = nullptr;
            return;
        }
        if (s.dbm == nullptr && freeSlot == nullptr) freeSlot = &s;
    }
    if (jc != nullptr && freeSlot != nullptr) *freeSlot = CtlSlot{dbm, jc};
}

const JnStoreOps* jnSetStoreOps(const JnStoreOps* ops) {
    const JnStoreOps* old = g_store;
    g_store = ops != nullptr ? ops : &kNoStore;
    return old;
}

const JnStoreOps* jnStoreOps() { return g_store; }
