// Row buffers, the source table and the target row.
#include "sql/ex/srcpool.h"

#include <cstring>

#include "ut/src/utcmp.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

namespace {

// The name svSetError records, with the source line, for every error raised here.
constexpr const char* kSource = "sql/ex/srcpool";

// A directory word's low 12 bits hold the end offset; the top 4 hold the kind.
constexpr std::uint16_t kOffsetMask = 0x0FFF;

// Rounds up to an even number: 11 becomes 12 and 12 stays 12.
int even(int n) { return (n + 1) & ~1; }

// Columns count from 1, so column 1's word lies at the row's first byte and column 3's at byte 4.
std::uint16_t dirWord(const unsigned char* row, int c) { return leGet16(row + 2 * (c - 1)); }

// Start and end of column c (from 1) of a finished row of n columns.
void span(const unsigned char* row, int n, int c, int* start, int* end) {
    *start = c == 1 ? 2 * n : dirWord(row, c - 1) & kOffsetMask;
    *end = dirWord(row, c) & kOffsetMask;
}

// The upper bound is inclusive because entry holds count + 1 pointers, with the target row at 0.
// The answer is also null for an entry that no buffer has been put in yet, so callers test one
// pointer for both cases.
RowBuffer* bufferOf(const SourceTable* t, int source) {
    if (t == nullptr || source < 0 || source > t->count) return nullptr;
    return t->entry[source];
}

SourceTable* tableOf(SCMD* st) { return st->execRecord != nullptr ? st->execRecord->sources : nullptr; }

// Only a buffer with a layout has slots. The test uses the declared kind, so it still holds while
// the column's directory word says NULL.
bool isCharSlot(const RowBuffer* b, int c) { return b->layout != nullptr && tcKind(b->layout[c - 1]) == VK_CHAR; }

// A zero length means that no bound was declared, so the column gets room for 3992 bytes rather
// than none.
int charCapacity(std::uint16_t tc) {
    const int len = tc & TC_NUM_MASK;
    return len == 0 ? EX_CHAR_UNBOUNDED : len;
}

// A slot is 8 little-endian bytes: the text's offset in 4, its capacity in 2 and its current
// length in 2. It is looked up in the row at b->data, the only row a target buffer has.
void readSlot(const RowBuffer* b, int c, ExCharSlot* s) {
    int start = 0, end = 0;
    span(b->data, b->nCols, c, &start, &end);
    const unsigned char* p = b->data + start;
    s->offset = leGet32(p);
    s->capacity = leGet16(p + 4);
    s->length = leGet16(p + 6);
}

// A value of a finished row; the target row's CHAR columns through their slot.
void rowValue(const RowBuffer* b, const unsigned char* row, int c, std::uint16_t* tc, const unsigned char** addr) {
    const std::uint16_t w = dirWord(row, c);
    const std::uint16_t kind = tcKind(w);
    if (kind == VK_NULL) {
        *tc = VK_NULL;
        *addr = nullptr;
        return;
    }
    // The directory spans of a slot column are always 8 bytes apart, which says nothing about the
    // text, so length and address both come from the slot.
    if (isCharSlot(b, c)) {
        ExCharSlot s{};
        readSlot(b, c, &s);
        *tc = static_cast<std::uint16_t>(kind | (s.length & TC_NUM_MASK));
        *addr = b->data + s.offset;
        return;
    }
    // With two columns and end offsets 8 and 11, column 1 spans bytes 4 to 8 (the directory takes
    // the first 4) and column 2 spans bytes 8 to 11, a length of 3.
    int start = 0, end = 0;
    span(row, b->nCols, c, &start, &end);
    *tc = static_cast<std::uint16_t>(kind | ((end - start) & TC_NUM_MASK));
    *addr = row + start;
}

// The two-byte little-endian integers 0 and 1. They are static because exGetColumnAny hands out
// their address, which must outlive the call.
constexpr unsigned char kRowPresent[2][2] = {{0, 0}, {1, 0}};

// A buffer's header as a newly made buffer has it: no rows, no row ids, no
// hold, data of capacity bytes; what the statement keeps with it stays.
void initBuffer(RowBuffer* b, unsigned char* data, std::int32_t capacity) {
    b->next = nullptr;
    b->hold = 0;
    b->consumed = 0;
    b->count = 0;
    b->cursor = 0;
    b->nCols = 0;
    b->status = 0;
    b->capacity = capacity;
    b->idCapacity = 0;
    b->data = data;
    b->ids = nullptr;
    b->current = nullptr;
    b->nextRow = nullptr;
    // A null layout marks the buffer as holding ordinary rows, which lets exGetColumn read it
    // inline and keeps isCharSlot false.
    b->layout = nullptr;
}

// The statement's kept record, made (zeroed) in its kept bucket on first use.
int keptOf(SCMD* st, ExKept** out) {
    if (st->kept == nullptr) {
        void* p = nullptr;
        const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(ExKept), &p, &st->kphp);
        if (rc != 0) return rc;
        st->kept = static_cast<ExKept*>(p);
    }
    *out = st->kept;
    return 0;
}

}  // namespace

