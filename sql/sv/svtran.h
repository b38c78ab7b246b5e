// Transaction ends: commit and roll-back of the session's transaction, and
// the SQL side's part of every end (the statements' executor trees closed
// and their per-request memory released, the transaction level of the
// session heap and the named savepoints dropped, the table-descriptor cache
// brought in line). In cursor mode 2 a commit keeps the open cursors.
// Request kinds 12 (commit) and 13 (roll back).
#pragma once

#include "cli/net/netmsg.h"
#include "sql/lx/lxsess.h"

// Modes of svEndTran.
enum SvEndMode : int {
    SV_END_COMMIT = 0,
    SV_END_ROLLBACK = 1,
    SV_END_ABORTED = 2,   // the engine has aborted the transaction already: no engine request
};

// The cursor mode that keeps open cursors over a commit.
constexpr int SV_CURSOR_MODE_KEEP = 2;

// The begin-transaction step: the engine begins a transaction by itself; 0.
int svBeginTran(SDCB* session);
// Commits: the descriptors loaded during the transaction become the
// session's, the savepoint marks go, then svEndTran(0).
int svCommitTran(SDCB* session);
// Rolls back: the descriptors loaded during the transaction go, then
// svEndTran(1).
int svRollbackTran(SDCB* session);
// The SQL side of a transaction that the engine has already aborted (a
// result of class 10000-19999): as svRollbackTran without an engine request.
void svAbortTranAfterError(SDCB* session);
// The common end; the greater of the cursor closing's and the engine
// request's result.
int svEndTran(SDCB* session, int mode);
// Closes the executor trees of the session's statements, slot by slot; on a
// commit in cursor mode 2 a statement whose cursor is open keeps it (and its
// per-request memory) and sets *keep to 1. 0, or the first failing release
// of per-request memory (which ends the pass).
int svCloseCursors(SDCB* session, int mode, int* keep);

// Request kinds 12 and 13: no body, the reply's code only.
int svCommitRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);
int svRollbackRequest(SDCB* session, MessageBlock* block, const RequestHeader* header);

// Prints the session's table-descriptor cache into the trace (a diagnostic
// nothing in the system calls).
void tdcDumpCache(SDCB* session);
