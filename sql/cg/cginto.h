// Result sets and INSERT ... SELECT: EX_RSET materialises its input in a new
// temporary table and then scans it; EX_TEMP copies a query's rows into a
// table (with its constraints) for EX_INTO, which inserts a query's rows
// into an existing table or a new temporary table made by its EX_CTAB
// child. Both are made from a result pool (the scan family's record). The
// executor's side is sql/ex/exrset.
#pragma once
#include <cstdint>

#include "sql/cg/cgrpool.h"
#include "sql/ex/rbufput.h"

struct qnInto;

struct ExInto : ex_t {
    std::int16_t nSource;      // the statement's run-time sources + 1
    std::uint32_t nIntoRows;   // run time: rows inserted
    std::int16_t nTarget;      // target-row columns
    std::int16_t fgOpen;       // run time: 1 while tmpNode is open
    ColMap* colMap;            // one per delivered column
    ExScan* tmpNode;           // the EX_TEMP
    ex_t* ctabNode;            // EX_CTAB of a new temporary table, else null
    std::uint16_t* targetTypes;
    std::int16_t nCol;         // entries of colMap
};

// The room of a new temporary table's row.
constexpr int CG_INTO_ROW_ROOM = 3994;

// Wraps *tree in an EX_RPOOL of the mode and turns it into an EX_RSET.
void cgResultSet(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** tree, int mode);
// The EX_INTO of an INSERT ... SELECT.
void cgInto(SCMD* stmt, qnInto* into, ex_t** out);
