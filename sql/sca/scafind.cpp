// Catalog lookups: one row of a system table, found through its lookup
// index (or, for a table without one, a table scan) and fetched in the
// request that opens the scan, which closes it again.
#include <cstring>

#include "sql/sca/scadesc.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"

// A null result has three causes: r out of range, no catalog row for r, or a session without a
// request block. Callers turn them all into SCA_NO_SESSION, so that code can also mean a bad table
// number. Out of range, *row stays as it was.
RB* scaRowSetup(SDCB* s, int r, const SysCatRow** row) {
    if (r < 0 || r >= SCA_SYSCAT_ROWS) return nullptr;
    *row = scaSysRow(s, r);
    return *row != nullptr ? scaSessionRB(s) : nullptr;
}

// byIndex must agree with the way p was compiled: key columns for an index scan, none for a table
// scan. row needs room for t.rowLen bytes. *found follows the count of rows delivered, not the
// result, and *oid is written only when a row came.
int scaFetchOne(RB* rb, const SysCatRow& t, const ScaPred& p, bool byIndex, OID* oid, unsigned char* row, int* found) {
    std::uint16_t words[SCA_MAX_COLS];
    scaRowWords(t, words);
    unsigned char oidBuf[OID_SIZE] = {};
    // This has to come before the assignments below, because it zeroes the argument words, the
    // index id and the column count.
    scaReqTable(rb, t);
    rb->iWord2 = byIndex ? SCA_SCAN_INDEX : SCA_SCAN_TABLE;
    rb->iWord1 = byIndex ? SCA_ASCENDING : 0;
    rb->oidAux = byIndex ? t.ixId : OID{};
    rb->pPred = const_cast<unsigned char*>(p.block);
    rb->szPred = p.len;
    rb->nCol = t.nCol;
    rb->pPr = words;
    rb->szPr = 2 * t.nCol;
    rb->iRec = -1;   // one row, then close
    rb->pRec = row;
    rb->szRec = t.rowLen;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    const int rc = scaReqCall(rb, RQ_SCAN_OPEN);
    *found = rb->nDone > 0 ? 1 : 0;
    if (*found) *oid = oidDecode(oidBuf);
    // words and oidBuf end with this call while the request block lives on in the session, so the
    // block must not keep pointers to them or to the caller's buffers.
    rb->pPr = nullptr;
    rb->pRec = nullptr;
    rb->pOid = nullptr;
    rb->pPred = nullptr;
    return rc;
}

