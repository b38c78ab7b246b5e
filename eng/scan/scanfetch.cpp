// Requests 41 (fetch the next rows of a scan) and 39 (read rows by OID):
// the delivered row layout and the end of a fetch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/scan/dbcolwd.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanplain.h"
#include "eng/scan/scanpriv.h"
#include "eng/scan/scanreq.h"
#include "eng/sm/sm.h"
#include "ut/src/utcolval.h"
#include "ut/src/uterrno.h"

namespace {

// Delivers rows into caller buffers for two requests, which dbScanFetch tells apart by the request
// code. fetchScan draws rows from an open scan and readByOid from a list of OIDs; both have
// setupDelivery check the buffers, then for a row find its directory and value base, call deliver,
// and call countRow once that succeeded. The Delivery struct carries the write positions from row
// to row and moves after a row has fitted, so the request's counters describe whole rows. Both set
// ACT_TOLERANT for dirty reads and put that bit back at the end. scanFetchCols stands apart: it
// builds one self-contained record from chosen columns of the scan's next row.
constexpr int RQ_READ_OID = 39;
constexpr int RQ_FETCH = 41;

// Where delivered rows go and how they are shaped.
struct Delivery {
    int nCol;
    const std::uint8_t* proj;      // null: columns 1..nCol
    // Length in bytes of the list together with the expression blocks behind it, so it may exceed
    // nCol.
    int projLen;
    const std::uint16_t* widths;   // null: values packed
    unsigned char* dh;             // next directory (null: none)
    unsigned char* rec;            // next value (null: none)
    // Fixed origin for szUsed and for the even alignment of shared rows.
    unsigned char* recStart;
    std::int64_t recLeft;
    bool shared;                   // directory and values in one buffer
    bool plain;                    // no computed column (scanPutPlain)
    unsigned char* oid;            // next OID slot (null: none)
};

// Delivers one row: its directory words (the projection's words, computed
// columns filled in by the projection) and its values. Nothing of the
// caller's counters moves unless the whole row fits, so a row that does not
// (21) is the first of the next fetch.
int deliver(db_act* act, Delivery& d, const unsigned char* dir, const unsigned char* base, const OID& rowOid,
            UtpdRowCtx* ctx, Pool* work, std::uint32_t* status) {
    // Work on copies; the error returns below leave d as it was, even though bytes behind the last
    // counted row may have been written.
    unsigned char* dh = d.dh;
    unsigned char* rec = d.rec;
    std::int64_t left = d.recLeft;
    if (d.shared) {
        // The words of a shared row come out of the value room first. Two columns with 5 and 4
        // bytes of values use 4 + 9 = 13 bytes, padded to 14 below.
        left -= 2 * d.nCol;
        if (left < 0) return ERR_REC_BUF_OVFL;
        dh = rec;
        rec += 2 * d.nCol;
    }
    // A second pointer, since dbColWords advances the one it is given while smProject needs the
    // start of this row's directory.
    unsigned char* cursor = dh;
    std::uint32_t flags = 0;
    // Without a value buffer there is nothing to walk, so a plain projection takes the branch that
    // writes words alone.
    if (d.plain && rec != nullptr) {
        // Words and values in one walk; the work pool is left as the
        // general path leaves it.
        int room = static_cast<int>(left);
        const int rc = scanPutPlain(dh, d.widths, dir, base, d.nCol, d.proj, rowOid, &rec, &room, &flags);
        if (work->head != nullptr) utpdPoolReset(work);
        if (rc != 0) return rc;
        left = room;
        // scanPutPlain takes the directory by value, so the step past this row's words is made
        // here.
        if (cursor != nullptr) cursor += 2 * d.nCol;
    } else {
        dbColWords(act, cursor != nullptr ? &cursor : nullptr, d.widths, dir, d.nCol, d.proj, &flags);
    }
    if (rec != nullptr && !d.plain) {
        // A projection without a list is columns 1 to nCol; with widths
        // every value takes its slot.
        const int projFlags = SM_PROJ_EXPRDIR | (d.widths != nullptr ? SM_PROJ_FIXED2 : 0);
        const SmProjEnv env{ctx, work};
        int room = static_cast<int>(left);
        // No status goes in, so a computed column that turns out NULL changes its word but not the
        // flags reported for the row.
        const int rc = smProject(act, d.widths, dh, &rec, &room, d.proj, d.projLen, d.nCol, dir, base, projFlags,
                                 rowOid, &env);
        if (rc != 0) return rc;
        left = room;
    }
    if (d.shared) {
        // A row of odd length gets one skipped byte, so the next row's directory words start at an
        // even distance from recStart. The byte is not written.
        if (((rec - d.recStart) & 1) != 0) {
            ++rec;
            --left;
        }
        if (left < 0) left = 0;
        d.rec = rec;
    } else {
        // The shared branch leaves d.dh alone because its directory is placed from d.rec for each
        // row.
        d.dh = dh != nullptr ? cursor : nullptr;
        d.rec = rec;
    }
    d.recLeft = left;
    if (d.oid != nullptr) {
        oidEncode(rowOid, d.oid);
        d.oid += OID_SIZE;
    }
    *status = flags;
    return 0;
}

// The buffers of the request, checked against the row width.
int setupDelivery(db_act* act, RB* rb, int nCol, const std::uint8_t* proj, int projLen,
                  const std::uint16_t* widths, std::int32_t rowWidth, bool plain, Delivery* d) {
    *d = Delivery{};
    d->nCol = nCol;
    d->proj = proj;
    d->projLen = projLen;
    d->widths = widths;
    d->rec = static_cast<unsigned char*>(rb->pRec);
    d->recStart = d->rec;
    d->recLeft = rb->pRec != nullptr ? std::max(0, rb->szRec) : 0;
    d->dh = static_cast<unsigned char*>(rb->pDh);
    // Sharing is recognised by equal pointers alone; buffers that merely overlap count as
    // separate.
    d->shared = rb->pDh != nullptr && rb->pDh == rb->pRec;
    // Request 39 reads its OIDs from this buffer, so it must not be written there; a scan fetch
    // returns them in it.
    d->oid = rb->code == RQ_FETCH ? static_cast<unsigned char*>(rb->pOid) : nullptr;
    d->plain = plain;
    // With slots the row size is known in advance, so a buffer too small for iRec rows is refused
    // before the first one: widths 2, 3 and 6 make 11, and two rows need 22. The 64-bit product
    // cannot wrap. Packed values are checked row by row instead.
    if (nCol != 0 && widths != nullptr && rb->pRec != nullptr) {
        if (static_cast<std::int64_t>(rb->szRec) < static_cast<std::int64_t>(rb->iRec) * rowWidth)
            return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, rowWidth);
        if (d->shared) return ENG_ERRL(act, ERR_INV_PDH);
    }
    // Caller's sizes, where given, bound the other buffers too.
    if (rb->pDh != nullptr && !d->shared && rb->szDh > 0 &&
        static_cast<std::int64_t>(rb->szDh) < static_cast<std::int64_t>(rb->iRec) * 2 * nCol)
        return ENG_ERR2(act, ERR_INV_PDH, rb->szDh, nCol);
    if (rb->pOid != nullptr && rb->szOid > 0 &&
        static_cast<std::int64_t>(rb->szOid) < static_cast<std::int64_t>(rb->iRec) * OID_SIZE)
        return ENG_ERR1(act, ERR_INV_PREC, rb->szOid);
    return 0;
}

