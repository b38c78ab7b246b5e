/*
 * Answers the two check requests: the object and the options are taken from the RB, the catalog
 * rows needed are fetched, and the ck and cc routines do the checking. Both handlers validate the
 * request with checkArgs before they read anything and pass their result through finish, which
 * reports findings as a code of their own. Where several checks follow each other, ckGoOn decides
 * whether the next one still runs and ckWorst folds their codes into one. dbChkInstall puts the
 * handlers in place and has to run before such requests can be served.
 */
#include "eng/db/dbchk.h"

#include <vector>

#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/check/ckchk.h"
#include "eng/check/ckpriv.h"
#include "eng/db/dbcatwalk.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

// The whole database and its catalogs are checked without an object, so oidTb may be null for
// them. An unknown kind counts as needing one: with a null oidTb it is answered with
// ERR_CC_INV_PAR and never reaches the ERR_CC_TYPE of the switch.
bool needsObject(int kind) { return kind != CK_KIND_DATABASE && kind != CK_KIND_CATALOGS; }

// The buffer and the object must be there before anything is read; the
// counts start from nothing whatever the block held before.
int checkArgs(db_act* act, bool object) {
    RB* rb = act->rb;
    // szRec 0 means that no size was given and passes; a given size must hold at least one record.
    if (rb->pRec == nullptr || rb->iRec <= 0 || rb->szRec < 0 || (rb->szRec > 0 && rb->szRec < CK_RECORD_SIZE))
        return ENG_ERR1(act, ERR_CC_INV_PAR, rb->iRec);
    if (object && oidIsNull(rb->oidTb)) return ENG_ERR1(act, ERR_CC_INV_PAR, rb->iWord2);
    rb->nDone = 0;
    rb->szUsed = 0;
    return RTN_OK;
}

// A fetch whose failure is the request's answer.
int fetch(db_act* act, int kind, const OID& id, unsigned char* out) {
    int rc = ckFetchRow(act, kind, id, out);
    // The page number of the row goes into the error, so that the place that could not be read is
    // known.
    return rc == RTN_OK ? rc : engRetErr1(act, rc, "", -1, static_cast<std::int32_t>(id.pno));
}

// Findings leave the code at 0 and show only in nDone, so they are turned into ERR_FOUND here. A
// code that is already set, such as a full buffer or a stop, is kept even when there are findings.
int finish(db_act* act, int rc) {
    if (rc == RTN_OK && act->rb->nDone != 0) return ERR_FOUND;
    return rc;
}

int checkFile(db_act* act, const OID& fl, int checkRow, int option) {
    const CheckErrorRecord tmpl = ckTemplate(fl, CK_OBJ_FL);
    unsigned char row[CA_FL_SIZE];
    int rc = RTN_OK;
    if (checkRow != 0) {
        rc = ccChkFileRow(act, fl, OID{}, nullptr, tmpl);
        if (!ckGoOn(rc)) return rc;
    }
    int r = fetch(act, CA_KIND_FL, fl, row);
    if (r != RTN_OK) return r;
    ca_fl f{};
    caFlDecode(row, &f);
    unsigned char ts[CA_TS_SIZE];
    // Only the success of this fetch counts: the pages of a file whose tablespace row cannot be
    // read are not walked.
    r = fetch(act, CA_KIND_TS, f.oidTs, ts);
    if (r != RTN_OK) return r;
    // Kind 1 has a walk of its own, which takes no option; the other kinds go through ccChkFilePe.
    r = f.kind == 1 ? ccChkObjectPe(act, fl, row, tmpl) : ccChkFilePe(act, fl, row, tmpl, option);
    return ckWorst(rc, r);
}

int checkIndex(db_act* act, const OID& ix, int checkRow) {
    const CheckErrorRecord tmpl = ckTemplate(ix, CK_OBJ_BT);
    int rc = RTN_OK;
    if (checkRow != 0) {
        rc = ccChkIndexRow(act, ix, OID{}, OID{}, nullptr, tmpl);
        if (!ckGoOn(rc)) return rc;
    }
    unsigned char row[64];
    int r = fetch(act, CA_KIND_BT, ix, row);
    if (r != RTN_OK) return r;
    // ccChkBtPages wants a place for its key count; this request does not use the number.
    std::int64_t keys = 0;
    return ckWorst(rc, ccChkBtPages(act, ix, row, tmpl, &keys));
}

// Every page and frame of every file of the database against its check,
// before the walks over the objects, which stop at the first damaged page
// they meet.
int checkUnits(db_act* act) {
    if (!act->dbm->checks) return RTN_OK;
    std::vector<std::int16_t> files;
    // The file numbers are collected first, so that the files are read after the catalog walk has
    // ended and not from inside it.
    int rc = dbCatWalk(act, CA_KIND_FL, [&](std::uint32_t, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        // The slot count comes from the page itself, so it is capped before it serves as a loop
        // bound.
        for (int s = 0; s < n && s < PG_MAX_SLOTS; ++s) {
            const unsigned char* p = caRowOfSlot(page, s, CA_FL_SIZE);
            if (p == nullptr || p[0] != CA_ROW_USED) continue;
            ca_fl f{};
            caFlDecode(p, &f);
            files.push_back(f.fileNo);
        }
        return RTN_OK;
    });
    const CheckErrorRecord tmpl = ckTemplate(OID{}, CK_OBJ_DB);
    if (rc != RTN_OK) return ccMapErr(act, rc, tmpl);
    int worst = RTN_OK;
    for (std::int16_t fno : files) {
        rc = ccChkFileUnits(act, fno, tmpl);
        // Damage in one file does not keep the next from being checked as long as ckGoOn allows
        // it; the code returned covers all files visited.
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) break;
    }
    return worst;
}

