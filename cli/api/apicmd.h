// The client's statement block (mark "CCMD"), one per statement handle,
// allocated with its error queue from the connection's heap under a command
// key of its own. The statements of a connection form a ring through prev and
// next. Fields are zero until set: the heap hands out zeroed memory.
#pragma once
#include <cstdint>

#include "cli/api/apierrec.h"
#include "ut/src/utmem.h"

struct CDCB;
struct RowCursor;
struct ColumnBinding;
struct ParamRecord;
struct ParamDescription;
struct ColumnDescription;
struct DataAtExecItem;

constexpr std::uint32_t CCMD_MARK = 0x444D4343;  // "CCMD" as a little-endian word
constexpr int API_NAME_LEN = 18;                  // cursor, table and column names
constexpr int API_STMT_GROUPS = 8;                // groups of 32 parameters or columns

// The statement state word: the state in the low byte, then flags.
constexpr std::uint32_t STATE_MASK = 0xFF;
constexpr std::uint32_t STATE_FROM_EXECUTE = 0x100;
constexpr std::uint32_t STATE_FROM_EXECDIRECT = 0x200;
constexpr std::uint32_t STATE_ORIGIN = STATE_FROM_EXECUTE | STATE_FROM_EXECDIRECT;
constexpr std::uint32_t STATE_CANCELLED = 0x1000;

struct CCMD {
    std::uint32_t mark;            // CCMD_MARK; 0 once dropped
    CCMD* prev;                    // ring of the connection's statements
    CCMD* next;
    CDCB* conn;
    std::int32_t stmtId;           // the engine's slot number
    ApiErrorRecord err;            // last code, pending code, error block
    ApiErrorQueue* queue;          // points at queueArea
    std::int16_t errMode;          // ApiErrMode
    std::int16_t hasResultSet;
    std::uint32_t state;           // the call-state word
    std::int32_t rowCount;
    std::int16_t paramCount;
    ParamDescription* params;
    std::int16_t colCount;
    ColumnDescription* cols;
    RowCursor* rows;
    // The row cursor kept for the executions of a prepared query, under
    // resultKey below the execution mark: an execution resets it. Gone with
    // resultKey (prepare, drop); null none.
    RowCursor* keptRows;
    ParamRecord* paramGroups[API_STMT_GROUPS];
    ColumnBinding* colGroups[API_STMT_GROUPS];
    std::int16_t daeCount;
    std::int16_t daeIndex;
    std::int16_t daeRemaining;
    DataAtExecItem* daeItems;
    std::int32_t paramHeadSize;
    std::int32_t paramValueSize;
    unsigned char* paramBlock;
    char cursorName[API_NAME_LEN];
    char posCursorName[API_NAME_LEN];
    std::int16_t positioned;
    std::int16_t trimBlanks;
    std::int32_t planTextLen;
    HeapCmdList* ownKey;           // the block itself and its groups
    HeapCmdList* resultKey;        // describe, rows and execution memory
    ApiErrorBlock savedErr;        // the error block of a pending code
    ApiErrorQueue queueArea;
    // The room that executions build their ParamBlock in, under ownKey so
    // that it lives with the statement: an execution then takes no heap
    // memory for it. Null none; a block larger than the room is built under
    // resultKey as before.
    unsigned char* keptParams;
    std::int32_t keptParamsSize;
    // The highest column ever bound to a buffer (never lowered): a fetch
    // looks for a bound column beyond its result up to this one only.
    std::int32_t boundHigh;
};
