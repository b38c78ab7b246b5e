// Tablespace requests: create a tablespace with its first file (17), drop an
// empty one with its files (18), make an extensible one fixed (19), and
// report its space usage (59).
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

int dbCreateTs(db_act* act);

// Page-extent groups of a file of units pages, (units + 251) / 252: counted
// in 64 bits, as the counts come from callers and catalog rows, and kept
// within the 32-bit answer words.
inline std::int32_t dbTsGroups(std::int64_t units) {
    const std::int64_t g = (units + 251) / 252;
    return g > INT32_MAX ? INT32_MAX : g < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(g);
}
int dbDropTs(db_act* act);
int dbTsNoAutoExtend(db_act* act);
int dbTsSpace(db_act* act);

// The two steps of a drop, reading the tablespace id from the RB's oidNew:
// every file of the ring must hold no object (1702), then each file is
// removed and the row left without files.
int dbTsCheckFilesFree(db_act* act);
int dbTsRemoveFiles(db_act* act);

// Free units of one file of the tablespace: entries never used, and those a
// finished transaction (or the request's own, releasing) gave back.
int dbTsCountFree(db_act* act, const OID& ts, const OID& fileId, int fileKind, std::int32_t* count);

// The removal of one file (the file id in the RB's oidAux) from its
// tablespace, which the file requests provide; until they are installed a
// tablespace with files cannot be dropped (30015).
using DbRemoveFileFn = int (*)(db_act* act);
DbRemoveFileFn dbTsSetRemoveFile(DbRemoveFileFn fn);

// Installs requests 17, 18, 19 and 59.
void dbTsInstall();
