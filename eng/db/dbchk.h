// The check requests: 63 checks one object (a tablespace, a file, a table's
// keys, an index, the whole database or its catalogs) and 67 one catalog
// row with its links; both hand the findings back in the caller's buffer.
#pragma once

struct db_act;

constexpr int RQ_CHECK_OBJECT = 63;
constexpr int RQ_CHECK_CATALOG = 67;

// Kinds of check, in iWord2.
constexpr int CK_KIND_TS = 10;
constexpr int CK_KIND_FILE = 11;
constexpr int CK_KIND_TABLE = 12;
constexpr int CK_KIND_INDEX = 13;
constexpr int CK_KIND_DATABASE = 17;
constexpr int CK_KIND_CATALOGS = 18;

// Request 63: oidTb the object, verTb the table version (kind 12), iWord2
// the kind, iWord3 1 to check the object's catalog row first, iWord1 1 to
// look every record's keys up too; pRec/iRec (and szRec when given) the
// findings' buffer. Results in nDone and szUsed; status 0 clean, 47
// findings, 3001 buffer full, 3002 a stop, 3003 an unknown kind, 3004 no
// buffer or no object.
int dbCheckObject(db_act* act);
// Request 67: the catalog row of oidTb (kinds 10-13) with full walks.
int dbCheckCatalog(db_act* act);

// Installs requests 63 and 67.
void dbChkInstall();
