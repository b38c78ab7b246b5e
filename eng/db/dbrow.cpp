/*
 * Carries out the row steps that the changing requests have in common. dbRowCheckTable comes
 * first, since its DbRowTable supplies the table id, record kind and delete mode that later calls
 * use. dbRowFetch pins a record's pages and dbRowCopy turns the record into a DbRowImage, which
 * the column helpers and dbRowBlobOf read without the page. dbRowDelete joins these steps for one
 * row; the pins stay with the caller, who ends with dbRowUnpin. dbRowOpenScan builds the scan for
 * requests that find their rows by table or index.
 */
#include "eng/db/dbrow.h"

#include <algorithm>
#include <cstring>

#include "eng/blob/bbfo.h"
#include "eng/blob/bbhug.h"
#include "eng/blob/bbsml.h"
#include "eng/bt/btfmt.h"
#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/scan/scan.h"
#include "eng/page/pagefmt.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

int worst(int a, int b) { return std::max(a, b); }

}  // namespace

int dbRowCheckTable(db_act* act, const RB* rb, DbRowTable* out) {
    out->id = rb->oidTb;
    // A temporary table's made-up row is written into the caller's bytes.
    unsigned char* row = out->own;
    int rc = caGetTuple(act, CA_KIND_TB, rb->oidTb, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    // row may now point into out->own, so a DbRowTable has to stay where it is while row is in
    // use.
    out->row = row;
    caTbDecode(row, &out->tb);
    const ca_tb& tb = out->tb;
    unsigned char ver[SERIAL_SIZE];
    utSerialEncode(tb.verTb, ver);
    if (std::memcmp(ver, rb->verTb, SERIAL_SIZE) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0),
                        static_cast<std::int32_t>(tb.verTb.w1));
    if (tb.system != 0) return ENG_ERRL(act, ERR_UPD_SYS_TB);
    if (tb.tbFlags & CA_TB_LIST) return ENG_ERRL(act, ERR_CANT_MOD_LIST);
    if (rb->oidTb.ver == OID_KIND_NOJNL) act->mode |= ACT_NOJNL_TABLE;
    out->recKind = rb->oidTb.ver;
    out->delMode = out->recKind == 2 ? 1 : 2;
    return RTN_OK;
}

int dbRowCopy(db_act* act, const unsigned char* hdr, const unsigned char* base, DbRowImage* out) {
    int hl = 0, end = 0;
    if (hdr == nullptr || base == nullptr || !smHdrValid(hdr, REC_MAX_LEN, true, &hl, &end) || end > REC_MAX_LEN)
        return ENG_ERR1(act, ERR_PG_INV_DATA, hl);
    // Offsets count from the start of the header, so the data begins at base + hl even when hdr
    // lies elsewhere. Placed back to back in bytes, both parts are reached from one base.
    std::memcpy(out->bytes, hdr, static_cast<std::size_t>(hl));
    std::memcpy(out->bytes + hl, base + hl, static_cast<std::size_t>(end - hl));
    out->hl = hl;
    out->len = end;
    // The header has one 16-bit word more than there are columns: hl = 8 gives (8 - 2) / 2 = 3.
    out->nCol = (hl - 2) / 2;
    return RTN_OK;
}

std::uint16_t dbRowColKind(const DbRowImage& r, int c) {
    if (c < 1 || c > r.nCol) return VK_NULL;
    return leGet16(r.bytes + 2 * c) & VK_MASK;
}

int dbRowColLen(const DbRowImage& r, int c) {
    if (c < 1 || c > r.nCol) return 0;
    // The low 12 bits of word c say where column c ends, those of word c - 1 where it starts; the
    // bits above must be masked off first. Offsets 12 and 20 make a column of 8 bytes.
    return (leGet16(r.bytes + 2 * c) & 0x0FFF) - (leGet16(r.bytes + 2 * (c - 1)) & 0x0FFF);
}

const unsigned char* dbRowColData(const DbRowImage& r, int c) {
    // An absent column gets the end of the image, not null; its length is 0, so nothing may be
    // read there.
    if (c < 1 || c > r.nCol) return r.bytes + r.len;
    return r.bytes + (leGet16(r.bytes + 2 * (c - 1)) & 0x0FFF);
}

int dbRowFetch(db_act* act, const DbRowTable& t, const OID& oid, DbRowPins* pins, unsigned char** slot,
               unsigned char** homeSlot, const unsigned char** hdr, unsigned char** base) {
    // The pins are filled before the checks below, and a refusal there does not release them: the
    // caller still has to call dbRowUnpin.
    int rc = smGetRec(act, oid, t.id, t.recKind, &pins->home, homeSlot, &pins->page, slot, hdr, base);
    if (rc != RTN_OK) return rc;
    // A forward slot must lead to a record marked as moved there: anything
    // else is another row's record, which a change must never touch.
    if (*homeSlot != nullptr && (pgGet16(pins->page, static_cast<int>(*slot - pins->page)) & SL_SON) == 0)
        return ENG_ERR(act, ERR_PG_INV_DATA, oid.fno, static_cast<std::int32_t>(oid.pno), oid.slo);
    // A small blob's value is no row: a change by OID must not take it for one.
    if (smSlotIsSmallValue(pins->page, *slot))
        return ENG_ERR(act, ERR_INV_REC_ID, oid.fno, static_cast<std::int32_t>(oid.pno), oid.slo);
    return RTN_OK;
}

