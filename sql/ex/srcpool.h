// Row buffers and the statement's source table: the packed row format that
// every row-producing node hands its parent, the target row (entry 0) that
// EX_PROJ, EX_UPDATE, EX_DELETE and EX_INTO build, and the accessors by
// (source, column) that expressions, predicates and projections read
// through. A parent never copies rows; it reads the current row of the
// source's buffer.
//
// Row format: n 16-bit little-endian directory words, then the values in
// column order. A finished word holds the value kind in its top 4 bits and
// the value's end offset from the row's start in its low 12; while a row is
// being written it holds kind and length instead. Rows start at even
// addresses and are at most 4095 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/lx/lxsess.h"
#include "ut/src/utle.h"
#include "ut/src/utval.h"

constexpr int EX_ROW_MAX = 4095;              // a row's bytes, the reach of a 12-bit offset
constexpr int EX_RBUF_BYTES = 8192;           // row data of a buffer from exNewRowBuffer
constexpr int EX_RBUF_MAX_ROWS = 32767;       // rows one buffer takes
constexpr int EX_CHAR_UNBOUNDED = 3992;       // capacity of a CHAR declared with length 0
constexpr int EX_COL_ROW_PRESENT = 254;       // pseudo-column: 1 when the source has a current row
constexpr int EX_CHAR_SLOT = 8;               // a target row's CHAR slot

struct RowBuffer {
    RowBuffer* next;          // link in the source table's spare list
    std::int16_t hold;        // while positive the source reads as NULL and does not move
    std::uint32_t consumed;   // rows handed out by exNextRow
    std::int16_t count;       // rows in the buffer
    std::int32_t cursor;      // reading: index of the current row (-1 before the first); writing: bytes used
    std::int16_t nCols;       // columns per row
    std::int16_t status;      // the producer's end status: 0 more may come, 41 or 21 ended
    std::int32_t capacity;    // bytes available for rows
    std::uint32_t idCapacity; // bytes available in the row-id array
    unsigned char* data;      // the row data, right after the header
    unsigned char* ids;       // 8-byte row ids, one per row, or null
    unsigned char* current;   // start of the current row
    unsigned char* nextRow;   // reading: the row after the current one; writing: the write position
    std::uint16_t* layout;    // the target row only: the declared TypeCode of each column
    // A buffer that the statement keeps across executions (exTakeRowBuffer):
    // its link in the statement's chain of them, and the row-id array it
    // keeps for the next scan that asks for one.
    RowBuffer* keptNext;
    unsigned char* keptIds;
    std::uint32_t keptIdBytes;
    std::uint8_t kept;        // 1 in the statement's kept memory
};

// What a statement keeps across its executions, in its bucket kphp. Nothing
// a node holds outlives the request that opened it, so every kept row buffer
// is free again when the next run starts (exKeptRestart).
struct ExKept {
    RowBuffer* reply;         // the reply buffer
    std::int32_t replyBytes;  // its room for rows
    RowBuffer* all;           // every kept row buffer, through keptNext
    RowBuffer* free;          // those not taken in this run, through next
    void* work;               // the work area of exKeptWork, or null
    std::size_t workBytes;    // its size
    struct SourceTable* sources;  // the source table of the last run, or null
    std::size_t sourcesBytes;     // its size
    struct ExBindMemo* binds;     // the kept key-slot binds (exBindMemoOf), or null
    std::uint32_t nextBind;       // the one a block not met yet takes next
};

struct SourceTable {
    RowBuffer* spare;         // buffers given back by closed nodes
    std::uint16_t count;      // source entries n; entry holds n + 1 pointers
    RowBuffer** entry;        // [0] the target row, [1..n] the sources' buffers
};

// The source table of n sources, kept with the statement from one run to
// the next (a second table in one run, or a larger one, comes from the
// statement's temporary memory), zeroed and stored in the execution record; then the target row of nCols columns of
// the declared types laid out in entry 0 (none when every column has length
// 0). 0 or the recorded error.
int exOpenTargetRow(SCMD* stmt, int nSources, int nCols, const std::uint16_t* typeCodes);
int exNewSourceTable(SCMD* stmt, int n);
// Entry 0 becomes one empty row.
void exResetTargetRow(SourceTable* table);
// Lays out the next column of the target row being built (source 0).
int exPutTargetColumn(SCMD* stmt, int source, int column, std::uint16_t typeCode);

