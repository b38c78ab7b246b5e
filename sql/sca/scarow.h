// Reading and writing system-table rows through engine requests. Every
// operation takes the session (its request block carries the requests; see
// scasess.h) and a SystemCatalogTable row number that gives the table id,
// its column words and its lookup index. Row images are laid out as the
// table's columns in order, each at its offset (scacat.h).
//
// Results: 0 on success; engine results of 100 and more have been recorded
// in the request block by the engine. A lookup's found flag says whether a
// row was delivered.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct SDCB;

// A session with no request block linked: the block is missing, as the
// engine says of an invalid one.
constexpr int SCA_NO_SESSION = 801;

// Lookups: at most one row into row (the table's row length) and its OID.

// The SYSTABLE row of owner.name through its index. 0 with *found 0 when
// there is none; other engine results are returned.
int scaFindTable(SDCB* s, const char* owner, const char* name, OID* oid, unsigned char* row, int* found);
// The SYSSYNONYM row by SNAME. Only a condition that cannot be compiled is
// an error: whatever the engine answers counts as not found.
int scaFindSynonym(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found);
// The SYSFILE row by FILE_NAME; as scaFindTable.
int scaFindFile(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found);
// The SYSDOMAIN row by DOMAIN_NAME; the request's result as it stands (0
// found, 41 not found).
int scaFindDomain(SDCB* s, const char* name, OID* oid, unsigned char* row);
// The SYSTABLESPACE row by TS_NAME; as scaFindTable.
int scaFindTablespace(SDCB* s, const char* name, OID* oid, unsigned char* row, int* found);
// The tablespace's id (RESERVE1); 6518 when there is no such tablespace.
int scaGetTablespaceId(SDCB* s, const char* name, OID* id);
// The file's object id (RESERVE1); 1 when there is no such file.
int scaFindObjectId(SDCB* s, const char* fileName, OID* id);
// The row of table r matching every condition whose value is given (8- and
// 18-character values, each with its column), through the table's lookup
// index. Results below 42 become 0.
int scaLookupRow(SDCB* s, const char* v8a, int c8a, const char* v8b, int c8b, const char* v18a, int c18a,
                 const char* v18b, int c18b, int r, OID* oid, unsigned char* row, int* found);
// The first row of table r that text selects: through its lookup index
// when it has one, else by a table scan.
int scaProbeSysTable(SDCB* s, int r, const char* text, OID* oid, unsigned char* row, int* found);

// Chains, writes and deletes.

// count rows along the link column from start, end to end at the table's
// row length. The engine's 0 and 41 are success.
int scaScanSysTable(SDCB* s, int r, int linkCol, const OID& start, unsigned char* rows, int count);
// One row; a SERIAL column gets its value from the engine. *oid the new row.
int scaInsertSysRow(SDCB* s, int r, OID* oid, const unsigned char* row);
// count consecutive row images in one request, then the link column of each
// but the last set to the next row's OID, in the table and in rows (linkCol
// 0: rows that are not chained).
int scaInsertSysRows(SDCB* s, int r, int linkCol, OID* first, unsigned char* rows, int count);
// The columns of mask (bit n for column n, 1-based) of one row, from row.
int scaUpdateSysRow(SDCB* s, int r, const OID& oid, const unsigned char* row, std::uint32_t mask);
// The row of table r whose OID is oid, all its columns, into row; 809
// when there is none.
int scaReadSysRow(SDCB* s, int r, const OID& oid, unsigned char* row);
// One row by OID.
int scaDeleteSysRow(SDCB* s, int r, const OID& oid);
// count rows along the link column from start, by their OIDs.
int scaDeleteSysRows(SDCB* s, int r, int linkCol, const OID& start, int count);
// Every row of table r that text selects, by one request.
int scaDeleteSysRowsWhere(SDCB* s, int r, const char* text);
// Every SYSSYNONYM row naming owner.table.
int scaDeleteSynonym(SDCB* s, const char* table, const char* owner);
// With security on, the table's SYSAUTHTABLE and then SYSAUTHCOL rows.
int scaDropTablePrivileges(SDCB* s, const char* owner, const char* table);
// A SYSDEPENDS row.
int scaInsertDepends(SDCB* s, const OID& objId, const OID& dependId, const char* objName, const char* dependName,
                     const char* objOwner, const char* dependOwner, const char* objType, const char* dependType);
