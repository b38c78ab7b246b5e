// Request kinds 1 (prepare), 2 (execute), 3 (fetch) and 4 (execute direct).
//
// The pieces of a reply point into the statement block and into its
// request memory, which therefore stays until the statement's next request
// whenever a reply carries a description or rows.
#include "sql/sv/svsqlreq.h"

#include <cstring>

#include "cli/net/netmul.h"
#include "sql/cg/cgproj.h"
#include "sql/ex/exdml.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svsqlint.h"
#include "sql/svi/sviexec.h"
#include "sql/svi/svistmt.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

constexpr const char* kSource = "svsqlreq";

int refuse(SvFrame* f, int line, std::int32_t v1, std::int32_t v2 = 0) {
    return svSetError(f->stmt, nullptr, ERR_SQL_INTERNAL, line, kSource, v1, v2, 0);
}

bool textLengthOk(std::int16_t w) { return w >= 1 && w <= SV_TEXT_MAX; }
bool rowLimitOk(std::int32_t v) { return v >= SV_ROW_LIMIT_MIN && v <= SV_ROW_LIMIT_MAX; }

bool isQuery(const SCMD* st) { return st->rootNode != nullptr && st->rootNode->exTyp == EX_PROJ; }

// A new execution record in the statement's request memory.
// The record lives in the statement: the request memory was released just
// before, so no earlier execution still points at it.
int newExecRecord(SCMD* st, std::int16_t cursorStmt) {
    st->execStore = ExecRecord{};
    st->execRecord = &st->execStore;
    st->execRecord->cursorStmt = cursorStmt;
    return 0;
}

// Room for a parameter block of e bytes: the statement's own for a small
// one, else request memory. Zero-filled to the next 8 bytes, as a heap
// chunk is.
int paramRoom(SCMD* st, std::int32_t e, void** out) {
    if (e <= SV_PARAM_INLINE_BYTES) {
        const std::int32_t rounded = (e + 7) & ~7;
        std::memset(st->paramStore + e, 0, static_cast<std::size_t>(rounded - e));
        *out = st->paramStore;
        return 0;
    }
    const int r = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, static_cast<std::size_t>(e), out, &st->tmhp);
    return r != 0 ? svSetError(st, nullptr, r, __LINE__, kSource, e, 0, 0) : 0;
}

int runExecutor(SCMD* st, std::int32_t* bytes) {
    const auto& ex = sviExecEntries();
    if (ex.exExecute == nullptr) return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, 0, 0, 0);
    return ex.exExecute(st, bytes);
}

// ---------------------------------------------------------------------------

int prepareWork(SvFrame* f) {
    SCMD* st = f->stmt;
    st->paramCount = 0;
    st->columnCount = 0;
    const std::int16_t length = f->header->w1;
    if (!textLengthOk(length)) return refuse(f, __LINE__, length);
    int r = svsReleaseRequestMemory(st);
    SvsDescribe d{};
    if (r == 0) r = svsCompileText(f, length, &d);
    if (r > 99) {
        // The compile's memory goes; the compile's code stays the answer.
        svsReleaseRequestMemory(st);
        r = svsAutocommit(f, r);
        f->reply->header.flags = 0;
        f->reply->header.a = 0;
        return r;
    }
    r = svsAutocommit(f, r);
    if (r > 99) {
        if (d.key != nullptr) utHeapFree(st->session->heap, HEAP_LVL_CMD, &d.key);
        f->reply->header.flags = 0;
        f->reply->header.a = 0;
        return r;
    }
    svsAdoptDescribe(st, &d);
    if (d.data != nullptr) f->addPiece(d.data, d.length);
    if (const char* cursor = svsPositionedCursor(st->rootNode)) {
        f->reply->header.flags |= NET_FLAG_CURSOR_NAME;
        f->addPiece(cursor, NET_CURSOR_NAME_LEN);
    }
    return r;
}

// ---------------------------------------------------------------------------

