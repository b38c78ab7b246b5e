// Scan execution: engine scans into the node's row buffer, batch by batch.
#include "sql/ex/exscan.h"

#include <algorithm>
#include <cstring>

#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/uteval.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/ex/exscan";
constexpr int kOidRowBytes = 15;   // with row ids a batch is capped at 8192 / (15 x columns) rows

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, st->session, code, line, kSource, v1, v2, 0);
}

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// The engine's scan ended on its own: at its end (unless it keeps marks for
// a merge join) and on every error the engine closes the scan itself.
bool engineClosed(const ExScan* n, int rc) {
    // After 0 or a full buffer the scan is still open and can be asked for more. Callers clear
    // scanId when this returns true, so that the later close does not close the same engine scan
    // again.
    if (rc == 0 || rc == ERR_REC_BUF_OVFL) return false;
    return !(rc == ERR_NO_MORE_REC && (n->scanTyp & EX_SCAN_CLOSE_BITS) != 0);
}

// The projection list: one column number per delivered column.
struct ProjList {
    std::uint8_t bytes[CG_MAX_PROJ + 1];
    unsigned char* list = nullptr;
    std::int32_t length = 0;
    HeapCmdList* mark = nullptr;
};

// An expression scan gets a heap-built list. A result set or temporary table is read in column
// order, 1 to count. Other scans take the second byte of each pair in proj: for two columns,
// proj[1] and proj[3].
int buildList(SCMD* st, ExScan* n, ProjList* l) {
    if (n->exTyp == EX_EXPSCAN) return exScanFieldList(st, n->prjFld, n->nPrjFld, &l->list, &l->length, &l->mark);
    const int count = std::min<int>(n->nProj, CG_MAX_PROJ);
    if (n->exTyp == EX_RSET || n->exTyp == EX_TEMP) {
        for (int i = 0; i < count; ++i) l->bytes[i] = static_cast<std::uint8_t>(i + 1);
    } else {
        for (int i = 0; i < count; ++i) l->bytes[i] = n->proj[2 * i + 1];
    }
    l->list = count > 0 ? l->bytes : nullptr;
    l->length = count;
    return 0;
}

int columnsOf(const ExScan* n) { return n->exTyp == EX_EXPSCAN ? n->nPrjFld : n->nProj; }

// A buffer for the node in its source slot.
int takeBuffer(SCMD* st, ExScan* n) {
    SourceTable* t = sourcesOf(st);
    RowBuffer* b = n->rowBuf;
    if (b == nullptr) {
        const int rc = exTakeRowBuffer(st, &b);
        if (rc != 0) return record(st, rc, __LINE__, n->src);
        n->rowBuf = b;
    }
    b->ids = nullptr;
    b->idCapacity = 0;
    b->status = 0;
    b->nCols = static_cast<std::int16_t>(columnsOf(n));
    exResetRowBuffer(b, 0);
    if (t != nullptr && n->src >= 0 && n->src <= t->count) t->entry[n->src] = b;
    return 0;
}

// Each row id takes 8 bytes, so 182 rows need 1456.
int allocIds(SCMD* st, RowBuffer* b, std::int32_t rows) {
    const auto size = static_cast<std::size_t>(rows) * 8;
    const int rc = exTakeRowIds(st, b, size);
    if (rc != 0) return record(st, rc, __LINE__, static_cast<int>(size));
    return 0;
}

// The delivered rows' lengths as end offsets, the buffer positioned before
// its first row.
int finishRows(SCMD* st, RowBuffer* b, unsigned char* first, int nRows, int before) {
    int done = 0;
    const int rc = exLengthsToOffsets(st, first, b->nCols, nRows, &done);
    exResetRowBuffer(b, before + (rc == 0 ? nRows : done));
    return rc;
}

