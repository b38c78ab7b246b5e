// Sort execution: the open of EX_SORT. The input's engine scan is handed to
// the engine, which sorts its rows into a new temporary table in one
// request; the node then reads that table with the scan family's fetch and
// close, and the close (or the end of the rows) drops the table.
#pragma once

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// 0, 41 when the input can have no rows, or the recorded error.
int exOpenSort(SCMD* stmt, ex_t* node);
// The scan family's close; a sort over an answer table of its own also
// drops that table when it was never sorted.
int exCloseSort(SCMD* stmt, ex_t* node);

// Registers the sort's handlers and its generators.
void exInstallSorts();
