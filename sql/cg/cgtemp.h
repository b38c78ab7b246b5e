// Derived tables: the generator of a TEMP block (a derived source whose
// rows are materialised, or read straight from the sort that made them).
#pragma once
#include "sql/cg/cgmap.h"
#include "sql/cg/exnode.h"

struct on_t;
struct pl_t;
struct BitSet;

// plan is the SCAN plan that reads the TEMP source: its plSrc is the
// TEMP's source number in the block above. *out receives the node whose
// places 1..n hold the TEMP's columns 1..n.
void cgTemp(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);

// Installs it into the query-block generator's TEMP slot.
void cgInstallTemp();
