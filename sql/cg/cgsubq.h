// Subqueries of conditions: a condition's conjuncts with subqueries go into
// an EX_SUBQ node that holds one executor tree per subquery; the condition
// is rewritten to read each subquery's first row from the tree's own
// source (column 254 tells whether there is one), so a comparison with a
// subquery becomes "the subquery has a row and the comparison holds on it".
// Correlated subqueries read the outer row through the map and the compile
// area's correlation lists. Also the factors of a derived source
// (cgFactors). The executor's side is sql/ex/exsubq.
#pragma once
#include <cstdint>

#include "sql/cg/cgmap.h"
#include "sql/cg/exnode.h"
#include "ut/src/utpdblk.h"

struct on_t;
struct pl_t;
struct qn_t;
struct BitSet;

struct ExSubq : ex_t {
    std::int16_t nSub;     // subquery trees
    PredBlock* pred;       // the condition over their rows, or null
    ex_t** exsubq;         // nSub trees
};

// The row-present pseudo-column of every source.
constexpr int CG_ROW_PRESENT_COLUMN = 254;
// Outer columns passed to the subqueries of one node: columns 1..252 of its source.
constexpr int CG_MAX_SUBQ_REFS = 252;

// A new EX_SUBQ with room for n trees (nSub = n) in the statement's command level.
ExSubq* cgNewSubq(SCMD* stmt, int n);

// Appends the address of every subquery site below *slot (q_EXISTS over a
// q_SUBQ, a comparison whose second operand is one; a comparison whose first
// operand is one is mirrored first) to places; past capacity: 6104.
void cgFindSubqueries(SCMD* stmt, qn_t** slot, qn_t*** places, int capacity, int* count);
// Generates the n subqueries of *slot into subq->exsubq[*index ..] and
// rewrites the expression. outerSet, nRefs and refPairs may be null: then no
// correlation reference is registered here.
void cgBuildSubqueries(SCMD* stmt, ProjectionMap* map, qn_t** slot, ExSubq* subq, int outerSource, int rtSource,
                       BitSet* outerSet, int* nRefs, std::uint8_t* refPairs, int* index, int n);
// One subquery's tree into subq->exsubq[index]; *subMap receives its map.
void cgSubquery(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ExSubq* subq, int index,
                ProjectionMap** subMap);
// Moves the conjuncts of *cond that hold subqueries into *subq (made when
// needed) and leaves the others in *cond (null when none).
void cgFilterSubqueries(SCMD* stmt, ProjectionMap* map, qn_t** cond, BitSet* set, ExSubq** subq);
// Registers the correlation references of the n subqueries of *slot.
void cgPrepareSubqueryRefs(SCMD* stmt, ProjectionMap* map, qn_t** slot, int outerSource, int rtSource, BitSet* outerSet,
                           int* nRefs, std::uint8_t* refPairs, int n);
// The factors of a derived source (or a scan): subquery factors go into an
// EX_SUBQ as the node's complexpred, the others into its engine predicate.
void cgFactors(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, BitSet* set, ex_t** out);

// The subquery factors of the plan's faSet: their sites go into a new
// EX_SUBQ as node's complexpred, with the AND of those factors as its
// condition, and the factors leave faSet. Nothing when there is none.
struct ExScan;
void cgSubqueryFactors(SCMD* stmt, ProjectionMap* map, on_t* on, pl_t* plan, ExScan* node);
// The outer column that entry index of subquery sqId's correlation list
// names while the subquery is generated, or null.
qn_t* cgCorrelationRef(SCMD* stmt, int sqId, int index);

// Installs the generators of pools, subqueries, result sets and INSERT ... SELECT.
void cgInstallSubqueryGenerators();