namespace {

// The row of table r whose column col equals name (width characters),
// through the table's lookup index; the engine's result.
int byName(SDCB* s, int r, int col, const char* name, int width, OID* oid, unsigned char* row, int* found, int* engine) {
    *found = 0;
    *engine = 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    char text[SCA_PRED_TEXT] = {};
    int rc = scaAddCond(text, col, name, width);
    ScaPred p;
    // Asking for keys is right for either kind of table: with nKey 0 scaCompile falls back to the
    // scan form, and the fetch then picks a table scan by the same nKey test.
    if (rc == 0) rc = scaCompile(&p, text, *t, true, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    *engine = scaFetchOne(rb, *t, p, t->nKey > 0, oid, row, found);
    // 0 says only that the request was sent. How it ended is in *engine, which each caller judges
    // by its own rule.
    return 0;
}

// 41 is "not found"; any other result stands.
int notFoundIsZero(int rc) { return rc == ERR_NO_MORE_REC ? 0 : rc; }

}  // namespace

int scaFindTable(SDCB* s, const char* owner, const char* name, OID* oid, unsigned char* row, int* found) {
    *found = 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, SCA_SYSTABLE, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    char text[SCA_PRED_TEXT] = {};
    int rc = scaAddCond(text, SCA_TB_OWNER, owner, SCA_OWNER_LEN);
    if (rc == 0) rc = scaAddCond(text, SCA_TB_NAME, name, SCA_NAME_LEN);
    ScaPred p;
    if (rc == 0) rc = scaCompile(&p, text, *t, true, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    // The index is used without a look at nKey, so SYSTABLE's catalog row must name a lookup index
    // and its key columns.
    return notFoundIsZero(scaFetchOne(rb, *t, p, true, oid, row, found));
}

int scaFindSynonym(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found) {
    int engine = 0;
    const int rc = byName(s, SCA_SYSSYNONYM, 1, name, SCA_NAME_LEN, oid, row, found, &engine);
    // A failure clears even a row that was counted, and the caller still gets 0. The engine's
    // result remains only in the request block's status.
    if (rc == 0 && engine != 0 && engine != ERR_NO_MORE_REC) *found = 0;
    return rc;
}

int scaFindFile(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found) {
    int engine = 0;
    const int rc = byName(s, SCA_SYSFILE, 1, name, SCA_NAME_LEN, oid, row, found, &engine);
    return rc != 0 ? rc : notFoundIsZero(engine);
}

int scaFindDomain(SDCB* s, const char* name, OID* oid, unsigned char* row) {
    int engine = 0;
    int found = 0;
    const int rc = byName(s, SCA_SYSDOMAIN, 1, name, SCA_NAME_LEN, oid, row, &found, &engine);
    // The found flag is dropped here: 0 already means found and 41 not found.
    return rc != 0 ? rc : engine;
}

int scaFindTablespace(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found) {
    int engine = 0;
    const int rc = byName(s, SCA_SYSTABLESPACE, 1, name, SCA_NAME_LEN, oid, row, found, &engine);
    return rc != 0 ? rc : notFoundIsZero(engine);
}

int scaGetTablespaceId(SDCB* s, const char* name, OID* id) {
    // The fetch tells the engine t.rowLen as the room, not the size of this array, so the array
    // must hold a whole SYSTABLESPACE row.
    unsigned char row[64] = {};
    OID oid{};
    int found = 0;
    const int rc = scaFindTablespace(s, name, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return ERR_INVALID_TABLESPACE;
    *id = oidDecode(row + scaColumnOffset(SystemCatalogTable[SCA_SYSTABLESPACE], SCA_TS_ID));
    return 0;
}

int scaFindObjectId(SDCB* s, const char* fileName, OID* id) {
    unsigned char row[80] = {};
    OID oid{};
    int found = 0;
    const int rc = scaFindFile(s, fileName, &oid, row, &found);
    if (rc != 0) return rc;
    if (!found) return 1;
    *id = oidDecode(row + scaColumnOffset(SystemCatalogTable[SCA_SYSFILE], SCA_FL_ID));
    return 0;
}

int scaLookupRow(SDCB* s, const char* v8a, int c8a, const char* v8b, int c8b, const char* v18a, int c18a,
                 const char* v18b, int c18b, int r, OID* oid, unsigned char* row, int* found) {
    *found = 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    char text[SCA_PRED_TEXT] = {};
    int rc = 0;
    // A null value leaves its column out of the condition, while an empty string still adds a
    // comparison for it.
    if (v8a != nullptr) rc = scaAddCond(text, c8a, v8a, SCA_OWNER_LEN);
    if (rc == 0 && v8b != nullptr) rc = scaAddCond(text, c8b, v8b, SCA_OWNER_LEN);
    if (rc == 0 && v18a != nullptr) rc = scaAddCond(text, c18a, v18a, SCA_NAME_LEN);
    if (rc == 0 && v18b != nullptr) rc = scaAddCond(text, c18b, v18b, SCA_NAME_LEN);
    ScaPred p;
    if (rc == 0) rc = scaCompile(&p, text, *t, true, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    rc = scaFetchOne(rb, *t, p, t->nKey > 0, oid, row, found);
    // 41 (no row) becomes 0 with *found 0, while 42 and above reach the caller unchanged.
    return rc < 42 ? 0 : rc;
}

int scaProbeSysTable(SDCB* s, int r, const char* text, OID* oid, unsigned char* row, int* found) {
    *found = 0;
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    ScaPred p;
    // text is compiled as given. Unlike the lookups built with scaAddCond, nothing here quotes
    // names, so the caller must have done it.
    const int rc = scaCompile(&p, text, *t, true, SCA_PRED_SCAN);
    if (rc != 0) return rc;
    return notFoundIsZero(scaFetchOne(rb, *t, p, t->nKey > 0, oid, row, found));
}

namespace {

// A name field of a descriptor's row equals name (at most 18 characters),
// trailing blanks not significant.
bool sameDescName(const unsigned char* field, const char* name) {
    int a = SCA_NAME_LEN;
    while (a > 0 && (field[a - 1] == ' ' || field[a - 1] == '\0')) --a;
    int b = name != nullptr ? static_cast<int>(strnlen(name, SCA_NAME_LEN)) : 0;
    while (b > 0 && name[b - 1] == ' ') --b;
    // Comparing lengths first keeps ORDER from matching ORDERS. A null name has length 0 and
    // equals only a blank field.
    return a == b && std::memcmp(field, name, static_cast<std::size_t>(a)) == 0;
}

}  // namespace

int scaFindColumn(SDCB* s, const TableDesc* d, const char* name, int* colNo) {
    // Column 0 of a table is its pseudo column, never searched; a view has
    // none, and its first column is searched like the rest.
    const int n = scaDescNumCol(d);
    for (int i = scaDescIsView(d) ? 0 : 1; i < n; ++i) {
        const unsigned char* row = d->cols[i].row;
        // The first match wins, and the number given back is the one stored in the row, not the
        // position i.
        if (!sameDescName(row + SCA_CLR_NAME, name)) continue;
        *colNo = row[SCA_CLR_ORDER];
        return 0;
    }
    scaErrorTextName(s, name, SCA_NAME_LEN);
    return ERR_INVALID_COLUMN;
}

int scaFindIndex(SDCB* /*s*/, const TableDesc* d, const char* name, OID* indexId) {
    const int n = scaDescNumIndex(d);
    for (int i = 0; i < n; ++i) {
        const unsigned char* row = d->indexes[i].row;
        if (!sameDescName(row + SCA_IXR_NAME, name)) continue;
        *indexId = oidDecode(row + SCA_IXR_ID);
        return 0;
    }
    return ERR_INVALID_INDEX;
}
