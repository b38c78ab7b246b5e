// The two start-up routines that adapt an existing folder database to the
// program: the stored media files follow the configured file-object
// directory, and an old Folder table gets its index column.
#pragma once
#include "workspace/db/wsdbcall.h"

// When the directory of the first stored medium differs from DB_FODIR of
// the database's section of qvconfig.ini, tells the engine with one MOVE
// FILE OBJECT that every file object now lies in DB_FODIR (the files
// themselves were moved beforehand). Directories compare exactly, letter
// case included, each with one trailing "/". No DB_FODIR, no stored
// medium, or equal directories: true without a statement. False after
// 5008 + "media" (the paths cannot be read) or 5009 (the move failed):
// the program then ends.
bool RelocateFileObjects(DbSession& s);

// Whether the catalogue lists a column of table named exactly column (the
// engine keeps names as written). 5003 + "SYSCOLUMN" when the column list
// cannot be read. table is the program's own name, never user input.
bool TableHasColumn(DbSession& s, const char* table, const char* column);
// Whether Folder has the column named exactly "index".
bool FolderHasIndexColumn(DbSession& s);
// Adds the column; 5015 + "Folder" when that fails.
bool AddFolderIndexColumn(DbSession& s);
