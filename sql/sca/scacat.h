// The system catalog as the SQL engine sees it: one in-memory row per system
// table (where the table is, its columns, the index that serves lookups),
// the row layouts of the fixed system tables, the columns that link catalog
// rows to each other, the coded values of catalog columns and the
// type-information rows used to describe a column.
//
// Rows 0-13 are fixed and built in; rows 14-21 describe tables created by
// SQL and are filled from their loaded descriptors when a session connects;
// row 22 is spare; rows 23-24 describe the stored-command tables (also
// created by SQL), filled when a session first needs them.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

constexpr int SCA_SYSCAT_ROWS = 25;
constexpr int SCA_MAX_COLS = 32;       // column slots of a catalog row
constexpr int SCA_MAX_KEYS = 16;       // key column slots
constexpr int SCA_NAME_LEN = 18;       // object names
constexpr int SCA_OWNER_LEN = 8;       // owners and users
constexpr int SCA_LONG_DESC_LEN = 20;  // long-value descriptor kept in a row
constexpr std::uint16_t SCA_COL_NULLABLE = 0x8000;
constexpr std::uint16_t SCA_COL_LEN_MASK = 0x7FFF;

// Row numbers of SystemCatalogTable.
enum ScaSysTable : int {
    SCA_SYSTABLE = 0,
    SCA_SYSCOLUMN = 1,
    SCA_SYSINDEX = 2,
    SCA_SYSTABLESPACE = 3,
    SCA_SYSFILE = 4,
    SCA_SYSFOREIGNKEY = 5,
    SCA_SYSTYPEINFO = 6,
    SCA_SYSVIEWDATA = 7,
    SCA_SYSDEPENDS = 8,
    SCA_SYSINFO = 9,
    SCA_SYSUSER = 10,
    SCA_SYSLOCK = 11,
    SCA_SYSWAIT = 12,
    SCA_SYSFILEOBJ = 13,
    SCA_SYSAUTHUSER = 14,
    SCA_SYSAUTHTABLE = 15,
    SCA_SYSAUTHCOL = 16,
    SCA_SYSAUTHMEMBER = 17,
    SCA_SYSAUTHGROUP = 18,
    SCA_SYSUSERFUNC = 19,
    SCA_SYSDOMAIN = 20,
    SCA_SYSSYNONYM = 21,
    SCA_SPARE_ROW = 22,
    SCA_SYSCOMMAND = 23,        // stored commands
    SCA_SYSCMDAUTH = 24,        // who may execute another user's command
    SCA_FIXED_ROWS = 14,        // rows 0-13 are built in
};

// One row of SystemCatalogTable. In memory only: the names are pointers to
// blank-padded fields of SCA_NAME_LEN characters (each followed by a NUL).
struct SysCatRow {
    OID tbId;                                 // tbId of engine requests
    std::uint8_t tbVer[8];                    // tbVer of engine requests
    std::int32_t nCol;
    std::uint16_t colWord[SCA_MAX_COLS];      // length, SCA_COL_NULLABLE when NULL is allowed
    std::int32_t rowLen;                      // the sum of the column lengths
    const char* tbName;
    const char* colName[SCA_MAX_COLS];
    std::uint8_t colType[SCA_MAX_COLS];       // SDT code
    std::uint16_t nKey;                       // 0: no lookup index
    OID ixId;
    std::uint8_t keyCol[SCA_MAX_KEYS];        // 1-based column numbers in key order
};

// The process-wide table, shared by every session (one request at a time).
// Rows 0-13 and the spare row 22 are read from here. Rows 14-21 and 23-24
// describe tables of one database (a process may run several), so each
// session keeps its own copy, filled by its own connect (or, for 23-24, on
// first use); the global rows 14-24 stay empty and only name their tables.
extern SysCatRow SystemCatalogTable[SCA_SYSCAT_ROWS];

struct SDCB;

constexpr int SCA_SESSION_ROWS = SCA_SYSCMDAUTH - SCA_SYSAUTHUSER + 1;   // rows 14-24
// Whether row r is one of a session's own (14-21, 23-24).
inline bool scaIsSessionRow(int r) { return r >= SCA_SYSAUTHUSER && r <= SCA_SYSCMDAUTH && r != SCA_SPARE_ROW; }
// A session's own rows (the spare row 22 among them, unused) and the names
// they point at, in the session level of its heap.
struct ScaSessionCatalog {
    SysCatRow rows[SCA_SESSION_ROWS];
    char tbName[SCA_SESSION_ROWS][SCA_NAME_LEN + 1];
    char colName[SCA_SESSION_ROWS][SCA_MAX_COLS][SCA_NAME_LEN + 1];
};

