/*
 * Allocates pages, finds room for records, checks that a file is empty and frees an object's
 * pages, all by walking page-extent entries. Each operation sets up a PS with newWalk, starts it
 * with peGetObjRow, steps through ranges and ends with peEndWalk, which releases the pinned extent
 * page. The allocating calls step with nextRange, which may grow a file; the check and the release
 * use peNext and so never do. ERR_NO_MORE_REC from a scan means that the range is used up, from
 * peNext that the walk is over.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_TRUNCATE = 23;

PS newWalk(const OID& ts, const OID& owner, std::int16_t kind, int mode, std::int16_t fno, std::int32_t page) {
    // Value-initialising leaves the state at 0 (new) and pePage null, so a walk starts with
    // nothing pinned.
    PS ps{};
    ps.mark = PS_MARK;
    ps.ts = ts;
    ps.owner = owner;
    ps.kind = kind;
    ps.mode = static_cast<std::uint8_t>(mode);
    ps.startFno = fno;
    ps.startPage = page;
    return ps;
}

int noSpace(db_act* act, std::int16_t kind) {
    engSetMsg(act->rb, kind == FK_BLOB ? ": in BLOB file" : ": in DATA file");
    return ENG_ERRL(act, ERR_NO_SPACE);
}

// The next range of the walk, growing the file at the end of an extensible
// tablespace.
int nextRange(db_act* act, PS* ps) {
    // After a successful peExtend the walk already stands on the new pages, so RTN_OK means in
    // both cases that there is a range to scan.
    int rc = peNext(act, ps);
    if (rc != ERR_NO_MORE_REC) return rc;
    if (!ps->extensible) return noSpace(act, ps->kind);
    return peExtend(act, ps);
}

}  // namespace

int peGetPage(db_act* act, const OID& ts, OID* owner, int count, std::int16_t* fno, std::uint32_t* pno,
              std::int16_t kind) {
    PS ps = newWalk(ts, *owner, kind, 2, *fno, static_cast<std::int32_t>(*pno));
    int rc = peGetObjRow(act, &ps);
    if (rc == ERR_TS_NO_FL) return ENG_ERR1(act, rc, kind);
    if (rc != RTN_OK) return rc;
    for (;;) {
        rc = nextRange(act, &ps);
        if (rc != RTN_OK) break;
        std::int32_t found = -1;
        rc = peScanEntries(act, &ps, count, &found, 1);
        // Nothing free in this range. The loop goes on until a page is taken or nextRange fails,
        // and the caller's fno, pno and owner change only on success.
        if (rc == ERR_NO_MORE_REC) continue;
        if (rc != RTN_OK) break;
        *fno = ps.curFno;
        *pno = static_cast<std::uint32_t>(found);
        *owner = ps.owner;
        break;
    }
    peEndWalk(act, &ps);
    return rc;
}

// On success the page is returned still pinned and the caller must unpin it; on failure *page and
// *slot stay null.
int peSpace(db_act* act, const OID& ts, const OID& owner, int count, OID* place, unsigned char** page,
            unsigned char** slot, int insKind, const unsigned char* hdr, const unsigned char* image,
            const unsigned char** outHdr, unsigned char** outBase) {
    *page = nullptr;
    *slot = nullptr;
    // Without a header the record is reckoned at 8 bytes, which makes needed 10.
    int recLen = 8;
    if (hdr != nullptr) {
        int hl = 0;
        if (!smHdrValid(hdr, PG_PAGE_SIZE, false, &hl, &recLen)) return ENG_ERRL(act, ERR_ENG_INTNL);
    }
    const int needed = recLen + 2;
    // A record this large is not tried on the owner's partly filled pages; the scan looks for free
    // pages only.
    const int mode = needed >= SM_FREE_PAGE_ONLY ? 1 : 0;
    PS ps = newWalk(ts, owner, FK_DATA, 2, place->fno, static_cast<std::int32_t>(place->pno));
    int rc = peGetObjRow(act, &ps);
    if (rc != RTN_OK) return rc;
    const PgCoreHooks* k = pgHooks();
    for (;;) {
        rc = nextRange(act, &ps);
        if (rc != RTN_OK) break;
        for (;;) {
            std::int32_t found = -1;
            rc = peScanEntries(act, &ps, count, &found, mode);
            if (rc != RTN_OK) break;
            unsigned char* pg = nullptr;
            std::uint32_t pno = static_cast<std::uint32_t>(found);
            // The scan has already allocated the page in its extent entry, so the page itself must
            // now get its owner, flags and an empty record area before the insert.
            if (ps.taken) {
                rc = pageGet(act, ps.curFno, pno, &pg, PG_NEW);
                if (rc == RTN_OK) rc = k->jnWritePgAlloc(act, pg, ps.owner, OID{}, OID{}, 0, 1, 1);
                if (rc != RTN_OK) {
                    if (pg != nullptr) pageUnpin(act, pg);
                    break;
                }
            } else {
                rc = pageGet(act, ps.curFno, pno, &pg, PG_READ);
                if (rc != RTN_OK) break;
                bool room = false;
                // The page is checked as well as its entry: one with another owner or without the
                // data flag is passed over.
                if (oidEqual(pgOwner(pg), ps.owner) && (pgFlags(pg) & PGF_DATA)) {
                    int nbFree = pgNbFree(pg);
                    // A chain head other than its own offset means a free slot can be reused.
                    // Otherwise the directory must grow by a 2-byte slot word: a 100-byte record
                    // needs 102 free bytes with a free slot, 104 without.
                    if (pgGet16(pg, PGO_FREECHAIN) != PGO_FREECHAIN)
                        room = needed <= nbFree;
                    else
                        room = pgFsEnd(pg) > PG_LOWEST_SLOT_OFF && needed + 2 <= nbFree;
                    // The full bit is set in the page and in its entry together, so that later
                    // scans pass the page by. A page merely too small for this record stays open
                    // to shorter ones.
                    if (!room && nbFree < SM_FULL_THRESHOLD && !(pgFlags(pg) & PGF_FULL)) {
                        rc = k->smWriteFlag(act, pg + PGO_FLAGS, 0, PGF_FULL, 2);
                        if (rc == RTN_OK) rc = peSetEntryFull(act, ps.pePage + peEntryOff(pno));
                    }
                }
                if (!room) {
                    int r = pageUnpin(act, pg);
                    // The first error wins; a failed unpin is reported only when nothing failed
                    // before it.
                    if (rc == RTN_OK) rc = r;
                    if (rc != RTN_OK) break;
                    continue;
                }
            }
            unsigned char* sl = nullptr;
            rc = smInsRec(act, pg, &sl, insKind, 0, 0, hdr, image, outHdr, outBase);
            if (rc == RTN_OK) {
                *place = OID{pno, ps.curFno, static_cast<std::uint8_t>(pgSlotNo(static_cast<int>(sl - pg))), 0};
                *page = pg;
                *slot = sl;
                peEndWalk(act, &ps);
                return RTN_OK;
            }
            if (rc != ERR_NO_SPACE) {
                pageUnpin(act, pg);
                break;
            }
            // A refused insert is not an error of the request: its status is cleared and the
            // search goes on with the next candidate.
            if (act->rb != nullptr) act->rb->status = 0;
            rc = RTN_OK;
            if (pgNbFree(pg) < SM_FULL_THRESHOLD && !(pgFlags(pg) & PGF_FULL)) {
                rc = k->smWriteFlag(act, pg + PGO_FLAGS, 0, PGF_FULL, 2);
                if (rc == RTN_OK) rc = peSetEntryFull(act, ps.pePage + peEntryOff(pno));
            }
            int r = pageUnpin(act, pg);
            if (rc == RTN_OK) rc = r;
            if (rc != RTN_OK) break;
        }
        // The range is used up, so the outer loop fetches another; any other code ends the search.
        if (rc != ERR_NO_MORE_REC) break;
    }
    peEndWalk(act, &ps);
    return rc;
}

int peChkFileEmpty(db_act* act, const OID& fileRow, const OID& ts) {
    // Mode 1 keeps the walk inside the one file whose row is set next.
    PS ps = newWalk(ts, OID{}, PS_KIND_ANY, 1, 0, 1);
    ps.fileRow = fileRow;
    int rc = peGetObjRow(act, &ps);
    while (rc == RTN_OK) {
        rc = peNext(act, &ps);
        if (rc != RTN_OK) break;
        std::int32_t found = -1;
        rc = peScanEntries(act, &ps, 0, &found, 2);
        // No page in use was found in this range, so the walk goes on. A page in use gives another
        // code, which ends the loop and is returned.
        if (rc == ERR_NO_MORE_REC) rc = RTN_OK;
    }
    peEndWalk(act, &ps);
    return rc == ERR_NO_MORE_REC ? RTN_OK : rc;
}

int peFreeObject(db_act* act, const OID& owner, const OID& ts, std::int16_t kind) {
    PS ps = newWalk(ts, owner, kind, 0, 0, 0);
    int rc = peGetObjRow(act, &ps);
    if (rc == ERR_TS_NO_FL) {
        // A tablespace without files holds no pages of the owner, so there is nothing to free and
        // the call succeeds.
        if (act->rb != nullptr) act->rb->status = 0;
        return RTN_OK;
    }
    const PgCoreHooks* k = pgHooks();
    const std::int32_t T = k->tranId(act);
    const bool truncate = act->rb != nullptr && act->rb->code == RQ_TRUNCATE;
    std::int32_t released = 0;
    while (rc == RTN_OK) {
        rc = peNext(act, &ps);
        if (rc != RTN_OK) break;
        for (std::int32_t p = ps.first; p <= ps.last && rc == RTN_OK; ++p) {
            unsigned char* e = ps.pePage + peEntryOff(static_cast<std::uint32_t>(p));
            PeEntry v = peDecode(e);
            // Skips pages not allocated, those already freed or released, and those of other
            // owners.
            if (!(v.state & PE_ALLOC) || (v.state & (PE_FREED | PE_RELEASED)) || !oidEqual(v.owner, owner)) continue;
            // Only a truncate visits the data pages themselves, to count their records and clear
            // their headers; otherwise just the entries change.
            if (truncate && ps.curKind == FK_DATA) {
                unsigned char* pg = nullptr;
                rc = pageGet(act, ps.curFno, static_cast<std::uint32_t>(p), &pg, PG_READ);
                if (rc != RTN_OK) break;
                // With an implausible slot directory the records are not counted, but the page is
                // freed all the same.
                if (pgSpaceSane(pg))
                    for (int s = pgFsEnd(pg); s <= PGO_SLOT0; s += 2) {
                        std::uint16_t w = pgGet16(pg, s);
                        // Counts live records, leaving out slots flagged SL_FTH and free slots,
                        // whose offset is not below the directory end.
                        if (!(w & (SL_DEL | SL_FTH)) && (w & SL_OFF) < pgFsEnd(pg)) ++released;
                    }
                rc = k->jnWritePgFree(act, pg);
                int r = pageUnpin(act, pg);
                if (rc == RTN_OK) rc = r;
                if (rc != RTN_OK) break;
            }
            // An entry that already carries this transaction's id needs only its first 4 bytes
            // replaced; otherwise the whole entry is rewritten to record T, keeping the owner.
            if (static_cast<std::int32_t>(v.tranId) == T)
                rc = k->smWriteLong(act, e, PE_FREED);
            else
                rc = peSetEntry(act, e, PE_FREED, v.owner, T);
        }
    }
    peEndWalk(act, &ps);
    // The number reported is of records, not pages, and is stored even when the walk stopped on an
    // error.
    if (truncate && act->rb != nullptr) act->rb->nDone = released;
    return rc == ERR_NO_MORE_REC ? RTN_OK : rc;
}
