// The catalog side of DDL: creating a table or view (its engine table, its
// column, table, view-data and dependency rows and its descriptor), adding
// a column, dropping a table and adding a file to a tablespace. Each step
// returns its failure at once; rows written before it are undone by the
// statement's roll-back to its internal savepoint, and a descriptor being
// built is released. Names come from SQL text and are untrusted: they reach
// conditions only through the quoting condition builder and error texts
// only as bounded names.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/sca/scadesc.h"

struct SDCB;

constexpr int SCA_MAX_TABLE_COLS = 252;
// The widest row: a directory and the values fit a page's record room.
constexpr int SCA_MAX_ROW = 3996;
// The widest constraint record its SMALLINT size can say.
constexpr int SCA_MAX_CONSTRAINT_RECORD = 32767;
constexpr int SCA_NULL_MAP = 32;

// Option word of a new table: the lock mode in the low bits, then flags.
constexpr int SCA_OPT_LOCK_TABLE = 1;
constexpr int SCA_OPT_LOCK_ROW = 3;
constexpr int SCA_OPT_TEMP = 4;
constexpr int SCA_OPT_LOCK_MASK = 0x0F;
constexpr int SCA_OPT_FILE_COLUMNS = 0x20;   // set here: the table has a FILE column
constexpr int SCA_OPT_CACHE_OFF = 0x40;
constexpr int SCA_OPT_CREATING = 0x80;       // set here while the database is created

// What CREATE TABLE and CREATE VIEW hand the catalog. The column rows are
// SYSCOLUMN images prepared by the executor (name, RESERVE1 type code,
// LENGTH, NULLABLE, precision and scale, default, DOMAIN_OID, and the
// column's constraint text and compiled constraint as long values); they are
// completed here in place.
struct ScaDependEntry {
    OID id;                         // the object depended on
    char name[SCA_NAME_LEN];
    char owner[SCA_OWNER_LEN];
    char type[SCA_NAME_LEN];
};
struct ScaTableDef {
    const char* owner;
    const char* name;
    int nCol;
    ColumnDesc* cols;
    const char* tsName;             // tables only
    int kind;                       // SCA_TABLE_VIEW_TABLE or SCA_TABLE_VIEW_VIEW
    int option;                     // the option word (lock mode and flags)
    const unsigned char* viewTree;  // a view's linear query tree
    int treeLen;
    int nDep;
    const ScaDependEntry* deps;
    int serialCol;                  // 1-based, 0 none
    std::int32_t serialStart;
    int fillFactor;
    const char* consText;           // the table's CHECK constraint, or none
    int consLen;
    const unsigned char* compiled;  // its compiled form, or none
    int compiledLen;
    const char* viewText;           // a view's text, or none
    int viewTextLen;
};

// Creates the table or view def describes and caches its descriptor
// (*out when given). 6520 when it exists, 6533 beyond 252 columns, 6117 for
// a column named OID, 6565 for a FILE column in a temporary table, 6518 for
// an unknown tablespace, 6527 when the constraint record passes 32767
// bytes, and the checks of scaCheckColumns.
int scaCreateTableRows(SDCB* s, const ScaTableDef& def, TableDesc** out = nullptr);
// The length and name checks of a column list: 6528 a column of length 0
// (or all of them), 6526 a repeated name, 6527 a row longer than a record
// can hold. *failed 1 on any failure.
int scaCheckColumns(SDCB* s, int nCol, const ColumnDesc* cols, int* failed);
// Stores a view's SYSVIEWDATA row (its linear tree and text as long values,
// closed by the result); *oid the row.
int scaInsertViewData(SDCB* s, const unsigned char* tree, const char* name, const char* owner, int treeLen,
                      int textLen, OID* oid, const char* text);
// Reads a view's stored linear tree (the SYSVIEWDATA row viewRow names)
// into out (room bytes); *len its length.
int scaReadViewTree(SDCB* s, const OID& viewRow, unsigned char* out, int room, int* len);
// ALTER TABLE ADD COLUMN: the column row col (a SYSCOLUMN image, completed
// here) joins table d. 6516 for a temporary table, 6533 beyond 252
// columns, 6515 NOT NULL or SERIAL on a table with rows, 6117 a column
// named OID, 6564 a constraint that a NULL breaks on a table with rows.
int scaAddColumnRows(SDCB* s, TableDesc* d, std::int32_t serialStart, ColumnDesc* col);
// DROP TABLE: the engine's table and every catalog row of the table. 6161
// for a view (its rows belong to the view's own drop).
int scaDropTableRows(SDCB* s, const char* owner, const char* name);
// Adds a file of type (1 data, 2 blob) to a tablespace. 6518 unknown
// tablespace, 6519 a file of that name exists, 7102 a name longer than 18.
int scaAddTablespaceFile(SDCB* s, const char* tsName, const char* fileName, int fileType);

// Hooks of the view DDL, which drops or marks the views that depend on a
// dropped table; until one is installed a dependent view stays (its next
// use fails on the missing table).
using ScaDropViewsFn = int (*)(SDCB* s, const char* owner, const char* name);
ScaDropViewsFn scaSetDropDependentViews(ScaDropViewsFn fn);
// Hook that evaluates a compiled column constraint for a NULL value:
// 0 with *holds, or an error (6534 when it calls a function the session
// cannot resolve). Without one a compiled constraint cannot be tested and
// ADD COLUMN of a constrained column on a table with rows gives 6534.
using ScaNullCheckFn = int (*)(SDCB* s, const unsigned char* compiled, int len, bool* holds);
ScaNullCheckFn scaSetNullConstraintCheck(ScaNullCheckFn fn);

// Appends ": n" to the session's error text.
void scaErrorTextInt(SDCB* s, int n);
