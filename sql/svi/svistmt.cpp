// Statement slots, the statement block's lifecycle and the statement runner.
#include "sql/svi/svistmt.h"

#include <cstdio>
#include <cstring>

#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr const char* kSource = "svistmt";

// Starts with null entries, so the code here tests an entry before calling it.
SviExecEntries gExec{};

int closeTree(SCMD* st) {
    // No tree, or no executor linked in, counts as closed.
    if (st->rootNode == nullptr || gExec.exCloseNode == nullptr) return 0;
    return gExec.exCloseNode(st, st->rootNode);
}

// Releases a positive long-value control id with kind; the engine's refusal
// is recorded and the id kept.
int releaseLongValue(SCMD* st, std::int16_t kind) {
    if (st->longValueCbId <= 0) return 0;
    SDCB* s = st->session;
    const int rc = ciFreeBbCb(s->rb, st->longValueCbId, kind);
    // Results up to 99 are no failure, and the id is then given up.
    if (rc > 99) return svSetError(st, s, rc, __LINE__, kSource, st->longValueCbId, kind, 0);
    st->longValueCbId = 0;
    return 0;
}

int freeBucket(SCMD* st, HeapCmdList** key) {
    if (*key == nullptr) return 0;
    const int rc = utHeapFree(st->session->heap, HEAP_LVL_CMD, key);
    // The record can still be written: the statement block lives in its own bucket, cmhp, which is
    // never passed here.
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, 0, 0, 0);
    return 0;
}

int newCompileArea(SCMD* st) {
    void* p = nullptr;
    // The area goes into the tmhp bucket, so sviReleaseTmhp frees it and a further compile needs a
    // new one.
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(CompileArea), &p, &st->tmhp);
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(sizeof(CompileArea)), 0, 0);
    st->compileArea = static_cast<CompileArea*>(p);
    return 0;
}

// The mark goes last, just before the block's own bucket: a failure on the
// way leaves a statement that still records its error and can be dropped
// again.
int drop(SCMD* st) {
    // The tree and the long value come before the buckets, so a refusal by the executor or the
    // engine leaves the statement's memory in place.
    int rc = closeTree(st);
    if (rc != 0) return rc;
    if ((rc = releaseLongValue(st, 3)) != 0) return rc;
    if ((rc = sviReleaseTmhp(st)) != 0) return rc;
    if ((rc = sviReleaseKept(st)) != 0) return rc;
    if ((rc = freeBucket(st, &st->exhp)) != 0) return rc;
    // Read now, because st is gone once its bucket is freed.
    SDCB* s = st->session;
    const int id = st->stmtId;
    st->magic = 0;
    // The block lives in the bucket it names: free through a copy of the key.
    HeapCmdList* key = st->cmhp;
    if ((rc = utHeapFree(s->heap, HEAP_LVL_CMD, &key)) != 0) {
        // The block still exists, and without its mark sviStmtOf would no longer find it for
        // another drop.
        st->magic = SCMD_MAGIC;
        return svSetError(st, nullptr, rc, __LINE__, kSource, 0, 0, 0);
    }
    s->stmts[id] = nullptr;
    return 0;
}

}  // namespace

// The table is copied, so the caller's need not outlive the call; a reference from sviExecEntries
// shows later installs too.
void sviSetExecEntries(const SviExecEntries& entries) { gExec = entries; }
const SviExecEntries& sviExecEntries() { return gExec; }

int sviAllocStmt(SDCB* s, SCMD** out) {
    // The lowest free slot becomes the id, so the id of a dropped statement is given out again.
    int slot = 0;
    while (slot < SV_MAX_STMTS && s->stmts[slot] != nullptr) ++slot;
    if (slot == SV_MAX_STMTS) {
        svFormatErrorText(s, ", allowed maximum is %d", SV_MAX_STMTS);
        return svSetError(s, nullptr, ERR_TOO_MANY_CMD_HANDLE, __LINE__, kSource, SV_MAX_STMTS, 0, 0);
    }
    HeapCmdList* key = nullptr;
    void* p = nullptr;
    const int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, sizeof(SCMD), &p, &key);
    if (rc != 0) return svSetError(s, nullptr, rc, __LINE__, kSource, static_cast<int>(sizeof(SCMD)), 0, 0);
    auto* st = static_cast<SCMD*>(p);
    st->magic = SCMD_MAGIC;
    st->cmhp = key;
    st->session = s;
    // Points into the block itself, so an SCMD must not be copied or moved.
    st->mq = &st->queue;
    st->stmtId = static_cast<std::int16_t>(slot);
    char name[SV_NAME_LEN + 1] = {};
    // Slot 0 gives "SQL_CUR_0". The buffer has one byte more than the field, which leaves room for
    // the terminator outside the bytes copied.
    std::snprintf(name, sizeof name, "SQL_CUR_%ld", static_cast<long>(slot));
    std::memcpy(st->cursorName, name, SV_NAME_LEN);   // zero bytes after the name
    // The slot is taken last, so a failed allocation leaves it free.
    s->stmts[slot] = st;
    if (out != nullptr) *out = st;
    return 0;
}

