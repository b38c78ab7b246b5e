// Recovery of the journal at a database start: the newest valid status of
// all journal files, the redo of every journal block written after it, and
// the undo of every transaction that did not finish, with the journal cut
// after its last whole record. Journal files are untrusted here: a damaged
// status, block or record gives a code, never a crash or an endless walk.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Recovers the journal opened by the journal start (files, ring, control
// block in place). limit: in roll-over mode, the status copies older than it
// set *limitInForce. *undone tells whether unfinished transactions were
// undone. 11312 when no journal file holds a valid status, 11313 when the
// newest status lies ahead of the clock, 11314/11315 for bad pages, 1318 for
// a status written to another file; the passes' codes otherwise.
int jnRecover(db_act* act, const Serial& limit, int* undone, int* limitInForce);

// Cuts the journal after the last whole record the redo found, then writes
// an abort record for each transaction still open and undoes it.
int jnUndoUnfinished(db_act* act, int* undone);

// Redoes the complete records of the journal block blk (its image in the
// ring at img), carrying a record that continues into the next block over
// (the journal control's incomplete-record fields). A record stamped at or
// after now is refused with 30002. 53 at the end of the block.
int jnRolApplyBlock(db_act* act, JournalAddress blk, const unsigned char* img, const Serial& now);

// How a roll-over redoes the records of a block: the stamp every record must
// be older than, and the time limit when it is in force.
struct JnRolRedo {
    Serial newest;
    Serial limit;
    bool limitOn;
};
// jnRolApplyBlock with a time limit: 0 when a record stamped after the limit
// starts in the block; the redo ends there and the journal is noted as cut
// at that record's start (the incomplete-record fields), so that the undo of
// the unfinished transactions cuts it. 53 at the end of the block.
int jnRolApplyBlockEx(db_act* act, JournalAddress blk, const unsigned char* img, const JnRolRedo& how);
