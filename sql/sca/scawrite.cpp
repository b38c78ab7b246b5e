// Writing system-table rows: inserts (one row, or a chain of rows linked in
// the order given), column updates of one row, and deletes by OID, one row
// or a chain. The OID lists of chains live in the transaction level of the
// session's heap, cut back when the operation ends.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/sca/scarowint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

// Transaction-level memory of one operation, cut back to its mark when the
// operation ends.
struct TranArea {
    Heap* heap = nullptr;
    bool marked = false;
    // A session without a heap fails before anything is marked; marked then stays false, so end()
    // may follow a failed begin() and does nothing.
    int begin(SDCB* s) {
        heap = s->heap;
        if (heap == nullptr) return ERR_OUT_OF_MEM;
        const int rc = utHeapMark(heap, HEAP_LVL_TRAN, nullptr);
        marked = rc == 0;
        return rc;
    }
    int alloc(std::size_t n, unsigned char** out) {
        void* p = nullptr;
        const int rc = utHeapAlloc(heap, HEAP_LVL_TRAN, n, &p, nullptr);
        *out = static_cast<unsigned char*>(p);
        return rc;
    }
    // The flag is cleared before the cut, so a second call returns 0 and does not cut the level
    // back to an earlier mark.
    int end() {
        if (!marked) return 0;
        marked = false;
        return utHeapTruncate(heap, HEAP_LVL_TRAN, nullptr);
    }
};

// The directory of one row as it is inserted: each column's kind and
// length, a SERIAL column as NULL so that the engine gives it its number.
void insertDir(const SysCatRow& t, unsigned char* dir) {
    // Columns count from 1 and take one little-endian word each, so the word of column 3 lies at
    // dir + 4. dir must have room for 2 * nCol bytes.
    for (int c = 1; c <= t.nCol; ++c) {
        const std::uint16_t w = t.colType[c - 1] == SDT_SERIAL ? static_cast<std::uint16_t>(VK_NULL) : scaEngineWord(t, c);
        lePut16(dir + 2 * (c - 1), w);
    }
}

// scaInsertSysRows writes raw OIDs into the link column, so it must be exactly OID_SIZE wide and
// of type SDT_TID. The range test comes first because colType is indexed with c - 1.
bool isLinkColumn(const SysCatRow& t, int c) {
    return c >= 1 && c <= t.nCol && scaColumnLen(t, c) == OID_SIZE && t.colType[c - 1] == SDT_TID;
}

}  // namespace

int scaInsertSysRow(SDCB* s, int r, OID* oid, const unsigned char* row) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    std::uint16_t widths[SCA_MAX_COLS];
    scaRowWords(*t, widths);
    unsigned char dir[2 * SCA_MAX_COLS];
    insertDir(*t, dir);
    unsigned char oidBuf[OID_SIZE] = {};
    scaReqTable(rb, *t);
    rb->nCol = t->nCol;
    rb->iRec = 1;
    rb->pDh = dir;
    rb->szDh = 2 * t->nCol;
    rb->pPr = widths;
    rb->szPr = 2 * t->nCol;
    rb->pRec = const_cast<unsigned char*>(row);
    rb->szRec = t->rowLen;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    const int rc = scaReqCall(rb, RQ_INSERT);
    // dir, widths and oidBuf end with this function while the request block stays with the
    // session, so the pointers are dropped on success and failure alike.
    rb->pDh = rb->pPr = rb->pRec = rb->pOid = nullptr;
    if (!scaOk(rc)) return rc;
    *oid = oidDecode(oidBuf);
    return 0;
}