// The last column's end offset is the row's length, so only that word is read. It must already
// hold an offset and not a length. The rounding gives the step to the next row: an end of 11 puts
// it 12 bytes on.
int exRowLength(const unsigned char* row, int nCols) {
    if (nCols <= 0) return 0;
    return even(dirWord(row, nCols) & kOffsetMask);
}

int exNewSourceTable(SCMD* st, int n) {
    if (st->execRecord == nullptr || n < 0 || n > 0xFFFF) return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, n, 0, 0);
    void* p = nullptr;
    // One block holds the header and the n + 1 entry pointers behind it.
    const std::size_t size = sizeof(SourceTable) + sizeof(RowBuffer*) * (static_cast<std::size_t>(n) + 1);
    ExKept* k = nullptr;
    int rc = keptOf(st, &k);
    if (rc != 0) return rc;
    if (k->sources != nullptr && st->execRecord->sources == k->sources) {
        // This run holds the kept table already: another one, as before.
        if ((rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->tmhp)) != 0) return rc;
    } else if (k->sources != nullptr && k->sourcesBytes >= size) {
        // The kept table, cleared as a new chunk is.
        p = k->sources;
        // The entries and the spare list still point at the previous run's buffers and must not be
        // seen by this one.
        std::memset(p, 0, size);
    } else {
        // The memory comes from the kept bucket, as the table must survive into the next run. A
        // smaller table it replaces simply stays in that bucket.
        if ((rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->kphp)) != 0) return rc;
        k->sources = static_cast<SourceTable*>(p);
        k->sourcesBytes = size;
    }
    auto* t = static_cast<SourceTable*>(p);
    t->spare = nullptr;
    t->count = static_cast<std::uint16_t>(n);
    t->entry = reinterpret_cast<RowBuffer**>(static_cast<unsigned char*>(p) + sizeof(SourceTable));
    st->execRecord->sources = t;
    return 0;
}

// Only the counters and positions go back: the directory, the slots and the layout stay as they
// are. The write position starts behind the directory, where the first value goes.
void exResetTargetRow(SourceTable* t) {
    RowBuffer* b = t != nullptr ? t->entry[0] : nullptr;
    if (b == nullptr) return;
    b->count = 0;
    b->cursor = 0;
    b->current = b->data;
    b->nextRow = b->data + 2 * b->nCols;
}

