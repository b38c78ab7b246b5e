// The recovery passes over single records: the redo of one record, and the
// undo of one record inside a chain walk (installed as the journal's undo
// steps), both deciding by comparing journal stamps whether the record's
// page still needs the change, then calling the record type's handler.
// Pages that cannot be read or repaired during the start are collected in
// the bad-page list instead of stopping the start when that is allowed.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Redoes the record at (blk, off). 30002 for a record whose type or slot is
// impossible or that does not continue its transaction's chain; the page,
// handler and read failures otherwise.
int jnRedo(db_act* act, JournalAddress blk, int off);

// Undoes a transaction's chain from the record at (fromB, fromO) back to,
// not including, (stopB, stopO) ((0, 0): to the chain's start), taking back
// only changes of pages older than limit. Before the database runs this is
// the start-up's undo: the chain is walked once first to learn where pages
// were allocated anew, and a walk to the start clears the transaction's
// slot. A walk that stops half-way is never a success.
int jnUndoChain(db_act* act, JournalAddress fromB, int fromO, JournalAddress stopB, int stopO, const Serial& limit);

// Makes the journal's chain walk (jnUndo) use these undo steps. Called by
// every entry here; idempotent.
void jnInstallRecoveryOps();
