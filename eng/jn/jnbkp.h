// The journal's side of an online backup. While an outside program copies
// the database files and then the journal files, these steps mark in the
// journal status blocks which stretch of the journal belongs to which
// backup (the backup id of each journal file's copy, where the data copy
// ended), and hold back journal space that the next backup still needs.
#pragma once
#include <cstdint>

struct db_act;

// Backup mode names by the number of backup bits set (0, 1, 2).
const char* jnBackupModeName(int bits);

// Begins a full backup: 1306 when one has begun, 1319 when an incremental
// backup has. A failing begin leaves no backup in progress.
int jnBeginBackup(db_act* act);
// Ends the data part of a full backup: the current journal block is closed
// and written, and every journal file's status records where the data copy
// ended and the new backup id. *file gets the journal file index of the
// current address, *id the backup id. 1303 without a full backup in its data
// part; on a failure of the writes the backup is abandoned.
int jnEndDataBackup(db_act* act, std::int32_t* file, std::int32_t* id);
// Ends the journal part of a full or incremental backup: 1307 without a
// backup, 1305 while the data part of a full backup runs.
int jnEndJournalBackup(db_act* act);
// Begins an incremental backup (mode 1 every file written since the last
// backup, mode 0 only full files): the journal files first to last (indexes,
// possibly wrapping) with *count files are to be copied, the first with
// backup id *id. 1306/1319 while a backup runs, 1308 outside backup mode.
int jnBeginIncBackup(db_act* act, std::int32_t mode, std::int32_t* first, std::int32_t* last, std::int32_t* id,
                     std::int32_t* count);
// Abandons a backup: whatever its begin changed is restored (with warning 45
// when a backup mode switched on during a full backup goes back). 1307
// without a backup.
int jnEndBackup(db_act* act);