// Call after deliver has succeeded, since szUsed is taken from the moved position. It is a running
// total that includes earlier rows and shared padding, and fetchState likewise gathers the bits of
// the rows so far.
void countRow(RB* rb, const Delivery& d, const OID& rowOid, std::uint32_t status) {
    rb->fetchState = static_cast<std::uint8_t>(rb->fetchState | status);
    ++rb->nDone;
    rb->oidRec = rowOid;
    rb->szUsed = d.rec != nullptr ? static_cast<std::int32_t>(d.rec - d.recStart) : 0;
}

// Fetches until iRec rows are counted or a code ends the loop, then uses that code to decide what
// becomes of the scan. Reaching the end of the rows and running out of buffer are codes too, so a
// nonzero return can come with delivered rows; nDone tells how many.
int fetchScan(db_act* act) {
    RB* rb = act->rb;
    rb->fetchState = 0;
    rb->nDone = 0;
    db_scan* sc = scanFind(act, rb->scanId);
    if (sc == nullptr) return ENG_ERR1(act, ERR_INV_SCAN_ID, rb->scanId);
    // Returns before the mode or the scan's pages are touched.
    if (rb->iRec <= 0) return 0;
    const std::uint8_t modeBefore = act->mode;
    if (sc->flags & SCF_DIRTY) act->mode |= ACT_TOLERANT;
    if ((sc->flags & SCF_KEEP) && sc->keptFrames[1] != nullptr) {
        sc->keptFrames[1]->scanMark = 0;
        sc->keptFrames[1] = nullptr;
    }
    Delivery d{};
    // The open found whether the projection has a computed column.
    int rc = setupDelivery(act, rb, sc->nCol, sc->proj, sc->projLen, sc->widths, sc->rowWidth,
                           sc->plainProj != 0 && sc->proj != nullptr, &d);
    // Rows to pass over before the first delivery; a negative count is taken as none.
    std::int32_t skip = std::max(0, rb->iWord3);
    const bool marks = sc->marks != nullptr && !(sc->flags & SCF_START);
    bool marked = false;
    // Must precede the first scanNext, so that the rows that follow are read from the restored
    // position.
    if (rc == 0 && marks && (rb->iWord2 & 0x2000)) rc = scanMarkRestore(act, sc);
    while (rc == 0 && rb->nDone < rb->iRec) {
        // Taken once, after the skipped rows and before the scan moves to the first delivered one.
        // With skip at 2, scanNext runs twice, the mark is taken, and the third call finds the row
        // to deliver.
        if (marks && !marked && skip == 0) {
            if (rb->iWord2 & 0x1000) rc = scanMarkKeep(act, sc);
            if (rc == 0) rc = scanMarkTake(act, sc);
            if (rc == 0 && (rb->iWord2 & 0x2000) && rb->iWord3 != 0) rc = scanMarkKeep(act, sc);
            marked = true;
            if (rc != 0) break;
        }
        rc = scanNext(act, sc);
        if (rc != 0) break;
        // Skipped rows are left before their record is looked up, so they cost no page access here
        // and do not count in nDone.
        if (skip > 0) {
            --skip;
            continue;
        }
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        unsigned char* fetched = nullptr;
        const std::uint8_t* proj = sc->proj;
        // A row comes from the key if the index alone suffices, from the record the scan already
        // holds, or else from a page pinned here. In the last case fetched is set and the page
        // must be unpinned after delivery.
        if (sc->kind == SCAN_INDEX && sc->indexOnly) {
            dir = sc->keyDir;
            base = sc->keyBase;
        } else if (sc->recDir != nullptr) {
            dir = sc->recDir;
            base = sc->recBase;
        } else {
            unsigned char* slot = nullptr;
            unsigned char* b = nullptr;
            rc = smGetRec(act, sc->pos.cur, sc->table, sc->recKind, nullptr, nullptr, &fetched, &slot, &dir, &b);
            // A record to be skipped is neither delivered nor counted; the loop moves on to the
            // next.
            if (rc == ERR_SKIP_REC) {
                rc = 0;
                continue;
            }
            if (rc != 0) break;
            base = b;
        }
        // The context is reused from row to row, so it must name the current record and have
        // loaded cleared before a computed column is evaluated.
        sc->rowCtx.table = sc->table;
        sc->rowCtx.rec = sc->pos.cur;
        sc->rowCtx.recKind = sc->recKind;
        sc->rowCtx.lockMode = sc->lockMode;
        sc->rowCtx.loaded = 0;
        d.proj = proj;
        std::uint32_t status = 0;
        rc = deliver(act, d, dir, base, sc->pos.cur, &sc->rowCtx, &sc->work, &status);
        // Unpinned after delivery because dir and base point into the page. The larger of the two
        // codes is kept, so success of one cannot hide failure of the other.
        if (fetched != nullptr) rc = std::max(rc, pageUnpin(act, fetched));
        if (rc != 0) break;
        countRow(rb, d, sc->pos.cur, status);
        // Tested after counting: the row that raises a bit named in fetchFlags is still delivered,
        // and is the last of this fetch.
        if (rb->fetchState & rb->fetchFlags) rc = ERR_TRF_TERM;
    }
    // The end of a fetch: the scan lets go of its pages, parked for the
    // next fetch, at its end for a return to its mark, or closed.
    int end = 0;
    if (rc == 0 || rc == ERR_TRF_TERM) {
        end = scanUnpin(act, sc, 0);
    } else if (rc == ERR_REC_BUF_OVFL) {
        end = scanUnpin(act, sc, 1);
    } else if (rc == ERR_NO_MORE_REC && sc->marks != nullptr) {
        end = scanUnpin(act, sc, 2);
    } else {
        // Other codes end the scan, including a refused buffer and running out of rows without
        // marks. The id is cleared, and sc must not be touched after scanFree.
        end = scanClose(act, sc);
        scanFree(sc);
        rb->scanId = 0;
    }
    // Puts back the one bit; other mode bits keep what the fetch made of them.
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_TOLERANT) | (modeBefore & ACT_TOLERANT));
    return std::max(rc, end);
}