int executeWork(SvFrame* f) {
    SCMD* st = f->stmt;
    const RequestHeader* h = f->header;
    ReplyHeader& reply = f->reply->header;
    reply.c = -1;
    const std::int32_t limit = netJoinWords(h->w1, h->w2);
    if (!rowLimitOk(limit)) return refuse(f, __LINE__, limit);
    const std::int16_t cursorStmt = h->w3;
    if (cursorStmt != -1 && sviStmtOf(f->session, cursorStmt) == nullptr) return refuse(f, __LINE__, cursorStmt);
    const std::int32_t e = h->e;
    if (e < 0 || e > SV_PARAM_BLOCK_MAX || (e > 0 && e < 8)) return refuse(f, __LINE__, e);
    // The description of the last prepare goes with the request memory;
    // its parameter count stays for the check of the block.
    const int nParams = st->paramCount;
    int r = svsReleaseRequestMemory(st);
    if (r != 0) return r;
    if ((r = newExecRecord(st, cursorStmt)) != 0) return r;
    ExecRecord* rec = st->execRecord;
    if (e > 0) {
        void* p = nullptr;
        if ((r = paramRoom(st, e, &p)) != 0) return r;
        netmulGet(f->block, p, nullptr, e);
        if (svCheckParamBlock(static_cast<const unsigned char*>(p), e, nParams) != 0) {
            svsReleaseRequestMemory(st);
            return refuse(f, __LINE__, e, nParams);
        }
        rec->params = p;
        rec->paramsLength = e;
    }
    if (cursorStmt != -1) netmulGet(f->block, rec->cursorOid, nullptr, sizeof rec->cursorOid);

    std::int32_t bytes = limit - SV_ROW_HEAD;
    r = runExecutor(st, &bytes);
    bool keep = false;
    if (r < NET_CODE_ROLLED_BACK) {
        if (isQuery(st)) {
            reply.flags |= NET_FLAG_ROWS;
            reply.b = svsRowBlock(f, bytes, true);
            keep = reply.b > 0;
        } else {
            reply.c = exDmlRowCount(st->rootNode);
            r = svsAutocommit(f, r);
        }
    }
    if (!keep) svsReleaseRequestMemory(st);
    return r;
}

// ---------------------------------------------------------------------------

int fetchWork(SvFrame* f) {
    SCMD* st = f->stmt;
    const ExecRecord* rec = st->execRecord;
    // A cursor that the executor closed (its last rows went out) is not
    // fetched from again.
    if (rec == nullptr || rec->replyRows == nullptr || !isQuery(st) ||
        static_cast<const ExProj*>(st->rootNode)->openFlag == 0)
        return refuse(f, __LINE__, 0);
    const auto& ex = sviExecEntries();
    std::int32_t bytes = 0;
    const int r = ex.exFetch != nullptr ? ex.exFetch(st, &bytes) : refuse(f, __LINE__, 1);
    const std::int32_t b = r < NET_CODE_ROLLED_BACK ? svsRowBlock(f, bytes, true) : 0;
    if (b > 0) {
        f->reply->header.flags = NET_FLAG_ROWS;
        f->reply->header.b = b;
    } else {
        svsReleaseRequestMemory(st);
    }
    return r;
}

// ---------------------------------------------------------------------------

int execDirectWork(SvFrame* f) {
    SCMD* st = f->stmt;
    const RequestHeader* h = f->header;
    ReplyHeader& reply = f->reply->header;
    st->paramCount = 0;
    st->columnCount = 0;
    reply.c = -1;
    if (!textLengthOk(h->w1)) return refuse(f, __LINE__, h->w1);
    const std::int32_t limit = netJoinWords(h->w2, h->w3);
    if (!rowLimitOk(limit)) return refuse(f, __LINE__, limit);
    int r = svsReleaseRequestMemory(st);
    if (r != 0) return r;
    SvsDescribe d{};
    r = svsCompileText(f, h->w1, &d);
    if (r > 99) {
        svsReleaseRequestMemory(st);
        reply.flags = 0;
        reply.a = 0;
        return r;
    }
    svsAdoptDescribe(st, &d);
    const char* cursor = svsPositionedCursor(st->rootNode);
    if (cursor != nullptr || st->paramCount > 0) {
        // The client executes with the values or the current row.
        if (cursor != nullptr) {
            reply.flags |= NET_FLAG_CURSOR_NAME;
            f->addPiece(cursor, NET_CURSOR_NAME_LEN);
        }
        if (d.data != nullptr) f->addPiece(d.data, d.length);
        return r;
    }
    const int compiled = r;
    if ((r = newExecRecord(st, -1)) != 0) {
        svsReleaseRequestMemory(st);
        reply.flags = 0;
        return r;
    }
    std::int32_t bytes = limit - SV_ROW_HEAD;
    r = runExecutor(st, &bytes);
    if (r == 0) r = compiled;
    const bool abandoned = r >= NET_CODE_ROLLED_BACK || (r > 99 && st->recompileFailed == 1);
    if (abandoned) {
        svsReleaseRequestMemory(st);
        reply.flags = 0;
        reply.a = 0;
        return r;
    }
    if (isQuery(st)) {
        if (d.data != nullptr) f->addPiece(d.data, d.length);
        reply.flags |= NET_FLAG_ROWS;
        reply.b = svsRowBlock(f, bytes, true);
    } else {
        // A statement with neither columns nor parameters describes nothing.
        reply.c = exDmlRowCount(st->rootNode);
        r = svsAutocommit(f, r);
        svsReleaseRequestMemory(st);
        reply.flags = 0;
        reply.a = 0;
    }
    return r;
}

}  // namespace

int svPrepareRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, prepareWork);
}

int svExecuteRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, executeWork);
}

int svFetchRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, fetchWork);
}

int svExecDirectRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, execDirectWork);
}