// Row r as session s sees it: rows 0-13 and 22 the process's, rows 14-21
// and 23-24 the session's own (the empty global row while the session has
// filled none). nullptr outside 0-24. Every reader of a catalog row goes
// through this.
const SysCatRow* scaSysRow(const SDCB* s, int r);
// The session's own row r (14-21, 23-24) to be filled, its block allocated on
// first use; nullptr for another row or when memory runs out. The names of
// a filled row point into the session's block (scaSessionName).
SysCatRow* scaSessionSysRow(SDCB* s, int r);
// Room for the table name (col 0) or the name of column col (1-32) of the
// session's row r; nullptr when the row is not the session's.
char* scaSessionName(SDCB* s, int r, int col);

// Rebuilds rows 0-13 as built in and empties rows 14-22 (their table names
// stay, so that the filler at connect knows which table each row is).
void scaInitSystemCatalog();

// The column definitions of a fixed system table (rows 0-13), from which
// its SystemCatalogTable row is built.
struct ScaColumnDef {
    const char* name;
    std::uint8_t sdt;
    std::uint16_t len;
    bool nullable;
};
// The definitions of fixed row r and their count in *n; nullptr for any
// other row.
const ScaColumnDef* scaFixedColumns(int r, int* n);

// Byte offset of column c (1-based) in a row image of row r; -1 when the
// row has no such column.
int scaColumnOffset(const SysCatRow& row, int c);
// Length of column c (1-based) without the nullable bit; 0 beyond the row.
inline int scaColumnLen(const SysCatRow& row, int c) {
    return c >= 1 && c <= row.nCol ? row.colWord[c - 1] & SCA_COL_LEN_MASK : 0;
}
// The column word sent to the engine for column c: the value kind of its
// SDT code in the top 4 bits and its length in the low 12.
std::uint16_t scaEngineWord(const SysCatRow& row, int c);

// Column numbers that the catalog's own code reads by number.
enum ScaSysColumn : int {
    // SYSTABLE
    SCA_TB_NAME = 1,
    SCA_TB_VIEW = 2,
    SCA_TB_OWNER = 3,
    SCA_TB_OID = 7,
    SCA_TB_FIRST_COLUMN = 11,   // RESERVE3
    SCA_TB_FIRST_INDEX = 12,    // RESERVE4: first SYSINDEX row, or a view's SYSVIEWDATA row
    SCA_TB_CREATED = 16,        // RESERVE5
    SCA_TB_FIRST_FK = 18,       // RESERVE7
    SCA_TB_CONSTRAINT_SIZE = 23,// RESERVE9
    // SYSCOLUMN
    SCA_COL_ORDER = 4,
    SCA_COL_SDT = 5,            // RESERVE1
    SCA_COL_NEXT = 9,           // RESERVE2
    // SYSINDEX
    SCA_IX_ID = 6,              // RESERVE1
    SCA_IX_NEXT = 7,            // RESERVE2
    SCA_IX_KEYS = 8,            // RESERVE3
    // SYSTABLESPACE
    SCA_TS_ID = 3,              // RESERVE1
    // SYSFILE
    SCA_FL_ID = 4,              // RESERVE1
    // SYSFOREIGNKEY
    SCA_FK_NEXT = 6,            // RESERVE2
    // SYSAUTHCOL
    SCA_AC_NEXT = 5,            // RESERVE
};

// Coded values of catalog columns.
constexpr std::int16_t SCA_TABLE_VIEW_TABLE = 1;
constexpr std::int16_t SCA_TABLE_VIEW_VIEW = 2;
constexpr char SCA_LOCK_ROW = 'R';
constexpr char SCA_LOCK_PAGE = 'P';
constexpr char SCA_LOCK_TABLE = 'T';
constexpr char SCA_LOCK_TEMP = 'e';
constexpr char SCA_CACHE_ON = 'T';
constexpr char SCA_CACHE_OFF = 'F';
constexpr const char* SCA_TYPE_SYSTEM_TABLE = "SYSTEM TABLE";
constexpr const char* SCA_TYPE_TABLE = "TABLE";
constexpr const char* SCA_TYPE_VIEW = "VIEW";
constexpr std::int16_t SCA_FILE_DATA = 1;
constexpr std::int16_t SCA_FILE_BLOB = 2;
constexpr const char* SCA_SYSTEM_OWNER = "SYSTEM";

// A row of the type-information table: how a column of an SDT code (and,
// for integers and floats, a length) is described in its SYSCOLUMN row.
constexpr std::int32_t SCA_TI_PREC_LENGTH = -2;   // precision is the column's length
constexpr std::int16_t SCA_TI_NONE = -1;          // no scale or radix
struct ScaTypeInfo {
    std::uint8_t sdt;
    std::int16_t len;        // 0: any length
    std::int16_t odbcType;
    const char* typeName;
    std::int32_t precision;
    std::int16_t scale;
    std::int16_t radix;
};
// The entry of an SDT code and column length; nullptr when there is none.
const ScaTypeInfo* scaTypeInfo(int sdt, int len);
// The type-information table itself and its count.
const ScaTypeInfo* scaTypeInfoTable(int* n);