int sviReleaseTmhp(SCMD* st) {
    // The execution record may live in the statement with no request memory
    // taken: it ends here all the same.
    if (st->tmhp != nullptr) {
        const int rc = freeBucket(st, &st->tmhp);
        if (rc != 0) {
            // Giving up the key lets a repeated close or drop get past this bucket instead of
            // failing on it again.
            st->tmhp = nullptr;
            return rc;
        }
    }
    st->execRecord = nullptr;
    st->compileArea = nullptr;
    st->pieceBuffer = nullptr;
    return 0;
}

int sviReleaseKept(SCMD* st) {
    st->kept = nullptr;
    // In a drop the record is already gone, since sviReleaseTmhp ran before; on other paths it
    // stays and must not keep these two pointers.
    if (st->execRecord != nullptr) {
        st->execRecord->sources = nullptr;
        st->execRecord->replyRows = nullptr;
    }
    return freeBucket(st, &st->kphp);
}

int sviFreeStmt(SCMD* st, int option) {
    int rc = 0;
    // Close and cancel leave the statement in its slot with its kept memory. Cancel does not close
    // the tree and releases the long value with kind 2 instead of 3.
    switch (option) {
        case SV_FREE_CLOSE:
            if ((rc = closeTree(st)) != 0) return rc;
            if ((rc = releaseLongValue(st, 3)) != 0) return rc;
            return sviReleaseTmhp(st);
        case SV_FREE_DROP:
            return drop(st);
        case SV_FREE_CANCEL:
            if ((rc = releaseLongValue(st, 2)) != 0) return rc;
            return sviReleaseTmhp(st);
        default:
            return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, option, 0, 0);
    }
}

SCMD* sviStmtOf(SDCB* s, std::int32_t id) {
    // Statement ids start at 0, unlike session ids; the range is checked before the id is used as
    // an index.
    if (s == nullptr || id < 0 || id >= SV_MAX_STMTS) return nullptr;
    SCMD* st = s->stmts[id];
    if (st == nullptr || st->magic != SCMD_MAGIC) return nullptr;
    return st;
}

int sviRunStatements(SDCB* s, const char* const* texts) {
    SCMD* st = nullptr;
    int rc = sviAllocStmt(s, &st);
    if (rc != 0) return rc;
    if ((rc = newCompileArea(st)) != 0) return rc;
    int warning = 0;
    for (const char* const* t = texts; t != nullptr && *t != nullptr; ++t) {
        // Tested inside the loop, so an empty or null list succeeds without an executor.
        if (gExec.prePrepare == nullptr || gExec.exExecute == nullptr)
            return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, 0, 0, 0);
        rc = gExec.prePrepare(st, *t, static_cast<std::int32_t>(std::strlen(*t)));
        if (rc > 99) return rc;
        // A warning (1 to 99) does not stop the run, and the last one is returned: results 5, 0,
        // 7, 0 give 7.
        if (rc > 0) warning = rc;
        rc = gExec.exExecute(st, nullptr);
        if (rc > 99) return rc;
        if (rc > 0) warning = rc;
        // Each text starts with a fresh compile area; the one made after the last text goes with
        // the drop.
        if ((rc = sviReleaseTmhp(st)) != 0) return rc;
        if ((rc = newCompileArea(st)) != 0) return rc;
    }
    rc = sviFreeStmt(st, SV_FREE_DROP);
    // A failed drop outranks a warning.
    return rc != 0 ? rc : warning;
}
