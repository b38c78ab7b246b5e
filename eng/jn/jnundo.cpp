/*
 * Walks one transaction's journal records backwards and passes each to a callback; undo is that
 * walk with a callback that picks a handler by record class. The handler table is shared by the
 * whole process, so it must be installed before an undo meets a page, frame or file record. Each
 * header is checked before its back link is followed. An error ends the walk at once, and records
 * already undone stay undone.
 */
#include "eng/jn/jnundo.h"

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/jn/jnread.h"
#include "eng/jn/jnrec.h"
#include "ut/src/uterrno.h"

namespace {

const JnUndoOps kNoUndo = {nullptr, nullptr, nullptr};
const JnUndoOps* g_undo = &kNoUndo;

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its installation. Null puts the empty
// table back, so g_undo itself is never null.
const JnUndoOps* jnSetUndoOps(const JnUndoOps* ops) {
    const JnUndoOps* old = g_undo;
    g_undo = ops != nullptr ? ops : &kNoUndo;
    return old;
}

int jnWalkChain(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, JnChainVisit visit,
                void* ctx, bool throughRollbacks) {
    JournalAddress b = fromB;
    int o = fromO;
    // A chain longer than the journal can hold is a loop in damaged data.
    std::int64_t guard = 0;
    const JournalControl* jc = jnCtl(act);
    if (jc == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    // Widened to 64 bits before multiplying, so a large journal cannot overflow the bound.
    const std::int64_t most = static_cast<std::int64_t>(jc->nBlocks) * jc->nFiles * (JN_PAYLOAD / 24 + 1);
    while (b != 0 && !(b == stopB && o == stopO)) {
        if (++guard > most) return ENG_ERR2(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o);
        unsigned char h[96];
        int rc = jnRead(act, b, o, JN_BASE_HDR, h);
        if (rc != RTN_OK) return rc;
        JnRecHead rh = jnDecodeHead(h);
        if (!jnTypeValid(rh.type)) return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o, rh.type);
        if (rh.txIdx < 0 || rh.txIdx >= JN_MAX_SLOTS)
            return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o, rh.txIdx);
        // The type check above must come first, since the type indexes this table.
        const int hl = JnHeaderLen[rh.type];
        if (rh.len < static_cast<std::uint32_t>(hl)) return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o, static_cast<std::int32_t>(rh.len));
        if (hl > JN_BASE_HDR) {
            rc = jnRead(act, b, o + JN_BASE_HDR, hl - JN_BASE_HDR, h + JN_BASE_HDR);
            if (rc != RTN_OK) return rc;
        }
        if (jnTypeClass(rh.type) == JN_CLASS_TRAN)
            return ENG_ERR(act, ERR_JNL_INV_DATA, static_cast<std::int32_t>(b), o, rh.type);
        // With records A, B, C and then a JN_RSV naming A, the default walk goes on at A, while
        // throughRollbacks goes on at C.
        if (rh.type == JN_RSV) {
            // A rollback to a savepoint: the records after the savepoint were
            // taken back; the chain goes on from the savepoint.
            b = throughRollbacks ? rh.pvB : leGet32(h + JNH_RSVB);
            o = throughRollbacks ? rh.pvO : static_cast<std::int16_t>(leGet16(h + JNH_RSVO));
            continue;
        }
        // h is reused for the next record, so a visitor must copy what it wants to keep.
        rc = visit(act, h, b, o, ctx);
        if (rc != RTN_OK) return rc;
        b = rh.pvB;
        o = rh.pvO;
    }
    return RTN_OK;
}

namespace {

int undoOne(db_act* act, const unsigned char* h, JournalAddress b, int o, void* ctx) {
    const Serial& limit = *static_cast<const Serial*>(ctx);
    const int type = jnDecodeHead(h).type;
    switch (jnTypeClass(type)) {
    case JN_CLASS_OTHER:
        if (type == JN_CFILE || type == JN_DFILE) {
            if (g_undo->undoFile == nullptr) return ENG_ERR2(act, ERR_ENG_INTNL, type, static_cast<std::int32_t>(b));
            return g_undo->undoFile(act, h, b, o);
        }
        return RTN_OK;
    case JN_CLASS_PAGE:
        if (g_undo->undoPage == nullptr) return ENG_ERR2(act, ERR_ENG_INTNL, type, static_cast<std::int32_t>(b));
        return g_undo->undoPage(act, h, b, o, limit);
    case JN_CLASS_FRAME:
        if (g_undo->undoFrame == nullptr) return ENG_ERR2(act, ERR_ENG_INTNL, type, static_cast<std::int32_t>(b));
        return g_undo->undoFrame(act, h, b, o, limit);
    default:
        return RTN_OK;
    }
}

}  // namespace

int jnUndo(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, const Serial& limit) {
    Serial l = limit;
    // throughRollbacks stays false: changes a savepoint rollback already took back must not be
    // undone twice.
    return jnWalkChain(act, fromB, fromO, stopB, stopO, undoOne, &l);
}