// Makes the source table first, then sizes the target row in one pass over the types and lays it
// out in a second through exPutTargetColumn. For an INT of 4 bytes and a CHAR(10), the row takes 4
// + 4 + 8 = 16 bytes, the text area 10 more, and the CHAR slot points at offset 16.
int exOpenTargetRow(SCMD* st, int nSources, int nCols, const std::uint16_t* types) {
    int rc = exNewSourceTable(st, nSources);
    if (rc != 0) return svSetError(st, nullptr, rc, __LINE__, kSource, nSources, nCols, 0);
    if (nCols <= 0 || types == nullptr) return 0;
    SourceTable* t = tableOf(st);
    // Three sums in 64 bits: the row with its directory and slots, the CHAR texts kept behind it,
    // and the plain widths that tell whether there is anything to lay out.
    std::int64_t rowBytes = 2 * static_cast<std::int64_t>(nCols), textBytes = 0, widths = 0;
    for (int c = 0; c < nCols; ++c) {
        if (tcKind(types[c]) == VK_CHAR) {
            rowBytes += EX_CHAR_SLOT;
            textBytes += charCapacity(types[c]);
            widths += EX_CHAR_SLOT + charCapacity(types[c]);
        } else {
            rowBytes += even(types[c] & TC_NUM_MASK);
            widths += types[c] & TC_NUM_MASK;
        }
    }
    // A CHAR column adds at least its slot, so the sum is zero only when no column is CHAR and all
    // have length 0. Entry 0 then stays null.
    if (widths == 0) return 0;
    // Only the row itself is bound by the 12-bit offsets. The texts lie outside it and are reached
    // through the slots' 32-bit offsets, so they do not count here.
    if (rowBytes > EX_ROW_MAX)
        return svSetError(st, nullptr, ERR_RECORD_TOO_BIG, __LINE__, kSource, static_cast<int>(rowBytes), nCols, 0);
    // Header, layout and data share one block, in this order.
    const std::size_t size = sizeof(RowBuffer) + sizeof(std::uint16_t) * static_cast<std::size_t>(nCols) +
                             static_cast<std::size_t>(rowBytes + textBytes);
    void* p = nullptr;
    if ((rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, size, &p, &st->tmhp)) != 0)
        return svSetError(st, nullptr, rc, __LINE__, kSource, static_cast<int>(size), 0, 0);
    auto* b = static_cast<RowBuffer*>(p);
    b->layout = reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(p) + sizeof(RowBuffer));
    b->data = reinterpret_cast<unsigned char*>(b->layout + nCols);
    b->nCols = static_cast<std::int16_t>(nCols);
    b->capacity = static_cast<std::int32_t>(rowBytes + textBytes);
    t->entry[0] = b;
    // This sets the write position that the lay-out starts from. It also sets current to the
    // data's start, so it has to come before current is borrowed for the text area.
    exResetTargetRow(t);
    // During the lay-out current is the text area's cursor.
    b->current = b->data + rowBytes;
    for (int c = 0; c < nCols; ++c)
        if ((rc = exPutTargetColumn(st, 0, c + 1, types[c])) != 0) return rc;
    // From here on readers take current as the row's start, so it must leave the text area again.
    b->current = b->data;
    return 0;
}

// Columns must be laid out in order from 1, because each one starts where the write position was
// left by the one before. Unlike a row being written by a node, the directory word gets its end
// offset at once, so the row is readable by span without a later conversion.
int exPutTargetColumn(SCMD* st, int source, int column, std::uint16_t tc) {
    RowBuffer* b = bufferOf(tableOf(st), source);
    if (b == nullptr || column < 1 || column > b->nCols || b->layout == nullptr)
        return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, source, column, 0);
    ++b->count;
    b->layout[column - 1] = tc;
    const bool isChar = tcKind(tc) == VK_CHAR;
    // A CHAR column's slot is 8 bytes whatever its declared length, so the
    // write position moves by the slot and the next column never overlaps it.
    const int width = isChar ? EX_CHAR_SLOT : (tc & TC_NUM_MASK);
    const auto end = static_cast<int>(b->nextRow - b->data) + width;
    if (end > EX_ROW_MAX) return svSetError(st, nullptr, ERR_RECORD_TOO_BIG, __LINE__, kSource, end, column, 0);
    lePut16(b->data + 2 * (column - 1), static_cast<std::uint16_t>(tcKind(tc) | end));
    if (isChar) {
        const int cap = charCapacity(tc);
        // The slot receives the next free place of the text area, and its length starts at the
        // full capacity until exSetTargetColumnType sets the real one.
        lePut32(b->nextRow, static_cast<std::uint32_t>(b->current - b->data));
        lePut16(b->nextRow + 4, static_cast<std::uint16_t>(cap));
        lePut16(b->nextRow + 6, static_cast<std::uint16_t>(cap));
        b->current += cap;
    }
    b->nextRow += width;
    return 0;
}

bool exTargetCharSlot(const RowBuffer* b, int column, ExCharSlot* slot) {
    if (b == nullptr || column < 1 || column > b->nCols || !isCharSlot(b, column)) return false;
    readSlot(b, column, slot);
    return true;
}

