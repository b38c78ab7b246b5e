// Expression scans (EX_EXPSCAN): the scan of a single-table block under a
// sort or DISTINCT computes the block's projected expressions in the
// engine. Its delivered row is described by ProjFields: the projection's
// computed values and columns in list order, each column once, then the
// columns the factors need. Every computed item, in the block's list and
// in the level above's copy, becomes a target-row column (source 0) that
// the map sends to its place, so the levels above read the engine's value.
#pragma once
#include "sql/cg/cgmap.h"
#include "sql/cg/cgscan.h"

struct on_t;
struct pl_t;
struct BitSet;

// parent is the SORT or DISTINCT block over on (the SCAN block).
void cgExpScan(SCMD* stmt, ProjectionMap* map, on_t* parent, on_t* on, pl_t* plan, BitSet* scanned, ex_t** out);