// Does nothing for other node types or when the id is all zero. The id is cleared after a
// successful drop, so the end of the rows and the later close can both call this.
int dropTemp(SCMD* st, ExScan* n) {
    static const CiTableId kNone{};
    if ((n->exTyp != EX_RSET && n->exTyp != EX_SORT) || std::memcmp(&n->tid, &kNone, sizeof kNone) == 0) return 0;
    const int rc = ciDropTable(st->session->rb, &n->tid);
    if (rc >= 100) return record(st, rc, __LINE__);
    n->tid = CiTableId{};
    return 0;
}

// The engine's answer to a refill of nDone rows.
int afterRefill(SCMD* st, ExScan* n, int rc, std::int32_t nDone) {
    RowBuffer* b = n->rowBuf;
    // This has to come before the end-of-rows case below, which reads scanId to tell whether the
    // engine has closed the scan and the temporary table may go.
    if (engineClosed(n, rc)) n->scanId = 0;
    b->status = static_cast<std::int16_t>(rc);
    if (rc == ERR_REC_BUF_OVFL) {
        // A full buffer without a single new row means that the next row does not fit in the free
        // space. Asking again would make no progress, so it is an error.
        if (nDone == 0) return record(st, ERR_SQL_INTERNAL, __LINE__, ERR_REC_BUF_OVFL);
        b->status = 0;
        return 0;
    }
    // At the end of its rows a scan that the engine keeps open (one a merge
    // may reposition to replay a group of equal keys) still reads its
    // table: the table goes at the close, not now.
    if (rc == ERR_NO_MORE_REC) return n->scanId == 0 ? dropTemp(st, n) : 0;
    if (rc > 10000) return -rc;
    if (rc >= 100) record(st, rc, __LINE__);
    return 0;
}

}  // namespace

// Mode 8192 (0x2000) first moves the buffer back to a remembered row: n is that row's index, so
// the cursor is set one before it and nextRow to its address. With n = 3 the cursor becomes 2 and
// the next step delivers row 3. Other modes go on from the current place and ignore n and
// position.
int exNextFilteredRow(SCMD* st, ex_t* node, int mode, int n, unsigned char* position) {
    auto* s = static_cast<ExScan*>(node);
    RowBuffer* b = s->rowBuf;
    if (b == nullptr) return s->endSt != 0 ? static_cast<int>(s->endSt) : static_cast<int>(ERR_NO_MORE_REC);
    if (mode == 8192) {
        b->cursor = n - 1;
        b->nextRow = position;
        b->hold = 0;
    }
    // A derived source's subquery factors sit on its sort or result set.
    const bool filtered = s->complexpred != nullptr;
    for (;;) {
        const int rc = exNextRow(b);
        if (rc != 0 || !filtered) return rc;
        // The subquery condition is evaluated against the row just made current. 0 accepts the
        // row, ERR_NO_MORE_REC rejects it and moves on to the next, and any other code ends the
        // search as an error.
        const int f = exFetchNode(st, s->complexpred);
        if (f == 0) return 0;
        if (f != ERR_NO_MORE_REC) return f;
    }
}

