// Transactions of a connection: commit (request kind 12) and roll back
// (kind 13), and the release of the statements' pending results that
// follows either, and every reply that says the engine rolled back.
#pragma once

struct CDCB;

// Commits (send 1: request kind 12; send 0: only the local part, as the
// statement calls do after the engine's own autocommit), then releases the
// pending results of every statement except those kept over a commit
// (cursor commit behaviour 2) and moves the statements' states.
int apiEndTran(CDCB* cdcb, int send);

// Rolls back (request kind 13) and releases every statement's pending
// results; executed statements go back to prepared or allocated.
int apiAbortTran(CDCB* cdcb);

// Releases the pending results of every statement of the ring, first to
// last. 0 or the first failure.
int apiReleaseResults(CDCB* cdcb);
