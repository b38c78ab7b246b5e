// Union generation: every branch of a UNION block is its own executor tree,
// and all of them deliver their rows into one source number, so the nodes
// above read a union row alike whichever branch produced it. A branch that
// is a plain column scan delivers straight into that source; any other
// goes under a result pool that takes it. Duplicates are kept: the union
// concatenates; UNION without ALL is a DISTINCT sort over a result set of
// the union (sql/cg/cgsort). The executor's side is sql/ex/exunion.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/exnode.h"

struct on_t;
struct pl_t;
struct BitSet;

struct ExUnion : ex_t {
    std::int16_t nUni;
    std::int16_t uniCur;       // run time: the branch being read
    ex_t** uniAry;             // nUni branch trees in the order of the block's sources
};

// Stores the EX_UNION in *out; the map is replaced in place by the union's
// output map.
void cgUnion(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);
