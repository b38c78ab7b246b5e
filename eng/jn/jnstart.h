// Setting up the journal of a starting database and taking it down again.
#pragma once
#include <cstdint>

#include "eng/jn/jnctl.h"

struct JnStartArgs {
    const char (*names)[JN_NAME_MAX];   // nFiles names, each at most 80 characters
    int nFiles;                         // 1-8
    std::int32_t blocksPerFile;         // N, in 512-byte blocks
    std::int32_t ringBlocks;
    int forcs;                          // tolerate bad pages at recovery
    int format;                         // write the journal files anew
    std::uint8_t fullThreshold;         // journal-full backup threshold, 0 or 1-100
    // Group-commit settings.
    std::uint16_t gcChk, gcMxt, gcRat, gcWtm, gcMxw;
    // Without format: the recovery's time limit, and where it tells whether
    // unfinished transactions were undone (may be null).
    Serial rollTime;
    int* undone;
    // A roll-over start (the request's db_act in roll-over mode): the
    // roll-over mode, the saved journal files given, and where the backup id
    // the database has reached goes (may be null).
    int rollMode;
    const char (*rollNames)[JN_NAME_MAX];
    int rollCount;
    std::int32_t* rollBackupId;
};

// Default group-commit settings (40, 2, 5, 50, 5) and no threshold.
JnStartArgs jnDefaultStartArgs();

// Builds the journal control, the ring buffer (from the top of the database's
// memory area) and the journal files. With format, the files are written
// with zero blocks: they hold no valid status until the first checkpoint.
// Without, the journal is recovered from the files (redo, then undo of the
// transactions that did not finish).
// 1302 when the journal cannot hold the ring, 1301 when a file has another
// size than configured (its actual size in *actualBlocks when given). A
// roll-over start hands over to the roll-over instead of the recovery; its
// warnings (53: more saved files wanted) keep the journal open.
int jnStart(db_act* act, const JnStartArgs& args, std::int32_t* actualBlocks);
// Closes the journal files and detaches the journal from the database.
int jnStop(db_act* act);
