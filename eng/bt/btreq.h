// The index requests: 29 create an index over a table's rows, 30 drop an
// index, 32 rebuild an index with the other uniqueness.
#pragma once

struct db_act;

// Request 29: oidTb, verTb, nCol key columns, pCol one byte per key column
// (column number, 0x80 descending; none: columns 1..nCol), iWord1 9 unique
// (else non-unique), iWord2 fill factor 0-100. Answers oidAux (the new
// index) and verTb. 957 for an internal temporary table.
int dbCreateIndex(db_act* act);
// Request 30: oidTb, verTb, oidAux the index. 1008, 1801 (not the table's
// index), 408 (a foreign key refers to it). Answers verTb.
int dbDropIndex(db_act* act);
// Request 32: oidTb, verTb, oidAux, iWord1 9 make unique or 10 make
// non-unique (803 otherwise); 401 when rows hold equal keys for 9. Answers
// verTb; an index that already has the uniqueness is left alone.
int dbRebuildIndex(db_act* act);

// Installs the three handlers into the dispatch table.
void btIdxInstall();
