// Request kinds 5 (put data) and 6 (get data): long values move in pieces
// through the statement's piece buffer, stored under and read through the
// statement's long-value control id, which stays open between pieces.
//
// A value of any length passes through one buffer per statement, grown to
// the largest piece seen since the request memory was last released; the
// get-data reply points into it, so nothing is copied again in-process.
#include <cstring>

#include "cli/net/netmul.h"
#include "eng/engut/engoid.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exput.h"
#include "sql/ex/srcpool.h"
#include "sql/sv/svci.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svframe.h"
#include "sql/sv/svsqlreq.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"
#include "ut/src/utmem.h"

namespace {

constexpr const char* kSource = "svlong";
constexpr int kIdSize = 8;
constexpr std::int32_t kMinArea = 8;   // an empty piece still gets a data area

int refuse(SvFrame* f, int line, std::int32_t v1, std::int32_t v2 = 0) {
    return svSetError(f->stmt, nullptr, ERR_SQL_INTERNAL, line, kSource, v1, v2, 0);
}

// The statement's piece buffer with room for length bytes: the buffer
// itself at the first piece, a data area when there is none or the one
// there is too small; a smaller piece reuses the larger area.
int pieceBufferFor(SCMD* st, std::int32_t length, unsigned char** out) {
    Heap* heap = st->session->heap;
    if (st->pieceBuffer == nullptr) {
        void* p = nullptr;
        const int rc = utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(PieceBuffer), &p, &st->tmhp);
        if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(sizeof(PieceBuffer)), 0, 0);
        st->pieceBuffer = static_cast<PieceBuffer*>(p);
    }
    PieceBuffer* pb = st->pieceBuffer;
    if (pb->data == nullptr || pb->capacity < length) {
        const std::int32_t size = length > kMinArea ? length : kMinArea;
        void* p = nullptr;
        const int rc = utHeapAlloc(heap, HEAP_LVL_CMD, static_cast<std::size_t>(size), &p, &st->tmhp);
        if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, length, 0, 0);
        pb->data = static_cast<unsigned char*>(p);
        pb->capacity = size;
    }
    *out = pb->data;
    return 0;
}

int putDataWork(SvFrame* f) {
    SCMD* st = f->stmt;
    const RequestHeader* h = f->header;
    const std::int32_t flags = static_cast<std::uint16_t>(h->w1);
    const std::int32_t length = h->e;
    if (length < 0 || length > SV_PUT_PIECE_MAX) return refuse(f, __LINE__, length, flags);
    unsigned char* data = nullptr;
    int r = pieceBufferFor(st, length, &data);
    if (r != 0) return r;
    const bool first = (flags & EX_PIECE_FIRST) != 0;
    // A following piece names its value; the executor takes it only when it
    // is the value this statement's own first piece made.
    unsigned char id[kIdSize] = {};
    if (!first) netmulGet(f->block, id, nullptr, kIdSize);
    if (length > 0) netmulGet(f->block, data, nullptr, length);
    r = exPutData(st, st->rootNode, length, data, &st->longValueCbId, id, flags);
    if (r <= 99 && first) f->addPiece(st->longValueId, kIdSize);
    return r;
}

// Whether a long value of the rows the statement last delivered names this
// value of this table. A client reads only the long values its cursor was
// given, never one it names by guessing.
bool inReplyRows(const SCMD* st, const unsigned char* ids) {
    const ExecRecord* r = st->execRecord;
    const RowBuffer* rb = r != nullptr ? r->replyRows : nullptr;
    if (rb == nullptr || rb->data == nullptr || rb->nCols <= 0 || rb->count <= 0) return false;
    const int n = rb->nCols;
    const unsigned char* row = rb->data;
    const unsigned char* end = rb->data + (rb->capacity > 0 ? rb->capacity : 0);
    for (int i = 0; i < rb->count; ++i) {
        if (row + 2 * n > end) return false;
        const int len = exRowLength(row, n);
        if (len < 2 * n || row + len > end) return false;
        int start = 2 * n;
        for (int c = 1; c <= n; ++c) {
            const std::uint16_t w = leGet16(row + 2 * (c - 1));
            const int stop = w & 0x0FFF;
            if ((w & VK_MASK) == VK_BLOB && stop - start >= EX_LONG_HEADER_LEN && stop <= len) {
                // The value's header as the row carries it: the value's id,
                // its length, the table's id.
                const unsigned char* v = row + start;
                if (std::memcmp(v, ids, kIdSize) == 0 && std::memcmp(v + 12, ids + kIdSize, kIdSize) == 0)
                    return true;
            }
            if (stop >= start) start = stop;
        }
        row += len;
    }
    return false;
}

int getDataWork(SvFrame* f) {
    SCMD* st = f->stmt;
    const RequestHeader* h = f->header;
    unsigned char ids[2 * kIdSize];
    netmulGet(f->block, ids, nullptr, sizeof ids);
    const std::int32_t wanted = h->e;
    const std::int32_t offset = netJoinWords(h->w2, h->w3);
    if (wanted < 0 || wanted > SV_PUT_PIECE_MAX) return refuse(f, __LINE__, wanted);
    if (offset < 0) return refuse(f, __LINE__, offset);
    if (!inReplyRows(st, ids)) return refuse(f, __LINE__, offset, wanted);
    unsigned char* data = nullptr;
    int r = pieceBufferFor(st, wanted, &data);
    if (r != 0) return r;
    const OID blob = oidDecode(ids);
    CiTableId table{};
    table.oid = oidDecode(ids + kIdSize);
    std::int32_t got = 0;
    std::int32_t word = 0;
    SDCB* s = f->session;
    r = ciGetBb(s->rb, &table, &blob, offset, &got, wanted, data, h->w1, &st->longValueCbId, &word);
    if (r > 99) return svSetError(st, s, r, __LINE__, kSource, offset, wanted, 0);
    // The engine never hands out more than was asked for; a count outside
    // the buffer would send memory that is no part of the value.
    if (got < 0 || got > wanted) return refuse(f, __LINE__, got, wanted);
    f->reply->header.a = got;
    f->reply->header.b = word;
    if (got > 0) f->addPiece(data, got);
    return 0;
}

}  // namespace

int svPutDataRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, putDataWork);
}

int svGetDataRequest(SDCB* s, MessageBlock* block, const RequestHeader* h) {
    return svStatementFrame(s, block, h, getDataWork);
}
