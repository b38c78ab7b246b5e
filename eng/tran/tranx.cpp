/*
 * Runs transactions over a fixed set of blocks, from begin through commit, abort or savepoint
 * rollback to shutdown. tranBegin ties a block to the act and its connection; tranEnd finishes the
 * work and restarts the same block under a new id, while tranRollback without a savepoint gives
 * the block back. Both follow one order: scans and temporary tables, serials for the journal, the
 * journal's own end, deferred file deletions, cached serials, then the block's lists. Errors
 * mostly stop the sequence where they occur, so later steps can rely on the earlier ones.
 */
#include "eng/tran/tranx.h"

#include <cstring>

#include "eng/db/dbcore.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jntran.h"
#include "eng/tran/tranops.h"
#include "ut/src/uterrno.h"

namespace {

int maxOf(int a, int b) { return a > b ? a : b; }

int slotOf(const TranTable* tt, const tran* t) {
    for (int i = 0; i < tt->n; ++i)
        if (tt->slots[i] == t) return i;
    return -1;
}

// Draws a start serial and an id that differs from the slot's previous one,
// so that an id kept from an ended transaction never names its successor.
void restart(db_act* act, TranTable* tt, tran* t, std::int32_t oldId) {
    // A new serial can still give the old id, because tranMakeId overwrites the low bits of the
    // rotated word with the slot; hence the repeated draw.
    for (int i = 0; i < 4; ++i) {
        utNextSerial(act, &t->start, &act->dbm->serial);
        t->id = tranMakeId(tt, t->start, t->slot);
        if (t->id != oldId) break;
    }
}

int dropTables(db_act* act, tran* t) {
    // The loop has no step of its own: it relies on ittDrop to take the table off t->tempTables.
    while (t->tempTables != nullptr) {
        int rc = ittDrop(act, t->tempTables->table);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

// The counter value of a temporary table's id.
std::uint32_t ittNumber(const OID& id) {
    // File 2 and page 5 give 0x20005.
    return id.pno | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(id.fno)) << 16);
}

// Drops the tables drawn from the counter since it stood at mark (the
// counter may have wrapped in between).
int dropTablesAfter(db_act* act, tran* t, std::uint32_t mark) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    // Unsigned differences make the range test hold across a wrap. With mark 0xFFFFFFFE and
    // counter 3 the span is 5: number 1 lies 3 past the mark and is dropped, while 0xFFFFFFFD lies
    // 0xFFFFFFFF past it and stays. The mark's own number is in the range, the counter's is not.
    const std::uint32_t span = st->counter - mark;
    for (IttCb* cb = t->tempTables; cb != nullptr;) {
        // Read before the drop, after which cb may no longer exist.
        IttCb* next = cb->next;
        if (ittNumber(cb->table) - mark < span) {
            rc = ittDrop(act, cb->table);
            if (rc != RTN_OK) return rc;
        }
        cb = next;
    }
    return RTN_OK;
}

int closeScansAndTables(db_act* act, tran* t) {
    int rc = tranOps()->closeScans(act, t);
    return rc != RTN_OK ? rc : dropTables(act, t);
}

bool serialAfter(const std::uint8_t v[8], const Serial& s) {
    // Strictly later: a table whose version equals the savepoint's serial keeps its entry.
    Serial tv = utSerialDecode(v);
    return utCmpSerial(tv, s) > 0;
}

// Removes the transaction's entries; with after, only those of tables whose
// version is later than it.
void dropCreated(CON* con, std::int32_t tranId, const Serial* after) {
    // p points at the link that leads to the entry, so the head and inner entries are unlinked the
    // same way.
    ConTableEntry** p = &con->createdTables;
    while (*p != nullptr) {
        ConTableEntry* e = *p;
        if (e->tranId == tranId && (after == nullptr || serialAfter(e->version, *after))) {
            *p = e->next;
            utFree(e);
        } else {
            p = &e->next;
        }
    }
}

int freeSavepoints(db_act* act, tran* t) {
    while (t->savepoints != nullptr) {
        SP* sp = t->savepoints;
        // A block without its mark may hold anything in next, so the list is detached instead of
        // being followed further.
        if (sp->mark != SP_MARK) {
            t->savepoints = nullptr;
            return ENG_ERR2(act, ERR_ACC_SP_BLK, static_cast<std::int32_t>(sp->mark), sp->number);
        }
        t->savepoints = sp->next;
        sp->mark = CB_FREE_MARK;
        utFree(sp);
    }
    return RTN_OK;
}

}  // namespace

