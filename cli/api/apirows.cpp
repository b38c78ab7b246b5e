// The readers of the two reply parts that describe and carry a result: the
// DescribeBlock and the RowBlock. Every count, length and end offset that the
// engine sends is checked against the bytes that arrived before anything is
// served from them, so a malformed reply is answered with 5301 and nothing is
// read outside its buffer; a part that is refused is still read (or passed
// over) whole, so the next reply starts where it should.
#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/net/netmsg.h"
#include "cli/odbc/odblk.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utswap.h"
#include "ut/src/utval.h"

namespace {

constexpr std::int32_t kMaxDescribeLength =
    API_DESC_HEAD_SIZE + API_COLUMN_DESC_SIZE * API_MAX_DESCRIBED_COLUMNS +
    API_PARAM_DESC_SIZE * API_MAX_DESCRIBED_PARAMS;

std::int16_t readS16(const unsigned char* p, bool swapped) {
    std::uint16_t v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    if (swapped) v = static_cast<std::uint16_t>((v >> 8) | (v << 8));
    return static_cast<std::int16_t>(v);
}

std::int32_t readS32(const unsigned char* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A value of the given kind fits its bytes.
bool valueFits(std::uint16_t kind, const unsigned char* v, int n) {
    switch (kind) {
    case VK_BIN:
    case VK_CHAR:
        return true;
    case VK_INT:
        return n == 2 || n == 4;
    case VK_FLT:
        return n == 4 || n == 8;
    case VK_OID:
        return n == 8;
    case VK_BLOB: {
        if (n < 20) return false;
        static const unsigned char inlineId[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        if (std::memcmp(v, inlineId, 8) != 0) return n == 20;
        const std::int32_t total = readS32(v + 8);
        return total >= 0 && total <= n - 20;
    }
    case VK_DEC: {
        PackedDecimal d{};
        return utDecLoad(std::span<const std::uint8_t>(v, static_cast<std::size_t>(n)), &d) == 0;
    }
    case VK_NULL:
        return n == 0;
    default:
        return false;
    }
}

// The lengths each value kind fits, by the kind's top four bits: a bit per
// length up to 8 for the kinds of fixed sizes (none for a kind the engine
// never sends), or any length, or a look at the value itself (valueFits).
constexpr std::uint32_t kFitsAnyLength = 0xFFFFFFFFu;
constexpr std::uint32_t kFitsByContent = 0xFFFFFFFEu;
constexpr std::uint32_t kLengthsThatFit[16] = {
    kFitsAnyLength,             // VK_BIN
    kFitsAnyLength,             // VK_CHAR
    (1u << 2) | (1u << 4),      // VK_INT
    (1u << 4) | (1u << 8),      // VK_FLT
    1u << 8,                    // VK_OID
    kFitsByContent,             // VK_BLOB
    kFitsByContent,             // VK_DEC
    0, 0, 0, 0, 0, 0, 0, 0,
    1u << 0,                    // VK_NULL
};
static_assert(VK_BIN >> 12 == 0 && VK_CHAR >> 12 == 1 && VK_INT >> 12 == 2 && VK_FLT >> 12 == 3 &&
              VK_OID >> 12 == 4 && VK_BLOB >> 12 == 5 && VK_DEC >> 12 == 6 && VK_NULL >> 12 == 15);

}  // namespace

int apiReadDescribe(CCMD* s, MessageBlock* mb, std::int32_t length) {
    if (length < API_DESC_HEAD_SIZE || length > kMaxDescribeLength) {
        if (length > 0) netSkip(mb, length);
        return API_POST(s, ERR_API_INTERNAL, length, 0, 0);
    }
    void* mem = nullptr;
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, static_cast<std::size_t>(length), &mem, &s->resultKey);
    if (rc != RTN_OK) {
        netSkip(mb, length);
        return API_POST(s, rc, length, 0, 0);
    }
    auto* buf = static_cast<unsigned char*>(mem);
    netGet(mb, buf, nullptr, length);
    const bool swapped = mb->swap != 0;
    const std::int16_t cols = readS16(buf, swapped);
    const std::int16_t params = readS16(buf + 2, swapped);
    if (cols < 0 || cols > API_MAX_DESCRIBED_COLUMNS || params < 0 || params > API_MAX_DESCRIBED_PARAMS ||
        length != API_DESC_HEAD_SIZE + API_COLUMN_DESC_SIZE * cols + API_PARAM_DESC_SIZE * params) {
        return API_POST(s, ERR_API_INTERNAL, length, cols, params);
    }
    if (swapped && utSwapColumnList(buf, length) < 0) return API_POST(s, ERR_API_INTERNAL, length, cols, params);
    s->colCount = cols;
    s->paramCount = params;
    unsigned char* entries = buf + API_DESC_HEAD_SIZE;
    s->cols = cols > 0 ? reinterpret_cast<ColumnDescription*>(entries) : nullptr;
    s->params = params > 0 ? reinterpret_cast<ParamDescription*>(entries + API_COLUMN_DESC_SIZE * cols) : nullptr;
    return RTN_OK;
}

int apiCheckRowBlock(const unsigned char* b, std::int32_t length) {
    if (length < API_ROW_HEAD_SIZE || length > API_ROW_BUFFER_SIZE) return ERR_API_INTERNAL;
    const int kind = b[0];
    const int cols = b[1];
    const int rows = readS16(b + 2, false);
    if ((kind != 6 && kind != 7) || rows < 0) return ERR_API_INTERNAL;
    std::int32_t pos = API_ROW_HEAD_SIZE;
    if (kind == 7) pos += 8 * rows;
    if (pos > length) return ERR_API_INTERNAL;
    // Every row has the same head of type codes; each value is then checked
    // against the bytes left from its row's start.
    const int head = 2 * cols;
    for (int r = 0; r < rows; ++r) {
        if (pos + head > length) return ERR_API_INTERNAL;
        const unsigned char* row = b + pos;
        const std::int32_t room = length - pos;
        int prev = head;
        for (int i = 0; i < cols; ++i) {
            const auto tc = static_cast<std::uint16_t>(row[2 * i] | (row[2 * i + 1] << 8));
            const int end = tcNum(tc);
            if (end < prev || end > room) return ERR_API_INTERNAL;
            const int n = end - prev;
            const std::uint32_t fits = kLengthsThatFit[tc >> 12];
            if (fits == kFitsByContent) {
                if (!valueFits(tcKind(tc), row + prev, n)) return ERR_API_INTERNAL;
            } else if (fits != kFitsAnyLength && (n > 8 || ((fits >> n) & 1u) == 0)) {
                return ERR_API_INTERNAL;
            }
            prev = end;
        }
        pos += (prev + 1) & ~1;
    }
    return RTN_OK;
}

void apiRowHeadSetUp(RowCursor* rc) {
    unsigned char* b = rc->buffer;
    rc->kind = b[0];
    rc->colCount = b[1];
    rc->rowCount = readS16(b + 2, false);
    unsigned char* after = b + API_ROW_HEAD_SIZE;
    switch (rc->kind) {
    case 1:
        rc->rowIds = after;
        break;
    case 4:
    case 6:
        rc->rowStart = after;
        rc->values = rc->rowStart + 2 * rc->colCount;
        break;
    case 5:
    case 7:
        rc->rowIds = after;
        rc->rowStart = after + 8 * rc->rowCount;
        rc->values = rc->rowStart + 2 * rc->colCount;
        break;
    default:
        break;
    }
}

int apiReadRowBlock(CCMD* s, MessageBlock* mb, RowCursor* rc, std::int32_t length) {
    rc->rowCount = 0;
    if (length < API_ROW_HEAD_SIZE || length > rc->bufferSize) {
        if (length > 0) netSkip(mb, length);
        return API_POST(s, ERR_API_INTERNAL, length, rc->bufferSize, 0);
    }
    netGet(mb, rc->buffer, nullptr, length);
    // The converter of the other byte order checks the layout on its own
    // and leaves a block it cannot read as it was.
    if (mb->swap != 0 && utSwapValues(rc->buffer, length) < 0) return API_POST(s, ERR_API_INTERNAL, length, 1, 0);
    if (apiCheckRowBlock(rc->buffer, length) != RTN_OK || rc->buffer[1] != s->colCount) {
        return API_POST(s, ERR_API_INTERNAL, length, rc->buffer[1], s->colCount);
    }
    apiRowHeadSetUp(rc);
    return RTN_OK;
}

namespace {

void resetCursor(RowCursor* cur, unsigned char* buffer) {
    *cur = RowCursor{};
    cur->buffer = buffer;
    cur->currentRow = -1;
    cur->bufferSize = API_ROW_BUFFER_SIZE;
}

}  // namespace

int apiNewRowCursor(CCMD* s, RowCursor** out) {
    Heap* heap = s->conn->heap;
    void* mem = nullptr;
    int rc = utHeapAlloc(heap, HEAP_LVL_CMD, sizeof(RowCursor), &mem, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, static_cast<std::int32_t>(sizeof(RowCursor)), 0, 0);
    auto* cur = static_cast<RowCursor*>(mem);
    // Only the block read into the buffer is ever served from it, and the
    // block is checked within its length, so the buffer is not cleared.
    void* buffer = nullptr;
    rc = utHeapAllocUncleared(heap, HEAP_LVL_CMD, API_ROW_BUFFER_SIZE, &buffer, &s->resultKey);
    if (rc != RTN_OK) return API_POST(s, rc, API_ROW_BUFFER_SIZE, 0, 0);
    resetCursor(cur, static_cast<unsigned char*>(buffer));
    *out = cur;
    return RTN_OK;
}

int apiExecRowCursor(CCMD* s, RowCursor** out) {
    RowCursor* cur = s->keptRows;
    if (cur == nullptr) return apiNewRowCursor(s, out);
    resetCursor(cur, cur->buffer);
    *out = cur;
    return RTN_OK;
}

int apiAllocColumnGroup(CCMD* s, int column) {
    const int g = (column - 1) / API_GROUP_SIZE;
    if (g < 0 || g >= API_STMT_GROUPS) return ERR_COL_OUT_OF_RANGE;
    if (s->colGroups[g] != nullptr) return RTN_OK;
    void* mem = nullptr;
    const std::size_t size = sizeof(ColumnBinding) * API_GROUP_SIZE;
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, size, &mem, &s->ownKey);
    if (rc != RTN_OK) return API_POST(s, rc, static_cast<std::int32_t>(size), 0, 0);
    std::memset(mem, 0, size);
    s->colGroups[g] = static_cast<ColumnBinding*>(mem);
    return RTN_OK;
}