int scaInsertSysRows(SDCB* s, int r, int linkCol, OID* first, unsigned char* rows, int count) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    // An empty chain is no error: nothing is sent and *first is not written.
    if (count <= 0) return 0;
    // The link column is checked before the insert, so that a wrong number leaves no unlinked rows
    // behind. A linkCol of 0 asks for no links, and a single row has none to set.
    if (count > 1 && linkCol != 0 && !isLinkColumn(*t, linkCol)) return ERR_INV_NCOL;
    TranArea area;
    int rc = area.begin(s);
    unsigned char* oids = nullptr;
    unsigned char* dirs = nullptr;
    unsigned char* linkDirs = nullptr;
    const std::size_t n = static_cast<std::size_t>(count);
    if (rc == 0) rc = area.alloc(n * OID_SIZE, &oids);
    if (rc == 0) rc = area.alloc(n * 2 * static_cast<std::size_t>(t->nCol), &dirs);
    if (rc == 0) rc = area.alloc(n * 2, &linkDirs);
    if (rc != 0) return scaWorst(rc, area.end());
    // Each row has its own directory: with 5 columns one takes 10 bytes, and that of row 2,
    // counted from 0, starts at byte 20.
    for (std::size_t i = 0; i < n; ++i) insertDir(*t, dirs + i * 2 * static_cast<std::size_t>(t->nCol));

    std::uint16_t widths[SCA_MAX_COLS];
    scaRowWords(*t, widths);
    scaReqTable(rb, *t);
    rb->nCol = t->nCol;
    rb->iRec = count;
    rb->pDh = dirs;
    rb->szDh = 2 * t->nCol * count;
    rb->pPr = widths;
    rb->szPr = 2 * t->nCol;
    rb->pRec = rows;
    rb->szRec = t->rowLen * count;
    rb->pOid = oids;
    rb->szOid = OID_SIZE * count;
    rc = scaReqCall(rb, RQ_INSERT);
    if (!scaOk(rc)) return scaWorst(rc, area.end());
    // The first OID is handed out before the links are written, so the caller has it even when the
    // update below fails.
    rc = 0;
    *first = oidDecode(oids);

    if (count > 1 && linkCol != 0) {
        // Row i's link names row i + 1: the OIDs from the second on are the
        // new values of the first count - 1 rows.
        std::uint8_t col = static_cast<std::uint8_t>(linkCol);
        for (int i = 0; i < count - 1; ++i) lePut16(linkDirs + 2 * i, scaEngineWord(*t, linkCol));
        scaReqTable(rb, *t);
        // With rows at OIDs A, B and C the update has 2 records: pOid names A and B, while pRec
        // starts one OID later in the same array and gives B and C as their new links. The last
        // row keeps the link that the caller put in its image.
        rb->iRec = count - 1;
        rb->pOid = oids;
        rb->szOid = OID_SIZE * (count - 1);
        rb->nCol = 1;
        rb->pCol = &col;
        rb->szCol = 1;
        rb->pDh = linkDirs;
        rb->szDh = 2 * (count - 1);
        rb->pRec = oids + OID_SIZE;
        rb->szRec = OID_SIZE * (count - 1);
        rc = scaReqCall(rb, RQ_UPDATE);
        if (scaOk(rc)) {
            rc = 0;
            const int off = scaColumnOffset(*t, linkCol);
            // The caller's images get the links only after the engine took them, so that they
            // match the stored rows.
            for (int i = 0; i < count - 1; ++i)
                std::memcpy(rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(t->rowLen) + off,
                            oids + OID_SIZE * (i + 1), OID_SIZE);
        }
        rb->pCol = nullptr;
    }
    // The pointers go before area.end() cuts back the memory that some of them name.
    rb->pDh = rb->pPr = rb->pRec = rb->pOid = nullptr;
    return scaWorst(rc, area.end());
}

int scaUpdateSysRow(SDCB* s, int r, const OID& oid, const unsigned char* row, std::uint32_t mask) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    // Bits that name no column of the table select nothing.
    std::uint8_t cols[SCA_MAX_COLS];
    int n = 0;
    // Bit c stands for column c: mask 0x0A selects columns 1 and 3, and bit 0 selects nothing. The
    // limit of 31 keeps the shift inside the 32 bits of the mask.
    for (int c = 1; c <= t->nCol && c < 32; ++c)
        if (mask & (1u << c)) cols[n++] = static_cast<std::uint8_t>(c);
    if (n == 0) return 0;
    // The image goes from the first selected column on; a selected column's
    // width reaches to the next selected one (or the row's end), so that the
    // engine finds each value where it lies in the image.
    std::uint16_t dir[SCA_MAX_COLS];
    std::uint16_t widths[SCA_MAX_COLS];
    // For columns 2 and 4 at offsets 8 and 20 of a 32-byte row the widths are 12 and 12, the image
    // starts at byte 8 and szRec is 24. This relies on cols being in ascending order, as the loop
    // above fills it.
    for (int k = 0; k < n; ++k) {
        const int here = scaColumnOffset(*t, cols[k]);
        const int next = k + 1 < n ? scaColumnOffset(*t, cols[k + 1]) : t->rowLen;
        dir[k] = scaEngineWord(*t, cols[k]);
        widths[k] = static_cast<std::uint16_t>((dir[k] & VK_MASK) | (next - here));
    }
    const int from = scaColumnOffset(*t, cols[0]);
    unsigned char oidBuf[OID_SIZE];
    oidEncode(oid, oidBuf);
    scaReqTable(rb, *t);
    rb->iRec = 1;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    rb->nCol = n;
    rb->pCol = cols;
    rb->szCol = n;
    rb->pDh = dir;
    rb->szDh = 2 * n;
    rb->pPr = widths;
    rb->szPr = 2 * n;
    rb->pRec = const_cast<unsigned char*>(row + from);
    rb->szRec = t->rowLen - from;
    const int rc = scaReqCall(rb, RQ_UPDATE);
    rb->pDh = rb->pPr = rb->pRec = rb->pOid = rb->pCol = nullptr;
    return scaOk(rc) ? 0 : rc;
}

