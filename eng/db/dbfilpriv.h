// What the file request files share.
#pragma once
#include <cstdint>

#include "eng/db/dbcb.h"
#include "eng/engut/engtime.h"
#include "eng/jn/jnrec.h"

// The database's section name in the configuration file.
void dbFilSection(const db_act* act, char out[DB_NAME_MAX + 1]);
// Paths that name raw devices are neither created, measured nor removed.
bool dbFilIsRaw(const char* path);
// A CFILE (with the serial the file was formatted with) or DFILE record.
int dbFilWriteRecord(db_act* act, JournalRecordType type, std::int16_t fno, const Serial* serial);
inline int dbTabWorstOf(int a, int b) { return a > b ? a : b; }
