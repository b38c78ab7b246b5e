// Requests 35 (open a scan), 42 (close it), 58 (position marks), and the
// installation of the scan requests into the engine.
#include <algorithm>
#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/bt/btupd.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanpriv.h"
#include "eng/scan/scanreq.h"
#include "eng/tran/tranops.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// Request codes as the dispatcher knows them. RQ_FETCH and RQ_CLOSE are also written into the
// request block by dbScanOpen when one request opens, fetches and closes.
constexpr int RQ_FETCH = 41;
constexpr int RQ_READ_OID = 39;
constexpr int RQ_CLOSE = 42;
constexpr int RQ_MARK = 58;

int noVtOpener(db_act* act) { return ENG_ERR1(act, ERR_INV_TB_ID, act->rb->oidTb.slo); }
// Never null: scanSetVtOpener puts noVtOpener in the place of a null argument, so dbScanOpen calls
// it without a test.
ScanVtOpenFn g_vtOpen = noVtOpener;

// Any nonzero slot passes here, so the installed opener also sees slots above 4 and must answer
// for them itself.
bool namesVirtualTable(const OID& t) { return t.pno == 0 && t.fno == 0 && t.ver == 0 && t.slo != 0; }

}  // namespace

// Returns the opener in force until now, so that a caller can put it back later.
ScanVtOpenFn scanSetVtOpener(ScanVtOpenFn fn) {
    ScanVtOpenFn old = g_vtOpen;
    g_vtOpen = fn != nullptr ? fn : noVtOpener;
    return old;
}

// Checks the request first, then fills a scan block by the scan kind, then opens it and, when iRec
// asks for rows, runs the fetch and close handlers on the same request block. scanId is set only
// after the open has succeeded, so a failed open answers 0.
int dbScanOpen(db_act* act) {
    RB* rb = act->rb;
    rb->nDone = 0;
    rb->scanId = 0;
    bool virt = false;
    // Must come before the catalog look-up and the version test: the opener replaces oidTb and
    // verTb by those of the temporary table it built.
    if (namesVirtualTable(rb->oidTb)) {
        int rc = g_vtOpen(act);
        if (rc != 0) return rc;
        virt = true;
    }
    const int how = rb->iWord2 & 0xFF;
    // A virtual table made for this scan goes again when the open fails.
    auto fail = [&](int code) {
        // The result of the drop is not looked at, so the caller gets the code that made the open
        // fail.
        if (virt) ittDrop(act, rb->oidTb);
        return code;
    };
    // A temporary table has a table scan only; kinds 22 and 23 end here.
    if (rb->oidTb.ver == OID_KIND_ITT && how != 21) return fail(ENG_ERR1(act, ERR_CANT_SCAN, how));
    unsigned char tbBuf[CA_TB_SIZE];
    unsigned char* row = tbBuf;
    int rc = caGetTuple(act, CA_KIND_TB, rb->oidTb, &row, CA_MODE_READ);
    if (rc != 0) return fail(rc);
    ca_tb tb;  // caTbDecode clears it before filling it
    caTbDecode(row, &tb);
    unsigned char ver[8];
    utSerialEncode(tb.verTb, ver);
    // Compared in the encoded 8-byte form the request carries. A request prepared for another
    // version of the table stops here, before a scan block exists.
    if (std::memcmp(ver, rb->verTb, 8) != 0)
        return fail(ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0),
                             static_cast<std::int32_t>(tb.verTb.w1)));
    // The request's lists are checked against their counts before use.
    if (rb->nCol < 0 || rb->nCol > SCAN_MAX_NCOL) return fail(ENG_ERR1(act, ERR_INV_NCOL, rb->nCol));
    // The list starts with one byte per column, so 3 columns need szCol of at least 3; compiled
    // blocks of computed columns make it longer.
    if (rb->nCol > 0 && rb->pCol != nullptr && rb->szCol < rb->nCol)
        return fail(ENG_ERR2(act, ERR_INV_NCOL, rb->nCol, rb->szCol));
    // Widths are u16 words: 3 columns take 6 bytes.
    if (rb->nCol > 0 && rb->pPr != nullptr && rb->szPr > 0 && rb->szPr < 2 * rb->nCol)
        return fail(ENG_ERR2(act, ERR_INV_NCOL, rb->nCol, rb->szPr));
    // projLen below is a 16-bit signed field, and a larger szCol would not survive the cast.
    if (rb->szCol < 0 || rb->szCol > 0x7FFF) return fail(ENG_ERR1(act, ERR_INV_NCOL, rb->szCol));

    db_scan* sc = nullptr;
    rc = scanAlloc(act, &sc);
    if (rc != 0) return fail(rc);
    const std::uint8_t iso = act->con != nullptr ? act->con->isolation : 0;
    const bool nullVer = tb.verTb.w0 == 0 && tb.verTb.w1 == 0;
    // Isolation 2 reads dirty in any case, isolation 1 only a table whose version is not zero. At
    // isolation 1 a table of version 0/0 is therefore scanned with lock mode 2, unless the request
    // itself sets 0x0800.
    const bool dirty = (rb->iWord2 & 0x0800) || iso == 2 || (iso == 1 && !nullVer);
    sc->flags = dirty ? SCF_DIRTY : 0;
    sc->lockMode = dirty ? 0 : 2;
    sc->table = rb->oidTb;
    switch (how) {
    case 21:
        sc->kind = SCAN_TABLE;
        if (tb.tbFlags & CA_TB_LIST) {
            sc->kind = SCAN_LIST;
            sc->flags |= SCF_FORWARD;
        }
        if (virt) sc->flags |= SCF_DROP;
        break;
    case 22: {
        sc->kind = SCAN_INDEX;
        if (rb->iWord1 == 6) sc->flags |= SCF_FORWARD;
        else if (rb->iWord1 != 7) rc = ENG_ERR1(act, ERR_INV_IWORD1, rb->iWord1);
        if (rc != 0) break;
        unsigned char btBuf[CA_BT_SIZE];
        unsigned char* bt = btBuf;
        rc = caGetTuple(act, CA_KIND_BT, rb->oidAux, &bt, CA_MODE_READ);
        if (rc != 0) break;
        ca_bt ix = caBtDecode(bt);
        // The index must belong to the table of the request, as its entries lead to rows of that
        // table only.
        if (!oidEqual(ix.oidTb, rb->oidTb)) {
            rc = ENG_ERR1(act, ERR_INV_IDX_ID, static_cast<std::int32_t>(rb->oidAux.pno));
            break;
        }
        // An open that fetches at once meets an unreadable root in its
        // first search, with the same code; a plain open reads it now.
        rc = btPrepIndexScan(act, rb->oidAux, bt, &ix, virt || rb->iRec == 0, &sc->info);
        break;
    }
    case 23:
        sc->kind = SCAN_THREAD;
        sc->linkCol = rb->iWord1;
        sc->startOid = rb->oidAux;
        break;
    default: rc = ENG_ERR1(act, ERR_INV_IWORD2, rb->iWord2); break;
    }
    if (rc == 0) {
        sc->pred = static_cast<const PredBlock*>(rb->pPred);
        sc->predSize = rb->szPred;
        sc->nCol = static_cast<std::int16_t>(rb->nCol);
        sc->proj = rb->nCol > 0 ? static_cast<std::uint8_t*>(rb->pCol) : nullptr;
        sc->projLen = static_cast<std::int16_t>(sc->proj != nullptr ? rb->szCol : 0);
        sc->widths = rb->nCol > 0 ? static_cast<std::uint16_t*>(rb->pPr) : nullptr;
        sc->knownTb = &tb;
        rc = scanOpen(act, sc);
        // Marks can be set up only on an open scan. When that fails, the scan is closed again here
        // before its block is freed below, and the larger of the two codes is reported.
        if (rc == 0 && (rb->iWord2 & 0xF000)) {
            rc = scanMarkInit(act, sc);
            if (rc != 0) rc = std::max(rc, scanClose(act, sc));
            else rb->iWord3 = 0;
        }
    } else {
        // The switch failed, so scanOpen never ran: the index information is given back by hand,
        // and fail is called only for its drop of a virtual table.
        if (sc->info != nullptr) btReleaseScan(act, sc->info);
        sc->info = nullptr;
        fail(0);
    }
    if (rc != 0) {
        scanFree(sc);
        return rc;
    }
    rb->scanId = sc->scanId;
    // iWord2 still holds the kind and flags of the open; cleared, they are not taken for options
    // of the fetch that follows.
    rb->iWord2 = 0;
    if (rb->iRec == 0) return 0;
    const bool closeAfter = rb->iRec < 0;
    // iRec -5 fetches 5 rows and then closes the scan.
    if (closeAfter) rb->iRec = -rb->iRec;
    rb->code = RQ_FETCH;
    rc = dbScanFetch(act);
    if (closeAfter && rb->scanId != 0) {
        rb->code = RQ_CLOSE;
        // The larger code wins, so the status of the fetch is kept when the close gives 0.
        rc = std::max(rc, dbScanClose(act));
        rb->scanId = 0;
    }
    return rc;
}

