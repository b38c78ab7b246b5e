// Execution of CREATE and DROP INDEX, ALTER TABLE ... PRIMARY KEY, DROP
// PRIMARY KEY, FOREIGN KEY and DROP FOREIGN KEY: the engine's B-tree or
// foreign key, the catalog's SYSINDEX and SYSFOREIGNKEY chains and the
// cached descriptor change together inside the statement bracket, so that
// a failure after the first request leaves none of the statement's work.
//
// A table's indexes are chained from SYSTABLE.RESERVE4 through each
// SYSINDEX row's RESERVE2, its foreign keys from RESERVE7 through each
// SYSFOREIGNKEY row's RESERVE2; new rows go to the head. A temporary table
// has no catalog rows: its indexes live in its cached descriptor only, which
// is replaced by a changed private copy.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"

constexpr int EX_MAX_KEY_COLS = 16;
constexpr int EX_MAX_KEY_COL_NO = 127;
constexpr int EX_MAX_KEY_LEN = 1024;
constexpr int EX_FK_ROW_LEN = 120;
constexpr std::uint8_t EX_KEY_DESC_BIT = 0x80;

int exOpenCreateIndex(SCMD* stmt, ex_t* node);
int exOpenDropIndex(SCMD* stmt, ex_t* node);
int exOpenCreateForeignKey(SCMD* stmt, ex_t* node);
int exOpenDropForeignKey(SCMD* stmt, ex_t* node);

// Creates index name (18 characters) of nCol key column rows (a name and
// the direction 6 or 7) on table d with flags (bit 0 unique, bit 1 primary
// key) and fill factor. 0 or the code; a text for the code is left in the
// session's error text. The descriptor is dropped from the cache (a normal
// table) or replaced (a temporary one): d is not to be used afterwards.
int exCreateIndex(SDCB* s, TableDesc* d, const char* name, int flags, int nCol, const ColumnDesc* cols,
                  int fillFactor);
// Drops index name of table d; dropKind 2 asks for the primary key, 0 for
// a plain index. d is not to be used afterwards, as above.
int exDropIndex(SDCB* s, TableDesc* d, const char* name, int dropKind);
// The SYSFOREIGNKEY row called name along the chain from head: 0 with its
// OID and row (120 bytes), 41 when there is none, else the engine's code.
int exFindForeignKey(SDCB* s, const char* name, const OID& head, OID* at, unsigned char* row);
// 1 when the key bytes without their descending bit are the column numbers
// in order.
int exKeyMatch(const std::uint8_t* key, const std::uint8_t* cols, int count);

// Installs the generators and open handlers of the four node codes.
void exInstallIndexStatements();