int exGetColumnAny(const SourceTable* t, int source, int column, std::uint16_t* tc, const unsigned char** addr) {
    *tc = VK_NULL;
    *addr = nullptr;
    const RowBuffer* b = bufferOf(t, source);
    // This comes before the range checks, so a source without a buffer answers 0 here instead of
    // an error.
    if (column == EX_COL_ROW_PRESENT) {
        const bool present = b != nullptr && b->count > 0 && b->count > b->cursor;
        *tc = static_cast<std::uint16_t>(VK_INT | 2);
        *addr = kRowPresent[present ? 1 : 0];
        return 0;
    }
    if (b == nullptr || column < 1 || column > b->nCols || b->current == nullptr) return ERR_SQL_INTERNAL;
    // A held source reads as NULL in each valid column and the call still succeeds; the outputs
    // were set to NULL above.
    if (b->hold > 0) return 0;
    rowValue(b, b->current, column, tc, addr);
    return 0;
}

int exGetTargetColumnDeclared(SCMD* st, int source, int column, std::uint16_t* tc) {
    *tc = VK_NULL;
    const RowBuffer* b = bufferOf(tableOf(st), source);
    if (b == nullptr || column < 1 || column > b->nCols || b->layout == nullptr)
        return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, source, column, 0);
    *tc = b->layout[column - 1];
    return 0;
}

// The kind is not looked at, so a column that is NULL now still gives the address of its place,
// and a caller can store a value there before setting its type.
int exGetTargetColumnAddr(SCMD* st, int source, int column, unsigned char** addr) {
    *addr = nullptr;
    RowBuffer* b = bufferOf(tableOf(st), source);
    if (b == nullptr || column < 1 || column > b->nCols)
        return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, source, column, 0);
    if (isCharSlot(b, column)) {
        ExCharSlot s{};
        readSlot(b, column, &s);
        *addr = b->data + s.offset;
        return 0;
    }
    int start = 0, end = 0;
    span(b->data, b->nCols, column, &start, &end);
    *addr = b->data + start;
    return 0;
}

int exSetTargetColumnType(SCMD* st, int source, int column, std::uint16_t tc) {
    RowBuffer* b = bufferOf(tableOf(st), source);
    if (b == nullptr || column < 1 || column > b->nCols)
        return svSetError(st, nullptr, ERR_SQL_INTERNAL, __LINE__, kSource, source, column, 0);
    unsigned char* w = b->data + 2 * (column - 1);
    // The end offset is kept, because the next column's start is derived from it. For a column
    // without a slot the length in tc is therefore dropped and the laid-out width stays.
    lePut16(w, static_cast<std::uint16_t>(tcKind(tc) | (leGet16(w) & kOffsetMask)));
    // Setting NULL leaves the slot's length alone, since rowValue does not read the slot of a
    // NULL. Otherwise a CHAR(10) given a length of 3 keeps its capacity of 10 and reads back as 3
    // bytes.
    if (source == 0 && isCharSlot(b, column) && tcKind(tc) != VK_NULL) {
        ExCharSlot s{};
        readSlot(b, column, &s);
        const int len = tc & TC_NUM_MASK;
        if (len > s.capacity) return svSetError(st, nullptr, ERR_RECORD_TOO_BIG, __LINE__, kSource, len, s.capacity, 0);
        int start = 0, end = 0;
        span(b->data, b->nCols, column, &start, &end);
        lePut16(b->data + start + 6, static_cast<std::uint16_t>(len));
    }
    return 0;
}

// Compares the current row with nextRow inside the same buffer, pair by pair, and stops at the
// first difference. With no pairs the rows count as equal.
int exRowsDiffer(SCMD* st, int nPairs, const std::uint8_t* pairs) {
    const SourceTable* t = tableOf(st);
    for (int i = 0; i < nPairs; ++i) {
        const RowBuffer* b = bufferOf(t, pairs[2 * i]);
        const int c = pairs[2 * i + 1];
        // nextRow points at a real row only while another one follows in the buffer: with 3 rows,
        // the cursor at 2 has none.
        if (b == nullptr || b->current == nullptr || b->cursor + 1 >= b->count) return 1;
        if (c < 1 || c > b->nCols) return 1;
        std::uint16_t ta = 0, tb = 0;
        const unsigned char *a = nullptr, *n = nullptr;
        rowValue(b, b->current, c, &ta, &a);
        rowValue(b, b->nextRow, c, &tb, &n);
        const bool nullA = tcKind(ta) == VK_NULL, nullB = tcKind(tb) == VK_NULL;
        if (nullA && nullB) continue;
        if (nullA != nullB) return 1;
        // Both values come from one column, so the current row's kind serves for both, while each
        // keeps its own length.
        if (utCmpValue(tcKind(ta), ta & TC_NUM_MASK, a, tb & TC_NUM_MASK, n) != 0) return 1;
    }
    return 0;
}