TranTable* tranTable(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return nullptr;
    return act->dbm->tranTab;
}

// The low bits of an id are its slot, which is how tranIsActive finds the block again; this needs
// p to be a power of two above every slot number. With p 8, slot 3 and w1 0x12345678, the rotated
// word is 0x78123456, its low three bits are cleared to 0x78123450, and the id is 0x78123453.
std::int32_t tranMakeId(const TranTable* tt, const Serial& start, int slot) {
    std::uint32_t w = start.w1;
    std::uint32_t rot = (w >> 8) | (w << 24);
    std::uint32_t id = (rot & ~static_cast<std::uint32_t>(tt->p - 1)) + static_cast<std::uint32_t>(slot);
    return static_cast<std::int32_t>(id);
}

int tranInit(db_act* act, int n) {
    if (n < TRAN_MIN_SLOTS || n > TRAN_MAX_SLOTS) return ENG_ERR1(act, ERR_INV_INI_PAR, n);
    void* mem = nullptr;
    int rc = utcbAlloc(act, sizeof(TranTable), &mem);
    if (rc != RTN_OK) return rc;
    TranTable* tt = static_cast<TranTable*>(mem);
    std::memset(tt, 0, sizeof *tt);
    tt->n = n;
    tt->p = 1;
    // p becomes the smallest power of two not below n, and exp its exponent: 20 slots would give
    // 32 and 5.
    while (tt->p < n) {
        tt->p *= 2;
        ++tt->exp;
    }
    void* slots = nullptr;
    rc = utcbAlloc(act, sizeof(tran*) * static_cast<std::size_t>(n), &slots);
    if (rc != RTN_OK) return rc;
    tt->slots = static_cast<tran**>(slots);
    rc = dbInitPool(act, &tt->pool, TRAN_MARK, sizeof(tran), n);
    if (rc != RTN_OK) return rc;
    // Exactly n blocks for the database's life: the pool never grows.
    tt->pool.perGrowth = 0;
    int i = 0;
    // Gives each block its slot number for good, in free-list order. This has to happen while all
    // blocks are still free, because the link to the next one, at offset 8, is there only in a
    // free block.
    for (void* b = tt->pool.freeList; b != nullptr && i < n; ++i) {
        tt->slots[i] = static_cast<tran*>(b);
        void* next = nullptr;
        std::memcpy(&next, static_cast<unsigned char*>(b) + 8, sizeof next);
        b = next;
    }
    // Set last, so an initialization that fails never publishes a half-built table.
    act->dbm->tranTab = tt;
    return RTN_OK;
}

int tranIsActive(db_act* act, std::int32_t id) {
    TranTable* tt = tranTable(act);
    if (tt == nullptr) return ERR_NO_MORE_REC;
    std::uint32_t slot = static_cast<std::uint32_t>(id) & static_cast<std::uint32_t>(tt->p - 1);
    // p may exceed n, so an id can name a slot past the table's end.
    if (slot >= static_cast<std::uint32_t>(tt->n)) return ERR_NO_MORE_REC;
    const tran* t = tt->slots[slot];
    // The mark rules out a block that is not in use, and the full id rules out an earlier
    // transaction of the same slot.
    if (t == nullptr || t->mark != TRAN_MARK || t->id != id) return ERR_NO_MORE_REC;
    return RTN_OK;
}

