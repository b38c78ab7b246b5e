/*
 * Serves the backup requests as thin steps over the journal routines. Each handler asks ready
 * first, then runs one journal step and hands its code back; results go into the request block
 * only after the step has succeeded. A full backup runs begin, end of data part, end of journal
 * part, while an incremental one goes from its begin straight to the end of the journal part.
 */
#include "eng/db/dbbkp.h"

#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnaddr.h"
#include "eng/jn/jnbkp.h"
#include "eng/jn/jnctl.h"
#include "ut/src/uterrno.h"

namespace {

// Callers put these numbers into the request block, and dbbkp_test.cpp keeps its own copies, so a
// change here must be made there too.
constexpr int kEndJnlBackup = 7;
constexpr int kBeginBackup = 8;
constexpr int kEndDataBackup = 9;
constexpr int kBeginIncBackup = 10;
constexpr int kEndBackup = 11;

bool ready(db_act* act) { return act != nullptr && dbMainValid(act->dbm) && jnCtl(act) != nullptr; }

}  // namespace

int dbEndJnlBackup(db_act* act) {
    if (!ready(act)) return ENG_ERRL(act, ERR_ENG_INTNL);
    return jnEndJournalBackup(act);
}

int dbBeginBackup(db_act* act) {
    if (!ready(act)) return ENG_ERRL(act, ERR_ENG_INTNL);
    utTouchSerial(act, &act->dbm->serial);
    return jnBeginBackup(act);
}

int dbEndDataBackup(db_act* act) {
    if (!ready(act)) return ENG_ERRL(act, ERR_ENG_INTNL);
    // The results land in locals first, so a refused step leaves the caller's iWord3 and scanId as
    // they were.
    std::int32_t file = 0, id = 0;
    int rc = jnEndDataBackup(act, &file, &id);
    if (rc != RTN_OK) return rc;
    utTouchSerial(act, &act->dbm->serial);
    act->rb->iWord3 = file;
    act->rb->scanId = id;
    return RTN_OK;
}

int dbBeginIncBackup(db_act* act) {
    if (!ready(act)) return ENG_ERRL(act, ERR_ENG_INTNL);
    RB* rb = act->rb;
    std::int32_t first = 0, last = 0, id = 0, count = 0;
    // iWord1 is the caller's mode. A count of 0 is still a success, and the backup then stays
    // begun until it is ended or abandoned.
    int rc = jnBeginIncBackup(act, rb->iWord1, &first, &last, &id, &count);
    if (rc != RTN_OK) return rc;
    utTouchSerial(act, &act->dbm->serial);
    // The control block is read after the step, since the addresses returned below are those of
    // the backup just begun.
    const JournalControl* jc = jnCtl(act);
    rb->iWord2 = first;
    rb->iWord3 = last;
    rb->scanId = id;
    rb->nCol = count;
    // Raw journal addresses: the file index in the top byte.
    rb->iRec = static_cast<std::int32_t>(jnAddrAdd(act, jc->incStartSaved, 1));
    rb->nDone = static_cast<std::int32_t>(jc->incStart);
    return RTN_OK;
}

int dbEndBackup(db_act* act) {
    if (!ready(act)) return ENG_ERRL(act, ERR_ENG_INTNL);
    return jnEndBackup(act);
}

void dbBkpInstall() {
    dbSetHandler(kEndJnlBackup, EngineDispatchEntry{dbEndJnlBackup, nullptr});
    dbSetHandler(kBeginBackup, EngineDispatchEntry{dbBeginBackup, nullptr});
    dbSetHandler(kEndDataBackup, EngineDispatchEntry{dbEndDataBackup, nullptr});
    dbSetHandler(kBeginIncBackup, EngineDispatchEntry{dbBeginIncBackup, nullptr});
    dbSetHandler(kEndBackup, EngineDispatchEntry{dbEndBackup, nullptr});
}
