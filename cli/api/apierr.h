// Errors of the client library: posting an internal code with its source
// position on a connection or statement, clearing it, the detail text, the
// saved error block of a pending code, the queue count, and the mapping of an
// internal code to the 16-bit ODBC return value that every call ends with.
#pragma once
#include <cstdint>

#include "cli/api/apierrec.h"

struct CCMD;
struct CDCB;

// Records code, line, the three values and the base name of file in the
// record of block (a CDCB or a statement block, told apart by the mark); the
// text stays. Without a block the code is only returned. Returns code.
int apiPostError(void* block, int code, int line, const char* file, std::int32_t value1,
                 std::int32_t value2, std::int32_t value3);
#define API_POST(block, code, v1, v2, v3) apiPostError((block), (code), __LINE__, __FILE__, (v1), (v2), (v3))

// Stores code as the last code of the CDCB when it is live, else of the
// statement when it is live, and sets that handle's SQLError mode back to 0.
// *out (when not null) receives the ODBC return value: 0 for 0, else the
// error table's value after following the mapped code, -1 for a code that
// the table lacks. Returns code.
int apiRetCode(CDCB* cdcb, CCMD* stmt, int code, std::int16_t* out);

// The ODBC return value of an internal code, as apiRetCode gives it.
std::int16_t apiOdbcReturn(int code);

// Empties the record of a CDCB or statement block (code, line, values, file
// and text; the pending code stays) and drops the unread queued messages.
void apiClearError(void* block);

// Formats the statement's detail text (cut to 79 characters).
void apiSetErrorText(CCMD* stmt, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Copies the record's error block to the statement's save area and back.
void apiSaveErrorBlock(CCMD* stmt);
void apiRestoreErrorBlock(CCMD* stmt);

// Unread entries of the block's queue: (end - first) modulo 64; 0 for an
// index outside 0-63.
int apiQueueCount(void* block);

// The record, SQLError mode and queue of a CDCB or statement block; all null
// for another block.
struct ApiErrParts {
    ApiErrorRecord* rec;
    std::int16_t* mode;
    ApiErrorQueue* queue;
};
ApiErrParts apiErrParts(void* block);
