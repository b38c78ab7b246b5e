// Walks over page-extent pages: every allocated page of a data file, every
// allocated frame of a blob file, and every page of one table or index in
// the files of its tablespace.
#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"

namespace {

// PE_FREED overrides PE_ALLOC: an entry with both bits set is passed over by the walks.
bool allocated(std::uint32_t state) { return (state & PE_ALLOC) != 0 && (state & PE_FREED) == 0; }

// Calls fn(unit, entry) for every allocated entry of the file; fn answers a
// check result. The file must be there with the size its catalog row
// gives. A page-extent page is copied and let go before its pages are
// looked at, so that a walk never holds more than the page it checks.
template <typename Fn>
int walkFile(db_act* act, const OID& fileId, const ca_fl& f, const CheckErrorRecord& tmpl, Fn fn) {
    fc* file = nullptr;
    int rc = filOpen(act, f.fileNo, nullptr, &file);
    if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
    if (rc == ERR_FL_NOT_EXIST) return ckStop(act, tmpl, ERR_DBCC_FL_NOT_EXIST, fileId, CK_PLACE_FL, __LINE__);
    if (rc == ERR_FL_SZ_MATCH) return ckStop(act, tmpl, ERR_DBCC_FL_SZ_MATCH, fileId, CK_PLACE_FL, __LINE__);
    if (rc != RTN_OK || file == nullptr) return ckStop(act, tmpl, ERR_DBCC_FL_LOCATE, fileId, CK_PLACE_FL, __LINE__);
    // The sign is tested first because a negative size cast to unsigned becomes a huge count; -1
    // would turn into 4294967295.
    if (f.size < 0 || static_cast<std::uint32_t>(f.size) != file->nUnits)
        return ckStop(act, tmpl, ERR_DBCC_FL_SZ_MATCH, fileId, CK_PLACE_FL, __LINE__);
    const std::uint32_t size = file->nUnits;
    int worst = RTN_OK;
    std::vector<unsigned char> pe(PG_PAGE_SIZE);
    // Page-extent pages lie at 0, PE_GROUP, 2 * PE_GROUP and so on, each describing the pages
    // behind it. When one cannot be used, its whole group is skipped and the walk goes on with the
    // next, as long as ckGoOn allows it.
    for (std::uint32_t g = 0; g < size; g += PE_GROUP) {
        unsigned char* pg = nullptr;
        rc = pageGet(act, f.fileNo, g, &pg, PG_READ);
        if (rc == RTN_OK) {
            std::memcpy(pe.data(), pg, PG_PAGE_SIZE);
            rc = pageUnpin(act, pg);
            if (rc != RTN_OK) return ckWorst(worst, rc);
        } else {
            // Bad data in a page-extent page gets the same finding as a wrong mark; ccMapErr would
            // report it as ERR_DBCC_PG_INV_DATA.
            if (rc == ERR_PG_INV_DATA) {
                rc = ckFind(act, tmpl, ERR_DBCC_PG_MARK_PE, OID{g, f.fileNo, 0, 0}, CK_PLACE_PAGE, __LINE__);
            } else {
                CheckErrorRecord r = tmpl;
                r.place = OID{g, f.fileNo, 0, 0};
                r.placeKind = CK_PLACE_PAGE;
                // ccMapErr and not ckMapStop: a mapped read error comes back as ERR_FOUND rather
                // than ERR_STOP_CHK. A code without a mapping comes back unchanged.
                rc = ccMapErr(act, rc, r);
            }
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return worst;
            continue;
        }
        // Without the mark the bytes cannot be read as entries; decoding them would hand fn
        // arbitrary units and owners.
        if (pgMark(pe.data()) != PAGE_MARK_PE) {
            rc = ckFind(act, tmpl, ERR_DBCC_PG_MARK_PE, OID{g, f.fileNo, 0, 0}, CK_PLACE_PAGE, __LINE__);
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return worst;
            continue;
        }
        // Page g is the page-extent page itself, so its entries start at g + 1. The last group may
        // be short: with a size of PE_GROUP + 3 it yields only units PE_GROUP + 1 and PE_GROUP +
        // 2.
        for (std::uint32_t u = g + 1; u < g + PE_GROUP && u < size; ++u) {
            const PeEntry e = peDecode(pe.data() + peEntryOff(u));
            if (!allocated(e.state)) continue;
            rc = fn(u, e);
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return worst;
        }
    }
    return worst;
}

bool ownerIs(db_act* act, int kind, const OID& owner) {
    unsigned char* p = nullptr;
    return caGetTuple(act, kind, owner, &p, CA_MODE_CHECK) == RTN_OK;
}

}  // namespace