// For each key the host values are bound into the program, the program is evaluated, and the
// result is written into the target-row column that the key names. The first failure stops the
// loop and is recorded with the key's index; keys before it have already been stored.
int exEvalKeyExprs(SCMD* st, int count, KeyExpr** keys) {
    SourceTable* t = sourcesOf(st);
    for (int i = 0; i < count; ++i) {
        KeyExpr* k = keys[i];
        int rc = exBindPredHosts(&k->program, exParamsOf(st), t, st->session->heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__, i);
        // The evaluation's working memory belongs to one key. It is released on both the error and
        // the normal path, and only after the value has been copied into the column.
        Pool work{};
        const unsigned char* data = nullptr;
        std::uint16_t kind = 0;
        std::int16_t len = 0;
        rc = utCvtNewValue(k->program, &work, st, nullptr, 1, t, nullptr, nullptr, &data, &kind, &len);
        if (rc != 0) {
            utPoolFree(work.head);
            return record(st, rc, __LINE__, i);
        }
        // The column's declared type, not its current one: after an outer
        // row whose key was NULL the column holds a NULL, and taking its kind
        // and width from that would keep every later key NULL.
        std::uint16_t tc = 0;
        rc = exGetTargetColumnDeclared(st, k->source, k->column, &tc);
        if (rc == 0) {
            const bool isNull = (kind & VK_MASK) == VK_NULL;
            // A negative length counts as 0. For a kind other than VK_CHAR, an 8-byte value going
            // to a column declared 4 wide gives room 4. A NULL gives 0, so the column's type
            // becomes VK_NULL and no bytes are copied.
            const int n = isNull ? 0 : std::max(0, static_cast<int>(len));
            // The declared width bounds what the column takes.
            const int room = (tc & VK_MASK) == VK_CHAR ? n : std::min(n, tc & 0x0FFF);
            rc = exSetTargetColumnType(st, k->source, k->column, static_cast<std::uint16_t>((isNull ? VK_NULL : (tc & VK_MASK)) | room));
            unsigned char* to = nullptr;
            if (rc == 0) rc = exGetTargetColumnAddr(st, k->source, k->column, &to);
            if (rc == 0 && to != nullptr && room > 0) std::memcpy(to, data, static_cast<std::size_t>(room));
        }
        utPoolFree(work.head);
        if (rc != 0) return record(st, rc, __LINE__, i, k->column);
    }
    return 0;
}

// Works in two passes: the first binds each expression and adds up the size, the second copies.
// Both must round in the same way, or the copy would run past the allocation. With two expression
// fields of 10 and 12 bytes, the blocks start at 4 and 16 and the size is 28.
int exScanFieldList(SCMD* st, ProjField* fields, int count, unsigned char** list, std::int32_t* length, HeapCmdList** mark) {
    *list = nullptr;
    *length = 0;
    SourceTable* t = sourcesOf(st);
    std::int32_t size = count;
    for (int i = 0; i < count; ++i) {
        if (fields[i].kind != PF_EXPR) continue;
        // Binding comes before tlen is read, because it is given the address of the expression
        // pointer and may leave a different block there.
        const int rc = exBindPredHosts(&fields[i].expr, exParamsOf(st), t, st->session->heap, &st->exhp);
        if (rc != 0) return record(st, rc, __LINE__, i + 1);
        size = ((size + 3) & ~3) + fields[i].expr->tlen;
    }
    void* p = nullptr;
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, static_cast<std::size_t>(size > 0 ? size : 1), &p, mark);
    if (rc != 0) return record(st, rc, __LINE__, size);
    auto* out = static_cast<unsigned char*>(p);
    // The blocks start behind the count leading bytes, as in the size computation above.
    std::int32_t at = count;
    for (int i = 0; i < count; ++i) {
        out[i] = fields[i].kind == PF_EXPR ? 0xFF : fields[i].rtColumn;
        if (fields[i].kind != PF_EXPR) continue;
        at = (at + 3) & ~3;
        std::memcpy(out + at, fields[i].expr, static_cast<std::size_t>(fields[i].expr->tlen));
        at += fields[i].expr->tlen;
    }
    *list = out;
    *length = size;
    return 0;
}

