// Block transfers between the journal's buffers and its files. Offsets are
// 64-bit: a journal file may hold 2^24 blocks (8 GB).
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Writes io's blocks; force also brings them to disk. With alternate, a
// status write (first block below 12) moves to the other status copy after
// success. A failure makes the journal unusable until the next start.
int jnWriteIo(db_act* act, JnIo* io, int force, int alternate);
// Reads io's blocks; a short read is 11208.
int jnReadIo(db_act* act, JnIo* io);
// Forces one journal file (index) to disk when it holds unforced writes.
int jnSyncFile(db_act* act, int index);
// Opens (or creates, with create) journal file index of path name.
int jnOpenFile(db_act* act, JnFile* f, int index, const char* name, int create);
// Closes a journal file; 11207 when the close fails.
int jnCloseFile(db_act* act, JnFile* f);
// The sticky failure of the journal, recorded into the request again.
int jnCheckFailed(db_act* act);
// Copies a journal file's reserved head (bytes 0-6143) and bytes first to
// last from one handle to another at the same offsets.
int jnCopyFileHead(PlFile to, PlFile from, std::int64_t first, std::int64_t last);