int dbRowUnpin(db_act* act, DbRowPins* pins) {
    int rc = RTN_OK;
    if (pins->page != nullptr) rc = pageUnpin(act, pins->page);
    // The home page is unpinned even when the first unpin failed, and the worse result is kept.
    if (pins->home != nullptr) rc = worst(rc, pageUnpin(act, pins->home));
    pins->page = nullptr;
    pins->home = nullptr;
    return rc;
}

int dbRowBlobOf(db_act* act, const DbRowImage& r, int c, BlobId* id) {
    if (dbRowColKind(r, c) != VK_BLOB) return 0;
    const int n = dbRowColLen(r, c);
    if (n == 0) return 0;
    if (n < OID_SIZE) return ENG_ERR2(act, ERR_BLOB_INV_BLOB, c, n);
    BlobId b = oidDecode(dbRowColData(r, c));
    if (oidIsNull(b) || bbIdIsInvalid(b)) return 0;
    *id = b;
    return 1;
}

int dbRowDropBlob(db_act* act, const BlobId& id) {
    switch (bbKind(id)) {
    case BB_HUGE: return bbDelHug(act, id);
    case BB_SMALL: return bbDelSml(act, id);
    case BB_FILE: return bbDropFo(act, id);
    default: return ENG_ERR2(act, ERR_BLOB_INV_BLOB, static_cast<std::int32_t>(id.pno), id.ver);
    }
}

int dbRowDupBlob(db_act* act, const BlobId& id) {
    switch (bbKind(id)) {
    case BB_HUGE: return bbAddRefHuge(act, id);
    case BB_SMALL: return bbAddRefSml(act, id);
    case BB_FILE: return bbAddRefFo(act, id);
    default: return ENG_ERR2(act, ERR_BLOB_INV_BLOB, static_cast<std::int32_t>(id.pno), id.ver);
    }
}

int dbRowDelete(db_act* act, const DbRowTable& t, BU* list, Pool* pool, UtBlock* mark, const OID& oid,
                DbRowPins* pins) {
    unsigned char* slot = nullptr;
    unsigned char* homeSlot = nullptr;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = dbRowFetch(act, t, oid, pins, &slot, &homeSlot, &hdr, &base);
    if (rc != RTN_OK) return rc;
    // The keys and the large values are read from a copy: the record's bytes
    // on the page go with its delete, and a key delete may touch the page.
    DbRowImage img;
    rc = dbRowCopy(act, hdr, base, &img);
    if (rc != RTN_OK) return rc;
    if (list != nullptr) {
        rc = btUpdKeys(act, list, 0, img.bytes, img.bytes, oid, pool);
        // Freed before the result is looked at, so that a failed key delete does not keep the
        // pool's memory.
        utPoolFreeToMark(pool, mark);
        if (rc != RTN_OK) return rc;
    }
    for (int c = 1; c <= img.nCol; ++c) {
        BlobId b{};
        rc = dbRowBlobOf(act, img, c, &b);
        // 1 means that a value was found and is no error code: the drop's result must replace it,
        // or the next check would end the delete.
        if (rc == 1) rc = dbRowDropBlob(act, b);
        if (rc != RTN_OK) return rc;
    }
    rc = smDelRec(act, pins->page, slot, t.delMode);
    // The home slot goes last, only once the record it leads to has been deleted.
    if (rc == RTN_OK && homeSlot != nullptr) rc = smDelRec(act, pins->home, homeSlot, t.delMode);
    return rc;
}

int dbRowOpenScan(db_act* act, const RB* rb, db_scan** out) {
    *out = nullptr;
    db_scan* sc = nullptr;
    int rc = scanAlloc(act, &sc);
    if (rc != RTN_OK) return rc;
    sc->flags = 0;
    sc->lockMode = 2;
    sc->table = rb->oidTb;
    sc->pred = static_cast<const PredBlock*>(rb->pPred);
    sc->predSize = rb->pPred != nullptr ? rb->szPred : 0;
    sc->nCol = 0;
    sc->proj = nullptr;
    sc->projLen = 0;
    sc->widths = nullptr;
    if (oidIsNull(rb->oidAux)) {
        sc->kind = SCAN_TABLE;
    } else {
        sc->kind = SCAN_INDEX;
        // A wrong iWord1 only sets rc: the scan already exists, so the failure has to reach the
        // clean-up at the end.
        if (rb->iWord1 == 6) sc->flags |= SCF_FORWARD;
        else if (rb->iWord1 != 7) rc = ENG_ERR1(act, ERR_INV_IWORD1, rb->iWord1);
        unsigned char btBuf[CA_BT_SIZE] = {};
        unsigned char* bt = btBuf;
        if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_BT, rb->oidAux, &bt, CA_MODE_READ);
        if (rc == RTN_OK) {
            ca_bt ix = caBtDecode(bt);
            // Without this check an index of another table would lead the request to rows outside
            // the table it names.
            if (!oidEqual(ix.oidTb, rb->oidTb))
                rc = ENG_ERR1(act, ERR_INV_IDX_ID, static_cast<std::int32_t>(rb->oidAux.pno));
            else
                rc = btPrepScan(act, rb->oidAux, &ix, &sc->info);
        }
    }
    if (rc == RTN_OK) rc = scanOpen(act, sc);
    if (rc != RTN_OK) {
        // The index part is released while the scan still points to it; *out stays null, so the
        // caller has nothing to free.
        if (sc->info != nullptr) btReleaseScan(act, sc->info);
        sc->info = nullptr;
        scanFree(sc);
        return rc;
    }
    *out = sc;
    return RTN_OK;
}
