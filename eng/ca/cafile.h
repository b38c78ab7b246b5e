// The file catalog against the files: the start's check that the rows of
// the data and blob file agree with the files, and the tablespace requests'
// bringing of recorded sizes (catalog and configuration) in line with the
// physical files.
#pragma once
#include <cstdint>

struct db_act;

// At a normal start: rows of files left unfinished become free, and the
// data and blob file rows take the sizes of the open files. A file shorter
// than its row is 11205 (its path the message text) unless force (DB_FORCS)
// lets the row follow the file down. Runs with
// journaling off, in a transaction of its own that is rolled back (or in
// the request's transaction when it has one, which is then left to it).
int caFileCheck(db_act* act, const char* dataPath, int length, int force);

// For the files of the tablespace whose 16-byte row is tsRow (at most two:
// its data and its blob file): measures each file, records the size in the
// file's control block and catalog row, and writes it into the database's
// configuration section (DB_DBFSZ, DB_BBFSZ, or the added file's own line,
// whose path is kept). 30015 when the tablespace's file ring leaves the
// file catalog.
int caSyncFileSizes(db_act* act, const unsigned char* tsRow, std::int32_t* dataPages, std::int32_t* blobFrames);