// Every SYSDEPENDS row text selects, ten at a time.
int scaDeleteDepends(SDCB* s, const char* text);

// Batch size of scaDeleteDepends.
constexpr int SCA_DEPENDS_BATCH = 10;

// The privileges of one table as the current user's descriptor keeps them:
// a table privilege word and one entry per column of the table.
struct ScaColumnPriv {
    char name[18];               // the column's name, blank-padded
    std::uint16_t priv;          // SCA_CP_* bits
};
struct ScaPrivList {
    std::uint32_t table;         // SCA_TP_* bits
    int nCol;
    ScaColumnPriv* cols;
};
// Table privilege bits: granted, and grantable (the value 2) beside it.
constexpr std::uint32_t SCA_TP_SELECT = 0x1, SCA_TP_SELECT_GRANT = 0x2;
constexpr std::uint32_t SCA_TP_DELETE = 0x10, SCA_TP_DELETE_GRANT = 0x20;
constexpr std::uint32_t SCA_TP_INSERT = 0x100, SCA_TP_INSERT_GRANT = 0x200, SCA_TP_INSERT_ALL = 0x400;
constexpr std::uint32_t SCA_TP_UPDATE = 0x1000, SCA_TP_UPDATE_GRANT = 0x2000, SCA_TP_UPDATE_ALL = 0x4000;
constexpr std::uint32_t SCA_TP_ALTER = 0x10000, SCA_TP_ALTER_GRANT = 0x20000;
constexpr std::uint32_t SCA_TP_INDEX = 0x100000, SCA_TP_INDEX_GRANT = 0x200000;
constexpr std::uint32_t SCA_TP_REFER = 0x1000000, SCA_TP_REFER_GRANT = 0x2000000, SCA_TP_REFER_ALL = 0x4000000;
// Column privilege bits.
constexpr std::uint16_t SCA_CP_INSERT = 0x1, SCA_CP_INSERT_GRANT = 0x2;
constexpr std::uint16_t SCA_CP_UPDATE = 0x4, SCA_CP_UPDATE_GRANT = 0x8;
constexpr std::uint16_t SCA_CP_REFER = 0x10, SCA_CP_REFER_GRANT = 0x20;

// Folds the grant of owner.table to user (its SYSAUTHTABLE row and the
// SYSAUTHCOL rows chained from it) into list. 0 with nothing changed when
// there is no grant; columns the list does not hold are skipped.
int scaReadTablePrivileges(SDCB* s, const char* owner, const char* table, const char* user, ScaPrivList* list);

// Searches of a loaded table descriptor (scadesc.h), without engine requests.
struct TableDesc;

// The number (low byte of COLUMN_ORDER) of the column called name (18
// characters, trailing blanks ignored) among a table descriptor's columns 1
// to NUM_COL-1, so never its pseudo column "OID" (a view, which has none, is
// searched from its first column); 6523 with ": name" appended to the
// session's error text when there is none.
int scaFindColumn(SDCB* s, const TableDesc* d, const char* name, int* colNo);
// The id (RESERVE1) of the descriptor's first index called name; 6525 when
// there is none.
int scaFindIndex(SDCB* s, const TableDesc* d, const char* name, OID* indexId);
// Folds user's grant on the descriptor's table into the descriptor's
// privilege list; 0 with nothing changed when the list is not built yet or
// there is no grant.
int scaReadTablePrivileges(SDCB* s, TableDesc* d, const char* user);
