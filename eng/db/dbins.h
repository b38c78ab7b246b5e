// Request 43: rows into a table or an internal temporary table, each new
// record's OID handed back. Every index of the table takes the row's key,
// serial columns get their values, and unique keys, foreign keys, NOT NULL
// columns and check constraints are enforced row by row; a failing row ends
// the request and the dispatcher undoes the statement. The placement
// routines serve every other writer of new records as well.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;

// The request handler.
int dbInsert(db_act* act);

// Pins the page near which a new record of the table should go: the hint,
// or the table's last insert place when the hint is null. A page of the
// table with at least one record stays pinned in *page; for any other page
// the hint stays only when its file belongs to the table's tablespace (the
// page search then starts there), else it becomes null, as it does for a
// file or page that no longer exists. row is the table's 96-byte row.
int dbInsPinHint(db_act* act, const OID& tbId, const unsigned char* row, OID* hint, unsigned char** page,
                 int flags);

// Places a record (its directory hdr; the data are written afterwards,
// ending the journal record) in the pinned page, or, when that page is too
// full, through the page search from *oid, which then leaves the new page
// pinned in *page and remembers the place in the row (lastInsOid, modified
// byte). *oid gets the new record's OID; *outHdr and *outBase where its
// directory and data lie. insKind is smInsRec's insert kind: a row is
// SM_INS_PLAIN, a small blob's value SM_INS_SONBLOB.
int dbInsPlaceRec(db_act* act, const OID& tbId, unsigned char* row, OID* oid, unsigned char** page,
                  const unsigned char* hdr, const unsigned char** outHdr, unsigned char** outBase, int flags,
                  int insKind);

// Makes room for a generated serial value in a record directory (room for
// serialCol + 1 words): 1 when the serial column is missing or NULL (it
// becomes a 4-byte INT, the directory and later offsets moved), else 0;
// -1 when the offsets would no longer fit their 12 bits.
int dbInsSerialCol(unsigned char* dir, int serialCol);

// Installs request 43.
void dbInsInstall();
