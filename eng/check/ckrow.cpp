// Row checks of the engine catalogs: each row's own fields, and the chains
// that link it to other rows (a table's indexes and foreign keys, a
// tablespace's ring of files, an index's foreign keys), each link checked
// from both of its ends.
#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "ut/src/uterrno.h"

// The row is copied and its page let go at once, so callers can follow long chains without holding
// pins. out must have room for caRowSize(kind) bytes.
int ckFetchRow(db_act* act, int kind, const OID& id, unsigned char* out) {
    unsigned char* p = nullptr;
    int rc = caGetTuple(act, kind, id, &p, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    std::memcpy(out, p, caRowSize(kind));
    return pageUnpin(act, p);
}

namespace {

bool isNull(const OID& o) { return oidIsNull(o); }

// A row fetched for a check: a row that is not there is the finding
// missing, any other failure goes through the error map; both stop.
int fetchOrStop(db_act* act, int kind, const OID& id, unsigned char* out, int missing, std::uint8_t placeKind,
                const CheckErrorRecord& tmpl, int line) {
    int rc = ckFetchRow(act, kind, id, out);
    if (rc == RTN_OK) return RTN_OK;
    // The finding's place is the id that could not be found, not the row that links to it, and
    // line is the caller's, so each use of this helper can be told apart.
    if (rc == caBadIdCode(kind)) return ckStop(act, tmpl, missing, id, placeKind, line);
    CheckErrorRecord r = tmpl;
    r.place = id;
    r.placeKind = placeKind;
    return ckMapStop(act, rc, r);
}

// A macro, so that __LINE__ is the line of the failed test. It takes act and tmpl from the
// function around it.
#define CK_STOP(code, place, kind) ckStop(act, tmpl, (code), (place), (kind), __LINE__)

// Key columns that fit a table of nCol columns: 1-16 of them, each 1..nCol
// (a descending bit aside), none twice.
bool keyColsFit(const ca_bt& b, int nCol) {
    // Tested before the loop, as ncBt bounds the reads from btCols.
    if (b.ncBt < 1 || b.ncBt > BT_MAX_COLS) return false;
    bool seen[256] = {};
    for (int i = 0; i < b.ncBt; ++i) {
        // The mask drops the descending bit: 0x83 is column 3. Columns 3 and 0x83 in one index
        // therefore count as the same column twice.
        const int c = b.btCols[i] & 0x7F;
        if (c < 1 || c > nCol || seen[c]) return false;
        seen[c] = true;
    }
    return true;
}

}  // namespace

// With both expected ids null this is a full check: the tablespace, then each index and foreign
// key, which get tb as their expected table. With expIx or expFk set it only confirms that the
// table's chain reaches that row. Rows called with an expectation do not start a full check back,
// and this keeps the mutual calls between the row checks from running in circles. row may be null,
// and is then fetched.
int ccChkTableRow(db_act* act, const OID& tb, const OID& expIx, const OID& expFk, const unsigned char* row,
                  const CheckErrorRecord& tmpl) {
    if (tb.ver == OID_KIND_ITT) return RTN_OK;
    unsigned char buf[CA_TB_SIZE];
    if (row == nullptr) {
        int rc = fetchOrStop(act, CA_KIND_TB, tb, buf, ERR_DBCC_TB_ID, CK_PLACE_TB, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        row = buf;
    }
    ca_tb t{};
    caTbDecode(row, &t);
    if (t.lkLvl > 2) return CK_STOP(ERR_DBCC_TB_LKLVL, tb, CK_PLACE_TB);
    // nCol must hold before the chains are walked, because index column counts and foreign-key
    // columns are measured against it.
    if (t.nCol == 0 || t.nCol > CA_TB_MAX_COLS) return CK_STOP(ERR_DBCC_TB_NOCOL, tb, CK_PLACE_TB);
    const bool full = isNull(expIx) && isNull(expFk);
    int worst = RTN_OK;
    if (full) {
        worst = ccChkTsRow(act, t.oidTs, OID{}, nullptr, tmpl);
        if (!ckGoOn(worst)) return worst;
    }

    // The index chain (a list table keeps its first page in that field).
    bool foundIx = false;
    // For a list table the loop is skipped, so an index that claims such a table is reported below
    // as not found.
    if ((t.tbFlags & CA_TB_LIST) == 0) {
        OID ix = t.oidBt;
        for (int n = 0; !isNull(ix); ++n) {
            // A chain such as A, B, C, B never returns to A, so the comparison with the first row
            // cannot end it; this limit does.
            if (n >= CK_MAX_CHAIN) return CK_STOP(ERR_DBCC_BT_TB, ix, CK_PLACE_BT);
            // Compared before the fetch: the expected index is the row the caller is checking, so
            // it is not read again, and the rest of the chain is left alone.
            if (!isNull(expIx) && ckSameRow(ix, expIx)) {
                foundIx = true;
                break;
            }
            unsigned char ib[CA_BT_SIZE];
            int rc = fetchOrStop(act, CA_KIND_BT, ix, ib, ERR_DBCC_BT_ID, CK_PLACE_BT, tmpl, __LINE__);
            if (rc != RTN_OK) return rc;
            const ca_bt b = caBtDecode(ib);
            if (b.ncTb != t.nCol) return CK_STOP(ERR_DBCC_BT_NOCOL, ix, CK_PLACE_BT);
            if (full) {
                // The row just read is handed on to save a second fetch; the call compares its
                // table link with tb.
                rc = ccChkIndexRow(act, ix, tb, OID{}, ib, tmpl);
                worst = ckWorst(worst, rc);
                if (!ckGoOn(rc)) return rc;
            }
            if (ckSameRow(b.oidNxBt, t.oidBt)) break;
            ix = b.oidNxBt;
        }
    }
    // The index names this table but the table's chain does not lead to it, so the place is the
    // index.
    if (!isNull(expIx) && !foundIx) return CK_STOP(ERR_DBCC_BT_TB, expIx, CK_PLACE_BT);

    // The foreign keys of the table.
    bool foundFk = false;
    OID fk = t.oidFk;
    for (int n = 0; !isNull(fk); ++n) {
        if (n >= CK_MAX_CHAIN) return CK_STOP(ERR_DBCC_FK_TB, fk, CK_PLACE_FK);
        if (!isNull(expFk) && ckSameRow(fk, expFk)) {
            foundFk = true;
            break;
        }
        unsigned char fb[CA_FK_SIZE];
        int rc = fetchOrStop(act, CA_KIND_FK, fk, fb, ERR_DBCC_FK_ID, CK_PLACE_FK, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        ca_fk f{};
        caFkDecode(fb, &f);
        // A stored count outside 1 to CA_FK_MAX_COLS is replaced by that maximum, which keeps the
        // loop bounded. The count itself is judged in ccChkFkRow.
        const int nc = f.ncFk >= 1 && f.ncFk <= CA_FK_MAX_COLS ? f.ncFk : CA_FK_MAX_COLS;
        for (int i = 0; i < nc; ++i)
            if (f.fkCols[i] == 0 || f.fkCols[i] > t.nCol) return CK_STOP(ERR_DBCC_FK_FKCOL, fk, CK_PLACE_FK);
        if (full) {
            // Checks the key's own row and its parent table and index; as tb is given, it does not
            // walk this chain again.
            rc = ccChkFkRow(act, fk, tb, fb, tmpl);
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return rc;
        }
        if (ckSameRow(f.oidNxFk, t.oidFk)) break;
        fk = f.oidNxFk;
    }
    if (!isNull(expFk) && !foundFk) return CK_STOP(ERR_DBCC_FK_TB, expFk, CK_PLACE_FK);
    return worst;
}

// With expTs given, the caller is already walking that tablespace's ring and only the link back is
// compared. With expTs null, the file looks for itself in the ring of the tablespace it names.
int ccChkFileRow(db_act* act, const OID& fl, const OID& expTs, const unsigned char* row, const CheckErrorRecord& tmpl) {
    unsigned char buf[CA_FL_SIZE];
    if (row == nullptr) {
        int rc = fetchOrStop(act, CA_KIND_FL, fl, buf, ERR_DBCC_FL_ID, CK_PLACE_FL, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        row = buf;
    }
    ca_fl f{};
    caFlDecode(row, &f);
    if (f.kind != 0 && f.kind != 1) return CK_STOP(ERR_DBCC_FL_TYPE, fl, CK_PLACE_FL);
    if (!isNull(expTs) && !ckSameRow(f.oidTs, expTs)) return CK_STOP(ERR_DBCC_FL_OIDTS, fl, CK_PLACE_FL);
    if (isNull(expTs)) return ccChkTsRow(act, f.oidTs, fl, nullptr, tmpl);
    return RTN_OK;
}

// A null expFl means a full check: each file row is checked against ts and the sizes are added up.
// Otherwise the walk ends at expFl and only shows that the ring reaches it.
int ccChkTsRow(db_act* act, const OID& ts, const OID& expFl, const unsigned char* row, const CheckErrorRecord& tmpl) {
    unsigned char buf[CA_TS_SIZE];
    if (row == nullptr) {
        int rc = fetchOrStop(act, CA_KIND_TS, ts, buf, ERR_DBCC_TS_ID, CK_PLACE_TS, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        row = buf;
    }
    ca_ts s{};
    caTsDecode(row, &s);
    if (s.autoExtend != 0 && s.autoExtend != 1) return CK_STOP(ERR_DBCC_TS_TYPE, ts, CK_PLACE_TS);
    // The loop below reads its first file without a null test and depends on this one.
    if (isNull(s.oidFl)) return CK_STOP(ERR_DBCC_TS_NOFL, ts, CK_PLACE_TS);
    const bool full = isNull(expFl);
    bool found = false;
    std::int64_t pages = 0;
    int worst = RTN_OK;
    OID fl = s.oidFl;
    for (int n = 0;; ++n) {
        if (n >= CK_MAX_CHAIN) return CK_STOP(ERR_DBCC_FL_TS, fl, CK_PLACE_FL);
        if (!full && ckSameRow(fl, expFl)) {
            found = true;
            break;
        }
        unsigned char fb[CA_FL_SIZE];
        int rc = fetchOrStop(act, CA_KIND_FL, fl, fb, ERR_DBCC_FL_ID, CK_PLACE_FL, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        ca_fl f{};
        caFlDecode(fb, &f);
        if (full) {
            // Passing ts makes the file compare its own tablespace link, which catches a file that
            // hangs in a ring it does not belong to.
            rc = ccChkFileRow(act, fl, ts, fb, tmpl);
            worst = ckWorst(worst, rc);
            if (!ckGoOn(rc)) return rc;
        }
        pages += f.size;
        if (isNull(f.oidNext) || ckSameRow(f.oidNext, s.oidFl)) break;
        fl = f.oidNext;
    }
    // Only a full walk has the whole sum, as a search stops at the expected file. Files of 1000
    // and 500 pages need nPage to be 1500; a tablespace with autoExtend set is not held to its
    // count.
    if (full && s.autoExtend == 0 && pages != s.nPage) return CK_STOP(ERR_DBCC_TS_NPAGE, ts, CK_PLACE_TS);
    if (!full && !found) return CK_STOP(ERR_DBCC_FL_TS, expFl, CK_PLACE_FL);
    return worst;
}

// Runs in full when both expected ids are null. From ccChkTableRow it gets expTb and compares the
// link back; from ccChkFkRow it gets expFk and looks for that key in the chain of keys that use
// this index as parent.
int ccChkIndexRow(db_act* act, const OID& ix, const OID& expTb, const OID& expFk, const unsigned char* row,
                  const CheckErrorRecord& tmpl) {
    unsigned char buf[CA_BT_SIZE];
    if (row == nullptr) {
        int rc = fetchOrStop(act, CA_KIND_BT, ix, buf, ERR_DBCC_BT_ID, CK_PLACE_BT, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        row = buf;
    }
    const ca_bt b = caBtDecode(row);
    // Offset 6 (the columns that order entries) holds the key columns, or
    // one more for the row OID of a non-unique index.
    if (b.ncKey != b.ncBt && b.ncKey != b.ncBt + 1) return CK_STOP(ERR_DBCC_BT_NCKEY, ix, CK_PLACE_BT);
    if (!isNull(expTb) && !ckSameRow(b.oidTb, expTb)) return CK_STOP(ERR_DBCC_BT_OIDTB, ix, CK_PLACE_BT);
    const bool full = isNull(expTb) && isNull(expFk);
    int worst = RTN_OK;
    if (full) {
        // Asks the table to find this index in its chain, which also checks the table's lock level
        // and column count.
        int rc = ccChkTableRow(act, b.oidTb, ix, OID{}, nullptr, tmpl);
        if (!ckGoOn(rc)) return rc;
        worst = rc;
        unsigned char tbuf[CA_TB_SIZE];
        // Fetched again because ccChkTableRow keeps its copy to itself.
        rc = fetchOrStop(act, CA_KIND_TB, b.oidTb, tbuf, ERR_DBCC_TB_ID, CK_PLACE_TB, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        ca_tb t{};
        caTbDecode(tbuf, &t);
        // The table walk above stops at this index before comparing its column count, so the
        // comparison has to be made here.
        if (b.ncTb != t.nCol) return CK_STOP(ERR_DBCC_BT_NOCOL, ix, CK_PLACE_BT);
        if (!keyColsFit(b, t.nCol)) return CK_STOP(ERR_DBCC_BT_BTCOLS, ix, CK_PLACE_BT);
        if (!ckSameRow(b.oidTs, t.oidTs)) return CK_STOP(ERR_DBCC_BT_OIDTS, ix, CK_PLACE_BT);
    }
    // The foreign keys that have this index as their parent key.
    bool found = false;
    OID fk = b.oidSmPk;
    for (int n = 0; !isNull(fk); ++n) {
        if (n >= CK_MAX_CHAIN) return CK_STOP(ERR_DBCC_FK_BT, fk, CK_PLACE_FK);
        if (!isNull(expFk) && ckSameRow(fk, expFk)) {
            found = true;
            break;
        }
        unsigned char fb[CA_FK_SIZE];
        int rc = fetchOrStop(act, CA_KIND_FK, fk, fb, ERR_DBCC_FK_ID, CK_PLACE_FK, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        ca_fk f{};
        caFkDecode(fb, &f);
        // Only the full check compares the link back. In a search for expFk the caller has already
        // taken this index from that key's own oidPkIdx.
        if (full && !ckSameRow(f.oidPkIdx, ix)) return CK_STOP(ERR_DBCC_FK_BT, fk, CK_PLACE_FK);
        if (ckSameRow(f.oidNxSmPk, b.oidSmPk)) break;
        fk = f.oidNxSmPk;
    }
    if (!isNull(expFk) && !found) return CK_STOP(ERR_DBCC_FK_BT, expFk, CK_PLACE_FK);
    return worst;
}

// Checks the key's own fields, its parent table and index and, if it names one, the index on its
// own columns. With expTb null it also confirms that both the owning table's chain and the parent
// index's chain contain the key.
int ccChkFkRow(db_act* act, const OID& fk, const OID& expTb, const unsigned char* row, const CheckErrorRecord& tmpl) {
    unsigned char buf[CA_FK_SIZE];
    if (row == nullptr) {
        int rc = fetchOrStop(act, CA_KIND_FK, fk, buf, ERR_DBCC_FK_ID, CK_PLACE_FK, tmpl, __LINE__);
        if (rc != RTN_OK) return rc;
        row = buf;
    }
    ca_fk f{};
    caFkDecode(row, &f);
    if (f.ncFk < 1 || f.ncFk > CA_FK_MAX_COLS) return CK_STOP(ERR_DBCC_FK_NCFK, fk, CK_PLACE_FK);
    if (!isNull(expTb) && !ckSameRow(f.oidFkTbl, expTb)) return CK_STOP(ERR_DBCC_FK_OIDFKTBL, fk, CK_PLACE_FK);
    unsigned char tbuf[CA_TB_SIZE];
    if (ckFetchRow(act, CA_KIND_TB, f.oidPkTbl, tbuf) != RTN_OK) return CK_STOP(ERR_DBCC_FK_OIDPKTBL, fk, CK_PLACE_FK);
    unsigned char pb[CA_BT_SIZE];
    // The parent index must exist and belong to the parent table named in the same row. pb is kept
    // for the call to ccChkIndexRow below.
    if (ckFetchRow(act, CA_KIND_BT, f.oidPkIdx, pb) != RTN_OK ||
        !ckSameRow(caBtDecode(pb).oidTb, f.oidPkTbl))
        return CK_STOP(ERR_DBCC_FK_OIDPKTBL, fk, CK_PLACE_FK);
    // An index on the foreign-key columns is optional. If there is one, it needs at least ncFkIdx
    // key columns: one with 2 cannot serve a count of 3.
    if (!isNull(f.oidFkIdx)) {
        unsigned char ib[CA_BT_SIZE];
        if (ckFetchRow(act, CA_KIND_BT, f.oidFkIdx, ib) != RTN_OK || caBtDecode(ib).ncBt < f.ncFkIdx)
            return CK_STOP(ERR_DBCC_FK_NCFKIDX, fk, CK_PLACE_FK);
    }
    if (isNull(expTb)) {
        int rc = ccChkTableRow(act, f.oidFkTbl, OID{}, fk, nullptr, tmpl);
        if (!ckGoOn(rc)) return rc;
        int r2 = ccChkIndexRow(act, f.oidPkIdx, OID{}, fk, pb, tmpl);
        return ckWorst(rc, r2);
    }
    return RTN_OK;
}

// Runs the full check on each used row of each catalog, with null expected ids, so a link is
// tested from the rows at both ends and one broken link can give more than one finding.
int ccChkCatalogs(db_act* act, int) {
    int worst = RTN_OK;
    for (int kind = 0; kind < CA_NKINDS; ++kind) {
        const std::size_t size = caRowSize(kind);
        int rc = dbCatWalk(act, kind, [&](std::uint32_t pno, unsigned char* page) -> int {
            const int n = pgSlotCount(page);
            for (int s = 0; s < n && s < PG_MAX_SLOTS; ++s) {
                const unsigned char* p = caRowOfSlot(page, s, size);
                if (p == nullptr || p[0] != CA_ROW_USED) continue;
                // One buffer serves all kinds, so CA_FL_SIZE must be no smaller than any other
                // kind's row size; a larger row would overrun it in the copy below.
                unsigned char row[CA_FL_SIZE];
                std::memcpy(row, p, size);
                OID id{pno, 0, static_cast<std::uint8_t>(s), 0};
                // The id carries the table's kind into the findings. Chain comparisons are not
                // affected, as ckSameRow ignores that byte.
                if (kind == CA_KIND_TB && row[CA_TB_OFF_NOJNL] != 0) id.ver = OID_KIND_NOJNL;
                const CheckErrorRecord tmpl = ckTemplate(id, static_cast<std::uint8_t>(kind));
                int r = RTN_OK;
                switch (kind) {
                case CA_KIND_TB: r = ccChkTableRow(act, id, OID{}, OID{}, row, tmpl); break;
                case CA_KIND_FL: r = ccChkFileRow(act, id, OID{}, row, tmpl); break;
                case CA_KIND_TS: r = ccChkTsRow(act, id, OID{}, row, tmpl); break;
                case CA_KIND_BT: r = ccChkIndexRow(act, id, OID{}, OID{}, row, tmpl); break;
                default: r = ccChkFkRow(act, id, OID{}, row, tmpl); break;
                }
                worst = ckWorst(worst, r);
                // Only a result that ends the check leaves the walk as its return code; findings
                // that let it go on are kept in worst.
                if (!ckGoOn(r)) return r;
            }
            return RTN_OK;
        });
        // These two codes end the run as they are and are not turned into a finding about the
        // catalog.
        if (rc == ERR_LK_TIMEOUT || rc == ERR_CON_ABT_OP) return rc;
        // What is left is a failure of the scan itself. A row's result was merged into worst
        // before it was returned, so a code equal to worst is taken as already dealt with. The
        // finding points to the catalog's first page.
        if (rc >= 100 && rc != ERR_STOP_CHK && rc != ERR_OUT_MSG_BUF && rc != worst)
            return ckStop(act, ckTemplate(OID{}, static_cast<std::uint8_t>(kind)), ERR_DBCC_CA_SCAN,
                          OID{caFirstPage(kind), 0, 0, 0}, static_cast<std::uint8_t>(kind), __LINE__);
        if (!ckGoOn(rc)) return rc;
    }
    return worst;
}
