// What the row-changing requests (delete by OID or by scan, update by OID or
// by scan) share: the check of the table a request changes, the copy of a
// fetched record that survives changes of its page, the pages a request
// keeps pinned from row to row, the reference counting of the large values
// a row's BLOB columns name, and the delete of one row with its keys, its
// large values and its record.
#pragma once
#include <cstdint>

#include "eng/blob/bb.h"
#include "eng/ca/carow.h"
#include "eng/engut/engoid.h"
#include "eng/sm/sm.h"
#include "ut/src/utmem.h"

struct db_act;
struct RB;
struct BU;
struct db_scan;

// Head of a large value in a BLOB column: the BlobId, then 12 more bytes.
constexpr int DB_BLOB_HEAD = 20;

// The table a request changes: its catalog row (the transaction's cached
// copy) and its id, as the request names it.
struct DbRowTable {
    OID id;
    unsigned char* row;     // 96 bytes, cached for the transaction
    unsigned char own[CA_TB_SIZE];
    ca_tb tb;
    std::uint8_t recKind;   // handed to record fetches
    int delMode;            // release mode of record deletes
};

// Reads the table's row and refuses what may not be changed: 1008 for a
// version other than the request's, 951 a system table, 955 a list table.
// A table whose id carries the not-journaled kind byte switches the
// request's journaling off.
int dbRowCheckTable(db_act* act, const RB* rb, DbRowTable* out);

// A fetched record copied out of its page: header and data, base = bytes.
struct DbRowImage {
    unsigned char bytes[REC_MAX_LEN + 4];
    int hl;
    int len;                // header and data
    int nCol;               // stored columns
};
// Copies the record whose header and base smGetRec gave; 11604 for a header
// whose offsets do not describe a record of at most REC_MAX_LEN bytes.
int dbRowCopy(db_act* act, const unsigned char* hdr, const unsigned char* base, DbRowImage* out);
// Column c (1-based) of a record image: kind word and bytes; a column past
// the stored ones is NULL.
std::uint16_t dbRowColKind(const DbRowImage& r, int c);
int dbRowColLen(const DbRowImage& r, int c);
const unsigned char* dbRowColData(const DbRowImage& r, int c);

// The pages a request holds: the page of the current record and, for a
// forwarded record, its home page.
struct DbRowPins {
    unsigned char* page = nullptr;
    unsigned char* home = nullptr;
};
// Fetches a row by OID with the request's pins; *homeSlot is its home slot
// when the row was reached through a forward slot, else null.
int dbRowFetch(db_act* act, const DbRowTable& t, const OID& oid, DbRowPins* pins, unsigned char** slot,
               unsigned char** homeSlot, const unsigned char** hdr, unsigned char** base);
int dbRowUnpin(db_act* act, DbRowPins* pins);

// The BlobId a BLOB column names: 1 with *id when the column holds a head
// that names a large value (neither the null nor the invalid id), 0 when it
// holds none (NULL, empty, or a value kept inline), 305 when it is too short
// to hold an id.
int dbRowBlobOf(db_act* act, const DbRowImage& r, int c, BlobId* id);
// One reference less (delete) or more (dup) of a large value by its kind:
// huge, small or file object; 305 for any other kind.
int dbRowDropBlob(db_act* act, const BlobId& id);
int dbRowDupBlob(db_act* act, const BlobId& id);

// Deletes one row: its keys from every index of the list (the key pool is
// freed to mark afterwards), one reference of each large value its BLOB
// columns name, and its record, with the home slot of a forwarded record.
int dbRowDelete(db_act* act, const DbRowTable& t, BU* list, Pool* pool, UtBlock* mark, const OID& oid,
                DbRowPins* pins);

// The scan of a request that changes the rows it meets: no projection, lock
// mode 2, the request's predicate; a table scan for a null oidAux, else a
// scan of that index of the table (iWord1 6 ascending, 7 descending, 803
// otherwise; 602 for an index of another table). Opened, or nothing made.
int dbRowOpenScan(db_act* act, const RB* rb, db_scan** out);