int exNewRowBuffer(Heap* heap, HeapCmdList** tmhp, SourceTable* t, RowBuffer** out) {
    *out = nullptr;
    RowBuffer* b = nullptr;
    // A spare buffer keeps its kept, keptNext and keptIds fields, so one that belongs to the
    // statement's chain stays in it.
    if (t != nullptr && t->spare != nullptr) {
        b = t->spare;
        t->spare = b->next;
    } else {
        // The row data is written before it is read, so it is not cleared.
        void* p = nullptr;
        const int rc = utHeapAllocUncleared(heap, HEAP_LVL_CMD, sizeof(RowBuffer) + EX_RBUF_BYTES, &p, tmhp);
        if (rc != 0) return rc;
        b = static_cast<RowBuffer*>(p);
        // The memory is not cleared and initBuffer leaves these fields alone, so a new buffer
        // needs them set here.
        b->keptNext = nullptr;
        b->keptIds = nullptr;
        b->keptIdBytes = 0;
        b->kept = 0;
    }
    initBuffer(b, reinterpret_cast<unsigned char*>(b) + sizeof(RowBuffer), EX_RBUF_BYTES);
    *out = b;
    return 0;
}

// The area is shared by the whole statement: a second request gets the same bytes while they
// suffice, so two users must not hold it at once.
int exKeptWork(SCMD* st, std::size_t bytes, void** out) {
    *out = nullptr;
    ExKept* k = nullptr;
    int rc = keptOf(st, &k);
    if (rc != 0) return rc;
    if (k->work == nullptr || k->workBytes < bytes) {
        void* p = nullptr;
        if ((rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, bytes, &p, &st->kphp)) != 0) return rc;
        k->work = p;
        k->workBytes = bytes;
    }
    *out = k->work;
    return 0;
}

int exTakeRowBuffer(SCMD* st, RowBuffer** out) {
    *out = nullptr;
    SourceTable* t = tableOf(st);
    // With a spare at hand exNewRowBuffer takes that one and allocates nothing.
    if (t != nullptr && t->spare != nullptr) return exNewRowBuffer(st->session->heap, &st->kphp, t, out);
    ExKept* k = nullptr;
    int rc = keptOf(st, &k);
    if (rc != 0) return rc;
    RowBuffer* b = k->free;
    if (b != nullptr) {
        // The buffer leaves the free list only; it stays linked through keptNext, which is how
        // exKeptRestart finds it again.
        k->free = b->next;
        initBuffer(b, reinterpret_cast<unsigned char*>(b) + sizeof(RowBuffer), EX_RBUF_BYTES);
        *out = b;
        return 0;
    }
    // No table is passed, so this makes a new buffer in the kept bucket. It is then marked and
    // chained, as exNewRowBuffer itself makes buffers with kept at 0.
    if ((rc = exNewRowBuffer(st->session->heap, &st->kphp, nullptr, &b)) != 0) return rc;
    b->kept = 1;
    b->keptNext = k->all;
    k->all = b;
    *out = b;
    return 0;
}

int exTakeRowIds(SCMD* st, RowBuffer* b, std::size_t bytes) {
    // idCapacity has 32 bits, and a larger size would be cut off when stored.
    if (bytes > 0xFFFFFFFFu) return ERR_OUT_OF_MEMORY;
    // A reused array still holds the ids of its earlier use. idCapacity becomes the size asked
    // for, even when the kept array is larger.
    if (b->kept == 1 && b->keptIds != nullptr && b->keptIdBytes >= bytes) {
        b->ids = b->keptIds;
        b->idCapacity = static_cast<std::uint32_t>(bytes);
        return 0;
    }
    void* p = nullptr;
    // The array must live as long as the buffer that remembers it, so a kept buffer takes it from
    // the kept bucket and another one from the statement's temporary memory.
    const int rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, bytes, &p, b->kept == 1 ? &st->kphp : &st->tmhp);
    if (rc != 0) return rc;
    b->ids = static_cast<unsigned char*>(p);
    b->idCapacity = static_cast<std::uint32_t>(bytes);
    if (b->kept == 1) {
        b->keptIds = b->ids;
        b->keptIdBytes = b->idCapacity;
    }
    return 0;
}

