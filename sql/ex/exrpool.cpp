// Result pool execution: batches of the child's rows in the pool's own
// buffer; at each buffer end the current row is kept at the front and the
// buffer is refilled behind it, so that the current and the next row are
// always both in the buffer.
#include "sql/ex/exrpool.h"

#include "sql/ex/exmain.h"
#include "sql/ex/rbufput.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/exrpool";

int record(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, st->session, code, line, kSource, v1, 0, 0); }

SourceTable* sourcesOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// Fills the buffer behind its write position and turns the new rows'
// lengths into offsets; on a conversion failure only the rows before it stay.
int fill(SCMD* st, ExRpool* p, int kept) {
    RowBuffer* b = p->rowBuf;
    unsigned char* from = b->nextRow;
    const int rc = exFillRows(st, b, 0, &p->endSt, &p->fillSt, p->nProj, p->proj, p->prjFld, p->exKid, nullptr);
    const int fresh = b->count - kept;
    int done = fresh;
    const int cv = fresh > 0 ? exLengthsToOffsets(st, from, b->nCols, fresh, &done) : 0;
    if (cv != 0) {
        b->count = static_cast<std::int16_t>(kept + done);
        return cv;
    }
    return rc;
}

}  // namespace

int exRpoolOpen(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExRpool*>(node);
    SourceTable* t = sourcesOf(st);
    if (t == nullptr || p->src < 1 || p->src > t->count) return record(st, ERR_SQL_INTERNAL, __LINE__, p->src);
    if (p->rowBuf == nullptr) {
        RowBuffer* b = nullptr;
        const int rc = exTakeRowBuffer(st, &b);
        if (rc != 0) return record(st, rc, __LINE__, p->src);
        p->rowBuf = b;
    }
    t->entry[p->src] = p->rowBuf;
    p->fillSt = 0;
    p->endSt = 0;
    RowBuffer* b = p->rowBuf;
    b->nCols = p->nProj;
    exResetWriteBuffer(b);
    int rc = exOpenNode(st, p->exKid);
    if (rc != 0) return rc;
    rc = fill(st, p, 0);
    const int n = b->count;
    exResetRowBuffer(b, n);
    if (n == 0 && p->endSt != 0) b->status = p->endSt;
    return rc;
}

int exRpoolFetch(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExRpool*>(node);
    RowBuffer* b = p->rowBuf;
    if (b == nullptr) return p->endSt != 0 ? static_cast<int>(p->endSt) : static_cast<int>(ERR_NO_MORE_REC);
    int rc = exNextRow(b);
    if (rc != ERR_RBUF_EMPTY) return rc;
    if (p->endSt != 0) {
        // The child ended at an earlier fill: the kept row is the last one.
        b->status = p->endSt;
        return 0;
    }
    // The last row is current and at the front: refill behind it.
    b->count = 1;
    b->cursor = exRowLength(b->data, b->nCols);
    b->nextRow = b->data + b->cursor;
    rc = fill(st, p, 1);
    exResetRowBuffer(b, b->count);
    const int moved = exNextRow(b);
    if (rc != 0) return rc;
    if (b->count == 1 && p->endSt != 0) b->status = p->endSt;
    return moved;
}

int exRpoolClose(SCMD* st, ex_t* node) {
    auto* p = static_cast<ExRpool*>(node);
    const int rc = exCloseNode(st, p->exKid);
    if (rc == 0 && p->rowBuf != nullptr) {
        SourceTable* t = sourcesOf(st);
        if (t != nullptr && p->src >= 1 && p->src <= t->count && t->entry[p->src] == p->rowBuf) t->entry[p->src] = nullptr;
        exFreeRowBuffer(t, p->rowBuf);
        p->rowBuf = nullptr;
    }
    return rc;
}
