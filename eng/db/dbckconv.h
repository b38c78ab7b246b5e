// Giving a database made without checks its checks. A database records in
// its own files whether every page, blob frame and journal block carries a
// 32-bit check (the system page's field at 40 and the word at 38 of page 0
// of the data file); one made before checks existed has neither and is read
// and written exactly as before. The documented step that converts it: put
//     DB_CKSUM = 1
// into its section of qvconfig.ini and start it. The start, which holds the
// database alone, recovers the journal as always, then writes every page and
// frame of every data and blob file back with its check, forces the files,
// records the flag (page 0 first, the system page last) and writes its
// checkpoint, after which the journal's blocks carry checks too. A start
// cut short before the flag is recorded leaves a database without checks,
// which the next start converts again. The key may stay: a database that
// carries checks is not converted twice.
#pragma once

struct db_act;

// 0, or the error of a read or write.
int dbConvertChecks(db_act* act);