namespace {

// The open; kept tells that the node still holds the buffer its close would
// have given back, which goes back where the open would have taken none.
int openScan(SCMD* st, ExScan* n, bool kept) {
    // A result set's endSt is not cleared here, since exOpenResultSet does that before it calls
    // exOpenScan.
    if (n->exTyp == EX_SCAN || n->exTyp == EX_EXPSCAN || n->exTyp == EX_FETCHFIRST) n->endSt = 0;
    ProjList l;
    int rc = buildList(st, n, &l);
    // Key values go into their target-row columns before the predicate is bound, because the
    // binding reads from the same sources and must find the values of this open.
    if (rc == 0 && n->nKeyExpr > 0) rc = exEvalKeyExprs(st, n->nKeyExpr, n->keyExpr);
    int bind = 0;
    if (rc == 0) {
        bind = exBindPredHostsMemo(exBindMemoOf(st, n->pred), &n->pred, exParamsOf(st), sourcesOf(st), st->session->heap,
                                   &st->exhp);
        // ERR_NULL_HOST is not a failure: it stays in bind while rc remains 0, and is handled
        // further down as an empty scan.
        if (bind != 0 && bind != ERR_NULL_HOST) rc = record(st, bind, __LINE__);
    }
    if (kept && rc != 0) exReleaseScanBuffer(st, n);
    // Read only after the binding, which receives the address of n->pred and can change it.
    const auto* pred = static_cast<const PredBlock*>(n->pred);
    const std::int32_t predLen = pred != nullptr ? pred->tlen : 0;
    const std::int32_t order = n->exTyp == EX_RSET || n->exTyp == EX_TEMP ? EX_ORDER_ASC : n->order;
    const int nCols = columnsOf(n);
    std::int32_t rows = 0;
    if (rc == 0 && n->fetchTyp != EX_NOFETCH) {
        rc = takeBuffer(st, n);
        // A single-row fetch asks for one row. Otherwise the byte size of the buffer serves as the
        // row limit, so that the space and not the row count ends a batch.
        rows = n->fetchTyp == EX_FETCHONE || n->fetchTyp == EX_FIRSTONLY ? 1 : EX_RBUF_BYTES;
        if (rc == 0 && n->exTyp == EX_SCAN && n->oidFetch == 1 && n->fetchTyp == EX_PREFETCH) {
            // With three columns, 8192 / 45 gives at most 182 rows per batch.
            rows = EX_RBUF_BYTES / (kOidRowBytes * (nCols > 0 ? nCols : 1));
            rc = allocIds(st, n->rowBuf, rows);
        }
    }
    RowBuffer* b = n->rowBuf;
    if (rc == 0 && bind == ERR_NULL_HOST) {
        // A NULL outer value in a key: no row can qualify, no engine scan.
        if (n->fetchTyp == EX_NOFETCH) {
            n->endSt = ERR_NO_MORE_REC;
            rc = ERR_NO_MORE_REC;
        } else {
            // The buffer looks like one whose scan has ended: no rows, and the end already in its
            // status. Without a buffer the end goes into endSt and is the open's own answer.
            b->status = ERR_NO_MORE_REC;
            exResetRowBuffer(b, 0);
        }
    } else if (rc == 0) {
        std::int32_t scanId = 0, nDone = 0;
        unsigned char* area = b != nullptr ? b->data : nullptr;
        const int e = ciOpenScan(st->session->rb, static_cast<std::int16_t>(n->scanTyp), &n->tid, &n->btid, nullptr, area,
                                 b != nullptr ? b->ids : nullptr, area, b != nullptr ? EX_RBUF_BYTES : 0, rows, nCols, l.list,
                                 l.length, n->pred, predLen, order, &scanId, &nDone);
        // An id is kept only for codes below 10000. With a buffer it is cleared again just below
        // if the engine has already closed the scan.
        n->scanId = e < 10000 ? static_cast<std::uint32_t>(scanId) : 0;
        if (b == nullptr) {
            rc = e;
        } else {
            if (engineClosed(n, e)) n->scanId = 0;
            b->status = static_cast<std::int16_t>(e);
            // A full first buffer is the normal case of a long scan, so the status goes back to 0
            // and later fetches can refill.
            if (e == ERR_REC_BUF_OVFL) b->status = 0;
            // A code above 10000 fails the open itself. One from 100 to 10000 is recorded, but the
            // open still succeeds with no rows, and the code waits in b->status for the fetch.
            if (e > 10000) {
                nDone = 0;
                rc = record(st, e, __LINE__);
            } else if (e >= 100) {
                record(st, e, __LINE__);
                nDone = 0;
            }
            if (rc == 0) {
                // One row is all that is wanted, so the status is set to the end even if the
                // engine has more; otherwise a fetch would go on to refill.
                if (n->fetchTyp == EX_FIRSTONLY) b->status = static_cast<std::int16_t>(e >= 100 ? e : static_cast<int>(ERR_NO_MORE_REC));
                if (n->fetchTyp == EX_FETCHONE) {
                    b->status = static_cast<std::int16_t>(e >= 100 ? e : static_cast<int>(ERR_NO_MORE_REC));
                    // The row made up here is a directory of VK_NULL entries without value bytes,
                    // 6 bytes for three columns. After an engine error no such row is made, so the
                    // error is not hidden behind NULLs.
                    if (nDone == 0 && e < 100) {
                        // No row: the answer is one row of NULLs.
                        for (int c = 0; c < nCols; ++c) lePut16(b->data + 2 * c, VK_NULL);
                        nDone = 1;
                    }
                }
                rc = finishRows(st, b, b->data, nDone, 0);
            }
        }
    }
    // Reached on failure as well as success, so a heap-built list does not outlive the open. An
    // error in freeing it is reported only if nothing failed before.
    if (l.mark != nullptr) {
        const int f = utHeapFree(st->session->heap, HEAP_LVL_CMD, &l.mark);
        if (f != 0 && rc == 0) rc = record(st, f, __LINE__, rc);
    }
    return rc;
}

}  // namespace

