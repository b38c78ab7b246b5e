/*
 * Remembers, per transaction, which finished blobs were stored under which put id, so that closing
 * the id can keep or delete them. bbGroupAdd records a blob together with its table; bbGroupKeep
 * forgets the entries, while bbGroupDiscard deletes their blobs first. Both then reset the control
 * block of the put id. The list hangs on the transaction's BbTxn, and an entry with putId 0 is
 * free for reuse.
 */
#include <cstring>

#include "eng/blob/bb.h"
#include "eng/blob/bbfo.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbpriv.h"
#include "eng/blob/bbsml.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/tran/tranx.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

// Bounds the list walks, so that a chain linked into a loop still ends.
constexpr int kMaxEntries = 1 << 16;

// The entry stays linked; putId 0 is what lets bbGroupAdd take it again.
void clearEntry(BlobGroupEntry* e) {
    e->putId = 0;
    e->id = OID{};
}

void resetCbOf(db_act* act, std::int32_t putId) {
    BlobCb* cb = bbFindCb(act, putId);
    if (cb != nullptr) {
        bbCloseFile(act, cb);
        bbResetCb(cb);
    }
}

}  // namespace

int bbGroupAdd(db_act* act, std::int32_t putId, const BlobId& id) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    BlobGroupEntry* use = nullptr;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxEntries; e = e->next, ++n)
        if (e->putId == 0) {
            use = e;
            break;
        }
    // With no free entry a new one is pushed at the head of the list.
    if (use == nullptr) {
        void* mem = nullptr;
        rc = utMalloc(sizeof(BlobGroupEntry), &mem);
        if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
        use = static_cast<BlobGroupEntry*>(mem);
        use->mark = BBGROUP_MARK;
        use->next = x->group;
        x->group = use;
    }
    use->putId = putId;
    use->id = id;
    // The table and its version are saved because a discard may come when the request block names
    // another table.
    if (act->rb != nullptr) {
        use->tb = act->rb->oidTb;
        std::memcpy(use->tbVer, act->rb->verTb, 8);
    }
    bbNotePending(act);
    return RTN_OK;
}

int bbGroupHas(db_act* act, std::int32_t putId) {
    BbTxn* x = static_cast<BbTxn*>(act->tr != nullptr ? act->tr->blobs : nullptr);
    // Id 0 is refused here because it would match the free entries.
    if (x == nullptr || x->mark != BBTXN_MARK || putId == 0) return 0;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxEntries; e = e->next, ++n)
        if (e->putId == putId) return 1;
    return 0;
}

int bbGroupKeep(db_act* act, std::int32_t putId) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxEntries; e = e->next, ++n)
        if (e->putId == putId) clearEntry(e);
    resetCbOf(act, putId);
    bbNotePending(act);
    return RTN_OK;
}

// Entries are cleared one by one as their blobs go. An error returns at once and leaves the
// failing entry and those after it in place, with the control block not reset.
int bbGroupDiscard(db_act* act, std::int32_t putId) {
    BbTxn* x = nullptr;
    int rc = bbTxnOf(act, &x);
    if (rc != RTN_OK) return rc;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxEntries; e = e->next, ++n) {
        if (e->putId != putId || putId == 0) continue;
        if (e->mark != BBGROUP_MARK) return ENG_ERRL(act, ERR_ENG_INTNL);
        // The delete routines take the table from the request block, so the entry's table is lent
        // to it. It is restored before rc is tested, on failure too.
        RB* rb = act->rb;
        const OID savedTb = rb->oidTb;
        std::uint8_t savedVer[8];
        std::memcpy(savedVer, rb->verTb, 8);
        rb->oidTb = e->tb;
        std::memcpy(rb->verTb, e->tbVer, 8);
        switch (bbKind(e->id)) {
        case BB_HUGE: rc = bbDelHug(act, e->id); break;
        case BB_SMALL: rc = bbDelSml(act, e->id); break;
        case BB_FILE: rc = bbDropFo(act, e->id); break;
        default: rc = ENG_ERR1(act, ERR_BLOB_INV_BLOB, e->id.ver); break;
        }
        rb->oidTb = savedTb;
        std::memcpy(rb->verTb, savedVer, 8);
        if (rc >= 100) {
            bbNotePending(act);
            return rc;
        }
        clearEntry(e);
    }
    resetCbOf(act, putId);
    bbNotePending(act);
    return RTN_OK;
}

bool bbGroupRename(db_act* act, const BlobId& old, const BlobId& now) {
    BbTxn* x = static_cast<BbTxn*>(act->tr != nullptr ? act->tr->blobs : nullptr);
    if (x == nullptr || x->mark != BBTXN_MARK) return false;
    bool any = false;
    int n = 0;
    for (BlobGroupEntry* e = x->group; e != nullptr && n < kMaxEntries; e = e->next, ++n)
        if (e->putId != 0 && oidEqual(e->id, old)) {
            e->id = now;
            any = true;
        }
    return any;
}
