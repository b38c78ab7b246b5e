// Catalog rows that go with a table when it is dropped (its synonyms, its
// privilege rows) and the dependency rows between objects.
#include <cstring>

#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"

namespace {

// Deletes the rows of table r that text selects, by one request 46.
int deleteWhere(SDCB* s, int r, const char* text) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    ScaPred p;
    // The text is compiled against this table's layout first, so a bad condition returns before a
    // request is made.
    int rc = scaCompile(&p, text, *t, false, SCA_PRED_DELETE);
    if (rc != 0) return rc;
    scaReqTable(rb, *t);
    rb->pPred = p.block;
    rb->szPred = p.len;
    rc = scaReqCall(rb, RQ_DELETE_SCAN);
    // The block outlives this call but p does not, so the pointer is cleared before returning.
    rb->pPred = nullptr;
    // Codes that scaOk accepts become 0, so callers can test for 0 alone.
    return scaOk(rc) ? 0 : rc;
}

// "#a == 'x' && #b == 'y'" of a name and an owner.
int nameAndOwner(char (&text)[SCA_PRED_TEXT], int nameCol, const char* name, int ownerCol, const char* owner) {
    // Conditions are appended, so text must start out empty; the callers zero it.
    int rc = scaAddCond(text, nameCol, name, SCA_NAME_LEN);
    if (rc == 0) rc = scaAddCond(text, ownerCol, owner, SCA_OWNER_LEN);
    return rc;
}

// Fills a fixed-width field: blanks on the right, no terminator, a longer name cut at width, and a
// null name left all blank.
void putName(unsigned char* at, const char* name, int width) {
    std::memset(at, ' ', static_cast<std::size_t>(width));
    if (name != nullptr) std::memcpy(at, name, strnlen(name, static_cast<std::size_t>(width)));
}

}  // namespace

int scaDeleteSysRowsWhere(SDCB* s, int r, const char* text) { return deleteWhere(s, r, text); }

// Selects by the table a synonym stands for, not by the synonym's own name, so one call removes
// all synonyms of that table.
int scaDeleteSynonym(SDCB* s, const char* table, const char* owner) {
    char text[SCA_PRED_TEXT] = {};
    const int rc = nameAndOwner(text, 3, table, 4, owner);
    return rc != 0 ? rc : deleteWhere(s, SCA_SYSSYNONYM, text);
}

int scaDropTablePrivileges(SDCB* s, const char* owner, const char* table) {
    if (scaSessionRB(s) == nullptr) return SCA_NO_SESSION;
    // With security off there is nothing to delete and the call succeeds. The session is tested
    // before this, so a missing one is still reported.
    if (!scaSessionSecurityOn(s)) return 0;
    char text[SCA_PRED_TEXT] = {};
    int rc = nameAndOwner(text, 1, table, 3, owner);
    if (rc == 0) rc = deleteWhere(s, SCA_SYSAUTHTABLE, text);
    if (rc != 0) return rc;
    // A second, empty buffer is needed because the name and owner columns have other numbers here:
    // 2 and 4 instead of 1 and 3.
    char cols[SCA_PRED_TEXT] = {};
    rc = nameAndOwner(cols, 2, table, 4, owner);
    return rc != 0 ? rc : deleteWhere(s, SCA_SYSAUTHCOL, cols);
}

// The obj arguments describe the dependent object and the depend arguments what it relies on: for
// a view BIG over ORDERS, objName is BIG and dependName ORDERS.
int scaInsertDepends(SDCB* s, const OID& objId, const OID& dependId, const char* objName, const char* dependName,
                     const char* objOwner, const char* dependOwner, const char* objType, const char* dependType) {
    const SysCatRow& t = SystemCatalogTable[SCA_SYSDEPENDS];
    unsigned char row[128] = {};
    oidEncode(objId, row + scaColumnOffset(t, 1));
    oidEncode(dependId, row + scaColumnOffset(t, 2));
    putName(row + scaColumnOffset(t, 3), objName, SCA_NAME_LEN);
    putName(row + scaColumnOffset(t, 4), dependName, SCA_NAME_LEN);
    putName(row + scaColumnOffset(t, 5), objOwner, SCA_OWNER_LEN);
    putName(row + scaColumnOffset(t, 6), dependOwner, SCA_OWNER_LEN);
    putName(row + scaColumnOffset(t, 7), objType, SCA_NAME_LEN);
    putName(row + scaColumnOffset(t, 8), dependType, SCA_NAME_LEN);
    OID oid{};
    return scaInsertSysRow(s, SCA_SYSDEPENDS, &oid, row);
}

// Collects the OIDs of matching rows in batches of SCA_DEPENDS_BATCH and deletes each batch before
// fetching the next, so memory stays fixed however many rows match.
int scaDeleteDepends(SDCB* s, const char* text) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, SCA_SYSDEPENDS, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    ScaPred p;
    int rc = scaCompile(&p, text, *t, false, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    unsigned char oids[SCA_DEPENDS_BATCH * OID_SIZE];
    // The scan and the deletes share the block: the scan's id is kept
    // across each delete.
    scaReqTable(rb, *t);
    rb->iWord2 = SCA_SCAN_TABLE;
    rb->pPred = p.block;
    rb->szPred = p.len;
    rb->iRec = SCA_DEPENDS_BATCH;
    rb->pOid = oids;
    rb->szOid = sizeof oids;
    rc = scaReqCall(rb, RQ_SCAN_OPEN);
    std::int32_t scanId = rb->scanId;
    for (;;) {
        // Read now, because the delete below goes through the same block.
        const int got = rb->nDone;
        const bool more = rc == 0 && scanId != 0;
        if (rc == ERR_REC_BUF_OVFL && got > 0) rc = 0;
        if (!scaOk(rc)) break;
        if (got > 0) {
            scaReqTable(rb, *t);
            rb->iRec = got;
            rb->pOid = oids;
            // Covers only the OIDs this batch delivered; the rest of the array may hold old ones.
            rb->szOid = OID_SIZE * got;
            rc = scaReqCall(rb, RQ_DELETE_OID);
            if (!scaOk(rc)) break;
        }
        if (!more) break;
        scaReqTable(rb, *t);
        // The delete request came in between, so the scan's id has to be put back before the
        // fetch.
        rb->scanId = scanId;
        rb->iRec = SCA_DEPENDS_BATCH;
        rb->pOid = oids;
        rb->szOid = sizeof oids;
        rc = scaReqCall(rb, SCA_RQ_FETCH);
        scanId = rb->scanId;
    }
    rb->scanId = scanId;
    // Reached after errors too, so a scan that is still open gets closed either way.
    const int closed = scanId != 0 ? scaReqCloseScan(rb) : 0;
    // oids and the predicate are locals, so the session's block must not keep pointing at them.
    rb->pOid = nullptr;
    rb->pPred = nullptr;
    if (scaOk(rc)) rc = 0;
    return scaWorst(rc, scaOk(closed) ? 0 : closed);
}