int exOpenScan(SCMD* st, ex_t* node) { return openScan(st, static_cast<ExScan*>(node), false); }

// The close and the open of exCloseScan and exOpenScan, the row buffer kept
// between them instead of going to the spare list and straight back.
int exReopenScan(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExScan*>(node);
    // Without a buffer to keep there is nothing to gain, so the plain close and open are run.
    if (n->rowBuf == nullptr || n->fetchTyp == EX_NOFETCH) {
        const int rc = exCloseScan(st, node);
        return rc != 0 ? rc : exOpenScan(st, node);
    }
    // The engine scan ends before dropTemp, which may remove the table it reads.
    if (n->scanId != 0) {
        const int rc = ciCloseScan(st->session->rb, static_cast<std::int32_t>(n->scanId));
        if (rc >= 100) return record(st, rc, __LINE__, static_cast<int>(n->scanId));
    }
    n->scanId = 0;
    int rc = dropTemp(st, n);
    if (rc == 0 && n->complexpred != nullptr) rc = exCloseNode(st, n->complexpred);
    // The open will not run after this failure, so the kept buffer is given back here.
    if (rc != 0) {
        exReleaseScanBuffer(st, n);
        return rc;
    }
    exRenewRowBuffer(n->rowBuf);
    return openScan(st, n, true);
}

// Hands out the next buffered row. When the buffer is used up, it asks the engine for another
// batch and tries again, so a batch in which the subquery condition rejects every row just leads
// to the next one.
int exFetchScan(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExScan*>(node);
    for (;;) {
        RowBuffer* b = n->rowBuf;
        if (b == nullptr) return n->endSt != 0 ? static_cast<int>(n->endSt) : static_cast<int>(ERR_NO_MORE_REC);
        // Without a subquery condition every row is taken as it comes.
        const int rc = n->complexpred == nullptr ? exNextRow(b) : exNextFilteredRow(st, node, 0, 0, nullptr);
        if (rc == 0) return 0;
        if (rc != ERR_RBUF_EMPTY) {
            // The final code is remembered on the node, so that a fetch after the buffer has gone
            // gives the same answer. Codes of 100 or more replace what is there; smaller ones can
            // only raise it.
            if (rc >= 100 || rc > n->endSt) n->endSt = static_cast<std::int16_t>(rc);
            return rc;
        }
        // The buffer is used up: the engine writes behind the kept row.
        unsigned char* at = b->nextRow;
        // If the kept row ends at byte 120, the engine gets the 8072 bytes behind it.
        const std::int32_t used = static_cast<std::int32_t>(at - b->data);
        const std::int32_t free = EX_RBUF_BYTES - used;
        std::int32_t cap = EX_RBUF_BYTES;
        unsigned char* oids = nullptr;
        if (b->ids != nullptr) {
            // The first id slot stays with the kept row, so new ids start 8 bytes in and one row
            // fewer fits: a capacity of 1456 bytes allows 181 rows.
            cap = static_cast<std::int32_t>(b->idCapacity / 8) - 1;
            oids = b->ids + 8;
        }
        std::int32_t nDone = 0;
        // With no open engine scan the answer is simply the end of rows. It goes through
        // afterRefill like a real one, so the status is set and the next turn of the loop delivers
        // it.
        const int e = n->scanId != 0
                          ? ciFetch(st->session->rb, static_cast<std::int32_t>(n->scanId), at, oids, at, free, cap, columnsOf(n),
                                    nullptr, &nDone)
                          : ERR_NO_MORE_REC;
        const int r = afterRefill(st, n, e, nDone);
        if (r < 0) return -r;
        if (r != 0) return r;
        const int c = finishRows(st, b, at, nDone, 1);
        if (c != 0) return c;
    }
}

