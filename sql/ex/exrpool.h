// Result pool execution: EX_RPOOL copies its child's rows into a row buffer
// entered under its own source, one batch at a time, and always keeps the
// current row beside the next one across a refill, so that a parent can
// look one row ahead.
#pragma once

#include "sql/cg/cgrpool.h"
#include "sql/lx/lxsess.h"

int exRpoolOpen(SCMD* stmt, ex_t* node);
int exRpoolFetch(SCMD* stmt, ex_t* node);
int exRpoolClose(SCMD* stmt, ex_t* node);
