/*
 * Ends transactions in the journal or takes them back to a savepoint. Each entry point looks up
 * the transaction's slot, whose last record address is where an undo starts and whose zero block
 * means that nothing was journaled. Undo always comes before the abort or roll-back record, so
 * that record is written only once the changes are really gone.
 */
#include "eng/jn/jntran.h"

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnundo.h"
#include "eng/jn/jnwrite.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

constexpr std::uint8_t kJnModeBits = ACT_NO_JOURNAL | ACT_NOJNL_TABLE;

// The record is a bare header without page or data; its type alone tells how the transaction
// ended.
int writeEnd(db_act* act, JournalRecordType type) {
    unsigned char h[JN_BASE_HDR] = {};
    jnInitHead(h, JN_BASE_HDR, type);
    int rc = jnWrite(act, nullptr, h, JN_BASE_HDR);
    if (rc == RTN_OK) rc = jnEndWrite(act);
    return rc;
}

// Undo runs with journaling off; the request's own setting comes back after.
int undoTo(db_act* act, const JournalTxEntry& e, JournalAddress stopB, int stopO) {
    const std::uint8_t saved = act->mode;
    act->mode = static_cast<std::uint8_t>((act->mode | ACT_NO_JOURNAL) & ~ACT_NOJNL_TABLE);
    int rc = jnUndo(act, e.lastB, e.lastO, stopB, stopO, JN_NO_LIMIT);
    // ACT_NO_JOURNAL ends up clear even if it was set on entry, so that the record written after
    // the undo is journaled. ACT_NOJNL_TABLE comes back as saved.
    act->mode = static_cast<std::uint8_t>(saved & ~ACT_NO_JOURNAL);
    return rc;
}

}  // namespace

int jnCommit(db_act* act) {
    JournalControl* jc = jnCtl(act);
    tran* t = act->tr;
    if (jc == nullptr || t == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    // Changes made without journaling cannot be redone, so their pages must be written before the
    // commit record exists.
    int rc = jnStoreOps()->flushTranPages(act);
    if (rc != RTN_OK) return rc;
    t->flags &= static_cast<std::uint8_t>(~TRAN_NOJNL_DIRTY);
    if (jc->tx[t->slot].lastB == 0) return RTN_OK;
    act->mode &= static_cast<std::uint8_t>(~kJnModeBits);
    return writeEnd(act, JN_CTXN);
}

int jnAbort(db_act* act) {
    JournalControl* jc = jnCtl(act);
    tran* t = act->tr;
    if (jc == nullptr || t == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const JournalTxEntry e = jc->tx[t->slot];
    if (e.lastB == 0) return RTN_OK;
    // Stop address 0, 0 means back to the transaction's first record. If the undo fails, no abort
    // record is written.
    int rc = undoTo(act, e, 0, 0);
    if (rc != RTN_OK) return rc;
    return writeEnd(act, JN_ATXN);
}

int jnRollbackTo(db_act* act, const SP* sp) {
    JournalControl* jc = jnCtl(act);
    tran* t = act->tr;
    if (jc == nullptr || t == nullptr || sp == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const JournalTxEntry e = jc->tx[t->slot];
    // Nothing was journaled at all, or nothing since the savepoint.
    if (e.lastB == 0 || (e.lastB == sp->jnBlock && e.lastO == sp->jnOff)) return RTN_OK;
    int rc = undoTo(act, e, sp->jnBlock, sp->jnOff);
    if (rc != RTN_OK) return rc;
    unsigned char h[32] = {};
    jnInitHead(h, 32, JN_RSV);
    lePut32(h + JNH_RSVB, sp->jnBlock);
    lePut16(h + JNH_RSVO, sp->jnOff);
    rc = jnWrite(act, nullptr, h, 32);
    if (rc == RTN_OK) rc = jnEndWrite(act);
    if (rc != RTN_OK) return rc;
    // A savepoint defined before the first record has address 0, 0. The slot is emptied and the
    // reserve given back, so a following jnCommit finds lastB 0 and writes no commit record.
    if (sp->jnBlock == 0 && sp->jnOff == 0) {
        // Back at its start: the transaction holds nothing in the journal.
        jc->reserved -= t->jnReserve;
        t->jnReserve = 0;
        jc->tx[t->slot] = JournalTxEntry{};
    }
    return RTN_OK;
}
