// The client's query path: the DescribeBlock that describes a prepared
// statement's result columns and parameter markers, the RowCursor over the
// current RowBlock of a result, the readers of both with their checks, and
// the calls built on them (prepare, describe, execute direct, bind, fetch)
// with the converter of fetched values.
#pragma once
#include <cstdint>

#include "cli/api/apicmd.h"

struct ColumnBinding;
struct MessageBlock;

constexpr int API_MAX_DESCRIBED_COLUMNS = 252;
constexpr int API_MAX_DESCRIBED_PARAMS = 255;
constexpr int API_DESC_HEAD_SIZE = 4;
constexpr int API_COLUMN_DESC_SIZE = 28;
constexpr int API_PARAM_DESC_SIZE = 12;
constexpr int API_ROW_HEAD_SIZE = 4;
constexpr int API_ROW_BUFFER_SIZE = 8192;
constexpr int API_MAX_STMT_TEXT = 32767;

// One result column of a DescribeBlock, in its wire layout (28 bytes).
struct ColumnDescription {
    std::int16_t sdt;
    std::int16_t length;
    std::int16_t precision;
    std::int16_t scale;
    std::uint16_t nullability;  // 0 NOT NULL, 1 NULLABLE, 2 UNKNOWN, 3 SERIAL
    char name[API_NAME_LEN];    // blank-padded
};
static_assert(sizeof(ColumnDescription) == API_COLUMN_DESC_SIZE);

// One parameter marker of a DescribeBlock (12 bytes).
struct ParamDescription {
    std::int16_t sdt;
    std::int16_t length;
    std::int16_t precision;
    std::int16_t scale;
    std::int16_t nullability;
    std::int16_t unused;
};
static_assert(sizeof(ParamDescription) == API_PARAM_DESC_SIZE);

// The current RowBlock of a statement's result and the row being served.
struct RowCursor {
    unsigned char* buffer;      // API_ROW_BUFFER_SIZE bytes holding the block
    unsigned char* rowStart;    // the current row's TypeCode array
    unsigned char* rowIds;      // the block's row ids (kinds 1, 5, 7)
    unsigned char* values;      // the current row's first value
    std::int16_t rowCount;
    std::int16_t currentRow;    // -1 before the first fetch
    std::int32_t bufferSize;
    std::uint8_t kind;
    std::uint8_t colCount;
};

// Reads a DescribeBlock of length bytes behind an armed read into memory
// under the statement's result key and sets the statement's counts and
// pointers. A block whose length does not match its counts, or whose counts
// exceed 252 columns or 255 parameters, is passed over: 5301 (posted). A heap
// failure passes over the block too and is posted. Read failures throw.
int apiReadDescribe(CCMD* stmt, MessageBlock* mb, std::int32_t length);

// Checks a RowBlock held in memory (native byte order) before any row of it
// is served: a kind of 6 or 7, row ids and rows within length, TypeCode end
// offsets that never go backwards nor past the row, values that fit their
// kind. 0 or 5301.
int apiCheckRowBlock(const unsigned char* block, std::int32_t length);

// Sets the cursor's kind, counts and pointers from the head of the block in
// its buffer; the current row is not touched.
void apiRowHeadSetUp(RowCursor* rc);

// Reads a RowBlock of length bytes into the cursor's buffer (converted for a
// peer of the other byte order), checks it and sets the head up. A block
// longer than the buffer is passed over. 0 or 5301 (posted). Read failures
// throw.
int apiReadRowBlock(CCMD* stmt, MessageBlock* mb, RowCursor* rc, std::int32_t length);

// Makes the statement's RowCursor and its buffer under the result key. 0 or
// the heap's code (posted).
int apiNewRowCursor(CCMD* stmt, RowCursor** out);

// The cursor of a prepared query's execution: the one the statement keeps
// (made by apiExecMark), reset to no block, else a new one. 0 or the heap's
// code (posted).
int apiExecRowCursor(CCMD* stmt, RowCursor** out);

// The group of 32 ColumnBinding records that holds column (1-252), under the
// statement's own key. 0 or the heap's code (posted).
int apiAllocColumnGroup(CCMD* stmt, int column);

// The binding record of column (1-252), null when its group is missing.
ColumnBinding* apiColumnBinding(CCMD* stmt, int column);

// Frees the result memory and forgets everything an earlier description and
// execution left. 0 or the heap's code (posted).
int apiClearResults(CCMD* stmt);

// Checks the SQL text of a prepare or execute direct and gives its length.
int apiCheckStmtText(CCMD* stmt, const unsigned char* text, std::int32_t length, std::int32_t* out);

int apiPrepare(CCMD* stmt, const unsigned char* text, std::int32_t length);
int apiExecDirect(CCMD* stmt, const unsigned char* text, std::int32_t length);
int apiNumResultCols(CCMD* stmt, std::int16_t* count);
int apiNumParams(CCMD* stmt, std::int16_t* count);
int apiDescribeCol(CCMD* stmt, int column, unsigned char* name, std::int16_t nameMax, std::int16_t* nameLength,
                   std::int16_t* sqlType, std::int32_t* precision, std::int16_t* scale, std::int16_t* nullable);
int apiDescribeParam(CCMD* stmt, int param, std::int16_t* sqlType, std::int32_t* precision, std::int16_t* scale,
                     std::int16_t* nullable);
int apiColAttributes(CCMD* stmt, int column, int attribute, void* buffer, std::int16_t bufferLength,
                     std::int16_t* outLength, std::int32_t* value);
int apiBindCol(CCMD* stmt, int column, int cType, void* buffer, std::int32_t length, std::int32_t* lengthPtr);
int apiFetch(CCMD* stmt);

// Whether a column's value can be fetched into C type cType (SQLBindCol
// and SQLGetData take the same set).
bool apiFetchCType(int cType);
// Serves the current row of rc (a row of a checked block with the
// statement's column count): every bound column is converted into its
// buffer, every other one's value is noted for SQLGetData, and a column
// group that is not there yet is made. result, or the last warning of a
// conversion or of the group's allocation, or the first failure.
int apiServeRow(CCMD* stmt, RowCursor* rc, int result);

// Whether C type cType has a fixed size, so that its buffer length is not read.
bool apiFixedCType(int cType);

// Converts one fetched value (its TypeCode's kind and length, its bytes) of
// a column described by desc into the C type cType at target (targetLength
// bytes, a terminator included for texts). *outLength receives the bytes
// available or -1 for NULL. 0, 63 or 64, or an error code.
int apiConvertValue(CCMD* stmt, const ColumnDescription* desc, ColumnBinding* bind, std::uint16_t kind,
                    std::int32_t length, const unsigned char* value, int cType, void* target,
                    std::int32_t targetLength, std::int32_t* outLength);

// C types of the calls beyond those the public header names.
constexpr int API_C_SSHORT = -15;
constexpr int API_C_SLONG = -16;
constexpr int API_C_USHORT = -17;
constexpr int API_C_ULONG = -18;
constexpr int API_C_STINYINT = -26;
constexpr int API_C_UTINYINT = -28;