// A table id that names one of the engine's catalogs (kind by slot).
bool namesCatalog(const RB* rb) {
    return rb->oidTb.pno == 2 && rb->oidTb.fno == 0 && rb->oidTb.slo <= 4 && rb->oidTb.ver != OID_KIND_ITT &&
           rb->iRec == 1;
}

// Reads the listed rows in order and stops at the first that fails, leaving nDone as the number
// delivered before it. Unlike fetchScan it passes over nothing: ERR_SKIP_REC from smGetRec ends
// the request as well.
int readByOid(db_act* act) {
    RB* rb = act->rb;
    rb->fetchState = 0;
    rb->nDone = 0;
    if (rb->iRec < 0) return ENG_ERR1(act, ERR_INV_NCOL, rb->iRec);
    if (rb->iRec > 0 && rb->pOid == nullptr) return ENG_ERRL(act, ERR_INV_PDH);
    // Checked here as well as in setupDelivery because the catalog branch decodes the first OID
    // before that function would run.
    if (rb->pOid != nullptr && rb->szOid > 0 && static_cast<std::int64_t>(rb->szOid) < static_cast<std::int64_t>(rb->iRec) * OID_SIZE)
        return ENG_ERR1(act, ERR_INV_PREC, rb->szOid);
    const unsigned char* oids = static_cast<const unsigned char*>(rb->pOid);
    if (namesCatalog(rb)) {
        const int kind = rb->oidTb.slo;
        unsigned char buf[256];
        unsigned char* row = buf;
        int rc = caGetTuple(act, kind, oidDecode(oids), &row, CA_MODE_READ);
        if (rc != 0) return rc;
        // A catalog row is copied raw, without directory words or projection, and cut to the
        // caller's size.
        if (rb->pRec != nullptr && rb->szRec > 0)
            std::memcpy(rb->pRec, row, std::min<std::size_t>(static_cast<std::size_t>(rb->szRec), caRowSize(kind)));
        return 0;
    }
    unsigned char tbBuf[CA_TB_SIZE];
    unsigned char* row = tbBuf;
    int rc = caGetTuple(act, CA_KIND_TB, rb->oidTb, &row, CA_MODE_READ);
    if (rc != 0) return rc;
    ca_tb tb{};
    caTbDecode(row, &tb);
    unsigned char ver[8];
    utSerialEncode(tb.verTb, ver);
    // The caller's version is held as bytes, so the stored one is encoded before comparing. This
    // comes before any row is read.
    if (std::memcmp(ver, rb->verTb, 8) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0), static_cast<std::int32_t>(tb.verTb.w1));
    const std::uint8_t iso = act->con != nullptr ? act->con->isolation : 0;
    const bool nullVer = tb.verTb.w0 == 0 && tb.verTb.w1 == 0;
    // Dirty by request bit, by isolation 2, or by isolation 1 if the table's version is not zero.
    const bool dirty = (rb->iWord2 & 0x0800) || iso == 2 || (iso == 1 && !nullVer);
    const int nCol = rb->nCol;
    if (nCol < 0 || nCol > SCAN_MAX_NCOL) return ENG_ERR1(act, ERR_INV_NCOL, nCol);
    // At least one list byte per column is required; more is allowed, as expression blocks may
    // follow.
    if (rb->pCol != nullptr && rb->szCol < nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szCol);
    if (rb->pPr != nullptr && rb->szPr > 0 && rb->szPr < 2 * nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szPr);
    // Owned, aligned copies of the caller's lists.
    std::vector<std::uint16_t> widths;
    std::int32_t rowWidth = 0;
    if (rb->pPr != nullptr && nCol > 0) {
        widths.resize(static_cast<std::size_t>(nCol));
        std::memcpy(widths.data(), rb->pPr, 2 * static_cast<std::size_t>(nCol));
        // The low twelve bits are the slot's width; the upper four are left out of the sum.
        for (std::uint16_t w : widths) rowWidth += w & 0x0FFF;
    }
    std::vector<std::uint8_t> proj;
    // An empty copy is passed on as null. Given the check above, a size of zero can occur with a
    // list only when nCol is 0.
    if (rb->pCol != nullptr && rb->szCol > 0) proj.assign(static_cast<const std::uint8_t*>(rb->pCol),
                                                          static_cast<const std::uint8_t*>(rb->pCol) + rb->szCol);
    Delivery d{};
    rc = setupDelivery(act, rb, nCol, proj.empty() ? nullptr : proj.data(), static_cast<int>(proj.size()),
                       widths.empty() ? nullptr : widths.data(), rowWidth,
                       scanPlainProj(proj.empty() ? nullptr : proj.data(), static_cast<int>(proj.size()), nCol), &d);
    if (rc != 0) return rc;
    const std::uint8_t modeBefore = act->mode;
    if (dirty) act->mode |= ACT_TOLERANT;
    // Context and pool serve all rows of the request and are freed once behind the loop, which is
    // why failures inside it break instead of returning.
    UtpdRowCtx ctx{};
    Pool work{};
    for (std::int32_t i = 0; rc == 0 && i < rb->iRec; ++i) {
        const OID oid = oidDecode(oids + OID_SIZE * i);
        const unsigned char* dir = nullptr;
        const unsigned char* base = nullptr;
        unsigned char* page = nullptr;
        // This branch leaves page null, so no unpin follows for its rows.
        if (rb->oidTb.ver == OID_KIND_ITT) {
            const unsigned char* pg = nullptr;
            std::uint16_t slot = 0;
            rc = ittGetRow(act, oid, rb->oidTb, &pg, &slot, &dir, &base);
        } else {
            unsigned char* slot = nullptr;
            unsigned char* b = nullptr;
            rc = smGetRec(act, oid, rb->oidTb, rb->oidTb.ver, nullptr, nullptr, &page, &slot, &dir, &b);
            // A small blob's value is no row.
            if (rc == 0 && smSlotIsSmallValue(page, slot)) {
                pageUnpin(act, page);
                rc = ENG_ERR(act, ERR_INV_REC_ID, oid.fno, static_cast<std::int32_t>(oid.pno), oid.slo);
            }
            base = b;
        }
        if (rc != 0) break;
        ctx.table = rb->oidTb;
        ctx.rec = oid;
        ctx.recKind = rb->oidTb.ver;
        ctx.lockMode = dirty ? 0 : 2;
        ctx.loaded = 0;
        std::uint32_t status = 0;
        rc = deliver(act, d, dir, base, oid, &ctx, &work, &status);
        if (page != nullptr) rc = std::max(rc, pageUnpin(act, page));
        if (rc != 0) break;
        countRow(rb, d, oid, status);
        if (rb->fetchState & rb->fetchFlags) rc = ERR_TRF_TERM;
    }
    utpdRowCtxFree(&ctx);
    utPoolFree(work.head);
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_TOLERANT) | (modeBefore & ACT_TOLERANT));
    return rc;
}

}  // namespace