// Checks a data file in page order, whatever objects the pages belong to. Nothing is counted per
// table, so live and refs are null for ccChkPage. That call also compares the entry's owner with
// the one in the page header, which ties the two together.
int ccChkFilePe(db_act* act, const OID& file, const unsigned char* fileRow, const CheckErrorRecord& tmpl, int option) {
    ca_fl f{};
    caFlDecode(fileRow, &f);
    return walkFile(act, file, f, tmpl, [&](std::uint32_t u, const PeEntry& e) -> int {
        // The system page has a layout of its own and no owning object.
        if (f.fileNo == 0 && u == 1) return RTN_OK;
        // The index catalog is asked only when the table catalog does not have the id. A page with
        // neither kind of owner is reported and its content left alone, since ccChkPage needs an
        // owner to compare with.
        if (!ownerIs(act, CA_KIND_TB, e.owner) && !ownerIs(act, CA_KIND_BT, e.owner))
            return ckFind(act, tmpl, ERR_DBCC_PE_IDOID, OID{u, f.fileNo, 0, 0}, CK_PLACE_PAGE, __LINE__);
        return ccChkPage(act, f.fileNo, u, e.owner, tmpl, option == 1 ? CK_PG_KEYS : 0, nullptr, nullptr);
    });
}

// Only a table may own a frame: an index id in an entry is a finding here, although ccChkFilePe
// accepts it.
int ccChkObjectPe(db_act* act, const OID& file, const unsigned char* fileRow, const CheckErrorRecord& tmpl) {
    ca_fl f{};
    caFlDecode(fileRow, &f);
    return walkFile(act, file, f, tmpl, [&](std::uint32_t u, const PeEntry& e) -> int {
        if (!ownerIs(act, CA_KIND_TB, e.owner))
            return ckFind(act, tmpl, ERR_DBCC_PE_IDOID, OID{u, f.fileNo, 0, 0}, CK_PLACE_PAGE, __LINE__);
        return ccChkFrame(act, f.fileNo, u, OID{}, e.owner, tmpl);
    });
}

// Finds the object's pages by the owner in the page-extent entries and not by page links, so a
// page that has dropped out of the object's own chain is still visited. stats may be null; its
// pages field grows during the walk, while live is added at the very end, so an early return
// leaves live as it was.
int ccChkObjPages(db_act* act, const OID& object, const OID& ts, const CheckErrorRecord& tmpl, CkPageStats* stats,
                  int option) {
    unsigned char tsRow[CA_TS_SIZE];
    int rc = ckFetchRow(act, CA_KIND_TS, ts, tsRow);
    if (rc != RTN_OK) {
        if (rc == caBadIdCode(CA_KIND_TS)) return ckStop(act, tmpl, ERR_DBCC_TS_ID, ts, CK_PLACE_TS, __LINE__);
        CheckErrorRecord r = tmpl;
        r.place = ts;
        r.placeKind = CK_PLACE_TS;
        return ckMapStop(act, rc, r);
    }
    ca_ts s{};
    caTsDecode(tsRow, &s);
    // Shared by all files of the tablespace: a row may name a small blob in another file, so the
    // two sets can be compared only after the last file.
    CkSmallRefs refs;
    std::int64_t live = 0;
    int worst = RTN_OK;
    OID fl = s.oidFl;
    for (int n = 0; !oidIsNull(fl); ++n) {
        if (n >= CK_MAX_CHAIN) return ckStop(act, tmpl, ERR_DBCC_FL_TS, fl, CK_PLACE_FL, __LINE__);
        unsigned char fb[CA_FL_SIZE];
        rc = ckFetchRow(act, CA_KIND_FL, fl, fb);
        if (rc != RTN_OK) {
            if (rc == caBadIdCode(CA_KIND_FL)) return ckStop(act, tmpl, ERR_DBCC_FL_ID, fl, CK_PLACE_FL, __LINE__);
            CheckErrorRecord r = tmpl;
            r.place = fl;
            r.placeKind = CK_PLACE_FL;
            return ckMapStop(act, rc, r);
        }
        ca_fl f{};
        caFlDecode(fb, &f);
        rc = walkFile(act, fl, f, tmpl, [&](std::uint32_t u, const PeEntry& e) -> int {
            if (!ckSameRow(e.owner, object)) return RTN_OK;
            if (stats != nullptr) stats->pages += 1;
            if (f.kind == 1) return ccChkFrame(act, f.fileNo, u, OID{}, object, tmpl);
            return ccChkPage(act, f.fileNo, u, e.owner, tmpl, option == 1 ? CK_PG_KEYS : 0, &live, &refs);
        });
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
        // The files form a ring whose last row links back to the first; a null link ends the walk
        // too, through the loop condition.
        if (ckSameRow(f.oidNext, s.oidFl)) break;
        fl = f.oidNext;
    }
    // Records that hold the table's small blobs are values of its rows.
    std::int64_t values = 0;
    // A name takes one off only if its record was itself counted, and a blob named by several rows
    // is in the set once. With 10 counted records of which 2 are named, 8 are added.
    for (const CkRecKey& k : refs.named) values += refs.live.count(k) != 0 ? 1 : 0;
    if (stats != nullptr) stats->live += live - values;
    return worst;
}
