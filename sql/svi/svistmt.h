// Statement slots and the statement block: allocation in the lowest free of
// a session's 48 slots, close, drop and cancel of long data, and the runner
// that executes a list of statement texts in a temporary statement.
#pragma once
#include <cstdint>

#include "sql/lx/lxsess.h"

// Free options of sviFreeStmt.
constexpr int SV_FREE_CLOSE = 0;
constexpr int SV_FREE_DROP = 1;
constexpr int SV_FREE_CANCEL = 4;

// A new statement in the lowest free slot; 0, 6101 when all 48 are taken
// (text ", allowed maximum is 48"), or the heap's code, each recorded in
// the session's error record.
int sviAllocStmt(SDCB* session, SCMD** out);

// Option 0 closes the statement (its tree, its long-value control block,
// its per-request memory), 1 drops it and empties its slot, 4 cancels its
// long data; any other option answers 6104 with the option as first value.
int sviFreeStmt(SCMD* stmt, int option);

// The statement of slot id when id is 0-47 and names a live statement;
// null otherwise.
SCMD* sviStmtOf(SDCB* session, std::int32_t id);

// Compiles and runs each NUL-terminated text of a list ended by a null entry
// in one temporary statement; the first result above 99 ends the run (the
// statement then stays in its slot), else the drop's result or the last
// warning.
int sviRunStatements(SDCB* session, const char* const* texts);

// Releases the statement's per-request memory and forgets what lived there;
// 0 or the heap's code, recorded in the statement.
int sviReleaseTmhp(SCMD* stmt);

// Releases what the statement kept across its executions (its reply and row
// buffers, kphp) and forgets it, also where the current execution record
// points at it; 0 or the heap's code, recorded in the statement.
int sviReleaseKept(SCMD* stmt);
