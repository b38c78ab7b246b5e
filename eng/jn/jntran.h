// The journal side of a transaction's end: commit (forced to disk), abort
// with the undo of every change, and the roll-back to a savepoint.
#pragma once

struct db_act;
struct SP;

// Writes the transaction's unjournaled pages and files back, then, when it
// wrote any record, its commit record, forced to disk with every block
// before it.
int jnCommit(db_act* act);
// Undoes every change of the transaction and writes its abort record.
int jnAbort(db_act* act);
// Undoes the changes made after the savepoint was defined and records the
// roll-back.
int jnRollbackTo(db_act* act, const SP* sp);
