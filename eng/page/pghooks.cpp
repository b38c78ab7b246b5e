/*
 * Supplies the table of routines that the page store calls for journal, transaction and catalog
 * work, with defaults that change pages directly. Each default page change runs between defWrite,
 * which holds and stamps the frame, and defEndWrite, which ends the hold and marks the frame
 * dirty. The two share g_holding, so such changes must not be nested. pgSetHooks swaps the table
 * in force for the whole process.
 */
#include "eng/page/pghooks.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "ut/src/uterrno.h"

namespace {

// The frame that the open record holds (the engine has one open record per
// request and serves one request at a time).
cdbBuf* g_holding = nullptr;

cdbBuf* frameOf(db_act* act, unsigned char* page) { return page != nullptr ? bufFrameOf(act, page) : nullptr; }

// Leaves g_holding null when the page has no frame or act already holds one, and the matching
// defEndWrite then does nothing. A page without a frame also gets no new stamp, yet the call
// succeeds and the caller goes on with its change.
int defWrite(db_act* act, unsigned char* page, unsigned char*, int) {
    g_holding = nullptr;
    cdbBuf* f = frameOf(act, page);
    if (f == nullptr) return RTN_OK;
    if (act->heldFrame == nullptr) {
        bufMarkHeld(act, f);
        g_holding = f;
    }
    // Without a journal the page still gets a new stamp for every change.
    Serial s{};
    utNextSerial(act, &s, &act->dbm->serial);
    pgSetSerial(f->page, PGO_JSTAMP, s);
    return RTN_OK;
}

int defEndWrite(db_act* act) {
    // Cleared before the release, so ending a record twice, or one begun without a page, has no
    // effect.
    cdbBuf* f = g_holding;
    g_holding = nullptr;
    if (f != nullptr) bufMarkDirty(act, f, 1);
    return RTN_OK;
}

// The body bytes are dropped; only the last piece matters, because it ends the hold.
int defWriteData(db_act* act, const void*, int, int last) { return last ? defEndWrite(act) : RTN_OK; }

int defFlushTo(db_act*, std::uint32_t) { return RTN_OK; }

std::uint16_t allocFlags(int kind) {
    // Indexed by PgAllocKind, so the order must follow that enum: kind 4, PGK_LEAF_ROOT, gives
    // INDEX, LEAF and ROOT. A kind outside 0 to 5 gives no flags.
    static const std::uint16_t kFlags[] = {PGF_DATA, PGF_INDEX, PGF_INDEX | PGF_ROOT, PGF_INDEX | PGF_LEAF,
                                           PGF_INDEX | PGF_LEAF | PGF_ROOT, PGF_LIST};
    return kind >= 0 && kind <= 5 ? kFlags[kind] : 0;
}

int defPgAlloc(db_act* act, unsigned char* page, const OID& owner, const OID& prev, const OID& next, int kind, int,
               int format) {
    int rc = defWrite(act, page, nullptr, 0);
    if (rc != RTN_OK) return rc;
    pgPut16(page, PGO_FLAGS, allocFlags(kind));
    pgSetOwner(page, owner);
    // Must follow defWrite, which has just renewed the stamp of a pooled page: creation stamp and
    // change stamp then start out equal.
    std::memcpy(page + PGO_CSTAMP, page + PGO_JSTAMP, SERIAL_SIZE);
    // Asked through the table in force, so an installed tranSlot is used even when this default
    // does the allocation.
    pgPut16(page, PGO_TSLOT, static_cast<std::uint16_t>(pgHooks()->tranSlot(act)));
    if (format) {
        pgPut32(page, PGO_MARK, PAGE_MARK_DATA);
        oidEncode(prev, page + PGO_PREV);
        oidEncode(next, page + PGO_NEXT);
        pageFormatSpace(page);
    }
    return defEndWrite(act);
}

// Only the header fields are reset; the records and the free-space fields stay as they were.
int defPgFree(db_act* act, unsigned char* page) {
    int rc = defWrite(act, page, nullptr, 0);
    if (rc != RTN_OK) return rc;
    pgSetOwner(page, OID{});
    std::memset(page + PGO_CSTAMP, 0, SERIAL_SIZE);
    pgPut16(page, PGO_FLAGS, 0);
    return defEndWrite(act);
}

int defExtend(db_act*, std::int16_t, std::uint32_t) { return RTN_OK; }

int defWriteFlag(db_act* act, unsigned char* target, std::uint32_t clear, std::uint32_t set, int width) {
    // Checked before defWrite, so a bad width leaves the page neither held nor stamped.
    if (width != 1 && width != 2 && width != 4) {
        const unsigned char* pg = reinterpret_cast<const unsigned char*>(reinterpret_cast<std::uintptr_t>(target) &
                                                                         ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1));
        return ENG_ERR2(act, ERR_PAR_LST_ECP, pgFno(pg), static_cast<std::int32_t>(pgPno(pg)));
    }
    // Masking the low address bits finds the page start, which works only because page buffers are
    // aligned to PG_PAGE_SIZE.
    unsigned char* page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(target) &
                                                           ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1));
    int rc = defWrite(act, page, nullptr, 0);
    if (rc != RTN_OK) return rc;
    std::uint32_t v = width == 1 ? target[0] : width == 2 ? leGet16(target) : leGet32(target);
    // Clearing comes first, so a bit in both masks ends up set: 5 with clear 4 and set 2 becomes
    // 1, then 3.
    v = (v & ~clear) | set;
    if (width == 1)
        target[0] = static_cast<unsigned char>(v);
    else if (width == 2)
        lePut16(target, static_cast<std::uint16_t>(v));
    else
        lePut32(target, v);
    return defEndWrite(act);
}