int tranBegin(db_act* act) {
    TranTable* tt = tranTable(act);
    CON* con = act->con;
    if (tt == nullptr || con == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    if (con->tr != nullptr) {
        // The caller learns the id of the transaction that is already open.
        if (act->rb != nullptr) act->rb->tranId = con->tr->id;
        return ENG_ERRL(act, ERR_NESTED_TX);
    }
    void* block = nullptr;
    int rc = utcbGet(act, &tt->pool, &block);
    // The pool cannot grow, so running out of blocks means the configured number of transactions
    // is reached; the general code is replaced by one that says so.
    if (rc == ERR_EXC_SHM) {
        engSetMsg(act->rb, "setting in qvconfig.ini=%ld", static_cast<long>(tt->n));
        engAddLoc(act);
        return ENG_ERR1(act, ERR_NUM_TX_EXC, tt->n);
    }
    if (rc != RTN_OK) return rc;
    tran* t = static_cast<tran*>(block);
    int slot = slotOf(tt, t);
    if (slot < 0) {
        utcbPut(act, &tt->pool, t);
        return ENG_ERRL(act, ERR_XB_INV_ECP);
    }
    t->slot = static_cast<std::int16_t>(slot);
    // There is no former id to avoid here; passing 0 makes restart draw again if the id comes out
    // as 0.
    restart(act, tt, t, 0);
    t->act = act;
    t->con = con;
    act->tr = t;
    con->tr = t;
    ++tt->begun;
    ++tt->active;
    return RTN_OK;
}

// A commit with keep 1 leaves scans, temporary tables and blob blocks open for the successor; an
// abort ignores keep and closes everything. On success act and connection hold the same block
// under a new id. An error returns before the restart, so the old id is still in place.
int tranEnd(db_act* act, int keep, int commit) {
    tran* t = act->tr;
    TranTable* tt = tranTable(act);
    if (t == nullptr || t->mark != TRAN_MARK || tt == nullptr) return ENG_ERRL(act, ERR_XB_INV_ECP);
    int close = 1;
    if (commit) {
        // A keep value no caller passes: nothing is committed on a guess.
        if (keep != 0 && keep != 1) return ENG_ERR1(act, ERR_INV_IWORD1, keep);
        close = keep == 0 ? 1 : 0;
    }
    int rc = RTN_OK;
    if (close) rc = closeScansAndTables(act, t);
    if (rc != RTN_OK) return rc;
    if (!commit && t->con != nullptr) dropCreated(t->con, t->id, nullptr);
    // A commit journals its serials into their catalog rows before its
    // commit record. An abort writes them back after its end record, in
    // place and without a record: their catalog pages get their images
    // first, while the transaction can still take records (an abort goes on
    // without them: the journal may be what is full).
    if (commit) {
        rc = tranOps()->journalSerials(act);
        if (rc != RTN_OK) return rc;
    } else {
        (void)tranOps()->imageSerials(act);
    }
    int jr;
    if (commit) {
        ++tt->committed;
        jr = jnCommit(act);
    } else {
        ++tt->aborted;
        jr = jnAbort(act);
    }
    // A removed file cannot be brought back, so deferred deletions wait until the journal has
    // ended the transaction. An abort only frees their entries.
    if (jr != RTN_OK) return jr;
    rc = tranRunDeferred(act, t, nullptr, commit);
    if (rc == RTN_OK && close) rc = tranOps()->flushSerials(act, 1);
    if (rc != RTN_OK) return rc;
    rc = tranRelease(act, t, close);
    if (rc != RTN_OK) return rc;
    t->flags = 0;
    JournalControl* jc = jnCtl(act);
    if (jc != nullptr) jc->reserved -= t->jnReserve;
    // Zeroed so that the next end does not subtract the same reservation again.
    t->jnReserve = 0;
    restart(act, tt, t, t->id);
    // Only begun is counted up: the block never stopped being active.
    ++tt->begun;
    return RTN_OK;
}

// The outcome depends on sp and TRAN_MUST_ROLLBACK. With the flag set the whole transaction is
// aborted, even if sp is given; without it, sp means a rollback to that savepoint, and no sp means
// a commit. Only a call without sp returns the block to the pool.
int tranRollback(db_act* act, SP* sp, int close) {
    tran* t = act->tr;
    TranTable* tt = tranTable(act);
    if (t == nullptr || t->mark != TRAN_MARK || tt == nullptr) return ENG_ERRL(act, ERR_XB_INV_ECP);
    if (sp != nullptr && sp->mark != SP_MARK) return ENG_ERR2(act, ERR_ACC_SP_BLK, static_cast<std::int32_t>(sp->mark), -1);
    const bool internal = sp != nullptr && sp->number == SP_INTERNAL;
    // Ending the transaction gives its block back: nothing of it may stay
    // open, whatever close says.
    const bool ending = sp == nullptr;
    int rc = RTN_OK;
    // Rolling back to an internal savepoint leaves the scans open.
    if (!internal && (close || sp != nullptr || ending)) rc = tranOps()->closeScans(act, t);
    const bool marked = (t->flags & TRAN_MUST_ROLLBACK) != 0;
    if (rc == RTN_OK && (close || ending)) {
        // A savepoint spares the temporary tables that existed when it was set.
        rc = sp != nullptr ? dropTablesAfter(act, t, sp->ittMark) : dropTables(act, t);
        if (rc == RTN_OK && t->con != nullptr) {
            if (marked) dropCreated(t->con, t->id, nullptr);
            else if (sp != nullptr) dropCreated(t->con, t->id, &sp->serial);
        }
    }
    // As at a transaction's end: a commit journals the serials, otherwise the
    // catalog pages of the serials written back below get their images
    // before the end record (an abort goes on without them).
    if (rc == RTN_OK && !marked && sp == nullptr) rc = tranOps()->journalSerials(act);
    else if (rc == RTN_OK) {
        const int ir = tranOps()->imageSerials(act);
        if (!marked) rc = ir;
    }
    int jr;
    if (!marked && sp != nullptr) {
        if (rc != RTN_OK) return rc;
        jr = jnRollbackTo(act, sp);
    } else if (!marked) {
        if (rc != RTN_OK) return rc;
        ++tt->committed;
        jr = jnCommit(act);
    } else {
        ++tt->aborted;
        jr = jnAbort(act);
    }
    // Codes of 100 and above stop at once. A lower positive code still lets the deferred list be
    // worked off and is returned after it.
    if (jr >= 100) return maxOf(jr, rc);
    // For a savepoint only the entries added since then are taken, and their files stay; files are
    // removed only on a commit.
    int dr = tranRunDeferred(act, t, sp != nullptr ? sp->deferredMark : nullptr, !marked && sp == nullptr);
    if (dr != RTN_OK) return maxOf(dr, rc);
    if (jr > 0) return maxOf(jr, rc);
    int fr = tranOps()->flushSerials(act, 1);
    if (fr != RTN_OK) return maxOf(fr, rc);
    if (sp == nullptr) {
        int rr = tranRelease(act, t, 1);
        if (t->con != nullptr) t->con->tr = nullptr;
        t->act = nullptr;
        t->con = nullptr;
        act->tr = nullptr;
        JournalControl* jc = jnCtl(act);
        if (jc != nullptr) jc->reserved -= t->jnReserve;
        t->jnReserve = 0;
        t->savepoints = nullptr;
        // The block goes back last, after its links to act and connection are cleared, because a
        // later tranBegin may take it again.
        int pr = utcbPut(act, &tt->pool, t);
        --tt->active;
        return maxOf(maxOf(rr, pr), rc);
    }
    return rc;
}

int tranShutdown(db_act* act) {
    TranTable* tt = tranTable(act);
    if (tt == nullptr) return RTN_OK;
    int rc = RTN_OK;
    tran* const saved = act->tr;
    for (int i = 0; i < tt->n; ++i) {
        tran* t = tt->slots[i];
        if (t == nullptr || t->mark != TRAN_MARK) continue;
        // Each transaction is ended through the act that began it, with act->tr pointed at it for
        // the call, since tranRollback works on act->tr.
        db_act* owner = t->act != nullptr ? t->act : act;
        tran* ownerSaved = owner->tr;
        owner->tr = t;
        // Without this flag a rollback that has no savepoint would commit.
        t->flags |= TRAN_MUST_ROLLBACK;
        rc = maxOf(rc, tranRollback(owner, nullptr, 1));
        // tranRollback leaves owner->tr null, so the former value is put back unless it was the
        // transaction just ended.
        if (owner != act) owner->tr = ownerSaved == t ? nullptr : ownerSaved;
    }
    act->tr = saved != nullptr && saved->mark == TRAN_MARK ? saved : nullptr;
    act->dbm->tranTab = nullptr;
    return rc;
}

// Works from the newest entry down to stop, which itself stays in the list; a null stop empties
// the list. The entries are freed whether or not perform is set.
int tranRunDeferred(db_act* act, tran* t, DeferredDeletion* stop, int perform) {
    (void)act;
    while (t->deferred != nullptr && t->deferred != stop) {
        DeferredDeletion* d = t->deferred;
        t->deferred = d->next;
        if (perform) plFileRemove(d->path);
        utFree(d);
    }
    return RTN_OK;
}

// Savepoints go in either case. A full release also frees the blob blocks and the heap list, which
// a commit with keep leaves to the successor.
int tranRelease(db_act* act, tran* t, int full) {
    int rc = freeSavepoints(act, t);
    if (full) {
        t->lastSavepoint = 0;
        rc = maxOf(rc, tranOps()->releaseBlobs(act, t));
        void* h = t->heapList;
        while (h != nullptr) {
            void* next = nullptr;
            // The first bytes of each heap block hold the link to the next, so it is read before
            // the block is freed.
            std::memcpy(&next, h, sizeof next);
            utFree(h);
            h = next;
        }
        t->blobs = nullptr;
        t->heapList = nullptr;
        t->pendingFrames = nullptr;
        t->word2 = 0;
    }
    t->writtenFiles = nullptr;
    return rc;
}

int tranDeferDelete(db_act* act, const char* path) {
    tran* t = act->tr;
    if (t == nullptr) return ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    void* mem = nullptr;
    int rc = utMalloc(sizeof(DeferredDeletion), &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    DeferredDeletion* d = static_cast<DeferredDeletion*>(mem);
    std::memset(d, 0, sizeof *d);
    std::strncpy(d->path, path, sizeof d->path - 1);
    // Adding at the head keeps the newest entry first, which lets a savepoint's deferredMark
    // divide later entries from earlier ones.
    d->next = t->deferred;
    t->deferred = d;
    return RTN_OK;
}

// The entry hangs on the connection, so it outlives a commit. The block then has a new id, and a
// later abort, which drops entries by id, passes this one by. It stays until tranForgetConnection.
int tranAddCreatedTable(db_act* act, const OID& table, const std::uint8_t version[8]) {
    tran* t = act->tr;
    if (t == nullptr || act->con == nullptr) return ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    void* mem = nullptr;
    int rc = utMalloc(sizeof(ConTableEntry), &mem);
    if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    ConTableEntry* e = static_cast<ConTableEntry*>(mem);
    e->table = table;
    e->tranId = t->id;
    std::memcpy(e->version, version, 8);
    e->next = act->con->createdTables;
    act->con->createdTables = e;
    return RTN_OK;
}

ConTableEntry* tranCreatedTables(CON* con) { return con != nullptr ? con->createdTables : nullptr; }

void tranForgetConnection(CON* con) {
    if (con == nullptr) return;
    for (ConTableEntry* e = con->createdTables; e != nullptr;) {
        ConTableEntry* n = e->next;
        utFree(e);
        e = n;
    }
    con->createdTables = nullptr;
}

// What the dispatcher asks of the transaction around a request.
namespace {

int opAborted(db_act* act) { return act->tr != nullptr && (act->tr->flags & TRAN_MUST_ROLLBACK) ? 1 : 0; }
void opMark(db_act* act) {
    if (act->tr != nullptr) act->tr->flags |= TRAN_MUST_ROLLBACK;
}
// Answers 1 and the newest savepoint's number, or 0 with number 0 when there is none.
int opLatest(db_act* act, std::int32_t* number) {
    *number = 0;
    if (act->tr == nullptr || act->tr->savepoints == nullptr) return 0;
    *number = act->tr->savepoints->number;
    return 1;
}
void opRenumber(db_act* act, std::int32_t number) {
    if (act->tr != nullptr && act->tr->savepoints != nullptr) act->tr->savepoints->number = number;
}
void opJnMark(db_act* act, DbJnMark* out) {
    *out = DbJnMark{0, 0};
    JournalControl* jc = jnCtl(act);
    // Without a transaction or a journal the mark stays at zeros.
    if (act->tr == nullptr || jc == nullptr) return;
    const JournalTxEntry& e = jc->tx[act->tr->slot];
    *out = DbJnMark{e.lastB, e.lastO};
}
int opAbort(db_act* act, std::int32_t* newId) {
    *newId = 0;
    int rc = tranEnd(act, 0, 0);
    // tranEnd has restarted the block by now, so this is the successor's id; after a failure newId
    // stays 0.
    if (rc == RTN_OK && act->tr != nullptr) *newId = act->tr->id;
    return rc;
}

DbCoreOps g_core;

}  // namespace

void tranInstallCoreOps() {
    const DbCoreOps* cur = dbCoreOps();
    // Starts from the current set, so entries not replaced below keep what was installed before.
    g_core = *cur;
    g_core.tranAborted = opAborted;
    g_core.tranMarkAborted = opMark;
    g_core.tranLatestSavepoint = opLatest;
    g_core.tranRenumberSavepoint = opRenumber;
    g_core.tranJournalMark = opJnMark;
    g_core.tranAbort = opAbort;
    dbSetCoreOps(&g_core);
}
