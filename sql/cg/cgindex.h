// Generators of CREATE INDEX, DROP INDEX and the key clauses of ALTER TABLE
// (PRIMARY KEY, DROP PRIMARY KEY, FOREIGN KEY, DROP FOREIGN KEY). Each
// builds one node without binding; the table and its columns are checked
// when the node is opened. A primary key is the index named "PrimaryKey"
// with the primary-key flag. Errors are recorded and raised.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"

struct pn_t;

constexpr const char* CG_PRIMARY_KEY_NAME = "PrimaryKey";
constexpr std::uint16_t CG_IDX_UNIQUE = 0x1;
constexpr std::uint16_t CG_IDX_PRIMARY = 0x2;
constexpr std::int16_t CG_KEY_ASC = 6;
constexpr std::int16_t CG_KEY_DESC = 7;
constexpr int CG_DROP_INDEX = 0;
constexpr int CG_DROP_PRIMARY = 2;
constexpr int CG_FILL_MIN = 50;
constexpr int CG_FILL_MAX = 100;

// EX_CIDX and EX_DIDX. The owner is eight zero bytes when none is written.
// A key column row holds the column's name and, in its RESERVE1 field, 6
// for an ascending or 7 for a descending column.
struct IndexNode {
    ex_t hdr;
    char tbName[18];
    char owner[8];
    char idxName[18];
    ColumnDesc* colArr;
    std::uint16_t idxFlags;
    std::uint16_t nCol;
    std::uint16_t fillFactor;
    std::uint16_t dropKind;
};

// EX_CFK and EX_DFK; refColArr null when the statement names no parent
// columns.
struct ForeignKeyNode {
    ex_t hdr;
    char tbName[18];
    char owner[8];
    char fkName[18];
    std::uint16_t nCol;
    char refTable[18];
    char refOwner[8];
    ColumnDesc* colArr;
    ColumnDesc* refColArr;
    std::uint16_t nRefCol;
};

// The key direction written in a key column row.
std::int16_t cgKeyDirection(const ColumnDesc& c);

// node: CREATE's INDEX object (unique, clustering, name, table, keys, fill factor).
void cgCreateIndex(SCMD* stmt, pn_t* node, ex_t** root);
// node: DROP's INDEX object (name, table).
void cgDropIndex(SCMD* stmt, pn_t* node, ex_t** root);
// node: the ALTER TABLE statement (table, action).
void cgPrimaryKey(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropPrimaryKey(SCMD* stmt, pn_t* node, ex_t** root);
void cgForeignKey(SCMD* stmt, pn_t* node, ex_t** root);
void cgDropForeignKey(SCMD* stmt, pn_t* node, ex_t** root);

// Installs the generators of EX_CIDX, EX_DIDX, EX_CFK and EX_DFK. ALTER
// TABLE ... DROP PRIMARY KEY reaches the EX_DIDX slot with the statement
// itself, DROP INDEX with its INDEX object; the slot's generator tells them
// apart.
void cgInstallIndexGenerators();
