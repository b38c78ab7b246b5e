/*
 * Creates, drops, fixes and measures tablespaces by rewriting their catalog rows and walking the
 * ring of file rows a tablespace row points to. The request block carries ids in and answers out:
 * create and drop use oidNew, the other two requests oidAux. Adding and removing files is
 * delegated, to the handler registered for request 21 and to the function in g_removeFile, both
 * given the same request block. A drop looks for catalog rows that name the tablespace, checks the
 * files, removes them and clears the row; a failed step stops the rest.
 */
#include "eng/db/dbts.h"

#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/cafile.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int kAddFileRequest = 21;
constexpr int kMaxRing = 32767;           // files a ring can hold
constexpr std::uint32_t kStateMask = PE_TOPBITS;

// Stands in while no remover is set, so g_removeFile is never null and its caller needs no check.
int notInstalled(db_act* act) { return ENG_ERR1(act, ERR_ENG_INTNL, 18); }
DbRemoveFileFn g_removeFile = notInstalled;

int maxOf(int a, int b) { return a > b ? a : b; }
// Releases a pinned page without losing an error: the larger code wins, so a failed write followed
// by a good unpin still reports the write's code. A null address has nothing to release.
int unpinKeep(db_act* act, const void* addr, int rc) { return addr == nullptr ? rc : maxOf(rc, pageUnpin(act, addr)); }

// Leaves out the version part, so two ids of one row match even when their ver fields differ.
bool sameRow(const OID& a, const OID& b) { return a.pno == b.pno && a.fno == b.fno && a.slo == b.slo; }

OID rbTs(const RB* rb) { return oidDecode(rb->oidNew); }

int writeTs(db_act* act, unsigned char* row, const ca_ts& ts) {
    unsigned char image[CA_TS_SIZE];
    caTsEncode(ts, image);
    return pgHooks()->smWriteBytes(act, row, image, static_cast<int>(CA_TS_SIZE));
}

// Calls fn for each file of the ring from first; fn returns a code (0 goes
// on). A ring that does not close within the bound is damaged.
template <typename Fn>
int walkRing(db_act* act, const OID& first, Fn fn) {
    // A null first id is a tablespace without files and ends the walk at once with RTN_OK.
    OID id = first;
    for (int n = 0; !oidIsNull(id); ++n) {
        if (n >= kMaxRing) return ENG_ERR1(act, ERR_ENG_INTNL, n);
        ca_fl fl{};
        int rc = caReadFileRow(act, id, &fl);
        if (rc == RTN_OK) rc = fn(id, fl);
        if (rc != RTN_OK) return rc;
        if (sameRow(fl.oidNext, first)) break;
        id = fl.oidNext;
    }
    return RTN_OK;
}

// Whether a catalog of kind holds a used row in tablespace ts.
template <typename TsOf>
int anyRowIn(db_act* act, int kind, const OID& ts, TsOf tsOf, bool* found) {
    *found = false;
    const std::size_t size = caRowSize(kind);
    return dbCatWalk(act, kind, [&](std::uint32_t, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        for (int s = 0; s < n; ++s) {
            const unsigned char* row = caRowOfSlot(page, s, size);
            if (row != nullptr && row[0] == CA_ROW_USED && sameRow(tsOf(row), ts)) {
                *found = true;
                // The nonzero code cuts the walk short at the first hit. dbDropTs looks at found
                // only when the walk's result is RTN_OK, so it relies on this stop not coming back
                // as an error.
                return -1;
            }
        }
        return RTN_OK;
    });
}

DbActHandler addFileHandler() {
    // The current entry is read by swapping in an empty one and putting the old one straight back;
    // byAct may be null, which the caller checks.
    EngineDispatchEntry e = dbSetHandler(kAddFileRequest, EngineDispatchEntry{nullptr, nullptr});
    dbSetHandler(kAddFileRequest, e);
    return e.byAct;
}

}  // namespace

DbRemoveFileFn dbTsSetRemoveFile(DbRemoveFileFn fn) {
    DbRemoveFileFn old = g_removeFile;
    g_removeFile = fn != nullptr ? fn : notInstalled;
    return old;
}

int dbCreateTs(db_act* act) {
    RB* rb = act->rb;
    OID id{};
    unsigned char* row = nullptr;
    int rc = caGetFreeRow(act, CA_KIND_TS, &id, nullptr, &row);
    if (rc != RTN_OK) return rc;
    id.ver = 0;
    ca_ts ts{};
    ts.state = CA_ROW_USED;
    ts.autoExtend = rb->iRec != 0 ? 1 : 0;
    rc = unpinKeep(act, row, writeTs(act, row, ts));
    if (rc != RTN_OK) return rc;
    oidEncode(id, rb->oidNew);
    DbActHandler add = addFileHandler();
    rc = add != nullptr ? add(act) : ENG_ERR1(act, ERR_INV_FN_CODE, kAddFileRequest);
    // Set even when the add failed, from the page count then in iWord1: 30 pages give (30 + 251) /
    // 252 = 1 group.
    rb->iWord3 = dbTsGroups(rb->iWord1);
    return rc;
}

