// The sort request (47): the rows of an open scan, sorted, into a new list
// table of the database or of the connection, or into an internal
// temporary table of the transaction.
#pragma once

struct db_act;

// Request 47. The input scan (scanId) is closed and given back whatever the
// outcome. iWord2 1-3 a list table of record kind 0-2, 4 a temporary list
// table of the connection, 5 an internal temporary table (804 otherwise);
// iWord1 16 keeps duplicates, anything else drops them; iRec the most rows
// (0 no limit); oidNew the tablespace of the result's pages; pCol/szCol the
// key positions, pPred a 32-byte descending bitmap. Answers oidTb/verTb of
// the result, nDone rows stored, iWord3 duplicates, oidRec its first page.
int dbSort(db_act* act);

// Installs the sort request into the dispatch table.
void sortInstall();