int scaReadSysRow(SDCB* s, int r, const OID& oid, unsigned char* row) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    std::uint16_t widths[SCA_MAX_COLS];
    scaRowWords(*t, widths);
    unsigned char oidBuf[OID_SIZE];
    oidEncode(oid, oidBuf);
    scaReqTable(rb, *t);
    rb->iRec = 1;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    rb->nCol = t->nCol;
    rb->pPr = widths;
    rb->szPr = 2 * t->nCol;
    rb->pRec = row;
    rb->szRec = t->rowLen;
    const int rc = scaReqCall(rb, 39);
    const int got = rb->nDone;
    rb->pOid = rb->pPr = rb->pRec = nullptr;
    // A code below 100 does not decide the result; nDone does. A call that went through but
    // brought no row answers ERR_INV_NCOL.
    if (rc >= 100) return rc;
    return got < 1 ? ERR_INV_NCOL : 0;
}

int scaDeleteSysRow(SDCB* s, int r, const OID& oid) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    unsigned char oidBuf[OID_SIZE];
    oidEncode(oid, oidBuf);
    scaReqTable(rb, *t);
    rb->iRec = 1;
    rb->pOid = oidBuf;
    rb->szOid = OID_SIZE;
    const int rc = scaReqCall(rb, RQ_DELETE_OID);
    rb->pOid = nullptr;
    return scaOk(rc) ? 0 : rc;
}

int scaScanSysTable(SDCB* s, int r, int linkCol, const OID& start, unsigned char* rows, int count) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    if (count <= 0) return 0;
    std::uint16_t widths[SCA_MAX_COLS];
    scaRowWords(*t, widths);
    scaReqTable(rb, *t);
    rb->iWord2 = SCA_SCAN_THREAD;
    rb->iWord1 = linkCol;
    rb->oidAux = start;
    rb->nCol = t->nCol;
    rb->pPr = widths;
    rb->szPr = 2 * t->nCol;
    // The negative count makes this one request that opens the scan, reads up to count rows and
    // closes it, so no scan is left to close afterwards.
    rb->iRec = -count;
    rb->pRec = rows;
    rb->szRec = t->rowLen * count;
    const int rc = scaReqCall(rb, RQ_SCAN_OPEN);
    rb->pPr = rb->pRec = nullptr;
    return scaOk(rc) ? 0 : rc;
}

int scaDeleteSysRows(SDCB* s, int r, int linkCol, const OID& start, int count) {
    const SysCatRow* t = nullptr;
    RB* rb = scaRowSetup(s, r, &t);
    if (rb == nullptr) return SCA_NO_SESSION;
    if (count <= 0) return 0;
    TranArea area;
    int rc = area.begin(s);
    unsigned char* oids = nullptr;
    if (rc == 0) rc = area.alloc(static_cast<std::size_t>(count) * OID_SIZE, &oids);
    if (rc != 0) return scaWorst(rc, area.end());
    // The chain's OIDs only, in one request that closes the scan.
    scaReqTable(rb, *t);
    // The OIDs are gathered before the first delete, while the rows that hold the links are still
    // there to follow.
    rb->iWord2 = SCA_SCAN_THREAD;
    rb->iWord1 = linkCol;
    rb->oidAux = start;
    rb->iRec = -count;
    rb->pOid = oids;
    rb->szOid = OID_SIZE * count;
    rc = scaReqCall(rb, RQ_SCAN_OPEN);
    // nDone is taken before the block is filled again for the delete. Only the first got entries
    // of oids hold OIDs, so a chain shorter than count deletes just those, and with none the
    // delete is left out.
    const int got = rb->nDone;
    if (scaOk(rc) && got > 0) {
        scaReqTable(rb, *t);
        rb->iRec = got;
        rb->pOid = oids;
        rb->szOid = OID_SIZE * got;
        rc = scaReqCall(rb, RQ_DELETE_OID);
    }
    rb->pOid = nullptr;
    if (scaOk(rc)) rc = 0;
    return scaWorst(rc, area.end());
}
