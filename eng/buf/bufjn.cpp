#include "eng/buf/bufjn.h"

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/fil/fil.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnimage.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pghooks.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// The cached table serials reach their catalog rows before the pages are
// written, and stay cached for the transactions that use them. Only where
// the catalog page has its image since the last status: the page is written
// in place at once, and a garbled write of it must be rebuilt from the
// journal. The others reach their rows when their transaction ends, after
// the page's image in that transaction.
bool imagedSinceStatus(db_act* act, unsigned char* page, int*) { return jnImagedSinceStatus(jnCtl(act), page); }
int flushSerials(db_act* act) { return act->dbm != nullptr ? caFlushSerialsIf(act, imagedSinceStatus) : RTN_OK; }
int flushAllPages(db_act* act) { return bufFlushDirty(act, 0); }
int syncDataFiles(db_act* act) { return filSyncAll(act); }
int flushTranPages(db_act* act) {
    int rc = bufFlushDirty(act, 1);
    int r = flistFlush(act);
    return rc != RTN_OK ? rc : r;
}
cdbBuf* frameOf(db_act* act, unsigned char* page) { return bufFrameOf(act, page); }
void markHeld(db_act* act, cdbBuf* f) { bufMarkHeld(act, f); }
void markDirty(db_act* act, cdbBuf* f, int changed) { bufMarkDirty(act, f, changed); }
void setFrameJnAddr(db_act*, cdbBuf* f, JournalAddress a) { f->jnBlock = a; }
int addWrittenFile(db_act* act, unsigned char* page) {
    cdbBuf* f = bufFrameOf(act, page);
    if (f == nullptr || f->io == nullptr || f->io->file == nullptr) return RTN_OK;
    return flistAdd(act, f->io->file);
}
const JnStoreOps kStore = {flushSerials, flushAllPages, syncDataFiles, flushTranPages, frameOf,
                           markHeld,     markDirty,     setFrameJnAddr, addWrittenFile};

int fwWrite(db_act* act, unsigned char* page, unsigned char* hdr, int hdrLen) {
    return jnWrite(act, page, hdr, hdrLen);
}
int fwFlushTo(db_act* act, std::uint32_t block) { return jnForcePage(act, block); }
std::int32_t fwTranId(db_act* act) { return act->tr != nullptr ? act->tr->id : 0; }
Serial fwTranStart(db_act* act) { return act->tr != nullptr ? act->tr->start : Serial{0, 0}; }
std::int16_t fwTranSlot(db_act* act) { return act->tr != nullptr ? act->tr->slot : 0; }
void fwNoteUnjournaled(db_act* act) {
    if (act->tr != nullptr) act->tr->flags |= TRAN_NOJNL_DIRTY;
}

PgCoreHooks g_joined{};

}  // namespace

void bufInstallJournal() {
    jnSetStoreOps(&kStore);
    g_joined = *pgHooks();
    g_joined.jnWrite = fwWrite;
    g_joined.jnWriteData = jnWriteData;
    g_joined.jnEndWrite = jnEndWrite;
    g_joined.jnFlushTo = fwFlushTo;
    g_joined.jnWritePgAlloc = jnWritePgAlloc;
    g_joined.jnWritePgFree = jnWritePgFree;
    g_joined.tranId = fwTranId;
    g_joined.tranStart = fwTranStart;
    g_joined.tranSlot = fwTranSlot;
    g_joined.tranIsActive = tranIsActive;
    g_joined.tranNoteUnjournaled = fwNoteUnjournaled;
    g_joined.jnImagePage = jnImageIfDue;
    pgSetHooks(&g_joined);
}
