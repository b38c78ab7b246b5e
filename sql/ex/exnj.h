// Nested-loop join execution: one row of the outer input, then every row of
// the inner input, which is closed and opened again for each further outer
// row (its own predicates, bound to the outer row at each open, select the
// matching rows). EX_NOJ also yields each outer row without an inner row,
// with the inner columns NULL (exNullRow, which the outer merge join uses
// too).
#pragma once

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exOpenNJ(SCMD* stmt, ex_t* node);
int exFetchNJ(SCMD* stmt, ex_t* node);
int exOpenNOJ(SCMD* stmt, ex_t* node);
int exFetchNOJ(SCMD* stmt, ex_t* node);
// Close of both kinds: the outer input, then the inner one.
int exCloseJoin(SCMD* stmt, ex_t* node);

// Makes the sub-tree deliver one row of NULLs: its row-owning nodes hold
// their current row, which comes back unchanged at the next move. 0, or the
// recorded error (6104 for a node kind that cannot).
int exNullRow(SCMD* stmt, ex_t* node, int advance);

// Registers the handlers and the generator.
void exInstallNestedJoins();