ColumnBinding* apiColumnBinding(CCMD* s, int column) {
    const int g = (column - 1) / API_GROUP_SIZE;
    if (column < 1 || g >= API_STMT_GROUPS || s->colGroups[g] == nullptr) return nullptr;
    return &s->colGroups[g][(column - 1) % API_GROUP_SIZE];
}

int apiClearResults(CCMD* s) {
    int rc = RTN_OK;
    if (s->resultKey != nullptr) {
        rc = utHeapFree(s->conn->heap, HEAP_LVL_CMD, &s->resultKey);
        if (rc != RTN_OK) rc = API_POST(s, rc, 0, 0, 0);
    }
    s->resultKey = nullptr;
    s->rows = nullptr;
    s->keptRows = nullptr;
    s->paramCount = 0;
    s->params = nullptr;
    s->colCount = 0;
    s->cols = nullptr;
    s->daeCount = s->daeIndex = s->daeRemaining = 0;
    s->daeItems = nullptr;
    s->paramHeadSize = s->paramValueSize = 0;
    s->paramBlock = nullptr;
    std::memset(s->posCursorName, 0, sizeof s->posCursorName);
    s->positioned = 0;
    s->trimBlanks = 0;
    s->hasResultSet = 0;
    return rc;
}

int apiCheckStmtText(CCMD* s, const unsigned char* text, std::int32_t length, std::int32_t* out) {
    if (text == nullptr) return API_POST(s, ERR_INV_ARG_VAL, 0, 0, 0);
    if (length <= 0 && length != -3) return API_POST(s, ERR_INV_BUFFER_LEN, length, 0, 0);
    if (length == -3) {
        const std::size_t n = std::strlen(reinterpret_cast<const char*>(text));
        length = n > static_cast<std::size_t>(API_MAX_STMT_TEXT) ? -1 : static_cast<std::int32_t>(n);
    }
    if (length > API_MAX_STMT_TEXT || length < 0) {
        apiSetErrorText(s, ": %d", API_MAX_STMT_TEXT);
        return API_POST(s, ERR_STMT_TOO_LONG, length, 0, 0);
    }
    *out = length;
    return RTN_OK;
}
