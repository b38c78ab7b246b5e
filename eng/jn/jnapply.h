// Applying one journal record to its page, frame, file or table serial, in
// either direction: redo puts the record's new state back, undo its old
// state. The recovery passes choose the record and the page and decide
// whether a handler runs at all; a handler only performs the change, with
// journaling off, on a page whose frame the pass holds.
//
// A record read from a journal file is untrusted: every length and offset in
// it is checked against the record and the page before anything is copied
// (30002 for a record that cannot be what it claims).
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"
#include "eng/jn/jnrec.h"

// A handler: the record's block and offset, its header as read (the type's
// length), and the page or frame image it changes.
using JnApplyFn = int (*)(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);

// One entry per record type; types 0-7 have none.
extern const JnApplyFn JournalHandlerTable[JN_NTYPES];

// The direction of the request: redo while flag 0x40 is set.
bool jnApplyIsRedo(const db_act* act);
// Whether the database has finished its start; an undo before that is the
// start-up's undo of unfinished transactions.
bool jnApplyDbRunning(const db_act* act);
// Whether a recovery is under way that may pass over a damaged page until an
// image later in the journal rebuilds it: the start's, or a roll-over's,
// whose steps run with the database started. Pages still damaged at its end
// fail it (ERRPAGE.LOG).
bool jnApplyRecovering(const db_act* act);

int jnApplyPgAlloc(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyShHdr(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyPgUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyFlag(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyPgImage(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyPgCompact(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyTupUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
// The data of a file-object record never leads to a file being removed here:
// a redone drop may belong to a transaction that never committed, whose undo
// brings the row back. The pass removes the files of drops only when it
// redoes the drop's commit (jnApplyDropsCommitted).
int jnApplyTupAlloc(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
int jnApplyTupDiff(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* page);
// Frame records read their frame from its blob file themselves (the frame
// argument is unused) and write it back: an update puts the old (undo) or
// new (redo) bytes back; an image rebuilds the frame in a redo and does
// nothing in an undo. 30002 for a body larger than a frame or an image of
// another frame.
int jnApplyFrUpd(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* frame);
int jnApplyFrImage(db_act* act, JournalAddress blk, int off, const unsigned char* hdr, unsigned char* frame);

// Records that the passes handle themselves (no page of theirs is held).
// File created or dropped (types 3, 4).
int jnApplyFile(db_act* act, JournalAddress blk, int off, const unsigned char* hdr);

// The redo of a file creation re-creates the file from its catalog row; the
// file requests own that work and install it here. Without it such a redo
// answers 30015.
struct Serial;
using JnFileRecreateFn = int (*)(db_act* act, std::int16_t fno, const Serial& serial);
void jnSetFileRecreator(JnFileRecreateFn fn);
// File extended (type 5).
int jnRedoExtPg(db_act* act, JournalAddress blk, int off, const unsigned char* hdr);
// Table serial advanced (type 6).
int jnRedoSerial(db_act* act, JournalAddress blk, int off, const unsigned char* hdr);
// Blob frame mark (type 7): during a roll-over (dbMain's roll-over flag set)
// the frame is marked cut; any other redo leaves the frame as it is.
int jnRedoFrameMark(db_act* act, JournalAddress blk, int off, const unsigned char* hdr);

// The redo meets a transaction's commit: the files of the file objects whose
// rows the transaction dropped (its chain from its last record at (lastB,
// lastO)) are removed.
int jnApplyDropsCommitted(db_act* act, JournalAddress lastB, int lastO);