int exFetchBuffered(SCMD*, ex_t* node) {
    auto* n = static_cast<ExScan*>(node);
    if (n->rowBuf == nullptr) return n->endSt != 0 ? static_cast<int>(n->endSt) : static_cast<int>(ERR_NO_MORE_REC);
    return exNextRow(n->rowBuf);
}

// Reads the one row that a row id names. No engine scan is started, so scanId is left as it is and
// the close has only the buffer to give back.
int exOpenOidScan(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExScan*>(node);
    n->endSt = 0;
    int rc = exBindPredHosts(&n->pred, exParamsOf(st), sourcesOf(st), st->session->heap, &st->exhp);
    if (rc != 0) return record(st, rc, __LINE__);
    ProjList l;
    buildList(st, n, &l);
    rc = takeBuffer(st, n);
    if (rc != 0) return rc;
    RowBuffer* b = n->rowBuf;
    // For these nodes pred holds an OidHostRef and not a PredBlock. It is read only after the
    // binding above has put the host's value in place.
    auto* ref = static_cast<OidHostRef*>(n->pred);
    std::uint8_t oid[8];
    std::memcpy(oid, ref->oid, 8);
    int e = ciReadByOid(st->session->rb, &n->tid, nullptr, b->data, oid, b->data, EX_RBUF_BYTES, 1, n->nProj, l.list, l.length,
                        n->scanTyp);
    int nRows = 1;
    if (e == 0) {
        // The end is set together with the row: the fetch delivers it once and then reports the
        // end without a refill.
        b->status = ERR_NO_MORE_REC;
    } else {
        record(st, e, __LINE__);
        // A row id that names no file, page or record is the statement's
        // bad OID.
        if (e == ERR_INV_FL_NUM || e == ERR_PG_NUM || e == ERR_INV_REC_ID) {
            e = ERR_INV_OID_SPEC;
            record(st, e, __LINE__);
        }
        // A failed read does not fail the open. The code stays in the status of an empty buffer,
        // where the fetch finds it.
        b->status = static_cast<std::int16_t>(e);
        nRows = 0;
    }
    rc = finishRows(st, b, b->data, nRows, 0);
    if (rc == 0 && b->count > 0) {
        // The row's id is the one it was read by, so it is copied into the buffer's id area for
        // users of the current row's id.
        rc = allocIds(st, b, b->count);
        if (rc == 0) std::memcpy(b->ids, oid, 8);
    }
    return rc;
}

// Clears the source slot only if it still holds this node's buffer. Calling it again is harmless,
// because rowBuf is null after the first time.
void exReleaseScanBuffer(SCMD* st, ExScan* n) {
    if (n->rowBuf == nullptr) return;
    SourceTable* t = sourcesOf(st);
    if (t != nullptr && n->src >= 0 && n->src <= t->count && t->entry[n->src] == n->rowBuf) t->entry[n->src] = nullptr;
    exFreeRowBuffer(t, n->rowBuf);
    n->rowBuf = nullptr;
}

