// Run-time column references: before an expression of the query tree is
// compiled for the executor, every column reference is rewritten in place
// to the run-time position the block's projection map gives it; references
// to an enclosing block become a copy of the outer column's defining
// expression; references to the row under evaluation get source -1.
#pragma once

#include "sql/cg/cgmap.h"

struct qn_t;

// mode < 0: every column gets source -1; 0: every column is mapped; > 0:
// columns of source mode get -1, the others are mapped. Unknown kinds: 6104.
void cgExprToRuntime(SCMD* stmt, ProjectionMap* map, qn_t** slot, int mode);
