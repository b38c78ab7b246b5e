// Statement handles: allocation (request kind 8), close, drop, unbind and
// reset (kind 9), cancel, the row count, and the release of a statement's
// result memory that the other statement calls use.
#pragma once
#include <cstdint>

struct CCMD;
struct CDCB;

// The lowest and highest slot number the engine hands out for a statement.
constexpr std::int32_t API_STMT_ID_MIN = 0;
constexpr std::int32_t API_STMT_ID_MAX = 47;

// A new statement on the connection: the engine's slot (request kind 8),
// the block in the connection heap under a key of its own, linked at the end
// of the ring, in state 1. 0 (or the reply's warning), 5103, 5308 for a null
// out, the heap's code, the reply's error, or 5301 when the engine names a
// slot outside 0-47 (no statement is made).
int apiAllocStmt(CDCB* cdcb, CCMD** out);

// SQL_CLOSE 0, SQL_DROP 1, SQL_UNBIND 2, SQL_RESET_PARAMS 3; 5312 for any
// other option, 5104 for a block that is no live statement.
int apiFreeStmt(CCMD* stmt, int option);

// Cancels the statement's result set or its data-at-execution sequence.
int apiCancel(CCMD* stmt);

// The rows of the last execution (0 after a prepare, -1 while an execute
// direct waits for its reply) into *count when count is not null.
int apiRowCount(CCMD* stmt, std::int32_t* count);

// Cuts the statement's result memory back to its mark (the describe
// information stays) and forgets the rows, data-at-execution items and
// ParamBlock. 0 or the heap's failure (a missing mark counts as success).
int apiReleaseStmtResults(CCMD* stmt);

// apiReleaseStmtResults for every statement of the ring, except statements
// with a result set while the connection keeps cursors over a commit. 0 or
// the first failure.
int apiReleaseUnkeptResults(CDCB* cdcb);

// Takes a statement out of its connection's ring and out of the live set,
// clears its mark and releases its result memory and then the block itself.
// 0 or the first heap failure (the rest is released all the same).
int apiDiscardStmt(CCMD* stmt);

// apiDiscardStmt for every statement of the CDCB's ring; the first failure
// is posted on the CDCB and returned.
int apiDiscardAllStmts(CDCB* cdcb);

// The ODBC return of a statement call: -2 for 5104, else the code mapped and
// stored as the statement's last code (apiRetCode).
std::int16_t apiStmtReturn(CCMD* stmt, int code);

// apiStmtReturn for the calls whose statement is live when they return
// anything but 5104 (every statement call but the drop): the same return and
// last code without looking the block up again.
std::int16_t apiLiveStmtReturn(CCMD* stmt, int code);