// The value of column (from 1) of the source's current row: typeCode is
// kind | length, address the value (null for NULL). Column 254 is the
// row-present pseudo-column. 0, or 6104 for a source or column out of range.
int exGetColumnAny(const SourceTable* table, int source, int column, std::uint16_t* typeCode, const unsigned char** address);
// The same; a column of a node's finished row, the case of nearly every
// read (projections, bound outer values), is answered here without a call:
// its start is the end offset of the column before it.
inline int exGetColumn(const SourceTable* table, int source, int column, std::uint16_t* typeCode,
                       const unsigned char** address) {
    const RowBuffer* b = table != nullptr && source > 0 && source <= table->count ? table->entry[source] : nullptr;
    if (b == nullptr || b->layout != nullptr || b->hold != 0 || b->current == nullptr || column < 1 || column > b->nCols ||
        column == EX_COL_ROW_PRESENT)
        return exGetColumnAny(table, source, column, typeCode, address);
    const unsigned char* row = b->current;
    const std::uint16_t w = leGet16(row + 2 * (column - 1));
    if (tcKind(w) == VK_NULL) {
        *typeCode = VK_NULL;
        *address = nullptr;
        return 0;
    }
    const int start = column == 1 ? 2 * b->nCols : leGet16(row + 2 * (column - 2)) & TC_NUM_MASK;
    *typeCode = static_cast<std::uint16_t>(tcKind(w) | (((w & TC_NUM_MASK) - start) & TC_NUM_MASK));
    *address = row + start;
    return 0;
}
// The declared TypeCode of a target-row column (what it was laid out with,
// whatever value it holds now). 0, or 6104 for a column out of range.
int exGetTargetColumnDeclared(SCMD* stmt, int source, int column, std::uint16_t* typeCode);
// Where the column's value lies in the buffer's first row (through the slot
// for a CHAR column of the target row).
int exGetTargetColumnAddr(SCMD* stmt, int source, int column, unsigned char** address);
// Replaces the kind bits of the column's directory word; for a CHAR column
// of the target row the length bits become the slot's current length (6137
// past the slot's capacity).
int exSetTargetColumnType(SCMD* stmt, int source, int column, std::uint16_t typeCode);
// The CHAR slot of a target-row column: its text lies at data + offset.
struct ExCharSlot {
    std::uint32_t offset;     // of the text from the buffer's data
    std::uint16_t capacity;
    std::uint16_t length;
};
bool exTargetCharSlot(const RowBuffer* target, int column, ExCharSlot* slot);

// 1 when any of the nPairs (u8 source, u8 column) pairs has no next row or
// a next value that is not the current one, else 0. Two NULLs are equal, a
// NULL and a value differ.
int exRowsDiffer(SCMD* stmt, int nPairs, const std::uint8_t* pairs);

// The first buffer of the table's spare list, else a new one in the bucket
// tmhp names; either way reset to a fresh buffer's state (no rows, 8192
// bytes of room, no row ids, no hold).
int exNewRowBuffer(Heap* heap, HeapCmdList** tmhp, SourceTable* table, RowBuffer** out);
// A node's buffer: the source table's spare one, else one the statement
// kept from an earlier run, else a new one that it keeps (5001 or the
// heap's code). Given back with exFreeRowBuffer as any other.
int exTakeRowBuffer(SCMD* stmt, RowBuffer** out);
// A work area of bytes that the statement keeps across executions: cleared
// when it is first made, then handed out again as the last execution left it
// (for callers that write every byte they use, such as the row an INSERT
// builds). A request for more than the kept size makes a new one.
int exKeptWork(SCMD* stmt, std::size_t bytes, void** out);
// A row-id array of bytes for the buffer (its ids and idCapacity): a kept
// buffer reuses the one it kept when that is large enough. 0 or the heap's
// code.
int exTakeRowIds(SCMD* stmt, RowBuffer* buffer, std::size_t bytes);
// The reply buffer of a query run with room for capacity bytes of rows,
// kept with the statement, reset to no rows. 0 or the heap's code.
int exTakeReplyBuffer(SCMD* stmt, std::int32_t capacity, RowBuffer** out);
// Every kept row buffer becomes free for the run that starts.
void exKeptRestart(SCMD* stmt);
// A node's buffer made as new again (as exTakeRowBuffer hands one out) for
// the node that keeps it across a close and its next open.
void exRenewRowBuffer(RowBuffer* buffer);
void exFreeRowBuffer(SourceTable* table, RowBuffer* buffer);
inline void exResetRowBuffer(RowBuffer* buffer, int n) {
    buffer->count = static_cast<std::int16_t>(n);
    buffer->cursor = -1;
    buffer->hold = 0;
    buffer->current = nullptr;
    buffer->nextRow = buffer->data;
}
// A buffer about to be written: no rows, no bytes used.
void exResetWriteBuffer(RowBuffer* buffer);
// Moves the read cursor: 0 a row is current, 23 the last row was moved to
// the buffer's start and the buffer must be refilled behind it, or the
// producer's end status.
int exNextRow(RowBuffer* buffer);
void exHoldRow(RowBuffer* buffer);

// The writing side: a new row's directory (24 when the buffer is full), its
// row id from the source's current row, the buffer's bytes of rows, and the
// directories' lengths turned into end offsets (6137 for a row past 4095
// bytes; done then says how many rows before it are usable).
int exStartRow(RowBuffer* buffer);
int exCopyRowId(SCMD* stmt, RowBuffer* buffer, int source, std::int32_t* idBytes);
void exRowsLength(const RowBuffer* buffer, std::int32_t* bytes);
int exLengthsToOffsets(SCMD* stmt, unsigned char* rows, int nCols, int nRows, int* done);

// The even length of a finished row of nCols columns.
int exRowLength(const unsigned char* row, int nCols);

// The scan fetch's row step: with mode 8192 the buffer is first put back
// on row n - 1 with position as the next row and no hold; then rows are
// advanced, and for an EX_SCAN or EX_EXPSCAN with a filter child each row is
// offered to it (0 accepts, 41 skips, other codes are answered). A non-zero
// answer of exNextRow is answered at once.
struct ex_t;
int exNextFilteredRow(SCMD* stmt, ex_t* node, int mode, int n, unsigned char* position);
