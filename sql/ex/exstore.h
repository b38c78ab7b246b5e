// Execution of the tablespace and file statements and of MOVE FILE OBJECT:
// the engine changes its files and the catalog's SYSTABLESPACE and SYSFILE
// rows follow what it answers, all inside the statement bracket, so that a
// failure after the first request (a tablespace's second file, say) leaves
// nothing of the statement. With security on every statement needs DBA.
//
// MOVE re-points file objects from one directory to another. Paths are
// absolute ("/" first), keep their case and hold no quote; a directory
// source ("/old/") moves everything below it, a source with one "*" in its
// last part moves the matching names of that one directory.
#pragma once
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

constexpr int EX_MOVE_PATH_MAX = 80;      // a path is shorter than this
constexpr int EX_TS_FILE_LIMIT = 4096;    // files of one tablespace read at most

int exOpenCreateTablespace(SCMD* stmt, ex_t* node);
int exOpenDropTablespace(SCMD* stmt, ex_t* node);
int exOpenAlterTablespace(SCMD* stmt, ex_t* node);
int exOpenAddFile(SCMD* stmt, ex_t* node);
int exOpenAlterFile(SCMD* stmt, ex_t* node);
int exOpenMoveFileObject(SCMD* stmt, ex_t* node);

// The selection of a MOVE source as condition text on SYSFILEOBJ's name
// column: 0 with text (room bytes) and *dirLen, the length of the source's
// directory part; the source's checks' codes otherwise.
int exMoveSelection(const char* source, char* text, int room, int* dirLen);

// Installs the generators and open handlers of these statements.
void exInstallStoreStatements();