int dbScanClose(db_act* act) {
    RB* rb = act->rb;
    db_scan* sc = scanFind(act, rb->scanId);
    if (sc == nullptr) return ENG_ERR1(act, ERR_INV_SCAN_ID, rb->scanId);
    // The block is freed whatever scanClose answers, and its code is passed on.
    int rc = scanClose(act, sc);
    scanFree(sc);
    return rc;
}

int dbScanMark(db_act* act) {
    RB* rb = act->rb;
    db_scan* sc = scanFind(act, rb->scanId);
    if (sc == nullptr) return ENG_ERR1(act, ERR_INV_SCAN_ID, rb->scanId);
    if (rb->iWord2 == 0x1000) return scanMarkKeep(act, sc);
    // The take follows only a restore that succeeded; otherwise the code of the restore is the
    // answer.
    int rc = scanMarkRestore(act, sc);
    if (rc == 0) rc = scanMarkTake(act, sc);
    return rc;
}

void scanInstall() {
    dbSetHandler(RQ_SCAN_OPEN, EngineDispatchEntry{dbScanOpen, nullptr});
    dbSetHandler(RQ_READ_OID, EngineDispatchEntry{dbScanFetch, nullptr});
    dbSetHandler(RQ_FETCH, EngineDispatchEntry{dbScanFetch, nullptr});
    dbSetHandler(RQ_CLOSE, EngineDispatchEntry{dbScanClose, nullptr});
    dbSetHandler(RQ_MARK, EngineDispatchEntry{dbScanMark, nullptr});
    // Transaction ends close the scans; the other entries stay as installed.
    static TranOps ops;
    // Starts from the entries in force, so that only closeScans changes. The table is static
    // because its address is handed on and must outlive this call.
    ops = *tranOps();
    ops.closeScans = scanCloseAll;
    tranSetOps(&ops);
    utpdRegister();
}