int exTakeReplyBuffer(SCMD* st, std::int32_t cap, RowBuffer** out) {
    *out = nullptr;
    if (cap < 0) cap = 0;
    ExKept* k = nullptr;
    int rc = keptOf(st, &k);
    if (rc != 0) return rc;
    RowBuffer* b = k->reply;
    if (b == nullptr || k->replyBytes < cap) {
        // A larger capacity than the kept buffer has takes a new one; the
        // old one goes with the rest of the kept memory. The rows go out as
        // they lie in the buffer, pad bytes included, so a new buffer is
        // cleared: what a reply carries comes from this statement only.
        void* p = nullptr;
        rc = utHeapAlloc(st->session->heap, HEAP_LVL_CMD, sizeof(RowBuffer) + static_cast<std::size_t>(cap), &p,
                         &st->kphp);
        if (rc != 0) return rc;
        b = static_cast<RowBuffer*>(p);
        b->keptNext = nullptr;
        b->keptIds = nullptr;
        b->keptIdBytes = 0;
        b->kept = 1;
        // The reply buffer is remembered here and not linked into the chain of kept buffers, so
        // exTakeRowBuffer cannot hand it to a node.
        k->reply = b;
        k->replyBytes = cap;
    }
    // The capacity is the one asked for, even when the kept buffer has more room.
    initBuffer(b, reinterpret_cast<unsigned char*>(b) + sizeof(RowBuffer), cap);
    exResetWriteBuffer(b);
    *out = b;
    return 0;
}

// Rebuilds the free list from the full chain. It overwrites the next links, which a source table's
// spare list uses too, so a spare list from the previous run is no longer valid afterwards;
// exNewSourceTable starts with an empty one.
void exKeptRestart(SCMD* st) {
    ExKept* k = st->kept;
    if (k == nullptr) return;
    k->free = nullptr;
    for (RowBuffer* b = k->all; b != nullptr; b = b->keptNext) {
        b->next = k->free;
        k->free = b;
    }
}

// The row ids are detached, but keptIds stays, so a kept buffer can get its array back from
// exTakeRowIds.
void exRenewRowBuffer(RowBuffer* b) { initBuffer(b, reinterpret_cast<unsigned char*>(b) + sizeof(RowBuffer), EX_RBUF_BYTES); }

// The buffer goes to the front of the spare list and is the next one taken. Its contents are left
// as they are, since whoever takes it resets it.
void exFreeRowBuffer(SourceTable* t, RowBuffer* b) {
    if (t == nullptr || b == nullptr) return;
    b->next = t->spare;
    t->spare = b;
}

void exResetWriteBuffer(RowBuffer* b) {
    b->count = 0;
    b->cursor = 0;
    b->hold = 0;
    b->current = b->data;
    b->nextRow = b->data;
}

// Holds add up, and each call of exNextRow takes one off.
void exHoldRow(RowBuffer* b) { ++b->hold; }

