// Result sets, temporary tables and INSERT ... SELECT at run time: the open
// of EX_RSET and EX_TEMP runs the input to its end and inserts its rows into
// an engine table one row buffer at a time (a new temporary table that is
// then scanned, or the INSERT's target with its constraints tested); EX_INTO
// runs its EX_TEMP inside one statement bracket, so that a failure undoes
// the statement's own rows.
#pragma once
#include <cstdint>

#include "sql/cg/cginto.h"
#include "sql/lx/lxsess.h"

// create 1: a new temporary table, scanned at the end; 0: node->tid names
// the table. *rows grows by the rows inserted. colMap may be null.
int exOpenResultSet(SCMD* stmt, ExScan* node, int create, std::uint32_t* rows, const ColMap* colMap);
int exOpenInto(SCMD* stmt, ex_t* node);
int exCloseInto(SCMD* stmt, ex_t* node);

// Installs the handlers of EX_RPOOL, EX_SUBQ, EX_RSET, EX_TEMP and EX_INTO.
void exInstallSubqueryEntries();