int dbScanFetch(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    return act->rb->code == RQ_READ_OID ? readByOid(act) : fetchScan(act);
}

// Moves the scan one row on and writes nCol + 1 directory words followed by packed values. Columns
// 3 and 1 of the row (7, NULL, "seven") give a word 0 of 6, end offsets of 11 and 15, and 15 bytes
// in total. The scan is not closed on failure, and scanNext's code, such as the end of the rows,
// is returned as it is.
int scanFetchCols(db_act* act, db_scan* sc, int nCol, const std::uint8_t* cols, unsigned char* out, int size) {
    if (nCol < 0 || nCol > SCAN_MAX_NCOL || (nCol > 0 && cols == nullptr)) return ENG_ERR1(act, ERR_INV_NCOL, nCol);
    int rc = scanNext(act, sc);
    if (rc != 0) return rc;
    // An index scan that delivers from the key alone has its projection
    // turned into key positions at the open, so its columns are read from
    // the key here too.
    const bool fromKey = sc->kind == SCAN_INDEX && sc->indexOnly && sc->keyDir != nullptr;
    const unsigned char* dir = fromKey ? sc->keyDir : sc->recDir;
    const unsigned char* base = fromKey ? sc->keyBase : sc->recBase;
    unsigned char* fetched = nullptr;
    if (dir == nullptr) {
        unsigned char* slot = nullptr;
        unsigned char* b = nullptr;
        rc = smGetRec(act, sc->pos.cur, sc->table, sc->recKind, nullptr, nullptr, &fetched, &slot, &dir, &b);
        if (rc != 0) return rc;
        base = b;
    }
    const int hl = leGet16(dir) & 0x0FFF;
    // A directory of 8 bytes has four words, the first being its own length, so three columns; a
    // length below 2 counts as none.
    const int have = hl >= 2 ? hl / 2 - 1 : 0;
    // The caller's record is the bound: an index key's 1024 bytes, or a
    // sorted row's 3996, whose own key is bounded by the sort.
    const int limit = size;
    int pos = 2 * (nCol + 1);
    if (pos <= limit) lePut16(out, static_cast<std::uint16_t>(pos));
    for (int i = 1; i <= nCol; ++i) {
        const int c = cols[i - 1];
        // A column that is NULL, numbered 0 or past the record's last keeps these defaults: a NULL
        // word and no bytes, even if the source claims some.
        std::uint16_t kind = VK_NULL;
        int len = 0;
        const unsigned char* src = nullptr;
        if (c >= 1 && c <= have && (leGet16(dir + 2 * c) & VK_MASK) != VK_NULL) {
            const int s = leGet16(dir + 2 * (c - 1)) & 0x0FFF;
            kind = leGet16(dir + 2 * c) & VK_MASK;
            // An end offset that falls behind its start counts as an empty value.
            len = std::max(0, (leGet16(dir + 2 * c) & 0x0FFF) - s);
            src = base + s;
        }
        // Past the limit nothing more is written, but pos keeps growing so the error can report
        // the full length needed.
        if (pos + len <= limit) {
            if (len > 0) std::memcpy(out + pos, src, static_cast<std::size_t>(len));
            lePut16(out + 2 * i, static_cast<std::uint16_t>(kind | ((pos + len) & 0x0FFF)));
        }
        pos += len;
    }
    // Comes before the length check so that the error returns below leave no page pinned.
    if (fetched != nullptr) rc = pageUnpin(act, fetched);
    if (pos > limit) {
        // The bound tells the uses apart: above SCAN_KEY_BUF it is a sorted row that is too long,
        // otherwise an index key.
        if (limit > SCAN_KEY_BUF) return ENG_ERR1(act, ERR_REC_TOO_LONG, pos);
        if (act->rb != nullptr) engSetMsg(act->rb, " maximum key length is %d", SCAN_KEY_BUF);
        return ENG_ERR1(act, ERR_IDX_KEY_LONG, pos);
    }
    return rc;
}