// The engine scan is closed first, then the temporary table it read is dropped, then the buffer
// goes back. If one of the first two steps fails, the close returns early with the buffer still on
// the node.
int exCloseScan(SCMD* st, ex_t* node) {
    auto* n = static_cast<ExScan*>(node);
    int rc = 0;
    // Every open engine scan is closed, also one abandoned before its end.
    if (n->scanId != 0) {
        rc = ciCloseScan(st->session->rb, static_cast<std::int32_t>(n->scanId));
        if (rc >= 100) return record(st, rc, __LINE__, static_cast<int>(n->scanId));
    }
    n->scanId = 0;
    rc = dropTemp(st, n);
    if (rc != 0) return rc;
    exReleaseScanBuffer(st, n);
    if (n->complexpred != nullptr) rc = exCloseNode(st, n->complexpred);
    return rc;
}

int exFetchScanMode(SCMD* st, ex_t* node, int mode, std::int32_t* position, unsigned char** savedRow, std::int32_t* base,
                    int groupFlag) {
    auto* n = static_cast<ExScan*>(node);
    RowBuffer* b = n->rowBuf;
    if (b == nullptr) return n->endSt != 0 ? static_cast<int>(n->endSt) : static_cast<int>(ERR_NO_MORE_REC);
    // A nonzero mode without a saved row has nothing in the buffer to go back to, so it goes
    // straight to the engine. Otherwise the buffer is tried first, with the row index counted from
    // *base: position 7 and base 4 give row 3.
    if (!(*savedRow == nullptr && mode != 0)) {
        const int rc = exNextFilteredRow(st, node, mode, *position - *base, *savedRow);
        if (rc != ERR_RBUF_EMPTY) return rc;
    }
    const std::int32_t keep = *position;
    if (mode == 0x1000) *position = *base;
    // A replay fills the buffer again from its start, since none of its rows are needed. The other
    // modes write behind the last row, which must stay readable.
    unsigned char* at = mode == 0x2000 ? b->data : b->nextRow;
    const std::int32_t free = EX_RBUF_BYTES - static_cast<std::int32_t>(at - b->data);
    if (mode != 0x2000) *base = -1;
    std::int32_t nDone = 0;
    const int e = n->scanId != 0 ? ciFetchEx(st->session->rb, static_cast<std::int32_t>(n->scanId), at, nullptr, at, free,
                                             EX_RBUF_BYTES, columnsOf(n), nullptr, mode, mode == 0x2000 ? *position : 0, &nDone)
                                 : ERR_NO_MORE_REC;
    *position = keep;
    // Done only after the engine call, which needs the old position to find the group again. The
    // buffer now starts at that row, so both numbers count from 0.
    if (mode == 0x2000) *position = *base = 0;
    const int r = afterRefill(st, n, e, nDone);
    if (r < 0) return -r;
    if (r != 0) return r;
    // Must match the choice of at above: one kept row when the engine wrote behind it, none after
    // a replay.
    const int kept = mode == 0 || mode == 0x1000 ? 1 : 0;
    int rc = finishRows(st, b, at, nDone, kept);
    if (rc != 0) return rc;
    rc = exNextRow(b);
    // With groupFlag 0 the first new row becomes the one to return to. Otherwise the saved row is
    // cleared, as the refill may have overwritten it, and the next call with a nonzero mode goes
    // to the engine.
    if (groupFlag == 0) {
        *savedRow = b->current;
        *position = *base;
    } else {
        *savedRow = nullptr;
    }
    return rc;
}

void exInstallScans() {
    for (const int code : {EX_SCAN, EX_EXPSCAN}) {
        exSetHandlers(code, ExHandlers{exOpenScan, exFetchScan, exCloseScan, nullptr});
        exSetReopen(code, exReopenScan);
    }
    // Opened like any scan but fetched without a refill: what the open delivered is all there is.
    exSetHandlers(EX_FETCHFIRST, ExHandlers{exOpenScan, exFetchBuffered, exCloseScan, nullptr});
    for (const int code : {EX_SELOBJ, EX_SELHVOBJ}) exSetHandlers(code, ExHandlers{exOpenOidScan, exFetchBuffered, exCloseScan, nullptr});
}
