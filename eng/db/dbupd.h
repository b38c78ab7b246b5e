// Requests 44 and 57: rows of a table take new values, by the OIDs the
// caller lists (each row its own values) or for every row a scan selects
// (one set of values, some of them computed from each row). One row update
// step serves both: it keeps the touched indexes, the large values, the
// foreign keys and the check constraints in line with the new row and moves
// a record that outgrows its page to another one, leaving a forward slot at
// home, and back home when it fits there again.
#pragma once
#include <cstdint>

#include "eng/ca/carow.h"
#include "eng/db/dbrow.h"

struct db_act;

// Request 44: oidTb/verTb, iRec OIDs at pOid, nCol values per row to the
// columns of pCol (none: 1..nCol), directories at pDh or the widths at pPr,
// values at pRec/szRec; pPred/szPred, when given, the table's check
// constraint set. nDone rows updated, oidRec the last, szUsed bytes of pRec
// consumed.
int dbUpdate(db_act* act);
// Request 57: as 44 for one set of values, for the rows the predicate
// pPred/szPred selects (a "DODO" block: the one row it names) through a
// table scan or the index oidAux (iWord1 6 ascending, 7 descending). A value
// of kind 0x7000 is a compiled expression evaluated on each old row. The
// check constraint set travels at pOid (szOid bytes): an address does not
// fit the 32-bit iWord2 of this build. nDone rows updated.
int dbUpdateByScan(db_act* act);

// One row's new values: value i goes to column cols[i] (null: i + 1).
struct DbUpdVals {
    int n;
    const std::uint8_t* cols;
    std::uint16_t dir[CA_TB_MAX_COLS];          // kind | length
    const unsigned char* data[CA_TB_MAX_COLS];
};

// What the row updates of one request share.
struct DbUpdCtx {
    DbRowTable* t;
    const std::uint8_t* map;    // per table column: 1-based value position, 0 kept
    BU* list;                   // indexes with an updated key column, or null
    Pool* pool;                 // key work memory, freed to mark after each row
    UtBlock* mark;
    const void* constraints;    // PredSet or null
    std::int32_t consLen;
    DbRowPins pins;
};

// A row as fetched for its update.
struct DbUpdOld {
    DbRowImage img;
    unsigned char* slot;        // on pins.page
    unsigned char* homeSlot;    // on pins.home for a forwarded record, else null
};
int dbUpdFetch(db_act* act, DbUpdCtx* cx, const OID& oid, DbUpdOld* old);
// Builds the new record, takes the old keys out, drops the large values the
// row lets go, writes the record (in place, rewritten in its slot, moved
// or brought home), checks foreign keys and constraints and puts the new
// keys in.
int dbUpdRow(db_act* act, DbUpdCtx* cx, const OID& oid, DbUpdOld* old, const DbUpdVals& v);

// Installs requests 44 and 57.
void dbUpdInstall();
