/*
 * Answers the transaction, savepoint and checkpoint requests on top of the tran and jn functions.
 * A transaction's savepoints form a list with the newest first; each records a journal position, a
 * serial and marks for tranRollback to go back to. User savepoints have positive numbers; a block
 * with a negative number is internal or retired, sits at the head and is reused by the next
 * savepoint. Begin, commit and abort leave the id of the now current transaction in the request
 * block.
 */
#include "eng/db/dbtxn.h"

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnwrite.h"
#include "eng/tran/tranx.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

void freeSp(SP* sp) {
    sp->mark = CB_FREE_MARK;
    utFree(sp);
}

}  // namespace

int dbBeginTran(db_act* act) {
    int rc = tranBegin(act);
    if (rc == RTN_OK) act->rb->tranId = act->tr->id;
    return rc;
}

int dbCommitTran(db_act* act) {
    // iWord1 is passed through: 0 drops the temporary tables, 1 keeps them. tranEnd leaves a fresh
    // transaction in act->tr, so the id stored next is a new one.
    int rc = tranEnd(act, act->rb->iWord1, 1);
    if (rc == RTN_OK) act->rb->tranId = act->tr->id;
    return rc;
}

int dbAbortTran(db_act* act) {
    int rc = tranEnd(act, 0, 0);
    if (rc == RTN_OK) act->rb->tranId = act->tr->id;
    return rc;
}

int dbSetSavepoint(db_act* act) {
    RB* rb = act->rb;
    std::int32_t n = rb->iWord1;
    const bool internal = n == SP_INTERNAL;
    tran* t = act->tr;
    if (t == nullptr) return internal ? RTN_OK : ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    if (!internal) {
        // User numbers must rise but may leave gaps: after 7, 5 and 7 are refused and 9 is taken.
        // An explicit number stops at SP_MAX_USER - 1; the last one is reached through n == 0.
        if (n < 0 || (n > 0 && n <= t->lastSavepoint) || n > SP_MAX_USER - 1) return ENG_ERR1(act, ERR_INV_SV_PNT, n);
        if (t->pendingFrames != nullptr) return ENG_ERRL(act, ERR_CAN_NOT_DEF_SVPNT);
        if (n == 0) {
            if (t->lastSavepoint >= SP_MAX_USER) return ENG_ERR1(act, ERR_INV_SV_PNT, SP_MAX_USER);
            n = t->lastSavepoint + 1;
        }
    }
    if (t->flags & TRAN_NOJNL_DIRTY) {
        // Pages of tables whose changes are never journaled reach the disk
        // here. A new page of a journaled table may stay in the pool: its
        // first change after this savepoint journals the page's image, which
        // is all a redo or a roll-back needs of what it got before, and the
        // commit writes it back if no such change comes.
        int written = 0;
        int rc = bufFlushDirty(act, 2, &written);
        if (rc == RTN_OK && written > 0) rc = flistFlush(act);
        if (rc != RTN_OK) return rc;
        // Cleared after both flushes succeeded, so a failed one is tried again at the next
        // savepoint.
        t->flags &= static_cast<std::uint8_t>(~TRAN_NOJNL_DIRTY);
    }
    IttDbState* itt = nullptr;
    int irc = ittDbState(act, &itt);
    if (irc != RTN_OK) return irc;
    SP* sp = t->savepoints;
    // A negative head block is reused, and a new block is pushed only onto an empty list or above
    // a user savepoint, so negative blocks stay at the head.
    if (sp == nullptr || sp->number >= 0) {
        void* mem = nullptr;
        int rc = utMalloc(sizeof(SP), &mem);
        if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
        sp = static_cast<SP*>(mem);
        sp->next = t->savepoints;
        t->savepoints = sp;
    }
    sp->mark = SP_MARK;
    sp->number = n;
    JournalControl* jc = jnCtl(act);
    sp->jnBlock = jc != nullptr ? jc->tx[t->slot].lastB : 0;
    sp->jnOff = jc != nullptr ? jc->tx[t->slot].lastO : 0;
    utNextSerial(act, &sp->serial, &act->dbm->serial);
    sp->deferredMark = t->deferred;
    sp->ittMark = itt->counter;
    // An internal savepoint leaves lastSavepoint alone, so it does not use up a user number.
    if (internal) {
        rb->stmtFlags = 0;
    } else {
        t->lastSavepoint = n;
        rb->iWord2 = n;
    }
    return RTN_OK;
}

int dbRollbackSavepoint(db_act* act) {
    const std::int32_t n = act->rb->iWord1;
    tran* t = act->tr;
    if (t == nullptr) return ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    SP* head = t->savepoints;
    if (n < 0 && n != SP_INTERNAL) return RTN_OK;
    // With no live internal savepoint at the head there is nothing to undo; a retired one counts
    // as none.
    if (n == SP_INTERNAL && (head == nullptr || head->mark != SP_MARK || head->number != SP_INTERNAL)) return RTN_OK;
    SP* cand = head;
    // The search passes newer and negative blocks and must end on n itself: with 1, 2 and 4
    // defined, asking for 3 passes 4, stops at 2 and is refused.
    if (n != SP_INTERNAL) {
        while (cand != nullptr && cand->mark == SP_MARK && (cand->number > n || cand->number < 0)) cand = cand->next;
    }
    if (cand == nullptr || (cand->mark == SP_MARK && cand->number < n)) return ENG_ERR1(act, ERR_INV_SV_PNT, n);
    int rc = tranRollback(act, cand, 1);
    if (rc != RTN_OK) return rc;
    if (n == SP_INTERNAL) {
        cand->number = SP_RETIRED;
        return RTN_OK;
    }
    // Savepoints newer than the candidate go; an internal block at the head
    // stays for reuse.
    SP* keep = nullptr;
    SP* p = t->savepoints;
    if (p != cand && p != nullptr && p->number < 0) {
        keep = p;
        keep->number = SP_RETIRED;
        p = p->next;
    }
    while (p != nullptr && p != cand) {
        SP* next = p->next;
        freeSp(p);
        p = next;
    }
    if (keep != nullptr) {
        keep->next = cand;
        t->savepoints = keep;
    } else {
        t->savepoints = cand;
    }
    // Numbering resumes from here: after a roll-back to 2 the next automatic savepoint is 3.
    t->lastSavepoint = cand->number;
    return RTN_OK;
}

int dbCheckpoint(db_act* act) {
    std::int32_t free = 0;
    int rc = jnCheckpoint(act, &free);
    // The free count is handed out on failure alone; a success sets iWord2 instead.
    if (rc != RTN_OK) {
        act->rb->iWord1 = free;
        return rc;
    }
    act->rb->iWord2 = act->dbm->backupMode == 1 ? 1 : 0;
    return RTN_OK;
}

void dbTxnInstall() {
    dbSetHandler(6, EngineDispatchEntry{dbCheckpoint, nullptr});
    dbSetHandler(RQ_BEGIN_TRAN, EngineDispatchEntry{dbBeginTran, nullptr});
    dbSetHandler(RQ_COMMIT, EngineDispatchEntry{dbCommitTran, nullptr});
    dbSetHandler(RQ_ABORT, EngineDispatchEntry{dbAbortTran, nullptr});
    dbSetHandler(RQ_SET_SAVEPOINT, EngineDispatchEntry{dbSetSavepoint, nullptr});
    dbSetHandler(RQ_ROLLBACK_SAVEPOINT, EngineDispatchEntry{dbRollbackSavepoint, nullptr});
    tranInstallCoreOps();
}
