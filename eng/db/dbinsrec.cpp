/*
 * Finds the place for a new record. dbInsPinHint turns a hint into a pinned page or into a
 * starting point for the page search, and dbInsPlaceRec tries the pinned page before it runs that
 * search. The two share the last insert place in the table's catalog row: the search stores it,
 * and a later call without a hint starts from it. dbInsSerialCol works on the record directory
 * alone and must run before placing, since it changes the record's length.
 */
#include <algorithm>
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbins.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

int worst(int a, int b) { return std::max(a, b); }

// A look-up that only tells the hint is stale must not become the
// request's outcome.
void forget(db_act* act) {
    if (act->rb != nullptr) act->rb->status = 0;
}

}  // namespace

int dbInsPinHint(db_act* act, const OID& tbId, const unsigned char* row, OID* hint, unsigned char** page, int) {
    *page = nullptr;
    if (oidIsNull(*hint)) *hint = oidDecode(row + CA_TB_OFF_LAST_INS);
    if (oidIsNull(*hint)) return RTN_OK;
    unsigned char* pg = nullptr;
    int rc = pageGet(act, hint->fno, hint->pno, &pg, PG_READ);
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM) {
        // The file or the page is gone (a file dropped, a file cut back).
        forget(act);
        *hint = OID{};
        return RTN_OK;
    }
    if (rc != RTN_OK) return rc;
    // Any other page is let go again: one that is not a data page, one of another owner, or one
    // without a record slot yet.
    if ((pgFlags(pg) & PGF_DATA) && oidEqual(pgOwner(pg), tbId) && pgFsEnd(pg) <= PGO_SLOT0) {
        *page = pg;
        return RTN_OK;
    }
    // The page is of no use itself, but its file may be. It is released before the catalog
    // look-ups, and the hint then survives only if the file is in the table's tablespace.
    rc = pageUnpin(act, pg);
    if (rc != RTN_OK) return rc;
    OID fl{};
    rc = caGetFid(act, hint->fno, &fl);
    unsigned char buf[CA_FL_SIZE] = {};
    unsigned char* r = buf;
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_FL, fl, &r, CA_MODE_READ);
    if (rc == ERR_INV_FL_NUM || rc == ERR_INV_FL_ID) {
        forget(act);
        *hint = OID{};
        return RTN_OK;
    }
    if (rc != RTN_OK) return rc;
    ca_fl f{};
    caFlDecode(r, &f);
    if (!oidEqual(f.oidTs, oidDecode(row + 4))) *hint = OID{};
    return RTN_OK;
}

int dbInsPlaceRec(db_act* act, const OID& tbId, unsigned char* row, OID* oid, unsigned char** page,
                  const unsigned char* hdr, const unsigned char** outHdr, unsigned char** outBase, int flags,
                  int insKind) {
    const int reserve = static_cast<std::int32_t>(leGet32(row + 44));
    const int lockMode = (row[2] == 1 || flags == 0) ? 0 : 2;
    unsigned char* pg = *page;
    if (pg != nullptr) {
        // The free space is below the table's reserve, so the page is marked full, once only, and
        // the record goes elsewhere even if it would fit.
        if (pgNbFree(pg) < reserve) {
            int rc = RTN_OK;
            if (!(pgFlags(pg) & PGF_FULL)) {
                rc = pgHooks()->smWriteFlag(act, pg + PGO_FLAGS, 0, PGF_FULL, 2);
                if (rc == RTN_OK) rc = peFreePage(act, pgFno(pg), pgPno(pg), PE_OP_FULL);
            }
            *page = nullptr;
            // *page is already null here, so the caller's clean-up does not unpin the page a
            // second time.
            rc = worst(rc, pageUnpin(act, pg));
            if (rc != RTN_OK) return rc;
        } else {
            unsigned char* slot = nullptr;
            int rc = smInsRec(act, pg, &slot, insKind, 0, lockMode, hdr, nullptr, outHdr, outBase);
            if (rc == RTN_OK) {
                *oid = OID{pgPno(pg), pgFno(pg), static_cast<std::uint8_t>(pgSlotNo(static_cast<int>(slot - pg))), 0};
                return RTN_OK;
            }
            // On any other error the page stays in *page for the caller to release. Lack of space
            // only means that this record is too long, so the page is not marked full and may
            // still take a shorter one.
            if (rc != ERR_NO_SPACE) return rc;
            forget(act);
            *page = nullptr;
            rc = pageUnpin(act, pg);
            if (rc != RTN_OK) return rc;
        }
    }
    // A copy, so that *oid keeps the caller's value when the search fails.
    OID place = *oid;
    unsigned char* slot = nullptr;
    pg = nullptr;
    int rc = peSpace(act, oidDecode(row + 4), tbId, 1, &place, &pg, &slot, insKind, hdr, nullptr, outHdr, outBase);
    if (rc != RTN_OK) return rc;
    *page = pg;
    *oid = place;
    // Done only when the search chose the page; a record that fits the pinned page leaves the
    // remembered place alone.
    oidEncode(place, row + CA_TB_OFF_LAST_INS);
    row[CA_TB_OFF_MODIFIED] = 1;
    return RTN_OK;
}

int dbInsSerialCol(unsigned char* dir, int serialCol) {
    if (serialCol <= 0) return 0;
    const int hl = leGet16(dir) & 0x0FFF;
    const int n = (hl - 2) / 2;
    auto word = [&](int i) { return static_cast<int>(leGet16(dir + 2 * i)); };
    // Offsets live in 12 bits: a record they cannot describe is refused
    // rather than having its kinds overwritten.
    auto shift = [&](int i, int delta) {
        // The largest end is 4095. A failure may come after some words were already moved, so
        // after -1 the directory must not be used.
        const int end = (word(i) & 0x0FFF) + delta;
        if (end > 0x0FFF) return false;
        lePut16(dir + 2 * i, static_cast<std::uint16_t>((word(i) & VK_MASK) | end));
        return true;
    };
    auto put = [&](int i, int v) { lePut16(dir + 2 * i, static_cast<std::uint16_t>(v)); };
    if (n < serialCol) {
        const int added = serialCol - n;
        // Every added word lengthens the header by 2 bytes, so the header length in word 0 and all
        // column ends move alike. With one column ending at 7 and serialCol 3, two words are added
        // and 7 becomes 11.
        for (int i = 0; i <= n; ++i)
            if (!shift(i, 2 * added)) return -1;
        const int prev = word(n) & 0x0FFF;
        if (prev + 4 > 0x0FFF) return -1;
        // Skipped columns become NULL and take no bytes: each ends where the last stored column
        // does.
        for (int i = n + 1; i < serialCol; ++i) put(i, VK_NULL | prev);
        put(serialCol, VK_INT | (prev + 4));
        return 1;
    }
    if ((word(serialCol) & VK_MASK) != VK_NULL) return 0;
    // The column already has its word, so the header keeps its length. The value starts where the
    // previous word ends, which for column 1 is the header length, and only the columns behind it
    // move by 4.
    const int prev = word(serialCol - 1) & 0x0FFF;
    if (prev + 4 > 0x0FFF) return -1;
    put(serialCol, VK_INT | (prev + 4));
    for (int i = serialCol + 1; i <= n; ++i)
        if (!shift(i, 4)) return -1;
    return 1;
}
