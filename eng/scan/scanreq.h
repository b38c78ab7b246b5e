// The scan requests of the engine: 35 opens a scan (and may fetch at once),
// 41 fetches the next rows of an open scan, 39 reads rows by their OIDs, 42
// closes a scan, 58 moves its position marks. Rows travel back in the
// request block: one type-and-length word per delivered column at pDh, the
// values at pRec (packed, or each in its width from pPr), the OIDs at pOid.
#pragma once
#include <cstdint>

struct db_act;

// Request 35: oidTb/verTb, iWord2 (low byte 21 table, 22 index, 23 thread
// scan; 0x0800 dirty read; a top nibble asks for position marks), iWord1
// (6 ascending, 7 descending; the link column of a thread), oidAux (the
// index, or the thread's first OID), pPred/szPred, nCol, pCol/szCol, pPr,
// iRec (rows to fetch at once; negative: fetch and close). scanId answers.
int dbScanOpen(db_act* act);
// Requests 41 and 39 (by the request code).
int dbScanFetch(db_act* act);
// Request 42.
int dbScanClose(db_act* act);
// Request 58: iWord2 0x1000 keeps the current mark, anything else returns
// to the kept mark.
int dbScanMark(db_act* act);

// The opener of virtual system tables (a table id of page 0, file 0, kind
// byte 0 and a slot 1-4): builds the table as a temporary table and puts
// its id and version into the request's oidTb and verTb. Until one is
// installed such an id answers 601.
using ScanVtOpenFn = int (*)(db_act* act);
ScanVtOpenFn scanSetVtOpener(ScanVtOpenFn fn);
