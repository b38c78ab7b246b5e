// Subquery execution: EX_SUBQ is fetched once per candidate row of its
// parent; every fetch opens each subquery tree, reads its first row, tests
// the condition over those rows and closes the trees again. 0 when the
// condition holds, 41 when it does not.
#pragma once

#include "sql/cg/cgsubq.h"
#include "sql/lx/lxsess.h"

int exFetchSubq(SCMD* stmt, ex_t* node);
// Closes every tree in order; the first failure is returned and the trees
// after it stay open.
int exCloseSubq(SCMD* stmt, ex_t* node);
