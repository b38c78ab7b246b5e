// Request kinds 16 (statistics) and 18 (special columns): the answer is
// built as a temporary table that a small tree reads back sorted; the tree
// is described and run like a query, and the client fetches further rows
// and closes the statement as after any query.
#include "sql/sv/svcatreq.h"

#include <cstring>

#include "cli/net/netmul.h"
#include "sql/cg/cgproj.h"
#include "sql/cg/prestat.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svsqlint.h"
#include "sql/sv/svsqlreq.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"

namespace {

constexpr const char* kSource = "svcatreq";
constexpr int kArgBlock = 8;   // i16 first argument, 2 unused bytes, i16 second, i16 third

// The three words of the argument block.
struct CatalogArgs {
    std::uint16_t first;
    std::uint16_t second;
    std::uint16_t third;
};

using Builder = int (*)(SCMD* st, const CatalogArgs& args, char* const names[3], const std::int16_t lengths[3]);

int statistics(SCMD* st, const CatalogArgs& a, char* const n[3], const std::int16_t l[3]) {
    return preStatistics(st, n[0], l[0], n[1], l[1], n[2], l[2], a.second, a.third);
}

int specialColumns(SCMD* st, const CatalogArgs& a, char* const n[3], const std::int16_t[3]) {
    return preSpecialColumns(st, n[0], n[1], n[2], a.first, a.second, a.third);
}

int refuse(SCMD* st, int line, std::int32_t v1, std::int32_t v2 = 0) {
    return svSetError(st, nullptr, ERR_SQL_INTERNAL, line, kSource, v1, v2, 0);
}

int allocIn(SCMD* st, std::size_t size, HeapCmdList** key, void** out) {
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, out, key);
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(size), 0, 0);
    std::memset(*out, 0, size);
    return 0;
}

int catalogWork(SvFrame* f, Builder build) {
    SCMD* st = f->stmt;
    const RequestHeader* h = f->header;
    ReplyHeader& reply = f->reply->header;
    st->paramCount = 0;
    st->columnCount = 0;
    reply.c = -1;
    const std::int16_t lengths[3] = {h->w1, h->w2, h->w3};
    // Lengths and the row limit are checked before any of the body is read.
    for (const std::int16_t l : lengths)
        if (l < 0) return refuse(f->stmt, __LINE__, l);
    if (h->e < SV_ROW_LIMIT_MIN || h->e > SV_ROW_LIMIT_MAX) return refuse(st, __LINE__, h->e);
    unsigned char arg[kArgBlock];
    netmulGet(f->block, arg, nullptr, kArgBlock);
    const CatalogArgs args{leGet16(arg), leGet16(arg + 4), leGet16(arg + 6)};
    // The previous answer goes first: its open scans and tables, then the
    // request memory they live in.
    const auto& ex = sviExecEntries();
    if (st->rootNode != nullptr && ex.exCloseNode != nullptr) ex.exCloseNode(st, st->rootNode);
    int r = svsReleaseRequestMemory(st);
    if (r != 0) {
        netmulSkip(f->block, lengths[0] + lengths[1] + lengths[2]);
        return r;
    }
    void* p = nullptr;
    const std::size_t total = static_cast<std::size_t>(lengths[0]) + lengths[1] + lengths[2] + 3;
    if (utHeapAlloc(st->session->heap, HEAP_LVL_CMD, total, &p, &st->tmhp) != 0) {
        netmulSkip(f->block, lengths[0] + lengths[1] + lengths[2]);
        return svSetError(st, nullptr, ERR_OUT_OF_MEMORY, __LINE__, kSource, lengths[0], lengths[1], lengths[2]);
    }
    char* names[3];
    char* at = static_cast<char*>(p);
    for (int i = 0; i < 3; ++i) {
        names[i] = at;
        if (lengths[i] > 0) netmulGet(f->block, at, nullptr, lengths[i]);
        at[lengths[i]] = '\0';
        at += lengths[i] + 1;
    }
    if ((r = allocIn(st, sizeof(CompileArea), &st->tmhp, &p)) != 0) return r;
    st->compileArea = static_cast<CompileArea*>(p);
    r = build(st, args, names, lengths);
    if (r > 99 || st->rootNode == nullptr) {
        svsReleaseRequestMemory(st);
        return r > 99 ? r : refuse(st, __LINE__, 0);
    }
    const int built = r;
    SvsDescribe d{};
    if ((r = svsDescribeRoot(st, &d)) != 0) {
        svsReleaseRequestMemory(st);
        return r;
    }
    // From here the description goes with the reply whatever the code.
    svsAdoptDescribe(st, &d);
    if (d.data != nullptr) {
        f->addPiece(d.data, d.length);
        reply.flags |= NET_FLAG_DESCRIBE;
        reply.a = d.length;
    }
    if ((r = allocIn(st, sizeof(ExecRecord), &st->tmhp, &p)) != 0) return r;
    st->execRecord = static_cast<ExecRecord*>(p);
    st->execRecord->cursorStmt = -1;
    std::int32_t bytes = h->e - SV_ROW_HEAD;
    r = ex.exExecute != nullptr ? ex.exExecute(st, &bytes) : refuse(st, __LINE__, 1);
    if (r == 0) r = built;
    if (r >= NET_CODE_ROLLED_BACK) {
        svsReleaseRequestMemory(st);
        return r;
    }
    reply.b = svsRowBlock(f, bytes, true);
    if (reply.b > 0) reply.flags |= NET_FLAG_ROWS;
    return r;
}

int statisticsWork(SvFrame* f) { return catalogWork(f, statistics); }
int specialColumnsWork(SvFrame* f) { return catalogWork(f, specialColumns); }

}  // namespace

int svStatisticsRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, statisticsWork);
}

int svSpecialColumnsRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, specialColumnsWork);
}
