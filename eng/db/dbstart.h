// Start of a database (request 1; with start option 25 its creation) and the
// roll-over request 3: the configuration, the claim on the database (a slot
// of the process's started databases and the lock file that keeps other
// processes out, taken before the journal is recovered), the memory and its
// pools, the starting user's connection, the buffer pool, files and
// transactions, the check of the data file's system page, the journal's
// redo and undo, the removal of what a crash left, a checkpoint, and the
// database marked open.
#pragma once
#include <cstdint>

struct db_act;
struct dbMain;
struct StartConfig;

constexpr int DB_START_CREATE = 25;

// Requests 1 and 3. On success *act is the connection's db_act and the RB
// carries the connection, the transaction id and the sizes; on failure
// *act is the dispatcher's temporary block again and nothing is left.
int dbStart(db_act** act);

// Copies into dbMain the table row at page 2, slot 5 and the index row at
// page 5, slot 0 of the data file, and the file-object settings.
int dbLoadSysRows(db_act* act, const StartConfig* cfg, dbMain* dbm);

// After a crash: the tables made without journal and their indexes are
// removed (their pages and catalog rows), and the temporary file deleted.
int dbCleanTempObjects(db_act* act);

// The full path of the database's temporary file (DB_TPFIL) into 80 bytes.
int dbReadTempPath(db_act* act, char out[80]);

// Makes the engine whole: the page store joined to the journal, the
// transactions and the catalog, every request module's handlers, and the
// handlers of this module (1-5, 17-19, 59, 66). Idempotent.
void dbLifeInstall();
