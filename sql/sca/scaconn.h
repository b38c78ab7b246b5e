// The catalog's work when a database is created and when a session
// connects: the physical system tables and the rows that describe the
// catalog itself, its tablespace and files and the built-in types; the
// login check against SYSAUTHUSER; and the session's own catalog rows of
// the tables made by SQL, filled from their descriptors.
#pragma once
#include <cstdint>

#include "sql/sca/scaimg.h"

struct SDCB;
struct TableDesc;

// Ids that a new database's system tablespace and its two files get.
constexpr OID SCA_SYSTEM_TS_ID = {4, 0, 0, 0};
constexpr OID SCA_DATA_FILE_ID = {3, 0, 0, 0};
constexpr OID SCA_BLOB_FILE_ID = {3, 0, 1, 0};
// The option word of the system tables: row lock, no version stamp.
constexpr int SCA_SYS_TABLE_OPTION = 131;
// The user of a session on a database without security when it names none.
constexpr const char* SCA_DEFAULT_USER = "QUILLON";

// Creates the tables of rows 0-8 and their lookup indexes, writes the
// tablespace and file rows, every fixed table's own rows and the built-in
// type rows, and commits; any failure rolls the whole creation back. The
// page figures are those the engine's start left for a created database;
// blobPages 0: no blob file. tsType 1 extensible, 0 on a raw device.
int scaCreateCatalog(SDCB* s, std::int32_t dataPages, std::int32_t jnlPages, std::int32_t blobPages,
                     std::int16_t tsType, std::int32_t fourth);
// The SYSCOLUMN rows, the SYSINDEX row (with a lookup index) and the
// SYSTABLE row of fixed table n (0-13).
int scaWriteCatalogTableRows(SDCB* s, int n, const ScaTime& created);
// The sixteen built-in SYSTYPEINFO rows, in one insert.
int scaInsertTypeInfoRows(SDCB* s);

// Checks user and password (NUL-ended texts, or nullptr) against
// SYSAUTHUSER and makes the user the session's. Without SYSAUTHUSER the
// database is not secured: any user is accepted (nullptr: "QUILLON") and
// the security switch goes off. 6803 for an unknown user (a name of more
// than 8 characters is none), 6804 for a wrong password; a failure leaves
// the session's user as it was. The session must have its user block.
int scaCheckLogin(SDCB* s, const char* user, const char* password);
// Fills the session's rows of SYSUSERFUNC, SYSDOMAIN and SYSSYNONYM (all
// owned by SYSTEM) from their descriptors; the first failure is returned.
int scaInitFuncDomainSynonym(SDCB* s);
// Fills the session's rows of the stored-command tables SYSCOMMAND and
// SYSCMDAUTH from their descriptors, once: 0, or the descriptor's code (the
// tables are missing from a database made without them).
int scaInitCommandTables(SDCB* s);
// Fills the session's catalog row r (14-21, 23-24) from a loaded table
// descriptor: its id and version, its columns after the pseudo column
// (length words, types, names), row length, name, and the first index's
// key. 809 when the descriptor has more columns or key columns than the
// row can hold, or a column longer than a column word can say.
int scaFillSysTableDesc(SDCB* s, const TableDesc* d, int r);
