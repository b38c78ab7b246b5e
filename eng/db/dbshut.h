// Shutdown of a started database (request 2, the disconnect of a
// single-user database, and the end of a connection that met a fatal
// error): the last checkpoint, the system page marked closed, every file
// closed, the database's memory and its slot given back.
#pragma once

struct db_act;

// 20901 when the database is already terminated; 43 (a warning) when the
// connection's transaction had journal records and was aborted; otherwise
// the first failure's code. *act becomes null, whatever happened.
int dbShutdown(db_act** act);

// Releases what a start or a shutdown leaves of a database: transactions,
// temporary tables, journal, files, the page store, the start lock, and
// the memory with its slot of the started databases. act is unusable after.
void dbReleaseAll(db_act* act);
