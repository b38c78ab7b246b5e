// Requests 45 and 46: rows leave a table, each with its index keys and its
// large values, by the OIDs the caller lists or by a scan that a compiled
// predicate filters (without a predicate the whole table is emptied).
// Foreign keys that point at a deleted row are the index layer's check.
#pragma once

struct db_act;

// Request 45: oidTb/verTb, iRec OIDs at pOid (szOid bytes when given).
// nDone counts the rows deleted, also when a later row fails.
int dbDeleteByOid(db_act* act);
// Request 46: oidTb/verTb, pPred/szPred (none: truncate the table), oidAux
// (null: table scan; else the index to scan) with iWord1 6 ascending or 7
// descending. nDone counts the rows deleted, oidRec is the last row met.
int dbDeleteByScan(db_act* act);

// Installs requests 45 and 46.
void dbDelInstall();
