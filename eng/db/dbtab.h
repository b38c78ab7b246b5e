// The table requests: create (24), drop (25), truncate (23), add a column
// (26) and alter (27) an engine table, which is one row of the table catalog
// plus the pages its records, indexes and foreign keys occupy. The SQL engine
// keeps the symbolic description; these requests keep the physical one.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

// Request 24: iWord1 fill factor 50-100, iWord2 kind (low 4 bits: 1-3 lock
// level 0-2, 4 not journaled, 5 internal temporary table) and options (0x80
// no version, 0x40 keep flag, 0x20 file-object columns), iWord3 serial
// column (0 none), nCol 0-252, iRec first serial value, pCol the NOT NULL map
// (32 bytes; szCol its size when known) or none, oidNew the tablespace,
// connId. Answers oidTb and verTb.
int dbCreateTable(db_act* act);
// Request 25: oidTb, verTb. Drops the table's foreign keys, indexes, file
// objects and pages, or an internal temporary table with its scans.
int dbDropTable(db_act* act);
// Request 23: oidTb, verTb. Releases every row and index entry and keeps the
// table; nDone the records released.
int dbTruncateTable(db_act* act);
// Request 26: oidTb, verTb, iWord1 (0: the new column is NOT NULL), iWord2
// (non-zero: it is the serial column), iWord3 its first serial value, iRec
// (non-zero: it holds file objects). Answers iWord1 the new column count and
// verTb the renewed version of a versioned table.
int dbAddColumn(db_act* act);
// Request 27: oidTb, verTb, iWord1 option (0 keep flag, 1 lock level, 2 fill
// factor), iWord2 the value.
int dbAlterTable(db_act* act);

// Releases the file-object reference of every file-object value in the
// table's rows.
int dbDropFileObjects(db_act* act, const OID& table);

// The three alter options on a table row pinned for change: journaled, and
// only when the value changes. Keep flag: set when value is 0, else clear.
// Lock level: 1-3 give 0-2 (804 otherwise). Fill factor 50-100 (820).
int dbSetKeepFlag(db_act* act, unsigned char* tbRow, std::int32_t value);
int dbSetLockLevel(db_act* act, unsigned char* tbRow, std::int32_t value);
int dbSetFillFactor(db_act* act, unsigned char* tbRow, std::int32_t value);

// The bytes a data page keeps free for a fill factor.
inline std::int32_t dbFreeReserve(std::int32_t fill) { return (100 - fill) * 4010 / 100; }

// Dropping one reference to a file object belongs to the file-object module;
// until it installs its routine a table whose rows hold file objects cannot
// be dropped or truncated (30015), so no reference is silently leaked.
using DbFoDropFn = int (*)(db_act* act, const OID& blobId);
DbFoDropFn dbSetFoDropper(DbFoDropFn fn);

// Installs requests 23-27 into the dispatch table.
void dbTabInstall();
