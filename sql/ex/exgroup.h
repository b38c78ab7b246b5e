// Group, cell, MAD and union execution: the open, fetch and close handlers
// of EX_GROUP (an input ordered on its group columns, one group per fetch),
// EX_CELL (the whole input filed by group key in a hash table at open, the
// groups delivered in key order), EX_MAD (grouped sub-trees read in
// lockstep) and EX_UNION (the branches one after the other). Aggregate
// values go to the statement's target row. Every handler answers 0, 41 at
// the end, or an error, which it records; every close accepts a node that
// was never opened.
#pragma once

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

int exOpenGroup(SCMD* stmt, ex_t* node);
int exFetchGroup(SCMD* stmt, ex_t* node);
int exCloseGroup(SCMD* stmt, ex_t* node);

// Whether the group a fetch of EX_GROUP or EX_CELL just finished (its key
// and aggregates in place) is delivered: 0 it is, 41 its HAVING rejects it,
// else the error.
int exGroupHaving(SCMD* stmt, ex_t* node);

int exOpenCell(SCMD* stmt, ex_t* node);
int exFetchCell(SCMD* stmt, ex_t* node);
int exCloseCell(SCMD* stmt, ex_t* node);

int exOpenMad(SCMD* stmt, ex_t* node);
int exFetchMad(SCMD* stmt, ex_t* node);
int exCloseMad(SCMD* stmt, ex_t* node);

int exOpenUnion(SCMD* stmt, ex_t* node);
int exFetchUnion(SCMD* stmt, ex_t* node);
int exCloseUnion(SCMD* stmt, ex_t* node);

// Registers the four kinds' handlers and their generators.
void exInstallGroups();