int dbTsCheckFilesFree(db_act* act) {
    const OID tsId = rbTs(act->rb);
    unsigned char buf[CA_TS_SIZE] = {};
    unsigned char* p = buf;
    int rc = caGetTuple(act, CA_KIND_TS, tsId, &p, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(p, &ts);
    return walkRing(act, ts.oidFl, [&](const OID& id, const ca_fl& fl) -> int {
        int r = peChkFileEmpty(act, id, tsId);
        if (r != RTN_OK) return r;
        return oidIsNull(fl.oidUser) ? RTN_OK : ENG_ERR1(act, ERR_FL_NOT_EMPTY, fl.fileNo);
    });
}

int dbTsRemoveFiles(db_act* act) {
    RB* rb = act->rb;
    const OID tsId = rbTs(rb);
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_TS, tsId, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(row, &ts);
    // The ring is read whole first: each removal changes it.
    OID files[64];
    std::int32_t sizes[64];
    int nFiles = 0;
    rc = walkRing(act, ts.oidFl, [&](const OID& id, const ca_fl& fl) -> int {
        // A ring of more than 64 files stops the request here, before a single one is removed.
        if (nFiles >= 64) return ENG_ERR1(act, ERR_ENG_INTNL, nFiles);
        files[nFiles] = id;
        sizes[nFiles++] = fl.size;
        return RTN_OK;
    });
    for (int i = 0; i < nFiles && rc == RTN_OK; ++i) {
        ts.nPage -= sizes[i];
        rb->oidAux = files[i];
        rc = g_removeFile(act);
    }
    if (rc == RTN_OK) {
        // The copy decoded before the loop is written back whole, with an empty ring and the
        // reduced page count, over whatever the removals left in the row. After a failure the row
        // is not written here, just unpinned.
        ts.oidFl = OID{};
        rc = writeTs(act, row, ts);
    }
    return unpinKeep(act, row, rc);
}

int dbDropTs(db_act* act) {
    const OID tsId = rbTs(act->rb);
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_TS, tsId, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    // This first fetch just proves that the id is valid; the page is released before the catalog
    // scans.
    rc = pageUnpin(act, row);
    bool found = false;
    // A table row keeps its tablespace id at offset 4. The second scan runs only if the first
    // found nothing, since each scan resets found.
    if (rc == RTN_OK)
        rc = anyRowIn(act, CA_KIND_TB, tsId, [](const unsigned char* r) { return oidDecode(r + 4); }, &found);
    if (rc == RTN_OK && !found)
        rc = anyRowIn(act, CA_KIND_BT, tsId, [](const unsigned char* r) { return caBtDecode(r).oidTs; }, &found);
    if (rc == RTN_OK && found) rc = ENG_ERRL(act, ERR_NON_EMPTY_TS);
    if (rc == RTN_OK) rc = dbTsCheckFilesFree(act);
    if (rc == RTN_OK) rc = dbTsRemoveFiles(act);
    // The earlier row address went stale with its unpin, so the row is fetched again after the
    // files are gone.
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_TS, tsId, &row, CA_MODE_UPDATE);
    if (rc == RTN_OK) {
        // A zeroed row no longer counts as used, and a later request with this id gets
        // ERR_INV_TS_ID.
        unsigned char zero[CA_TS_SIZE] = {};
        rc = unpinKeep(act, row, pgHooks()->smWriteBytes(act, row, zero, static_cast<int>(CA_TS_SIZE)));
    }
    return rc;
}

