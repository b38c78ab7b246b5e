// Taking a transaction's changes back: the walk along its chain of journal
// records, newest first, handing each record to the handler of its kind.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"
#include "eng/engut/engtime.h"

// The handlers that take one record back. Page and frame records need the
// page store and the blob frames; file records the file layer. Installed by
// those modules; a kind without a handler cannot be undone and stops the
// undo with 30015 rather than pretend it was.
struct JnUndoOps {
    // hdr holds the record's whole header (its type's length).
    int (*undoPage)(db_act* act, const unsigned char* hdr, JournalAddress block, int off, const Serial& limit);
    int (*undoFrame)(db_act* act, const unsigned char* hdr, JournalAddress block, int off, const Serial& limit);
    int (*undoFile)(db_act* act, const unsigned char* hdr, JournalAddress block, int off);
};
const JnUndoOps* jnSetUndoOps(const JnUndoOps* ops);

// Walks a transaction's chain from the record at (fromB, fromO) back to, not
// including, the record at (stopB, stopO), or to its start when the stop is
// (0, 0). A rollback to a savepoint's record is not visited: the walk goes on
// from the savepoint, skipping what the rollback took back, or, with
// throughRollbacks, from the record before it, meeting those records too.
// visit gets each record's whole header (its type's length); a result other
// than 0 ends the walk with it. 30002 for a damaged or looping chain.
using JnChainVisit = int (*)(db_act* act, const unsigned char* hdr, JournalAddress block, int off, void* ctx);
int jnWalkChain(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, JnChainVisit visit,
                void* ctx, bool throughRollbacks = false);

// Undoes the chain from the record at (fromB, fromO) back to, not including,
// the record at (stopB, stopO), or to the chain's start when the stop is
// (0, 0); only changes of pages older than limit are taken back.
int jnUndo(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, const Serial& limit);

// The largest stamp: no limit.
constexpr Serial JN_NO_LIMIT{0xFFFFFFFFu, 0xFFFFFFFFu};