int defWriteLong(db_act* act, unsigned char* target, std::uint32_t value) {
    unsigned char* page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(target) &
                                                           ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1));
    int rc = defWrite(act, page, nullptr, 0);
    if (rc != RTN_OK) return rc;
    lePut32(target, value);
    return defEndWrite(act);
}

int defWriteBytes(db_act* act, unsigned char* target, const void* src, int n) {
    unsigned char* page = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(target) &
                                                           ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1));
    int rc = defWrite(act, page, nullptr, 0);
    if (rc != RTN_OK) return rc;
    // memmove lets src overlap the target, as when bytes shift within one page. The caller keeps
    // the n bytes inside the page, since only that page is held.
    std::memmove(target, src, static_cast<std::size_t>(n));
    return defEndWrite(act);
}

int defPageImage(db_act*, unsigned char*, int) { return RTN_OK; }

std::int32_t defTranId(db_act* act) { return act != nullptr && act->tr != nullptr ? 1 : 0; }
Serial defTranStart(db_act*) { return Serial{0, 0}; }
std::int16_t defTranSlot(db_act*) { return 0; }
// Without a transaction defTranId gives 0, so id 0 then counts as active.
int defTranIsActive(db_act* act, std::int32_t id) { return id == defTranId(act) ? RTN_OK : ERR_NO_MORE_REC; }
void defNoteUnjournaled(db_act*) {}

int defCatFile(db_act* act, std::int16_t fno, PgCatFile*) { return ENG_ERR1(act, ERR_INV_FL_ID, fno); }
int defCatFileRow(db_act* act, const OID&, PgCatFile*) { return ENG_ERRL(act, ERR_INV_FL_ID); }
int defCatTs(db_act* act, const OID&, PgCatTs*) { return ENG_ERRL(act, ERR_INV_TS_ID); }
int defSetPages(db_act*, const OID&, std::int32_t) { return RTN_OK; }
int defImagePage(db_act*, unsigned char*) { return RTN_OK; }

// Filled by position, so the order must match PgCoreHooks. defPgFree and defImagePage have the
// same signature, and the compiler would not notice them swapped.
const PgCoreHooks kDefaults = {
    defWrite,   defWriteData, defEndWrite,  defFlushTo,      defPgAlloc,         defPgFree,
    defExtend,  defWriteFlag, defWriteLong, defWriteBytes, defPageImage,    defTranId,          defTranStart,
    defTranSlot, defTranIsActive, defNoteUnjournaled, defCatFile, defCatFileRow, defCatTs, defSetPages,
    defImagePage,
};
const PgCoreHooks* g_hooks = &kDefaults;

}  // namespace

const PgCoreHooks* pgHooks() { return g_hooks; }
const PgCoreHooks* pgDefaultHooks() { return &kDefaults; }
const PgCoreHooks* pgSetHooks(const PgCoreHooks* hooks) {
    const PgCoreHooks* old = g_hooks;
    // Only the pointer is kept, so a table must outlive its installation. The returned one is
    // never null and can be passed back to restore it.
    g_hooks = hooks != nullptr ? hooks : &kDefaults;
    return old;
}
