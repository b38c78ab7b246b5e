// Roll-over: a database restored from a backup is brought up to date by
// redoing the journal written after the backup, from the journal files the
// backup program saved. The begin recovers the database's own journal (the
// copies of the full backup) up to where the data copy ended; each further
// step applies saved incremental copies in the order of their backup ids;
// the finish scans the journal files once more and undoes the transactions
// still open. Every applied block is also written into the database's own
// journal file, so that the journal stays whole for the undo and for any
// later recovery. Saved files are untrusted: a bad status, block or record
// gives a code, never a crash.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

// Roll-over modes.
constexpr int JN_ROL_APPLY = 1;    // apply saved incremental copies
constexpr int JN_ROL_FINISH = 2;   // scan the journal files and end

// One roll-over step. limit: records stamped after it are not redone when
// the status found at the begin is older than it ({0, 0}: no limit). names:
// count areas of 80 bytes, each a path ended by a NUL inside its area (a
// longer name is refused with 54, a path to anything but a regular file as
// well). *undone tells whether the finish undid transactions; *backupId gets
// the backup id the database has reached.
// Answers 0 (finished: the roll-over flag is clear and the journal open for
// normal work), 53 (more files wanted; the database stays rolling), the
// warnings 54-61 (a saved file was refused; still rolling), or an error.
int jnRollover(db_act* act, const Serial& limit, int* undone, int mode, const char (*names)[JN_NAME_MAX], int count,
               std::int32_t* backupId);

// The block of a saved journal file that holds journal block bn (0 to N-1),
// for a compacted copy whose copied range is first..last (wrapping past the
// file's end to block 12 when last < first): its offset in the saved file,
// or -1 when the copy does not hold it. The twelve reserved blocks lie at
// their own offsets in either form.
std::int64_t jnRolSavedOffset(std::int32_t nBlocks, std::uint32_t first, std::uint32_t last, std::uint32_t bn);
