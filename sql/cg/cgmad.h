// MAD generation: a block of several grouped sub-blocks over the same
// grouping (one per DISTINCT aggregate column, one for the plain
// aggregates) becomes an EX_MAD that reads its sub-block trees in lockstep;
// its projection and HAVING read the sub-blocks' output items. The
// executor's side is sql/ex/exmad.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/cgsubq.h"
#include "sql/cg/exnode.h"
#include "ut/src/utpdblk.h"

struct on_t;
struct pl_t;
struct qn_t;
struct BitSet;

struct ExMad : ex_t {
    std::int16_t nGrp;
    PredBlock* having;         // without the subquery conjuncts, or null
    ExSubq* complexhaving;     // the conjuncts with subqueries, or null
    ex_t** Group;              // nGrp sub-block trees in the order of the block's sources
};

// Stores the EX_MAD in *out (what *out held is not used).
void cgMad(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);
// Rewrites a reference (sub-block s, item c) of the MAD's projection or
// HAVING into the item itself: a column is copied, an expression deep
// copied. *source and *column receive the last reference seen. Kinds the
// MAD cannot read answer 6105.
void cgMadRemap(SCMD* stmt, on_t* on, qn_t** slot, int* source, int* column);