int dbTsNoAutoExtend(db_act* act) {
    RB* rb = act->rb;
    unsigned char* row = nullptr;
    int rc = caGetTuple(act, CA_KIND_TS, rb->oidAux, &row, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(row, &ts);
    if (ts.autoExtend == 0) return unpinKeep(act, row, ENG_ERRL(act, ERR_TURN_OFF_INV_TS));
    std::int32_t pages = 0, frames = 0;
    rc = caSyncFileSizes(act, row, &pages, &frames);
    if (rc == RTN_OK) {
        ts.autoExtend = 0;
        // The stored count takes in both numbers while the group answer counts pages alone: 25
        // pages and 2 frames store 27 and answer 1 group.
        ts.nPage = pages + frames;
        rc = writeTs(act, row, ts);
    }
    if (rc == RTN_OK) {
        rb->iWord1 = pages;
        rb->iWord2 = frames;
        rb->iWord3 = dbTsGroups(pages);
    }
    return unpinKeep(act, row, rc);
}

int dbTsCountFree(db_act* act, const OID&, const OID& fileId, int, std::int32_t* count) {
    *count = 0;
    ca_fl fl{};
    int rc = caReadFileRow(act, fileId, &fl);
    if (rc != RTN_OK) return rc;
    // Cast to unsigned, a negative size would turn into a loop over billions of units.
    if (fl.size < 0) return ENG_ERR1(act, ERR_ENG_INTNL, fl.size);
    const PgCoreHooks* k = pgHooks();
    const std::int32_t self = k->tranId(act);
    const std::uint32_t units = static_cast<std::uint32_t>(fl.size);
    for (std::uint32_t g = 0; g < units; g += PE_GROUP) {
        unsigned char* pe = nullptr;
        rc = pageGet(act, fl.fileNo, g, &pe, PG_READ);
        if (rc != RTN_OK) return rc;
        if (pgMark(pe) != PAGE_MARK_PE) return unpinKeep(act, pe, ENG_ERR2(act, ERR_PG_INV_DATA, fl.fileNo, static_cast<std::int32_t>(g)));
        // The last group may be short: a file of 30 units ends at 30, so entries 1 to 29 are
        // examined.
        const std::uint32_t end = units - g < static_cast<std::uint32_t>(PE_GROUP) ? units : g + PE_GROUP;
        // Unit g is the extent page itself.
        for (std::uint32_t u = g + 1; u < end; ++u) {
            const PeEntry e = peDecode(pe + peEntryOff(u));
            const std::uint32_t st = e.state & kStateMask;
            bool free;
            // State 0 is free and PE_ALLOC is taken. Any other state is settled by the transaction
            // named in the entry: for the caller's own the PE_FREED bit decides, for another one
            // the unit counts as free once tranIsActive stops returning RTN_OK.
            if (st == 0) free = true;
            else if (st == PE_ALLOC) free = false;
            else if (static_cast<std::int32_t>(e.tranId) == self) free = (e.state & PE_FREED) == 0;
            else free = k->tranIsActive(act, static_cast<std::int32_t>(e.tranId)) != RTN_OK;
            if (free) ++*count;
        }
        rc = pageUnpin(act, pe);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int dbTsSpace(db_act* act) {
    RB* rb = act->rb;
    const OID tsId = rb->oidAux;
    unsigned char buf[CA_TS_SIZE] = {};
    unsigned char* p = buf;
    int rc = caGetTuple(act, CA_KIND_TS, tsId, &p, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_ts ts{};
    caTsDecode(p, &ts);
    std::int64_t total = 0;
    // Summed in 64 bits: the sizes come from catalog rows.
    std::int64_t freeData = 0, freeBlob = 0, groupsData = 0, groupsBlob = 0;
    rc = walkRing(act, ts.oidFl, [&](const OID& id, const ca_fl& fl) -> int {
        std::int32_t n = 0;
        int r = dbTsCountFree(act, tsId, id, fl.kind, &n);
        if (r != RTN_OK) return r;
        total += fl.size;
        // Rounded up per file: two files of 30 pages make 2 groups, although 60 pages together
        // would make 1.
        const std::int32_t groups = dbTsGroups(fl.size);
        if (fl.kind == FK_BLOB) {
            freeBlob += n;
            groupsBlob += groups;
        } else {
            freeData += n;
            groupsData += groups;
        }
        return RTN_OK;
    });
    if (rc != RTN_OK) return rc;
    // No file has more free units or groups than pages, so this one check also makes the narrowing
    // casts below fit.
    if (total > INT32_MAX) return ENG_ERR1(act, ERR_ENG_INTNL, INT32_MAX);
    // A stale page count in the row is brought in line with the files.
    if (ts.nPage != static_cast<std::int32_t>(total)) {
        unsigned char* row = nullptr;
        rc = caGetTuple(act, CA_KIND_TS, tsId, &row, CA_MODE_UPDATE);
        if (rc != RTN_OK) return rc;
        // The page count lies at offset 4 of the row and is written alone, leaving the other
        // fields as they are.
        rc = unpinKeep(act, row, pgHooks()->smWriteLong(act, row + 4, static_cast<std::uint32_t>(total)));
        if (rc != RTN_OK) return rc;
    }
    rb->nCol = static_cast<std::int32_t>(total);
    rb->iRec = static_cast<std::int32_t>(freeData);
    rb->nDone = static_cast<std::int32_t>(freeBlob);
    rb->iWord1 = static_cast<std::int32_t>(groupsData);
    rb->iWord2 = static_cast<std::int32_t>(groupsBlob);
    return RTN_OK;
}

void dbTsInstall() {
    dbSetHandler(17, EngineDispatchEntry{dbCreateTs, nullptr});
    dbSetHandler(18, EngineDispatchEntry{dbDropTs, nullptr});
    dbSetHandler(19, EngineDispatchEntry{dbTsNoAutoExtend, nullptr});
    dbSetHandler(59, EngineDispatchEntry{dbTsSpace, nullptr});
}