int checkDatabase(db_act* act, int checkRow, int option) {
    int worst = checkUnits(act);
    if (!ckGoOn(worst)) return worst;
    if (checkRow != 0) {
        int rc = ccChkCatalogs(act, option);
        // Stricter than the steps around it: whatever is not 0 ends the check, because the
        // tablespaces walked next are taken from these catalogs.
        if (rc != RTN_OK) return ckWorst(worst, rc);
    }
    std::vector<OID> spaces;
    int rc = dbCatWalk(act, CA_KIND_TS, [&](std::uint32_t pno, unsigned char* page) -> int {
        const int n = pgSlotCount(page);
        for (int s = 0; s < n && s < PG_MAX_SLOTS; ++s) {
            const unsigned char* p = caRowOfSlot(page, s, CA_TS_SIZE);
            // A row's OID is made of the page the walk is on and the slot within it.
            if (p != nullptr && p[0] == CA_ROW_USED) spaces.push_back(OID{pno, 0, static_cast<std::uint8_t>(s), 0});
        }
        return RTN_OK;
    });
    if (rc != RTN_OK) return rc;
    for (const OID& ts : spaces) {
        // The row check is off here whatever the request said; if it was asked for, the catalogs
        // were checked as a whole above.
        rc = ccChkTablespace(act, ts, 0, option);
        worst = ckWorst(worst, rc);
        if (!ckGoOn(rc)) return worst;
    }
    return worst;
}

}  // namespace

int dbCheckObject(db_act* act) {
    RB* rb = act->rb;
    const int kind = rb->iWord2;
    int rc = checkArgs(act, needsObject(kind));
    if (rc != RTN_OK) return rc;
    const OID id = rb->oidTb;
    const int checkRow = rb->iWord3;
    const int option = rb->iWord1;
    switch (kind) {
    case CK_KIND_TS: {
        unsigned char row[CA_TS_SIZE];
        rc = fetch(act, CA_KIND_TS, id, row);
        // The fetch above only makes sure that the tablespace's row can be read; its bytes are not
        // passed on.
        if (rc == RTN_OK) rc = ccChkTablespace(act, id, checkRow, option);
        break;
    }
    case CK_KIND_FILE: rc = checkFile(act, id, checkRow, option); break;
    case CK_KIND_TABLE: rc = ccChkIndexKeys(act, id, rb->verTb, checkRow, option); break;
    case CK_KIND_INDEX: rc = checkIndex(act, id, checkRow); break;
    case CK_KIND_DATABASE: rc = checkDatabase(act, checkRow, option); break;
    case CK_KIND_CATALOGS: rc = ccChkCatalogs(act, option); break;
    default: return ENG_ERR1(act, ERR_CC_TYPE, kind);
    }
    return finish(act, rc);
}

int dbCheckCatalog(db_act* act) {
    RB* rb = act->rb;
    const int kind = rb->iWord2;
    // The four kinds run from 10 to 13 without a gap, so after this test the default branch below
    // can only mean an index.
    if (kind < CK_KIND_TS || kind > CK_KIND_INDEX) return ENG_ERR1(act, ERR_CC_TYPE, kind);
    int rc = checkArgs(act, true);
    if (rc != RTN_OK) return rc;
    const OID id = rb->oidTb;
    switch (kind) {
    case CK_KIND_TS: {
        unsigned char row[CA_TS_SIZE];
        rc = fetch(act, CA_KIND_TS, id, row);
        if (rc == RTN_OK) rc = ccChkTsRow(act, id, OID{}, row, ckTemplate(id, CK_OBJ_TS));
        break;
    }
    case CK_KIND_FILE: rc = ccChkFileRow(act, id, OID{}, nullptr, ckTemplate(id, CK_OBJ_FL)); break;
    case CK_KIND_TABLE: rc = ccChkTableRow(act, id, OID{}, OID{}, nullptr, ckTemplate(id, CK_OBJ_TB)); break;
    default: rc = ccChkIndexRow(act, id, OID{}, OID{}, nullptr, ckTemplate(id, CK_OBJ_BT)); break;
    }
    return finish(act, rc);
}

void dbChkInstall() {
    dbSetHandler(RQ_CHECK_OBJECT, EngineDispatchEntry{dbCheckObject, nullptr});
    dbSetHandler(RQ_CHECK_CATALOG, EngineDispatchEntry{dbCheckCatalog, nullptr});
}
