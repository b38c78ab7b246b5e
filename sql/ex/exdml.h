// DML execution: the open handlers of INSERT, UPDATE and DELETE, which build
// the statement's new values once, test what the engine does not, and hand
// the work to one engine request; and the test of a row against its table's
// CHECK constraints, shared with the result sets that fill a table.
#pragma once
#include <cstdint>

#include "sql/cg/cgdml.h"
#include "sql/lx/lxsess.h"

// Row image work area of one INSERT: the directory, then the data.
constexpr int EX_INSERT_WORK = 4500;
constexpr int EX_ROW_DIR_MAX = 252;

// The statement's result: 0, a warning below 100 (63, 86), or an error code
// recorded in the statement's error record.
int exInsert(SCMD* stmt, ex_t* node);

// 0 when the row (directory of lengths, values) satisfies every CHECK of
// the constraint record cnstr (len bytes: a directory of 16-bit offsets, the
// table's first, then one per column, then the programs), 8338 for a column
// constraint and 8337 for the table constraint that does not hold, 6104 for
// a record whose offsets or programs do not lie within it, or the
// evaluator's code. order, when given, maps the k-th value to its table
// column number.
int exCheckRowConstraints(SCMD* stmt, const unsigned char* cnstr, std::int32_t len, const std::uint16_t* dir,
                          const unsigned char* values, const std::uint8_t* order, int nCol);

// The UPDATE and DELETE handlers and the row count of their roots (-1 for
// another root).
void exInstallUpdateDelete();
std::int32_t exUpdateDeleteRowCount(const ex_t* root);

// The row count the last execution of a DML root reported, or -1 for a root
// of another kind.
std::int32_t exDmlRowCount(const ex_t* root);

// Installs the DML generators, the open handlers and the table id of
// put-data pieces.
void exInstallDmlStatements();