// Hands out rows but keeps back the buffer's last one while the producer may still deliver more,
// so that a row's successor can be looked at. With 3 rows and status 0, two calls answer 0 and the
// third answers ERR_RBUF_EMPTY. With an end status of 41, three calls answer 0 and the fourth
// answers 41.
int exNextRow(RowBuffer* b) {
    bool stay = false;
    if (b->hold > 0) {
        if (--b->hold > 0) return 0;
        // The last hold has gone: the row that was hidden becomes readable now, so the cursor must
        // not move past it.
        stay = true;
    }
    if (b->count == 0) return b->status;
    if (!stay) {
        // Past the last row there is nothing to move over.
        if (b->cursor + 1 > b->count) return b->status;
        ++b->cursor;
        b->current = b->nextRow;
        // Behind the last row there is no directory to take a length from, so nextRow stays.
        if (b->cursor < b->count) b->nextRow += exRowLength(b->current, b->nCols);
    }
    if (b->cursor + 1 < b->count) {
        ++b->consumed;
        return 0;
    }
    if (b->cursor >= b->count) return b->status;
    if (b->status == 0) {
        const int len = exRowLength(b->current, b->nCols);
        // Source and target may overlap when the row is longer than the distance it moves, hence
        // memmove.
        if (b->current != b->data) std::memmove(b->data, b->current, static_cast<std::size_t>(len));
        // The row's id moves to the front with it, so ids and rows keep the same index.
        if (b->ids != nullptr && b->cursor > 0) std::memmove(b->ids, b->ids + 8 * b->cursor, 8);
        b->current = b->data;
        // The refill starts right behind the row that was kept.
        b->nextRow = b->data + len;
        return ERR_RBUF_EMPTY;
    }
    ++b->consumed;
    return 0;
}

// While writing, cursor counts the bytes used, here the new row's directory. Count and cursor are
// raised before the test, so after ERR_RBUF_FULL they include the row that was refused.
int exStartRow(RowBuffer* b) {
    b->cursor += 2 * b->nCols;
    ++b->count;
    if (b->count >= EX_RBUF_MAX_ROWS || b->cursor >= b->capacity) return ERR_RBUF_FULL;
    // The pad byte that brings the row to an even offset counts as used. With the write position
    // at 11 and two columns, the row starts at 12 and its values at 16.
    if (((b->nextRow - b->data) & 1) != 0) ++b->cursor;
    b->current = b->data + even(static_cast<int>(b->nextRow - b->data));
    b->nextRow = b->current + 2 * b->nCols;
    return 0;
}

// Must follow exStartRow, which has already counted the new row: its id goes to index count - 1.
// Nothing is copied, and 0 is answered, when either side has no id array or the source has no
// current row.
int exCopyRowId(SCMD* st, RowBuffer* b, int source, std::int32_t* idBytes) {
    if (source == 0 || b->ids == nullptr) return 0;
    const RowBuffer* from = bufferOf(tableOf(st), source);
    if (from == nullptr || from->ids == nullptr || from->cursor < 0) return 0;
    if (b->idCapacity < 8u * static_cast<std::uint32_t>(b->count)) return ERR_RBUF_FULL;
    std::memcpy(b->ids + 8 * (b->count - 1), from->ids + 8 * from->cursor, 8);
    *idBytes += 8;
    return 0;
}

// Steps from row to row by exRowLength, so the directories must hold end offsets already, as after
// exLengthsToOffsets. The pad bytes between rows are included.
void exRowsLength(const RowBuffer* b, std::int32_t* bytes) {
    std::int32_t sum = 0;
    const unsigned char* row = b->data;
    for (int r = 0; r < b->count; ++r) {
        const int len = exRowLength(row, b->nCols);
        sum += len;
        row += len;
    }
    *bytes = sum;
}

// Turns lengths into a running sum that starts behind the directory: for two columns of lengths 4
// and 3 the words become 8 and 11, and the next row is taken at byte 12. It must run once per row,
// since a second pass would add offsets as if they were lengths.
int exLengthsToOffsets(SCMD* st, unsigned char* rows, int nCols, int nRows, int* done) {
    unsigned char* row = rows;
    for (int r = 0; r < nRows; ++r) {
        int offset = 2 * nCols;
        for (int c = 1; c <= nCols; ++c) {
            unsigned char* w = row + 2 * (c - 1);
            const std::uint16_t entry = leGet16(w);
            offset += entry & kOffsetMask;
            if (offset > EX_ROW_MAX) {
                *done = r;
                return svSetError(st, nullptr, ERR_RECORD_TOO_BIG, __LINE__, kSource, offset, entry, 0);
            }
            // The kind bits stay. A column of length 0 gets the same end as the column before it.
            lePut16(w, static_cast<std::uint16_t>(tcKind(entry) | offset));
        }
        // The same rounding as in exStartRow, so the walk lands on the next row's directory.
        row += even(offset);
    }
    *done = nRows;
    return 0;
}
